#pragma once
// Growth rows: the rows (direct children) of an element built with `El::growth` show heights
// that follow their laid-out heights on growth tracks instead of jumping, so that a list whose
// last message streams in grows smoothly. A row that leaves collapses where it was. The
// element's record tells the scroll step how much its rows grew and whether they still grow.

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quarn/quarn/growth/grow_track.hpp"
#include "quarn/quarn/growth/growth.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::tracks {

// A collapsing row starts to shrink this long after it left, seconds.
inline constexpr double LEAVE_DELAY = 0.15;
// A growth element whose width changes by more than this (points) reflows: its rows take their
// new heights from `REFLOW_DELAY` after (seconds), once the text has settled into its lines,
// and have reached them `REFLOW_END` after.
inline constexpr float REFLOW_WIDTH = 0.25f;
inline constexpr double REFLOW_DELAY = 0.12;
inline constexpr double REFLOW_END = 0.4;
// Tracks take at most this many steps a frame: a long stall doesn't stall the frame further.
inline constexpr int MAX_STEPS = 240;

// What the last frame showed of the node list an apply replaces: the ids of the nodes it left
// unseen (sorted), and for each growth row where it drew the row's bottom, how far down its
// clip and the window let it show (points), and its drawn scale.
struct LastFrame {
    struct Drawn {
        float bottom = 0, visible_bottom = 0, scale = 1;
    };
    std::vector<std::uint64_t> unseen;
    std::unordered_map<std::uint64_t, Drawn> rows;
};
// Empty unless the last paint describes `previous`; `unseen` is its resting mask.
LastFrame last_frame(const RuntimeCore& rt, std::span<const Node> previous,
                     std::span<const std::uint8_t> unseen);

// After an apply: every growth element of the node list has its record, its rows in order
// (rows that left stay where they were while they collapse) and a track per row; a changed
// laid-out height becomes the row's new goal. Rows change at once on the first apply, in a new
// or `instant` element, with reduced motion, when the window was resized, and in a virtual
// list whose scroll container shows no growth (not pinned to its bottom, no kept place or
// reveal pending). Rows reflowed to a new width take their new heights between `REFLOW_DELAY`
// and `REFLOW_END` later; outside that window a row whose text streams in never shrinks back.
// Rows that changed places glide there from where they were (`GrowthRows::jumps`). A row that
// left while the last frame didn't show it goes at once: nobody would see it collapse. Outside
// a list pinned to its bottom, a row grows on its track only as far as the last frame could
// show it, and goes the rest of the way at once. Records and tracks of elements and rows that
// are gone are dropped.
void keep_growth_rows(RuntimeCore& rt, bool instant, const LastFrame& last = {});

// Advances the row tracks by `dt` seconds in steps of 1/240 s, the remainder carried to the
// next call; true while some row still moves.
bool step_tracks(RuntimeCore& rt, float dt);

// The extent growth element `i`'s rows show: their tracked heights, the gaps between them and
// the element's top and bottom insets. None without a growth spec or record.
std::optional<double> rows_extent(const RuntimeCore& rt, std::size_t i);

// Where paint draws growth rows this frame, by node index: a row's shift (points) from where
// its pose places it, so that the rows stack at their tracked heights; its drawn height; and
// for a row drawn shorter than its layout (or shrinking), the bottom fade its clipped content
// shows. A growth element is drawn as tall as its rows show. Heights and fades of -1 mean
// none. Only elements whose rows stack in one flex column are placed.
struct RowPaint {
    std::vector<float> shift, height, fade;
    bool any = false;
};
// The longest fade a clipped row shows at its bottom, points.
inline constexpr float ROW_FADE = 12.0f;
void paint_rows(const RuntimeCore& rt, RowPaint& out);

// How much lower virtual list `i`'s rows are drawn than they stack, so that the row its scroll
// position holds to stays where layout put it: rows above it that grew (or shrank) in layout
// moved the offset at once, while their tracks still catch up. 0 for any other element, a
// list pinned to its bottom, or one whose anchor row isn't mounted.
float anchor_shift(const RuntimeCore& rt, std::size_t i);

// How far row `i` is still drawn below its place in its growth element after the rows changed
// order (points; old top minus new top, so positive for a row that moved up); 0 for a node
// that is no direct row of a growth element, or whose row has no jump left.
float pending_jump(const RuntimeCore& rt, std::size_t i);
// The same for node `i` of `nodes`, a list the runtime's records describe (the apply phase's
// new list before it becomes the runtime's).
float pending_jump(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i);

// The record of growth element `i`, if it has one.
const scroll_offset::GrowthRows* record_of(const RuntimeCore& rt, std::size_t i);

// What a growth spec sets for its tracks: the allowance's bounds and decay, the speed and
// duration factors, and the least spring duration.
growth::GrowConfig config_of(const growth::GrowthSpec& spec);
quarn_motion::spring::Spring spring_of(const growth::GrowthSpec& spec);

} // namespace quarn::runtime::tracks
