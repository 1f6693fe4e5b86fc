// The sizes of a composed frame: pixels from points saturate instead of wrapping, so absurd
// sizes and scales end with the run's message; the backdrop crop keeps the output's shape.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "quarn/quarn/desktop/sizes.hpp"

namespace quarn::desktop {
namespace {

constexpr std::uint32_t LIMIT = 16384;
constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

// The bounds apply after rounding and include both ends. 8192 points at scale 2 are exactly 16384
// pixels and pass; 8192.25 give 16384.5, which rounds to 16385 and is refused. At scale 0.004, 100
// points are 0.4 pixels, which rounds to 0 and is refused too.
TEST(Sizes, TheOutputIsOneToTheLargestTextureSideInPixels) {
    struct Case {
        geometry::Size points;
        float scale;
        std::optional<PixelSize> pixels; // none: refused
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {{1440, 900}, 2, PixelSize{2880, 1800}},
        {{0.25f, 0.25f}, 2, PixelSize{1, 1}}, // half a pixel rounds away from zero
        {{8192, 100}, 2, PixelSize{16384, 200}},
        {{8192.25f, 100}, 2, std::nullopt},
        {{100, 100}, 0.004f, std::nullopt},
        {{100, 100}, 1e30f, std::nullopt},
        {{1e30f, 100}, 2, std::nullopt},
        {{100, 100}, nan, std::nullopt},
        {{-100, 100}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto px = output_pixels(c.points, c.scale, LIMIT);
        // Asserted first, since the value below may only be read from a result that succeeded.
        ASSERT_EQ(px.ok(), c.pixels.has_value()) << c.points.width << " at " << c.scale;
        if (c.pixels) {
            EXPECT_EQ(px.value(), *c.pixels) << c.points.width << " at " << c.scale;
        }
    }
    EXPECT_EQ(output_pixels({100, 100}, 0.004f, LIMIT).error().message,
              "--desktop: the output, 100x100 points at --scale 0.004, must be 1 to 16384 pixels a side");
}

TEST(Sizes, WindowTexturesPadsAndMasksSaturate) {
    // 0.1 points at scale 2 would round to 0 pixels but a side is held at 1; 300.5 points give
    // 601. Each side saturates on its own, so the huge width below leaves the height at 20.
    EXPECT_EQ(window_texture({0.1f, 300.5f}, 2), (PixelSize{1, 601}));
    EXPECT_EQ(window_texture({1e30f, 10}, 2), (PixelSize{MAX, 20}));
    EXPECT_EQ(check_window_texture(2, {16385, 10}, LIMIT).error().message,
              "--desktop: window 2 is 16385x10 pixels, over the GPU's 16384 a side");
    EXPECT_TRUE(check_window_texture(2, {16384, 16384}, LIMIT).ok());

    struct Pad {
        float scale;
        std::uint32_t pad;
    };
    // The three ordinary pads fit 40 pixels per unit of scale plus 4. A huge scale ends at the
    // largest value and NaN at 0.
    for (const Pad& p : {Pad{1, 44}, Pad{1.5f, 64}, Pad{2, 84}, Pad{1e30f, MAX}, Pad{std::nanf(""), 0}})
        EXPECT_EQ(shadow_pad(p.scale), p.pad) << p.scale;

    // A mask covers the window with the pad on both sides at a quarter of the size, rounded up:
    // (100 + 2 * 84) / 4 = 67 and (50 + 168) / 4 = 54.5, so 55. The last case has a sum beyond 32
    // bits, which would come out far too small if it wrapped.
    EXPECT_EQ(mask_size({100, 50}, 84), (PixelSize{67, 55}));
    EXPECT_EQ(mask_size({0, 0}, 0), (PixelSize{1, 1}));
    EXPECT_EQ(mask_size({MAX, 1}, MAX), (PixelSize{3221225472, 2147483648}));
}

TEST(Sizes, TheBackdropIsCroppedCentredToTheOutputsShape) {
    struct Case {
        PixelSize image, output;
        Crop crop;
    };
    // One side keeps the image's full length and the other follows the output's shape. For
    // 1000x1000 on 1600x900 the height is 1000 * 900 / 1600 = 562.5, so 563, and the top is (1000
    // - 563) / 2 = 218.5, cut to 218.
    const Case cases[] = {
        {{2880, 1800}, {2880, 1800}, {0, 0, 2880, 1800}},
        {{1000, 1000}, {1600, 900}, {0, 218, 1000, 563}},
        {{4000, 1000}, {1600, 900}, {1111, 0, 1778, 1000}},
        {{1, 5000}, {5000, 1}, {0, 2499, 1, 1}}, // never under one pixel
        {{3, 1}, {1, 3}, {1, 0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backdrop_crop(c.image, c.output), c.crop) << c.image.width << "x" << c.image.height;

    EXPECT_TRUE(check_backdrop("wall.png", {16384, 16384}).ok());
    EXPECT_EQ(check_backdrop("wall.png", {16385, 10}).error().message,
              "wall.png: 16385x10 pixels; a backdrop is at most 16384 pixels a side");
}

TEST(Sizes, ABackdropIsPremultipliedAndOpaque) {
    // One pixel for each kind of alpha: at 128, the colour 128 becomes 128 * 128 / 255, about 64;
    // at 0 the colour turns black; at 255 it stays. Alpha ends at 255 in all three.
    std::vector<std::uint8_t> px{255, 128, 0, 128, 10, 20, 30, 0, 7, 8, 9, 255};
    premultiply_opaque(px);
    EXPECT_EQ(px, (std::vector<std::uint8_t>{128, 64, 0, 255, 0, 0, 0, 255, 7, 8, 9, 255}));
}

TEST(Sizes, AWindowsUniformsSnapItAndTakeTheKeyWindowsShadow) {
    struct Case {
        bool key;
        float drop, sigma, opacity;
    };
    for (const Case& c : {Case{true, 28, 7, 0.5f}, Case{false, 10, 3, 0.32f}}) {
        const WindowUniforms u =
            window_uniforms({100.3f, 49.75f}, {0, -0.5f}, 2, {200, 100}, {2880, 1800}, 10, c.key);
        // The output origin comes off before scaling and rounding: 100.3 * 2 = 200.6 gives 201,
        // and (49.75 + 0.5) * 2 = 100.5 gives 101.
        EXPECT_EQ(std::vector<float>(u.origin, u.origin + 2), (std::vector<float>{201, 101})) << c.key;
        EXPECT_EQ(std::vector<float>(u.shadow_offset, u.shadow_offset + 2), (std::vector<float>{0, c.drop}));
        EXPECT_EQ(u.sigma, c.sigma) << c.key;
        EXPECT_EQ(u.opacity, c.opacity) << c.key;
        EXPECT_EQ(std::vector<float>(u.mask_size, u.mask_size + 2), (std::vector<float>{92, 67}));
        EXPECT_EQ(u.pad, 84);
        EXPECT_EQ(u.radius, 20);
        EXPECT_EQ(u.out_size[0], 2880);
    }
    // Left of and above the output, halves still round away from zero.
    const WindowUniforms u = window_uniforms({-0.25f, -10.25f}, {0, 0}, 2, {1, 1}, {1, 1}, 0, false);
    // -0.25 * 2 = -0.5 becomes -1, and -10.25 * 2 = -20.5 becomes -21.
    EXPECT_EQ(std::vector<float>(u.origin, u.origin + 2), (std::vector<float>{-1, -21}));
}

} // namespace
} // namespace quarn::desktop
