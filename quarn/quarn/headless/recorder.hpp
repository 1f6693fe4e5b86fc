#pragma once
// The thread's headless recordings: what the tooling records while a runtime steps on the
// virtual clock. Every runtime made on the thread starts the registry afresh; each frame step
// on the virtual clock moves every recording to the runtime's time.

#include <cstddef>
#include <memory>

namespace quarn::recorder {

class HeadlessRecording {
  public:
    virtual ~HeadlessRecording() = default;
    virtual void frame(double time) = 0;
};

void headless_add(std::shared_ptr<HeadlessRecording> recording);
// Forgets every recording of this thread.
void headless_reset();
// Advances every recording of this thread to `time`, in the order they were added.
void headless_frame(double time);
std::size_t headless_count();

} // namespace quarn::recorder
