#pragma once
// Hashes whose values are fixed by their definitions, so keys computed today match keys
// computed by any other build: SipHash (streaming, with the round counts as parameters; the
// framework uses SipHash-1-3 with zero keys) and 64-bit FNV-1a.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

class SipHasher {
  public:
    // SipHash-c-d keyed by (k0, k1): the 16 key bytes read as two little-endian words.
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0, int c_rounds = 1, int d_rounds = 3)
        : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL), v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL), c_rounds_(c_rounds), d_rounds_(d_rounds) {}

    void write(const void* data, std::size_t n) {
        if (n > SHORT) {
            write_long(static_cast<const unsigned char*>(data), n);
            return;
        }
        // Short texts are the common case: copied with at most two moves of one size each.
        const auto* p = static_cast<const unsigned char*>(data);
        unsigned char* to = buf_.data() + fill_;
        if (n >= 8) {
            std::memcpy(to, p, 8);
            std::memcpy(to + n - 8, p + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, p, 4);
            std::memcpy(to + n - 4, p + n - 4, 4);
        } else if (n > 0) {
            to[0] = p[0];
            to[n / 2] = p[n / 2];
            to[n - 1] = p[n - 1];
        }
        advance(n);
    }
    void write(std::string_view s) { write(s.data(), s.size()); }
    // Integers go in little-endian byte order whatever the machine's.
    void write_u8(std::uint8_t v) {
        buf_[fill_] = v;
        advance(1);
    }
    void write_u16(std::uint16_t v) { put(little_endian(v)); }
    void write_u32(std::uint32_t v) { put(little_endian(v)); }
    void write_u64(std::uint64_t v) { put(little_endian(v)); }

    // The hash of everything written so far; writing may go on afterwards.
    std::uint64_t finish() const {
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        const std::size_t words = fill_ / 8;
        for (std::size_t i = 0; i < words; ++i)
            compress(v0, v1, v2, v3, word_at(8 * i), c_rounds_);
        const std::size_t rest = fill_ % 8;
        const std::uint64_t tail =
            rest == 0 ? 0 : word_at(8 * words) & ((std::uint64_t{1} << (8 * rest)) - 1);
        const std::uint64_t last = tail | ((done_ + fill_) << 56);
        compress(v0, v1, v2, v3, last, c_rounds_);
        v2 ^= 0xff;
        if (d_rounds_ == 3) [[likely]] {
            round(v0, v1, v2, v3);
            round(v0, v1, v2, v3);
            round(v0, v1, v2, v3);
        } else {
            rounds(v0, v1, v2, v3, d_rounds_);
        }
        return v0 ^ v1 ^ v2 ^ v3;
    }

    // Everything written so far while it still lies whole in the block (fewer than 64 bytes,
    // none compressed yet), else null; `stream_size()` bytes, and zeros past them to the
    // block's end. Two hashers with the same keys and rounds whose streams are equal finish
    // equal, so a caller may compare short streams instead of finishing.
    const unsigned char* stream() const { return done_ == 0 ? buf_.data() : nullptr; }
    std::size_t stream_size() const { return fill_; }

  private:
    // Bytes gather in a block and are compressed a block at a time (or at `finish`), so
    // writing a field is a store and a count: views hash a few small fields per memoised
    // subtree, and per-field compression cost as much as the rounds.
    static constexpr std::size_t BLOCK = 64;
    // Writes of up to this many bytes go through the block; room for one past its end.
    static constexpr std::size_t SHORT = 16;

    static constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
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
    // The framework's one round goes straight through; other counts loop.
    static void rounds(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3, int n) {
        if (n == 1) [[likely]] {
            round(v0, v1, v2, v3);
            return;
        }
        for (int r = 0; r < n; ++r)
            round(v0, v1, v2, v3);
    }
    static void compress(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3,
                         std::uint64_t m, int c_rounds) {
        v3 ^= m;
        rounds(v0, v1, v2, v3, c_rounds);
        v0 ^= m;
    }

    template <class T>
    static T little_endian(T v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        if constexpr (sizeof(T) == 2)
            return __builtin_bswap16(v);
        else if constexpr (sizeof(T) == 4)
            return __builtin_bswap32(v);
        else
            return __builtin_bswap64(v);
#else
        return v;
#endif
    }
    static std::uint64_t load_word(const unsigned char* p) {
        std::uint64_t m;
        std::memcpy(&m, p, 8);
        return little_endian(m);
    }
    std::uint64_t word_at(std::size_t at) const { return load_word(buf_.data() + at); }

    template <class T>
    void put(T v) {
        std::memcpy(buf_.data() + fill_, &v, sizeof v);
        advance(sizeof v);
    }
    void advance(std::size_t n) {
        fill_ += static_cast<std::uint32_t>(n);
        if (fill_ >= BLOCK) [[unlikely]]
            drain();
    }
    // Compresses the full block and keeps what ran past it.
    void drain();
    void write_long(const unsigned char* p, std::size_t n);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t done_ = 0; // bytes compressed, a whole number of words
    std::uint32_t fill_ = 0; // bytes waiting in `buf_`, always under BLOCK between writes
    int c_rounds_, d_rounds_;
    // Zeroed so the bytes past `fill_` that `finish` masks off are never undefined.
    std::array<unsigned char, BLOCK + SHORT> buf_{};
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
