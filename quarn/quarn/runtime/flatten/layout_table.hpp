#pragma once
// The retained layout nodes of a window by node path. Siblings sharing a path (repeated
// keys) never share an engine node: the second gets one of its own each pass, kept aside
// and removed with the unseen ones at the end of the next pass.
//
// Entries lie in one array, found by path through an open-addressing index and by their
// engine node's slot through a dense per-slot array; "seen" is the pass number, so an
// unchanged frame neither hashes the paths of reused nodes nor walks the table. The paths
// themselves lie end to end in one buffer, so a new entry allocates nothing of its own; the
// buffer is compacted once more than half of it belongs to entries that went.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/open_index.hpp"
#include "base/prefetch.hpp"
#include "quarn/layout/tree.hpp"

namespace quarn::runtime::flatten {

// One retained layout node, found again next pass by its node path.
struct LayoutEntry {
    bool has_measure = false;
    std::uint64_t measure_key = 0;
    std::uint64_t id = 0;
};

// Paths are short, so they are hashed eight bytes at a time, with a final mix that makes
// the low bits an open-addressing index uses depend on every byte.
struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        constexpr std::uint64_t K = 0x9E3779B97F4A7C15ULL;
        std::uint64_t h = s.size() * K;
        const char* p = s.data();
        std::size_t n = s.size();
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = std::rotl((h ^ w) * K, 29);
        }
        if (n != 0) {
            std::uint64_t w = 0;
            if (s.size() >= 8) {
                // The last eight bytes in one load, shifted down to the ones not yet hashed.
                std::memcpy(&w, p + n - 8, 8);
                w >>= 8 * (8 - n);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
            }
            h = std::rotl((h ^ w) * K, 29);
        }
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ULL;
        return h ^ (h >> 32);
    }
};

// Node paths to numbers, looked up by a path's view without making a string.
using PathIds = std::unordered_map<std::string, std::uint64_t, PathHash, std::equal_to<>>;

class LayoutTable {
  public:
    struct Counts {
        std::uint64_t created = 0;
        std::uint64_t dirtied = 0;
        std::uint64_t removed = 0;
    } counts;
    std::vector<std::uint64_t> extras; // engine nodes made for repeated paths in this pass

    // The entry of `path`; none when it has none. Valid until the next insert or removal.
    LayoutEntry* find(std::string_view path) { return find_hashed(path, hash(path)); }
    // Whether engine node `id` is a retained node that no path has claimed in this pass. A
    // node's table entry is the one of its own path: entries move with their nodes.
    bool unclaimed(std::uint64_t id) const {
        const std::uint32_t slot = static_cast<std::uint32_t>(id);
        return slot < by_slot_.size() && by_slot_[slot].holds(id) && by_slot_[slot].seen_pass != pass_;
    }
    // Claims an unclaimed engine node for this pass; whether it has a measure context.
    bool claim(std::uint64_t id) {
        PerSlot& s = by_slot_[static_cast<std::uint32_t>(id)];
        if (s.seen_pass != pass_) {
            s.seen_pass = pass_;
            ++seen_count_;
        }
        return s.has_measure;
    }
    // After the entry's measure flag changed.
    void refresh(const LayoutEntry& e) {
        by_slot_[static_cast<std::uint32_t>(e.id)].has_measure = e.has_measure;
    }
    // Stores `entry` under `path`, replacing the one there.
    LayoutEntry& insert(std::string_view path, LayoutEntry entry);
    // The hash the table files `path` under.
    static std::uint64_t hash(std::string_view path) { return PathHash{}(path); }
    // Fetches the index slot where a lookup of hash `h` starts, ahead of that lookup.
    void prefetch(std::uint64_t h) const { index_.prefetch(h); }
    // Fetches engine node `id`'s per-slot record, ahead of `unclaimed` and `claim`.
    void prefetch_slot(std::uint64_t id) const {
        const std::uint32_t slot = static_cast<std::uint32_t>(id);
        if (slot < by_slot_.size())
            base::prefetch(&by_slot_[slot]);
    }
    // `find` for a path whose hash is known.
    LayoutEntry* find_hashed(std::string_view path, std::uint64_t h) {
        const std::uint32_t i = index_.find(h, same_path(path));
        return i == NONE ? nullptr : &items_[i].entry;
    }
    // Where a lookup of `path` ended: its entry, or none and the index slot a new entry of
    // that path takes. Valid until the table next changes.
    struct Found {
        LayoutEntry* entry;
        std::size_t slot;
    };
    // `find_hashed`, on an index with room for one more, so a new path is then filed
    // (`insert_found`) without a second probe.
    Found find_or_slot(std::string_view path, std::uint64_t h) {
        index_.room(items_.size() + 1, items_.size(), item_hash());
        const std::size_t at = index_.locate(h, same_path(path));
        const std::uint32_t i = index_.at(at);
        return {i == NONE ? nullptr : &items_[i].entry, at};
    }
    // Files a new entry where `find_or_slot` found no entry of its path. It takes the entry by
    // its fields: on this hot path a whole entry passed by value would be built in memory just
    // before the call and read back as one block, waiting for its pending stores.
    LayoutEntry& insert_found(const Found& f, std::string_view path, std::uint64_t hash, bool has_measure,
                              std::uint64_t measure_key, std::uint64_t id);
    // Takes the entry out; none when the path has none.
    std::optional<LayoutEntry> take(std::string_view path);
    bool seen(const LayoutEntry& e) const {
        return by_slot_[static_cast<std::uint32_t>(e.id)].seen_pass == pass_;
    }
    void see(const LayoutEntry& e) {
        std::uint32_t& at = by_slot_[static_cast<std::uint32_t>(e.id)].seen_pass;
        if (at != pass_) {
            at = pass_;
            ++seen_count_;
        }
    }
    std::size_t size() const { return items_.size(); }
    // Room for `n` paths, so a first pass does not grow the table step by step.
    void reserve(std::size_t n);

