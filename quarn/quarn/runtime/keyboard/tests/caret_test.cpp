// The focused input's caret in window points and the record views read it from, over real
// layouts built by the frame step.

#include "quarn/quarn/runtime/keyboard/caret.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"

namespace quarn::runtime::caret {
struct Form {
    edit::TextEdit field{""};
    std::string text; // what the field starts with
    float font_size = 13;
    text::TextAlign align = text::TextAlign::Start;
    bool single_line = false;
    bool in_rows = false; // the field sits in the first of two rows of a list
    bool marker = false;  // an element stands where the view last saw the caret
    std::string marker_of = "field";
};
} // namespace quarn::runtime::caret

template class quarn::runtime::Runtime<quarn::runtime::caret::Form>;

namespace quarn::runtime::caret {
namespace {

using quarn::keys::Key;
using quarn::keys::KeyEvent;

el::TextStyle font(float size) {
    el::TextStyle s;
    s.size = size;
    return s;
}

el::El field(const Form& f) {
    el::El e =
        el::bind_edit<Form>(el::text_input(f.field, font(f.font_size)).key("field").width(200).padding(10),
                            [](Form& s) -> edit::TextEdit& { return s.field; });
    e = std::move(e).align(f.align);
    return f.single_line ? std::move(e).single_line() : std::move(e);
}

el::El view(const Form& f, cx::Cx& cx) {
    el::El root = el::col().key("root").width(400).height(300);
    root = std::move(root).child(el::el().key("top").width(400).height(40));
    if (f.in_rows) {
        root = std::move(root).child(el::col()
                                         .key("list")
                                         .child(el::col().key("a").height(40).child(field(f)))
                                         .child(el::col().key("b").height(40)));
    } else {
        root = std::move(root).child(field(f));
    }
    root = std::move(root).child(el::el().key("ok").width(60).height(20).focusable(true));
    if (f.marker) {
        const std::optional<cx::SeenCaret> seen = cx.caret_for(f.marker_of);
        const float x = seen ? seen->rect[0] : 0.0f;
        root = std::move(root).child(el::el().key("marker").width(4).height(4).margin(x, 0, 0, 0));
    }
    return root;
}

struct Fixture {
    std::unique_ptr<Runtime<Form>> rt;
    RuntimeCore& core() { return rt->core(); }

