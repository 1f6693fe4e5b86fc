/*
 * Checks the numbers a partial scroll is split into and that a spring glide, stepped at 60 frames
 * a second, ends exactly on its target.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/runtime/scroll/edge.hpp"
#include "quarn/quarn/runtime/scroll/glide.hpp"

namespace {

using namespace quarn::runtime;
using quarn_motion::spring::Spring;

TEST(ScrollEdge, Partial) {
    using scroll::Partial;
    EXPECT_EQ(scroll::partial(0, 0.5f), (Partial{0, 0, 0.5f}));
    EXPECT_EQ(scroll::partial(10, 0), (Partial{0, 0, 0}));
    EXPECT_EQ(scroll::partial(10, 1), (Partial{10, 0, 1}));
    const Partial half = scroll::partial(10, 0.5f);
    EXPECT_FLOAT_EQ(half.distance, 20);
    EXPECT_FLOAT_EQ(half.edge, 0.5f);
    EXPECT_FLOAT_EQ(half.rest, 0.5f);
    EXPECT_FLOAT_EQ(scroll::partial(10, 1e-9f).edge, 0.995f) << "the edge weight is capped";
}

TEST(ScrollOffset, GlideLands) {
    scroll::Glide glide{true, 0};
    double offset = 0;
    EXPECT_TRUE(scroll::glide_axis(offset, glide, Spring::make(0.3f, 0), 500, 1.0f / 60));
    EXPECT_GT(offset, 0);
    int frames = 0;
    // Counts steps until the glide reports no more motion; the limit of 120 below is two seconds
    // at this step.
    while (scroll::glide_axis(offset, glide, Spring::make(0.3f, 0), 500, 1.0f / 60))
        ++frames;
    EXPECT_EQ(offset, 500.0) << "lands exactly on the target";
    EXPECT_FALSE(glide.active);
    EXPECT_LT(frames, 120);
    // Once landed, a new target does not wake an inactive glide: 600 still reports no motion.
    EXPECT_FALSE(scroll::glide_axis(offset, glide, Spring::make(0.3f, 0), 600, 1.0f / 60));
}

} // namespace
