// The gallery's pages: each builds with its log, the handlers its controls carry write the
// log, and disabled or static controls carry none and take no focus.

#include <gtest/gtest.h>

#include <functional>

#include "quarn/kit/gallery/gallery.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/testing/elements/find.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;
using quarn_kit::gallery::GalleryState;

using quarn::testing::elements::find;

// Visits a parent before its children and the children in order, so what a caller collects comes
// out in tree order.
void walk(const El& e, const std::function<void(const El&)>& f) {
    f(e);
    for (const El& c : e.children_)
        walk(c, f);
}

// Runs the click handler of the element keyed `key` on the state, as the runtime would.
bool click(GalleryState& s, std::string_view key) {
    // Built anew from the current state, so changes made by earlier clicks count. The page must
    // outlive the call below, as `e` points into it.
    El page = quarn_kit::gallery::view(s, quarn_theme_meridane::kit(false));
    const El* e = find(page, key);
    // False means either no such element or one without a click handler.
    if (!e || !e->handlers || !e->handlers->on_click)
        return false;
    quarn::el_tx::Tx tx;
    e->handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    return true;
}

TEST(Gallery, EveryPageBuildsWithItsLog) {
    for (bool dark : {false, true})
        for (std::string_view page : quarn_kit::gallery::pages()) {
            GalleryState s;
            s.page = std::string(page);
            s.log = {"one", "two"};
            El e = quarn_kit::gallery::view(s, quarn_theme_meridane::kit(dark));
            const El* log = find(e, "log");
            // Fatal on null, because the next line reads through the pointer.
            ASSERT_NE(log, nullptr) << page;
            EXPECT_EQ(std::string(log->text->content.view()), "one\ntwo") << page;
            EXPECT_FALSE(quarn_kit::gallery::tree_json(e).empty());
        }
}

TEST(Gallery, ButtonsPageFocusOrderSkipsDisabledAndStatic) {
    GalleryState s;
    // A fresh state shows the buttons page, so no page is set here.
    El page = quarn_kit::gallery::view(s, quarn_theme_meridane::kit(false));
    std::vector<std::string> focusable;
    walk(page, [&](const El& e) {
        if (e.focus && e.focus->focusable && e.key_)
            focusable.push_back(*e.key_);
    });
    // Calling front() on an empty vector is undefined, so the test stops here if nothing was
    // collected.
    ASSERT_FALSE(focusable.empty());
    EXPECT_EQ(focusable.front(), "button-Neutral");
    for (const char* never : {"button-Static", "button-disabled", "icon-disabled"})
        EXPECT_EQ(std::count(focusable.begin(), focusable.end(), never), 0) << never;

    EXPECT_TRUE(click(s, "button-Danger"));
    EXPECT_TRUE(click(s, "icon-Ghost"));
    EXPECT_FALSE(click(s, "button-disabled"));
    EXPECT_FALSE(click(s, "button-Static"));
    EXPECT_FALSE(click(s, "icon-disabled"));
    // Two lines for five clicks: the three refused ones left no trace.
    EXPECT_EQ(s.log, (std::vector<std::string>{"pressed Danger", "pressed icon Ghost"}));
}

TEST(Gallery, TogglesAndRollingHandlersChangeTheState) {
    GalleryState s;
    s.page = "toggles";
    EXPECT_TRUE(click(s, "switch-1"));
    EXPECT_TRUE(s.switches[1]);
    EXPECT_FALSE(click(s, "switch-disabled"));
    // The state carries over to the next page, so the log checked below holds the lines of both
    // pages in click order.
    s.page = "rolling";
    EXPECT_TRUE(click(s, "count-up"));
    EXPECT_TRUE(click(s, "save"));
    // One click on count-up took the counter from 1234 to 1235.
    EXPECT_EQ(s.count, 1235);
    EXPECT_EQ(s.log, (std::vector<std::string>{"switch 1 on", "count 1235", "saved"}));
    // The counter's key shows the new number; the save label now reads Saved.
    El page = quarn_kit::gallery::view(s, quarn_theme_meridane::kit(false));
    EXPECT_EQ(*find(page, "counter")->cold().label_, "1235");
    EXPECT_EQ(*find(page, "save-label")->cold().label_, "Saved");
}

TEST(Gallery, FieldActions) {
    GalleryState s;
    s.page = "fields";
    El page = quarn_kit::gallery::view(s, quarn_theme_meridane::kit(false));
    EXPECT_EQ(find(*find(page, "field-secure"), "action"), nullptr); // copyable and secure: none
    // A disabled field still has its action element, but one without handlers.
    EXPECT_FALSE(find(*find(page, "field-disabled"), "action")->handlers);
    // The fields share the key "action", so the field is found first and its action within it.
    // That is also why the handler is called directly below: click() searches the whole page for a
    // single key.
    const El* copy = find(*find(page, "field-copy"), "action");
    ASSERT_NE(copy, nullptr);
    quarn::el_tx::Tx tx;
    copy->handlers->on_click->call(quarn::el::HandlerState::of(s), tx);
    EXPECT_EQ(s.log, std::vector<std::string>{"field-copy action on \"kst_4f1c9a\""});
}

} // namespace
