#pragma once
// The window shell: a resizable sidebar pane on the leading side, the main column with its
// toolbar and the page, and an optional inspector pane on the trailing side. It holds no state:
// every frame the application builds one from its `PaneState`s and the handlers it attaches,
// and the springs and motions the view puts on its elements carry opening, closing, resizing,
// the travelling toggle and the peeking sidebar from one frame to the next.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarn/kit/kit/interaction.hpp"
#include "quarn/kit/kit/kit.hpp"
#include "quarn/kit/shell/insets.hpp"
#include "quarn/kit/shell/pane.hpp"
#include "quarn/kit/shell/pane_motion.hpp"
#include "quarn/kit/shell/toolbar.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/text/icon_glyph.hpp"

namespace quarn_kit::shell {

// The sidebar toggle's glyph: a rounded window with a divider near its left side.
inline constexpr quarn::text::icon::IconGlyph SIDEBAR = quarn::text::icon::square_glyph(
    "kit-sidebar",
    R"(<rect x="2" y="3" width="12" height="10" rx="2" stroke="currentColor" stroke-width="1" fill="none"/>)"
    R"(<path d="M6 3.5V12.5" stroke="currentColor" stroke-width="1"/>)",
    16);

} // namespace quarn_kit::shell

namespace quarn_kit::shell::split {

using pane::PaneState;
using pane::Peek;
using quarn::el::El;
using quarn_motion::spring::Spring;
using Duration = std::chrono::nanoseconds;

// How a closed sidebar peeks in: the hover delays of the places that bring it and keep it,
// and how it slides.
struct PeekConfig {
    std::optional<float> top;           // top of the peek edge; none: below the title bar
    Duration edge_delay{};              // dwell at the leading edge before the sidebar comes
    Duration toggle_delay{};            // dwell on the closed sidebar's toggle before it comes
    Duration hold_delay{};              // time the pointer may be away before the sidebar goes
    std::optional<Spring> slide_spring; // none: the kit's fast spring
    float edge_width = 0;               // the edge's width before the gutter is added
    float hold_margin = 0;              // room the hold region has beyond the sidebar
    float peek_fade = 0;                // under reduced motion, seconds of the fades; 0 none
};

// Attaches the application's hover handling to an element with the given enter and leave
// delays; the flag is 1 for the places that bring a peek in, 0 for the region that holds it.
using PeekHandler = std::function<El(El, Duration enter, Duration leave, std::uint8_t flag)>;

// What the split view builds one pane from.
struct Pane {
    El content;
    Modifiers grip_modifiers;
    PaneState state;
    Modifier toggle_modifier{[](El e) { return e; }};
    std::optional<Modifier> shell_modifier;
    std::shared_ptr<const PeekHandler> peek_handler;
};

// The application's handlers for one pane, each on its state.
struct PaneHandler {
    quarn::el::HandlerFn<quarn::el::DragSig> drag;    // the grip dragged
    quarn::el::HandlerFn<quarn::el::ClickSig> reset;  // the grip double-clicked
    quarn::el::HandlerFn<quarn::el::ClickSig> toggle; // the sidebar toggle pressed
    // On the whole shell while a grip drag runs or the closed sidebar floats in: the pointer
    // moving, and the pointer entering or leaving the window.
    quarn::el::HandlerFn<quarn::el::PointSig> shell_move;
    quarn::el::HandlerFn<quarn::el::HoverSig> shell_hover;
    // The hover handler for a peek place with the given flag; none: the pane never peeks.
    std::function<quarn::el::HandlerFn<quarn::el::HoverSig>(std::uint8_t flag)> peek;
};

// The usual handling of a pane kept at `access(state)`: the grip resizes it (collapsing it
// below half its minimum) and a double click restores its default width, the toggle opens
// and closes it, the leading edge and the toggle float the closed pane in and leaving the
// hold region sends it away.
template <class S>
PaneHandler pane_handler(PaneState& (*access)(S&));

struct SplitView {
    El main;
    std::optional<Pane> sidebar_;
    std::optional<Pane> inspector;
    std::optional<El> sidebar_header;
    std::optional<toolbar::Toolbar> toolbar_;
    std::optional<float> shown;
    std::optional<Spring> spring;
    std::optional<DurationRange> duration_range;
    std::optional<float> fade_threshold;
    float reduced_fade = 0;
    std::optional<PeekConfig> peek;
    // Cmd is Ctrl here; the tooltip names the keys in this platform's words.
    std::optional<std::string> toggle_shortcut = "cmd+shift+b";
    float lights_gap = 8;
    float bare_inset = 12;
    float toggle_gap = 8;
    std::uint8_t toggle_size = 2; // the toggle's standard button step
    bool toggle_follows_edge = false;
    bool unread = false;
    std::array<float, 2> pane_padding{0, 0}; // left, right
    float lights_inset = 0;
    // Room the window's buttons take at its right edge, where the desktop puts them there: the
    // toolbar's trailing group keeps clear of it.
    float lights_trailing = 0;
    float gutter = 8;
    bool show_toggle = true;
    bool inset = false;
    bool slide_content = false;
    // The main column keeps the window's whole width and the sidebar floats over it, on a
    // raised surface, rather than beside it: a window too narrow for both.
    bool main_full_width = false;
    bool reduced_motion = false;

