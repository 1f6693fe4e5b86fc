// The surface meter's rate windows, spin report and stale rates, on a fake clock.

#include <gtest/gtest.h>

#include "quarn/quarn/surface_stats/surface_stats.hpp"

namespace {

using namespace quarn::surface_stats;
using namespace std::chrono_literals;

// Tests pass every time explicitly from this base, so none has to wait for real seconds.
const Instant T0 = Instant(100s);

// `per_second` counts spread evenly over each of `seconds` one-second windows from `from`,
// the last of each window landing on its end.
Instant feed(SurfaceMeter& m, Counter c, std::uint64_t per_second, int seconds, Instant from) {
    // With 450 a second, k = 450 gives exactly 1,000,000,000 ns, so the last count of each window
    // is the one that closes it and is included in its rate.
    for (int s = 0; s < seconds; ++s)
        for (std::uint64_t k = 1; k <= per_second; ++k)
            m.count(c, from + std::chrono::seconds(s) +
                           std::chrono::nanoseconds(k * 1'000'000'000 / per_second));
    return from + std::chrono::seconds(seconds);
}

TEST(SurfaceMeter, RatesWaitForAWholeSecondAndGoStaleAfterTwo) {
    auto shared = std::make_shared<SurfaceStats>();
    SurfaceMeter m("main", shared, T0);
    m.presented(T0 + 600ms);
    Snapshot s = read(*shared, T0 + 600ms);
    EXPECT_EQ(s.totals[Presents], 1u);
    EXPECT_FALSE(s.last_update);
    EXPECT_EQ(s.rates[Presents], 0u);

    // This present closes the window at exactly 1 s, and both presents fall inside it: 2 / 1.0 =
    // 2.
    m.presented(T0 + 1000ms);
    s = read(*shared, T0 + 1000ms);
    EXPECT_EQ(s.rates[Presents], 2u);
    EXPECT_EQ(s.last_update, T0 + 1000ms);

    // The rates are now 2.5 s old, past the 2 s limit, while totals and name don't age.
    s = read(*shared, T0 + 3500ms);
    EXPECT_EQ(s.rates, Counts{});
    EXPECT_EQ(s.totals[Presents], 2u);
    EXPECT_EQ(s.name, "main");
}

TEST(SurfaceMeter, OnlyUnrequestedUnpacedRedrawsCountAsUnpaced) {
    auto shared = std::make_shared<SurfaceStats>();
    SurfaceMeter m("w", shared, T0);
    // Every event happens at T0, so no window closes and the meter's own counters are checked
    // directly.
    m.redraw(true, T0);     // paced by the display link
    m.turn(true, true, T0); // a turn that asked for a redraw
    m.redraw(false, T0);    // ... is not unpaced
    m.redraw(false, T0);    // one nobody asked for is
    m.turn(false, false, T0);
    EXPECT_EQ(m.counts()[Redraws], 3u);
    EXPECT_EQ(m.counts()[Unpaced], 1u);
    EXPECT_EQ(m.counts()[Turns], 2u);
    EXPECT_EQ(m.counts()[Wakes], 1u);
}

TEST(SurfaceMeter, ASpinOfTwoSecondsIsReportedOnceEver) {
    auto shared = std::make_shared<SurfaceStats>();
    SurfaceMeter m("editor", shared, T0);
    m.set_pacing({Pacing::Mode::DisplayLink, 0});
    testing::internal::CaptureStderr();
    // One window at 450, over the limit of 400, brings the run to 1, and a report needs 2.
    Instant t = feed(m, FailedOccluded, 450, 1, T0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    // The second window in a row brings the run to 2 and prints the line, with a total of 2 × 450
    // = 900.
    t = feed(m, FailedOccluded, 450, 1, t);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "quarn: surface has spun for 2 s, a bug in Quarn: editor: 0 redraws/s (0 unpaced), 0 presents/s, "
        "450 failed acquires/s (occluded 450, timeout 0, outdated 0), 0 skipped/s, 0 loop turns/s (0 wakes); "
        "totals 0 presents, 900 failed, 0 skipped; pacing: display link\n");
    testing::internal::CaptureStderr();
    // Presents alone reset the run to 0; the three failing windows after it reach 3, but the meter
    // has already used its one report.
    t = feed(m, Presents, 60, 3, t); // a quiet spell
    t = feed(m, FailedTimeout, 450, 3, t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(m.spin_reported());
}

TEST(SurfaceMeter, AWindowBelowTheThresholdBreaksTheRun) {
    auto shared = std::make_shared<SurfaceStats>();
    SurfaceMeter m("w", shared, T0);
    testing::internal::CaptureStderr();
    // Feeding the counter directly bypasses the rule in redraw. The run goes 1, 0, 1 and never
    // reaches 2.
    Instant t = feed(m, Unpaced, 401, 1, T0);
    t = feed(m, Unpaced, 399, 1, t);
    t = feed(m, Unpaced, 401, 1, t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(m.spin_reported());
}

} // namespace
