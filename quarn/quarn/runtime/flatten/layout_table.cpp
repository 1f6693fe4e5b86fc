/*
 * Keeps the array of entries, the path index, the per-slot records and the shared path buffer in
 * step while layout nodes are filed, replaced, taken out or dropped. An item's position is
 * recorded in both the index and its slot record, so whatever moves an item must update both.
 * Between `begin_pass` and `end_pass` flattening marks the entries it meets; `end_pass` then
 * removes the unmarked ones from the engine's tree as well.
 */
#include "quarn/quarn/runtime/flatten/layout_table.hpp"

#include "base/check.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace quarn::runtime::flatten {

void LayoutTable::reserve(std::size_t n) {
    items_.reserve(n);
    by_slot_.reserve(n);
    paths_.reserve(paths_.size() + 24 * n); // a typical path's length, with room
    index_.room(n, items_.size(), item_hash());
}

LayoutEntry& LayoutTable::insert(std::string_view path, LayoutEntry entry) {
    const std::uint64_t h = hash(path);
    const Found f = find_or_slot(path, h);
    if (!f.entry)
        return insert_found(f, path, h, entry.has_measure, entry.measure_key, entry.id);
    // The old identifier must go before it is overwritten, as the new one may lie in another slot.
    // The fresh slot record starts with pass 0, so the entry counts as unseen until it is marked.
    unindex_slot(f.entry->id);
    *f.entry = entry;
    index_slot(index_.at(f.slot));
    return *f.entry;
}

LayoutEntry& LayoutTable::insert_found(const Found& f, std::string_view path, std::uint64_t h,
                                       bool has_measure, std::uint64_t measure_key, std::uint64_t id) {
    KESTRIN_ASSERT(!f.entry && index_.at(f.slot) == NONE, "a path filed over another entry");
    KESTRIN_ASSERT(paths_.size() + path.size() < NONE, "layout-node paths past 4 GiB");
    const auto i = static_cast<std::uint32_t>(items_.size());
    // The path's offset is the buffer's size before the append below, so the order matters.
    items_.push_back({static_cast<std::uint32_t>(paths_.size()), static_cast<std::uint32_t>(path.size()),
                      LayoutEntry{has_measure, measure_key, id}, h});
    paths_.append(path);
    index_.set(f.slot, h, i);
    index_slot(i);
    return items_[i].entry;
}

std::optional<LayoutEntry> LayoutTable::take(std::string_view path) {
    const std::uint64_t h = hash(path);
    if (index_.find(h, same_path(path)) == NONE)
        return std::nullopt;
    const std::size_t at = index_.locate(h, same_path(path));
    const std::uint32_t i = index_.at(at);
    const LayoutEntry e = items_[i].entry;
    unindex_slot(e.id);
    // Reads the item's path size, so it must run before the last item overwrites it.
    forget_path(i);
    index_.erase(at);
    // The last item fills the emptied place in the array.
    const std::uint32_t last = static_cast<std::uint32_t>(items_.size() - 1);
    if (i != last) {
        index_.repoint(items_[last].hash, last, i);
        items_[i] = std::move(items_[last]);
        moved(i);
    }
    items_.pop_back();
    return e;
}

void LayoutTable::end_pass(layout::Tree& tree) {
    // With every entry seen, the walk and the index rebuild are skipped.
    if (seen_count_ < items_.size()) {
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < items_.size(); ++i) {
            if (!seen(items_[i].entry)) {
                tree.remove(types::layout_node_id(items_[i].entry.id));
                unindex_slot(items_[i].entry.id);
                forget_path(i);
                ++counts.removed;
                continue;
            }
            // Survivors close the gaps in order: if the second of three goes, the third moves from
            // 2 to 1.
            if (kept != i) {
                items_[kept] = std::move(items_[i]);
                moved(kept);
            }
            ++kept;
        }
        items_.erase(items_.begin() + kept, items_.end());
        index_.rebuild(index_.capacity(), items_.size(), item_hash());
    }
    if (dead_bytes_ > paths_.size() / 2)
        compact_paths();
    for (std::uint64_t id : old_extras_) {
        tree.remove(types::layout_node_id(id));
        ++counts.removed;
    }
    old_extras_.clear();
}

void LayoutTable::compact_paths() {
    std::string kept;
    kept.reserve(paths_.size() - dead_bytes_);
    for (std::uint32_t i = 0; i < items_.size(); ++i) {
        // The view points into the old buffer, so it is taken before `path_at` changes.
        const std::string_view p = path_of(i);
        items_[i].path_at = static_cast<std::uint32_t>(kept.size());
        kept.append(p);
    }
    paths_ = std::move(kept);
    dead_bytes_ = 0;
}

} // namespace quarn::runtime::flatten
