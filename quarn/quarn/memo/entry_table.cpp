#include "quarn/quarn/memo/entry_table.hpp"

#include "base/check.hpp"

namespace quarn::memo {

std::uint64_t SeededHash::operator()(std::string_view s) const {
    // Finish std::hash with a multiply so the seed reaches every bit.
    const std::uint64_t h = std::hash<std::string_view>{}(s) ^ seed;
    const unsigned __int128 p = static_cast<unsigned __int128>(h) * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}

MemoEntry& EntryTable::put(MemoEntry entry) {
    KESTRIN_ASSERT(entry.key, "memo entry without a key");
    entry.text = *entry.key;
    const std::string& key = entry.text;
    const std::uint64_t h = hash_(key);
    auto same = [&](std::uint32_t p) { return entries_[p].text == key; };
    if (const std::uint32_t i = index_.find(h, same); i != base::OpenIndex::NONE) {
        entries_[i] = std::move(entry);
        return entries_[i];
    }
    index_.room(entries_.size() + 1, entries_.size(), [&](std::uint32_t p) { return hashes_[p]; });
    index_.set(index_.locate(h, same), h, static_cast<std::uint32_t>(entries_.size()));
    entries_.push_back(std::move(entry));
    hashes_.push_back(h);
    return entries_.back();
}

void EntryTable::clear() {
    entries_.clear();
    hashes_.clear();
    index_.clear();
}

} // namespace quarn::memo
