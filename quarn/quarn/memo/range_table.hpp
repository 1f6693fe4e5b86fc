#pragma once
// The node ranges of a window's inert memoised subtrees by `Built` identifier, packed in one
// array (`base::DenseTable`), so a frame that takes thousands of ranges over reads one index
// slot and the range itself for each instead of a bucket and a list node; a hint left by the
// last lookup skips even the index. Ranges go in bulk (`erase_if`, `clear`).

#include <cstdint>
#include <utility>

#include "base/dense_table.hpp"
#include "base/mix.hpp"
#include "base/prefetch.hpp"
#include "quarn/quarn/memo/reuse_records.hpp"

namespace quarn::memo {

using RangeItem = std::pair<std::uint64_t, Range>; // (`Built` identifier, range)

struct RangeId {
    std::uint64_t operator()(const RangeItem& item) const { return item.first; }
};
// Identifiers are handed out in sequence; the multiply spreads them over the index, and is
// cheap enough to repeat rather than keep.
struct RangeIdHash {
    std::uint64_t operator()(std::uint64_t id) const { return base::mix(id); }
};

class RangeTable : public base::DenseTable<RangeItem, RangeId, RangeIdHash, base::HashKeeping::Recomputed> {
  public:
    using Item = RangeItem;

    Range* find(std::uint64_t id) { return range_of(DenseTable::find(id)); }
    const Range* find(std::uint64_t id) const { return const_cast<RangeTable*>(this)->find(id); }
    // The same, trying `hint` (the position the range had when last found) before the index,
    // and leaving the range's position in it.
    Range* find(std::uint64_t id, std::uint32_t& hint) {
        if (const Range* r = at_hint(id, hint))
            return const_cast<Range*>(r);
        Item* item = DenseTable::find(id);
        if (!item)
            return nullptr;
        hint = position(*item);
        return &item->second;
    }
    // The range at `hint` when it is `id`'s; no index lookup.
    const Range* at_hint(std::uint64_t id, std::uint32_t hint) const {
        const Item* item = at(hint);
        return item && item->first == id ? &item->second : nullptr;
    }
    // Starts fetching the item at `hint`, if there is one.
    void prefetch(std::uint32_t hint) const {
        if (const Item* item = at(hint)) {
            // An item spans two cache lines.
            base::prefetch(item);
            base::prefetch(reinterpret_cast<const char*>(item) + sizeof(Item) - 1);
        }
    }
    bool contains(std::uint64_t id) const { return find(id) != nullptr; }
    // The range of `id`, made empty when there is none yet.
    Range& operator[](std::uint64_t id) {
        return find_or_add(id, [id] { return Item{id, Range{}}; }).second;
    }

  private:
    static Range* range_of(Item* item) { return item ? &item->second : nullptr; }
};

} // namespace quarn::memo
