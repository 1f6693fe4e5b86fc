#pragma once
// A small hash map: entries packed in one array, found through an open-addressing index. It
// allocates only when it grows, so a store that has reached its size creates and frees
// tracks without touching the allocator.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/open_index.hpp"

namespace quarn_motion::store {

// 64-bit finaliser of MurmurHash3: cheap and mixes every input bit into the low bits.
inline std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

template <class K, class V, class Hash>
class FlatMap {
  public:
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    V* find(const K& key) {
        const std::uint32_t p = index_.find(Hash{}(key), holds(key));
        return p == NONE ? nullptr : &entries_[p].value;
    }
    const V* find(const K& key) const { return const_cast<FlatMap*>(this)->find(key); }

    // Inserts or overwrites.
    void set(const K& key, const V& value) {
        index_.room(entries_.size() + 1, entries_.size(), hash_of());
        const std::uint64_t h = Hash{}(key);
        const std::size_t slot = index_.locate(h, holds(key));
        if (const std::uint32_t p = index_.at(slot); p != NONE) {
            entries_[p].value = value;
            return;
        }
        index_.set(slot, h, static_cast<std::uint32_t>(entries_.size()));
        entries_.push_back({key, value});
    }

    bool erase(const K& key) {
        if (entries_.empty())
            return false;
        const std::size_t slot = index_.locate(Hash{}(key), holds(key));
        const std::uint32_t p = index_.at(slot);
        if (p == NONE)
            return false;
        index_.erase(slot);
        // The last entry fills the gap, so entries stay packed.
        const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
        if (p != last) {
            index_.repoint(Hash{}(entries_[last].key), last, p);
            entries_[p] = std::move(entries_[last]);
        }
        entries_.pop_back();
        return true;
    }

    void reserve(std::size_t n) {
        index_.room(n, entries_.size(), hash_of());
        entries_.reserve(n);
    }

    template <class F>
    void for_each(F&& f) const {
        for (const Entry& e : entries_)
            f(e.key, e.value);
    }

  private:
    static constexpr std::uint32_t NONE = base::OpenIndex::NONE;
    struct Entry {
        K key;
        V value;
    };

    auto hash_of() const {
        return [this](std::uint32_t p) { return Hash{}(entries_[p].key); };
    }
    auto holds(const K& key) const {
        return [this, &key](std::uint32_t p) { return entries_[p].key == key; };
    }

    std::vector<Entry> entries_;
    base::OpenIndex index_;
};

} // namespace quarn_motion::store
