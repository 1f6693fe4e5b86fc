// The caret area the input method is given is the caret as the paint pass drew it, in window
// points: a field in a scrolled pane moves up with the pane's content, a field sticking at the
// pane's top stays there, and with focus anywhere but a field there is none.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace ime_caret {
namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Dimension;
using el::El;

const el::Color INK{0, 1, 0, 1};

std::unique_ptr<text::text_system::TextSystem> fonts() {
    return quarn::testing::fonts::standard_text_system();
}

El field(const edit::TextEdit& e, const char* key) {
    return el::text_input(e, {})
        .key(key)
        .focusable(true)
        .width(100)
        .height(20)
        .flex(0, 0, Dimension::points(20))
        .color(INK);
}

// A pane 100 points tall at (10, 10) over 300 points: a field sticking at its top, a gap of 60
// points, a field, a button.
El pane(const edit::TextEdit& e) {
    return el::col().padding(10).child(
        el::col()
            .key("pane")
            .width(120)
            .height(100)
            .flex(0, 0, Dimension::points(100))
            .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
            .scroll_y(false)
            .child(field(e, "head").sticky(0))
            .child(el::el().width(100).height(60).flex(0, 0, Dimension::points(60)))
            .child(field(e, "field"))
            .child(el::el().key("button").focusable(true).width(100).height(20).flex(0, 0,
                                                                                     Dimension::points(20)))
            .child(el::el().width(100).height(200).flex(0, 0, Dimension::points(200))));
}

TEST(ImeCaret, TheInputMethodIsGivenTheCaretWhereItIsDrawn) {
    struct Case {
        const char* name;
        const char* focus;
        std::optional<float> moves; // how far up the caret goes when the pane scrolls 30 points
    };
    const Case cases[] = {
        {"a field in the pane", "field", 30.0f},
        {"a field sticking at the top", "head", 0.0f},
        {"a button", "button", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit::TextEdit text{"abc"};
        text.set_selection(2, 2);
        RuntimeCore rt(fonts(), 300, 200, 2);
        const auto view = [&](cx::Cx&) { return pane(text); };
        el_tx::Tx tx;
        place::measure(rt, tx, view);
        for (const Node& n : rt.nodes)
            if (n.key && *n.key == c.focus)
                rt.focus.key = std::string(n.path.view());
        ASSERT_TRUE(rt.focus.key);
        std::optional<std::array<float, 4>> at[2];
        for (const double offset : {0.0, 30.0}) {
            place::measure(rt, tx, view);
            scroll::keep_scroll_states(rt);
            for (const Node& n : rt.nodes)
                if (n.key && *n.key == "pane")
                    rt.scroll.states.at(n.stamp).y = offset;
            scroll::step_scroll(rt, 0);
            finish::finish_frame(rt, 0);
            at[offset > 0] = rt.focus.caret_rect;
            if (!c.moves)
                continue;
            // The drawn caret, in pixels at scale 2.
            std::optional<render::F4> drawn;
            for (const render::Instance& i : rt.paint.instances)
                if (i.kind() == render::RoundedRect && i.fill == (render::F4{0, 1, 0, 1}))
                    drawn = i.rect;
            ASSERT_TRUE(drawn);
            ASSERT_TRUE(rt.focus.caret_rect);
            const auto& r = *rt.focus.caret_rect;
            EXPECT_EQ((render::F4{2 * r[0], 2 * r[1], 2 * r[2], 2 * r[3]}), *drawn);
        }
        if (!c.moves) {
            EXPECT_FALSE(at[0]);
            EXPECT_FALSE(at[1]);
            continue;
        }
        ASSERT_TRUE(at[0] && at[1]);
        EXPECT_FLOAT_EQ((*at[0])[0], (*at[1])[0]);
        EXPECT_FLOAT_EQ((*at[0])[1] - (*at[1])[1], *c.moves);
    }
}

} // namespace
} // namespace ime_caret