    explicit Fixture(Form form) {
        form.field = edit::TextEdit(form.text);
        rt = Runtime<Form>::make(std::move(form), view, 400, 300, 1.0f);
        frame();
    }
    void frame() { rt->frame(0); }
    std::size_t at(std::string_view key) const {
        const RuntimeCore& c = rt->core();
        for (std::size_t i = 0; i < c.nodes.size(); ++i)
            if (c.nodes[i].key && *c.nodes[i].key == key)
                return i;
        ADD_FAILURE() << "no element " << key;
        return 0;
    }
    std::string path(std::string_view key) const {
        return std::string(rt->core().nodes[at(key)].path.view());
    }
    // Focuses the field with its caret at byte `caret`, and lays it out again.
    void focus_field(std::size_t caret) {
        rt->set_state([&](Form& f) { f.field.set_selection(caret, caret); });
        focus::set_focus(core(), path("field"), false);
        frame();
    }
    std::optional<Rect> caret() { return caret_rect(core(), core().nodes, at("field")); }
    // The field's content box in window points: left, top, right.
    std::array<float, 3> content() {
        const std::size_t i = at("field");
        const layout_read::Rect r = layout_read::screen_offset(core(), core().nodes, i, true);
        const auto in = types::content_insets(core().nodes[i]);
        return {r.x + in[0], r.y + in[1], r.x + r.width - in[2]};
    }
};

TEST(Caret, PlacedByTheFieldsLayoutAlignmentAndScroll) {
    // No line to measure: the line height, else 1.25 × the font size.
    {
        Fixture f(Form{.text = "", .font_size = 16});
        f.focus_field(0);
        const auto c = f.caret();
        ASSERT_TRUE(c);
        EXPECT_EQ((*c)[3], 20.0f);
        EXPECT_EQ((*c)[2], 1.5f);
        EXPECT_EQ((*c)[0], f.content()[0]);
        EXPECT_EQ((*c)[1], f.content()[1]);
    }
    // Right-aligned, the caret after the last character stands at the content's right edge.
    {
        Fixture f(Form{.text = "abc", .align = text::TextAlign::End});
        f.focus_field(3);
        const auto c = f.caret();
        ASSERT_TRUE(c);
        EXPECT_NEAR((*c)[0], f.content()[2], 1.0f);
        EXPECT_GT((*c)[3], 10.0f);
    }
    // A single-line field scrolled sideways carries its caret left by the scroll.
    {
        Fixture f(Form{.text = "a single line of text that runs far past the field's right edge",
                       .single_line = true});
        f.focus_field(12);
        const auto still = f.caret();
        ASSERT_TRUE(still);
        f.core().keyboard.caret.field_scrolls[f.path("field")] = 20.0f;
        const auto scrolled = f.caret();
        ASSERT_TRUE(scrolled);
        EXPECT_NEAR((*still)[0] - (*scrolled)[0], 20.0f, 0.01f);
        EXPECT_EQ((*still)[1], (*scrolled)[1]);
    }
    // Without focus there is no caret.
    {
        Fixture f(Form{.text = "abc"});
        EXPECT_FALSE(f.caret());
    }
}

TEST(Caret, FollowsARowDraggedToANewPlace) {
    Fixture f(Form{.text = "abc", .in_rows = true});
    f.focus_field(1);
    const auto laid = f.caret();
    ASSERT_TRUE(laid);
    RuntimeCore& core = f.core();
    const Node& a = core.nodes[f.at("a")];
    const Node& b = core.nodes[f.at("b")];
    // Row b was dragged above row a: a now stands one row height and one gap lower.
    row_reorder::Slots slots;
    slots.offset = a.rect.y;
    slots.gap = 6;
    slots.order = {b.stamp, a.stamp};
    slots.positions = {{a.stamp, a.rect.y}, {b.stamp, b.rect.y}};
    slots.heights = {{a.stamp, 40}, {b.stamp, 40}};
    core.row_slots[core.nodes[f.at("list")].stamp] = slots;
    const auto moved = f.caret();
    ASSERT_TRUE(moved);
    EXPECT_FLOAT_EQ((*moved)[1] - (*laid)[1], 46.0f);
    EXPECT_EQ((*moved)[0], (*laid)[0]);

    // A list other than the runtime's own has no slots to go by: a row that measured taller
    // than it was laid out pushes the rows after it instead.
    core.row_slots.clear();
    row_reorder::Slots live;
    live.live_heights = true;
    core.row_slots[core.nodes[f.at("root")].stamp] = live;
    core.row_slots[core.nodes[f.at("root")].stamp].heights[core.nodes[f.at("top")].stamp] = 55;
    std::vector<Node> copy;
    for (const Node& n : core.nodes)
        copy.push_back(n.clone());
    const auto pushed = caret_rect(core, copy, f.at("field"));
    ASSERT_TRUE(pushed);
    EXPECT_FLOAT_EQ((*pushed)[1] - (*laid)[1], 15.0f);
}

TEST(Caret, TheRecordChangesOnceWhenFocusLeavesTheField) {
    Fixture f(Form{.text = "abc"});
    RuntimeCore& core = f.core();
    EXPECT_FALSE(sync_ime_caret(core));
    f.focus_field(2);
    EXPECT_TRUE(sync_ime_caret(core));
    ASSERT_TRUE(core.keyboard.caret.record);
    EXPECT_EQ(core.keyboard.caret.record->path, f.path("field"));
    EXPECT_EQ(core.keyboard.caret.record->rect, *f.caret());
    EXPECT_FALSE(sync_ime_caret(core)); // the same caret, exactly

    focus::set_focus(core, f.path("ok"), false);
    f.frame();
    EXPECT_TRUE(sync_ime_caret(core));
    EXPECT_FALSE(core.keyboard.caret.record);
    EXPECT_FALSE(sync_ime_caret(core));
}

TEST(Caret, AViewThatReadsTheCaretFollowsItAsTheUserTypes) {
    Fixture f(Form{.text = "ab", .marker = true});
    const auto marker_x = [&] { return f.core().nodes[f.at("marker")].rect.x; };
    f.focus_field(2);
    // Focus alone brings the caret to the view within the frame that focused.
    ASSERT_TRUE(f.core().keyboard.caret.record);
    EXPECT_NEAR(marker_x(), f.core().keyboard.caret.record->rect[0], 0.5f) << "layout snaps to whole points";
    const float before = marker_x();
    for (const char* typed : {"c", "d", "e"}) {
        keys::key_down(f.core(), KeyEvent(Key::text(typed), {}));
        f.frame();
        ASSERT_TRUE(f.caret());
        EXPECT_NEAR(marker_x(), (*f.caret())[0], 0.5f) << typed;
    }
    EXPECT_GT(marker_x(), before);
    EXPECT_EQ(f.rt->state().field.text(), "abcde");
}

} // namespace
} // namespace quarn::runtime::caret
