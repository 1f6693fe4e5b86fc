/*
 * Checks the conversion to linear colour, the accent built from one desktop colour, and the stored
 * accent as seen across threads.
 */
#include "quarn/quarn/accent/accent.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quarn::accent {
namespace {

TEST(Accent, ComponentsBecomeLinear) {
    const std::pair<double, float> cases[] = {
        {0.0, 0.0f}, {0.04045, 0.0031308f}, {0.5, 0.2140411f},
        {1.0, 1.0f}, {-0.25, 0.0f},         {1.5, 1.0f}, // clamped first
    };
    for (const auto& [srgb, expected] : cases)
        EXPECT_NEAR(linear(srgb), expected, 1e-6) << srgb;
}

TEST(Accent, OneDesktopColourGivesBothLooksAndHalfAlphaRings) {
    // The defaults are the desktop colour #007AFF taken this way.
    const Accent blue = from_srgb({0.0, 122.0 / 255.0, 1.0});
    // Indices 0 and 2 are the light look; the dark defaults have a slightly different red and
    // green, which `from_srgb` does not produce.
    for (std::size_t i : {0u, 2u})
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(blue[i][c], DEFAULTS[i][c], 1e-5) << i << " " << c;
    const Accent teal = from_srgb({0.0, 0.5, 0.5});
    EXPECT_EQ(teal[0], teal[1]);
    EXPECT_EQ(teal[2], teal[3]);
    EXPECT_EQ(teal[2][3], 0.5f);
    EXPECT_EQ((Colour{teal[2][0], teal[2][1], teal[2][2], 1.0f}), teal[0]);
}

TEST(Accent, TheStoredAccentReachesEveryThreadUntilTakenBack) {
    // Relies on nothing having been stored earlier in the process; the last store puts that state
    // back.
    EXPECT_EQ(system_accent(), DEFAULTS);
    const Accent teal = from_srgb({0.0, 0.5, 0.5});
    std::thread([&] { store(teal); }).join();
    EXPECT_EQ(system_accent(), teal);
    Accent seen{};
    std::thread([&] { seen = system_accent(); }).join();
    EXPECT_EQ(seen, teal);
    store(std::nullopt);
    EXPECT_EQ(system_accent(), DEFAULTS);
}

} // namespace
} // namespace quarn::accent
