// The in-window menu: closed it is only its trigger; open it adds the backdrop and a panel
// anchored below the trigger, whose items run their choices.

#include <gtest/gtest.h>

#include "quarn/kit/menu/menu.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;
using quarn_kit::menu::Menu;
using quarn_kit::menu::MenuItem;

struct State {
    int toggled = 0;
    int dismissed = 0;
    int chosen = -1;
};

template <class Body>
quarn::el::HandlerFn<quarn::el::ClickSig> on_state(Body b) {
    return quarn::el::make_handler<State, quarn::el::ClickSig>(std::move(b));
}

Menu::Built build(bool open) {
    Menu m;
    m.key = "deck-menu";
    m.open = open;
    m.min_width = 184;
    return std::move(m)
        .trigger(quarn::el::el().key("add"))
        .toggle_trigger(on_state([](State& s, quarn::el_tx::Tx&) { ++s.toggled; }))
        .dismiss(on_state([](State& s, quarn::el_tx::Tx&) { ++s.dismissed; }))
        .push_text("Add")
        .item({nullptr, 16, "New deck", std::string("⌘D"), false,
               on_state([](State& s, quarn::el_tx::Tx&) { s.chosen = 0; })})
        .item({nullptr, 16, "Import", std::nullopt, true,
               on_state([](State& s, quarn::el_tx::Tx&) { s.chosen = 1; })})
        .build(quarn_theme_meridane::kit(false));
}

TEST(Menu, ClosedItIsItsTriggerOpenItAddsBackdropAndPanel) {
    State s;
    quarn::el_tx::Tx tx;
    const Menu::Built closed = build(false);
    EXPECT_EQ(closed.trigger.key_, "add");
    EXPECT_TRUE(closed.overlays.empty());
    closed.trigger.handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    EXPECT_EQ(s.toggled, 1);

    const Menu::Built open = build(true);
    ASSERT_EQ(open.overlays.size(), 2u);
    const El& scrim = open.overlays[0];
    EXPECT_EQ(scrim.key_, "deck-menu-scrim");
    scrim.handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    EXPECT_EQ(s.dismissed, 1);

    const El& panel = open.overlays[1];
    EXPECT_EQ(panel.key_, "deck-menu");
    EXPECT_STREQ(panel.role_, "menu");
    ASSERT_TRUE(panel.cold().anchor_);
    EXPECT_EQ(panel.cold().anchor_->key, "add");
    EXPECT_EQ(panel.cold().anchor_->side, 1); // below
    ASSERT_EQ(panel.children_.size(), 3u);    // the heading and two items
    EXPECT_STREQ(panel.children_[0].role_, "text");
    const El& second = panel.children_[2];
    EXPECT_STREQ(second.role_, "menuitem");
    second.handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    EXPECT_EQ(s.chosen, 1);
    // The shortcut text on the first item, the check mark on the second.
    auto has_key = [](const El& e, std::string_view k) {
        for (const El& c : e.children_)
            if (c.key_ == k)
                return true;
        return false;
    };
    EXPECT_TRUE(has_key(panel.children_[1], "shortcut"));
    EXPECT_FALSE(has_key(panel.children_[1], "check"));
    EXPECT_TRUE(has_key(second, "check"));
}

} // namespace
