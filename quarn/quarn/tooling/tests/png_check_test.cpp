/*
 * Checks which byte strings check_png accepts as a PNG and the size it reads from them. header
 * builds the start of a PNG, and the tests vary its size, its length or one byte of it.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/clipboard/png_check.hpp"

using quarn::clipboard::check_png;
using quarn::clipboard::PngSize;

namespace {

// The default 33 bytes are the 8-byte signature and a whole IHDR chunk, 4 + 4 + 13 + 4. A size
// under 24 cuts into the width or height; a larger one pads with zeros.
std::vector<std::uint8_t> header(std::uint32_t w, std::uint32_t h, std::size_t size = 33) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(std::uint8_t(v >> s));
    b.resize(size, 0);
    return b;
}

} // namespace

TEST(PngCheck, AcceptsHeadersTheClipboardCanHold) {
    EXPECT_EQ(check_png(header(3, 2)), (PngSize{3, 2}));
    EXPECT_EQ(check_png(header(8192, 8192)), (PngSize{8192, 8192})); // exactly 67,108,864 pixels
    EXPECT_EQ(check_png(header(1, 1, 24)), (PngSize{1, 1}));
}

TEST(PngCheck, RefusesEverythingElse) {
    auto bad_signature = header(3, 2);
    bad_signature[1] = 'p';
    auto not_ihdr = header(3, 2);
    not_ihdr[12] = 'i';
    // 0xFFFFFFFF squared wraps to 1 in 32 bits, so the pixel count needs a wider type to be
    // refused.
    const std::vector<std::uint8_t> cases[] = {
        {},
        header(3, 2, 23),
        bad_signature,
        not_ihdr,
        header(0, 2),
        header(3, 0),
        header(8192, 8193),
        header(0xFFFFFFFF, 0xFFFFFFFF),
        header(1, 1, 32 * 1024 * 1024 + 1),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(check_png(cases[i])) << i;
    EXPECT_TRUE(check_png(header(1, 1, 32 * 1024 * 1024)));
}
