// The floating surfaces' common parts and the popover, read back from the built elements: what
// stays in the page, what goes to the overlay list and in which order, the placement table,
// where the panel grows from, and the shared close callback.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/kit/overlay/overlay.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;
using namespace quarn_kit::overlay;

// Builds popovers and anchored panels, then reads the returned elements directly. A builder hands
// back one element for the page and appends the rest to a list owned by the caller, so the popover
// tests look at that list's keys and order. Panels are checked for the anchor they carry and the
// point they scale from. Close callbacks are called by hand on a small counter, which shows what a
// click on the scrim or the close button runs.
struct State {
    int closed = 0;
};

using quarn::testing::elements::find;

// An element with no key reads as "?", so a missing key shows up as a mismatch in the compared
// list, not as an exception or a shorter list.
std::vector<std::string> keys_of(const std::vector<El>& list) {
    std::vector<std::string> out;
    for (const El& e : list)
        out.push_back(e.key_.value_or("?"));
    return out;
}

// The handler is tied to State, so whoever calls it must pass a HandlerState made from a State;
// each call adds one to its counter.
Callback close_handler() {
    return quarn::el::make_handler<State, quarn::el::ClickSig>(
        [](State& s, quarn::el_tx::Tx&) { ++s.closed; });
}

TEST(Placement, EachValueIsASideAndAnAlignment) {
    const std::pair<Placement, SideAlign> table[] = {
        {Placement::Top, {Side::Above, Align::Centre}},
        {Placement::TopStart, {Side::Above, Align::Start}},
        {Placement::TopEnd, {Side::Above, Align::End}},
        {Placement::Bottom, {Side::Below, Align::Centre}},
        {Placement::BottomStart, {Side::Below, Align::Start}},
        {Placement::BottomEnd, {Side::Below, Align::End}},
        {Placement::Left, {Side::Left, Align::Centre}},
        {Placement::Right, {Side::Right, Align::Centre}},
        {Placement::RightStart, {Side::Right, Align::Start}},
    };
    // A side named alone is centred on the target; Start and End change the alignment and leave
    // the side as it is. A failed row prints the enumerator's number.
    for (const auto& [p, want] : table)
        EXPECT_EQ(side_align(p), want) << int(p);
}

