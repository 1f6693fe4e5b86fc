#pragma once
// What the runtime's input steps and after-layout reports hand to the frame: one action per
// event or report, queued in order and stamped with the input time, drained by the frame in
// two passes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/secret.hpp"
#include "quarn/quarn/edit/ime/ime.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/input/keys/key_event.hpp"

namespace quarn::runtime::action {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The payloads, in kind order: the variant index is the kind number the frame tests.
struct WindowFocus {
    bool active = false;
};
struct Modifiers {
    std::uint32_t change = 0;
};
struct Focus {
    std::string key;
};
struct HoverFocus {
    std::optional<std::string> key;
};
struct ClickOutside {
    std::string key;
};
struct PointerMove {
    std::string key;
    float x = 0, y = 0;
};
struct PointerTarget {
    std::string key;
};
struct Hover {
    std::string key;
    bool entered = false;
};
struct SelectionChange {
    std::string key;
    std::shared_ptr<const void> selection;
    bool a = false, b = false;
};
struct ScrollEnd {
    std::string key;
    bool at_end = false;
};
struct FarFromEnd {
    std::string key;
    bool far = false;
};
struct VisibleRows {
    std::string key;
    std::size_t first = 0, end = 0;
};
struct Resize {
    std::string key;
    Rect rect;
};
struct WindowRect {
    std::string key;
    Rect rect;
};
struct Layout {
    std::string key;
    Rect rect;
    bool flag = false;
};
struct Click {
    std::string key;
    float x = 0, y = 0;
    std::uint32_t count = 1;
};
struct DoubleClick {
    std::string key;
};
struct LinkClick {
    std::string key;
    std::size_t link = 0;
};
struct LinkMenu {
    std::string key;
    std::size_t link = 0;
    float x = 0, y = 0;
};
struct SecondaryClick {
    std::string key;
    float x = 0, y = 0;
};
struct Drag {
    std::string key;
    float x = 0, y = 0;
    std::uint8_t phase = 0;
};
struct DragStart {
    std::string key;
};
struct DragEnd {
    std::string key;
    std::uint8_t flag = 0;
};
struct FileDrag {
    float x = 0, y = 0;
    std::vector<std::string> paths;
    std::uint8_t phase = 0;
};
struct KeyDown {
    edit::keys::KeyEvent event;
};
struct KeyUp {
    edit::keys::KeyEvent event;
};
struct Wheel {
    float dx = 0, dy = 0;
    std::uint8_t phase = 0;
    std::uint64_t gesture = 0;
};
struct Gesture {
    std::uint8_t kind = 0;
    float scale = 0, rotation = 0;
    bool double_tap = false;
    std::string key;
};
struct Ime {
    edit::ime::Ime event;
};
struct Paste {
    base::SecretString text;
    std::optional<std::string> html;
};
struct Pending {
    std::uint64_t number = 0;
    std::shared_ptr<const void> answer;
};
struct FileDialog {
    std::uint64_t number = 0;
    std::shared_ptr<const void> result;
};
struct TextPress {
    std::string key;
    float x = 0, y = 0;
    std::uint8_t unit = 0;
};
struct Unfocus {};

using Action =
    std::variant<WindowFocus, Modifiers, Focus, HoverFocus, ClickOutside, PointerMove, PointerTarget, Hover,
                 SelectionChange, ScrollEnd, FarFromEnd, VisibleRows, Resize, WindowRect, Layout, Click,
                 DoubleClick, LinkClick, LinkMenu, SecondaryClick, Drag, DragStart, DragEnd, FileDrag,
                 KeyDown, KeyUp, Wheel, Gesture, Ime, Paste, Pending, FileDialog, TextPress, Unfocus>;

// Kind numbers the frame tests.
namespace kind {
inline constexpr std::size_t POINTER_TARGET = 6;
inline constexpr std::size_t VISIBLE_ROWS = 11;
inline constexpr std::size_t WINDOW_RECT = 13;
inline constexpr std::size_t LAYOUT = 14;
inline constexpr std::size_t DRAG_START = 21;
inline constexpr std::size_t DRAG_END = 22;
inline constexpr std::size_t FILE_DRAG = 23;
inline constexpr std::size_t GESTURE = 27;
} // namespace kind
static_assert(std::variant_size_v<Action> == 34);
static_assert(std::is_same_v<std::variant_alternative_t<kind::GESTURE, Action>, Gesture>);
static_assert(std::is_same_v<std::variant_alternative_t<kind::POINTER_TARGET, Action>, PointerTarget>);

inline std::size_t kind_of(const Action& a) { return a.index(); }

struct QueuedAction {
    Action action;
    std::optional<input_time::Instant> time;
};

// A drag end owed from outside the frame; it becomes a `DragEnd` with the same key and flag.
struct DragEndRecord {
    std::string key;
    std::uint8_t flag = 0;
};

class ActionQueue {
  public:
    // Appends the action stamped with this thread's input time.
    void push(Action action);
    // Appends a report of kind `VisibleRows`, `WindowRect` or `Layout` after removing the one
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
