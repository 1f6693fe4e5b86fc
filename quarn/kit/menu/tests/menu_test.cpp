// The in-window menu, read back from its built elements: what a closed menu leaves, the order
// of what an open one adds, the row keys counted over every entry, submenus, indicators and
// disabled rows in both looks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/kit/menu/menu.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;
using namespace quarn_kit::menu;

// The state that handlers made by on_state and choice write to. Nothing here runs the UI: a test
// calls a handler by hand with HandlerState::of(s) and then reads these fields.
struct State {
    int dismissed = 0;
    int toggled = 0;
    std::vector<std::string> chosen;
};

using quarn::testing::elements::find;

// An element without a key is listed as "?", so it shows up as a mismatch in the comparison and
// still counts towards the order.
std::vector<std::string> keys_of(const std::vector<El>& list) {
    std::vector<std::string> out;
    for (const El& e : list)
        out.push_back(e.key_.value_or("?"));
    return out;
}

// Takes a plain function pointer, so only a lambda without captures can be passed; choice builds
// its own handler because it has to capture the label.
Callback on_state(void (*body)(State&)) {
    return quarn::el::make_handler<State, quarn::el::ClickSig>(
        [body](State& s, quarn::el_tx::Tx&) { body(s); });
}

// The label is copied into the handler, which therefore does not depend on the caller's pointer.
// on_select stores the handler as a row modifier, so a row whose modifiers do not run gets no
// click handler.
MenuItem choice(const char* label) {
    return MenuItem(label).on_select(quarn::el::make_handler<State, quarn::el::ClickSig>(
        [l = std::string(label)](State& s, quarn::el_tx::Tx&) { s.chosen.push_back(l); }));
}

// What one build gives back: the part that stays in the page, and the floating parts in the order
// they were appended.
struct Built {
    El trigger;
    std::vector<El> overlays;
};

// Overwrites the menu's own legacy flag with the argument, so setting it on the menu beforehand
// has no effect. Other fields, such as open and at, are kept.
Built build(Menu m, bool legacy = false) {
    Built b;
    m.legacy = legacy;
    b.trigger = std::move(m).build(quarn_theme_meridane::kit(false), b.overlays);
    return b;
}

// The rows column inside a list.
const El& rows_of(const El& list) {
    const El* rows = find(list, "rows");
    EXPECT_NE(rows, nullptr);
    return *rows;
}

TEST(Menu, ClosedOrWithoutTriggerItIsItsWrapper) {
    Menu closed("m");
    // The setters work on an expiring menu and return a new one by value, so the result of the
    // chain is moved back into the named variable. on_dismiss is included to show that even a menu
    // with a scrim adds nothing while closed.
    closed = std::move(closed)
                 .trigger(quarn::el::el().key("button"))
                 .item(choice("A"))
                 .on_dismiss(on_state([](State& s) { ++s.dismissed; }));
    const Built b = build(std::move(closed));
    EXPECT_TRUE(b.overlays.empty());
    EXPECT_EQ(b.trigger.key_, "m-trigger");
    ASSERT_EQ(b.trigger.children_.size(), 1u);

    // Neither a trigger nor an entry is given; the wrapper is still built, just without a child.
    const Built bare = build(Menu("m"));
    EXPECT_EQ(bare.trigger.key_, "m-trigger");
    EXPECT_TRUE(bare.trigger.children_.empty());
}

