#include "quarn/quarn/runtime/flatten/layout_table.hpp"

#include <algorithm>
#include <bit>

#include "base/check.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::flatten {

std::size_t LayoutTable::locate(std::string_view path, std::uint64_t h) const {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
        const Slot& s = index_[i];
        if (s.item == NONE || (s.hash == h && items_[s.item].path == path))
            return i;
    }
}

std::size_t LayoutTable::slot_of_item(std::uint32_t item) const {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(items_[item].hash) & mask;; i = (i + 1) & mask)
        if (index_[i].item == item)
            return i;
}

void LayoutTable::reindex(std::size_t capacity) {
    index_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (std::uint32_t n = 0; n < items_.size(); ++n) {
        std::size_t i = static_cast<std::size_t>(items_[n].hash) & mask;
        while (index_[i].item != NONE)
            i = (i + 1) & mask;
        index_[i] = {items_[n].hash, n};
    }
}

void LayoutTable::reserve(std::size_t n) {
    items_.reserve(n);
    by_slot_.reserve(n);
    const std::size_t want = std::max<std::size_t>(16, std::bit_ceil(2 * n));
    if (want > index_.size())
        reindex(want);
}

LayoutEntry& LayoutTable::insert_hashed(std::string path, std::uint64_t h, LayoutEntry entry) {
    if (2 * (items_.size() + 1) > index_.size())
        reindex(std::max<std::size_t>(16, std::bit_ceil(4 * (items_.size() + 1))));
    const std::size_t at = locate(path, h);
    std::uint32_t i = index_[at].item;
    if (i != NONE) {
        unindex_slot(items_[i].entry.id);
        items_[i].entry = entry;
    } else {
        KESTRIN_ASSERT(items_.size() < NONE - 1, "too many layout nodes");
        i = static_cast<std::uint32_t>(items_.size());
        items_.push_back({std::move(path), entry, h});
        index_[at] = {h, i};
    }
    index_slot(i);
    return items_[i].entry;
}

std::optional<LayoutEntry> LayoutTable::take(std::string_view path) {
    if (index_.empty())
        return std::nullopt;
    std::size_t hole = locate(path, hash(path));
    const std::uint32_t i = index_[hole].item;
    if (i == NONE)
        return std::nullopt;
    const LayoutEntry e = items_[i].entry;
    unindex_slot(e.id);
    // Close the gap in the probe run: later slots whose home lies at or before the hole
    // move back into it.
    const std::size_t mask = index_.size() - 1;
    index_[hole] = {};
    for (std::size_t j = (hole + 1) & mask; index_[j].item != NONE; j = (j + 1) & mask) {
        const std::size_t home = static_cast<std::size_t>(index_[j].hash) & mask;
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            index_[hole] = index_[j];
            index_[j] = {};
            hole = j;
        }
    }
    // The last item fills the emptied place in the array.
    const std::uint32_t last = static_cast<std::uint32_t>(items_.size() - 1);
    if (i != last) {
        index_[slot_of_item(last)].item = i;
        items_[i] = std::move(items_[last]);
        moved(i);
    }
    items_.pop_back();
    return e;
}

void LayoutTable::end_pass(layout::Tree& tree) {
    if (seen_count_ < items_.size()) {
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < items_.size(); ++i) {
            if (!seen(items_[i].entry)) {
                tree.remove(types::layout_node_id(items_[i].entry.id));
                unindex_slot(items_[i].entry.id);
                ++counts.removed;
                continue;
            }
            if (kept != i) {
                items_[kept] = std::move(items_[i]);
                moved(kept);
            }
            ++kept;
        }
        items_.erase(items_.begin() + kept, items_.end());
        reindex(index_.size());
    }
    for (std::uint64_t id : old_extras_) {
        tree.remove(types::layout_node_id(id));
        ++counts.removed;
    }
    old_extras_.clear();
}

} // namespace quarn::runtime::flatten