TEST(Anchoring, GrowsFromTheEdgeNearestTheTargetAndMarksAboveAndBelow) {
    const auto kit = quarn_theme_meridane::kit(false);
    // ox and oy are the expected scale origin as fractions of the panel, with 0, 0 at its top
    // left; flag is the expected fit_to_window.
    struct Case {
        Placement placement;
        float ox, oy;
        std::uint8_t flag;
    };
    // TopEnd sits above the target, so its bottom edge (y = 1) is nearest, and its end alignment
    // puts x at 1. Right has its left edge nearest (x = 0) and stays centred at y = 0.5. The flag
    // follows the side alone: 1 for above and below, 0 for left and right.
    const Case cases[] = {
        {Placement::Top, 0.5f, 1.0f, 1},    {Placement::BottomStart, 0.0f, 0.0f, 1},
        {Placement::TopEnd, 1.0f, 1.0f, 1}, {Placement::Right, 0.0f, 0.5f, 0},
        {Placement::Left, 1.0f, 0.5f, 0},   {Placement::RightStart, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        const SideAlign at = side_align(c.placement);
        const El e = anchor_at(kit, quarn::el::col(), "t", at.side, at.align, 6);
        // Must hold before the dereference below, so it ends the test instead of only recording a
        // failure.
        ASSERT_TRUE(e.cold().anchor_);
        const auto& a = *e.cold().anchor_;
        EXPECT_EQ(a.key, "t");
        EXPECT_EQ(a.side, at.side);
        EXPECT_EQ(a.align, at.align);
        EXPECT_EQ(a.gap, 6.0f);
        EXPECT_EQ(a.fit_to_window, c.flag) << int(c.placement);
        const auto& t = *e.cold().transition_;
        EXPECT_EQ(t.enter.anchor_x, c.ox) << int(c.placement);
        EXPECT_EQ(t.enter.anchor_y, c.oy) << int(c.placement);
        EXPECT_EQ(t.enter.opacity, 0.0f);
        EXPECT_EQ(t.enter.scale, 0.96f);
        EXPECT_EQ(t.exit, t.enter) << "shrinks back as it fades";

        // The fading form shows at once and only fades out, about its centre.
        const El f = anchor_fade(kit, quarn::el::col(), "t", c.placement, 2);
        const auto& ft = *f.cold().transition_;
        EXPECT_EQ(ft.enter.opacity, 1.0f);
        EXPECT_EQ(ft.enter.scale, 1.0f);
        EXPECT_EQ(ft.exit.opacity, 0.0f);
        EXPECT_EQ(ft.exit.scale, 1.0f);
        EXPECT_EQ(ft.springs.enter.duration, 0.1f);
        EXPECT_EQ(ft.springs.exit.duration, 0.25f);
        // Both forms derive the flag from the side in the same way.
        EXPECT_EQ(f.cold().anchor_->fit_to_window, c.flag);
    }
}

struct Built {
    El trigger;
    std::vector<El> overlays;
};

// The popover is used up by its build. Entries passed in overlays are already in the list when the
// build appends to it, so a test can see that they are kept.
Built build(Popover p, std::vector<El> overlays = {}) {
    Built b;
    b.overlays = std::move(overlays);
    b.trigger = std::move(p).build(quarn_theme_meridane::kit(false), b.overlays);
    return b;
}

TEST(Popover, ClosedItIsOnlyItsTriggerWrapper) {
    std::vector<El> before;
    before.push_back(quarn::el::el().key("earlier"));
    // Title, description, body and on_close are all set, so their absence from the list shows that
    // being closed is what holds them back.
    const Built b = build(Popover("pick")
                              .trigger(quarn::el::el().key("button"))
                              .title("Move")
                              .description("Choose a deck")
                              .child(quarn::el::el().key("body-row"))
                              .on_close(close_handler()),
                          std::move(before));
    EXPECT_EQ(keys_of(b.overlays), (std::vector<std::string>{"earlier"}));
    EXPECT_EQ(b.trigger.key_, "pick-trigger");
    EXPECT_STREQ(b.trigger.role_, "button");
    ASSERT_EQ(b.trigger.children_.size(), 1u);
    EXPECT_EQ(b.trigger.children_[0].key_, "button");
    EXPECT_FALSE(b.trigger.handlers) << "the caller's trigger opens it, not the wrapper";
}

// The scrim depends on on_close, while the close button and the header depend on the title: the
// first case has a close button with no callback set, the second a callback with no button.
TEST(Popover, OpenShapes) {
    struct Case {
        const char* what;
        bool close, title, description;
        std::vector<std::string> overlays;
        bool close_button;
    };
    const Case cases[] = {
        {"no on_close", false, true, false, {"p-content"}, true},
        {"on_close, no title", true, false, true, {"p-scrim", "p-content"}, false},
        {"on_close and title", true, true, true, {"p-scrim", "p-content"}, true},
    };
    for (const Case& c : cases) {
        Popover p = Popover("p").open(true).child(quarn::el::el().key("x"));
        // Each step consumes p, so its result must be assigned back before the next one.
        if (c.title)
            p = std::move(p).title("Title");
        if (c.description)
            p = std::move(p).description("Words");
        if (c.close)
            p = std::move(p).on_close(close_handler());
        const Built b = build(std::move(p));
        EXPECT_EQ(keys_of(b.overlays), c.overlays) << c.what;
        // The panel is the last entry, with or without a scrim before it.
        const El& panel = b.overlays.back();
        EXPECT_STREQ(panel.role_, "dialog");
        EXPECT_EQ(panel.focus->origin, "p-trigger") << "focus goes back to the trigger";
        EXPECT_EQ(find(panel, "close") != nullptr, c.close_button) << c.what;
        EXPECT_EQ(find(panel, "header") != nullptr, c.title) << c.what;
        ASSERT_NE(find(panel, "body"), nullptr);
        EXPECT_NE(find(panel, "x"), nullptr);
        // The second case alone comes here: with no header above it, the description is the
        // panel's first child.
        if (c.description && !c.title) {
            EXPECT_EQ(panel.children_.front().key_, "description") << "sits at the top edge";
            EXPECT_EQ(panel.children_.front().style.padding.top.value, 0.0f);
        }
    }
}

TEST(Popover, TheScrimAndTheCloseButtonShareOneCallback) {
    const Built b = build(Popover("p").open(true).title("T").on_close(close_handler()));
    State s;
    quarn::el_tx::Tx tx;
    // on_close is set, so the list is the scrim and then the panel.
    const El& scrim = b.overlays.front();
    EXPECT_STREQ(scrim.role_, "none") << "a click handler does not make it a button";
    scrim.handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    find(b.overlays.back(), "close")->handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    // One count comes from the scrim's handler and one from the button's.
    EXPECT_EQ(s.closed, 2);
}

TEST(Popover, PlacementSetsWhereThePanelGrowsFromAndASecondTriggerReplacesTheFirst) {
    const Built top = build(Popover("p").open(true).placement(Placement::Top).gap(9));
    const El& panel = top.overlays.back();
    EXPECT_EQ(panel.cold().anchor_->key, "p-trigger");
    EXPECT_EQ(panel.cold().anchor_->side, Side::Above);
    EXPECT_EQ(panel.cold().anchor_->gap, 9.0f);
    EXPECT_EQ(panel.cold().transition_->enter.anchor_x, 0.5f);
    EXPECT_EQ(panel.cold().transition_->enter.anchor_y, 1.0f);
    const Built right = build(Popover("p").open(true).placement(Placement::Right));
    EXPECT_EQ(right.overlays.back().cold().transition_->enter.anchor_x, 0.0f);
    EXPECT_EQ(right.overlays.back().cold().transition_->enter.anchor_y, 0.5f);

    // Left closed, as the check concerns the trigger wrapper, which holds the last trigger set and
    // not both.
    const Built twice =
        build(Popover("p").trigger(quarn::el::el().key("first")).trigger(quarn::el::el().key("second")));
    ASSERT_EQ(twice.trigger.children_.size(), 1u);
    EXPECT_EQ(twice.trigger.children_[0].key_, "second");
}

} // namespace
