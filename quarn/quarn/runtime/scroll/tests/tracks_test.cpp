#include "quarn/quarn/runtime/scroll/tracks.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::runtime::tracks {
namespace {

using el::Dimension;
using el::El;
using testing::Calls;

El bar(std::string key, float h) {
    return el::el().key(std::move(key)).width(100).height(h).flex(0, 0, Dimension::points(h));
}

// "rows": a growth column with 2 points of padding on top, 3 below and 4 between rows of 10,
// 20 and 30 points; version 1 drops the middle row, version 2 makes the last 60 tall, version 3
// adds a fourth row of 40, version 4 a wrapped text streaming in word by word and version 5 the
// same text done streaming; version 6 makes the last row 400 tall, past the window's bottom;
// version 7 streams a text of one line in place of version 4's.
El rows(const Calls& c) {
    El g = el::col().key("rows").width(100).padding(0, 0, 2, 3).gap(4).growth(growth::GrowthSpec{});
    g = std::move(g).child(bar("a", 10));
    if (c.version != 1)
        g = std::move(g).child(bar("b", 20));
    g = std::move(g).child(bar("c", c.version == 2 ? 60 : c.version == 6 ? 400 : 30));
    if (c.version == 3)
        g = std::move(g).child(bar("d", 40));
    if (c.version == 4 || c.version == 5 || c.version == 7) {
        El t =
            el::text(c.version == 7 ? "streamed" : "streamed words wrap onto a last line").wrap().width(100);
        if (c.version != 5)
            t = std::move(t).reveal(3);
        g = std::move(g).child(el::col().key("t").width(100).child(std::move(t)));
    }
    return el::col().key("root").width(400).height(300).child(std::move(g));
}

struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(rows, 400, 300);
    RuntimeCore& rt = r->core();
    std::size_t at(std::string_view path) const { return testing::node_at(rt, path); }
    double extent() const { return *rows_extent(rt, at("root/rows")); }
    void show(int version) {
        r->run_handler([version](Calls& c, el_tx::Tx&) {
            c.version = version;
            return true;
        });
    }
    // Frames of 1/60 s until the rows rest (at most 3 s); the extents seen on the way.
    std::vector<double> settle() {
        std::vector<double> seen;
        for (int k = 0; k < 180; ++k) {
            r->frame(1.0 / 60);
            seen.push_back(extent());
            const scroll_offset::GrowthRows* g = record_of(rt, at("root/rows"));
            if (!g->animating && g->pending_rows.empty())
                break;
        }
        return seen;
    }
};

TEST(GrowthRows, TheExtentIsTheShownHeightsGapsAndPaddings) {
    Fixture f;
    EXPECT_DOUBLE_EQ(f.extent(), 10 + 20 + 30 + 2 * 4 + 2 + 3) << "first shown at once: 73";
    EXPECT_FALSE(rows_extent(f.rt, f.at("root")));
    EXPECT_FALSE(rows_extent(f.rt, f.at("root/rows/a"))) << "a row is no growth element";
}

TEST(GrowthRows, RowsGrowAndCollapseTowardTheirLayout) {
    struct Case {
        const char* name;
        int version;
        double to;
        bool reduced;
    } cases[] = {
        {"a row grows in", 3, 73 + 4 + 40, false},
        {"a row grows taller", 2, 73 + 30, false},
        {"a row that left collapses in its place", 1, 73 - 20 - 4, false},
        {"with reduced motion, at once", 3, 73 + 4 + 40, true},
        {"with reduced motion, a row that left is gone at once", 1, 73 - 20 - 4, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.reduced)
            f.rt.options.reduced_motion = true;
        f.show(c.version);
        const std::vector<double> seen = f.settle();
        ASSERT_FALSE(seen.empty());
        EXPECT_NEAR(seen.back(), c.to, 1.0 / 64) << c.name;
        if (c.reduced) {
            EXPECT_EQ(seen.size(), 1u) << c.name;
            EXPECT_NEAR(seen.front(), c.to, 1.0 / 64) << c.name;
            continue;
        }
        EXPECT_GT(seen.size(), 3u) << c.name << ": over several frames";
        for (std::size_t k = 1; k < seen.size(); ++k)
            EXPECT_TRUE(c.to > 73 ? seen[k] >= seen[k - 1] : seen[k] <= seen[k - 1])
                << c.name << " frame " << k;
        EXPECT_EQ(f.rt.growth_rows.at(f.rt.nodes[f.at("root/rows")].stamp).rows.size(), c.version == 3   ? 4u
                                                                                        : c.version == 1 ? 2u
                                                                                                         : 3u)
            << c.name;
    }
}