    // Before flattening: nothing seen yet.
    void begin_pass() {
        // Skipping 0, which a new slot record holds: an entry's pass is only ever this
        // pass's or the last's (unseen entries go at the end of a pass), so 32 bits do.
        if (++pass_ == 0)
            pass_ = 1;
        seen_count_ = 0;
        old_extras_.swap(extras);
        extras.clear();
        counts = {};
    }
    // After flattening: the layout nodes of paths not flattened in the pass go.
    void end_pass(layout::Tree& tree);

  private:
    static constexpr std::uint32_t NONE = base::OpenIndex::NONE;
    struct Item {
        std::uint32_t path_at = 0; // the path's place in `paths_`
        std::uint32_t path_size = 0;
        LayoutEntry entry;
        std::uint64_t hash = 0;
    };
    // Per engine slot: the entry's position, its node's version (the identifier's upper
    // half: the slot is the record's index) and the pass that saw it. Sixteen bytes: an
    // unchanged frame reads and writes one for every node it keeps.
    struct PerSlot {
        std::uint32_t item = NONE;
        std::uint32_t version = ~std::uint32_t{0};
        std::uint32_t seen_pass = 0;
        bool has_measure = false;

        // Whether the record is of engine node `id` (whose slot is the record's own).
        bool holds(std::uint64_t id) const {
            return item != NONE && version == static_cast<std::uint32_t>(id >> 32);
        }
    };
    static_assert(sizeof(PerSlot) == 16);

    struct SamePath {
        const LayoutTable* table;
        std::string_view path;
        bool operator()(std::uint32_t i) const { return table->path_of(i) == path; }
    };
    struct ItemHash {
        const std::vector<Item>* items;
        std::uint64_t operator()(std::uint32_t i) const { return (*items)[i].hash; }
    };
    SamePath same_path(std::string_view path) const { return {this, path}; }
    std::string_view path_of(std::uint32_t i) const {
        return {paths_.data() + items_[i].path_at, items_[i].path_size};
    }
    // Drops item `i`'s path from the buffer's live bytes.
    void forget_path(std::uint32_t i) { dead_bytes_ += items_[i].path_size; }
    // Copies the kept items' paths into a new buffer once most of it is dead.
    void compact_paths();
    ItemHash item_hash() const { return {&items_}; }
    void index_slot(std::uint32_t i) {
        const std::uint32_t slot = static_cast<std::uint32_t>(items_[i].entry.id);
        if (slot >= by_slot_.size())
            by_slot_.resize(std::max<std::size_t>(slot + 1, by_slot_.capacity()));
        by_slot_[slot] = {i, static_cast<std::uint32_t>(items_[i].entry.id >> 32), 0,
                          items_[i].entry.has_measure};
    }
    void unindex_slot(std::uint64_t id) {
        const std::uint32_t slot = static_cast<std::uint32_t>(id);
        if (slot < by_slot_.size() && by_slot_[slot].holds(id))
            by_slot_[slot] = {};
    }
    // Item `i` now lies at `to`.
    void moved(std::uint32_t to) {
        const std::uint32_t slot = static_cast<std::uint32_t>(items_[to].entry.id);
        if (slot < by_slot_.size() && by_slot_[slot].holds(items_[to].entry.id))
            by_slot_[slot].item = to;
    }

    std::vector<Item> items_;
    std::string paths_;
    std::size_t dead_bytes_ = 0;
    base::OpenIndex index_;
    std::vector<PerSlot> by_slot_;
    std::vector<std::uint64_t> old_extras_;
    std::uint32_t pass_ = 1;
    std::size_t seen_count_ = 0;
};

} // namespace quarn::runtime::flatten
