/*
 * Moves the media time along the virtual clock and turns times into frames. Failures, learned
 * facts and reaching the end raise `version`; plain progress and a loop's wrap do not.
 * `frame_index` and `frame_time` chain: the index of a time, then the middle of that frame.
 */
#include "quarn/quarn/video/state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn::video {

void PlaybackState::fail(std::string message) {
    if (error)
        return;
    error = std::move(message);
    playing = false;
    ++version;
}

void PlaybackState::learn(const MediaInfo& facts) {
    info = facts;
    duration = facts.duration;
    size = facts.size;
    time = std::min(time, facts.duration);
    if (seek)
        seek = std::min(*seek, facts.duration);
    ++version;
}

void PlaybackState::step_timeline(double t) {
    double base = time, start = t;
    if (anchor && anchor->clock <= t) {
        base = anchor->media;
        start = anchor->clock;
    } else {
        anchor = Anchor{t, time};
    }
    const double length = info ? info->duration : 0.0;
    // At rate 2, a run anchored at clock 0 and media 0 is at 0.8 by clock 0.4.
    const double m = base + std::max(t - start, 0.0) * double(rate);
    if (m < length) {
        time = m;
    } else if (length > 0 && looping) {
        // The anchor stays: every later step wraps from the same start.
        time = std::fmod(m, length);
    } else {
        time = length;
        playing = false;
        ended = true;
        anchor.reset();
        ++version;
    }
}

std::uint64_t frame_index(double time, const MediaInfo& info) {
    const double frames = std::max(std::round(info.duration / info.frame_duration), 1.0);
    // The small term keeps a time on a frame's edge from rounding down to the frame before.
    const double index = std::floor(time / info.frame_duration + 0.000001);
    // A NaN time shows the first frame.
    if (!(index > 0))
        return 0;
    return std::uint64_t(std::min(index, frames - 1));
}

double frame_time(std::uint64_t index, const MediaInfo& info) {
    return std::min(info.frame_duration * (double(index) + 0.5), info.duration);
}

} // namespace quarn::video
