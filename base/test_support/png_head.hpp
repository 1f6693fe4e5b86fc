#pragma once
// The start of a PNG file for tests of header readers: the signature and the IHDR chunk
// (8-bit RGBA, CRC left zero), nothing after.

#include <cstdint>
#include <vector>

namespace base::test_support {

inline std::vector<std::uint8_t> png_head(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(std::uint8_t(v >> shift));
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

} // namespace base::test_support
