/*
 * Assembles the window's shell: a sidebar pane, a main column with the toolbar and page, and an
 * optional inspector, with the sidebar's toggle, resize grip and peek hover zones laid over them.
 * The builder calls only record state and wrap the application's callbacks as modifiers; `build`
 * then derives one spring and the insets and sends both side panes through the same pane builder.
 * The moving edges share that spring so that they keep in step. `build` moves panes, toolbar and
 * content out of the view, so a view is built once.
 */
#include "quarn/kit/shell/split.hpp"

#include <algorithm>

#include "quarn/kit/actions/actions.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::shell::split {

using namespace quarn::el::names;

namespace {

constexpr Easing EASE_IN_OUT = Easing::cubic(0.42f, 0, 0.58f, 1);
constexpr float GRIP_WIDTH = 6;

MotionSpec no_motion() { return MotionSpec{}; }

MotionSpec tween(float seconds) {
    MotionSpec m;
    m.layer = Layer::tween(seconds, EASE_IN_OUT);
    return m;
}

// A spring's motion; the instant spring stands for none.
MotionSpec spring_motion(Spring s) {
    if (s == quarn_motion::spring::INSTANT)
        return no_motion();
    MotionSpec m;
    m.layer = Layer::from_spring(s);
    return m;
}

// Appears and vanishes at once: the markers and overlays exist for focus and hover, not to be
// seen arriving.
quarn_motion::transition::Transition instant_presence() {
    quarn_motion::transition::Transition t;
    t.springs = {quarn_motion::spring::INSTANT, quarn_motion::spring::INSTANT};
    return t;
}

// `origin` is the key of another element. "main-column", "main-pane" and "sidebar-toggle" are set
// in `SplitView::build`, so renaming one there means renaming it in the calls of this function
// too.
El marker(const char* key, const char* origin) {
    return row().key(key).width(0).height(0).transition(instant_presence()).focus_origin(origin);
}

enum class Side : std::uint8_t { Leading, Trailing };

// What one pane is built with besides its own record.
struct PaneArgs {
    Spring spring;
    bool reduced_motion = false;
    std::optional<float> fade_threshold;
    float reduced_fade = 0;
    const char* key = "";
    Side side = Side::Leading;
    // Placed above the pane's body; only the sidebar passes one.
    std::optional<El> titlebar = std::nullopt;
    // Null when the pane can't peek, as for the inspector. Borrowed, so it has to stay alive until
    // `build_pane` returns.
    const PeekConfig* peek = nullptr;
    std::array<float, 2> padding{0, 0};
    // Pins the content to the pane's trailing edge instead of its leading edge.
    bool slide = false;
    // How much of the pane is revealed, from 0 to 1; when present it overrides `open` for width
    // and opacity.
    std::optional<float> shown = std::nullopt;
    // The pane floats over a main column that keeps the whole width, on a raised surface.
    bool overlay = false;
};

// The width a pane takes in the row at this reveal.
float pane_width(const PaneState& st, std::optional<float> shown) {
    // At a width of 240, a reveal of 0.25 gives 60 whether or not the pane is open; without a
    // reveal the result is 240 or 0.
    return shown ? *shown * st.width : st.open ? st.width : 0;
}

// A pane's resize grip: a strip that shows only the left-right cursor, with the application's
// drag and double-click handling.
El grip(Modifiers modifiers, const char* key, const char* label, bool floats) {
    El g = row()
               .key(key)
               .role("separator")
               .label(label)
               .width(GRIP_WIDTH)
               .cursor(quarn::cursor::Cursor::of(quarn::cursor::Cursor::ResizeLeftRight))
               .fill(quarn::color::Color{0, 0, 0, 0})
               .opacity(0.02f)
               .transition(instant_presence());
    g.float_mark = floats;
    return apply_modifiers(std::move(modifiers), std::move(g), true);
}

// Two nested boxes make the pane: the outer one takes part in the row's layout and animates its
// width, the inner one carries the content and is pinned inside it. The pane's state is only read,
// while its content is moved out.
El build_pane(const kit::Kit& kit, PaneArgs a, Pane& pane) {
    const PaneState& st = pane.state;
    const float d = st.width;
    const Peek p = st.peek;
    // `g` is a peek only where peeking is configured, so `a.peek` is not null whenever `g` differs
    // from `None`; the fades below rely on that.
    const Peek g = a.peek ? p : Peek::None;
    const bool floating = p == Peek::FloatingIn && !st.open;

    // The content's opacity and how it gets there.
    float opacity = 0;
    std::optional<MotionSpec> motion;
    // Dereferences `a.peek` when motion is reduced, so only the branches where `g` is a peek may
    // call it. Without reduced motion the opacity changes at once and the slide shows the change.
    const auto peek_fade = [&]() -> MotionSpec {
        return a.reduced_motion && a.peek->peek_fade > 0 ? tween(a.peek->peek_fade) : no_motion();
    };
    // The order of the cases is their priority: a driven reveal beats the open state, which beats
    // a peek. With a driven reveal even 0.01 shows the content at full opacity, since the width
    // does the revealing.
    if (a.shown) {
        opacity = *a.shown > 0 ? 1 : 0;
        motion = no_motion();
    } else if (st.open) {
        opacity = 1;
        motion = pane_motion(true, a.reduced_motion, a.spring, a.fade_threshold, a.reduced_fade);
    } else if (g == Peek::FloatingIn) {
        opacity = 1;
        motion = peek_fade();
    } else if (g == Peek::SlidingAway) {
        // Sliding away, the content stays opaque so that the slide can be seen; with reduced
        // motion it drops to 0 instead, over `peek_fade` seconds if that is positive.
        opacity = a.reduced_motion ? 0 : 1;
        motion = peek_fade();
    } else {
        opacity = 0;
        motion = pane_motion(false, a.reduced_motion, a.spring, a.fade_threshold, a.reduced_fade);
    }

    // The content keeps the pane's full width `d` even while the outer box narrows to 0, so its
    // text doesn't wrap anew on each frame of the animation.
    El content = col()
                     .key("pane-content")
                     .width(d)
                     .height(Dimension::percent(1))
                     .padding(a.padding[0], a.padding[1], 0, 0)
                     .opacity(opacity)
                     .motion(motion.value_or(no_motion()));
    // Pinned at the trailing edge, the content slides with the pane's edge as it narrows.
    if (a.slide)
        content = std::move(content).pin(std::nullopt, 0.0f, 0.0f, 0.0f).animate(a.spring);
    else
        content = std::move(content).pin(0.0f, 0.0f, std::nullopt, 0.0f);

    // The raised ground beneath a peeking pane. It is built whenever peeking is configured and is
    // transparent unless the pane floats, so that there is an element to fade in both directions.
    // Being added before the title bar and body, it lies under them.
    if (a.peek) {
        const Spring slide = a.peek->slide_spring.value_or(kit.spring_fast);
        // Reduced motion with a fade time comes first. A pinned peek uses the pane's own spring,
        // so that the surface changes along with the widening pane; otherwise it follows the
        // slide.
        MotionSpec surface_motion = a.reduced_motion && a.peek->peek_fade > 0 ? tween(a.peek->peek_fade)
                                    : p == Peek::Pinned                       ? spring_motion(a.spring)
                                                                              : spring_motion(slide);
        El surface =
            kit.elevate(row().key("pane-surface").pin(0.0f, 0.0f, 0.0f, 0.0f).fill(kit.palette.bg_deep),
                        kit.elevation_floating)
                .opacity(floating ? 1 : 0)
                .motion(surface_motion)
                .animate(quarn_motion::spring::INSTANT);
        // A closed pane is 0 wide, and content pinned at its trailing edge lies wholly outside it:
        // at a width of 240 it spans -240 to 0. Floating shifts it by 240, to 0 to 240, which
        // brings it into view while the row's layout still counts the pane as 0 wide.
        content = std::move(content)
                      .child(std::move(surface))
                      .offset(floating ? d : 0, 0)
                      .offset_motion(
                          spring_motion(p == Peek::FloatingIn || p == Peek::SlidingAway ? slide : a.spring));
    }
    // Peeking, the content lies over the main column rather than beside it.
    if (g != Peek::None)
        content.float_mark = true;

    if (a.titlebar)
        content = std::move(content).child(std::move(*a.titlebar));
    // The zero basis and zero minimum give the body exactly the height the title bar leaves,
    // however tall the content is.
    content = std::move(content).child(
        col()
            .key("pane-body")
            .width(Dimension::percent(1))
            .flex(1, 1, Dimension::points(0))
            .min_height(Dimension::points(0))
            .child(std::move(pane.content).width(Dimension::percent(1)).height(Dimension::percent(1))));

    const float width = pane_width(st, a.shown);
    El out = row()
                 .key(a.key)
                 .width(width)
                 .height(Dimension::percent(1))
                 .animate(a.spring)
                 .child(std::move(content));
    // Beside the page the content is cut at the pane's edge as it narrows; over the page it
    // slides out past the window's edge instead, and the raised surface's shadow shows.
    if (g == Peek::None && !a.overlay)
        out = std::move(out).clip_soft(0);
    // Out of the row, over the page: the main column keeps the whole width beneath it.
    if (a.overlay)
        out = kit.elevate(std::move(out).pin(0.0f, 0.0f, std::nullopt, 0.0f).fill(kit.palette.bg_deep),
                          kit.elevation_floating);

    const bool leading = a.side == Side::Leading;
    if (st.open) {
        // Where focus goes when the pane opens, in the order the keyboard meets them.
        if (leading)
            out = std::move(out)
                      .child(marker("pane-open-main", "main-column"))
                      .child(marker("pane-open", "sidebar-toggle"));
        else
            out = std::move(out)
                      .child(marker("pane-open", "sidebar-toggle"))
                      .child(marker("pane-open-main", "main-pane"));
    }
    // The inspector's grip lies at its inner edge; the sidebar's is built over the shell, where
    // it may reach past the pane onto the edge the page shows.
    if (!leading && (st.open || st.dragging))
        out = std::move(out).child(
            grip(std::move(pane.grip_modifiers), "inspector-grip", "Resize inspector", g != Peek::None)
                .pin(0.0f, 0.0f, std::nullopt, 0.0f));
    return out;
}

} // namespace

