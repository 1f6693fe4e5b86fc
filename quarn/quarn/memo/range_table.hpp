#pragma once
// The node ranges of a window's inert memoised subtrees by `Built` identifier: the ranges lie
// in one array, found through an open-addressing index, so a frame that takes thousands of
// ranges over reads one index slot and the range itself for each instead of a bucket and a
// list node. Ranges go in bulk (`erase_if`, `clear`), which rebuilds the index.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/open_index.hpp"
#include "base/prefetch.hpp"
#include "quarn/quarn/memo/reuse_records.hpp"

namespace quarn::memo {

class RangeTable {
  public:
    using Item = std::pair<std::uint64_t, Range>; // (`Built` identifier, range)

    Range* find(std::uint64_t id) {
        const std::uint32_t i = index_.find(hash(id), [&](std::uint32_t p) { return items_[p].first == id; });
        return i == base::OpenIndex::NONE ? nullptr : &items_[i].second;
    }
    const Range* find(std::uint64_t id) const { return const_cast<RangeTable*>(this)->find(id); }
    // The same, trying `hint` (the position the range had when last found) before the index,
    // and leaving the range's position in it.
    Range* find(std::uint64_t id, std::uint32_t& hint) {
        if (const Range* r = at_hint(id, hint))
            return const_cast<Range*>(r);
        const std::uint32_t i = index_.find(hash(id), [&](std::uint32_t p) { return items_[p].first == id; });
        if (i == base::OpenIndex::NONE)
            return nullptr;
        hint = i;
        return &items_[i].second;
    }
    // The range at `hint` when it is `id`'s; no index lookup.
    const Range* at_hint(std::uint64_t id, std::uint32_t hint) const {
        return hint < items_.size() && items_[hint].first == id ? &items_[hint].second : nullptr;
    }
    // Starts fetching the item at `hint`, if there is one.
    void prefetch(std::uint32_t hint) const {
        if (hint < items_.size()) {
            // An item spans two cache lines.
            base::prefetch(&items_[hint]);
            base::prefetch(reinterpret_cast<const char*>(&items_[hint]) + sizeof(Item) - 1);
        }
    }
    bool contains(std::uint64_t id) const { return find(id) != nullptr; }
    // The range of `id`, made empty when there is none yet.
    Range& operator[](std::uint64_t id) {
        if (Range* r = find(id))
            return *r;
        index_.room(items_.size() + 1, items_.size(), [&](std::uint32_t p) { return hash(items_[p].first); });
        const std::uint64_t h = hash(id);
        index_.set(index_.locate(h, [](std::uint32_t) { return false; }), h,
                   static_cast<std::uint32_t>(items_.size()));
        items_.emplace_back(id, Range{});
        return items_.back().second;
    }

    // Drops every item `drop(item)` holds for; `drop` may change the ranges it keeps.
    template <class Pred>
    std::size_t erase_if(Pred drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (drop(items_[i]))
                continue;
            if (kept != i)
                items_[kept] = std::move(items_[i]);
            ++kept;
        }
        const std::size_t gone = items_.size() - kept;
        if (gone > 0) {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
            index_.rebuild(index_.capacity(), kept, [&](std::uint32_t p) { return hash(items_[p].first); });
        }
        return gone;
    }
    void clear() {
        items_.clear();
        index_.clear();
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::vector<Item>::iterator begin() { return items_.begin(); }
    std::vector<Item>::iterator end() { return items_.end(); }
    std::vector<Item>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item>::const_iterator end() const { return items_.end(); }

  private:
    // Identifiers are handed out in sequence; the multiply spreads them over the index.
    static std::uint64_t hash(std::uint64_t id) {
        const unsigned __int128 p = static_cast<unsigned __int128>(id) * 0x9e3779b97f4a7c15ULL;
        return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
    }

    std::vector<Item> items_;
    base::OpenIndex index_;
};

} // namespace quarn::memo