TEST(Menu, OpenAppendsScrimPointListAndSubmenusInOrder) {
    // The three flags switch on a dismiss handler, a fixed point and an open submenu; the last
    // field holds the overlay keys expected, in order.
    struct Case {
        const char* what;
        bool dismiss, at, submenu;
        std::vector<std::string> overlays;
    };
    const Case cases[] = {
        {"plain", false, false, false, {"m-menu"}},
        {"with a scrim", true, false, false, {"m-scrim", "m-menu"}},
        {"at a point", true, true, false, {"m-scrim", "m-point", "m-menu"}},
        {"an open submenu", true, false, true, {"m-scrim", "m-menu", "m-item1-sub-menu"}},
    };
    for (const Case& c : cases) {
        Menu m("m");
        m.open = true;
        if (c.at)
            m.at = Point{40, 60};
        m = std::move(m).trigger(quarn::el::el().key("button")).item(choice("A"));
        std::vector<MenuEntry> sub;
        sub.emplace_back(std::make_unique<MenuItem>(choice("Inner")));
        // The "More" row has a submenu in every case and the flag only opens it, so the first
        // three cases also show that a closed submenu adds no list.
        m = std::move(m).item(MenuItem("More").entries(std::move(sub), c.submenu));
        if (c.dismiss)
            m = std::move(m).on_dismiss(on_state([](State& s) { ++s.dismissed; }));
        const Built b = build(std::move(m));
        EXPECT_EQ(keys_of(b.overlays), c.overlays) << c.what;
        // Looked up by key because its position varies: index 0 in the plain case, 1 behind a
        // scrim and 2 when the point comes before it too.
        const El& list = *std::find_if(b.overlays.begin(), b.overlays.end(),
                                       [](const El& e) { return e.key_ == "m-menu"; });
        EXPECT_STREQ(list.role_, "menu");
        EXPECT_TRUE(list.focus->focus_group);
        // The focus origin stays the trigger even when the list is anchored to a point.
        EXPECT_EQ(list.focus->origin, "m-trigger");
        const auto& anchor = *list.cold().anchor_;
        EXPECT_EQ(anchor.key, c.at ? "m-point" : "m-trigger") << c.what;
        EXPECT_EQ(anchor.side, quarn::el::AnchorSide::Below);
        EXPECT_EQ(anchor.align, quarn::el::AnchorAlign::Start);
        // The default gap of 4 applies beside the trigger; at a point the list starts with no gap.
        EXPECT_EQ(anchor.gap, c.at ? 0.0f : 4.0f);
        // A list without a dismiss handler may have no handlers object at all, so its presence is
        // tested before the field is read.
        EXPECT_EQ(list.handlers && list.handlers->on_click_outside, c.dismiss)
            << "dismissed by a click outside";
        if (c.submenu) {
            // Submenu lists are appended after the main one, so the last overlay is the submenu.
            // "More" is entry 1, which gives its row the key "m-item1"; the submenu builds its own
            // keys on "m-item1-sub", hence "m-item1-sub-item0" for its first row.
            const El& sub_list = b.overlays.back();
            EXPECT_EQ(sub_list.cold().anchor_->key, "m-item1");
            EXPECT_EQ(sub_list.cold().anchor_->side, quarn::el::AnchorSide::Right);
            EXPECT_EQ(sub_list.cold().anchor_->align, quarn::el::AnchorAlign::Start);
            EXPECT_EQ(sub_list.cold().anchor_->gap, 0.0f);
            EXPECT_NE(find(sub_list, "m-item1-sub-item0"), nullptr);
            const El* row = find(list, "m-item1");
            EXPECT_NE(row->fill_.a, 0.0f) << "the row of an open submenu is highlighted";
        }
    }
}

TEST(Menu, EntriesAreKeyedByTheirPositionAmongAllEntries) {
    for (bool legacy : {false, true}) {
        Menu copy("m");
        copy.open = true;
        copy = std::move(copy).push_text("Section").item(choice("A")).separator().item(choice("B"));
        const Built b = build(std::move(copy), legacy);
        std::vector<std::string> keys;
        for (const El& r : rows_of(b.overlays.back()).children_)
            keys.push_back(r.key_.value_or("?"));
        // One index runs over labels, rows and separators alike: the label takes 0 and the
        // separator 2, so "B" is item 3 although it is only the second row.
        EXPECT_EQ(keys, (std::vector<std::string>{"label0", "m-item1", "sep2", "m-item3"})) << legacy;
    }
}

