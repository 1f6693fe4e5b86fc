/*
 * Keeps a pane's width, open flag and peek state consistent while they are changed, and recognises
 * the sidebar chords. Widths are rounded and held within the limits on every path, and dragging
 * combines the opening and width rules, so one drag can collapse the pane and bring it back.
 */
#include "quarn/kit/shell/pane.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace quarn_kit::shell::pane {

using quarn::keys::KeyKind;

namespace {

float clamp_round(float w, float lo, float hi) { return std::clamp(std::round(w), lo, hi); }

} // namespace

PaneState PaneState::make(float w) {
    PaneState p;
    p.preferred = p.default_width = w;
    p.width = clamp_round(w, p.min, p.max);
    return p;
}

void PaneState::range(float new_min, float new_max) {
    // Clamping needs max to be at least min, so min is settled first. Starting from the preferred
    // width lets a pane of 300 squeezed to 200 regain 300 when the limits widen.
    min = std::max(new_min, 1.0f);
    max = std::max(new_max, min);
    width = clamp_round(preferred, min, max);
}

void PaneState::reset_width() { width = clamp_round(default_width, min, max); }

void PaneState::set_width(float w) {
    if (std::isfinite(w))
        width = clamp_round(w, min, max);
}

void PaneState::drag_to(float w) {
    // With min 160, a drag to 70 collapses the pane, while 100 opens it at 160.
    if (w < min * 0.5f) {
        if (open) {
            open = false;
            peek = Peek::None;
        }
        return;
    }
    if (!open)
        set_open(true);
    set_width(w);
}

void PaneState::set_open(bool on) {
    if (on == open)
        return;
    peek = on && peek == Peek::FloatingIn ? Peek::Pinned : Peek::None;
    open = on;
}

bool is_sidebar_toggle(const quarn::keys::KeyEvent& e) {
    char32_t c;
    if (e.key.kind() == KeyKind::Command)
        c = e.key.command_char();
    else if (e.key.kind() == KeyKind::Text && e.key.text().size() == 1)
        c = static_cast<unsigned char>(e.key.text()[0]);
    else
        return false;
    if (e.mods.alt())
        return false;
    return (c == U'b' && e.mods.shift() && !e.mods.control()) ||
           (c == U's' && e.mods.control() && !e.mods.shift());
}

std::ostream& operator<<(std::ostream& out, Peek peek) {
    switch (peek) {
    case Peek::None:
        return out << "none";
    case Peek::FloatingIn:
        return out << "floating in";
    case Peek::SlidingAway:
        return out << "sliding away";
    case Peek::Pinned:
        return out << "pinned";
    }
    return out << "peek " << int(peek);
}

} // namespace quarn_kit::shell::pane
