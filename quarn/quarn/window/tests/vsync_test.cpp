// The vsync thread: parked until started, then one wake per vertical blank the UI hasn't read,
// each slot holding the coming blank on the k·P grid.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>

#include "quarn/quarn/window/vsync.hpp"

namespace {

using namespace quarn::window;

void wait_for_ticks(const Vsync& v, std::uint64_t n) {
    while (v.ticks() < n)
        std::this_thread::yield();
}

TEST(Vsync, WakesOnlyWhenItsSlotWasEmptyAndStoresTheComingBlank) {
    std::atomic<int> wakes{0};
    Vsync v(1'000'000, [&] { wakes.fetch_add(1); }); // 1 kHz keeps the test short
    int error = 0;
    ASSERT_TRUE(v.start(&error));
    wait_for_ticks(v, 5);
    EXPECT_EQ(wakes.load(), 1); // four more blanks arrived unread: no more wakes
    std::uint64_t first = v.take();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first % 1'000'000, 0u); // on the k·P grid
    std::uint64_t seen = v.ticks();
    wait_for_ticks(v, seen + 2);
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_GT(v.take(), first);
}

TEST(Vsync, StartsParkedAndParksAgainOnStop) {
    std::atomic<int> wakes{0};
    Vsync v(1'000'000, [&] { wakes.fetch_add(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(v.ticks(), 0u);
    int error = 0;
    v.start(&error);
    wait_for_ticks(v, 1);
    v.stop();
    EXPECT_EQ(v.take(), 0u); // stopping drops the stored blank
    const std::uint64_t at_stop = v.ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(v.ticks(), at_stop);
}

TEST(Vsync, RunsOnAThreadNamedForItAndPacesAt60HzWhenUnknown) {
    std::atomic<bool> woke{false}, named{false};
    Vsync v(0, [&] {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        named = std::string(name) == "quarn-vsync";
        woke = true;
    });
    EXPECT_EQ(v.period_ns(), Vsync::DEFAULT_PERIOD_NS);
    int error = 0;
    v.start(&error);
    while (!woke.load())
        std::this_thread::yield();
    EXPECT_TRUE(named.load());
}

} // namespace
