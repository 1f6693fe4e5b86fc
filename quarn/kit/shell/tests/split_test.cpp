// The split view's tree: the main pane's margins, the panes' grips and open markers, the peek
// states, the travelling toggle, the toolbar's place, and the usual pane handling on a state.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarn/kit/shell/split.hpp"
#include "quarn/kit/shell/tests/shell_test_kit.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace split_test {

using namespace shell_test_kit;
using quarn_kit::shell::pane::PaneState;
using quarn_kit::shell::pane::Peek;
using quarn_kit::shell::split::Pane;
using quarn_kit::shell::split::PaneHandler;
using quarn_kit::shell::split::PeekConfig;
using quarn_kit::shell::split::SplitView;
using std::chrono::milliseconds;
using Unit = quarn::layout::Dimension::Unit;

struct State {
    PaneState pane = PaneState::make(232);
};

PaneState& pane_of(State& s) { return s.pane; }

PaneState pane(bool open, Peek peek = Peek::None, bool dragging = false) {
    PaneState p = PaneState::make(232);
    p.open = open;
    p.peek = peek;
    p.dragging = dragging;
    return p;
}

Pane inspector(bool open) {
    Pane p;
    p.content = quarn::el::el().key("details");
    p.state = pane(open);
    return p;
}

SplitView view(const PaneState& p) {
    return SplitView(quarn::el::el().key("page")).sidebar(&pane_of, p, quarn::el::el().key("bar"));
}

const El& shell_split(const El& shell) { return *child_keyed(shell, "split"); }

float margin(const El& e, char side) {
    const auto& m = e.style.margin;
    return (side == 'l' ? m.left : side == 'r' ? m.right : side == 't' ? m.top : m.bottom).value;
}

TEST(SplitView, TheMainPaneKeepsItsGutterExceptBesideAnOpenInspector) {
    struct Case {
        const char* name;
        bool sidebar_open;
        std::optional<bool> inspector_open; // none: no inspector
        float left, right;
    };
    const Case cases[] = {
        {"sidebar open", true, std::nullopt, 0, 8},
        {"sidebar closed", false, std::nullopt, 8, 8},
        {"inspector open", true, true, 0, 0},
        {"inspector closed", true, false, 0, 8},
    };
    for (const Case& c : cases) {
        SplitView v = view(pane(c.sidebar_open));
        if (c.inspector_open)
            v.inspector = inspector(*c.inspector_open);
        const El shell = std::move(v).build(kit());
        const El* main = find(shell, "main-pane");
        ASSERT_NE(main, nullptr) << c.name;
        EXPECT_EQ(margin(*main, 'l'), c.left) << c.name;
        EXPECT_EQ(margin(*main, 'r'), c.right) << c.name;
        EXPECT_EQ(margin(*main, 't'), 0) << c.name;
        EXPECT_EQ(margin(*main, 'b'), 8) << c.name;
        EXPECT_EQ(child_keys(*find(shell, "main-row")).size(), c.inspector_open ? 2u : 1u) << c.name;
    }
    // Half revealed, the left margin is half the gutter.
    const El half = view(pane(true)).sidebar_shown(0.5f).build(kit());
    EXPECT_EQ(margin(*find(half, "main-pane"), 'l'), 4);
}

