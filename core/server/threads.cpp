/*
 * Turns a failed std::thread start into a returned error text, after a shared atomic countdown has
 * had its chance to refuse the start first.
 */
#include "core/server/threads.hpp"

#include <atomic>
#include <cerrno>
#include <system_error>

#include "base/os_error.hpp"

namespace kestrin_core::server {

namespace {

std::atomic<int> countdown{0};

bool refused_for_test() {
    int left = countdown.load();
    // A failed exchange reloads `left`. With 2 stored, two starts claim 2 and then 1, and only the
    // second is refused.
    while (left > 0)
        if (countdown.compare_exchange_weak(left, left - 1))
            return left == 1;
    return false;
}

} // namespace

Started start_thread(std::function<void()> body) {
    if (refused_for_test())
        return {std::nullopt, base::os_error_text(EAGAIN)};
    try {
        return {std::thread(std::move(body)), {}};
    } catch (const std::system_error& e) {
        return {std::nullopt, base::os_error_text(e.code().value())};
    }
}

void fail_thread_start(int nth) { countdown.store(nth); }

} // namespace kestrin_core::server
