#include "quarn/quarn/video/audio_tick.hpp"

#include <pthread.h>

#include <thread>

namespace quarn::video::audio_tick {

void need_ticks(const std::shared_ptr<Ticker>& ticker) {
    ticker->ticking.store(true, std::memory_order_release);
    if (ticker->thread_running.exchange(true, std::memory_order_acq_rel))
        return;
    ticker->threads_started.fetch_add(1, std::memory_order_relaxed);
    std::thread([ticker] {
        // Linux keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(), "quarn-audiotick");
        run(ticker);
    }).detach();
}

void run(const std::shared_ptr<Ticker>& ticker) {
    for (;;) {
        std::this_thread::sleep_for(PERIOD);
        if (!ticker->ticking.load(std::memory_order_acquire)) {
            ticker->thread_running.store(false, std::memory_order_release);
            // A player that started meanwhile either found the flag set (and relies on this
            // thread) or cleared (and started its own): take the flag back only in the first case.
            if (!ticker->ticking.load(std::memory_order_acquire) ||
                ticker->thread_running.exchange(true, std::memory_order_acq_rel))
                return;
        }
        if (ticker->post)
            ticker->post();
    }
}

} // namespace quarn::video::audio_tick
