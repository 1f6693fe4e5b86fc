#include "quarn/quarn/memo/entry_table.hpp"

#include <bit>

#include "base/check.hpp"

namespace quarn::memo {

std::uint64_t SeededHash::operator()(std::string_view s) const {
    // Finish std::hash with a multiply so the seed reaches every bit.
    const std::uint64_t h = std::hash<std::string_view>{}(s) ^ seed;
    const unsigned __int128 p = static_cast<unsigned __int128>(h) * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}

std::size_t EntryTable::locate(std::string_view key, std::uint64_t h) const {
    if (slots_.empty())
        return 0;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.index == EMPTY || (s.hash == h && *entries_[s.index].key == key))
            return i;
    }
}

MemoEntry& EntryTable::put(MemoEntry entry) {
    KESTRIN_ASSERT(entry.key, "memo entry without a key");
    const std::uint64_t h = hash_(*entry.key);
    std::size_t slot = locate(*entry.key, h);
    if (MemoEntry* there = at(slot)) {
        *there = std::move(entry);
        return *there;
    }
    KESTRIN_ASSERT(entries_.size() < EMPTY - 1, "too many memo entries");
    if (2 * (entries_.size() + 1) > slots_.size()) {
        reindex(std::max<std::size_t>(16, std::bit_ceil(4 * (entries_.size() + 1))));
        slot = locate(*entry.key, h);
    }
    slots_[slot] = {h, static_cast<std::uint32_t>(entries_.size())};
    entries_.push_back(std::move(entry));
    hashes_.push_back(h);
    return entries_.back();
}

void EntryTable::clear() {
    entries_.clear();
    hashes_.clear();
    slots_.clear();
}

void EntryTable::reindex(std::size_t capacity) {
    slots_.assign(capacity, Slot{});
    if (capacity == 0)
        return;
    const std::size_t mask = capacity - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        std::size_t i = static_cast<std::size_t>(hashes_[e]) & mask;
        while (slots_[i].index != EMPTY)
            i = (i + 1) & mask;
        slots_[i] = {hashes_[e], static_cast<std::uint32_t>(e)};
    }
}

} // namespace quarn::memo
