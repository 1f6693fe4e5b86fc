#pragma once
// The thread's headless recordings: what the tooling records while a runtime steps on the
// virtual clock. The thread reaches them weakly, so a recording its owner dropped is gone.
// Every runtime made on the thread starts a new run: the headless time is 0 again and each
// recording's clock starts over there; each frame step on the virtual clock moves every
// recording to the runtime's time.

#include <cstddef>
#include <memory>
#include <optional>

namespace quarn::recorder {

class HeadlessRecording {
  public:
    virtual ~HeadlessRecording() = default;
    // A new run began on the thread at time 0.
    virtual void reset() = 0;
    virtual void frame(double time) = 0;
};

void headless_add(const std::shared_ptr<HeadlessRecording>& recording);
void headless_reset();
// Sets the headless time to `time` and advances every live recording of this thread to it, in
// the order they were added.
void headless_frame(double time);
// The live recordings of this thread.
std::size_t headless_count();
// The time of the thread's run on the virtual clock; none before the thread's first run.
std::optional<double> headless_time();

} // namespace quarn::recorder
