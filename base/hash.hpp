#pragma once
// Hashes whose values are fixed by their definitions, so keys computed today match keys
// computed by any other build: SipHash (streaming, with the round counts as parameters; the
// framework uses SipHash-1-3 with zero keys) and 64-bit FNV-1a.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

class SipHasher {
  public:
    // SipHash-c-d keyed by (k0, k1): the 16 key bytes read as two little-endian words.
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0, int c_rounds = 1, int d_rounds = 3);

    void write(const void* data, std::size_t n);
    void write(std::string_view s) { write(s.data(), s.size()); }
    void write_u8(std::uint8_t v) { write(&v, 1); }
    // Integers go in little-endian byte order whatever the machine's.
    void write_u16(std::uint16_t v);
    void write_u32(std::uint32_t v);
    void write_u64(std::uint64_t v);

    // The hash of everything written so far; writing may go on afterwards.
    std::uint64_t finish() const;

  private:
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0; // bytes not yet forming a whole word, low byte first
    std::uint64_t length_ = 0;
    int c_rounds_, d_rounds_;
};

// SipHash-1-3 with zero keys of `s`.
std::uint64_t siphash13(std::string_view s);

inline constexpr std::uint64_t FNV1A64_OFFSET = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t FNV1A64_PRIME = 0x100000001b3ULL;

// 64-bit FNV-1a, continuing from `h` so a value can be fed in pieces.
constexpr std::uint64_t fnv1a64(std::string_view s, std::uint64_t h = FNV1A64_OFFSET) {
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= FNV1A64_PRIME;
    }
    return h;
}

} // namespace base
