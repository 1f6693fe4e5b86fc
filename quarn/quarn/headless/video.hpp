#pragma once
// The thread's headless video surfaces: videos that play on the virtual clock in headless
// runs. Every runtime made on the thread starts the registry afresh.

#include <cstddef>
#include <memory>

namespace quarn::video {

class HeadlessVideo {
  public:
    virtual ~HeadlessVideo() = default;
    virtual void frame(double time) = 0;
};

void headless_add(std::shared_ptr<HeadlessVideo> video);
void headless_reset();
void headless_frame(double time);
std::size_t headless_count();

} // namespace quarn::video
