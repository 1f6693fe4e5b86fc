#pragma once
// What the runtime's input steps and after-layout reports hand to the frame: one action per
// event or report, queued in order and stamped with the input time, drained by the frame in
// two passes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/secret.hpp"
#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/edit/ime/ime.hpp"
#include "quarn/quarn/el/drag_phase.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/input/modifier_keys.hpp"

namespace quarn::runtime::action {

// A rectangle as x, y, width and height, in window points.
using Frame = geometry::Rect;

using Point = geometry::Point;

// Handlers read the kind's number from a handler context's `button`, so the numbers stay.
enum class ButtonKind : std::uint16_t {
    Primary = 0,
    Secondary = 1,
    Middle = 2,
    Back = 3,
    Forward = 4,
    Other = 5
};
std::ostream& operator<<(std::ostream& out, ButtonKind kind);

// A pointer button: its kind and, for `Other` only, the platform's button number. Packed into a
// handler context's `button` as kind in the low half, number in the high half.
struct Button {
    ButtonKind kind = ButtonKind::Primary;
    std::uint16_t number = 0;
    std::uint32_t packed() const {
        return std::uint32_t{static_cast<std::uint16_t>(kind)} | (std::uint32_t{number} << 16);
    }
    friend bool operator==(const Button&, const Button&) = default;
};

// The native menu's command that a key equivalent left behind for the key being handled.
struct MenuCommand {
    enum class Kind : std::uint8_t { None = 0, CloseWindow = 1, Minimise = 2, Item = 3 };
    Kind kind = Kind::None;
    std::shared_ptr<const std::function<void()>> action; // an item's
};
std::ostream& operator<<(std::ostream& out, MenuCommand::Kind kind);

// The payloads, in kind order: the variant index is the kind number the frame tests.
struct WindowFocus {
    bool active = false;
};
struct KeyInputEntry {
    MenuCommand menu;
    quarn::keys::KeyEvent event;
    char32_t base_character = 0x110000; // none
};
struct KeyInput {
    std::optional<KeyInputEntry> entry;
    modifier_keys::ModifierChange change;
};
struct Focus {
    std::string key;
};
struct HoverFocus {
    std::optional<std::string> key; // none: the pointer left every focus-on-hover element
};
struct ClickOutside {
    std::string key; // the open modal
};
struct PointerMove {
    std::string key;
    Point point; // in the element's own coordinates
    Point window_point;
};
struct HoverTarget {
    std::string key;
};
struct Hover {
    std::string key;
    bool entered = false;
};
struct SelectionChange {
    std::string key;
    std::shared_ptr<const void> content; // the selection code's content record
    bool had_selection = false;
    bool selecting = false;
};
struct ScrollAtEnd {
    std::string key;
    bool at_end = false;
};
struct ScrollPast {
    std::string key;
    bool past = false;
};
struct VisibleRows {
    std::string key;
    std::uint64_t first = 0, end = 0;
};
struct Resize {
    std::string key;
    Frame rect;
};
struct LayoutAnswer {
    std::string key;
    Frame rect;
};
struct Rect {
    std::string key;
    Frame rect;
    bool moved = false;
};
struct Click {
    std::string key;
    Button button;
};
struct DoubleClick {
    std::string key;
};
struct Link {
    std::string key;
    std::uint64_t link = 0;
};
struct LinkSecondary {
    std::string key;
    std::uint64_t link = 0;
    Point point;
};
struct SecondaryClick {
    std::string key;
    Point point;
    Point window_point;
};
using DragPhase = el::DragPhase;
struct Drag {
    std::string key;
    Button button;
    Point point, size, start, offset;
    float value = 0;
    std::uint32_t clicks = 0;
    DragPhase phase = DragPhase::Start;
    std::uint8_t cancelled = 0;
};
struct DragStart {
    std::string key;
};
namespace drag_outcome {
inline constexpr std::uint8_t COPIED = 0;
inline constexpr std::uint8_t MOVED = 1;
inline constexpr std::uint8_t LINKED = 2;
inline constexpr std::uint8_t CANCELLED = 3;
} // namespace drag_outcome
struct DragEnd {
    std::string key;
    std::uint8_t outcome = drag_outcome::CANCELLED;
};
// Over the window, its target may have changed; moved inside the same target; the drop; left
// the window or given up.
enum class FileDragStage : std::uint8_t { Over = 0, Moved = 1, Drop = 2, Left = 3 };
std::ostream& operator<<(std::ostream& out, FileDragStage stage);

struct FileDrag {
    FileDragStage stage = FileDragStage::Over;
    std::vector<std::string> paths; // over the window and at the drop
    std::optional<Point> point;     // none: the platform gave no position
};
struct KeyPress {
    quarn::keys::KeyEvent event;
    std::uint8_t repeat = 0;
};
struct KeyRelease {
    quarn::keys::KeyEvent event;
};
struct Wheel {
    std::vector<std::string> targets; // innermost first
    Point delta;
    Point point;
    std::uint8_t phase = 0;
    quarn::keys::Modifiers modifiers;
    bool continued = false;
    bool precise = false;
    std::uint64_t gesture = 0;
};
enum class GestureKind : std::uint8_t { Pinch = 0, Rotation = 1, DoubleTap = 2 };
std::ostream& operator<<(std::ostream& out, GestureKind kind);

struct Gesture {
    std::vector<std::string> targets;
    GestureKind gesture = GestureKind::Pinch;
    float scale = 0, rotation = 0;
    Point point;
    std::uint8_t phase = 0;
};
struct Ime {
    edit::ime::Ime event;
};
struct Paste {
    base::SecretString text;
    std::optional<base::SecretString> html;
    // Where the paste was asked for: none for a scripted paste, which goes wherever focus is
    // when it arrives; else the key of the text input focused then, or none when no input had
    // focus (a paste for the window). A paste asked for one place never lands in another.
    std::optional<std::optional<std::string>> target;
};
struct RequestResult {
    std::shared_ptr<const void> result;
    std::uint64_t request = 0;
};
struct FileDialogResult {
    std::shared_ptr<const void> result;
    std::uint64_t request = 0;
};
struct TextPress {
    std::string key;
    Point point;
};
struct Blur {};

using Action = std::variant<WindowFocus, KeyInput, Focus, HoverFocus, ClickOutside, PointerMove, HoverTarget,
                            Hover, SelectionChange, ScrollAtEnd, ScrollPast, VisibleRows, Resize,
                            LayoutAnswer, Rect, Click, DoubleClick, Link, LinkSecondary, SecondaryClick, Drag,
                            DragStart, DragEnd, FileDrag, KeyPress, KeyRelease, Wheel, Gesture, Ime, Paste,
                            RequestResult, FileDialogResult, TextPress, Blur>;

namespace detail {
// The place of T among the payloads; their count when it is none of them.
template <class T, class... Payloads>
consteval std::size_t kind_in(const std::variant<Payloads...>*) {
    constexpr bool same[] = {std::is_same_v<T, Payloads>...};
    std::size_t k = 0;
    while (k < sizeof...(Payloads) && !same[k])
        ++k;
    return k;
}
} // namespace detail

// A payload's kind number: its place in Action, as traces and probes print it. Code tests kinds
// by type with `is`, never by number.
template <class T>
consteval std::size_t kind_of() {
    constexpr std::size_t k = detail::kind_in<T>(static_cast<const Action*>(nullptr));
    static_assert(k < std::variant_size_v<Action>, "not an action payload");
    return k;
}
static_assert(kind_of<WindowFocus>() == 0 && kind_of<Gesture>() == 27 && kind_of<Blur>() == 33);
static_assert(std::variant_size_v<Action> == 34);

// Whether the action is one of the payloads named.
template <class... Kinds>
bool is(const Action& a) {
    return (std::holds_alternative<Kinds>(a) || ...);
}

inline std::size_t kind_of(const Action& a) { return a.index(); }

struct QueuedAction {
    Action action;
    std::optional<input_time::Instant> time;
};

// A drag end owed from outside the frame; it becomes a `DragEnd` with the same key and outcome.
struct DragEndRecord {
    std::string key;
    std::uint8_t outcome = drag_outcome::CANCELLED;
};

class ActionQueue {
  public:
    // Appends the action stamped with this thread's input time.
    void push(Action action);
    // Appends a report of kind `VisibleRows`, `LayoutAnswer` or `Rect` after removing the one
    // of the same kind and key still waiting, so at most one waits per kind and key.
    void push_report(Action report);
    // Puts an already stamped entry back unchanged.
    void push_queued(QueuedAction entry);
    // Places the batch, in its order, in front of the waiting entries.
    void prepend(std::vector<QueuedAction> batch);
    // Removes and returns the action at `index`; an index past the end stops the program.
    Action remove(std::size_t index);
    // Moves the whole content out, leaving the queue empty.
    std::vector<QueuedAction> take();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<QueuedAction>& entries() const { return entries_; }

  private:
    std::vector<QueuedAction> entries_;
};

// Places the drag ends owed to open drags before each drag start, leftover ends last, and
// keeps `open` counting the drags still running.
std::vector<QueuedAction> order_drag_ends(std::vector<QueuedAction> entries, std::vector<DragEndRecord> ends,
                                          std::uint32_t& open);

// Drag ends recorded outside any frame (by window callbacks), waiting for the next frame; a
// vacant slot ends the list.
using QueuedEvents = std::vector<std::optional<DragEndRecord>>;

// Moves the records up to the first vacant slot out, in order, and empties the queue: what
// follows a vacant slot is dropped with it.
std::vector<DragEndRecord> drain_queued_events(QueuedEvents& queue);

// The key a report carries, for the kinds that are kept unique per key; none otherwise.
const std::string* report_key(const Action& a);

} // namespace quarn::runtime::action