    explicit SplitView(El main_content) : main(std::move(main_content)) {}

    // Installs the sidebar pane: `content` shown in it, a copy of `state`, and `handler`
    // attached to its grip, its toggle, the shell and the peek places.
    SplitView&& sidebar(const PaneState& state, const PaneHandler& handler, El content) &&;
    // The same with the usual handling of the pane at `access(state)`.
    template <class S>
    SplitView&& sidebar(PaneState& (*access)(S&), const PaneState& state, El content) && {
        return std::move(*this).sidebar(state, pane_handler<S>(access), std::move(content));
    }
    SplitView&& toolbar(toolbar::Toolbar t) &&;
    // What an application's window root sets: the window buttons' gap 16 (18 without them),
    // a step-3 toggle 4 before the toolbar that travels with the sidebar's edge, the sidebar's
    // content padded (12, 8), and the page an inset card.
    SplitView&& window_settings() &&;
    // The revealed fraction of the sidebar, clamped to [0, 1].
    SplitView&& sidebar_shown(float fraction) &&;

    El build(const kit::Kit& kit) &&;
};

// ---- the usual pane handling ----

template <class S>
PaneHandler pane_handler(PaneState& (*access)(S&)) {
    using quarn::el::make_handler;
    using quarn::el_tx::Tx;
    PaneHandler h;
    h.drag = make_handler<S, quarn::el::DragSig>([access](S& s, quarn::el::DragRecord& d, Tx&) {
        PaneState& p = access(s);
        if (d.phase == quarn::el::DragPhase::Start) {
            // The width the drag started from, handed back at every step.
            d.value = p.open ? p.width : 0;
            p.dragging = true;
            return;
        }
        if (d.phase == quarn::el::DragPhase::Move) {
            p.drag_to(d.value + d.travel);
            return;
        }
        p.dragging = false;
    });
    h.reset = make_handler<S, quarn::el::ClickSig>([access](S& s, Tx&) { access(s).reset_width(); });
    h.toggle = make_handler<S, quarn::el::ClickSig>([access](S& s, Tx&) { access(s).toggle(); });
    h.shell_hover = make_handler<S, quarn::el::HoverSig>([access](S& s, bool over, Tx&) {
        // The pointer left the window: a floating pane slides away.
        PaneState& p = access(s);
        if (!over && !p.open && p.peek == pane::Peek::FloatingIn)
            p.peek = pane::Peek::SlidingAway;
    });
    h.peek = [access](std::uint8_t flag) {
        return make_handler<S, quarn::el::HoverSig>([access, flag](S& s, bool over, Tx&) {
            PaneState& p = access(s);
            if (p.open)
                return;
            if (flag == 1 && over)
                p.peek = pane::Peek::FloatingIn;
            else if (flag == 0 && !over && p.peek == pane::Peek::FloatingIn)
                p.peek = pane::Peek::SlidingAway;
        });
    };
    return h;
}

} // namespace quarn_kit::shell::split
