// Springs sampled in the vertex stage: where a rect's edge lands against the motion engine's own
// curve, times before the start and after the end, clamped fades, and the checks on the nodes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "harness.hpp"
#include "lists.hpp"
#include "quarn/motion/spring.hpp"

namespace {

using namespace harness;
using quarn::gpu::Format;
namespace motion = quarn_motion::spring;

// `Drawn::at` indexes with WIDE, so every picture must be rendered at this width.
constexpr uint32_t WIDE = 128, HIGH = 64;
// A quarter pixel in, so the edge falls inside a pixel: pixel 20 is covered 0.75, and `left_edge`
// gives 20 + 1 - 0.75 = 20.25.
constexpr float LEFT = 20.25f;
// Three days and a half after the tracks' epoch.
constexpr double START = 3 * 86400.0 + 0.5;

// Four floats per pixel, row after row; `at` does no bounds check.
struct Drawn {
    std::vector<float> px;
    float at(uint32_t x, uint32_t y, int channel = 0) const {
        return px[(size_t(y) * WIDE + x) * 4 + size_t(channel)];
    }
    // The rect's left edge on row 40, read from its one partly covered pixel.
    float left_edge() const {
        // Scanning from the left, the first nonzero red value is the edge pixel's coverage, which
        // holds only for an opaque white rect on an empty ground.
        for (uint32_t x = 0; x < WIDE; ++x)
            if (at(x, 40) > 0)
                return float(x) + 1 - at(x, 40);
        // No rect on the row: -1 lies far outside the tolerances, so the comparison fails.
        return -1;
    }
};

// A white 40 × 30 rect at (20.25, 20) following `node`, drawn at `clock`.
Drawn draw(const SpringNode& node, double clock) {
    // One node, and id 0 ties the single instance to it.
    Renderer renderer(gpu().device, Format::Rgba32Float, GpuSprings{{node}, {0}});
    renderer.set_spring_clock(clock);
    Frame f;
    f.instances = {rect({LEFT, 20, 40, 30}, {1, 1, 1, 1})};
    return {render_float(renderer, f, WIDE, HIGH)};
}

// Only the x track moves, towards 0; y rests at 0 and opacity at 1, so the edge's shift from LEFT
// is the spring's offset alone.
SpringNode sliding(const motion::Coefficients& co, double start, double end) {
    return {gpu_springs::track(uint32_t(co.kind), co.c, 0, start, end), gpu_springs::at_rest(0),
            gpu_springs::at_rest(1)};
}

TEST(GpuSpringProbe, TheVertexStageFollowsTheMotionEnginesSpring) {
    struct Spring {
        float duration, bounce;
    } springs[] = {{0.5f, 0.3f}, {0.4f, 0}, {0.6f, -0.5f}};
    for (const Spring& s : springs) {
        // Released 30 points right of where it goes, at rest.
        const motion::Coefficients co = motion::coefficients(s.duration, s.bounce, 30, 0);
        // The end lies well past the last sample at 0.5 s, so the clamp at the end plays no part
        // here.
        const SpringNode node = sliding(co, START, START + 5);
        for (float t : {0.0f, 0.03f, 0.1f, 0.25f, 0.5f}) {
            const float cpu = motion::offset_at(co.kind, co.c, t).value;
            const std::string name =
                std::to_string(s.duration) + "/" + std::to_string(s.bounce) + " at " + std::to_string(t);
            // The time is added in double: near 259200 s a float steps by 1/64 s, too coarse for
            // the 0.03 s sample.
            EXPECT_NEAR(draw(node, START + double(t)).left_edge() - LEFT, cpu, 1e-4) << name;
        }
    }
}

TEST(GpuSpringProbe, BeforeItsStartATrackIsAtItsStartAndFromItsEndAtItsGoal) {
    const motion::Coefficients co = motion::coefficients(0.5f, 0.3f, 30, 0);
    const SpringNode node = sliding(co, START, START + 0.75);
    EXPECT_NEAR(draw(node, START - 2).left_edge() - LEFT, motion::offset_at(co.kind, co.c, 0).value, 1e-4);
    // Tighter than the curve's 1e-4, so a small remainder of the spring would show.
    EXPECT_NEAR(draw(node, START + 0.75).left_edge(), LEFT, 1e-5) << "exactly the goal from the end on";
    EXPECT_NEAR(draw(node, START + 40).left_edge(), LEFT, 1e-5);
    // The y track: resting 5 points down moves the top edge from 20 to 25.
    SpringNode lower{gpu_springs::at_rest(0), gpu_springs::at_rest(5), gpu_springs::at_rest(1)};
    const Drawn d = draw(lower, START);
    // The edge falls between rows 24 and 25, so no pixel is partly covered and exact comparison
    // works.
    EXPECT_EQ(d.at(40, 24), 0);
    EXPECT_EQ(d.at(40, 25), 1);
}

TEST(GpuSpringProbe, OpacityIsClampedBeforeItFades) {
    struct Case {
        float opacity, shown;
    } cases[] = {{1.7f, 1}, {-0.4f, 0}, {0.25f, 0.25f}};
    for (const Case& c : cases) {
        SpringNode node{gpu_springs::at_rest(0), gpu_springs::at_rest(0), gpu_springs::at_rest(c.opacity)};
        const Drawn d = draw(node, START);
        // The float target can hold values outside 0 to 1, so an unclamped 1.7 would be visible.
        // Red equals alpha because white is multiplied by its opacity.
        EXPECT_NEAR(d.at(40, 35, 3), c.shown, 1e-6) << c.opacity;
        EXPECT_NEAR(d.at(40, 35, 0), c.shown, 1e-6) << c.opacity;
    }
}

TEST(GpuSpringProbe, TheSettleTimeIsWhenTheLastTrackRests) {
    const motion::Coefficients co = motion::coefficients(0.5f, 0.3f, 30, 0);
    // The ends are 0.75 and 1.5 s after START; the later one counts, and the resting tracks do not
    // extend it.
    Renderer renderer(
        gpu().device, Format::Rgba8Unorm,
        GpuSprings{{sliding(co, START, START + 0.75), sliding(co, START + 1, START + 1.5)}, {1, 0}});
    EXPECT_DOUBLE_EQ(renderer.settle_time(), START + 1.5);
}

TEST(GpuSpringDeathTest, NodesAndIdsAreChecked) {
    // This style runs the test binary afresh for each death check instead of continuing in a bare
    // fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SpringNode node{gpu_springs::at_rest(0), gpu_springs::at_rest(0), gpu_springs::at_rest(1)};
    EXPECT_DEATH(Renderer(gpu().device, Format::Rgba8Unorm, GpuSprings{{}, {0}}),
                 "gpu springs need at least one node");
    EXPECT_DEATH(Renderer(gpu().device, Format::Rgba8Unorm, GpuSprings{{node}, {}}),
                 "gpu springs need a node id per instance");
    // With one node, 0 is the only valid id.
    EXPECT_DEATH(Renderer(gpu().device, Format::Rgba8Unorm, GpuSprings{{node}, {0, 1}}),
                 "a gpu spring id names no node");
    // One id passes the constructor; the mismatch appears only when `prepare` receives two
    // instances.
    EXPECT_DEATH(
        {
            Renderer renderer(gpu().device, Format::Rgba8Unorm, GpuSprings{{node}, {0}});
            GlyphAtlas atlas;
            const std::vector<Instance> two(2);
            renderer.prepare(atlas, two, 16, 16);
        },
        "gpu springs need one node id per instance");
}

} // namespace
