/*
 * Keeps cached subtrees by key and, by build id, the range of nodes that a subtree occupies in the
 * current node list. Ranges have to follow that list: commit_flattened shifts the old ones and
 * adds new spans after a pass, and on_prune renumbers them after nodes go. keep_since drops stale
 * entries and then the ranges whose build has no entry left. A range that cannot be followed is
 * dropped, not guessed.
 */
#include "quarn/quarn/memo/cache.hpp"

#include <algorithm>
#include <random>
#include <unordered_set>

#include "base/check.hpp"
#include "quarn/quarn/memo/rebase.hpp"

namespace quarn::memo {

namespace {
std::uint64_t fresh_seed() {
    std::random_device rd;
    // The first draw is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return (std::uint64_t{rd()} << 32) ^ rd();
}
} // namespace

MemoCache::MemoCache() : entries(fresh_seed()) {}

void MemoCache::keep_since(std::uint64_t since) {
    // Nothing is swept when no pass has run since, or when the current pass met every entry.
    if (generation < since || (since == generation && met == entries.size()))
        return;
    const std::size_t before = entries.size();
    entries.erase_if([&](const MemoEntry& e) { return e.stamp < since; });
    if (entries.size() == before || ranges.empty())
        return;
    // Ranges know only build ids, so the ids of the surviving entries decide which ranges stay.
    std::unordered_set<std::uint64_t> live;
    live.reserve(entries.size());
    for (const MemoEntry& entry : entries)
        live.insert(entry.built->id);
    ranges.erase_if([&](const RangeTable::Item& item) { return !live.contains(item.first); });
}

void MemoCache::clear() {
    entries.clear();
    met = 0;
    ranges.clear();
    kept_nodes = 0;
}

void rebase_ranges(RangeTable& ranges, std::span<const ReusedRange> records,
                   std::span<const runtime::Node> nodes) {
    // Records by old start, so each range finds the one holding it by bisection.
    std::vector<const ReusedRange*> by_old;
    by_old.reserve(records.size());
    for (const ReusedRange& rec : records)
        by_old.push_back(&rec);
    std::sort(by_old.begin(), by_old.end(),
              [](const ReusedRange* a, const ReusedRange* b) { return a->old_start < b->old_start; });
    // Moves each range by the shift of a record that holds it whole. A range 12 to 14 inside a
    // record moved from 10 to 30 starts at 12 + 30 - 10 = 32. A range that no record holds is
    // erased.
    ranges.erase_if([&](RangeTable::Item& item) {
        Range& r = item.second;
        auto after =
            std::upper_bound(by_old.begin(), by_old.end(), r.start,
                             [](std::uint64_t v, const ReusedRange* rec) { return v < rec->old_start; });
        const ReusedRange* found = nullptr;
        // Copied ranges may repeat an old range; any record holding the range serves.
        for (auto at = after; at != by_old.begin();) {
            const ReusedRange* rec = *--at;
            if (r.start + r.count <= rec->old_start + rec->count) {
                found = rec;
                break;
            }
            // A record ending at or before the range's start ends the search; one that overlaps
            // without holding the range lets it go on.
            if (rec->old_start + rec->count <= r.start)
                break;
        }
        if (!found)
            return true;
        r.start = r.start + found->new_start - found->old_start;
        // Under other paths the stamps differ, so they are read again from the new nodes. The
        // start must already be the new one here.
        if (!found->path_matched) {
            KESTRIN_ASSERT(r.start + r.count <= nodes.size(), "memo range outside the node list");
            r.first_stamp = nodes[r.start].stamp;
            r.last_stamp = nodes[r.start + r.count - 1].stamp;
        }
        return false;
    });
}

void MemoCache::commit_flattened(std::span<const runtime::Node> nodes, std::uint64_t kept,
                                 std::vector<Span>* new_spans, std::vector<ReusedRange>& records) {
    kept_nodes = kept;
    if (new_spans) {
        // Every range was kept where it lay, under its paths: none moves or goes.
        std::uint64_t recorded = 0;
        bool all_kept = true;
        for (const ReusedRange& r : records) {
            recorded += r.ranges;
            all_kept &= r.taken && r.path_matched && r.new_start == r.old_start;
        }
        // The sum must match as well: a range belonging to no record would otherwise be taken for
        // kept.
        all_kept &= recorded == ranges.size();
        // Comes before the new spans are added, because their starts already refer to the new list
        // and must not be shifted.
        if (!ranges.empty() && !all_kept)
            rebase_ranges(ranges, records, nodes);
        for (Span& s : *new_spans) {
            // Skips empty spans, whose last index would wrap below zero, and spans reaching past
            // the kept nodes.
            if (s.count == 0 || s.start + s.count > kept)
                continue;
            KESTRIN_ASSERT(s.start + s.count <= nodes.size(), "memo span outside the node list");
            ranges[s.built] = Range{s.start,
                                    s.count,
                                    nodes[s.start].stamp,
                                    nodes[s.start + s.count - 1].stamp,
                                    std::move(s.motion_pair),
                                    s.context};
        }
        new_spans->clear();
        // The emptied buffer is taken back for its capacity, unless it is the cache's own.
        if (new_spans != &spans)
            spans = std::move(*new_spans);
    }
    records.clear();
    if (&records != &moved)
        moved = std::move(records);
}

void MemoCache::on_prune(std::span<const std::pair<bool, std::uint64_t>> map, std::uint64_t count) {
    // Only nodes within all three bounds are counted, so the map is not read past its end.
    const std::uint64_t upto = std::min<std::uint64_t>({count, kept_nodes, map.size()});
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < upto; ++i)
        kept += map[i].first ? 1 : 0;
    kept_nodes = kept;
    ranges.erase_if([&](RangeTable::Item& item) {
        Range& r = item.second;
        const std::uint64_t last = r.start + r.count - 1;
        // A range survives if both ends are kept and nothing between them went. With start 4 and
        // count 3, new indexes 2 and 4 for the ends give 2 + 3 == 4 + 1. If node 5 goes, the last
        // becomes 3 and the test fails. The count is tested first, as last may have wrapped for an
        // empty range.
        const bool keep = r.count > 0 && last < map.size() && last < count && map[r.start].first &&
                          map[last].first && map[r.start].second + r.count == map[last].second + 1;
        if (!keep)
            return true;
        r.start = map[r.start].second;
        return false;
    });
}

} // namespace quarn::memo
