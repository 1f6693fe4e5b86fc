/*
 * Keeps the stacking order, the key window and the active state consistent while windows ask for
 * changes. Windows are named by their index in the list, which never reorders; only the order
 * vector does, and it is sorted again after each raise so that floating windows end up on top.
 * Settle collects what each window asks for, passes it to raise_and_focus and then picks a new key
 * window if the old one can no longer be key. Hit tests and element lookups share the snapped
 * origin, so they agree on where a window lies.
 */
#include "quarn/quarn/desktop/window_stack.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/round.hpp"

namespace quarn::desktop {

namespace {

// The sort must be stable, as it keeps the order within each layer: with A and C floating, A, B, C
// becomes B, A, C.
void float_up(WindowStack& s) {
    std::stable_sort(s.order.begin(), s.order.end(),
                     [&](std::size_t a, std::size_t b) { return !s.at(a).floats() && s.at(b).floats(); });
}

std::optional<std::size_t> topmost_key_candidate(const WindowStack& s) {
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it)
        if (s.can_be_key(*it))
            return *it;
    return std::nullopt;
}

void print_note(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

} // namespace

WindowStack::WindowStack(std::vector<std::unique_ptr<DesktopWindow>> list, Point output_origin,
                         float output_scale)
    : windows(std::move(list)), origin(output_origin), scale(output_scale), note(print_note) {
    for (std::size_t i = 0; i < windows.size(); ++i)
        order.push_back(i);
    // Has to come before the key window is chosen, since that takes the topmost candidate of the
    // final order.
    float_up(*this);
    key = topmost_key_candidate(*this);
    if (key && active)
        at(*key).set_active(true);
}

bool WindowStack::can_be_key(std::size_t i) const { return at(i).is_visible() && !at(i).passes_pointer(); }

Point WindowStack::snapped_origin(std::size_t i) const {
    const Rect f = at(i).frame();
    // The offset from the output is rounded in pixels and turned back into points: 10.3 at scale 2
    // is 20.6 pixels, rounded to 21, so 10.5 points.
    return {base::round_half_away((f.x - origin.x) * scale) / scale,
            base::round_half_away((f.y - origin.y) * scale) / scale};
}

void WindowStack::raise(std::size_t i) {
    // Appending puts the window above everything; the sort then moves an ordinary one back to just
    // below the floating ones.
    std::erase(order, i);
    order.push_back(i);
    float_up(*this);
}

Point WindowStack::to_local(std::size_t i, Point output) const {
    const Point o = snapped_origin(i);
    return {output.x - o.x, output.y - o.y};
}

std::optional<std::size_t> window_at(const WindowStack& s, Point p) {
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it) {
        const std::size_t i = *it;
        if (!s.can_be_key(i))
            continue;
        const Point o = s.snapped_origin(i);
        const Rect f = s.at(i).frame();
        // Left and top edges count as inside, right and bottom ones do not, so windows that touch
        // never both claim a point.
        if (o.x <= p.x && p.x < o.x + f.width && o.y <= p.y && p.y < o.y + f.height)
            return i;
    }
    return std::nullopt;
}

void raise_and_focus(WindowStack& s, std::size_t i, bool raise, bool make_key) {
    if (raise && s.at(i).is_visible())
        s.raise(i);
    if (!make_key || !s.can_be_key(i))
        return;
    // Without this, the window that is already key would be told again that it is active. An
    // inactive application goes on, since taking the key also activates it.
    if (s.active && s.key == i)
        return;
    // The old key window hears that it lost the focus before the new one gains it.
    if (s.active && s.key)
        s.at(*s.key).set_active(false);
    s.at(i).set_active(true);
    s.key = i;
    s.active = true;
}

void settle(WindowStack& s, const virtual_desktop::VirtualDesktop& desktop, double t) {
    for (int pass = 1;; ++pass) {
        for (std::size_t i = 0; i < s.windows.size(); ++i) {
            // A request one window causes in an earlier one of the list is served in the next
            // pass.
            const Asked asked = s.at(i).service_requests(desktop, t);
            raise_and_focus(s, i, asked.raise, asked.make_key);
        }
        if (!s.key || !s.can_be_key(*s.key)) {
            // The old index is kept so that both windows are told, and only if the key really
            // changed while the application is active.
            const auto old = s.key;
            s.key = topmost_key_candidate(s);
            if (s.active && old != s.key) {
                if (old)
                    s.at(*old).set_active(false);
                if (s.key)
                    s.at(*s.key).set_active(true);
            }
            // The pointer can't stay with a window that went away.
            if (s.hover && !s.at(*s.hover).is_visible())
                s.hover.reset();
            if (s.capture && !s.at(*s.capture).is_visible())
                s.capture.reset();
        }
        const bool pending =
            std::ranges::any_of(s.windows, [](const auto& w) { return w->has_pending_requests(); });
        if (!pending)
            return;
        if (pass == SETTLE_PASSES) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "quarn: windows still made requests of each other after %d passes at t = %.3f; the "
                          "rest wait a frame",
                          SETTLE_PASSES, t);
            s.note(text);
            return;
        }
    }
}

base::Result<Point> key_target_point(const WindowStack& s, std::string_view key) {
    const auto ask = [&](std::size_t i) -> std::optional<Point> {
        if (!s.at(i).is_visible())
            return std::nullopt;
        const auto local = s.at(i).point_of_key(key);
        if (!local)
            return std::nullopt;
        const Point o = s.snapped_origin(i);
        return Point{local->x + o.x, local->y + o.y};
    };
    if (s.key)
        if (auto p = ask(*s.key))
            return *p;
    // The key window was already asked, so it is skipped here. Without a key window the comparison
    // holds for every index, and all are asked from the top.
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it)
        if (*it != s.key)
            if (auto p = ask(*it))
                return *p;
    return base::Error::new_with(base::Code::NotFound,
                                 "script: no element with key " + std::string(key) + " in a visible window");
}

} // namespace quarn::desktop
