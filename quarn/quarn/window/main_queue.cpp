#include "quarn/quarn/window/main_queue.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "quarn/quarn/window/nudge.hpp"

namespace quarn::window {

namespace {

// Posts come from threads nobody joins (a video's tick and poster workers), also while the
// process ends: the queue is never torn down, and work left in it at exit is neither run nor
// destroyed.
struct Queue {
    std::mutex mutex;
    std::vector<base::Once<void()>> work;
};

Queue& queue() {
    static Queue* const q = new Queue;
    return *q;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "quarn: main-queue work failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

} // namespace

void on_main(base::Once<void()> work) {
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.work.push_back(std::move(work));
    }
    nudge_loop();
}

std::size_t run_main_queue() {
    std::vector<base::Once<void()>> batch;
    Queue& q = queue();
    {
        std::lock_guard lock(q.mutex);
        batch.swap(q.work);
    }
    for (auto& work : batch) {
        try {
            work();
        } catch (const std::exception& e) {
            fail(e.what());
        } catch (...) {
            fail("an unknown exception");
        }
    }
    return batch.size();
}

} // namespace quarn::window