TEST(SplitView, AMainColumnKeepingTheWholeWidthHasTheSidebarOverIt) {
    struct Case {
        const char* name;
        bool over_page;
        float shown;
        float main_left;       // the main pane's left margin
        float toolbar_padding; // the toolbar's leading padding
    };
    // Beside the page the margin and the toolbar's room slide with the reveal; over it the
    // page keeps the hidden sidebar's insets (12 + a 24-point toggle + 8) whatever the reveal.
    const Case cases[] = {
        {"beside, shown", false, 1, 0, 12},  {"beside, half", false, 0.5f, 4, 28},
        {"beside, hidden", false, 0, 8, 44}, {"over, shown", true, 1, 8, 44},
        {"over, half", true, 0.5f, 8, 44},   {"over, hidden", true, 0, 8, 44},
    };
    for (const Case& c : cases) {
        SplitView v = view(pane(true));
        v.main_full_width = c.over_page;
        const El shell = std::move(v).sidebar_shown(c.shown).build(kit());
        EXPECT_EQ(margin(*find(shell, "main-pane"), 'l'), c.main_left) << c.name;
        EXPECT_FLOAT_EQ(find(shell, "toolbar")->style.padding.left.value, c.toolbar_padding) << c.name;
        // Over the page the pane comes after the main column, out of the row and pinned to the
        // window's leading edge, on a raised surface; its content slides in from that edge
        // rather than being cut at the pane's.
        const El& split = shell_split(shell);
        EXPECT_EQ(child_keys(split), c.over_page ? (std::vector<std::string>{"main-column", "sidebar-pane"})
                                                 : (std::vector<std::string>{"sidebar-pane", "main-column"}))
            << c.name;
        const El& p = *child_keyed(split, "sidebar-pane");
        EXPECT_EQ(p.style.position == quarn::layout::Position::Absolute, c.over_page) << c.name;
        EXPECT_EQ(p.style.inset.left.unit, c.over_page ? Unit::Points : Unit::Auto) << c.name;
        EXPECT_EQ(p.style.inset.right.unit, Unit::Auto) << c.name;
        EXPECT_EQ(p.fill_ == kit().palette.bg_deep, c.over_page) << c.name;
        EXPECT_EQ(p.visuals && p.visuals->shadows.size() == kit().elevation_floating.size(), c.over_page)
            << c.name;
        EXPECT_EQ(p.visuals && p.visuals->fade_edges, !c.over_page) << c.name;
        EXPECT_EQ(find(shell, "pane-content")->style.inset.right.unit,
                  c.over_page ? Unit::Points : Unit::Auto)
            << c.name;
    }
}

TEST(SplitView, GripsAndOpenMarkersFollowThePanes) {
    struct Case {
        const char* name;
        bool open, dragging;
        std::optional<float> shown;
        bool over_page;                   // main_full_width: the sidebar lies over the page
        std::vector<std::string> sidebar; // the sidebar pane's children
        std::optional<float> grip_left;   // none: no grip
    };
    // The grip is centred on the edge the eye finds: the main pane's border beside the sidebar
    // (its margin shrinks from 8 as the sidebar shows), the pane's own edge over the page.
    const Case cases[] = {
        {"open", true, false, std::nullopt, false, {"pane-content", "pane-open-main", "pane-open"}, 232 - 3},
        {"closed", false, false, std::nullopt, false, {"pane-content"}, std::nullopt},
        {"closed while dragging", false, true, std::nullopt, false, {"pane-content"}, 8 - 3},
        {"half shown",
         true,
         false,
         0.5f,
         false,
         {"pane-content", "pane-open-main", "pane-open"},
         116 + 4 - 3},
        {"over the page",
         true,
         false,
         std::nullopt,
         true,
         {"pane-content", "pane-open-main", "pane-open"},
         232 - 3},
        {"over the page, half shown",
         true,
         false,
         0.5f,
         true,
         {"pane-content", "pane-open-main", "pane-open"},
         116 - 3},
    };
    for (const Case& c : cases) {
        SplitView v = view(pane(c.open, Peek::None, c.dragging));
        v.main_full_width = c.over_page;
        if (c.shown)
            v.shown = *c.shown;
        const El shell = std::move(v).build(kit());
        const El* p = child_keyed(shell_split(shell), "sidebar-pane");
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(child_keys(*p), c.sidebar) << c.name;
        EXPECT_EQ(p->style.size.width.value, c.shown ? *c.shown * 232 : c.open ? 232 : 0) << c.name;
        // Over the shell, after the split: it reaches past the pane, above the page.
        const El* grip = child_keyed(shell, "sidebar-grip");
        ASSERT_EQ(grip != nullptr, c.grip_left.has_value()) << c.name;
        if (grip) {
            EXPECT_STREQ(grip->role_, "separator");
            EXPECT_EQ(grip->cold().label_, "Resize sidebar");
            EXPECT_EQ(grip->style.size.width.value, 6);
            EXPECT_FLOAT_EQ(grip->style.inset.left.value, *c.grip_left) << c.name;
            ASSERT_TRUE(grip->handlers);
            EXPECT_TRUE(grip->handlers->on_drag);
            EXPECT_TRUE(grip->handlers->on_double_click);
            EXPECT_EQ(child_keys(shell).back(), "sidebar-toggle") << c.name << ": the toggle stays on top";
        }
    }
    // The markers hand focus on in order: the sidebar's to the main column, then the toggle;
    // the inspector's to the toggle, then the main pane.
    SplitView v = view(pane(true));
    v.inspector = inspector(true);
    const El shell = std::move(v).build(kit());
    const El& side = *child_keyed(shell_split(shell), "sidebar-pane");
    EXPECT_EQ(child_keyed(side, "pane-open-main")->focus->origin, "main-column");
    EXPECT_EQ(child_keyed(side, "pane-open")->focus->origin, "sidebar-toggle");
    const El& insp = *find(shell, "inspector-pane");
    EXPECT_EQ(child_keys(insp),
              (std::vector<std::string>{"pane-content", "pane-open", "pane-open-main", "inspector-grip"}));
    EXPECT_EQ(child_keyed(insp, "pane-open-main")->focus->origin, "main-pane");
    EXPECT_EQ(child_keyed(insp, "inspector-grip")->style.inset.left.value, 0);
}

