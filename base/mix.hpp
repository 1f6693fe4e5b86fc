#pragma once
// Spreads a 64-bit key over a hash index: one wide multiply by the golden ratio with the two
// halves of the product folded together, so sequential ids, and ids that differ only in their
// high bits, still differ in the low bits an index reads. A few instructions: cheap enough to
// compute again rather than keep. For in-memory tables only; nothing stored depends on it.

#include <cstdint>

namespace base {

constexpr std::uint64_t mix(std::uint64_t x) {
    const unsigned __int128 p = static_cast<unsigned __int128>(x) * 0x9e3779b97f4a7c15ULL;
    return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}

} // namespace base