// "far": rows "a" and "b" of 40 points 500 points down a 300-point window; version 1 drops "b".
El far(const Calls& c) {
    El g = el::col().key("rows").width(100).growth(growth::GrowthSpec{}).child(bar("a", 40));
    if (c.version != 1)
        g = std::move(g).child(bar("b", 40));
    return el::col().key("root").width(400).child(el::el().height(500)).child(std::move(g));
}

TEST(GrowthRows, ARowThatLeftGoesAtOnceWhenInstantOrNotSeen) {
    struct Case {
        const char* name;
        bool instant, below;
        std::size_t rows; // kept right after the rebuild
    } cases[] = {
        {"in view: collapses in place", false, false, 3},
        {"instant", true, false, 2},
        {"below the window in the last frame", false, true, 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(c.below ? far : rows, 400, 300);
        RuntimeCore& rt = r->core();
        r->frame(1.0 / 60);
        r->run_handler([&](Calls& calls, el_tx::Tx& tx) {
            calls.version = 1;
            tx.skip_animation = c.instant;
            return true;
        });
        r->frame(0);
        EXPECT_EQ(record_of(rt, testing::node_at(rt, "root/rows"))->rows.size(), c.rows) << c.name;
    }
}

TEST(GrowthRows, TracksStepAt240HzCarryingTheRest) {
    // A row track on its way from 0 to 500, stepped by the runtime and by hand.
    struct Case {
        float dt;
        int steps;
        float carry;
    } cases[] = {{0.01f, 2, 0.01f - 2.0f / 240},
                 {1.0f / 240, 1, 0},
                 {0.001f, 0, 0.001f},
                 {2.0f, 240, 0},
                 {10.0f, 240, 0}, // at most a second's steps; the rest is dropped
                 // A frame time that is no number steps nothing and leaves nothing behind that
                 // would stop later frames from stepping; an endless one is a frame of most steps.
                 {std::numeric_limits<float>::quiet_NaN(), 0, 0},
                 {std::numeric_limits<float>::infinity(), 240, 0},
                 {-1.0f, 0, 0}};
    for (const Case& c : cases) {
        Fixture f;
        const std::uint64_t row = f.rt.nodes[f.at("root/rows/c")].stamp;
        growth::GrowTrack& t = f.rt.row_tracks.at(row);
        t.value = 0;
        t.goal = 500;
        growth::GrowTrack by_hand = t;
        f.rt.track_carry = 0;
        EXPECT_TRUE(step_tracks(f.rt, c.dt) || c.steps == 0);
        const growth::GrowthSpec spec;
        for (int k = 0; k < c.steps; ++k)
            by_hand.step(config_of(spec), false, spec.duration, spring_of(spec));
        EXPECT_FLOAT_EQ(t.value, by_hand.value) << c.dt;
        EXPECT_NEAR(f.rt.track_carry, c.carry, 1e-6) << c.dt;
        step_tracks(f.rt, 1.0f / 240);
        by_hand.step(config_of(spec), false, spec.duration, spring_of(spec));
        EXPECT_FLOAT_EQ(t.value, by_hand.value) << c.dt << ", one step later";
    }
}

TEST(GrowthRows, ANewHeightAppliesFromTheStepThatReachesItsTime) {
    // Two steps are due at time T: the first starts 2/240 s before T, the second 1/240 s
    // before. A height due between them retargets only the second.
    struct Case {
        double due; // steps before T
        int retargeted;
    } cases[] = {{1.5, 1}, {2.5, 2}, {0.5, 0}};
    for (const Case& c : cases) {
        Fixture f;
        const std::uint64_t id = f.rt.nodes[f.at("root/rows")].stamp;
        const std::uint64_t row = f.rt.nodes[f.at("root/rows/c")].stamp;
        scroll_offset::GrowthRows& g = f.rt.growth_rows.at(id);
        g.row_heights[row] = 50;
        g.heights_time = f.rt.time - c.due / 240;
        f.rt.track_carry = 0;
        growth::GrowTrack by_hand = f.rt.row_tracks.at(row);
        step_tracks(f.rt, 2.0f / 240);
        const growth::GrowthSpec spec;
        for (int k = 0; k < 2; ++k) {
            if (k == 2 - c.retargeted) {
                by_hand.goal = 50;
                by_hand.distance = 20;
            }
            by_hand.step(config_of(spec), false, spec.duration, spring_of(spec));
        }
        EXPECT_FLOAT_EQ(f.rt.row_tracks.at(row).value, by_hand.value) << c.due;
        EXPECT_EQ(g.row_heights.contains(row), c.retargeted == 0) << c.due;
        EXPECT_EQ(g.growing, true) << c.due;
    }
}

TEST(GrowthRows, ARowGrowsOnTrackOnlyAsFarAsTheWindowShowsIt) {
    // The last row ends 70 points down a 300-point window: 260 points of it can show. Past
    // that it grows at once.
    struct Case {
        const char* name;
        int version;
        float to;
        int jumps;
    } cases[] = {{"within the window", 2, 60, 0}, {"past the window's bottom", 6, 400, 1}};
    for (const Case& c : cases) {
        Fixture f;
        const growth::GrowTrack& t = f.rt.row_tracks.at(f.rt.nodes[f.at("root/rows/c")].stamp);
        f.show(c.version);
        float was = t.value;
        int frames = 0, jumps = 0;
        for (; frames < 180 && t.value != c.to; ++frames) {
            f.r->frame(1.0 / 60);
            // At most 960 points a second on its track.
            if (t.value - was > 16 + 1e-3f) {
                ++jumps;
                EXPECT_EQ(t.value, c.to) << c.name << ": at once to its height";
                EXPECT_GT(was, 260 - 16) << c.name << ": once at the window's bottom";
                EXPECT_LE(was, 264) << c.name << ": once at the window's bottom";
            }
            EXPECT_GE(t.value, was) << c.name;
            was = t.value;
        }
        EXPECT_EQ(t.value, c.to) << c.name;
        EXPECT_GT(frames, 3) << c.name;
        EXPECT_EQ(jumps, c.jumps) << c.name;
    }
}

TEST(GrowthRows, AStreamingTextTrailsItsLastLine) {
    // The row ends short of its layout by a share of its last line as much as that line is
    // still empty: 0.82 of it under a text of several lines, rounded to 1/64.
    struct Case {
        const char* name;
        int version;
        bool reduced;
        bool trails;
    } cases[] = {
        {"streaming", 4, false, true},
        {"done streaming", 5, false, false},
        {"with reduced motion", 4, true, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.rt.options.reduced_motion = c.reduced;
        f.show(c.version);
        f.settle();
        const std::size_t row = f.at("root/rows/t");
        const float laid = f.rt.nodes[row].rect[3] - f.rt.nodes[row].rect[1];
        const Node& text = f.rt.nodes[row + 1];
        ASSERT_TRUE(text.text_cache && text.text_cache->layout);
        const auto& lines =
            static_cast<const text::paragraph::Paragraph*>(text.text_cache->layout.get())->lines();
        ASSERT_GT(lines.size(), 1u);
        const float empty = 1 - lines.back().width / 100;
        ASSERT_GT(empty, 0.1f) << "a last line partly filled";
        const float lag = std::round(0.82f * lines.back().height * empty * 64) / 64;
        const growth::GrowTrack& t = f.rt.row_tracks.at(f.rt.nodes[row].stamp);
        EXPECT_FLOAT_EQ(t.goal, c.trails ? laid - lag : laid) << c.name;
        EXPECT_NEAR(t.value, t.goal, 1.0 / 128) << c.name;
    }
}

TEST(GrowthRows, AReflowsWindowHoldsNewHeightsThenSettlesThemBeforeItEnds) {
    // A row's height changes together with the element's width or the window's size. Layout
    // places boxes on whole pixels, so the width the rows were kept at is set by hand.
    enum Expect {
        AtOnce,   // whole in the first frame
        OnTrack,  // from the next frame, at the track's own pace
        InWindow, // from 0.12 s after the change, done by 0.4 s
        Stays,    // keeps the height it shows
    };
    struct Case {
        const char* name;
        int from, to; // versions
        const char* row;
        bool resize;
        float narrower; // the width last kept, less than now by this much
        Expect expect;
    } cases[] = {
        {"the window resized", 0, 2, "c", true, 0, AtOnce},
        {"0.25 points wider: no window", 0, 2, "c", false, 0.25f, OnTrack},
        {"0.3 points wider: 30 points taller in the window", 0, 2, "c", false, 0.3f, InWindow},
        {"0.3 points wider: 30 points shorter in the window", 2, 0, "c", false, 0.3f, InWindow},
        {"0.3 points wider: 370 points taller in the window", 0, 6, "c", false, 0.3f, InWindow},
        {"a streaming row shrinks in the window", 4, 7, "t", false, 0.3f, InWindow},
        {"a streaming row doesn't shrink back outside one", 4, 7, "t", false, 0, Stays},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.show(c.from);
        f.settle();
        const growth::GrowTrack& t =
            f.rt.row_tracks.at(f.rt.nodes[f.at(std::string("root/rows/") + c.row)].stamp);
        const float before = t.value;
        ASSERT_FALSE(t.moving()) << c.name;
        f.rt.growth_rows.at(f.rt.nodes[f.at("root/rows")].stamp).width -= c.narrower;
        if (c.resize)
            f.rt.viewport = {420, 300};
        f.show(c.to);
        double moved = -1, settled = -1;
        for (int k = 1; k <= 60 && settled < 0; ++k) {
            f.r->frame(1.0 / 60);
            if (moved < 0 && t.value != before)
                moved = k / 60.0;
            if (settled < 0 && t.value == t.goal && t.velocity == 0 && t.goal != before)
                settled = k / 60.0;
        }
        if (c.expect == Stays) {
            EXPECT_EQ(moved, -1) << c.name;
            EXPECT_EQ(t.goal, before) << c.name;
            continue;
        }
        ASSERT_GT(settled, 0) << c.name;
        if (c.expect == AtOnce) {
            EXPECT_EQ(settled, 1 / 60.0) << c.name << ": in the first frame";
            continue;
        }
        // The first frame rebuilds; the tracks move from the next frame that reaches the time
        // the heights are due.
        const double since = moved - 1 / 60.0;
        const double starts = c.expect == InWindow ? REFLOW_DELAY : 0;
        EXPECT_GE(since, starts) << c.name;
        EXPECT_LE(since, starts + 1 / 60.0 + 1e-9) << c.name;
        EXPECT_GT(settled, moved + 0.05) << c.name << ": on its track, not at once";
        if (c.expect == InWindow) {
            EXPECT_LE(settled - 1 / 60.0, REFLOW_END + 1 / 60.0 + 1e-9) << c.name;
        }
    }
}

TEST(GrowthRows, ARowShownShorterThanItsLayoutFadesAtItsCutUpToTwelvePoints) {
    Fixture f;
    f.show(3); // a row of 40 grows in
    f.r->frame(1.0 / 60);
    RowPaint paint;
    paint_rows(f.rt, paint);
    const std::size_t d = f.at("root/rows/d");
    const float hidden = 40 - paint.height[d];
    ASSERT_GT(hidden, 20) << "most of it still to grow";
    EXPECT_EQ(paint.fade[d], ROW_FADE);
    EXPECT_EQ(paint.fade[f.at("root/rows/a")], -1) << "a row at rest";
    // Nearly grown: the fade is what is still hidden.
    for (int k = 0; k < 120 && 40 - paint.height[d] > 8; ++k) {
        f.r->frame(1.0 / 60);
        paint_rows(f.rt, paint);
    }
    EXPECT_FLOAT_EQ(paint.fade[d], 40 - paint.height[d]);
    f.settle();
    paint_rows(f.rt, paint);
    EXPECT_EQ(paint.fade[d], -1) << "grown";
}

// "pair": rows "x" (holding a small box) and "y" of 40 points, 8 apart, 6 points below the top
// of a growth column; version 1 swaps them.
El pair(const Calls& c) {
    El x = bar("x", 40).child(el::el().key("inner").width(10).height(10));
    El g = el::col().key("rows").width(100).padding(0, 0, 6, 0).gap(8).growth(growth::GrowthSpec{});
    g = c.version == 1 ? std::move(g).child(bar("y", 40)).child(std::move(x))
                       : std::move(g).child(std::move(x)).child(bar("y", 40));
    return el::col().key("root").width(400).height(300).child(std::move(g));
}

TEST(GrowthRows, SwappedRowsGlideFromWhereTheyWereDrawn) {
    struct Case {
        const char* name;
        bool reduced;
        float jump; // of the row that moved up
    } cases[] = {{"swapped", false, 48}, {"with reduced motion, at once", true, 0}};
    for (const Case& c : cases) {
        std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(pair, 400, 300);
        RuntimeCore& rt = r->core();
        rt.options.reduced_motion = c.reduced;
        r->frame(1.0 / 60);
        auto at = [&](std::string_view path) { return testing::node_at(rt, path); };
        auto top = [&](std::string_view path) { return rt.paint.screen[at(path)][1]; };
        EXPECT_FLOAT_EQ(top("root/rows/y"), 6 + 48) << c.name;

        r->run_handler([](Calls& calls, el_tx::Tx&) {
            calls.version = 1;
            return true;
        });
        r->frame(0); // rebuilt, not yet moved
        EXPECT_FLOAT_EQ(pending_jump(rt, at("root/rows/y")), c.jump) << c.name;
        EXPECT_FLOAT_EQ(pending_jump(rt, at("root/rows/x")), -c.jump) << c.name;
        EXPECT_EQ(pending_jump(rt, at("root/rows/x/inner")), 0) << c.name << ": not a row";
        EXPECT_EQ(pending_jump(rt, at("root")), 0) << c.name << ": a root";

        // Drawn from where it was, then back to its place without passing it.
        r->frame(1.0 / 60);
        float was = top("root/rows/y");
        EXPECT_GT(was, c.reduced ? 5.99f : 6 + 40.0f) << c.name;
        EXPECT_FLOAT_EQ(top("root/rows/x") - top("root/rows/x/inner"), 0)
            << c.name << ": its content with it";
        for (int k = 0; k < 120; ++k) {
            r->frame(1.0 / 60);
            EXPECT_LE(top("root/rows/y"), was) << c.name << " frame " << k;
            EXPECT_GE(top("root/rows/y"), 6) << c.name << " frame " << k;
            was = top("root/rows/y");
        }
        EXPECT_FLOAT_EQ(top("root/rows/y"), 6) << c.name;
        EXPECT_FLOAT_EQ(top("root/rows/x"), 6 + 48) << c.name;
        EXPECT_EQ(pending_jump(rt, at("root/rows/y")), 0) << c.name << ": none left";
    }
}

} // namespace
} // namespace quarn::runtime::tracks
