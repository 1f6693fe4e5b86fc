/*
 * Runs header_size over a table of valid, damaged and truncated PNG headers. Each row starts from
 * a png_head buffer and changes one thing, so a wrong answer points at a single check.
 */
#include <gtest/gtest.h>

#include "base/png.hpp"
#include "base/test_support/png_head.hpp"

namespace {

using base::png::header_size;
using base::png::Size;
using base::test_support::png_head;

// Takes the bytes by value, so the caller's buffer is untouched; the index must lie inside it.
std::vector<std::uint8_t> with(std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
}

TEST(PngHeader, GivesTheSizeOfAHeaderAndNothingForAnythingElse) {
    auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
        b.resize(n);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<Size> size;
    };
    // Offsets follow the PNG layout: signature in bytes 0 to 7, chunk length in 8 to 11, chunk
    // type in 12 to 15. Writing 12 at byte 11 thus turns the big-endian length 13 into 12, and 'i'
    // at byte 12 spoils the IHDR name. Sides stop at 0x7fffffff, so 0x80000000 is the first one
    // refused.
    const Case cases[] = {
        {"a header", png_head(3, 2), Size{3, 2}},
        {"the header alone", cut(png_head(640, 480), base::png::HEADER_BYTES), Size{640, 480}},
        {"the largest sides", png_head(0x7fffffff, 0x7fffffff), Size{0x7fffffff, 0x7fffffff}},
        // Empty images are told apart from other files: each caller has its word for them.
        {"no width", png_head(0, 2), Size{0, 2}},
        {"no height", png_head(3, 0), Size{3, 0}},
        {"nothing", {}, std::nullopt},
        {"cut inside the height", cut(png_head(3, 2), base::png::HEADER_BYTES - 1), std::nullopt},
        {"cut inside the signature", cut(png_head(3, 2), 5), std::nullopt},
        {"a changed signature", with(png_head(3, 2), 1, 'p'), std::nullopt},
        {"a text file's line end", with(png_head(3, 2), 4, '\n'), std::nullopt},
        {"another chunk first", with(png_head(3, 2), 12, 'i'), std::nullopt},
        {"an IHDR of the wrong length", with(png_head(3, 2), 11, 12), std::nullopt},
        {"a width past 31 bits", png_head(0x80000000, 2), std::nullopt},
        {"a height past 31 bits", png_head(3, 0xffffffff), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(header_size(c.bytes), c.size) << c.what;
}

} // namespace
