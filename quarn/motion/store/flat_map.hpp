#pragma once
// A small hash map: entries packed in one array, found through an open-addressing index
// (`base::DenseTable`). It allocates only when it grows, so a store that has reached its size creates and
// frees tracks without touching the allocator.

#include <cstddef>
#include <cstdint>

#include "base/dense_table.hpp"

namespace quarn_motion::store {

template <class K, class V, class Hash>
class FlatMap {
  public:
    std::size_t size() const { return table_.size(); }

    V* find(const K& key) {
        Entry* e = table_.find(key);
        return e ? &e->value : nullptr;
    }
    const V* find(const K& key) const {
        const Entry* e = table_.find(key);
        return e ? &e->value : nullptr;
    }

    // Inserts or overwrites.
    void set(const K& key, const V& value) { table_.put({key, value}); }
    // The last entry fills the gap, so entries stay packed.
    bool erase(const K& key) { return table_.erase(key); }

  private:
    struct Entry {
        K key;
        V value;
    };
    struct KeyOf {
        const K& operator()(const Entry& e) const { return e.key; }
    };
    // The keys hash in a few multiplies, cheaper than keeping their hashes.
    base::DenseTable<Entry, KeyOf, Hash, base::HashKeeping::Recomputed> table_;
};

} // namespace quarn_motion::store
