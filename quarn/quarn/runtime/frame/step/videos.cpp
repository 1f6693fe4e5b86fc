/*
 * Builds one clock per call and hands it, with the window's wake cell, to the video surface of
 * each node that has one, gathering whether another frame is wanted.
 */
#include "quarn/quarn/runtime/frame/step/videos.hpp"

#include <chrono>

#include "quarn/quarn/native_surface/native_surface.hpp"

namespace quarn::runtime::videos {

bool pull(RuntimeCore& rt) {
    using native_surface::FrameClock;
    const FrameClock clock =
        rt.clock_origin ? FrameClock::live(*rt.clock_origin +
                                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(rt.time)))
                        : FrameClock::virtual_time(rt.time);
    bool more = false;
    for (const Node& n : rt.nodes) {
        const auto& visuals = n.paint.visuals;
        if (!visuals || !visuals->video_surface)
            continue;
        // No early exit once `more` is true: later nodes must still be pulled. An empty answer
        // adds nothing.
        if (const auto pulled = visuals->video_surface->pull_video(clock, rt.live.wake))
            more = pulled->animating || more;
    }
    return more;
}

} // namespace quarn::runtime::videos
