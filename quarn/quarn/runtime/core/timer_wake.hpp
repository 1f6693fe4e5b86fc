#pragma once
// Whether the frame ran only because a timer asked for it, so tooling can tell timer frames
// from input frames.

namespace quarn::runtime::timer_wake {

struct TimerWake {
    bool pending = false;
    double time = 0;
    bool fired_alone = false;
    double fired_time = 0;

    void request(double at) {
        pending = true;
        time = at;
    }
    // `due`: the frame was due anyway because a timed event reached its deadline.
    bool frame_polled(bool due) {
        fired_alone = pending && !due;
        fired_time = time;
        pending = false;
        return fired_alone;
    }
};

} // namespace quarn::runtime::timer_wake
