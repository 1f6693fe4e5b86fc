#pragma once
// The players' tick: while some player needs it, one thread ("quarn-audio-tick") hands the
// tick to the main thread every 50 ms; the tick's own work there says whether ticks are still
// needed. The thread ends about 50 ms after the last player stopped needing them.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace quarn::video::audio_tick {

inline constexpr std::chrono::milliseconds PERIOD{50};

struct Ticker {
    // Some player needs ticks; the tick on the main thread recomputes it.
    std::atomic<bool> ticking{false};
    std::atomic<bool> thread_running{false};
    // Tick threads started so far.
    std::atomic<unsigned> threads_started{0};
    // Hands one tick to the main thread.
    std::function<void()> post;
};

// A player needs ticks: sets `ticking` and starts the tick thread unless one runs.
void need_ticks(const std::shared_ptr<Ticker>& ticker);

// The tick thread's body: sleep a period; with `ticking` clear, give up the thread's flag and
// end, unless ticking came back and this thread took the flag again; else post and go on.
void run(const std::shared_ptr<Ticker>& ticker);

} // namespace quarn::video::audio_tick