TEST(Menu, RowsIndicatorsAndDisabledRows) {
    for (bool legacy : {false, true}) {
        Menu m("m");
        m.open = true;
        m = std::move(m)
                .item(choice("Checked").checked(true).shortcut("Ctrl+K"))
                .item(choice("Unchecked").checked(false).badge("New"))
                .item(choice("Off").disabled(true))
                .item(MenuItem("Plain"));
        const Built b = build(std::move(m), legacy);
        const El& rows = rows_of(b.overlays.back());
        State s;
        quarn::el_tx::Tx tx;

        const El& on = rows.children_[0];
        EXPECT_TRUE(on.focus->focusable);
        EXPECT_TRUE(on.focus->focus_selected) << "the checked row is the group's selected member";
        EXPECT_EQ(find(on, "shortcut")->text->content.view(), "Ctrl+K");
        // The only choice handler this test calls, which is why the last check of the loop expects
        // "Checked" alone.
        on.handlers->on_click->call(quarn::el::HandlerState::of(s), tx);

        const El& unchecked = rows.children_[1];
        const El* indicator = find(unchecked, "indicator");
        ASSERT_NE(indicator, nullptr) << "an unchecked indicator keeps its room";
        EXPECT_EQ(indicator->style.size.width.value, 16.0f);
        // The check mark is still a child of the slot but fully transparent, the same result
        // check_slot gives for an unchecked row.
        EXPECT_EQ(indicator->children_[0].opacity_, 0.0f);
        EXPECT_NE(find(unchecked, "badge"), nullptr);
        EXPECT_FALSE(unchecked.focus->focus_selected);

        const El& off = rows.children_[2];
        // A disabled row may lack the focus or handlers object entirely, or have one with the
        // entry unset; both count as passing.
        EXPECT_FALSE(off.focus && off.focus->focusable) << legacy;
        EXPECT_FALSE(off.handlers && off.handlers->on_click) << "its modifiers do not run";
        const auto kit = quarn_theme_meridane::kit(false);
        // The two looks dim a disabled row differently: legacy weakens the label colour and leaves
        // the row opaque, while the other look draws the whole row at half opacity.
        if (legacy) {
            EXPECT_EQ(find(off, "label")->text->color, kit.palette.legacy_text_weak);
            EXPECT_EQ(off.opacity_, 1.0f);
        } else {
            EXPECT_EQ(off.opacity_, 0.5f);
        }

        const El& plain = rows.children_[3];
        // A row on which checked() was never called keeps the NONE indicator and has no slot,
        // unlike checked(false), which reserves one.
        EXPECT_EQ(find(plain, "indicator"), nullptr) << "no indicator asked for";
        EXPECT_EQ(find(plain, "icon"), nullptr) << "no icon set, no icon element";
        EXPECT_EQ(s.chosen, (std::vector<std::string>{"Checked"}));
    }
}

TEST(Menu, TheScrimTheListAndTheToggleRunTheCallersHandlers) {
    Menu m("m");
    m.open = true;
    const Built b = build(std::move(m)
                              .trigger(quarn::el::el().key("button"))
                              .toggle_trigger(on_state([](State& s) { ++s.toggled; }))
                              .item(choice("A"))
                              .on_dismiss(on_state([](State& s) { ++s.dismissed; })));
    State s;
    quarn::el_tx::Tx tx;
    // With no point set, overlay 0 is the scrim and overlay 1 the list. Each call adds one to the
    // same counter, so 2 proves that both carry the dismiss handler.
    b.overlays[0].handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    b.overlays[1].handlers->on_click_outside->call(quarn::el::HandlerState::of(s), tx);
    EXPECT_EQ(s.dismissed, 2);
    // The toggle sits on the caller's own element inside the wrapper.
    b.trigger.children_[0].handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    EXPECT_EQ(s.toggled, 1);
    EXPECT_FALSE(b.trigger.handlers) << "the wrapper has no handler of its own";
}

} // namespace
