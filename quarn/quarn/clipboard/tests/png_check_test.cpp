#include <gtest/gtest.h>

#include "base/test_support/png_head.hpp"
#include "quarn/quarn/clipboard/png_check.hpp"

using quarn::clipboard::check_png;
using quarn::clipboard::PngSize;

namespace {

// A PNG header padded with zeros to `size` bytes.
std::vector<std::uint8_t> header(std::uint32_t w, std::uint32_t h, std::size_t size = 33) {
    auto b = base::test_support::png_head(w, h);
    b.resize(size, 0);
    return b;
}

} // namespace

// What counts as a PNG header is the header reader's to say (its own tests); here, the sizes
// the clipboard holds.
TEST(PngCheck, AcceptsHeadersTheClipboardCanHold) {
    EXPECT_EQ(check_png(header(3, 2)), (PngSize{3, 2}));
    EXPECT_EQ(check_png(header(8192, 8192)), (PngSize{8192, 8192})); // exactly 67,108,864 pixels
    EXPECT_EQ(check_png(header(1, 1, 24)), (PngSize{1, 1}));
}

TEST(PngCheck, RefusesEverythingElse) {
    auto bad_signature = header(3, 2);
    bad_signature[1] = 'p';
    const std::vector<std::uint8_t> cases[] = {
        bad_signature,
        header(0, 2),
        header(3, 0),
        header(8192, 8193),
        header(0x7fffffff, 0x7fffffff),
        header(1, 1, 32 * 1024 * 1024 + 1),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(check_png(cases[i])) << i;
    EXPECT_TRUE(check_png(header(1, 1, 32 * 1024 * 1024)));
}
