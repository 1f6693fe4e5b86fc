/*
 * Sends one script event to the windows it concerns. Marks, focus changes, reopens, menu picks,
 * chords and answers need no position; other kinds are first resolved to an output point, then go
 * to the key window, the captured window or the one under the point. The stack carries state from
 * event to event: a press sets the press point, hover, capture and key window, moves follow the
 * capture, and a release clears it. Events must therefore be routed in script order.
 */
#include "quarn/quarn/desktop/route.hpp"

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace quarn::desktop {

namespace {

using namespace tooling::kind;
using tooling::Ev;

base::Error failed(std::string text) {
    return base::Error::new_with(base::Code::InvalidParams, std::move(text));
}

// The key window first, then the others from the top of the stack.
std::vector<std::size_t> key_first(const WindowStack& s) {
    std::vector<std::size_t> out;
    if (s.key)
        out.push_back(*s.key);
    // With order {0, 1, 2} and key 1 the result is 1, 2, 0. Without a key window, every index
    // differs from the empty optional, so the whole stack is listed from the top.
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it)
        if (*it != s.key)
            out.push_back(*it);
    return out;
}

// Offers to each window in turn until one takes it; else the first refusal, prefixed.
template <class F>
base::Result<void> first_taker(const WindowStack& s, std::string_view prefix, F&& offer) {
    // Only the first refusal is kept: it comes from the key window if there is one, and later
    // windows must not replace it.
    std::optional<std::string> first_error;
    for (const std::size_t i : key_first(s)) {
        auto r = offer(s.at(i));
        if (r.ok())
            return base::ok();
        if (!first_error)
            first_error = r.error().message;
    }
    return failed(std::string(prefix) + first_error.value_or("no window took it"));
}

// The window a pop-up or file-dialog answer goes to: the key window when it waits for one, else
// the topmost that does, else the key window, else the run's chosen window.
template <class Waits>
std::size_t answer_target(const WindowStack& s, std::size_t selected, Waits&& waits) {
    if (s.key && waits(s.at(*s.key)))
        return *s.key;
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it)
        if (waits(s.at(*it)))
            return *it;
    // Nobody waits, yet a window still gets the answer, so its own result decides whether routing
    // fails.
    return s.key.value_or(selected);
}

// Gestures aimed at "here" act where the pointer is, not where the last press was.
bool acts_at_pointer(const Ev& e) {
    return std::holds_alternative<ScrollStep>(e.kind) || std::holds_alternative<Fling>(e.kind) ||
           std::holds_alternative<Wheel>(e.kind) || std::holds_alternative<Magnify>(e.kind) ||
           std::holds_alternative<Rotate>(e.kind) || std::holds_alternative<SmartMagnify>(e.kind);
}

base::Result<Point> point_of(const WindowStack& s, const Ev& e) {
    if (const auto* p = std::get_if<tooling::ev::Point>(&e.target))
        return *p;
    if (const auto* k = std::get_if<tooling::ev::Key>(&e.target))
        return key_target_point(s, k->key);
    // An explicit point or element key has already won above; only a press offset gives way to the
    // pointer here.
    if (acts_at_pointer(e)) {
        if (s.hover)
            if (const auto at = s.at(*s.hover).pointer_position()) {
                // The pointer position is window-local: (5, 8) in a window whose snapped origin is
                // (100, 40) becomes (105, 48).
                const Point o = s.snapped_origin(*s.hover);
                return Point{at->x + o.x, at->y + o.y};
            }
        return Point{0, 0};
    }
    // Any other target would make std::get throw. After a press at (10, 20), an offset of (5, -3)
    // gives (15, 17).
    const auto& d = std::get<tooling::ev::PressOffset>(e.target);
    return Point{s.press_point.x + d.dx, s.press_point.y + d.dy};
}

void set_hover(WindowStack& s, std::optional<std::size_t> hit) {
    if (hit == s.hover)
        return;
    // The old window hears that the pointer left once per change, because an unchanged hit has
    // already returned.
    if (s.hover)
        s.at(*s.hover).pointer_left();
    s.hover = hit;
}

// A press makes its window the key window of an active application; one on the backdrop makes
// the application inactive.
void press_focus(WindowStack& s, std::optional<std::size_t> hit) {
    // A press on the backdrop clears the capture too, so the moves after it are hit-tested again.
    s.capture = hit;
    if (!hit) {
        // s.key stays set while inactive, so a later focus event can reactivate the same window.
        if (s.key && s.active)
            s.at(*s.key).set_active(false);
        s.active = false;
        return;
    }
    const std::size_t i = *hit;
    s.raise(i);
    // Nothing is announced when the window is already key and active. The previous key window is
    // told only if the application was active; otherwise it isn't active to begin with.
    if (!(s.active && s.key == i)) {
        if (s.active && s.key)
            s.at(*s.key).set_active(false);
        s.at(i).set_active(true);
    }
    s.key = i;
    s.active = true;
}

void deliver(WindowStack& s, std::optional<std::size_t> to, const Ev& e, Point p) {
    if (to)
        s.at(*to).replay_script_event(e, s.to_local(*to, p));
}

void file_drag(WindowStack& s, const Ev& e, const FileDrag& d, Point p) {
    // A leave goes to the window that holds the drag, wherever the point is. Other phases are
    // hit-tested, and when the drag crosses from one window to another, the old one gets a made-up
    // leave first.
    const auto target = d.phase == tooling::DragPhase::Leave ? s.drag : window_at(s, p);
    if (s.drag && target != s.drag)
        s.at(*s.drag).replay_script_event(Ev{e.target, FileDrag{tooling::DragPhase::Leave, {}}, e.time},
                                          {0, 0});
    // Only a hover keeps the drag alive; other phases end it.
    s.drag = d.phase == tooling::DragPhase::Hover ? target : std::nullopt;
    deliver(s, target, e, p);
}

