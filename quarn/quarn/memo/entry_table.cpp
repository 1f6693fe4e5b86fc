#include "quarn/quarn/memo/entry_table.hpp"

#include <functional>
#include <utility>

#include "base/check.hpp"
#include "base/mix.hpp"

namespace quarn::memo {

std::uint64_t SeededHash::operator()(std::string_view s) const {
    // Finish std::hash with a multiply so the seed reaches every bit.
    return base::mix(std::hash<std::string_view>{}(s) ^ seed);
}

MemoEntry& EntryTable::put(MemoEntry entry) {
    KESTRIN_ASSERT(entry.key, "memo entry without a key");
    entry.text = *entry.key;
    return DenseTable::put(std::move(entry));
}

} // namespace quarn::memo
