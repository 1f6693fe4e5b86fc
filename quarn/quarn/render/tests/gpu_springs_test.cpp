// GPU spring tracks made on the CPU: times split for sub-frame precision days from the epoch,
// motion curves handed over as tracks, and when a node comes to rest.

#include <gtest/gtest.h>

#include "quarn/quarn/render/gpu_springs.hpp"

namespace {

using namespace quarn::render;

TEST(GpuSprings, TracksKeepTheCurveAndTheirStartToTheFraction) {
    const float c[6] = {30, 2, -3, 4, 8.5f, 12.25f};
    const double start = 3 * 86400.0 + 0.25;
    const SpringTrack under = gpu_springs::track(1, c, 5, start, start + 0.75);
    EXPECT_EQ(under.abcd, (F4{30, 2, -3, 4}));
    EXPECT_EQ(under.rates[0], 8.5f);
    EXPECT_EQ(under.rates[1], 12.25f);
    EXPECT_EQ(under.goal, 5);
    EXPECT_EQ(under.kind, 1u);
    EXPECT_EQ(under.start[0], 259200.0f);
    EXPECT_EQ(under.start[1], 0.25f);
    EXPECT_EQ(under.duration, 0.75f);
    // Curves that are no spring rest where they go.
    for (uint32_t kind : {0u, 4u, 6u}) {
        const SpringTrack t = gpu_springs::track(kind, c, 7, start, start + 1);
        EXPECT_EQ(t.kind, 0u) << kind;
        EXPECT_EQ(t.goal, 7) << kind;
        EXPECT_EQ(t.abcd, F4{}) << kind;
    }
}

TEST(GpuSprings, ANodeRestsWhenItsLastTrackDoes) {
    const float c[6] = {1, 0, 0, 0, 1, 0};
    SpringNode moving{gpu_springs::track(2, c, 0, 100.5, 101.0), gpu_springs::track(2, c, 0, 100.0, 102.25),
                      gpu_springs::at_rest(1)};
    SpringNode resting{gpu_springs::at_rest(0), gpu_springs::at_rest(0), gpu_springs::at_rest(1)};
    const SpringNode nodes[] = {moving, resting};
    EXPECT_EQ(gpu_springs::node_spans(nodes), (std::vector<double>{102.25, 0}));
}

} // namespace
