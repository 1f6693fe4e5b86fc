/*
 * Pins down the colour conversions: hexadecimal text in and out, OKLab and OKLCH against known
 * values, and the premultiplied animation lanes. Exact comparison is used where both sides run the
 * same arithmetic or a clamp fixes the result, and a tolerance where a value has passed through
 * the matrices or been rounded to a byte. Out-of-range and NaN inputs are covered because the
 * clamping and rounding treat them in a defined way that callers can observe.
 */
#include "quarn/quarn/color/color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn::color {
namespace {

TEST(ColorHex, ParsesTheThreeForms) {
    struct Case {
        std::string_view text;
        Color want;
    };
    // The expected grey comes from the same function and quotient the parser uses, so the table
    // can be compared exactly; the check after the loop ties it to an independent number.
    const float half = srgb_decode(128.0f / 255.0f);
    const Case cases[] = {
        {"#fff", {1, 1, 1, 1}},
        {"#FfF", {1, 1, 1, 1}},
        {"#000", {0, 0, 0, 1}},
        {"#ffffff", {1, 1, 1, 1}},
        {"#80808080", {half, half, half, 128.0f / 255.0f}},
        {"#000000ff", {0, 0, 0, 1}},
        {"#ff000000", {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = hex(c.text);
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.want) << c.text;
    }
    EXPECT_NEAR(half, 0.2158605f, 1e-7f);
}

TEST(ColorHex, RefusesEverythingElse) {
    // The inputs fail for different reasons: a missing "#", a length other than 4, 7 or 9, or a
    // bad digit in a string of valid length, such as "#12345g" and "#+f0000". In UTF-8 "#ééé" is
    // seven bytes, so its length passes and its digits must be refused.
    for (std::string_view text : {"", "#", "fff", "#12345", "#1234", "#1234567", "#ggg", "#12345g", "#+f0000",
                                  " #fff", "#fff ", "#ééé", "#\xc3\xa9\xc3\xa9\xc3\xa9\xc3"})
        EXPECT_FALSE(hex(text)) << text;
}

TEST(ColorHex, Formats) {
    struct Case {
        Color c;
        std::string_view want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fourth row shows saturation: 2 encodes above 1 and becomes ff, -1 stays negative and
    // becomes 00, NaN becomes 00, and alpha 7 becomes ff.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 1.0f}, "#bcbcbcff"},
        {{1, 1, 1, 1}, "#ffffffff"},
        {{0, 0, 0, 0}, "#00000000"},
        {{2.0f, -1.0f, nan, 7.0f}, "#ff0000ff"},
        {{0, 0, 0, -0.5f}, "#00000000"},
        {{0, 0, 0, 0.5f}, "#00000080"}, // 127.5 rounds away from zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.c.hex(), c.want) << c.want;
}

TEST(ColorHex, RoundTripsWithinOneStep) {
    // Steps of 5 hit both ends, 0 and 255, while the three channels follow different ramps so that
    // swapped channels would show.
    for (int v = 0; v < 256; v += 5) {
        const float x = static_cast<float>(v) / 255.0f;
        const Color c{srgb_decode(x), srgb_decode(1.0f - x), srgb_decode(x * 0.5f), x};
        const auto back = hex(c.hex());
        ASSERT_TRUE(back);
        // Compared after encoding, because that is where the bytes are evenly spaced. Rounding
        // costs about half a step, so one step leaves room.
        EXPECT_NEAR(srgb_encode(back->r), srgb_encode(c.r), 1.0f / 255.0f) << v;
        EXPECT_NEAR(srgb_encode(back->g), srgb_encode(c.g), 1.0f / 255.0f) << v;
        EXPECT_NEAR(srgb_encode(back->b), srgb_encode(c.b), 1.0f / 255.0f) << v;
        EXPECT_NEAR(back->a, c.a, 1.0f / 255.0f) << v;
    }
}

TEST(ColorOklab, KnownColours) {
    const Lab red = Color{1, 0, 0, 1}.to_oklab();
    EXPECT_NEAR(red.l, 0.627955f, 2e-5f);
    EXPECT_NEAR(red.a, 0.224863f, 2e-5f);
    EXPECT_NEAR(red.b, 0.125846f, 2e-5f);
    EXPECT_EQ(red.alpha, 1.0f);

    const Lab white = Color{1, 1, 1, 0.25f}.to_oklab();
    EXPECT_NEAR(white.l, 1.0f, 1e-4f);
    EXPECT_NEAR(white.a, 0.0f, 1e-4f);
    EXPECT_NEAR(white.b, 0.0f, 1e-4f);
    EXPECT_EQ(white.alpha, 0.25f);

    // For a neutral grey L is the cube root of the linear value: 0.2158605 gives about 0.59987.
    EXPECT_NEAR(hex("#808080")->to_oklab().l, 0.599871f, 2e-5f);
}

TEST(ColorOklab, FromOklabClampsAndRoundTrips) {
    for (const Color c : {Color{1, 0, 0, 1}, Color{0.2f, 0.5f, 0.9f, 0.5f}, Color{0.01f, 0.0f, 0.3f, 1}}) {
        const Lab lab = c.to_oklab();
        const Color back = Color::from_oklab(lab.l, lab.a, lab.b, lab.alpha);
        EXPECT_NEAR(back.r, c.r, 1e-4f);
        EXPECT_NEAR(back.g, c.g, 1e-4f);
        EXPECT_NEAR(back.b, c.b, 1e-4f);
        EXPECT_EQ(back.a, c.a);
    }
    // L = 2 cubes to about 8 in the three channels, which clamp to 1, as does the alpha of 3.
    const Color out = Color::from_oklab(2.0f, 0.0f, 0.0f, 3.0f);
    EXPECT_EQ(out, (Color{1, 1, 1, 1}));
    // NaN must survive the clamp in the colour channels, while the alpha of -1 becomes 0.
    const Color nan = Color::from_oklab(std::nanf(""), 0, 0, -1.0f);
    EXPECT_TRUE(std::isnan(nan.r));
    EXPECT_EQ(nan.a, 0.0f);
}

TEST(ColorOklch, NeutralAtZeroChroma) {
    for (float h : {0.0f, 90.0f, 200.0f, 359.0f}) {
        const Color c = oklch(0.7f, 0.0f, h);
        // With no chroma the hue has no effect, and the linear value is 0.7 cubed, 0.343.
        EXPECT_NEAR(c.r, 0.343f, 5e-4f) << h;
        EXPECT_FLOAT_EQ(c.r, c.g) << h;
        EXPECT_FLOAT_EQ(c.g, c.b) << h;
        EXPECT_EQ(c.a, 1.0f);
    }
    EXPECT_EQ(oklcha(0.7f, 0.1f, 30.0f, 1.5f).a, 1.0f);
    EXPECT_EQ(oklcha(0.7f, 0.1f, 30.0f, -0.5f).a, 0.0f);
    // Red's hue carries its chroma back.
    const Lab red = Color{1, 0, 0, 1}.to_oklab();
    const float chroma = std::hypot(red.a, red.b);
    // Dividing by the radians in a degree undoes the factor oklcha applies; red comes out at about
    // 29 degrees.
    const float hue = std::atan2(red.b, red.a) / 0.017453292f;
    const Color back = oklch(red.l, chroma, hue);
    EXPECT_NEAR(back.r, 1.0f, 1e-3f);
    EXPECT_NEAR(back.g, 0.0f, 1e-3f);
    EXPECT_NEAR(back.b, 0.0f, 1e-3f);
}

TEST(ColorLanes, WritesPremultipliedOklab) {
    float lanes[4];
    const Color c{1, 0, 0, 0.5f};
    c.write_lanes(lanes);
    const Lab lab = c.to_oklab();
    // Both sides multiply the same conversion result by the same alpha, so exact equality holds.
    EXPECT_EQ(lanes[0], lab.l * 0.5f);
    EXPECT_EQ(lanes[1], lab.a * 0.5f);
    EXPECT_EQ(lanes[2], lab.b * 0.5f);
    EXPECT_EQ(lanes[3], 0.5f);

    // Alpha is used as stored, above 1 too.
    Color{1, 1, 1, 2.0f}.write_lanes(lanes);
    EXPECT_EQ(lanes[3], 2.0f);
    EXPECT_NEAR(lanes[0], 2.0f, 2e-4f);
}

TEST(ColorLanes, ReadsBack) {
    // The lightness is not zero here, so without the cut-off this would divide by zero.
    const float clear[4] = {0.5f, 0, 0, 0};
    EXPECT_EQ(Color::read_lanes(clear), (Color{0, 0, 0, 0}));
    // This alpha equals the cut-off, showing that the limit itself still counts as transparent.
    const float tiny[4] = {0.5f, 0, 0, 0.000001f};
    EXPECT_EQ(Color::read_lanes(tiny), (Color{0, 0, 0, 0}));

    for (const Color c : {Color{1, 0, 0, 1}, Color{0.3f, 0.6f, 0.1f, 0.8f}, Color{1, 1, 1, 1}}) {
        float lanes[4];
        c.write_lanes(lanes);
        const Color back = Color::read_lanes(lanes);
        EXPECT_NEAR(back.r, c.r, 2e-4f);
        EXPECT_NEAR(back.g, c.g, 2e-4f);
        EXPECT_NEAR(back.b, c.b, 2e-4f);
        EXPECT_FLOAT_EQ(back.a, c.a);
        EXPECT_LE(back.r, 1.0f);
        EXPECT_GE(back.g, 0.0f);
    }

    // Alpha above 1 is clamped before it divides: L·α / 1, so a premultiplied white of α 2
    // reads back as L = 2 clamped to white, not as L = 1.
    const float over[4] = {1.0f, 0, 0, 2.0f};
    const Color o = Color::read_lanes(over);
    EXPECT_EQ(o.a, 1.0f);
    EXPECT_EQ(o.r, 1.0f);
    // The clamped alpha of 1 divides, so L stays 0.5; dividing by the stored 2 would give 0.25 and
    // a darker grey.
    const float dim[4] = {0.5f, 0, 0, 2.0f};
    EXPECT_NEAR(Color::read_lanes(dim).r, Color::from_oklab(0.5f, 0, 0, 1).r, 1e-6f);
}

TEST(ColorLanesDeathTest, FewerThanFourLanesStops) {
    float lanes[3] = {};
    // The pattern must match the text in need_lanes, which runs before any lane is touched, so a
    // three-element array is enough.
    EXPECT_DEATH(Color{}.write_lanes(lanes), "four lanes");
    EXPECT_DEATH(Color::read_lanes(lanes), "four lanes");
}

} // namespace
} // namespace quarn::color
