/*
 * Checks the fixed first 16 bytes of a PNG in one comparison, then reads the two big-endian sides
 * that follow.
 */
#include "base/png.hpp"

#include <algorithm>

namespace base::png {

std::optional<Size> header_size(std::span<const std::uint8_t> head) {
    static constexpr std::uint8_t START[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                               0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // The length test comes first, as the comparison and the reads up to byte 23 rely on it.
    if (head.size() < HEADER_BYTES || !std::equal(std::begin(START), std::end(START), head.begin()))
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 |
               std::uint32_t(head[at + 2]) << 8 | std::uint32_t(head[at + 3]);
    };
    const Size s{be32(16), be32(20)};
    constexpr std::uint32_t LARGEST = 0x7fffffff;
    if (s.width > LARGEST || s.height > LARGEST)
        return std::nullopt;
    return s;
}

} // namespace base::png
