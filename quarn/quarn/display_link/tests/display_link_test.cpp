// The display link's decisions on a fake clock and a fake vertical-blank source.

#include <gtest/gtest.h>

#include <cmath>

#include "quarn/quarn/display_link/display_link.hpp"

namespace {

using namespace quarn::display_link;
using namespace std::chrono_literals;
using K = NextFrame::Kind;

constexpr std::uint64_t P = 16'666'666;

// The slot is borrowed from the test, which writes a blank straight into it, so it must outlive
// the source. start fills in error 11 even when it succeeds; DisplayLink::start reads the number
// only on failure.
struct FakeSource final : Source {
    std::uint64_t* slot;
    std::uint64_t period = P;
    bool start_fails = false;
    bool start(int* error) override {
        *error = 11;
        return !start_fails;
    }
    void stop() override {}
    std::uint64_t take() override { return std::exchange(*slot, 0); }
    std::uint64_t period_ns() const override { return period; }
    // The display never changes, so creation binds once and a low-power predicate is asked about
    // display 1.
    std::optional<std::uint32_t> current_display() override { return 1; }
    void bind(std::uint32_t) override {}
};

Instant at(std::chrono::nanoseconds t) { return Instant(t); }

// The source holds the address of this object's slot, so a Link must stay where it was built. The
// slot is declared before the link and so is destroyed after it.
struct Link {
    std::uint64_t slot = 0;
    std::optional<DisplayLink> link;
    explicit Link(std::uint64_t period = P, LowPower low = {}) {
        link = DisplayLink::create(
            [&] {
                auto s = std::make_unique<FakeSource>();
                s->slot = &slot;
                s->period = period;
                return std::variant<std::unique_ptr<Source>, int>(std::move(s));
            },
            std::move(low));
    }
};

// The steps of a case share one link, so a later step is judged against the target and present
// left by earlier ones. Take a first target at 2 P: a blank at 2.5 P falls short of 2.75 P, and
// with now at 1.2 P the first target is still ahead, giving Skip. With a present at 2.1 P and no
// blank, now at 3.65 P is 1.55 P later and draws, while 3.4 P is only 1.3 P later and skips.
TEST(NextFrame, AimsAtTheComingBlankOnlyWhenSpacedFromTheLastFrameAndPresent) {
    // Times in periods from an origin of 100 P, so no instant falls before the clock's zero.
    struct Step {
        double vsync;                  // the stored blank, in P; 0 for none
        double now;                    // in P
        std::optional<double> present; // a present written before the call, in P
        K want;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing stored draws now", {{0, 1, {}, K::Now}}},
        {"a blank after now is the target", {{1.5, 1, {}, K::Target}}},
        {"a blank not after now is no target", {{1, 1, {}, K::Now}}},
        {"a past blank right after a present skips", {{0.5, 1, 0.2, K::Skip}}},
        {"a past blank 1.5 P after a present draws now", {{0.5, 1.75, 0.2, K::Now}}},
        {"the second of two blanks under 3/4 P apart is no target: the first is still ahead",
         {{2, 1, {}, K::Target}, {2.5, 1.2, {}, K::Skip}}},
        {"a blank 3/4 P after the last target is one", {{2, 1, {}, K::Target}, {2.75, 1.2, {}, K::Target}}},
        {"a blank within 1/2 P of a present is no target", {{1.5, 1.3, 1, K::Skip}}},
        {"a blank 1/2 P after a present is a target", {{1.8, 1.5, 1, K::Target}}},
        {"no target, the last one passed, 1 1/2 P after the present: now",
         {{2, 1, {}, K::Target}, {0, 3.65, 2.1, K::Now}}},
        {"no target, the last one passed, under 1 1/2 P after the present: skip",
         {{2, 1, {}, K::Target}, {0, 3.4, 2.1, K::Skip}}},
    };
    for (const auto& c : cases) {
        // A fresh link for each case keeps frame and present history from leaking into the next
        // one.
        Link l;
        ASSERT_TRUE(l.link);
        for (const auto& s : c.steps) {
            auto ns = [](double periods) {
                // For 1.5 this gives 101.5 × 16,666,666 = 1,691,666,599 ns. Rounding to whole
                // nanoseconds matters because several cases sit exactly on a threshold.
                return std::chrono::nanoseconds(std::llround((100 + periods) * P));
            };
            // Zero has to stay a plain 0 in the slot; passed through ns it would become a real
            // blank at 100 P.
            l.slot = s.vsync ? std::uint64_t(ns(s.vsync).count()) : 0;
            // A step without a present leaves the one from an earlier step in force.
            if (s.present)
                l.link->presented(at(ns(*s.present)));
            NextFrame got = l.link->next_frame(at(ns(s.now)));
            EXPECT_EQ(got.kind, s.want) << c.name << " at " << s.now;
            if (s.want == K::Target) {
                EXPECT_EQ(got.target, at(ns(s.vsync))) << c.name;
            }
        }
    }
}

TEST(NextFrame, AFailedStartDrawsNow) {
    // This blank lies at 5 s, well after the 1 s passed as now, so a running source would give
    // Target. Getting Now shows that the failed start decided.
    std::uint64_t slot = 5'000'000'000;
    auto link = DisplayLink::create([&] {
        auto s = std::make_unique<FakeSource>();
        s->slot = &slot;
        s->start_fails = true;
        return std::variant<std::unique_ptr<Source>, int>(std::move(s));
    });
    // Creation doesn't start the source; next_frame does, so the message appears inside this
    // capture.
    testing::internal::CaptureStderr();
    EXPECT_EQ(link->next_frame(at(1s)).kind, K::Now);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "display link start failed: 11\n");
    EXPECT_FALSE(link->running());
}

