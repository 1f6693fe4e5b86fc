// The modal dialog, read back from its built elements: it shows only while open and dismissable,
// adds the scrim and then the layer, always has its close button, sizes its title by whether a
// description follows, and is a fixed height unless it fits its content.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/kit/dialog/dialog.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;
using quarn_kit::dialog::Dialog;

// What the handlers act on; the count shows how many times they ran.
struct State {
    int closed = 0;
};

using quarn::testing::elements::find;

// Each call makes a new handler, but all of them raise the same counter in whatever State they are
// called with.
quarn_kit::dialog::Callback close_handler() {
    return quarn::el::make_handler<State, quarn::el::ClickSig>(
        [](State& s, quarn::el_tx::Tx&) { ++s.closed; });
}

// Takes the dialog by value because Dialog::build consumes it, and starts from an empty list so
// the result holds just what the dialog added.
std::vector<El> build(Dialog d) {
    std::vector<El> out;
    std::move(d).build(quarn_theme_meridane::kit(false), out);
    return out;
}

TEST(Dialog, ShowsOnlyWhenOpenAndDismissable) {
    // A handler without open, then open without a handler: either one missing must leave the list
    // empty.
    EXPECT_TRUE(build(Dialog("u", "Update").on_close(close_handler())).empty()) << "closed";
    EXPECT_TRUE(build(Dialog("u", "Update").open(true)).empty()) << "no dismiss handler";
    const std::vector<El> shown = build(Dialog("u", "Update").open(true).on_close(close_handler()));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].key_, "u-scrim");
    EXPECT_EQ(shown[1].key_, "u-layer");
    // The pointer leads into the tree held by `shown`, which has to outlive it.
    const El* panel = find(shown[1], "u-dialog");
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->role_, "dialog");
    EXPECT_EQ(panel->cold().label_, "Update");
}

// Runs each combination of settings through the same checks, with the expected title font in the
// table.
TEST(Dialog, ShapesByItsSettings) {
    struct Case {
        const char* what;
        bool description, fit, outside, close;
        float title_size, title_line;
    };
    const auto kit = quarn_theme_meridane::kit(false);
    // With a description the title is 15 on a 20 line; without one its size is the kit's own, read
    // from the kit here, on a 16 line.
    const Case cases[] = {
        {"description, fixed height", true, false, true, true, 15, 20},
        {"no description, fits", false, true, false, true, kit.label_strong.size, 16},
        {"without a close handler", false, false, true, false, kit.label_strong.size, 16},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so the count at the end belongs to that case alone.
        State s;
        quarn::el_tx::Tx tx;
        // 420 differs from the default maximum of 480, so the width check below fails if the
        // setter is ignored.
        Dialog d =
            Dialog("u", "Update").open(true).fit(c.fit).dismiss_on_click_outside(c.outside).max_width(420);
        if (c.description)
            d = std::move(d).description("A new version is ready.");
        // on_close would fill both modifiers, so the last case sets dismiss by hand: the dialog
        // shows, yet its close button has nothing to call.
        if (c.close)
            d = std::move(d).on_close(close_handler());
        else
            d.dismiss.emplace([](El e) { return std::move(e).on_click_outside(close_handler()); });
        d = std::move(d).child(quarn::el::el().key("line"));
        const std::vector<El> shown = build(std::move(d));
        ASSERT_EQ(shown.size(), 2u) << c.what;
        const El& panel = *find(shown[1], "u-dialog");
        EXPECT_EQ(panel.style.max_size.width.value, 420.0f);

        const El* title = find(panel, "title");
        EXPECT_EQ(title->text->style.size, c.title_size) << c.what;
        EXPECT_EQ(title->text->style.line_height, c.title_line) << c.what;
        EXPECT_EQ(find(panel, "description") != nullptr, c.description);

        const El* body = find(panel, "body");
        ASSERT_NE(find(*body, "line"), nullptr);
        if (c.fit) {
            EXPECT_TRUE(panel.style.size.height.is_auto()) << c.what;
            EXPECT_EQ(body->style.flex_grow, 0.0f);
        } else {
            // The height is written out rather than taken from FIXED_HEIGHT, so changing the
            // constant fails here.
            EXPECT_EQ(panel.style.size.height.value, 368.0f) << c.what;
            EXPECT_EQ(body->style.flex_grow, 1.0f) << "the body fills what the header leaves";
        }

        // Modal either way; a click outside dismisses only when asked to.
        ASSERT_TRUE(panel.handlers && panel.handlers->on_click_outside);
        EXPECT_EQ(panel.handlers->click_outside_mode,
                  c.outside ? quarn::el::ClickOutside::Delivered : quarn::el::ClickOutside::Blocked)
            << c.what;

        const El* close = find(panel, "close");
        ASSERT_NE(close, nullptr) << "always there";
        // The button exists in all cases; its click handler exists just when on_close was used.
        EXPECT_EQ(close->handlers && close->handlers->on_click, c.close) << c.what;
        if (c.close) {
            // The handlers are called directly, not through a delivered click, so the case that
            // blocks outside clicks still counts both calls and reaches 2.
            close->handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
            panel.handlers->on_click_outside->call(quarn::el::HandlerState::of(s), tx);
            EXPECT_EQ(s.closed, 2) << "one handler for the button and the dismissal";
        }
    }
}

} // namespace
