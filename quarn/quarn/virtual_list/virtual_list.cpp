#include "quarn/quarn/virtual_list/virtual_list.hpp"

#include <algorithm>

#include "base/check.hpp"

namespace quarn::virtual_list {

namespace {

std::uint64_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

// A slot: the hash's top 32 bits over row index + 1. The table's home index takes the low bits,
// so the tag tells apart keys that crowd into the same run.
constexpr std::uint64_t TAG_MASK = 0xffffffff00000000ull;
std::uint64_t tag_of(std::uint64_t hash) { return hash & TAG_MASK; }
std::size_t row_of(std::uint64_t slot) { return static_cast<std::size_t>((slot & 0xffffffffull) - 1); }

// How many keys ahead the table probes are prefetched: far enough to hide a cache miss
// behind the work on the keys in between.
constexpr std::size_t PREFETCH_AHEAD = 16;

// Sums of fewer rows than this stay in the nearer caches, where prefetching the probes costs
// more than it saves.
constexpr std::size_t PREFETCH_FROM = 16384;

// How many leading entries of s[0, n) satisfy `before` (which holds for a prefix). The search
// has no branch on the data, so random offsets cost no mispredictions, and it prefetches both
// possible next probes, so a long list overlaps its cache misses.
template <class Before>
std::size_t leading(const float* s, std::size_t n, Before before) {
    if (n == 0)
        return 0;
    const float* b = s;
    const bool prefetch = n >= PREFETCH_FROM;
    while (n > 1) {
        const std::size_t half = n / 2;
        if (prefetch) {
            // The probes two steps ahead: four candidates, one of which the search will read.
            const std::size_t h1 = (n - half) / 2;
            const std::size_t h2 = (n - half - h1) / 2;
            __builtin_prefetch(b + h2);
            __builtin_prefetch(b + h1 + h2);
            __builtin_prefetch(b + half + h2);
            __builtin_prefetch(b + half + h1 + h2);
        }
        b = before(b[half]) ? b + half : b;
        n -= half;
    }
    return static_cast<std::size_t>(b - s) + (before(*b) ? 1 : 0);
}

} // namespace

std::optional<std::size_t> VirtualList::KeyTable::find(const std::vector<std::string>& keys,
                                                       std::string_view key, std::uint64_t hash) const {
    if (slots.empty())
        return std::nullopt;
    std::size_t mask = slots.size() - 1;
    std::uint64_t tag = tag_of(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::uint64_t slot = slots[i];
        if (slot == 0)
            return std::nullopt;
        std::size_t row = row_of(slot);
        if ((slot & TAG_MASK) == tag && keys[row] == key)
            return row;
    }
}

bool VirtualList::KeyTable::insert(const std::vector<std::string>& keys, std::size_t row,
                                   std::uint64_t hash) {
    std::size_t mask = slots.size() - 1;
    std::uint64_t tag = tag_of(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::uint64_t& slot = slots[i];
        if (slot == 0) {
            slot = tag | (row + 1);
            return true;
        }
        if ((slot & TAG_MASK) == tag && keys[row_of(slot)] == keys[row])
            return false;
    }
}

void VirtualList::set_gap(float gap) {
    if (gap == gap_)
        return;
    gap_ = gap;
    sums_dirty_ = true;
}

const std::vector<float>& VirtualList::sums() const {
    bool stale = std::exchange(sums_dirty_, false);
    if (stale || sums_.size() != heights_.size() + 1) {
        sums_.resize(heights_.size() + 1);
        sums_[0] = 0.0f;
        for (std::size_t i = 0; i < heights_.size(); ++i)
            sums_[i + 1] = sums_[i] + (heights_[i] + gap_);
    }
    return sums_;
}

float VirtualList::prefix(std::size_t i) const {
    const auto& s = sums();
    KESTRIN_ASSERT(i < s.size(), "virtual row index past the end");
    if (i > 0 && i == count())
        return s[i] - gap_;
    return s[i];
}

float VirtualList::row_end(std::size_t i) const {
    const auto& s = sums();
    KESTRIN_ASSERT(i < s.size(), "virtual row index past the end");
    return i == 0 ? 0.0f : s[i] - gap_;
}

float VirtualList::max_offset() const {
    return std::max(pad_top + prefix(count()) + pad_bottom - viewport, 0.0f);
}

std::size_t VirtualList::first_row_at(float y) const {
    const auto& s = sums();
    // Row i ends at pad_top + s[i + 1] - gap; the ends rise with i.
    return leading(s.data() + 1, count(), [&](float sum) { return pad_top + sum - gap_ <= y; });
}

std::size_t VirtualList::end_row_at(float y) const {
    const auto& s = sums();
    // s[count] is no row's top.
    return leading(s.data(), count(), [&](float sum) { return pad_top + sum < y; });
}

std::size_t VirtualList::end_row_from(std::size_t from, float y) const {
    const auto& s = sums();
    const std::size_t n = count();
    auto starts_above = [&](float sum) { return pad_top + sum < y; };
    if (from >= n || !starts_above(s[from]))
        return from;
    // Gallop out from `from`: the answer is rarely far, and those sums are already cached.
    std::size_t lo = from + 1; // the answer is at least lo
    std::size_t hi = n;        // and at most hi
    for (std::size_t step = 1;; step *= 2) {
        const std::size_t probe = lo + step - 1;
        if (probe >= n)
            break;
        if (!starts_above(s[probe])) {
            hi = probe;
            break;
        }
        lo = probe + 1;
    }
    return lo + leading(s.data() + lo, hi - lo, starts_above);
}

Range VirtualList::visible_range(bool pinned, float offset) const {
    if (count() == 0)
        return {0, 0};
    float y = pinned ? max_offset() : std::clamp(offset, 0.0f, max_offset());
    std::size_t first = first_row_at(y);
    return {first, end_row_from(first, y + viewport)};
}

Range VirtualList::keep_range(float offset) const {
    return {first_row_at(offset - 2.0f * viewport), end_row_at(offset + 3.0f * viewport)};
}

RowAnchor VirtualList::anchor_of(std::size_t row) const { return {keys_[row], pad_top + sums()[row]}; }

std::optional<RowAnchor> VirtualList::row_at(float offset) const {
    std::size_t row = first_row_at(offset);
    if (row >= count())
        return std::nullopt;
    return anchor_of(row);
}

float VirtualList::select(bool pinned, const KeySet* mounted, float offset) {
    float y = pinned ? max_offset() : std::min(offset, max_offset());
    Range keep = keep_range(y);
    std::size_t ws = keep.first, we = keep.end;
    if (mounted && !pinned) {
        // The visible rows widened by up to half a viewport each way; rows that are already
        // mounted come along for free so a small scroll does not unmount and remount them.
        std::size_t first = first_row_at(y);
        std::size_t vend = end_row_from(first, y + viewport); // only max(vend, first) counts
        ws = std::max(first, keep.first);
        we = std::max(vend, ws);
        float reach = viewport * 0.5f;
        if (keep.first < first) {
            float taken = 0.0f;
            while (ws > keep.first) {
                std::size_t o = ws - 1;
                if (mounted->contains(keys_[o])) {
                    ws = o;
                    continue;
                }
                if (taken >= reach)
                    break;
                ws = o;
                if (o == keep.first)
                    break;
                taken += heights_[o] + gap_;
            }
        }
        std::size_t o = we;
        float taken = 0.0f;
        while (o < keep.end) {
            if (!mounted->contains(keys_[o])) {
                if (taken >= reach)
                    break;
                taken += heights_[o] + gap_;
            }
            ++o;
        }
        we = std::max(o, ws);
    }

    if (pinned) {
        anchor.reset();
    } else {
        Range visible = visible_range(false, y);
        anchor.reset();
        for (std::size_t row = visible.first; row < visible.end; ++row) {
            if (measured_[row]) {
                anchor = anchor_of(row);
                break;
            }
        }
        if (!anchor) {
            std::size_t row = first_row_at(y);
            if (row < count())
                anchor = anchor_of(row);
        }
    }

    // Pinned to the end, at least the last 32 rows stay mounted.
    start = pinned ? std::min(ws, we > 32 ? we - 32 : 0) : ws;
    end = std::max(we, start);
    window_top = prefix(start);
    below = prefix(count()) - (start < end ? row_end(end) : prefix(start));
    return below;
}

bool VirtualList::needs_window(bool pinned, float offset) const {
    if (count() == 0)
        return false;
    if (pinned)
        return end != count();
    float margin = lazy ? viewport * 1.75f : viewport * 0.5f;
    if (start > 0 && offset < pad_top + window_top + margin)
        return true;
    return end < count() && offset + viewport > pad_top + row_end(end) - margin;
}

float VirtualList::spare(bool pinned, float offset) const {
    if (pinned || count() == 0)
        return 0.0f;
    float y = std::min(offset, max_offset());
    Range keep = keep_range(y);
    float above = std::max(prefix(std::min(end, keep.first)) - prefix(std::min(start, keep.first)), 0.0f);
    float beyond =
        end == 0 ? 0.0f : std::max(row_end(end) - row_end(std::min(end, std::max(keep.end, start))), 0.0f);
    return above + beyond;
}

std::optional<RowAnchor> VirtualList::set_keys(std::vector<std::string> new_keys, std::uint64_t generation,
                                               bool hold, float offset) {
    KESTRIN_ASSERT(new_keys.size() < UINT32_MAX, "too many virtual rows");
    std::size_t n = new_keys.size();
    Spare next = std::move(spare_);
    KeyTable& table = next.table;
    std::size_t capacity = 16;
    while (capacity < n * 2)
        capacity *= 2;
    table.slots.assign(capacity, 0);
    table.hashes.resize(n);
    next.measured.assign(n, std::nullopt);
    next.seen.assign(n, generation);
    next.heights.assign(n, estimate_);
    for (std::size_t i = 0; i < n; ++i)
        table.hashes[i] = hash_key(new_keys[i]);

    // Both tables are far larger than the cache at a million rows: fetch the slots a few
    // keys ahead so the misses overlap instead of coming one after another.
    bool any_kept = false;
    bool old_empty = table_.slots.empty();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + PREFETCH_AHEAD < n) {
            std::uint64_t ahead = table.hashes[i + PREFETCH_AHEAD];
            __builtin_prefetch(&table.slots[table.home(ahead)], 1);
            if (!old_empty)
                __builtin_prefetch(&table_.slots[table_.home(ahead)]);
        }
        std::uint64_t hash = table.hashes[i];
        KESTRIN_ASSERT(table.insert(new_keys, i, hash), "virtual row keys must be unique");
        if (auto old = table_.find(keys_, new_keys[i], hash)) {
            any_kept = true;
            next.measured[i] = measured_[*old];
            next.seen[i] = first_seen_[*old];
            if (next.measured[i])
                next.heights[i] = *next.measured[i];
        }
    }

    std::optional<RowAnchor> held;
    if (hold && any_kept) {
        // The first kept row from the offset down, if its top is still in view. Tops only
        // grow, so the walk ends at the bottom of the viewport.
        const auto& s = sums();
        for (std::size_t r = first_row_at(offset); r < count(); ++r) {
            float top = pad_top + s[r];
            if (top >= offset + viewport)
                break;
            if (table.find(new_keys, keys_[r], table_.hashes[r])) {
                held = RowAnchor{keys_[r], top};
                break;
            }
        }
    }

    if (new_keys != keys_) {
        keys_changed = true;
        // Some old row is kept exactly when some new key was found among the old ones.
        carried_over = hold ? held.has_value() : any_kept;
    }

    spare_.table = std::move(table_);
    spare_.measured = std::move(measured_);
    spare_.seen = std::move(first_seen_);
    spare_.heights = std::move(heights_);
    table_ = std::move(table);
    keys_ = std::move(new_keys);
    measured_ = std::move(next.measured);
    first_seen_ = std::move(next.seen);
    heights_ = std::move(next.heights);
    sums_dirty_ = true;
    // A shorter list must not leave the window pointing past its end until the next select.
    end = std::min(end, count());
    start = std::min(start, end);
    return held;
}

