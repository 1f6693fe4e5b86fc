#pragma once
// A hash table whose entries lie packed in one array, in the order they went in, found
// through an `OpenIndex` of (key hash, position) slots: a lookup reads one probe run and the
// entry itself, and iterating reads one array. `KeyOf` gives an entry's key (callable on a
// `const Entry&`); `Hash` hashes a key, or anything that compares equal to one, to 64 bits
// (it may hold state, such as a seed). Keys compare with `==`.
//
// Positions are stable until an erase: `erase_if` keeps the order of what stays, `erase`
// moves the last entry into the gap. An entry's key must not change while it is held.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/open_index.hpp"
#include "base/prefetch.hpp"

namespace base {

// Whether a table keeps each entry's key hash beside it, so growing and erasing never hash
// a key again (for keys whose hash costs more than reading eight bytes), or hashes the key
// again when it needs it (for keys that hash in a multiply or two).
enum class HashKeeping { Kept, Recomputed };

template <class Entry, class KeyOf, class Hash, HashKeeping KEEPING = HashKeeping::Kept>
class DenseTable {
  public:
    static constexpr std::uint32_t NONE = OpenIndex::NONE;

    DenseTable() = default;
    explicit DenseTable(Hash hash) : hash_(std::move(hash)) {}

    template <class K>
    std::uint64_t hash(const K& key) const {
        return hash_(key);
    }

    // The entry of `key`, or none; with its hash when the caller has it already. An empty
    // table answers without hashing (many tables stay empty, such as clocks no node asked for).
    template <class K>
    Entry* find(const K& key) {
        return entries_.empty() ? nullptr : find(key, hash_(key));
    }
    template <class K>
    const Entry* find(const K& key) const {
        return entries_.empty() ? nullptr : find(key, hash_(key));
    }
    template <class K>
    Entry* find(const K& key, std::uint64_t h) {
        const std::uint32_t p = index_.find(h, holds(key));
        return p == NONE ? nullptr : &entries_[p];
    }
    template <class K>
    const Entry* find(const K& key, std::uint64_t h) const {
        return const_cast<DenseTable*>(this)->find(key, h);
    }
    template <class K>
    bool contains(const K& key) const {
        return find(key) != nullptr;
    }

    // Stores `entry` under its key, replacing the one there.
    Entry& put(Entry entry) {
        const std::uint64_t h = hash_(KeyOf{}(entry));
        const std::size_t slot = make_room_and_locate(KeyOf{}(entry), h);
        if (const std::uint32_t p = index_.at(slot); p != NONE) {
            entries_[p] = std::move(entry);
            return entries_[p];
        }
        return add(slot, h, std::move(entry));
    }
    // The entry of `key`; when there is none, `make()` builds one, whose key must be `key`.
    template <class K, class Make>
    Entry& find_or_add(const K& key, Make&& make) {
        const std::uint64_t h = hash_(key);
        const std::size_t slot = make_room_and_locate(key, h);
        if (const std::uint32_t p = index_.at(slot); p != NONE)
            return entries_[p];
        return add(slot, h, make());
    }

    // Removes the entry of `key`, moving the last entry into its place; whether there was one.
    template <class K>
    bool erase(const K& key) {
        if (entries_.empty())
            return false;
        const std::size_t slot = index_.locate(hash_(key), holds(key));
        const std::uint32_t p = index_.at(slot);
        if (p == NONE)
            return false;
        index_.erase(slot);
        const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
        if (p != last) {
            index_.repoint(key_hash(last), last, p);
            entries_[p] = std::move(entries_[last]);
            if constexpr (KEEPING == HashKeeping::Kept)
                hashes_[p] = hashes_[last];
        }
        entries_.pop_back();
        if constexpr (KEEPING == HashKeeping::Kept)
            hashes_.pop_back();
        return true;
    }
    // Removes every entry `drop(entry)` holds for, keeping the order of the rest, and
    // rebuilds the index once; `drop` may change the entries it keeps, but not their keys.
    // Returns how many went.
    template <class Drop>
    std::size_t erase_if(Drop&& drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (drop(entries_[i]))
                continue;
            if (kept != i) {
                entries_[kept] = std::move(entries_[i]);
                if constexpr (KEEPING == HashKeeping::Kept)
                    hashes_[kept] = hashes_[i];
            }
            ++kept;
        }
        const std::size_t gone = entries_.size() - kept;
        if (gone > 0) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
            if constexpr (KEEPING == HashKeeping::Kept)
                hashes_.resize(kept);
            index_.rebuild(index_.capacity(), kept, hash_at());
        }
        return gone;
    }
    // Room for `n` entries without growing.
    void reserve(std::size_t n) {
        index_.room(n, entries_.size(), hash_at());
        entries_.reserve(n);
        if constexpr (KEEPING == HashKeeping::Kept)
            hashes_.reserve(n);
    }
    // Empties the table; the entry array keeps its storage, the index lets its go.
    void clear() {
        entries_.clear();
        hashes_.clear();
        index_.clear();
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    typename std::vector<Entry>::iterator begin() { return entries_.begin(); }
    typename std::vector<Entry>::iterator end() { return entries_.end(); }
    typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    // An entry's position, and the entry at a position (none past the end).
    std::uint32_t position(const Entry& e) const { return static_cast<std::uint32_t>(&e - entries_.data()); }
    Entry* at(std::uint32_t position) { return position < entries_.size() ? &entries_[position] : nullptr; }
    const Entry* at(std::uint32_t position) const {
        return position < entries_.size() ? &entries_[position] : nullptr;
    }
    // The key hash of the entry at `position`.
    std::uint64_t key_hash(std::uint32_t position) const {
        if constexpr (KEEPING == HashKeeping::Kept)
            return hashes_[position];
        else
            return hash_(KeyOf{}(entries_[position]));
    }
    // Starts fetching the index slot a lookup of hash `h` reads first and the first cache line
    // of the entry at `position` (when there is one), ahead of that lookup.
    void prefetch(std::uint64_t h, std::uint32_t position) const {
        index_.prefetch(h);
        if (position < entries_.size())
            base::prefetch(&entries_[position]);
    }

  private:
    template <class K>
    auto holds(const K& key) const {
        return [this, &key](std::uint32_t p) { return KeyOf{}(entries_[p]) == key; };
    }
    auto hash_at() const {
        return [this](std::uint32_t p) { return key_hash(p); };
    }
    // The slot of `key`'s entry, or the empty slot where it would go, after making room for
    // one more entry.
    template <class K>
    std::size_t make_room_and_locate(const K& key, std::uint64_t h) {
        index_.room(entries_.size() + 1, entries_.size(), hash_at());
        return index_.locate(h, holds(key));
    }
    Entry& add(std::size_t slot, std::uint64_t h, Entry&& entry) {
        index_.set(slot, h, static_cast<std::uint32_t>(entries_.size()));
        entries_.push_back(std::move(entry));
        if constexpr (KEEPING == HashKeeping::Kept)
            hashes_.push_back(h);
        return entries_.back();
    }

    [[no_unique_address]] Hash hash_;
    std::vector<Entry> entries_;
    std::vector<std::uint64_t> hashes_; // each entry's key hash, when kept
    OpenIndex index_;
};

} // namespace base
