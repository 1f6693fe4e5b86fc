/*
 * Turns the model's flat entry list into the navigator's grouped tree and keeps the focus on
 * something visible. order sorts entries so that each group's members are adjacent, and rows
 * depends on that adjacency in m.display when it places headers. Both read m.ancestry, the group
 * paths around each entry, outermost first. A filter with words overrides the collapsed groups
 * without changing m.collapsed, so they close again once it is cleared.
 */
#include "quarn/quarn/playground/model/tree.hpp"

#include <algorithm>

#include "quarn/quarn/playground/model/text.hpp"

namespace quarn::playground::tree {

namespace {

struct Bucket {
    std::optional<std::string> key;
    std::vector<std::size_t> entries;
};

// A filter of whitespace alone has no words and counts as no filter.
bool filtering(const Model& m) { return !text::words(m.filter).empty(); }

bool listed(const std::vector<std::string>& list, std::string_view path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

} // namespace

std::vector<std::size_t> order(const Model& m, const std::vector<std::size_t>& base, std::size_t depth) {
    std::vector<Bucket> buckets;
    for (std::size_t i : base) {
        const std::vector<std::string>& around = m.ancestry[i];
        if (around.size() <= depth) {
            // An entry with no group at this depth gets a bucket of its own, so it keeps its place
            // among the groups. Its empty key never equals a path, so nothing joins it.
            buckets.push_back({std::nullopt, {i}});
            continue;
        }
        auto same = std::find_if(buckets.begin(), buckets.end(),
                                 [&](const Bucket& b) { return b.key == around[depth]; });
        if (same == buckets.end())
            buckets.push_back({around[depth], {i}});
        else
            same->entries.push_back(i);
    }
    if (depth == 0) {
        const auto rank = [&](const Bucket& b) {
            if (!b.key)
                return m.group_order.size();
            const auto at = std::find(m.group_order.begin(), m.group_order.end(), *b.key);
            return std::size_t(at - m.group_order.begin());
        };
        // Unnamed groups and loose entries share the last rank, and the stable sort keeps their
        // order. With group_order {"B"} and buckets A, B, loose, the ranks 1, 0, 1 give B, A,
        // loose.
        std::stable_sort(buckets.begin(), buckets.end(),
                         [&](const Bucket& a, const Bucket& b) { return rank(a) < rank(b); });
    }
    std::vector<std::size_t> out;
    for (const Bucket& b : buckets) {
        if (!b.key) {
            out.push_back(b.entries.front());
            continue;
        }
        for (std::size_t i : order(m, b.entries, depth + 1))
            out.push_back(i);
    }
    return out;
}

std::vector<Row> rows(const Model& m) {
    const std::vector<std::string> words = text::words(text::lower(m.filter));
    const bool open_all = !words.empty(); // nothing is collapsed while filtering
    const auto collapsed = [&](const std::string& path) { return !open_all && listed(m.collapsed, path); };
    std::vector<Row> out;
    const std::vector<std::string>* previous = nullptr;
    for (std::size_t i : m.display) {
        if (!m.passes(i, words))
            continue;
        const std::vector<std::string>& around = m.ancestry[i];
        std::size_t level = 0;
        // Counts the groups shared with the previous entry, whose headers are already out.
        while (previous && level < around.size() && level < previous->size() &&
               around[level] == (*previous)[level])
            ++level;
        // Once an ancestor is collapsed, nothing below it shows.
        std::size_t shown = 0;
        while (shown < around.size() && !collapsed(around[shown]))
            ++shown;
        // `level <= shown` lets the collapsed group's own header through and stops below it. With
        // "Review" collapsed, an entry of "Review/Cards" has shown = 0, so only the "Review"
        // header appears.
        for (; level < around.size() && level <= shown; ++level) {
            const std::string& path = around[level];
            // Looked up rather than taken from `i`, so the header keeps its element key when a
            // filter hides the group's first entry.
            std::size_t first = i;
            for (const auto& [group, entry] : m.first_of_group)
                if (group == path) {
                    first = entry;
                    break;
                }
            out.push_back({true, path, first, level});
        }
        if (shown == around.size())
            out.push_back({false, "", i, around.size()});
        // Set for entries hidden by a collapsed group too; otherwise the next one would repeat the
        // header.
        previous = &around;
    }
    return out;
}

std::vector<std::string> all_groups(const Model& m) {
    std::vector<std::string> out;
    for (std::size_t i : m.display)
        for (const std::string& a : m.ancestry[i])
            if (!listed(out, a))
                out.push_back(a);
    return out;
}

std::optional<std::string> parent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    return std::string(path.substr(0, slash));
}

bool is_collapsed(const Model& m, std::string_view path) {
    return !filtering(m) && listed(m.collapsed, path);
}

void settle_focus(Model& m) {
    if (filtering(m))
        return;
    if (m.focused_header) {
        std::vector<std::string> above = text::ancestors(*m.focused_header);
        // A collapsed header may keep the focus itself; only a collapsed group above it hides it.
        above.pop_back(); // the header itself
        for (const std::string& a : above)
            if (is_collapsed(m, a)) {
                m.focused_header = a;
                return;
            }
        return;
    }
    if (m.selected >= m.entries.size())
        return;
    // Unlike above, the entry's own group counts, since closing it hides the entry. Going
    // outermost first finds the one collapsed header that is still visible.
    for (const std::string& a : m.ancestry[m.selected])
        if (is_collapsed(m, a)) {
            m.focused_header = a;
            return;
        }
}

} // namespace quarn::playground::tree
