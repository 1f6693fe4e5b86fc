// The audio tick's one thread: it stops posting once ticks are no longer needed, keeps going
// when they are needed again within its sleep, and eight players starting at once share one
// thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "quarn/quarn/video/audio_tick.hpp"

namespace audio_tick_test {

using namespace quarn::video::audio_tick;
using namespace std::chrono_literals;

// Counts the posts; its `on_post` runs as the main thread's tick work would.
struct Posts {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::function<void(int)> on_post;

    std::shared_ptr<Ticker> ticker() {
        auto t = std::make_shared<Ticker>();
        t->post = [this] {
            std::function<void(int)> f;
            int n = 0;
            {
                const std::lock_guard lock(mutex);
                n = ++count;
                f = on_post;
            }
            if (f)
                f(n);
            changed.notify_all();
        };
        return t;
    }
    bool wait_for(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return count >= n; });
    }
};

bool ends(const Ticker& t) {
    for (int i = 0; i < 400 && t.thread_running.load(); ++i)
        std::this_thread::sleep_for(5ms);
    return !t.thread_running.load();
}

TEST(AudioTick, NothingIsPostedOnceTicksAreNoLongerNeeded) {
    Posts posts;
    auto ticker = posts.ticker();
    // The third tick finds no player needing more.
    posts.on_post = [&ticker](int n) {
        if (n == 3)
            ticker->ticking = false;
    };
    need_ticks(ticker);
    ASSERT_TRUE(posts.wait_for(3));
    ASSERT_TRUE(ends(*ticker));
    std::this_thread::sleep_for(3 * PERIOD);
    const std::lock_guard lock(posts.mutex);
    EXPECT_EQ(posts.count, 3);
}

TEST(AudioTick, NeededAgainWithinTheSleepTheSameThreadGoesOn) {
    Posts posts;
    auto ticker = posts.ticker();
    // The second tick's work stops the ticks and a player starts again at once.
    posts.on_post = [&ticker](int n) {
        if (n == 2) {
            ticker->ticking = false;
            need_ticks(ticker);
        }
        if (n == 5)
            ticker->ticking = false;
    };
    need_ticks(ticker);
    ASSERT_TRUE(posts.wait_for(5));
    ASSERT_TRUE(ends(*ticker));
    EXPECT_EQ(ticker->threads_started.load(), 1u);
}

TEST(AudioTick, PlayersStartingTogetherShareOneThread) {
    Posts posts;
    auto ticker = posts.ticker();
    std::vector<std::thread> players;
    for (int i = 0; i < 8; ++i)
        players.emplace_back([&ticker] { need_ticks(ticker); });
    for (auto& p : players)
        p.join();
    ASSERT_TRUE(posts.wait_for(2));
    EXPECT_EQ(ticker->threads_started.load(), 1u);
    ticker->ticking = false;
    EXPECT_TRUE(ends(*ticker));
}

} // namespace audio_tick_test
