#include "base/hash.hpp"

#include <algorithm>
#include <cstring>

namespace base {

namespace {
// Up to eight bytes as one little-endian word.
std::uint64_t gather(const unsigned char* p, std::size_t n) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Two loads that may overlap instead of a loop: the short fields and texts views hash
    // leave a head or tail of a few bytes on nearly every write.
    if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        return lo | (std::uint64_t{hi} << (8 * (n - 4)));
    }
    if (n == 0)
        return 0;
    return std::uint64_t{p[0]} | (std::uint64_t{p[n / 2]} << (8 * (n / 2))) |
           (std::uint64_t{p[n - 1]} << (8 * (n - 1)));
#else
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < n; ++k)
        m |= std::uint64_t{p[k]} << (8 * k);
    return m;
#endif
}
} // namespace

void SipHasher::write(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (n == 0)
        return;
    std::size_t i = 0;
    if (const std::size_t used = length_ & 7; used != 0) {
        i = std::min(n, 8 - used);
        write_word(gather(p, i), static_cast<unsigned>(i));
    }
    // Whole words at once once the stream is on a word boundary: long texts hash several times
    // faster than byte by byte.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, p + i, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        m = __builtin_bswap64(m);
#endif
        length_ += 8;
        compress(m);
    }
    if (i < n)
        write_word(gather(p + i, n - i), static_cast<unsigned>(n - i));
}

std::uint64_t siphash13(std::string_view s) {
    SipHasher h;
    h.write(s);
    return h.finish();
}

} // namespace base