TEST(SplitView, PeekStatesFloatTheClosedSidebarOverTheMainColumn) {
    struct Case {
        const char* name;
        bool open;
        Peek peek;
        const char* overlay; // the peek overlay in the shell, or none
        float surface;       // the raised surface's opacity
        float offset;        // the content's slide
        bool clipped;        // the pane clips its content (not peeking)
    };
    const Case cases[] = {
        {"closed", false, Peek::None, "sidebar-peek-edge", 0, 0, true},
        {"floating in", false, Peek::FloatingIn, "sidebar-peek-hold", 1, 232, false},
        {"sliding away", false, Peek::SlidingAway, "sidebar-peek-edge", 0, 0, false},
        {"pinned open from a peek", true, Peek::Pinned, nullptr, 0, 0, false},
    };
    PeekConfig peek;
    peek.edge_delay = milliseconds(300);
    peek.toggle_delay = milliseconds(500);
    peek.hold_delay = milliseconds(200);
    peek.edge_width = 6;
    peek.hold_margin = 40;
    for (const Case& c : cases) {
        SplitView v = view(pane(c.open, c.peek));
        v.peek = peek;
        const El shell = std::move(v).build(kit());
        const std::vector<std::string> keys = child_keys(shell);
        // The overlays and the grip come after the split and before the toggle, which is last.
        std::vector<std::string> want{"split"};
        if (c.overlay)
            want.push_back(c.overlay);
        if (c.open)
            want.push_back("sidebar-grip");
        want.push_back("sidebar-toggle");
        EXPECT_EQ(keys, want) << c.name;
        if (c.overlay) {
            const El& o = *child_keyed(shell, c.overlay);
            const bool hold = c.peek == Peek::FloatingIn;
            EXPECT_EQ(o.style.size.width.value, hold ? 272 : 14) << c.name;
            EXPECT_EQ(o.style.inset.top.value, hold ? 0 : 48) << c.name << ": below the title bar";
            EXPECT_EQ(o.handlers->hover_enter, hold ? 0 : 0.3f) << c.name;
            EXPECT_EQ(o.handlers->hover_leave, hold ? 0.2f : 0) << c.name;
        }
        const El& content = *find(shell, "pane-content");
        EXPECT_EQ(child_keyed(content, "pane-surface")->opacity_, c.surface) << c.name;
        EXPECT_EQ(content.cold().offset_[0], c.offset) << c.name;
        EXPECT_EQ(content.style.inset.right.value, 0) << c.name << ": pinned at the trailing edge to slide";
        EXPECT_EQ(find(shell, "sidebar-pane")->visuals && find(shell, "sidebar-pane")->visuals->fade_edges,
                  c.clipped)
            << c.name;
        // While it peeks the sidebar lies over the main column: its content, its grip and the
        // toggle are marked as floating.
        const bool floats = c.peek != Peek::None;
        EXPECT_EQ(content.float_mark, floats) << c.name;
        EXPECT_EQ(child_keyed(shell, "sidebar-toggle")->float_mark, floats) << c.name;
        if (const El* grip = find(shell, "sidebar-grip"))
            EXPECT_EQ(grip->float_mark, floats) << c.name;
        else
            EXPECT_FALSE(c.open) << c.name;
        // A floating pane's content stays visible while the pane itself is 0 wide.
        EXPECT_EQ(content.opacity_, c.peek == Peek::None && !c.open ? 0 : 1) << c.name;
        // The closed sidebar's toggle brings the peek in after its own delay.
        const El& toggle = *child_keyed(shell, "sidebar-toggle");
        EXPECT_EQ(toggle.handlers && toggle.handlers->on_hover, !c.open) << c.name;
        if (!c.open) {
            EXPECT_EQ(toggle.handlers->hover_enter, 0.5f) << c.name;
        }
    }
    // Without peek settings a closed sidebar has neither edge nor surface, and a peek state
    // left over from them floats nothing.
    const El plain = view(pane(false)).build(kit());
    EXPECT_EQ(child_keys(plain), (std::vector<std::string>{"split", "sidebar-toggle"}));
    EXPECT_EQ(find(plain, "pane-surface"), nullptr);
    const El stale = view(pane(false, Peek::FloatingIn, true)).build(kit());
    for (const char* key : {"pane-content", "sidebar-grip", "sidebar-toggle"})
        EXPECT_FALSE(find(stale, key)->float_mark) << key;
}

