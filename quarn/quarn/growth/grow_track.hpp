#pragma once
// A growth track: an extent that keeps growing while content streams in (a row's height, the
// slack under a list that sticks to its bottom) followed without the jerks of the raw growth.
// It follows a moving goal at a speed that ramps up from rest and is capped, and reports a lag
// allowance: room the caller keeps while the track trails its goal. Stepped in fixed steps of
// 1/240 s, as many as a frame's time covers.

#include <cstdint>
#include <limits>

#include "quarn/motion/spring.hpp"

namespace quarn::growth {

// One step of a track, in seconds.
inline constexpr float STEP = 1.0f / 240.0f;
// A track this close to its goal, this slow, with this little allowance, is at rest.
inline constexpr float REST_DISTANCE = 1.0f / 128.0f;
inline constexpr float REST_SPEED = 0.5f;
inline constexpr float REST_ALLOWANCE = 0.01f;

// The caller's settings for a step: the allowance's bounds and its decay per second, and
// factors on the capped speed and on the spring's duration.
struct GrowConfig {
    float max_allowance = 28;
    float min_allowance = 18;
    float allowance_decay = 108;
    float speed_factor = 1;
    float duration_factor = 1;
};

// How a track follows: with a spring of its own (not when limited), up to `limit`.
struct KindSpec {
    bool custom = false;
    quarn_motion::spring::Spring spring{0.32f, 0.0f};
    float limit = std::numeric_limits<float>::infinity();
};

struct GrowTrack {
    bool custom = false; // follows with its own spring
    quarn_motion::spring::Spring spring{0.32f, 0.0f};
    bool jump = false; // follows `jump_target` instead of the goal until within 1 of it or past it
    float jump_target = 0;
    float value = 0; // the extent shown
    float velocity = 0;
    float goal = 0; // the extent measured
    float elapsed = 0;
    float allowance = 0;
    float min_duration = 0;
    float distance = 0; // how far this growth goes; lengthens the spring in spring mode
    float limit = std::numeric_limits<float>::infinity();
    bool limited = false;     // slower near the goal, in proportion to what is left
    bool spring_mode = false; // follows with the base spring instead of the capped speed

    void set_kind(bool is_limited, bool in_spring_mode, const KindSpec& spec);
    // One step of STEP seconds toward the goal with `base` (its duration raised to
    // `min_duration`, times the config's factor); `slow` lowers the speed cap to 450 a
    // second. Returns the new allowance.
    float step(const GrowConfig& config, bool slow, float base_duration, quarn_motion::spring::Spring base);
    // One step of a growth that has to arrive `left` seconds from the step's start: it eases from
    // its speed to rest at the goal on a cubic path that never passes the goal, and lands at once
    // when `left` ends within the step. Returns the new allowance.
    float step_until(const GrowConfig& config, float left);
    // Whether the track still moves: off its goal, moving, or keeping an allowance.
    bool moving() const;
    // Back to nothing: value, goal, speed, time, allowance and distance 0, no kind, no jump.
    void reset();
    bool has_kind() const { return custom || limit != std::numeric_limits<float>::infinity(); }

  private:
    // The allowance after a step that left the track `lag` short of its goal.
    float keep_allowance(const GrowConfig& config, float lag);
};

} // namespace quarn::growth
