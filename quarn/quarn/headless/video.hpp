#pragma once
// The thread's headless videos: videos that play on the virtual clock in headless runs, held
// weakly (a video its owner drops leaves). Every runtime made on the thread starts a new run at
// virtual time 0; the videos listed stay.

#include <cstddef>
#include <memory>

namespace quarn::video {

class HeadlessVideo {
  public:
    virtual ~HeadlessVideo() = default;
    virtual void frame(double time) = 0;
};

void headless_add(const std::shared_ptr<HeadlessVideo>& video);
void headless_reset();
void headless_frame(double time);
std::size_t headless_count();

} // namespace quarn::video
