#pragma once
// Feeds values into a SipHasher as one fixed byte stream, so a hash of a record is the same in
// every build: integers as their little-endian bytes, a float as the bytes of its bit
// pattern, a text as its UTF-8 bytes and one byte 0xFF (so "ab","c" and "a","bc" differ), an
// array or list as its length (64-bit) and then its elements. A record hashes its fields in
// declaration order through its own `hash_append` overload, found by argument lookup.

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.hpp"

namespace base {

template <std::integral T>
void hash_append(SipHasher& h, T v) {
    if constexpr (std::same_as<T, bool>)
        h.write_u8(v ? 1 : 0);
    else if constexpr (sizeof(T) == 1)
        h.write_u8(static_cast<std::uint8_t>(v));
    else if constexpr (sizeof(T) == 2)
        h.write_u16(static_cast<std::uint16_t>(v));
    else if constexpr (sizeof(T) == 4)
        h.write_u32(static_cast<std::uint32_t>(v));
    else
        h.write_u64(static_cast<std::uint64_t>(v));
}

inline void hash_append(SipHasher& h, float v) { h.write_u32(std::bit_cast<std::uint32_t>(v)); }
inline void hash_append(SipHasher& h, double v) { h.write_u64(std::bit_cast<std::uint64_t>(v)); }

inline void hash_append(SipHasher& h, std::string_view s) {
    h.write(s);
    h.write_u8(0xFF);
}
inline void hash_append(SipHasher& h, const std::string& s) { hash_append(h, std::string_view(s)); }
inline void hash_append(SipHasher& h, const char* s) { hash_append(h, std::string_view(s)); }

template <class T>
void hash_append(SipHasher& h, std::span<const T> items) {
    h.write_u64(items.size());
    for (const T& item : items)
        hash_append(h, item);
}
template <class T, std::size_t N>
void hash_append(SipHasher& h, const std::array<T, N>& items) {
    hash_append(h, std::span<const T>(items));
}
template <class T>
void hash_append(SipHasher& h, const std::vector<T>& items) {
    hash_append(h, std::span<const T>(items));
}

// SipHash-1-3 with zero keys of the values, fed in order.
template <class... Ts>
std::uint64_t hash_values(const Ts&... values) {
    SipHasher h;
    (hash_append(h, values), ...);
    return h.finish();
}

} // namespace base
