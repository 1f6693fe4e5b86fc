// The float helpers GPU records are built with: a NaN operand of min or max gives way to the
// other one, and conversions to integers saturate.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/quarn/render/num.hpp"

namespace {

namespace num = quarn::render::num;

// Each NaN case appears with the NaN first and with it second, because a plain a < b ? a : b
// handles just one of the two orders.
TEST(Num, MinAndMaxIgnoreANanOperand) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a, b, min, max;
    };
    const Case cases[] = {
        {1, 2, 1, 2},         {2, 1, 1, 2},           {-3, -3, -3, -3},
        {nan, 5, 5, 5},       {5, nan, 5, 5},         {-inf, nan, -inf, -inf},
        {nan, inf, inf, inf}, {-inf, inf, -inf, inf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(num::min(c.a, c.b), c.min) << c.a << ", " << c.b;
        EXPECT_EQ(num::max(c.a, c.b), c.max) << c.a << ", " << c.b;
    }
    // A NaN compares unequal to itself, so EXPECT_EQ could not pass here and isnan has to be
    // asked.
    EXPECT_TRUE(std::isnan(num::min(nan, nan)));
    EXPECT_TRUE(std::isnan(num::max(nan, nan)));
    EXPECT_EQ(num::clamp(nan, 0, 1), 0) << "a NaN clamps to the low end";
    EXPECT_EQ(num::clamp(7, 0, 1), 1);
}

TEST(Num, ConversionsSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        std::uint32_t to, rounded;
    };
    // 2.5 tells the two conversions apart: to_u32 cuts it to 2, round_u32 takes the half up to 3.
    // The other values lie outside the range of uint32, where a bare cast would be undefined.
    const Case cases[] = {{nan, 0, 0}, {-4, 0, 0}, {2.5f, 2, 3}, {1e20f, UINT32_MAX, UINT32_MAX}};
    for (const Case& c : cases) {
        EXPECT_EQ(num::to_u32(c.v), c.to) << c.v;
        EXPECT_EQ(num::round_u32(c.v), c.rounded) << c.v;
    }
}

} // namespace
