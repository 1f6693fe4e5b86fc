// A focused field's caret kept inside its scroll containers: the least move that shows it with
// the container's caret margin, the margin giving way to a tall caret, and no move for a caret
// that fills the view.

#include <gtest/gtest.h>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/scroll/reveal.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime::scroll {
namespace {

using el::Dimension;
using el::El;
using layout::Overflow;
using testing::Calls;

// "page": 300 points tall with a caret margin of 8 over 1,000 points of content ("body");
// "line": 100 points wide with a caret margin of 8 over 400 points of content ("text"),
// scrolling sideways.
El caret_view(const Calls&) {
    return el::col()
        .key("root")
        .width(400)
        .height(400)
        .child(el::col()
                   .key("page")
                   .width(200)
                   .height(300)
                   .flex(0, 0, Dimension::points(300))
                   .overflow(Overflow::Clip, Overflow::Scroll)
                   .scroll_y(false)
                   .caret_margin(8)
                   .child(el::el().key("body").width(200).height(1000).flex(0, 0, Dimension::points(1000))))
        .child(el::row()
                   .key("line")
                   .width(100)
                   .height(40)
                   .flex(0, 0, Dimension::points(40))
                   .overflow(Overflow::Scroll, Overflow::Clip)
                   .scroll_x()
                   .caret_margin(8)
                   .child(el::el().key("text").width(400).height(40).flex(0, 0, Dimension::points(400))));
}

struct CaretFixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(caret_view, 400, 400);
    RuntimeCore& rt = r->core();
    scroll::ScrollState& state(const char* path) {
        return rt.scroll.states.at(rt.nodes[testing::node_at(rt, path)].stamp);
    }
};

TEST(CaretInView, TheLeastMoveKeepsTheMarginAroundTheCaret) {
    // Offsets of "page" (300 tall, content 1,000, margin 8); the caret is 18 tall unless said,
    // at a height in the content (layout space, before scrolling).
    struct Case {
        const char* name;
        double from;
        float top, height;
        double to;
    } cases[] = {
        {"20 below the view: 28 plus its height", 0, 320, 18, 28 + 18},
        {"in view with room: no move", 0, 100, 18, 0},
        {"within the margin of the bottom", 0, 280, 18, 6},
        {"above the view: its top less the margin", 500, 400, 18, 392},
        {"a caret of 290: the margin shrinks to 5", 0, 100, 290, 95},
        {"a caret filling the view: no move", 500, 490, 320, 500},
        {"past the content's end: clamped at the largest offset", 650, 990, 18, 700},
    };
    for (const Case& c : cases) {
        CaretFixture f;
        const std::size_t body = testing::node_at(f.rt, "root/page/body");
        f.state("root/page").y = c.from;
        keep_caret_in_view(f.rt, body, {10, c.top, 2, c.height}, [] {});
        EXPECT_DOUBLE_EQ(f.state("root/page").y, c.to) << c.name;
        EXPECT_DOUBLE_EQ(f.state("root/line").x, 0) << c.name;
    }
}

TEST(CaretInView, SidewaysTheCaretKeepsItsMarginToo) {
    CaretFixture f;
    const std::size_t text = testing::node_at(f.rt, "root/line/text");
    const float left = f.rt.nodes[testing::node_at(f.rt, "root/line")].rect.x;
    // The caret 150 into a 100-wide line: its right edge plus 8 meets the view's.
    keep_caret_in_view(f.rt, text, {left + 150, 0, 2, 18}, [] {});
    EXPECT_DOUBLE_EQ(f.state("root/line").x, 60);
    EXPECT_DOUBLE_EQ(f.state("root/page").y, 0);
    // Back to the start: 8 before the caret, never below 0.
    keep_caret_in_view(f.rt, text, {left + 4, 0, 2, 18}, [] {});
    EXPECT_DOUBLE_EQ(f.state("root/line").x, 0);
}

} // namespace
} // namespace quarn::runtime::scroll
