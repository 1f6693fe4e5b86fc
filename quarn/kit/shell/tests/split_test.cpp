// The split view's shape: the sidebar pane's width follows the reveal, a narrow window floats
// the pane over the main column, and the toolbar's toggle flips the pane in the state.

#include <gtest/gtest.h>

#include "quarn/kit/shell/split.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace {

using quarn::el::El;
using quarn_kit::shell::pane::PaneState;
using quarn_kit::shell::split::SplitView;

struct State {
    PaneState pane = PaneState::make(232);
};

PaneState& pane_of(State& s) { return s.pane; }

const El* child_keyed(const El& e, std::string_view key) {
    for (const El& c : e.children_)
        if (c.key_ == key)
            return &c;
    return nullptr;
}

El build(const State& s, float reveal, bool narrow, bool toggle = true) {
    return SplitView<State>(&pane_of, quarn::el::el().key("bar"), quarn::el::el().key("page"), {"⇧⌘B"},
                            toggle, reveal, narrow, s.pane)
        .build(quarn_kit::kit::Kit{});
}

TEST(SplitView, ThePaneFollowsTheRevealBesideOrOverTheMainColumn) {
    struct Case {
        float reveal;
        bool narrow;
        bool pane_shown;
        float width;  // the pane's own width
        float offset; // its slide
        bool first;   // the pane comes before the main column
    };
    const Case cases[] = {
        {1, false, true, 232, 0, true},        {0.5f, false, true, 116, 0, true},
        {0, false, true, 0, 0, true},          {1, true, true, 232, 0, false},
        {0.25f, true, true, 232, -174, false}, {0, true, false, 0, 0, false},
        {1.7f, false, true, 232, 0, true}, // the reveal is clamped
    };
    State s;
    for (const auto& c : cases) {
        const El shell = build(s, c.reveal, c.narrow);
        EXPECT_EQ(shell.key_, "shell");
        const El* pane = child_keyed(shell, "sidebar-pane");
        ASSERT_EQ(pane != nullptr, c.pane_shown) << c.reveal << " " << c.narrow;
        if (!pane)
            continue;
        EXPECT_EQ(pane->style.size.width.value, c.width) << c.reveal;
        EXPECT_EQ(pane->cold().offset_[0], c.offset) << c.reveal;
        EXPECT_EQ(pane->style.position == quarn::layout::Position::Absolute, c.narrow);
        EXPECT_EQ(&shell.children_.front() == pane, c.first);
        // The content keeps its full width while the pane slides or narrows.
        EXPECT_EQ(child_keyed(*pane, "sidebar-content")->style.size.width.value, 232);
    }
}

TEST(SplitView, TheToggleFlipsThePaneInTheState) {
    State s;
    const El shell = build(s, 1, false);
    const El* column = child_keyed(shell, "main-column");
    const El* toggle = child_keyed(*child_keyed(*column, "toolbar"), "sidebar-toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->cold().tooltip_, "Show or hide the sidebar ⇧⌘B");
    quarn::el_tx::Tx tx;
    toggle->handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    EXPECT_FALSE(s.pane.open);
    toggle->handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    EXPECT_TRUE(s.pane.open);

    const El hidden = build(s, 1, false, false);
    EXPECT_EQ(child_keyed(*child_keyed(*child_keyed(hidden, "main-column"), "toolbar"), "sidebar-toggle"),
              nullptr);
}

} // namespace