void VirtualList::set_estimate(float estimate) {
    if (estimate == estimate_)
        return;
    estimate_ = estimate;
    for (std::size_t i = 0; i < keys_.size(); ++i)
        heights_[i] = measured_[i].value_or(estimate_);
    sums_dirty_ = true;
}

void VirtualList::set_height(std::string_view key, float h) {
    auto row = index_of(key);
    if (!row)
        return;
    measured_[*row] = h;
    float& stored = heights_[*row];
    if (stored != h) {
        stored = h;
        sums_dirty_ = true;
    }
}

float VirtualList::height(std::string_view key) const {
    auto row = index_of(key);
    if (!row || !measured_[*row])
        return estimate_;
    return *measured_[*row];
}

std::optional<std::size_t> VirtualList::index_of(std::string_view key) const {
    return table_.find(keys_, key, hash_key(key));
}

float VirtualList::anchor_delta() const {
    if (!anchor || keys_.empty())
        return 0.0f;
    auto index = index_of(anchor->key);
    if (!index)
        return 0.0f;
    return pad_top + prefix(*index) - anchor->top;
}

bool VirtualList::mounts_quietly(std::size_t index, std::uint64_t generation) {
    KESTRIN_ASSERT(index < count(), "virtual row index past the end");
    if (first_seen_[index] < generation && (!keys_changed || mounted_keys.contains(keys_[index])))
        return true;
    entered_keys.insert(keys_[index]);
    return false;
}

} // namespace quarn::virtual_list