void reopen(WindowStack& s, double t, const RouteContext& cx) {
    const auto has_visible = [&] {
        for (const auto& w : s.windows) {
            const ReopenSummary r = w->summary();
            if (r.eligible && r.visible)
                return true;
        }
        return false;
    };
    const bool visible = has_visible();
    bool handled = false;
    // The call stands left of || so that each window is asked, even after one has handled the
    // reopen.
    for (const auto& w : s.windows)
        handled = w->reopen(visible) || handled;
    if (cx.accessory || handled)
        return;
    // Requests the windows made while being asked are carried out first, so the summaries below
    // show their effect.
    settle(s, cx.desktop, t);
    std::vector<ReopenSummary> all;
    for (const auto& w : s.windows)
        all.push_back(w->summary());
    std::optional<std::size_t> chosen;
    const auto first = [&](auto&& pick) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].eligible && pick(all[i]))
                return i;
        return std::nullopt;
    };
    if (first([](const ReopenSummary& r) { return r.visible; }))
        return;
    chosen = first([](const ReopenSummary& r) { return r.first_choice; });
    // Hidden stamps 3, 7, 7 choose the third window, because >= lets a later equal stamp win.
    if (!chosen) {
        // The window hidden last; on a tie, the later one in the list.
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].eligible && all[i].hidden_at &&
                (!chosen || *all[i].hidden_at >= *all[*chosen].hidden_at))
                chosen = i;
    }
    if (!chosen)
        chosen = first([](const ReopenSummary& r) { return r.main; });
    if (!chosen)
        return;
    const Asked asked = s.at(*chosen).reopen_default();
    raise_and_focus(s, *chosen, asked.raise, asked.make_key);
}

} // namespace

base::Result<void> route(WindowStack& s, const Ev& e, double t, const RouteContext& cx) {
    return std::visit(
        [&](const auto& k) -> base::Result<void> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Mark>) {
                return base::ok();
            } else if constexpr (std::is_same_v<K, Focus>) {
                // The key window is told only of a real change, but the flag below is updated even
                // without a key window.
                if (s.key && s.active != k.focused)
                    s.at(*s.key).set_active(k.focused);
                s.active = k.focused;
                return base::ok();
            } else if constexpr (std::is_same_v<K, Reopen>) {
                reopen(s, t, cx);
                return base::ok();
            } else if constexpr (std::is_same_v<K, Menu>) {
                return first_taker(s, "script menu: ", [&](DesktopWindow& w) { return w.menu_pick(k.id); });
            } else if constexpr (std::is_same_v<K, Chord>) {
                return first_taker(s,
                                   "script shortcut: ", [&](DesktopWindow& w) { return w.deliver_chord(k); });
            } else if constexpr (std::is_same_v<K, PopupAnswer>) {
                const std::size_t i =
                    answer_target(s, cx.selected, [](const DesktopWindow& w) { return w.has_popup_menu(); });
                if (auto r = s.at(i).answer_popup_menu(k.id); !r.ok())
                    return failed("script pop-up menu: " + r.error().message);
                return base::ok();
            } else if constexpr (std::is_same_v<K, FileDialogAnswer>) {
                const std::size_t i =
                    answer_target(s, cx.selected, [](const DesktopWindow& w) { return w.has_file_dialog(); });
                if (auto r = s.at(i).answer_file_dialog(k.path); !r.ok())
                    return failed("script file dialog: " + r.error().message);
                return base::ok();
            } else {
                // A point that can't be resolved fails the event here, before any stack state
                // changes.
                const Point p = TRY(point_of(s, e));
                if constexpr (std::is_same_v<K, Physical> || std::is_same_v<K, KeyPress> ||
                              std::is_same_v<K, KeyWithCode> || std::is_same_v<K, Paste> ||
                              std::is_same_v<K, KeyRelease>) {
                    // Keys carry the output point: their replay doesn't use it.
                    if (s.key && s.active)
                        s.at(*s.key).replay_script_event(e, p);
                } else if constexpr (std::is_same_v<K, PointerMove>) {
                    // During a capture the hover stays as it was, even when the pointer is over
                    // another window.
                    if (s.capture) {
                        deliver(s, s.capture, e, p);
                    } else {
                        const auto hit = window_at(s, p);
                        set_hover(s, hit);
                        deliver(s, hit, e, p);
                    }
                } else if constexpr (std::is_same_v<K, PrimaryPress> || std::is_same_v<K, SecondaryPress> ||
                                     std::is_same_v<K, OtherPress>) {
                    // p was resolved against the previous press point, which is replaced only now.
                    // Focus moves before delivery, so the window is already key and active when it
                    // sees the press.
                    const auto hit = window_at(s, p);
                    s.press_point = p;
                    set_hover(s, hit);
                    press_focus(s, hit);
                    deliver(s, hit, e, p);
                } else if constexpr (std::is_same_v<K, PrimaryRelease> ||
                                     std::is_same_v<K, SecondaryRelease> || std::is_same_v<K, OtherRelease>) {
                    // The capture is read before it is cleared, so a drag ends in the window where
                    // it began.
                    deliver(s, s.capture ? s.capture : window_at(s, p), e, p);
                    s.capture.reset();
                } else if constexpr (std::is_same_v<K, FileDrag>) {
                    file_drag(s, e, k, p);
                } else {
                    // Scrolls, flings, wheels, gestures and resize steps.
                    deliver(s, window_at(s, p), e, p);
                }
                return base::ok();
            }
        },
        e.kind);
}

} // namespace quarn::desktop