TEST(SplitView, TheToggleTravelsWithTheRevealAndTheToolbarMakesRoom) {
    struct Case {
        const char* name;
        float shown;
        bool follows;
        bool show_toggle;
        bool inset;
        float toggle_x;        // none when the toggle isn't built
        float toolbar_padding; // the toolbar's leading padding
        float clearance;       // room kept at the start of the sidebar's title bar
    };
    // The application's window: buttons 70 wide, gap 16, toggle step 3 (28) and gap 4,
    // pane padding (12, 8), a 232-point sidebar.
    const Case cases[] = {
        {"hidden", 0, true, true, false, 86, 118, 106},
        {"shown", 1, true, true, false, 232 - 8 - 28, 12, 74},
        {"half", 0.5f, true, true, false, 86 + (196 - 86) * 0.5f, 65, 90},
        {"hidden, inset", 0, true, true, true, 86, 110, 106},
        {"toggle stays", 1, false, true, false, 86, 12, 106},
        {"no toggle", 0, true, false, false, -1, 86, 74},
    };
    for (const Case& c : cases) {
        SplitView v = view(pane(true));
        v.lights_inset = 70;
        v.lights_gap = 16;
        v.toggle_size = 3;
        v.toggle_gap = 4;
        v.pane_padding = {12, 8};
        v.toggle_follows_edge = c.follows;
        v.show_toggle = c.show_toggle;
        v.inset = c.inset;
        const El shell = std::move(v).sidebar_shown(c.shown).build(kit());
        const El* toggle = child_keyed(shell, "sidebar-toggle");
        ASSERT_EQ(toggle != nullptr, c.show_toggle) << c.name;
        if (toggle) {
            EXPECT_FLOAT_EQ(toggle->style.inset.left.value, c.toggle_x) << c.name;
            EXPECT_EQ(toggle->style.inset.top.value, (c.inset ? 8 : 0) + 10) << c.name;
        }
        const El* bar = find(shell, "toolbar");
        ASSERT_NE(bar, nullptr) << c.name;
        EXPECT_FLOAT_EQ(bar->style.padding.left.value, c.toolbar_padding) << c.name;
        EXPECT_FLOAT_EQ(find(shell, "sidebar-titlebar-clear")->style.size.width.value, c.clearance) << c.name;
        // In inset mode the toolbar sits in the main pane under a title-bar strip.
        const El& column = *find(shell, "main-column");
        EXPECT_EQ(child_keys(column), c.inset ? (std::vector<std::string>{"titlebar-strip", "main-row"})
                                              : (std::vector<std::string>{"toolbar", "main-row"}))
            << c.name;
        EXPECT_EQ(child_keys(*find(shell, "main-pane")), c.inset
                                                             ? (std::vector<std::string>{"toolbar", "page"})
                                                             : (std::vector<std::string>{"page"}))
            << c.name;
        EXPECT_EQ(find(shell, "sidebar-toggle-slot") != nullptr, c.follows && c.show_toggle) << c.name;
    }
}

