/*
 * Checks how values published on any thread wake windows and how each window then reads them. A
 * source marks each active subscriber's wake as pending and calls it back unless it is hidden or
 * already pending; the window must take the pending mark before another notification can wake it.
 * Reads are tracked per window or per cache, so an unchanged value is returned once. Animations
 * start at the time a window attaches, not when the value was published. The last test runs
 * writers against a main thread that subscribes and reads.
 */
#include "quarn/quarn/el/live.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace quarn::live {
namespace {

// Counts callbacks, atomically since writers may call from their own threads. The callback
// captures this, so a Window must stay where it was built; the atomic member also rules out
// copying.
struct Window {
    std::atomic<int> wakes{0};
    std::shared_ptr<Wake> wake =
        Wake::make(std::make_shared<const std::function<void()>>([this] { wakes.fetch_add(1); }));
};

TEST(LiveSource, NotifyWithoutSubscribersDoesNothing) {
    Source s;
    s.notify();
    EXPECT_EQ(s.node_count(), 0u);
}

TEST(LiveSource, TwoNotificationsWakeOnce) {
    Window w;
    Source s;
    s.subscribe(w.wake);
    s.notify();
    // The first notification is still pending, so this one joins it without a callback. Taking the
    // mark below re-arms the wake, and the third notification brings the count to 2.
    s.notify();
    EXPECT_EQ(w.wakes, 1);
    EXPECT_TRUE(w.wake->take_pending());
    s.notify();
    EXPECT_EQ(w.wakes, 2);
}

TEST(LiveSource, HiddenThenShownWakesOnce) {
    Window w;
    Source s;
    s.subscribe(w.wake);
    Wake::visible(*w.wake, false);
    // A hidden window remembers the notification without being called; the wake it missed is
    // delivered when it is shown.
    s.notify();
    EXPECT_EQ(w.wakes, 0);
    EXPECT_TRUE(w.wake->pending());
    Wake::visible(*w.wake, true);
    EXPECT_EQ(w.wakes, 1);
    Wake::visible(*w.wake, true);
    EXPECT_EQ(w.wakes, 1);
    // Shown with nothing pending calls nothing.
    w.wake->take_pending();
    Wake::visible(*w.wake, false);
    Wake::visible(*w.wake, true);
    EXPECT_EQ(w.wakes, 1);
}

TEST(LiveSource, SubscribingTwiceReusesTheSubscription) {
    Window a, b;
    Source s;
    auto first = s.subscribe(a.wake);
    // Subscribing is keyed by the wake, so a window can subscribe on every frame without the list
    // growing or receiving double calls.
    auto again = s.subscribe(a.wake);
    EXPECT_EQ(first, again);
    EXPECT_EQ(s.node_count(), 1u);
    EXPECT_EQ(first->source_id, s.id());
    s.subscribe(b.wake);
    EXPECT_EQ(s.node_count(), 2u);
}

TEST(LiveSource, InactiveSubscriptionsAreSkippedUntilResubscribed) {
    Window w;
    Source s;
    auto sub = s.subscribe(w.wake);
    // Switching a subscription off keeps its node; subscribing again turns the same node back on,
    // which is why sub sees the change.
    sub->active.store(false);
    s.notify();
    EXPECT_EQ(w.wakes, 0);
    s.subscribe(w.wake);
    EXPECT_TRUE(sub->active.load());
    s.notify();
    EXPECT_EQ(w.wakes, 1);
}

TEST(LiveSource, ADeadWindowIsSkipped) {
    Source s;
    {
        Window w;
        s.subscribe(w.wake);
    }
    s.notify(); // the wake is gone: nothing to call
    Window other;
    s.subscribe(other.wake);
    s.notify();
    EXPECT_EQ(other.wakes, 1);
}

TEST(BoundRead, UnchangedValueComesOnce) {
    auto src = std::make_shared<Source>();
    src->publish({0.5f, 1, 2, 3});
    auto token = std::make_shared<WindowToken>();
    Bound b{std::nullopt, src, std::nullopt, Bound::Opacity};
    auto r = b.read(token, 1.0);
    ASSERT_TRUE(r.value);
    EXPECT_EQ((*r.value)[0], 0.5f);
    EXPECT_FALSE(r.animating);
    // The version was already delivered to this token, so no value comes back, and no animation
    // asks for another frame. Publishing again makes the next read return one.
    r = b.read(token, 2.0);
    EXPECT_FALSE(r.value);
    EXPECT_FALSE(r.animating);
    src->publish({0.7f, 1, 2, 3});
    EXPECT_TRUE(b.read(token, 3.0).value);
    EXPECT_EQ(b.attach(token, 9.0), 9.0); // no animation: now
}

// Progress is the time since attaching divided by the duration: attached at 10 with duration 2, a
// read at 11 is (11 - 10) / 2 = 0.5. A read at 9 is held at 0 instead of running backwards. A
// duration of 0 goes straight to the end value.
TEST(BoundRead, Animations) {
    struct Case {
        const char* name;
        double duration;
        double attach_at;
        double read_at;
        float want;
        bool animating;
    };
    const Case cases[] = {
        {"duration 0 jumps", 0.0, 10.0, 10.0, 1.0f, false},
        {"at the attach time: the previous value", 2.0, 10.0, 10.0, 0.0f, true},
        {"halfway", 2.0, 10.0, 11.0, 0.5f, true},
        {"before the attach time counts as the start", 2.0, 10.0, 9.0, 0.0f, true},
        {"done", 2.0, 10.0, 12.0, 1.0f, false},
    };
    for (const auto& c : cases) {
        auto src = std::make_shared<Source>();
        src->publish_animated({0, 0, 0, 0}, {1, 1, 1, 1}, c.duration);
        auto token = std::make_shared<WindowToken>();
        Bound b{std::nullopt, src, Bound::Spring{0.3f, 0}, Bound::Fill};
        EXPECT_EQ(b.attach(token, c.attach_at), c.attach_at) << c.name;
        const auto r = b.read(token, c.read_at);
        ASSERT_TRUE(r.value) << c.name;
        EXPECT_EQ((*r.value)[0], c.want) << c.name;
        EXPECT_EQ(r.animating, c.animating) << c.name;
    }
}

// Each token has its own start. The early window at time 2 is halfway through four seconds, giving
// 2; the late one, attached at 2 and read at 3, is a quarter through, giving 1. Attaching early
// again returns its first start, 0, so the animation does not restart.
TEST(BoundRead, AWindowThatAttachesLateStartsItsOwnAnimation) {
    auto src = std::make_shared<Source>();
    src->publish_animated({0, 0, 0, 0}, {4, 4, 4, 4}, 4.0);
    auto early = std::make_shared<WindowToken>();
    auto late = std::make_shared<WindowToken>();
    Bound a{std::nullopt, src, std::nullopt, Bound::Offset};
    Bound b{std::nullopt, src, std::nullopt, Bound::Offset};
    a.attach(early, 0.0);
    EXPECT_EQ((*a.read(early, 2.0).value)[0], 2.0f);
    EXPECT_EQ(b.attach(late, 2.0), 2.0);
    EXPECT_EQ((*b.read(late, 3.0).value)[0], 1.0f);
    EXPECT_EQ(a.attach(early, 3.0), 0.0);
    // A gone window's entry is dropped at the next attach; a window reusing nothing of it
    // starts fresh.
    early.reset();
    auto third = std::make_shared<WindowToken>();
    EXPECT_EQ(b.attach(third, 5.0), 5.0);
}

TEST(BoundRead, MixedValuesStayFinite) {
    auto src = std::make_shared<Source>();
    // The difference between the two ends is about 6e38, beyond the float range, so the mix cannot
    // be computed as start plus a fraction of the difference. Weighing each end separately gives
    // -1.5e38 + 1.5e38 = 0.
    const float big = 3.0e38f;
    src->publish_animated({-big, 0, std::nanf(""), 1}, {big, 0, 1, -1}, 2.0);
    auto token = std::make_shared<WindowToken>();
    Bound b{std::nullopt, src, std::nullopt, Bound::Blur};
    b.attach(token, 0.0);
    const auto v = *b.read(token, 1.0).value;
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_FALSE(std::signbit(v[1]));
    // The result is cleaned, not the input: treating the NaN start as 0 would give 0.5 halfway to
    // 1.
    EXPECT_EQ(v[2], 0.0f); // NaN written as 0
    EXPECT_EQ(v[3], 0.0f);
}

TEST(LiveText, ReadsOnlyANewVersion) {
    LiveText t("first");
    std::optional<Version> cache;
    auto s = t.read(cache);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "first");
    // The cache now holds the version just read, so nothing is returned until set publishes a new
    // one, which also notifies subscribers.
    EXPECT_FALSE(t.read(cache));
    Window w;
    t.source().subscribe(w.wake);
    t.set("second");
    EXPECT_EQ(w.wakes, 1);
    s = t.read(cache);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "second");
    EXPECT_FALSE(t.read(cache));
}

