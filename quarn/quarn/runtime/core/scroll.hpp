#pragma once
// What the runtime keeps for scrolling, below the code that scrolls. Per scroll container, by
// motion id: offsets and their ranges, the glides and momentum under way, and stick-to-bottom;
// the apply phase creates these, input and requests move them, the scroll step advances them and
// paint reads them. Per growth element, its rows on growth tracks. The wheel gesture's lock,
// the virtual lists, the elements held in place and the reveals waiting.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/growth/grow_track.hpp"
#include "quarn/quarn/runtime/core/id_map.hpp"
#include "quarn/quarn/virtual_list/virtual_list.hpp"

namespace quarn::runtime::scroll {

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
        el::ScrollMode mode = el::ScrollMode::None;
        el::ScrollAxes axes = el::ScrollAxes::Vertical;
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

struct GrowthRows {
    std::vector<std::uint64_t> rows; // row motion ids in order, collapsing rows included
    // Rows that left and collapse from the runtime time given on.
    std::unordered_map<std::uint64_t, double> pending_rows;
    // Laid-out heights the row tracks take from `heights_time` on.
    std::unordered_map<std::uint64_t, float> row_heights;
    double heights_time = 0;
    // A reflow's window lasts until this runtime time (-inf: none since the element came). From
    // `heights_time` until then the rows head for their heights so as to reach them by its end,
    // and may shrink; outside it a row whose text streams in doesn't shrink back.
    double window_end = -std::numeric_limits<double>::infinity();
    float pad_top = 0, pad_bottom = 0, gap = 0;
    bool column = false; // the rows stack in one flex column, so paint can place them
    // The element's width and the window's size when its rows were last kept: rows reflowed to
    // a new width take their heights a moment later, a resized window's at once.
    float width = -1;
    std::array<float, 2> viewport{-1, -1};
    // Rows that moved when the order changed are drawn this much lower than they stack (old
    // top minus new top, points), gliding back to 0 from where they were.
    struct Jump {
        float offset = 0, velocity = 0;
    };
    std::unordered_map<std::uint64_t, Jump> jumps;
    float pending_growth = 0; // how much the shown heights grew since the scroll step last read it
    bool growing = false;     // some row is still to grow by more than 1/128
    bool animating = false;   // some row still moves
};

inline constexpr std::uint8_t AXIS_VERTICAL = 0;
inline constexpr std::uint8_t AXIS_HORIZONTAL = 1;
inline constexpr std::uint8_t AXIS_UNDECIDED = 2;

struct WheelLock {
    bool locked_x = false; // the gesture scrolls one horizontal container, `locked_id`
    std::uint64_t locked_id = 0;
    bool active = false;            // a wheel gesture runs
    double last_time = 0;           // the last event with a delta
    std::optional<double> ended_at; // the trackpad's fingers lifted
    std::optional<std::string> key; // the element whose wheel handler took the gesture
    std::uint64_t gesture = 0;
    std::uint64_t lock_gesture = 0; // the gesture the lock belongs to
    bool trackpad = false;          // the gesture began with a trackpad's began phase
    bool continued = false;         // it continues the trackpad gesture that just ended
    std::uint8_t axis = AXIS_UNDECIDED;

    // Forgets the lock for a gesture it does not belong to.
    void sync_gesture(std::uint64_t identity) {
        if (identity == lock_gesture)
            return;
        lock_gesture = identity;
        axis = AXIS_UNDECIDED;
        locked_x = false;
        key.reset();
    }
};

struct VirtualListEntry {
    virtual_list::VirtualList list;
    el::ScrollMode viewport_kind = el::ScrollMode::None; // its scroll viewport's kind (`place::scroll_kind`)
    bool frame_mark = false;
    bool window_changed = false;
    std::optional<std::string> reveal_row_key; // a row to reveal once mounted
};

// An element to hold at an offset in its scroll container (kept in place across a change),
// and pending reveals.
struct ScrollToRequest {
    std::string key;
    std::optional<std::string> sticky_container;
    std::string container_key; // the key path of the container it must sit in
    float offset = 0;          // points from the container's top to the element's top, as drawn
    // The virtual list whose row holds the element, that row's key and the element's top
    // below the row's: how to find the place again once the row is no longer mounted.
    std::optional<std::string> list_key;
    std::string row_key;
    float row_offset = 0;
    // A stuck sticky ancestor, and its drawn distance from the container's top: it stays stuck
    // there while the request holds.
    std::optional<std::string> anchor_key;
    float anchor_position = 0;
};
struct RevealRecord {
    std::string key;
    std::string container_key; // the key path of the container it scrolled
    std::optional<std::string> scope_key;
    bool centre = false;
    bool stick = false; // the container stays at its bottom while the reveal waits
};

// The scroll record of one window's runtime.
struct State {
    IdMap<ScrollState> states; // by the container's motion id
    ContainerTable containers; // the scroll step's, kept across calls
    // Growth elements by motion id, their rows' tracks by row motion id, the time the track
    // step has still to take, and the growth time the next scroll step gives the slack.
    IdMap<GrowthRows> growth_rows;
    IdMap<growth::GrowTrack> row_tracks;
    float track_carry = 0;
    float grow_time = 0;
    WheelLock wheel;
    std::unordered_map<std::string, VirtualListEntry> virtual_lists; // by the list's key path
    std::vector<ScrollToRequest> holds;                              // elements held in place across a change
    std::vector<RevealRecord> reveals;                               // reveals waiting
};

} // namespace quarn::runtime::scroll
