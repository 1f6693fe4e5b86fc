// Where the selection's boxes lie, and a view that reads them building again as they move.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/selection/selection_rects.hpp"

namespace quarn::runtime::selection::rects_cases {
// The view's whole state; each test fills in only what it varies. A middle cut needs a label too
// long for its 200 points, so that test sets both fields.
struct Page {
    text::TextAlign align = text::TextAlign::Start; // of the label
    bool middle = false;                            // the label is cut in its middle to fit
    std::string label = "centred";                  // its text
};
} // namespace quarn::runtime::selection::rects_cases

// An explicit instantiation must stand in a namespace that encloses the template's own, so
// rects_cases closes before this line and opens again after it.
template class quarn::runtime::Runtime<quarn::runtime::selection::rects_cases::Page>;

namespace quarn::runtime::selection::rects_cases {
namespace {

el::El page(const Page& p, cx::Cx& cx) {
    // The echo's width follows the first selected box: what a selection toolbar would do.
    const auto boxes = cx.read_selection();
    // With nothing selected the width is 1, and a box from x 4 to x 34 gives 1 + 34 - 4 = 31. The
    // echo's width thus shows a test which box the view last read.
    const float echo = boxes.empty() ? 1 : 1 + boxes.front().x1 - boxes.front().x0;
    el::El label = el::text(p.label).selectable(true).key("label").width(200).height(24).padding(4, 0, 0, 0);
    label.text_spec_mut().align = p.align;
    if (p.middle)
        label = std::move(label).truncate_middle();
    return el::col()
        .key("root")
        .width(400)
        .height(300)
        .child(el::el().key("echo").height(4).width(echo))
        .child(el::col().key("doc").selection_root(true).margin(30, 10, 0, 0).child(std::move(label)));
}

// Stops at the first frame that returns false. The bound of 120 frames, two seconds of frame time,
// keeps a view that never comes to rest from hanging the test.
void settle(Runtime<Page>& rt) {
    for (int i = 0; i < 120 && rt.frame(1.0 / 60); ++i) {
    }
}

// Changes the selection in the core at once and runs no frame. Boxes asked of the core can be read
// right after it, but the echo needs a settle() first.
void select(Runtime<Page>& rt, std::uint64_t start, std::uint64_t end) {
    el_tx::SelectRequest r;
    r.kind = el_tx::SelectRequest::Kind::Range;
    r.key = "label";
    r.start = start;
    r.end = end;
    selection::apply_select_request(rt.core(), r, false);
}

// The result refers into the runtime's own node list, so look a node up again after a frame
// instead of keeping it across one.
const Node& node(RuntimeCore& rt, std::string_view key) {
    for (const Node& n : rt.nodes)
        if (n.key && *n.key == key)
            return n;
    ADD_FAILURE() << "no " << key;
    // ADD_FAILURE marks the test failed but does not leave the function, and a reference must
    // still be returned; this needs at least one node.
    return rt.nodes.front();
}

TEST(SelectionBoxes, ABoxStartsWhereItsTextIsDrawn) {
    // Selects all seven letters of "centred" and gives the box's left edge measured from the
    // label's, the box's width and the label's width. An ASSERT cannot be used in a lambda that
    // returns a value, so at(0) is what stops a run without boxes.
    auto whole = [](text::TextAlign align) {
        auto rt = Runtime<Page>::make(Page{.align = align}, &page, 400, 300, 1);
        settle(*rt);
        select(*rt, 0, 7);
        const auto boxes = selection::selection_rects(rt->core(), rt->core().nodes);
        EXPECT_EQ(boxes.size(), 1u);
        const Node& n = node(rt->core(), "label");
        return std::array<float, 3>{boxes.at(0).x0 - n.rect.x, boxes.at(0).x1 - boxes.at(0).x0,
                                    n.rect.right() - n.rect.x};
    };
    const auto start = whole(text::TextAlign::Start), centre = whole(text::TextAlign::Centre),
               end = whole(text::TextAlign::End);
    EXPECT_NEAR(start[0], 4, 0.01) << "after the left padding";
    EXPECT_NEAR(centre[1], start[1], 0.01) << "the same text, the same width";
    // The free space is what the left padding and the text leave over, split in half: in a label
    // 200 wide, a text 50 wide starts at 4 + (200 - 4 - 50) / 2 = 77.
    EXPECT_NEAR(centre[0], 4 + (centre[2] - 4 - centre[1]) / 2, 1.0) << "a centred label";
    EXPECT_NEAR(end[0] + end[1], end[2], 1.0) << "an end-aligned label ends at its right edge";
}

TEST(SelectionBoxes, AnEndInTheCutMiddleOfATextEndsRightAfterTheEllipsis) {
    Page p{.middle = true,
           .label = "the beginning of a long label that cannot fit here at all, so its middle goes"};
    auto rt = Runtime<Page>::make(p, &page, 400, 300, 1);
    settle(*rt);
    const Node& n = node(rt->core(), "label");
    ASSERT_TRUE(n.text_cache && n.text_cache->elided);
    // The pair bounds the part of the text that is cut out. With head 20 and tail 60, the three
    // selections below end at 20, before the cut, at 40, inside it, and at 61, one character past
    // it.
    const auto [head, tail] = *n.text_cache->elided;
    select(*rt, 0, head);
    const auto before = selection::selection_rects(rt->core(), rt->core().nodes);
    select(*rt, 0, (head + tail) / 2);
    const auto inside = selection::selection_rects(rt->core(), rt->core().nodes);
    select(*rt, 0, tail + 1);
    const auto after = selection::selection_rects(rt->core(), rt->core().nodes);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(inside.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_GT(inside[0].x1, before[0].x1 + 1) << "the ellipsis is covered";
    EXPECT_LT(inside[0].x1, after[0].x1) << "but nothing after it";
}

TEST(SelectionBoxes, AReaderBuildsAgainWhenTheSelectionGrowsByOneCharacter) {
    auto rt = Runtime<Page>::make(Page{}, &page, 400, 300, 1);
    settle(*rt);
    // Finds the node anew at each call, since the frames between calls may build the view again.
    const auto echo = [&] {
        const Node& e = node(rt->core(), "echo");
        return e.rect.width;
    };
    EXPECT_EQ(echo(), 1) << "nothing selected";
    select(*rt, 0, 3);
    settle(*rt);
    const float three = echo();
    EXPECT_GT(three, 10);
    select(*rt, 0, 4);
    settle(*rt);
    EXPECT_GT(echo(), three + 0.5f) << "one more character widens the box the view read";
    // The view reads boxes that its own build could affect, so an extra frame must leave the call
    // count as it was; otherwise reading and building would feed each other without end.
    const std::uint64_t before = rt->core().build_stats.view_calls;
    rt->frame(1.0 / 60);
    EXPECT_EQ(rt->core().build_stats.view_calls, before) << "settled, nothing builds again";
}

} // namespace
} // namespace quarn::runtime::selection::rects_cases
