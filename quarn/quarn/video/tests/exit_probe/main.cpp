// Ends the process while the videos' tick thread posts to the main queue, as a program does
// whose window closed while a video still needed ticks: the thread is detached, so its posts
// come while (and after) the process's static objects are torn down. Built with
// AddressSanitizer, so a post that touches memory the teardown freed ends the process with
// its report.

#include <chrono>
#include <thread>

#include "quarn/quarn/video/audio_tick.hpp"
#include "quarn/quarn/video/player.hpp"
#include "quarn/quarn/window/main_queue.hpp"

namespace {

// Runs after the static objects' destructors: the process's last moments last long enough for
// the tick thread to post a few times more.
__attribute__((destructor)) void linger() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

} // namespace

int main() {
    // Work the event loop never got to run.
    quarn::window::on_main([] {});
    // The process's tick thread, posting every 50 ms while a video needs ticks.
    quarn::video::audio_tick::need_ticks(quarn::video::audio_ticker());
    return 0;
}
