#pragma once
// The per-frame scroll step: every scroll container's offsets move by momentum and spring
// glides, stay clamped to the content's current range and, when the container sticks to its
// bottom, follow the end. Also the ranges the rest of the runtime measures containers by.

#include <cstddef>
#include <optional>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::scroll {

// Momentum decays at this rate per second; below 1 point a second it stops.
inline constexpr float DECAY_RATE = 2.002f;
inline constexpr float MOMENTUM_STOP = 1.0f;
// A glide settles within 0.1 point at under 4 points a second.
inline constexpr float SETTLE_DISTANCE = 0.1f;
inline constexpr float SETTLE_SPEED = 4.0f;
// A stick-to-bottom container this close to its end is pinned; while its rows are busy it
// must reach its end this closely.
inline constexpr double PIN_TOLERANCE = 0.5;
inline constexpr double BUSY_PIN_TOLERANCE = 0.001;
// A pinned list's slack is let go this long after its rows last grew, seconds.
inline constexpr double SLACK_DELAY = 0.12;

// How far container `i`'s live children reach below its height (may be negative), and past
// its width.
double content_extent(const RuntimeCore& rt, std::size_t i);
double content_extent_x(const RuntimeCore& rt, std::size_t i);

// The live direct child of container `i` whose rows grow (the first with a growth spec).
std::optional<std::size_t> growing_child(const RuntimeCore& rt, std::size_t i);

// The growing child when there is one, else the live direct child of container `i` with the
// greatest bottom (the later one on a tie).
std::optional<std::size_t> last_live_child(const RuntimeCore& rt, std::size_t i);

// Whether container `i`'s growing rows still grow.
bool rows_growing(const RuntimeCore& rt, std::size_t i);

// Every scroll container of the node list has its state: a new one starts at 0, pinned when
// it sticks to its bottom; states of containers that are gone are dropped. A stick-to-bottom
// container whose laid-out box changed is no longer known to be drawn at its bottom, and
// waits for its drawn box to reach the new one before its moves count as slack.
void keep_scroll_states(RuntimeCore& rt);

// Advances every container by `dt` seconds; true while one still moves. With dt 0 it only
// re-clamps and follows the stick-to-bottom rule. A container whose growing rows are busy
// glides back to its layout's end when they shrink under it, pins only at their very end,
// and, when it sticks to its bottom, takes their growth up as slack that it lets go on a
// growth track once they stop growing (the frame's growth time, `RuntimeCore::grow_time`,
// which the step takes).
bool step_scroll(RuntimeCore& rt, float dt);

// How far child `c` of container `i` is drawn from its laid-out place, against how far the
// container's drawn bottom `bottom` (points) is from its laid-out bottom. None without a pose.
std::optional<double> child_presented(const RuntimeCore& rt, std::size_t i, std::size_t c, float bottom);

// The offset paint draws pinned stick-to-bottom container `i` at, its drawn bottom being
// `bottom`: its content's end at that bottom, following the drawn displacement of its last
// child, and while its growing rows are busy no further than where their layout ends. None
// when the container isn't pinned or has nothing to follow.
std::optional<double> bottom_offset(const RuntimeCore& rt, std::size_t i, float bottom);

// The vertical offset paint draws container `i` at: the bottom offset while it is pinned,
// else its offset; plus the slack a pinned list holds. `bottom` is its drawn bottom.
double drawn_offset(const RuntimeCore& rt, std::size_t i, float bottom);

// Tells scroll containers' end-reached and away-from-end handlers when their answer changes
// (once at first): at the end means within 1 point of the largest offset; away means more
// than the handler's threshold, or the container's height when larger, is left. Queued for
// the next step; leaving containers are not told.
void report_scroll_edges(RuntimeCore& rt);

// The state of node `i`, when it is a scroll container that has one.
scroll::ScrollState* state_of(RuntimeCore& rt, std::size_t i);

} // namespace quarn::runtime::scroll
