// Work posted for the UI thread: order, never inline, and a failing closure ends the process.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "quarn/quarn/testing/death.hpp"
#include "quarn/quarn/window/main_queue.hpp"
#include "quarn/quarn/window/nudge.hpp"

namespace {

using namespace quarn::window;

// The nudge is a plain function with no state of its own, so its count lives here and the test
// that uses it resets it first.
std::atomic<int> g_nudges{0};
void count_nudge() { g_nudges.fetch_add(1); }

TEST(MainQueue, ClosuresNeverRunInsideThePostAndRunOnceLater) {
    // The queue is shared by the whole process, so anything left over from before is run first.
    // The counts below hold only from an empty queue.
    run_main_queue();
    int runs = 0;
    on_main([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(run_main_queue(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(run_main_queue(), 0u);
    EXPECT_EQ(runs, 1);
}

TEST(MainQueue, ClosuresPostedWhileRunningWaitForTheNextTurn) {
    run_main_queue();
    std::vector<int> order;
    on_main([&] {
        order.push_back(1);
        // This post happens during the first run, so it is held for the second even though the
        // queue is still being worked through.
        on_main([&] { order.push_back(3); });
    });
    on_main([&] { order.push_back(2); });
    run_main_queue();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    run_main_queue();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, EachThreadsClosuresKeepTheirOrder) {
    run_main_queue();
    constexpr int threads = 8, per_thread = 2000;
    // Sized up front and filled only by closures, which run on the draining thread, so the posters
    // never touch it and it needs no lock.
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&seen, t] {
            for (int i = 0; i < per_thread; ++i)
                on_main([&seen, t, i] { seen[t].push_back(i); });
        });
    // The UI thread drains while the posters run, as the loop does.
    std::size_t ran = 0;
    // Ends once the returned counts add up to 8 * 2000 = 16000.
    while (ran < std::size_t(threads * per_thread))
        ran += run_main_queue();
    for (auto& p : posters)
        p.join();
    // Order is promised within one thread only. How the threads interleave is left open.
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(per_thread)) << "thread " << t;
        for (int i = 0; i < per_thread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(MainQueue, PostsNudgeTheLoopOnceUntilItRearms) {
    run_main_queue();
    g_nudges = 0;
    set_loop_nudge(&count_nudge);
    on_main([] {});
    on_main([] {});
    EXPECT_EQ(g_nudges.load(), 1);
    // Rearming comes before the run. The other way round, a post landing between the two would
    // find the nudge already spent and wake nobody.
    rearm_loop_nudge();
    run_main_queue();
    on_main([] {});
    EXPECT_EQ(g_nudges.load(), 2);
    // Without a hook a post is still queued, just not announced, so the last run has to clear it.
    set_loop_nudge(nullptr);
    on_main([] {});
    EXPECT_EQ(g_nudges.load(), 2);
    run_main_queue();
}

TEST(MainQueue, AFailingClosureEndsTheProcessAtTheQueue) {
    // The failure ends the process, so it has to happen in a child.
    Death d = run_child([] {
        on_main([] { throw std::runtime_error("no such player"); });
        run_main_queue();
    });
    EXPECT_EQ(d.status, -1);
    EXPECT_EQ(d.err, "quarn: main-queue work failed: no such player\n");
}

} // namespace