// Writers notify from their own threads while the main thread subscribes, reads and turns
// the windows' visibility; run under the thread sanitizer in CI.
TEST(LiveConcurrency, WritersNotifyWhileTheMainThreadWorks) {
    constexpr int WRITERS = 3, ROUNDS = 2000;
    std::vector<Window> windows(4);
    auto value = std::make_shared<Source>();
    LiveText text("0");
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&, w] {
            // Holds the writers back until all of them exist, so they overlap with the main loop
            // instead of running one after another.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < ROUNDS; ++i) {
                value->publish({float(i), float(w), 0, 1});
                value->notify();
                if (i % 64 == 0)
                    text.set(std::to_string(i));
            }
        });
    }
    auto token = std::make_shared<WindowToken>();
    Bound bound{std::nullopt, value, std::nullopt, Bound::Opacity};
    std::optional<Version> cache;
    go.store(true);
    for (int i = 0; i < ROUNDS; ++i) {
        // With four windows, i is even exactly when the window's index is, so windows 0 and 2 stay
        // shown and 1 and 3 are hidden. Every third round also switches a subscription off,
        // covering each combination over time.
        Window& w = windows[static_cast<std::size_t>(i) % windows.size()];
        value->subscribe(w.wake)->active.store(i % 3 != 0);
        text.source().subscribe(w.wake);
        Wake::visible(*w.wake, i % 2 == 0);
        w.wake->take_pending();
        bound.read(token, i * 0.01);
        text.read(cache);
    }
    for (auto& t : writers)
        t.join();

    // After the writers stop, one more notification reaches every visible, active window.
    for (auto& w : windows) {
        // The order matters. Subscribing turns the node back on, showing the window may deliver a
        // late wake, and taking the mark re-arms it. Counts are read after that, so the final
        // notification adds exactly one to each.
        value->subscribe(w.wake);
        Wake::visible(*w.wake, true);
        w.wake->take_pending();
    }
    std::vector<int> before;
    for (auto& w : windows)
        before.push_back(w.wakes.load());
    value->notify();
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(windows[i].wakes.load(), before[i] + 1) << i;
    // Thousands of subscribe calls still leave one node per window.
    EXPECT_EQ(value->node_count(), windows.size());
}

} // namespace
} // namespace quarn::live
