#include "base/round.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Bit for bit against std::round: halves, values next to halves, signed zeros, the edges where
// every float is whole, infinities and NaN.
TEST(RoundHalfAway, MatchesStdRoundBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[] = {0.0f,
                           -0.0f,
                           0.3f,
                           -0.3f,
                           0.5f,
                           -0.5f,
                           1.5f,
                           -1.5f,
                           2.5f,
                           -2.5f,
                           std::nextafter(0.5f, 0.0f),
                           std::nextafter(-0.5f, 0.0f),
                           8388607.5f,
                           -8388607.5f,
                           8388608.0f,
                           -8388609.0f,
                           1e30f,
                           -1e30f,
                           inf,
                           -inf,
                           std::numeric_limits<float>::denorm_min()};
    for (const float v : cases)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(base::round_half_away(v)),
                  std::bit_cast<std::uint32_t>(std::round(v)))
            << v;
    EXPECT_TRUE(std::isnan(base::round_half_away(std::numeric_limits<float>::quiet_NaN())));
    // A sweep over quarters and 1/256ths either side of zero.
    for (int i = -70000; i <= 70000; ++i) {
        const float v = static_cast<float>(i) / 256.0f + static_cast<float>(i % 7) * 1e-4f;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(base::round_half_away(v)),
                  std::bit_cast<std::uint32_t>(std::round(v)))
            << v;
    }
}

} // namespace
