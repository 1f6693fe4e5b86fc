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
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0, int c_rounds = 1, int d_rounds = 3)
        : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL), v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL), c_rounds_(c_rounds), d_rounds_(d_rounds) {}

    void write(const void* data, std::size_t n);
    void write(std::string_view s) { write(s.data(), s.size()); }
    // Integers go in little-endian byte order whatever the machine's.
    void write_u8(std::uint8_t v) { write_word(v, 1); }
    void write_u16(std::uint16_t v) { write_word(v, 2); }
    void write_u32(std::uint32_t v) { write_word(v, 4); }
    void write_u64(std::uint64_t v) { write_word(v, 8); }

    // The hash of everything written so far; writing may go on afterwards.
    std::uint64_t finish() const {
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        const std::uint64_t last = tail_ | (length_ << 56);
        v3 ^= last;
        rounds(v0, v1, v2, v3, c_rounds_);
        v0 ^= last;
        v2 ^= 0xff;
        rounds(v0, v1, v2, v3, d_rounds_);
        return v0 ^ v1 ^ v2 ^ v3;
    }

  private:
    // Inline, as views hash a few small fields per memoised subtree and the calls would cost
    // as much as the rounds.
    static constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    static void rounds(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3, int n) {
        for (int r = 0; r < n; ++r) {
            v0 += v1;
            v1 = rotl(v1, 13);
            v1 ^= v0;
            v0 = rotl(v0, 32);
            v2 += v3;
            v3 = rotl(v3, 16);
            v3 ^= v2;
            v0 += v3;
            v3 = rotl(v3, 21);
            v3 ^= v0;
            v2 += v1;
            v1 = rotl(v1, 17);
            v1 ^= v2;
            v2 = rotl(v2, 32);
        }
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        rounds(v0_, v1_, v2_, v3_, c_rounds_);
        v0_ ^= m;
    }
    // Appends the `n` low bytes of `v` (1 to 8; the rest zero), little-endian, merged into the
    // pending word with shifts.
    void write_word(std::uint64_t v, unsigned n) {
        const unsigned used = static_cast<unsigned>(length_ & 7);
        length_ += n;
        tail_ |= v << (8 * used);
        if (used + n < 8)
            return;
        compress(tail_);
        tail_ = used == 0 ? 0 : v >> (8 * (8 - used));
    }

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
