#pragma once
// An overlay panel's pointer state: which clicks it takes (all, none, or those in its regions),
// a press it captured and the release it may never hear, and where the pointer moved. The
// platform polls the pointer at the display rate while the panel needs it and feeds the
// results here; fades carry a generation so that a later show or hide voids an older fade's end.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

// A file that brought in Xlib's `None` macro first (one built together with this one) still
// reads `InputMode::None` here.
#pragma push_macro("None")
#undef None

namespace quarn::window::panel {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// None lets every click through, All takes every one, Regions only those in a region. Legacy
// exists only in the options.
enum class InputMode : std::uint8_t { Legacy = 0, None = 1, Regions = 2, All = 3 };

std::string_view name(InputMode m);
// Legacy becomes All for an interactive panel and None otherwise.
InputMode resolve(InputMode m, bool interactive);

// Points from the panel's top-left.
struct Pos {
    float x = 0, y = 0;
    bool operator==(const Pos&) const = default;
};

// A point lies in a region when left ≤ x < right and top ≤ y < bottom.
struct Region {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool contains(Pos p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    bool operator==(const Region&) const = default;
};

struct Click {
    float x = 0;
    bool down = false;
    float y = 0;
};

// How long a captured press waits for its release once the button is seen up: longer while a
// release is still queued, so the queue drains first.
inline constexpr std::chrono::milliseconds STALE_CAPTURE{100};
inline constexpr std::chrono::milliseconds STALE_CAPTURE_QUEUED{2000};

struct PanelInput {
    std::vector<Region> regions;
    std::optional<std::uint8_t> cursor; // the cursor asked for while the pointer is over the panel
    std::deque<Click> clicks;
    std::optional<std::pair<Instant, Pos>> release_noticed;
    std::optional<Pos> pending_move;
    std::optional<Pos> last_position;
    std::optional<Pos> pending_release;
    std::optional<std::uint32_t> screen; // the screen last found under the pointer
    InputMode input_mode = InputMode::All;
    bool captured = false;
    bool inside = false;
    bool track_screen = false;

    // The panel takes a click at p: captured, All, or Regions with p in a region.
    bool takes(Pos p) const;
};

// What the platform read for one poll.
struct PollInput {
    Pos local; // the pointer from the panel's top-left
    bool left_down = false;
    float width = 0, height = 0; // the panel's frame
    Instant now{};
    bool ignoring = false;                     // the window lets clicks through now
    std::optional<std::uint32_t> screen_under; // with track_screen: the screen holding the pointer
};

struct PollResult {
    std::optional<bool> ignore; // set when click-through must flip to this
    bool moved = false;         // last_position and pending_move were set: call on_move
    bool screen_changed = false;
};

PollResult poll(PanelInput& in, const PollInput& p);

// A press or release on the panel's own window; false when the panel lets it through.
bool press(PanelInput& in, Pos at, bool down);

// The monitors (the poll) run while the panel is shown and tracks the pointer, takes regions,
// holds a capture or shows a cursor.
bool monitors_needed(const PanelInput& in, bool shown, bool track_pointer);

// Hiding forgets the pointer; true when a cursor was set (the arrow must come back).
bool reset_on_hide(PanelInput& in);

struct Visibility {
    std::uint64_t generation = 0; // raised by every show and hide
    bool visible = false;
    bool exclude_from_capture = false;
};

// The end of a fade tagged with `generation`: nothing when a show or hide came after it.
struct FadeEnd {
    bool order_out = false;
    bool readable = false; // capture may see the panel again
};
std::optional<FadeEnd> fade_completed(Visibility& v, bool& fading, std::uint64_t generation, bool to_zero,
                                      bool order_out);

} // namespace quarn::window::panel

#pragma pop_macro("None")
