// A backdrop fitted to the output: used as it is when it already fits, cropped centred to the
// output's shape and resized otherwise, transparent parts black, and refused with the run's
// message when it is too large or not an image.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/desktop/backdrop.hpp"
#include "quarn/quarn/render/png.hpp"

namespace quarn::desktop {
namespace {

// Rows that name themselves: red and green hold the row's index, blue a quarter of it.
std::string rows_png(const base::test_support::TempDir& dir, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(y & 255);
            p[1] = std::uint8_t(y >> 8);
            p[2] = std::uint8_t(y / 4);
            p[3] = 255;
        }
    const std::string path =
        (dir.path / ("rows" + std::to_string(w) + "x" + std::to_string(h) + ".png")).string();
    EXPECT_TRUE(render::write_png(path, w, h, px).ok());
    return path;
}

std::uint32_t row_named_at(const Backdrop& b, std::uint32_t y) {
    const std::uint8_t* p = &b.rgba[std::size_t(y) * b.size.width * 4];
    return p[0] | (std::uint32_t(p[1]) << 8);
}

TEST(Backdrop, AnImageThatFitsIsUsedAsItIs) {
    base::test_support::TempDir dir;
    const auto b = load_backdrop(rows_png(dir, 2880, 1800), {2880, 1800});
    ASSERT_TRUE(b.ok()) << b.error().message;
    for (const std::uint32_t y : {0u, 1u, 900u, 1799u})
        EXPECT_EQ(row_named_at(b.value(), y), y);
}

TEST(Backdrop, AnImageOfAnotherShapeIsCroppedCentredThenResized) {
    base::test_support::TempDir dir;
    const std::string square = rows_png(dir, 1000, 1000);
    // An output of the crop's own size shows exactly which rows the crop keeps: 218 to 780.
    const auto kept = load_backdrop(square, {1000, 563});
    ASSERT_TRUE(kept.ok()) << kept.error().message;
    for (std::uint32_t y = 0; y < 563; ++y)
        ASSERT_EQ(row_named_at(kept.value(), y), 218 + y) << y;

    // 1600 × 900 has the same shape: the same rows, stretched by 1.6.
    const auto wide = load_backdrop(square, {1600, 900});
    ASSERT_TRUE(wide.ok()) << wide.error().message;
    const auto quarter_row = [&](std::uint32_t y) {
        return int(wide.value().rgba[std::size_t(y) * 1600 * 4 + 2]);
    };
    EXPECT_NEAR(quarter_row(0), 218 / 4, 1);
    EXPECT_NEAR(quarter_row(450), (218 + 281) / 4, 1);
    EXPECT_NEAR(quarter_row(899), 780 / 4, 1);
}

TEST(Backdrop, TransparentPartsShowBlack) {
    base::test_support::TempDir dir;
    const std::vector<std::uint8_t> px{200, 100, 50, 255, 200, 100, 50, 0, 200, 100, 50, 51, 0, 0, 0, 255};
    const std::string path = (dir.path / "holes.png").string();
    ASSERT_TRUE(render::write_png(path, 2, 2, px).ok());
    const auto b = load_backdrop(path, {2, 2});
    ASSERT_TRUE(b.ok()) << b.error().message;
    EXPECT_EQ(b.value().rgba,
              (std::vector<std::uint8_t>{200, 100, 50, 255, 0, 0, 0, 255, 40, 20, 10, 255, 0, 0, 0, 255}));
}

TEST(Backdrop, WhatIsNoBackdropEndsTheRunWithItsPath) {
    base::test_support::TempDir dir;
    const std::string huge = (dir.path / "huge.png").string();
    ASSERT_TRUE(render::write_png(huge, 16385, 1, std::vector<std::uint8_t>(16385 * 4, 255)).ok());
    const std::string text = (dir.path / "notes.png").string();
    std::ofstream(text) << "not an image";

    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {huge, huge + ": 16385x1 pixels; a backdrop is at most 16384 pixels a side"},
        {text, text + ": unknown image type"},
        {dir.path.string() + "/missing.png", dir.path.string() + "/missing.png: can't fopen"},
    };
    for (const Case& c : cases) {
        const auto b = load_backdrop(c.path, {100, 100});
        ASSERT_FALSE(b.ok()) << c.path;
        EXPECT_EQ(b.error().message, c.message);
    }
}

} // namespace
} // namespace quarn::desktop
