// Typing in a field that runs past the bottom of its scroll container scrolls the container so
// the caret stays in view with the container's caret margin, through the real frame step.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/keyboard/text_press.hpp"

namespace quarn::runtime::keys {
struct Side {
    edit::TextEdit text{[] {
        std::string s;
        for (int i = 0; i < 30; ++i)
            s += "line " + std::to_string(i) + "\n";
        return s;
    }()};
};
} // namespace quarn::runtime::keys

template class quarn::runtime::Runtime<quarn::runtime::keys::Side>;

namespace quarn::runtime::keys {
namespace {

using quarn::keys::Key;

// A page 100 points tall (caret margin 8) holding a 60-point heading and the text, which
// runs far below the page's bottom.
el::El view(const Side& s) {
    el::El field = el::bind_edit<Side>(el::text_input(s.text, {}).key("text").width(200),
                                       [](Side& d) -> edit::TextEdit& { return d.text; });
    return el::col().key("root").width(400).height(300).child(
        el::col()
            .key("page")
            .width(200)
            .height(100)
            .flex(0, 0, el::Dimension::points(100))
            .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
            .scroll_y(false)
            .caret_margin(8)
            .child(el::el().key("heading").width(200).height(60).flex(0, 0, el::Dimension::points(60)))
            .child(std::move(field)));
}

TEST(CaretView, TypingBelowTheFoldScrollsTheCaretIntoView) {
    auto rt = Runtime<Side>::make(
        Side{}, [](const Side& s, cx::Cx&) { return view(s); }, 400, 300, 1.0f);
    RuntimeCore& core = rt->core();
    const auto frame = [&] { rt->frame(0); };
    frame();
    std::string field_path;
    for (const Node& n : core.nodes)
        if (n.key && *n.key == "text")
            field_path = std::string(n.path.view());
    ASSERT_FALSE(field_path.empty());
    // The caret before "line 20", far below the page's bottom and far above the text's end.
    const std::size_t at = rt->state().text.text().find("line 20");
    rt->set_state([&](Side& s) { s.text.set_selection(at, at); });
    focus::set_focus(core, field_path, false);
    frame();
    const Node* page = nullptr;
    for (const Node& n : core.nodes)
        if (n.key && *n.key == "page")
            page = &n;
    ASSERT_NE(page, nullptr);
    const std::uint64_t page_id = page->stamp;
    // Focus alone scrolls nothing: the caret is kept in view after edits.
    EXPECT_EQ(core.scroll.states.at(page_id).y, 0);

    key_down(core, KeyEvent(Key::text("x"), {}));
    frame();
    const auto caret = focused_caret_in_layout(core);
    ASSERT_TRUE(caret);
    const double offset = core.scroll.states.at(page_id).y;
    float page_top = 0;
    for (const Node& n : core.nodes)
        if (n.stamp == page_id)
            page_top = n.rect.y;
    // The caret's bottom plus the margin meets the page's bottom.
    EXPECT_GT(offset, 100);
    EXPECT_NEAR(caret->second[1] + caret->second[3] + 8 - page_top - offset, 100, 0.01);
    EXPECT_EQ(rt->state().text.text().substr(at, 8), "xline 20");
}

} // namespace
} // namespace quarn::runtime::keys