// Records the pane for `build` and wraps the application's callbacks as modifiers. The callbacks
// are copied, so `handler` needn't outlive the call, and empty ones leave the element as it was. A
// second call replaces the first sidebar.
SplitView&& SplitView::sidebar(const PaneState& state, const PaneHandler& handler, El content) && {
    Pane pane;
    pane.content = std::move(content);
    pane.state = state;
    pane.grip_modifiers.emplace_back([drag = handler.drag, reset = handler.reset](El e) {
        if (drag)
            e = std::move(e).on_drag(drag);
        if (reset)
            e = std::move(e).on_double_click(reset);
        return e;
    });
    pane.toggle_modifier = Modifier(
        [toggle = handler.toggle](El e) { return toggle ? std::move(e).on_click(toggle) : std::move(e); });
    // Attached to the whole shell, these keep hearing of the pointer after it has left the grip or
    // the pane. They are there only during a drag or while a closed sidebar floats in; otherwise
    // the shell carries no pointer handlers.
    if (state.dragging || (!state.open && state.peek == Peek::FloatingIn))
        pane.shell_modifier = Modifier([move = handler.shell_move, hover = handler.shell_hover](El e) {
            if (move)
                e = std::move(e).on_pointer_move(move);
            if (hover)
                e = std::move(e).on_hover(hover);
            return e;
        });
    // `peek(flag)` makes the hover callback for one zone: `build` passes 1 for the toggle and the
    // edge strip, which start a peek, and 0 for the zone that holds it. Without this handler
    // `build` leaves the hover zones out.
    if (handler.peek)
        pane.peek_handler = std::make_shared<const PeekHandler>(
            [peek = handler.peek](El e, Duration enter, Duration leave, std::uint8_t flag) {
                return std::move(e).hover_delays(enter, leave).on_hover(peek(flag));
            });
    sidebar_ = std::move(pane);
    return std::move(*this);
}

