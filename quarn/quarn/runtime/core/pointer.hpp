#pragma once
// What one window's runtime keeps of the pointer between events, below the code that handles
// it: where it is, what it hovers and the tooltip shown, the press in progress and the click
// series, drags of elements and of files from other programs, and the trackpad gesture.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/runtime/core/window_requests.hpp"
#include "quarn/quarn/runtime/input/action.hpp"
#include "quarn/quarn/runtime/input/input_click.hpp"
#include "quarn/quarn/runtime/input/press_clicks.hpp"
#include "quarn/quarn/runtime/selectable/unit_at.hpp"

namespace quarn::runtime {

// An element a drag of files is over, by key path, and whether it takes any dragged item.
struct DropMark {
    std::string key;
    bool accepts = false;
    bool operator==(const DropMark&) const = default;
};

struct DragState {
    std::optional<std::string> payload_key;
    // The drag of files from another program: whether one is over the window, a move queued
    // and not yet dispatched, the pointer, the paths carried (copied when it entered), the
    // element that would take the drop, and the element last told that the drag entered it
    // with the handler told (it hears the leave even when its element is gone).
    bool file_drag_active = false;
    bool drag_move_queued = false;
    std::optional<std::array<float, 2>> drag_point;
    std::vector<std::string> file_paths;
    std::optional<DropMark> drop_target;
    std::optional<DropMark> hovered_drop;
    el::HandlerFn<el::HoverSig> hovered_handler;
    std::shared_ptr<const void> data;
    std::int64_t a = 0, b = 0;
    std::uint32_t open = 0; // drags still running, for `action::order_drag_ends`
};

struct RejectedDrop {
    std::vector<std::string> paths;
    std::string text;
    bool ended = false;
};

struct HoverDelay {
    std::string key;
    double due = 0;
    bool deliver = false;
};

// What the last pass over the hover and press amounts read. A pass over the same inputs would
// change nothing, so it is skipped: the pass after paint, in a frame where paint moved nothing
// under the pointer, is then nearly free.
struct OverlayInputs {
    bool valid = false; // cleared when a pass leaves changes waiting (hover frozen)
    std::uint64_t node_generation = 0;
    std::size_t node_count = 0;
    float x = 0, y = 0;
    bool inside = false;
    bool pressing = false; // a primary or secondary press, on `press`
    std::string press;
    bool press_over = false;
    bool reduced_motion = false;
    std::optional<std::size_t> modal_root;
    // Elements with an overlay or a press scale and hover targets, by node index, and whether
    // each held the pointer.
    std::vector<std::uint32_t> watched;
    std::vector<std::uint8_t> under;
    std::uint64_t skipped = 0; // passes skipped, for tests and tooling
};

struct Hover {
    std::optional<std::string> key;   // the press target last reported under the pointer
    std::vector<std::string> hovered; // in hit-list order, lowest drawn first
    std::vector<std::string> shown;   // delayed elements currently shown as hovered
    bool frozen = false;              // layout moved under a still pointer; the set was kept
    bool motion_interrupted = false;
    // The window lost key status with the pointer over it: what it hovered has heard it left,
    // and the still pointer hovers nothing until it moves, is pressed or the window is active.
    bool withheld = false;
    std::uint8_t cursor = 0; // the cursor the window last applied
    std::vector<HoverDelay> delays;
    std::vector<std::uint64_t> painted_ids; // the node list's motion ids as the last paint saw it
    bool scrolling = false;                 // no hit testing for hover while set
    bool target = false;
    std::optional<double> tooltip_wake; // when the waiting tooltip shows
    OverlayInputs overlay_inputs;
};

// The tooltip the paint pass shows: its target's key, since when the pointer rests on it, and
// what is drawn (logical position and size).
struct TooltipState {
    std::optional<std::string> key;
    double entered = 0;
    std::string text;
    std::array<std::int32_t, 2> position{};
    std::array<float, 2> size{};
    bool shown = false;
    bool suppress = false; // input put it away: none until the pointer moves to another target
};

// A hover handler of an element that went away while hovered, kept for its leave.
struct RememberedLeave {
    std::string key;
    el::HandlerFn<el::HoverSig> handler;
};

// The element press in progress: where it is in the element's own coordinates, the element's
// size, where it started, the drag value the dispatcher carries and the press's click count.
struct HeldPress {
    std::string key;
    action::Point point, size, start, offset;
    float value = 0;
    std::uint32_t clicks = 0;
    std::uint8_t flags = 0;
    std::uint8_t cancelled = 0;
};

// A press remembered for a click series: on which element, when and where (window points).
struct PressMark {
    std::string key;
    double time = 0;
    std::array<float, 2> point{};
};

// A drag-out started by a press, waiting for the window to begin the native drag.
struct DragOutRequest {
    std::string key;
    std::shared_ptr<const void> item;
    std::array<float, 2> image_origin{}, image_size{};
    geometry::Rect rect{};
    std::array<float, 2> press_point{};
};

// The pointer's buttons: the press in progress and what the next press and release compare
// against. Window points and runtime seconds.
struct Press {
    std::optional<HeldPress> held;
    action::Button button;
    std::array<float, 2> window_pos{};
    double time = 0;
    double double_click_interval = 0.5;
    std::optional<PressMark> last_click; // a short click on an element with a double-click handler
    bool double_press = false;
    bool moved = false;    // went more than 4 points from the press along an axis
    bool scrolled = false; // content under the pressed element scrolled
    bool over = false;     // a release now would click
    bool left_during_press = false;
    bool drag_out_enabled = true;
    bool drag_out_armed = false;
    float drag_threshold = 4;
    std::optional<std::pair<std::string, std::size_t>> link; // the pressed link: path and index
    std::optional<PressMark> drag_region_click;
    window_requests::WindowDrag window_drag_request = window_requests::WindowDrag::None;
    std::optional<PressMark> select_click;
    std::uint8_t select_count = 0;
    selectable::SelectUnit select_unit = selectable::SelectUnit::Caret;
    bool still = false; // a press happened and the pointer has not moved since
    std::optional<DragOutRequest> pending_drag_out;
    std::optional<std::string> secondary; // the element of the secondary press held
    std::optional<std::size_t> secondary_link;
};

namespace pointer {

// The pointer record of one window's runtime. Window points and runtime seconds.
struct State {
    float x = 0, y = 0;
    bool inside = false;
    float last_x = 0, last_y = 0;
    Hover hover; // with the cursor the window last applied
    std::vector<RememberedLeave> remembered_leaves;
    TooltipState tooltip;
    Press press;
    input_click::InputClick input_click;
    press_clicks::PressClicks press_clicks;
    DragState drag;
    float drag_value = 0; // the value the current drag's handler left
    std::optional<action::DragEndRecord> pending_drag_end;
    RejectedDrop rejected_drop;
};

} // namespace pointer

} // namespace quarn::runtime
