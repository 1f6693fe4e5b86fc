// The shared application record from many threads: posts keep each thread's order and run
// once, wakes run outside every lock, and requests made before any window wait for it.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "quarn/quarn/app/shared.hpp"

namespace {

using namespace quarn::app;
using quarn::window::Visibility;

thread_local bool t_in_waker = false;

TEST(Shared, PostsQuitsAndWakesFromEightThreads) {
    Handle h;
    std::atomic<int> wakes{0};
    // The waker takes every lock of the record: were any held while it runs, this would hang.
    h->set_waker(std::make_shared<const std::function<void()>>([&wakes, shared = &h.shared()] {
        wakes.fetch_add(1);
        (void)shared->has_pending();
        (void)shared->launch_error();
        if (!t_in_waker) {
            t_in_waker = true;
            shared->wake();
            t_in_waker = false;
        }
    }));
    wakes = 0;

    constexpr int threads = 8, per_thread = 500;
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                h.post([&seen, t, i](PostContext& cx) {
                    seen[t].push_back(i);
                    cx.changed = true;
                });
                if (i % 100 == 0) {
                    h.request_quit();
                    h.wake();
                }
            }
        });
    // The UI thread drains while they post, as the services pump does.
    int ran = 0;
    bool quit = false;
    while (ran < threads * per_thread) {
        PostContext cx;
        Requests r = h->drain(cx);
        for (auto& p : r.posts)
            p(cx);
        ran = 0;
        for (auto& s : seen)
            ran += int(s.size());
        quit = quit || r.quit;
    }
    for (auto& w : workers)
        w.join();
    PostContext cx;
    quit = h->drain(cx).quit || quit;

    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(per_thread)) << "thread " << t;
        for (int i = 0; i < per_thread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
    EXPECT_TRUE(quit);
    EXPECT_TRUE(h->quit_flag.load());
    // Every post, quit and wake woke (twice: the waker wakes once more from inside itself).
    EXPECT_EQ(wakes.load(), 2 * threads * (per_thread + 2 * (per_thread / 100)));
}

TEST(Shared, RequestsBeforeAnyWakerWaitForTheFirstResume) {
    Handle h;
    h.wake(); // no waker: nothing happens
    int ran = 0;
    h.post([&] { ++ran; });
    h->request_window({Visibility::Kind::Show, {}});
    EXPECT_TRUE(h->has_pending());
    int wakes = 0;
    h->set_waker(std::make_shared<const std::function<void()>>([&] { ++wakes; }));
    EXPECT_EQ(wakes, 1); // installing the waker wakes once, so the first resume sees them
    auto posts = h->take_posts();
    ASSERT_EQ(posts.size(), 1u);
    PostContext cx;
    posts[0](cx);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(h->take_requests().window_request, (Visibility{Visibility::Kind::Show, {}}));
}

TEST(Shared, RequestsAreStateNotAQueue) {
    Handle h;
    h.request_visible(true);
    h.request_visible(false);
    h.request_redraw();
    h.request_quit();
    EXPECT_FALSE(h->has_pending()); // the Dock, redraw and quit alone aren't window work
    h->request_focus();
    h->request_focus();
    EXPECT_TRUE(h->has_pending());
    h->request_move({10, -20});
    h->request_move({30, -40});
    Requests r = h->take_requests();
    EXPECT_EQ(r.dock_icon, false);
    EXPECT_TRUE(r.quit);
    EXPECT_TRUE(r.redraw);
    EXPECT_TRUE(r.focus);
    EXPECT_EQ(r.window_move, (quarn::window::WindowPosition{30, -40}));
    EXPECT_FALSE(h->has_pending());
    Requests empty = h->take_requests();
    EXPECT_FALSE(empty.quit);
    EXPECT_FALSE(empty.dock_icon);
}

TEST(Shared, DrainRunsThePostsInOrderThenTakesTheRequests) {
    Handle h;
    std::vector<int> order;
    h.post([&](PostContext&) { order.push_back(1); });
    h.post([&, hh = h](PostContext& cx) {
        order.push_back(2);
        cx.changed = true;
        hh.post([&] { order.push_back(3); }); // posted while draining: handed back
    });
    h->request_placement({});
    PostContext cx;
    Requests r = h->drain(cx);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(cx.changed);
    EXPECT_TRUE(r.message);
    ASSERT_EQ(r.posts.size(), 1u);
    r.posts[0](cx);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(h->take_queued());
}

TEST(Shared, ClonesShareOneRecordThatOutlivesTheProgramsCopy) {
    std::weak_ptr<int> alive;
    {
        Handle a;
        auto token = std::make_shared<int>(1);
        alive = token;
        Handle b = a;
        EXPECT_EQ(&a.shared(), &b.shared());
        a.post([token = std::move(token)] {}); // the post owns its captures until it runs or the record goes
        EXPECT_FALSE(alive.expired());
    }
    EXPECT_TRUE(alive.expired());
}

} // namespace