TEST(DisplayLink, TheLowPowerCapPacesAFasterDisplayAt60Hz) {
    const std::uint64_t hz120 = 8'333'333;
    Link capped(hz120, [](std::uint32_t) { return true; });
    Link plain(hz120);
    ASSERT_TRUE(capped.link->start());
    ASSERT_TRUE(plain.link->start());
    EXPECT_EQ(capped.link->period_ns(), CAP_PERIOD_NS);
    // The period is whole nanoseconds, so the rate comes out near 60.0000024 Hz and needs a
    // tolerance.
    EXPECT_NEAR(capped.link->refresh_hz(), 60.0, 1e-4);
    EXPECT_EQ(plain.link->period_ns(), hz120);
    EXPECT_NEAR(plain.link->refresh_hz(), 120.0, 1e-3);
    // A slower display keeps its own period under the cap.
    Link slow(20'000'000, [](std::uint32_t) { return true; });
    // This link is never started: creation already worked out the cap through update_display.
    EXPECT_EQ(slow.link->period_ns(), 20'000'000u);
}

TEST(DisplayLink, FailuresPrintOnceRetryASecondApartAndShowInThePacingMode) {
    // The record is process-wide, so whatever an earlier test left has to be forgotten first.
    reset_failures();
    int opens = 0;
    bool fail = true;
    std::uint64_t slot = 0;
    Opener open = [&]() -> std::variant<std::unique_ptr<Source>, int> {
        ++opens;
        if (fail)
            return 19; // ENODEV
        auto s = std::make_unique<FakeSource>();
        s->slot = &slot;
        return std::unique_ptr<Source>(std::move(s));
    };
    const Instant t0 = at(100s);
    testing::internal::CaptureStderr();
    // create ignores the spacing and opens all three times. Each failure moves the recorded time,
    // so the second that retry waits for runs from t0 + 20 ms.
    EXPECT_FALSE(DisplayLink::create(open, {}, t0));
    EXPECT_FALSE(DisplayLink::create(open, {}, t0 + 10ms));
    EXPECT_FALSE(DisplayLink::create(open, {}, t0 + 20ms));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "display link creation failed: 19\n");
    EXPECT_EQ(pacing(nullptr, true).text(), "display link failed (19)");

    const Instant last = t0 + 20ms;
    // Counting from zero again shows whether retry reached the opener at all.
    opens = 0;
    EXPECT_FALSE(DisplayLink::retry(open, {}, last + 500ms));
    EXPECT_EQ(opens, 0); // too soon: not even tried
    fail = false;
    testing::internal::CaptureStderr();
    // Exactly one second is enough, because retry refuses only a strictly smaller gap.
    auto link = DisplayLink::retry(open, {}, last + 1s);
    EXPECT_TRUE(link);
    EXPECT_EQ(opens, 1);
    // The first success already cleared the report flag, so this one adds no second line to the
    // captured output.
    EXPECT_TRUE(DisplayLink::create(open, {}, last + 2s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "display link created once a display woke\n");

    // The pacing modes and their texts.
    EXPECT_EQ(pacing(nullptr, true).text(), "unpaced");
    EXPECT_EQ(pacing(nullptr, false).text(), "idle");
    // The link exists but is stopped, so the wish for frames picks between unpaced and idle; once
    // it runs, that wish no longer matters.
    EXPECT_EQ(pacing(&*link, true).text(), "unpaced");
    EXPECT_EQ(pacing(&*link, false).text(), "idle");
    ASSERT_TRUE(link->start());
    EXPECT_EQ(pacing(&*link, false).text(), "display link");
    reset_failures();
}

} // namespace
