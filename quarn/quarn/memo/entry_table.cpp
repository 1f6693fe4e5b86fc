#include "quarn/quarn/memo/entry_table.hpp"

#include <functional>
#include <utility>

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
    return DenseTable::put(std::move(entry));
}

} // namespace quarn::memo