SplitView&& SplitView::toolbar(toolbar::Toolbar t) && {
    toolbar_ = std::move(t);
    return std::move(*this);
}

// Overwrites a whole group of settings at once, so a change to one of them has to come after this
// call.
SplitView&& SplitView::window_settings() && {
    lights_gap = 16;
    bare_inset = 18;
    toggle_gap = 4;
    toggle_size = 3;
    toggle_follows_edge = true;
    pane_padding = {12, 8};
    inset = true;
    return std::move(*this);
}

SplitView&& SplitView::sidebar_shown(float fraction) && {
    // 1.3 becomes 1 and -0.2 becomes 0. The fraction then decides widths, insets and opacity in
    // place of `open`, while the toggle's label, the focus markers and the presence of the grip
    // still follow the pane's state.
    shown = std::clamp(fraction, 0.0f, 1.0f);
    return std::move(*this);
}

El SplitView::build(const kit::Kit& kit) && {
    const bool has_sidebar = sidebar_.has_value();
    // The driven fraction if there is one, otherwise 1 for an open sidebar and 0 for a closed or
    // absent one.
    const float s = shown ? *shown : has_sidebar && sidebar_->state.open ? 1.0f : 0.0f;
    // Both panes move on a single spring, so when both exist it is derived from the sidebar's
    // width and the inspector follows it.
    const float spring_width = has_sidebar ? sidebar_->state.width
                               : inspector ? inspector->state.width
                                           : 0.0f;
    const Spring spring_ = pane_spring(spring.value_or(kit.spring_slow), duration_range, spring_width);
    const float sidebar_width = has_sidebar ? sidebar_->state.width : 0.0f;

    InsetSettings settings;
    settings.lights_gap = lights_gap;
    settings.bare_inset = bare_inset;
    settings.toggle_gap = toggle_gap;
    settings.toggle_size = toggle_size;
    settings.toggle_follows_edge = toggle_follows_edge;
    settings.pane_padding_left = pane_padding[0];
    settings.pane_padding_right = pane_padding[1];
    settings.lights_inset = lights_inset;
    settings.gutter = gutter;
    settings.show_toggle = show_toggle;
    settings.inset = inset;
    const LeadingInsets li = leading_insets(settings, has_sidebar, sidebar_width, s);
    const float side = toggle_side(toggle_size);
    // Outside the inset layout nothing lies above the toolbar's row, so the title bar and toggle
    // start at the top edge. The page's margins use `gutter` itself and keep it in both layouts.
    const float g = inset ? gutter : 0;
    // A main column that keeps the whole width has the sidebar over it, not beside it: the page
    // keeps its hidden-sidebar insets however far the sidebar is shown.
    const bool overlay = main_full_width && has_sidebar;
    const float beside = overlay ? 0.0f : s;
    // For an overlay the insets are computed a second time, at a reveal of 0, for the toolbar
    // alone; `li`, at the true reveal, still places the toggle and the title bar's clearance.
    const float toolbar_padding =
        overlay ? leading_insets(settings, has_sidebar, sidebar_width, 0).toolbar_padding
                : li.toolbar_padding;

    toolbar::Toolbar built =
        std::move(toolbar_).value_or(toolbar::Toolbar{}).leading_padding(toolbar_padding);
    // An inset toolbar's right edge is the gutter in from the window's.
    if (lights_trailing > 0 && !inspector)
        built.trailing_padding_ = std::max(lights_trailing + lights_gap - g, 12.0f);
    El bar = std::move(built).build(kit);
    bar = std::move(bar).animate(spring_);

    const bool inspector_open = inspector && inspector->state.open;
    // The left margin opens as the sidebar leaves: with a gutter of 8 it is 0 beside a fully shown
    // sidebar, 4 at half and 8 when hidden. The right margin closes while the inspector is open,
    // since that pane then borders the page.
    El main_pane = col()
                       .key("main-pane")
                       .flex(1, 1, Dimension::points(0))
                       .min_width(Dimension::points(0))
                       .min_height(Dimension::points(0))
                       .margin(gutter * (1 - beside), inspector_open ? 0 : gutter, 0, gutter)
                       .fill(kit.palette.bg_base)
                       .border(kit.palette.border_muted, 1)
                       .radius(kit.radius_lg)
                       .clip_rounded(kit.radius_lg)
                       .animate(spring_);
    // Inset, the toolbar is the first row inside the page's rounded border; otherwise it goes
    // above the page and the inspector, further down. `bar` is moved in exactly one of the two
    // places, so both have to test the same condition.
    if (inset)
        main_pane = std::move(main_pane).child(std::move(bar));
    main_pane = std::move(main_pane).child(
        std::move(main).flex(1, 1, Dimension::points(0)).min_height(Dimension::points(0)));

    El main_row = row()
                      .key("main-row")
                      .width(Dimension::percent(1))
                      .flex(1, 1, Dimension::points(0))
                      .min_height(Dimension::points(0))
                      .animate(spring_)
                      .child(std::move(main_pane));
    if (inspector) {
        // With no peek, title bar or driven reveal, the inspector's width and opacity go by its
        // own state alone.
        PaneArgs a{.spring = spring_,
                   .reduced_motion = reduced_motion,
                   .fade_threshold = fade_threshold,
                   .reduced_fade = reduced_fade,
                   .key = "inspector-pane",
                   .side = Side::Trailing};
        main_row = std::move(main_row).child(build_pane(kit, std::move(a), *inspector));
    }

    El main_column = col()
                         .key("main-column")
                         .height(Dimension::percent(1))
                         .min_width(Dimension::points(0))
                         .animate(spring_);
    main_column = main_full_width ? std::move(main_column).width(Dimension::percent(1))
                                  : std::move(main_column).flex(1, 1, Dimension::points(0));
    // The strip fills the gutter above the inset page, which would otherwise be a band where the
    // window can't be dragged.
    if (inset)
        main_column = std::move(main_column)
                          .child(row()
                                     .key("titlebar-strip")
                                     .width(Dimension::percent(1))
                                     .height(gutter)
                                     .window_drag(true));
    else
        main_column = std::move(main_column).child(std::move(bar));
    main_column = std::move(main_column).child(std::move(main_row));

    El split = row().key("split").width(Dimension::percent(1)).height(Dimension::percent(1)).animate(spring_);
    // These stay empty without a sidebar. They are collected here and added to the shell at the
    // end, because their order there decides what lies over what.
    std::optional<El> toggle;
    std::optional<El> sidebar_pane;
    std::optional<El> sidebar_grip;
    std::vector<El> overlays;
    std::optional<Modifier> shell_modifier;
    if (has_sidebar) {
        Pane& pane = *sidebar_;
        const PaneState& st = pane.state;
        // Peeking takes both the settings and a handler. When either is absent this is null, which
        // turns off the hover zones as well as the pane's floating surface and its offset.
        const PeekConfig* peek_config = peek && pane.peek_handler ? &*peek : nullptr;
        const bool floats = peek_config && st.peek != Peek::None;

        // As high as the gutter and the toolbar together, so that its content lines up with the
        // toolbar beside it. The first child keeps `li.clearance` free at the leading end.
        El titlebar = row()
                          .key("sidebar-titlebar")
                          .width(Dimension::percent(1))
                          .height(g + toolbar::HEIGHT)
                          .padding(0, 0, g, 0)
                          .align_items(AlignItems::Center)
                          .window_drag(true)
                          .child(row().key("sidebar-titlebar-clear").width(li.clearance).animate(spring_));
        if (sidebar_header)
            titlebar = std::move(titlebar).child(row()
                                                     .key("sidebar-header-slot")
                                                     .flex(1, 1, Dimension::points(0))
                                                     .min_width(Dimension::points(0))
                                                     .align_items(AlignItems::Center)
                                                     .child(std::move(*sidebar_header)));
        // The slot only reserves the toggle's width after the header. The button itself is pinned
        // over the shell, so it isn't cut off or faded when the pane closes.
        if (li.toggle && toggle_follows_edge)
            titlebar = std::move(titlebar)
                           .child(row().key("sidebar-spacer").flex(1, 1, Dimension::points(0)))
                           .child(row().key("sidebar-toggle-slot").width(side).margin(8, 0, 0, 0));

        if (li.toggle) {
            actions::IconButton button(SIDEBAR);
            button.size = actions::ButtonSize{actions::ButtonSize::Scale::Standard, toggle_size};
            button.variant = actions::IconButtonVariant::Subtle;
            button.label_ = button.help_ = st.open ? "Hide sidebar" : "Show sidebar";
            button.shortcut_ = toggle_shortcut;
            El t = std::move(button).build(kit);
            t.expanded = st.open ? quarn::el::OptionalFlag::Yes : quarn::el::OptionalFlag::No;
            // The dot stays in the tree while the sidebar is open, at opacity 0, so that it can
            // fade both ways.
            if (unread) {
                MotionSpec fade;
                fade.layer = Layer::tween(0.15f, EASE_IN_OUT);
                t = std::move(t).child(row()
                                           .key("sidebar-toggle-unread")
                                           .width(7)
                                           .height(7)
                                           .radius(3.5f)
                                           .fill(kit.palette.bg_accent)
                                           .pin(side - 5, -2.0f, std::nullopt, std::nullopt)
                                           .opacity(st.open ? 0 : 1)
                                           .motion(fade));
            }
            // The application's click handler goes on first, then the key that the focus markers
            // refer to.
            t = std::move(pane.toggle_modifier)(std::move(t)).key("sidebar-toggle");
            // Centred in the toolbar's height, below the gutter if there is one.
            t = std::move(t)
                    .pin(li.toggle_x, g + (toolbar::HEIGHT - side) / 2, std::nullopt, std::nullopt)
                    .animate(spring_);
            // Only a closed sidebar peeks from its toggle: after `toggle_delay` on entering, and
            // with no delay on leaving.
            if (peek_config && !st.open)
                t = (*pane.peek_handler)(std::move(t), peek_config->toggle_delay, Duration{}, 1);
            if (peek && st.peek != Peek::None)
                t.float_mark = true;
            toggle = std::move(t);
        }

        // At most one zone exists at a time. While the sidebar floats, the hold zone covers it and
        // a margin (240 wide with a margin of 20 gives 260) and reacts to leaving only after
        // `hold_delay`, so a brief slip outside doesn't end the peek. While it is closed and not
        // dragged, a strip along the edge waits `edge_delay` on entering; unless `top` is set, it
        // starts below the toolbar's row and so leaves the controls there uncovered. An open
        // sidebar has neither.
        if (peek_config) {
            const PeekHandler& handler = *pane.peek_handler;
            if (!st.open && st.peek == Peek::FloatingIn)
                overlays.push_back(handler(row()
                                               .key("sidebar-peek-hold")
                                               .pin(0.0f, 0.0f, std::nullopt, 0.0f)
                                               .width(st.width + peek_config->hold_margin)
                                               .transition(instant_presence()),
                                           Duration{}, peek_config->hold_delay, 0));
            else if (!st.open && !st.dragging)
                overlays.push_back(
                    handler(row()
                                .key("sidebar-peek-edge")
                                .pin(0.0f, peek_config->top.value_or(g + toolbar::HEIGHT), std::nullopt, 0.0f)
                                .width(peek_config->edge_width + gutter)
                                .transition(instant_presence()),
                            peek_config->edge_delay, Duration{}, 1));
        }

        PaneArgs a{.spring = spring_,
                   .reduced_motion = reduced_motion,
                   .fade_threshold = fade_threshold,
                   .reduced_fade = reduced_fade,
                   .key = "sidebar-pane",
                   .side = Side::Leading,
                   .titlebar = std::move(titlebar),
                   .peek = peek_config,
                   .padding = pane_padding,
                   .slide = slide_content || peek.has_value() || overlay,
                   .shown = shown,
                   .overlay = overlay};
        // For a leading pane `build_pane` leaves the grip's modifiers alone, which is why they can
        // still be moved into the grip below.
        sidebar_pane = build_pane(kit, std::move(a), pane);
        shell_modifier = std::move(pane.shell_modifier);
        // The grip straddles the edge the eye finds: the page's border beside the sidebar, the
        // raised pane's own edge over the page.
        if (st.open || st.dragging) {
            // The edge follows the reveal: with a width of 240 and a gutter of 8 it lies at 240
            // fully shown, so the 6-point grip spans 237 to 243, and at 120 + 4 = 124 half shown.
            // An overlay has no gutter beside it to add.
            const float edge = pane_width(st, shown) + (overlay ? 0 : gutter * (1 - s));
            sidebar_grip = grip(std::move(pane.grip_modifiers), "sidebar-grip", "Resize sidebar", floats)
                               .pin(edge - GRIP_WIDTH / 2, 0.0f, std::nullopt, 0.0f)
                               .animate(spring_);
        }
    }
    // A sidebar over the page comes after it, so that it paints above the page and below the
    // application's dialogs and menus.
    if (overlay)
        split = std::move(split).child(std::move(main_column)).child_opt(std::move(sidebar_pane));
    else
        split = std::move(split).child_opt(std::move(sidebar_pane)).child(std::move(main_column));

    // Later children lie over earlier ones: the hover zones over the panes, then the grip, and the
    // toggle on top, where neither covers it.
    El shell = row()
                   .key("shell")
                   .width(Dimension::percent(1))
                   .height(Dimension::percent(1))
                   .fill(kit.palette.bg_deep)
                   .child(std::move(split))
                   .children(std::move(overlays))
                   .child_opt(std::move(sidebar_grip))
                   .child_opt(std::move(toggle));
    // Applied once the shell has all its children, to the outermost element.
    if (shell_modifier)
        shell = std::move(*shell_modifier)(std::move(shell));
    return shell;
}

} // namespace quarn_kit::shell::split
