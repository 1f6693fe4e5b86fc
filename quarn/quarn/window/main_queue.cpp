#include "quarn/quarn/window/main_queue.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include "quarn/quarn/window/nudge.hpp"

namespace quarn::window {

namespace {

std::mutex g_mutex;
std::vector<base::Once<void()>> g_queue;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "quarn: main-queue work failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

} // namespace

void on_main(base::Once<void()> work) {
    {
        std::lock_guard lock(g_mutex);
        g_queue.push_back(std::move(work));
    }
    nudge_loop();
}

std::size_t run_main_queue() {
    std::vector<base::Once<void()>> batch;
    {
        std::lock_guard lock(g_mutex);
        batch.swap(g_queue);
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
