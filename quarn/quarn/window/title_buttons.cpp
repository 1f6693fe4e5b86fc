/*
 * Lays out the round buttons of a title bar and turns pointer positions into looks and actions.
 * The free functions work on a fixed row of three, while Group keeps the spots arranged from a
 * parsed layout and a window width, and tests points against those. A press stores the held disc,
 * moves update whether the pointer is over it, and the release clears it and reports a button if
 * it ends on the same disc. Calls that return a bool for a change say whether the looks may
 * differ.
 */
#include "quarn/quarn/window/title_buttons.hpp"

#include <algorithm>
#include <utility>

namespace quarn::window::title_buttons {

namespace {

bool in_disc(const Spot& s, float px, float py) {
    const float r = DISC / 2;
    const float dx = px - (s.x + r), dy = py - (s.y + r);
    return dx * dx + dy * dy <= r * r;
}

// The room `count` discs take from the edge they keep `inset` from.
float room(float inset, std::size_t count) {
    // Three discs at inset 20 take 20 + 2 × 20 + 12 = 72. Zero is handled apart because count - 1
    // would wrap round.
    return count == 0 ? 0.0f : inset + float(count - 1) * SPACING + DISC;
}

} // namespace

std::array<Spot, 3> place(float x, float y) {
    return {Spot{Button::Close, x, y}, Spot{Button::Minimise, x + SPACING, y},
            Spot{Button::Zoom, x + 2 * SPACING, y}};
}

std::optional<Button> at(float x, float y, float px, float py) {
    for (const Spot& s : place(x, y))
        if (in_disc(s, px, py))
            return s.button;
    return std::nullopt;
}

Layout parse_layout(std::string_view text) {
    Layout out;
    // A default Layout may already hold buttons on the left.
    out.left.clear();
    std::vector<Button>* side = &out.left;
    std::size_t start = 0;
    // The end itself is included, so empty text or a trailing separator gives one last empty name,
    // which matches no button.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(",:", start), text.size());
        const std::string_view name = text.substr(start, end - start);
        std::optional<Button> b;
        if (name == "close")
            b = Button::Close;
        else if (name == "minimize")
            b = Button::Minimise;
        else if (name == "maximize")
            b = Button::Zoom;
        const auto named = [&](const std::vector<Button>& v) {
            return std::find(v.begin(), v.end(), *b) != v.end();
        };
        // The test of b must come first, since named reads its value.
        if (b && !named(out.left) && !named(out.right))
            side->push_back(*b);
        if (end < text.size() && text[end] == ':')
            side = &out.right;
        start = end + 1;
    }
    return out;
}

Group::Group(float x, float y) : x_(x), y_(y) { arrange(layout_, 0); }

bool Group::arrange(const Layout& layout, float width) {
    std::vector<Spot> spots;
    for (std::size_t i = 0; i < layout.left.size(); ++i)
        spots.push_back({layout.left[i], x_ + float(i) * SPACING, y_});
    // With inset 20, width 400 and two discs, the first starts at 400 - 52 = 348 and the last ends
    // at 380, 20 from the edge.
    const float first_right = width - room(x_, layout.right.size());
    for (std::size_t i = 0; i < layout.right.size(); ++i)
        spots.push_back({layout.right[i], first_right + float(i) * SPACING, y_});
    layout_ = layout;
    width_ = width;
    if (spots == spots_)
        return false;
    spots_ = std::move(spots);
    return true;
}

float Group::leading_room() const { return room(x_, layout_.left.size()); }

float Group::trailing_room() const { return room(x_, layout_.right.size()); }

std::optional<Button> Group::at(float px, float py) const {
    for (const Spot& s : spots_)
        if (in_disc(s, px, py))
            return s.button;
    return std::nullopt;
}

Look Group::look(Button b) const {
    if (held_ == b && held_inside_)
        return Look::Pressed;
    // While a press is held, the marks stay: the pointer is on its way back or away.
    return hovered_ || held_ ? Look::Marked : Look::Plain;
}

bool Group::over_group(float px, float py) const {
    if (py < y_ || py >= y_ + DISC)
        return false;
    // The band each side's discs sit in, gaps included, so moving from one disc to the next
    // keeps the marks.
    const float left = leading_room(), right = width_ - trailing_room();
    return (!layout_.left.empty() && px >= x_ && px < left) ||
           (!layout_.right.empty() && px >= right && px < width_ - x_);
}

bool Group::set_active(bool active) { return std::exchange(active_, active) != active; }

bool Group::move(float px, float py) {
    const bool hovered = over_group(px, py);
    // Without the check on held_, a point on no disc would equal an empty held_ and count as
    // inside.
    const bool inside = held_ && at(px, py) == held_;
    const bool changed = hovered != hovered_ || inside != held_inside_;
    hovered_ = hovered;
    held_inside_ = inside;
    return changed;
}

// The press itself stays held, so coming back onto its disc darkens it again.
bool Group::leave() {
    const bool changed = hovered_ || held_inside_;
    hovered_ = false;
    held_inside_ = false;
    return changed;
}

bool Group::press(float px, float py) {
    const std::optional<Button> b = at(px, py);
    if (!b)
        return false;
    held_ = b;
    held_inside_ = true;
    hovered_ = true;
    return true;
}

Group::Release Group::release(float px, float py) {
    if (!held_)
        return {};
    // The hold ends wherever the release lands; off its disc, the release is still taken but
    // carries no action.
    const Button b = *std::exchange(held_, std::nullopt);
    held_inside_ = false;
    hovered_ = over_group(px, py);
    return {true, at(px, py) == b ? std::optional<Button>(b) : std::nullopt};
}

} // namespace quarn::window::title_buttons
