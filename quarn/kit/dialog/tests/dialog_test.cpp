// The modal dialog's layer: the scrim takes the outside click only when asked to, the close
// button only when shown, and the body's height is capped unless lifted.

#include <gtest/gtest.h>

#include "quarn/kit/dialog/dialog.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;
using quarn_kit::dialog::Dialog;

struct State {
    int closed = 0;
    int outside = 0;
};

const El* keyed(const El& e, std::string_view key) {
    if (e.key_ == key)
        return &e;
    for (const El& c : e.children_)
        if (const El* hit = keyed(c, key))
            return hit;
    return nullptr;
}

TEST(Dialog, OptionsShapeTheLayer) {
    struct Case {
        bool close_button;
        bool outside;
        bool uncapped;
    };
    const Case cases[] = {
        {true, true, false}, {false, true, true}, {true, false, false}, {false, false, true}};
    for (const auto& c : cases) {
        State s;
        const El layer = Dialog::make("update", "Update")
                             .width(420)
                             .close_button(c.close_button)
                             .dismiss_outside(c.outside)
                             .uncapped(c.uncapped)
                             .child(quarn::el::text("body").key("line"))
                             .on_close(quarn::el::make_handler<State, quarn::el::ClickSig>(
                                 [](State& st, quarn::el_tx::Tx&) { ++st.closed; }))
                             .on_outside(quarn::el::make_handler<State, quarn::el::ClickSig>(
                                 [](State& st, quarn::el_tx::Tx&) { ++st.outside; }))
                             .build(quarn_theme_meridane::kit(false));
        EXPECT_EQ(layer.key_, "update-layer");
        const El* panel = keyed(layer, "update");
        ASSERT_NE(panel, nullptr);
        EXPECT_STREQ(panel->role_, "dialog");
        EXPECT_EQ(panel->style.size.width.value, 420);
        EXPECT_NE(keyed(*panel, "line"), nullptr);
        // A press on the panel stops there.
        EXPECT_TRUE(panel->handlers && panel->handlers->on_click);

        quarn::el_tx::Tx tx;
        const El* scrim = keyed(layer, "update-scrim");
        ASSERT_NE(scrim, nullptr);
        const bool scrim_clicks = scrim->handlers && scrim->handlers->on_click;
        EXPECT_EQ(scrim_clicks, c.outside);
        if (scrim_clicks)
            scrim->handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
        EXPECT_EQ(s.outside, c.outside ? 1 : 0);

        const El* close = keyed(*panel, "close");
        EXPECT_EQ(close != nullptr, c.close_button);
        if (close)
            close->handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
        EXPECT_EQ(s.closed, c.close_button ? 1 : 0);

        const El* content = keyed(*panel, "content");
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->style.max_size.height.unit == quarn::layout::Dimension::Unit::Points, !c.uncapped);
        if (!c.uncapped) {
            EXPECT_EQ(content->style.max_size.height.value, quarn_kit::dialog::BODY_CAP);
        }
    }
}

} // namespace
