#pragma once
// The memo entries of a window by full key: the entries lie in one array, found through an
// open-addressing index of (key hash, position) slots, so a lookup reads one slot run and the
// entry itself instead of chasing a bucket list. Entries only go in bulk (`erase_if`,
// `clear`), which rebuilds the index.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/open_index.hpp"
#include "base/prefetch.hpp"
#include "quarn/quarn/memo/entry.hpp"

namespace quarn::memo {

// Hashes keys with a seed of its own per cache, so keys a view chooses cannot be picked to
// collide.
struct SeededHash {
    std::uint64_t seed = 0;
    std::uint64_t operator()(std::string_view s) const;
};

class EntryTable {
  public:
    explicit EntryTable(std::uint64_t seed) : hash_{seed} {}

    MemoEntry* find(std::string_view key) {
        const std::uint32_t i =
            index_.find(hash_(key), [&](std::uint32_t p) { return entries_[p].text == key; });
        return i == base::OpenIndex::NONE ? nullptr : &entries_[i];
    }
    const MemoEntry* find(std::string_view key) const { return const_cast<EntryTable*>(this)->find(key); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // An entry's position, and the entry at a position (which erasing changes).
    std::uint32_t position(const MemoEntry& e) const {
        return static_cast<std::uint32_t>(&e - entries_.data());
    }
    MemoEntry* at(std::uint32_t position) {
        return position < entries_.size() ? &entries_[position] : nullptr;
    }
    std::uint64_t key_hash(std::uint32_t position) const { return hashes_[position]; }
    // Starts fetching what a lookup of a key with hash `h` at `position` reads first.
    void prefetch(std::uint64_t h, std::uint32_t position) const {
        index_.prefetch(h);
        if (position < entries_.size())
            base::prefetch(&entries_[position]);
    }
    // Stores `entry` under its key, replacing the one there.
    MemoEntry& put(MemoEntry entry);

    // Drops every entry `drop` holds for; returns how many went.
    template <class Pred>
    std::size_t erase_if(Pred drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (drop(std::as_const(entries_[i])))
                continue;
            if (kept != i) {
                entries_[kept] = std::move(entries_[i]);
                hashes_[kept] = hashes_[i];
            }
            ++kept;
        }
        const std::size_t gone = entries_.size() - kept;
        if (gone > 0) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
            hashes_.resize(kept);
            index_.rebuild(index_.capacity(), kept, [&](std::uint32_t p) { return hashes_[p]; });
        }
        return gone;
    }
    void clear();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<MemoEntry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<MemoEntry>::const_iterator end() const { return entries_.end(); }

  private:
    SeededHash hash_;
    std::vector<MemoEntry> entries_;
    std::vector<std::uint64_t> hashes_; // each entry's key hash, so a rebuild never rehashes
    base::OpenIndex index_;
};

} // namespace quarn::memo
