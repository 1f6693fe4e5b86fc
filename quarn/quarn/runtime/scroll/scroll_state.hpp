#pragma once
// What the runtime keeps per scroll container, by motion id: offsets and their limits, the
// motion under way, the stick-to-bottom and follow-content bytes and the last reports. The
// apply phase creates and resets these; scrolling moves them; paint reads them.

#include <cstdint>
#include <optional>

namespace quarn::runtime::scroll_offset {

// The motion on one axis: a glide from `start` to `target`, or momentum at `velocity`.
struct AxisMotion {
    bool active = false;
    float velocity = 0;
    double start = 0;
    double target = 0;
};

// A spring that replaces the default glide for the next programmatic scroll.
struct GlideSpring {
    float duration = 0.32f;
    float bounce = 0;
};

// The last rectangle an on-scroll handler was told.
struct ScrollReport {
    float x = 0, y = 0, width = 0, height = 0;
};

struct ScrollState {
    double x = 0;
    double max_x = 0;
    double y = 0;
    double max_y = 0; // never negative
    float momentum = 0;
    AxisMotion motion_x;
    AxisMotion motion_y;
    std::optional<double> glide_target_y;
    std::optional<GlideSpring> glide_spring;
    std::optional<double> follow_limit;
    float growth_slack = 0;
    float viewport_width = 0;
    float viewport_height = 0;
    std::uint8_t pinned = 0;         // 1: held at the bottom as content grows
    std::uint8_t follow_content = 0; // 1: the container follows its content's end
    std::uint8_t changed_by_program = 0;
    std::uint8_t moved = 0;
    std::uint8_t keep_alive = 0; // frames the state outlives its container
    std::optional<ScrollReport> last_report;
    // The end-reached and away-from-end reports last made; 2 until the first.
    std::uint8_t end_report = 2;
    std::uint8_t far_report = 2;

    // A state for a container that has just appeared.
    static ScrollState empty(bool pinned_to_bottom) {
        ScrollState s;
        s.pinned = pinned_to_bottom ? 1 : 0;
        return s;
    }
};

} // namespace quarn::runtime::scroll_offset
