#pragma once
// What the runtime keeps for scrolling, below the code that scrolls. Per scroll container, by
// motion id: offsets and their ranges, the glides and momentum under way, and stick-to-bottom;
// the apply phase creates these, input and requests move them, the scroll step advances them and
// paint reads them. Per growth element, its rows on growth tracks. The wheel gesture's lock,
// the virtual lists, the elements held in place and the reveals waiting. And where sticking
// puts an element, which paint, placing and layout reads share.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/growth/grow_track.hpp"
#include "quarn/quarn/runtime/core/id_map.hpp"
#include "quarn/quarn/runtime/types/node.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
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

// Where a sticking node lies along its axis, in points from the visible start of its scroll
// container: its own extent, the inner extent of its parent (unbounded when the parent is the
// container) and the container's visible length.
struct Extent {
    float start = 0;
    float end = 0;
};
struct Reach {
    Extent node;
    Extent parent{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    float visible = 0;
};

// How far sticking moves a node that `spec` sets: down (top edge) or right (left edge) to
// keep `offset` from the container's start, up to the end of its parent's inner box; up
// (bottom edge, negative) to keep `offset` from the container's end, down to its parent's
// inner start. With the flag set the offset is measured to the node's far side. Never moves a
// node away from the edge; 0 when not finite.
inline float clamp_shift(const el::StickySpec& spec, const Reach& r) {
    float shift = 0;
    if (spec.edge == 2) {
        shift = std::max(std::min(spec.offset - r.node.start, r.parent.end - r.node.end), 0.0f);
    } else {
        const float inset = spec.flag ? spec.offset - (r.node.end - r.node.start) : spec.offset;
        if (spec.edge == 0)
            shift = std::max(std::min(inset - r.node.start, r.parent.end - r.node.end), 0.0f);
        else if (spec.edge == 1)
            shift = std::min(std::max(r.visible - inset - r.node.end, r.parent.start - r.node.start), 0.0f);
    }
    return std::isfinite(shift) ? shift : 0.0f;
}

// How far sticking as `spec` sets moves node `i` of `nodes` itself (points; x for the left
// edge, y otherwise) against its nearest scroll container on that axis; its ancestors' shifts
// are not counted. `offset(id)` gives a scroll container's offsets (x, y), none for a node
// without them. Zeros without a container.
template <class Offset>
std::array<float, 2> shift_of(std::span<const Node> nodes, std::size_t i, const el::StickySpec& spec,
                              const Offset& offset) {
    const auto parent = types::parent_of(nodes, i);
    if (!parent)
        return {0, 0};
    const bool across = spec.edge == 2;
    const std::size_t axis = across ? 0 : 1;
    // The container's offsets and those of every scroller between it and the node move the
    // node on the screen; the container's own box is where it is seen.
    double scrolled = 0;
    std::optional<std::size_t> container;
    for (auto at = parent; at && !container; at = types::parent_of(nodes, *at)) {
        const Node& a = nodes[*at];
        if (types::scroll_mode(a) != types::ScrollMode::None)
            if (const std::optional<std::array<double, 2>> o = offset(a.stamp))
                scrolled += (*o)[axis];
        if (across ? types::horizontal_scroller(a) : types::vertical_scroller(a))
            container = at;
    }
    if (!container)
        return {0, 0};
    const Node& n = nodes[i];
    const Node& c = nodes[*container];
    // Edges by axis: left and right, or top and bottom.
    const auto box = n.rect.corners(), frame = c.rect.corners();
    const float from = frame[axis] + static_cast<float>(scrolled);
    Reach r;
    r.node = {box[axis] - from, box[axis + 2] - from};
    r.visible = frame[axis + 2] - frame[axis];
    if (*parent != *container) {
        const Node& p = nodes[*parent];
        const std::array<float, 4> insets = types::content_insets(p);
        const auto edges = p.rect.corners();
        r.parent = {edges[axis] + insets[axis] - from, edges[axis + 2] - insets[axis + 2] - from};
    }
    const float shift = clamp_shift(spec, r);
    return across ? std::array<float, 2>{shift, 0} : std::array<float, 2>{0, shift};
}

// How far sticking moves node `i` on the screen: its own shift and those of its sticking
// ancestors, each by its own sticky setting, as paint adds them up.
template <class Offset>
std::array<float, 2> stuck_shift(std::span<const Node> nodes, std::size_t i, const Offset& offset) {
    std::array<float, 2> sum{0, 0};
    for (std::optional<std::size_t> at = i; at && *at < nodes.size();) {
        const Node& n = nodes[*at];
        if (n.settings && n.settings->sticky && n.settings->sticky->edge < 3) {
            const std::array<float, 2> s = shift_of(nodes, *at, *n.settings->sticky, offset);
            sum[0] += s[0];
            sum[1] += s[1];
        }
        at = n.parent ? std::optional<std::size_t>(*n.parent) : std::nullopt;
    }
    return sum;
}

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
