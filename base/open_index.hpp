#pragma once
// An open-addressing index from 64-bit key hashes to positions in an array its owner keeps:
// linear probing over a power-of-two table kept at most half full. The owner compares keys
// (`locate` asks it), so the index never holds or hashes a key itself. Most owners want
// `base::DenseTable` (base/dense_table.hpp), which keeps the entries too.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/check.hpp"
#include "base/prefetch.hpp"

namespace base {

class OpenIndex {
  public:
    static constexpr std::uint32_t NONE = ~std::uint32_t{0};

    // The slot holding a position with hash `h` that `same(position)` accepts, or the empty
    // slot where one would go. Only on an index with room (`room`).
    template <class Same>
    std::size_t locate(std::uint64_t h, Same&& same) const {
        const std::size_t mask = mask_;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.pos == NONE || (s.hash == h && same(s.pos)))
                return i;
        }
    }
    // The position `locate` found, or NONE; NONE too on an index never given room.
    template <class Same>
    std::uint32_t find(std::uint64_t h, Same&& same) const {
        return slots_.empty() ? NONE : slots_[locate(h, same)].pos;
    }
    std::uint32_t at(std::size_t slot) const { return slots_[slot].pos; }
    void set(std::size_t slot, std::uint64_t h, std::uint32_t pos) { slots_[slot] = {h, pos}; }

    // Makes sure `count` positions fit; when the table grows, it is rebuilt from `hash_of`
    // over the `held` positions it holds now. Returns whether it was rebuilt.
    template <class HashOf>
    bool room(std::size_t count, std::size_t held, HashOf&& hash_of) {
        KESTRIN_ASSERT(count < NONE, "too many entries for an index");
        if (2 * count <= slots_.size())
            return false;
        rebuild(std::max<std::size_t>(16, std::bit_ceil(4 * count)), held, hash_of);
        return true;
    }
    // Rebuilds over `capacity` slots (a power of two) from positions 0 .. held - 1.
    template <class HashOf>
    void rebuild(std::size_t capacity, std::size_t held, HashOf&& hash_of) {
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        const std::size_t mask = mask_;
        for (std::uint32_t p = 0; p < held; ++p) {
            const std::uint64_t h = hash_of(p);
            std::size_t i = static_cast<std::size_t>(h) & mask;
            while (slots_[i].pos != NONE)
                i = (i + 1) & mask;
            slots_[i] = {h, p};
        }
    }
    // Empties the index and sizes it for `count` positions, keeping its storage when the size
    // is unchanged, for owners that refill it from scratch.
    void reset(std::size_t count) {
        KESTRIN_ASSERT(count < NONE, "too many entries for an index");
        const std::size_t capacity = std::max<std::size_t>(16, std::bit_ceil(2 * count));
        if (slots_.size() == capacity) {
            // Only a position marks a slot taken; the hash of an empty slot is never read.
            for (Slot& s : slots_)
                s.pos = NONE;
        } else {
            slots_.assign(capacity, Slot{});
        }
        mask_ = capacity - 1;
    }
    // Empties `slot`, moving later slots of its probe run back so every position stays
    // reachable from its home slot.
    void erase(std::size_t hole) {
        const std::size_t mask = mask_;
        slots_[hole] = {};
        for (std::size_t j = (hole + 1) & mask; slots_[j].pos != NONE; j = (j + 1) & mask) {
            const std::size_t home = static_cast<std::size_t>(slots_[j].hash) & mask;
            if (((j - home) & mask) >= ((j - hole) & mask)) {
                slots_[hole] = slots_[j];
                slots_[j] = {};
                hole = j;
            }
        }
    }
    // Points the slot of position `from` (hash `h`) at `to`.
    void repoint(std::uint64_t h, std::uint32_t from, std::uint32_t to) {
        const std::size_t mask = mask_;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        while (slots_[i].pos != from)
            i = (i + 1) & mask;
        slots_[i].pos = to;
    }
    std::size_t capacity() const { return slots_.size(); }
    void clear() {
        slots_.clear();
        mask_ = 0;
    }
    // Asks for the home slot of hash `h` to be fetched into the cache ahead of a lookup: a
    // large index's slots are mostly out of cache, and the first probe would wait for memory.
    void prefetch(std::uint64_t h) const {
        if (!slots_.empty())
            base::prefetch(&slots_[static_cast<std::size_t>(h) & mask_]);
    }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t pos = NONE;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0; // slots_.size() - 1, kept for the probe loops
};

} // namespace base
