#pragma once
// What the runtime keeps per scroll container, by motion id: offsets and their ranges, the
// glides and momentum under way, and stick-to-bottom. The apply phase creates these; input
// and requests move them; the scroll step advances them; paint reads them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/growth/grow_track.hpp"

namespace quarn::runtime::scroll_offset {

// How far the bottom of a pinned list's content has still to catch up with the list's drawn
// bottom: growth of its last rows is taken up here and let go on a growth track once the rows
// have stopped growing for a moment.
struct Slack {
    growth::GrowTrack track; // its value is the slack, points
    double growth_time = 0;  // runtime time the rows last grew
    bool has_pose = false;
    float last_top = 0, last_bottom = 0; // the container's drawn top and bottom at the last step
    float step_carry = 0;                // time not yet taken in track steps
    bool started = false;                // the release is under way
    bool changed = false;                // the slack moved at the last step
    bool awaiting_pose = false;          // the container's layout changed; its drawn moves aren't growth

    // Back to rest, keeping the last pose.
    void clear() {
        const float top = last_top, bottom = last_bottom;
        *this = Slack{};
        last_top = top;
        last_bottom = bottom;
    }
    // The release is over: the track rests, the rest is kept.
    void end_release() {
        track.reset();
        started = false;
    }
};

struct ScrollState {
    bool target_set = false;
    double target = 0; // the vertical glide's goal while `target_set`
    bool rows_busy = false;
    double layout_overflow = 0;
    bool glide_y_active = false;
    float glide_y_velocity = 0;
    Slack slack;
    bool glide_x_active = false;
    float glide_x_velocity = 0;
    double x = 0;     // horizontal offset
    double max_x = 0; // never negative
    double target_x = 0;
    float momentum_x = 0;
    double y = 0;     // vertical offset
    double max_y = 0; // never negative
    bool spring_custom = false;
    float spring_duration = 0.32f;
    float spring_bounce = 0;
    float momentum_y = 0;
    bool pinned = false;           // held at the bottom as content grows
    bool user_scrolled = false;    // input moved it since the last step
    bool moving = false;           // recomputed by every step
    bool following = false;        // a glide follows shrinking content back to the bottom
    bool user_interrupted = false; // the user scrolled while the growing rows were busy
    bool drawn_at_bottom = false;  // paint drew it within 0.5 of its bottom
    std::uint8_t settle_frames = 0;
    // What the end-reached and away-from-end handlers were last told: 0 false, 1 true,
    // 2 nothing yet.
    std::uint8_t end_report = 2;
    std::uint8_t away_report = 2;
    // What the on-scroll handler was last told: x, y with the slack, max x, max y.
    std::optional<std::array<float, 4>> scroll_report;
    // The viewport the state was last reset for.
    float viewport_width = 0, viewport_height = 0;
    // The container's laid-out box at the last apply: when it changes, its drawn moves are
    // layout catching up, not growth.
    geometry::Rect layout_rect{};

    // A state for a container that has just appeared.
    static ScrollState empty(bool pinned_to_bottom) {
        ScrollState s;
        s.pinned = pinned_to_bottom;
        return s;
    }
};

// The scroll containers of one node list as the scroll step sees them: in tree order, with the
// ranges their live children give and whether they are leaving. The step is called several
// times a frame, and working this out means a scene lookup for the containers' children and
// ancestors, so it is kept until the node list or the scene's presence changes; and what the
// scene said of each node is kept too, for a new list that keeps its nodes in place while the
// scene's presence stays (a relayout, a restyle).
struct ContainerTable {
    // What the scene says of a node; `Unknown` where nothing asked.
    enum class Presence : std::uint8_t { Unknown, Absent, Live, Leaving };
    struct Entry {
        std::size_t index = 0;
        std::uint64_t stamp = 0;
        std::uint8_t mode = 2;
        std::uint8_t axes = 0;
        bool exiting = false;
        double range_y = 0; // the live children's reach below the height; may be negative
        double range_x = 0; // and past the width
        // The first live child with a growth spec, and how far the other live children reach
        // below the container's top (-infinity for none).
        std::optional<std::size_t> growing;
        double reach_rest = -std::numeric_limits<double>::infinity();
    };
    bool built = false;
    const void* list = nullptr;
    std::size_t count = 0;
    std::uint64_t node_generation = 0;
    std::uint64_t presence = 0;
    std::vector<Entry> entries;
    // By node of the list the table was built from: its stamp and what the scene said of it.
    std::vector<std::uint64_t> stamps;
    std::vector<Presence> presences;
};

} // namespace quarn::runtime::scroll_offset