// Window buttons on the right (77 points from the window's edge): the toolbar's trailing
// group keeps clear of them, the gap past them included; an inset toolbar is the gutter in
// already.
TEST(SplitView, TheToolbarKeepsClearOfButtonsOnTheRight) {
    struct Case {
        const char* name;
        float trailing;
        bool inset;
        float padding;
    };
    const Case cases[] = {
        {"no buttons there", 0, false, 12},
        {"buttons there", 77, false, 77 + 16},
        {"buttons there, inset", 77, true, 77 + 16 - 8},
    };
    for (const Case& c : cases) {
        SplitView v = view(pane(true));
        v.lights_gap = 16;
        v.lights_trailing = c.trailing;
        v.inset = c.inset;
        const El shell = std::move(v)
                             .toolbar(quarn_kit::shell::toolbar::Toolbar{}
                                          .leading(quarn::el::el().key("title"))
                                          .trailing(quarn::el::el().key("review")))
                             .build(kit());
        const El* bar = find(shell, "toolbar");
        ASSERT_NE(bar, nullptr) << c.name;
        EXPECT_FLOAT_EQ(bar->style.padding.right.value, c.padding) << c.name;
        EXPECT_NE(find(*bar, "title"), nullptr) << c.name << ": the toolbar lost its leading group";
        EXPECT_NE(find(*bar, "review"), nullptr) << c.name << ": the toolbar lost its trailing group";
    }
}

TEST(SplitView, TheToggleNamesWhatItDoes) {
    for (const bool open : {true, false}) {
        SplitView v = view(pane(open));
        v.unread = true;
        const El shell = std::move(v).build(kit());
        const El& toggle = *child_keyed(shell, "sidebar-toggle");
        EXPECT_EQ(toggle.cold().label_, open ? "Hide sidebar" : "Show sidebar");
        EXPECT_EQ(toggle.cold().tooltip_, open ? "Hide sidebar  Ctrl+Shift+B" : "Show sidebar  Ctrl+Shift+B");
        EXPECT_EQ(toggle.expanded, open ? quarn::el::OptionalFlag::Yes : quarn::el::OptionalFlag::No);
        EXPECT_EQ(child_keyed(toggle, "sidebar-toggle-unread")->opacity_, open ? 0 : 1);
        EXPECT_EQ(toggle.style.size.width.value, 24) << "the kit's step 2";
    }
}

TEST(SplitView, TheUsualHandlingResizesTogglesAndPeeks) {
    State s;
    quarn::el_tx::Tx tx;
    const auto st = quarn::el::HandlerState::of(s);
    const El shell = view(s.pane).build(kit());
    const El& grip = *find(shell, "sidebar-grip");
    quarn::el::DragRecord d;
    grip.handlers->on_drag->call(st, d, tx);
    EXPECT_TRUE(s.pane.dragging);
    struct Step {
        float travel;
        bool open;
        float width;
    };
    // Within 160 to 480; below 80 (half the minimum) the pane collapses and keeps its width.
    for (const Step step : {Step{100, true, 332}, Step{400, true, 480}, Step{-100, true, 160},
                            Step{-153, false, 160}, Step{-20, true, 212}}) {
        d.phase = quarn::el::DragPhase::Move;
        d.travel = step.travel;
        grip.handlers->on_drag->call(st, d, tx);
        EXPECT_EQ(s.pane.open, step.open) << step.travel;
        EXPECT_EQ(s.pane.width, step.width) << step.travel;
    }
    d.phase = quarn::el::DragPhase::End;
    grip.handlers->on_drag->call(st, d, tx);
    EXPECT_FALSE(s.pane.dragging);
    grip.handlers->on_double_click->call(st, tx);
    EXPECT_EQ(s.pane.width, 232);

    // While dragging the shell gets the handler's callbacks too.
    s.pane.dragging = true;
    EXPECT_TRUE(view(s.pane).build(kit()).handlers);
    s.pane.dragging = false;
    EXPECT_FALSE(view(s.pane).build(kit()).handlers);

    const El& toggle = *child_keyed(shell, "sidebar-toggle");
    toggle.handlers->on_click->call(st, tx);
    EXPECT_FALSE(s.pane.open);

    // Closed: the edge floats the pane in, leaving the hold region sends it away, and a
    // drag that opens it from there pins it.
    SplitView v = view(s.pane);
    v.peek = PeekConfig{};
    const El closed = std::move(v).build(kit());
    child_keyed(closed, "sidebar-peek-edge")->handlers->on_hover->call(st, true, tx);
    EXPECT_EQ(s.pane.peek, Peek::FloatingIn);
    v = view(s.pane);
    v.peek = PeekConfig{};
    const El floating = std::move(v).build(kit());
    child_keyed(floating, "sidebar-peek-hold")->handlers->on_hover->call(st, false, tx);
    EXPECT_EQ(s.pane.peek, Peek::SlidingAway);
    s.pane.peek = Peek::FloatingIn;
    s.pane.drag_to(200);
    EXPECT_EQ(s.pane.peek, Peek::Pinned);
}

} // namespace split_test
