#pragma once
// The close, minimise and zoom buttons a window with its own title bar draws: 12-point discs
// 20 points apart, at the chrome's position from the window's top-left corner, or from its
// top-right corner for those the desktop puts on the right; hit-tested before the runtime sees
// a press, and the look each one has as the pointer moves over them and presses them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn::window::title_buttons {

inline constexpr float DISC = 12;
inline constexpr float SPACING = 20;

enum class Button : std::uint8_t { Close = 0, Minimise = 1, Zoom = 2 };

// A disc's top-left corner, in points of the window's content.
struct Spot {
    Button button;
    float x, y;
    bool operator==(const Spot&) const = default;
};

// The three discs of buttons placed at (x, y), left to right.
std::array<Spot, 3> place(float x, float y);

// Where the group ends on the right: content may start past it.
inline float right_edge(float x) { return x + 2 * SPACING + DISC; }

// The button whose disc holds the point (px, py), if any.
std::optional<Button> at(float x, float y, float px, float py);

// Which buttons the title bar shows on each side, left to right on each. The default is the
// window's own look: all three on the left.
struct Layout {
    std::vector<Button> left{Button::Close, Button::Minimise, Button::Zoom};
    std::vector<Button> right;
    friend bool operator==(const Layout&, const Layout&) = default;
};

// The layout the desktop's "Gtk/DecorationLayout" names ("close,minimize:maximize"): the names
// before the colon go on the left, those after it on the right. "close", "minimize" and
// "maximize" are the buttons; other names ("icon", "menu", "appmenu", "spacer") take no place
// here, and a button named twice shows where it is first named. Without a colon everything is
// on the left.
Layout parse_layout(std::string_view text);

// What a disc looks like: its colour alone; its mark too (the pointer is over the group, as
// the marks say what each disc does before it is pressed); darkened while a press on it is
// held over it.
enum class Look : std::uint8_t { Plain, Marked, Pressed };

// One window's buttons and the pointer over them. A press that lands on a disc belongs to the
// buttons, not the content, until its release; the release acts only on the disc it started
// on, and only when it ends there (a press dragged off a disc is cancelled, as a button's is).
class Group {
  public:
    Group(float x, float y);

    float x() const { return x_; }
    float y() const { return y_; }
    // The discs where they are now, left to right.
    const std::vector<Spot>& spots() const { return spots_; }
    // Lays the buttons out for content `width` points wide: those on the right keep the
    // chrome's inset from its right edge. True when a disc moved, came or went.
    bool arrange(const Layout& layout, float width);
    // The room the buttons take from the content's left and right edges: the inset, the discs
    // and their spacing; 0 for a side without buttons.
    float leading_room() const;
    float trailing_room() const;
    // The button whose disc holds (px, py), if any.
    std::optional<Button> at(float px, float py) const;

    // Whether the discs are drawn in their colours (the window is the active one) or grey.
    bool active() const { return active_; }
    Look look(Button b) const;

    // Each answers whether the look of some disc changed.
    bool set_active(bool active);
    bool move(float px, float py);
    bool leave();
    // A primary press at (px, py): true when a disc took it.
    bool press(float px, float py);
    struct Release {
        bool taken = false;           // the press was the buttons'
        std::optional<Button> action; // released on the disc it started on
    };
    Release release(float px, float py);
    bool holding() const { return held_.has_value(); }

  private:
    bool over_group(float px, float py) const;

    float x_, y_;
    Layout layout_;
    float width_ = 0;
    std::vector<Spot> spots_;
    bool active_ = true;
    bool hovered_ = false;
    std::optional<Button> held_;
    bool held_inside_ = false;
};

} // namespace quarn::window::title_buttons
