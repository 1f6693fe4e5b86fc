#pragma once
// What the pointer handling of text inputs keeps between events: the last press (to count
// clicks), the input being drag-selected, the queued clicks, and the unit and range of the
// current press.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quarn/quarn/runtime/selectable/unit_at.hpp"

namespace quarn::runtime::input_click {

enum class ClickKind : std::uint8_t {
    Press = 0,
    ExtendPress = 1, // Shift held: extends the selection
    Drag = 2,
    DroppedDrag = 3,
};

struct Click {
    std::string key;
    ClickKind kind = ClickKind::Press;
    std::uint8_t count = 1; // 1-3
    friend bool operator==(const Click&, const Click&) = default;
};

struct LastPress {
    std::string key;
    double time = 0; // seconds on the input clock
    float x = 0, y = 0;
};

// Presses further apart than this, in points on either axis, start a new series.
inline constexpr float CLICK_SLOP = 4.0f;

class InputClick {
  public:
    std::deque<Click> queue;
    std::optional<LastPress> last;
    std::uint8_t count = 0;
    std::optional<std::string> drag;
    std::pair<std::size_t, std::size_t> anchor{0, 0};
    bool pressing = false;
    selectable::SelectUnit unit = selectable::SelectUnit::Caret;

    // A press on the text input `key`; queues it and returns its click count. The caller
    // queues the press action.
    std::uint8_t press(std::string_view key, double time, float x, float y, bool extend,
                       double double_click_interval);
    // A pointer move while pressing: leaving the square around the press ends the series;
    // queues a drag step for the dragged input, or drops the drag when that input is gone.
    // Returns whether a drag step was queued (the caller then queues an action).
    bool pointer_move(float x, float y, bool drag_input_present);
    // The click to dispatch to `key`: the front of the queue when it names `key`, else a
    // single plain press.
    Click take_for(std::string_view key);

    void clear_last() { last.reset(); }
    void clear();
    void drop_drag();
    bool end_press();
    void on_focus_change(const std::optional<std::string_view>& focus);

  private:
    void drop_queued_drags();
};

} // namespace quarn::runtime::input_click
