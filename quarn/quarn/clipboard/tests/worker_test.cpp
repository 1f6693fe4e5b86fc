// The clipboard thread's body ends only once its service loop has returned and its spawner
// let it go.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "quarn/quarn/clipboard/worker.hpp"

namespace worker_test {

using namespace std::chrono_literals;
using quarn::clipboard::worker::Handoff;
using quarn::clipboard::worker::run;

TEST(ClipboardWorker, EndsAfterTheLoopAndTheHandoff) {
    for (const bool by_message : {true, false}) {
        std::promise<void> stop_loop;
        std::atomic<bool> loop_returned{false};
        Handoff second;
        std::atomic<bool> ended{false};
        std::thread body([&, loop_stops = stop_loop.get_future()]() mutable {
            run(
                [&] {
                    loop_stops.wait();
                    loop_returned = true;
                },
                second);
            ended = true;
        });
        // A hand-off that came early is kept: the thread still waits for the loop.
        if (by_message)
            second.send();
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(ended) << "ended while the service loop ran";
        stop_loop.set_value();
        if (by_message) {
            body.join();
            EXPECT_TRUE(loop_returned);
            continue;
        }
        while (!loop_returned)
            std::this_thread::yield();
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(ended) << "ended before the hand-off closed";
        second.close();
        body.join();
        EXPECT_TRUE(ended);
    }
}

} // namespace worker_test
