#pragma once
// A flat map from 64-bit hashes to 32-bit heads: open addressing with linear probing, its
// storage kept between rebuilds so an unchanged-size rebuild allocates nothing.

#include <climits>
#include <cstdint>
#include <vector>

namespace quarn::runtime::key_index {

class HashSlots {
  public:
    // Empties the map and makes room for `n` entries.
    void reset(std::size_t n);
    // The slot value for `hash`, inserted as `fresh` when absent; `inserted` tells which.
    // Values are any int32 but INT32_MIN.
    std::int32_t& find_or_insert(std::uint64_t hash, std::int32_t fresh, bool& inserted);
    // The value for `hash`, or -1.
    std::int32_t find(std::uint64_t hash) const;

  private:
    struct Slot {
        std::uint64_t hash;
        std::int32_t value;
    };
    static constexpr std::int32_t EMPTY = INT32_MIN;
    std::size_t index_of(std::uint64_t hash) const;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

} // namespace quarn::runtime::key_index
