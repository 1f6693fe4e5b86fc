#pragma once
// The memo entries of a window by full key, packed in one array in the order they were
// stored (`base::DenseTable`), so a lookup reads one index probe run and the entry itself
// instead of chasing a bucket list. Entries only go in bulk (`erase_if`, `clear`).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/dense_table.hpp"
#include "quarn/quarn/memo/entry.hpp"

namespace quarn::memo {

// Hashes keys with a seed of its own per cache, so keys a view chooses cannot be picked to
// collide.
struct SeededHash {
    std::uint64_t seed = 0;
    std::uint64_t operator()(std::string_view s) const;
};

struct EntryText {
    const std::string& operator()(const MemoEntry& e) const { return e.text; }
};

// Key hashes are kept beside the entries, so growing and sweeping never hash a key again.
class EntryTable : public base::DenseTable<MemoEntry, EntryText, SeededHash> {
  public:
    explicit EntryTable(std::uint64_t seed) : DenseTable(SeededHash{seed}) {}

    // Stores `entry` under its full key, replacing the one there.
    MemoEntry& put(MemoEntry entry);
};

} // namespace quarn::memo
