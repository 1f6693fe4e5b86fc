#pragma once
// Equality of short byte runs without a library call: keys and paths are mostly 4 to 16
// bytes, where a call to `memcmp` costs more than the compare.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace base {

// Whether the first and the last `sizeof(Word)` bytes of `a` and `b` agree; for `n` from one
// to two words that covers every byte, the two reads overlapping.
template <class Word>
bool same_ends(const char* a, const char* b, std::size_t n) {
    Word a0, b0, a1, b1;
    std::memcpy(&a0, a, sizeof(Word));
    std::memcpy(&b0, b, sizeof(Word));
    std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether the `n` bytes at `a` and at `b` are the same.
inline bool same_chars(const char* a, const char* b, std::size_t n) {
    if (n >= 8 && n <= 16)
        return same_ends<std::uint64_t>(a, b, n);
    if (n >= 4 && n < 8)
        return same_ends<std::uint32_t>(a, b, n);
    return std::memcmp(a, b, n) == 0;
}

} // namespace base
