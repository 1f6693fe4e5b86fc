/*
 * Checks the JSON text made for numbers and strings: wholes gain ".0", exponents stay bare,
 * infinity becomes null and control characters are escaped.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/tooling/json.hpp"

using namespace quarn::tooling;

TEST(Json, NumbersAreShortestWithAPointOnWholes) {
    EXPECT_EQ(json::number_text(2), "2.0");
    EXPECT_EQ(json::number_text(0.1), "0.1");
    EXPECT_EQ(json::number_text(-0.0), "-0.0");
    EXPECT_EQ(json::number_text(1e300), "1e300");
    EXPECT_EQ(json::number_text(1e-7), "1e-7");
    EXPECT_EQ(json::number_text(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(json::quoted("a\"\\\n\x01"), "\"a\\\"\\\\\\n\\u0001\"");
}
