/*
 * Plays presses, moves and releases of the primary button on a laid-out view, and checks which
 * text they select and which handlers they run. A key and a byte offset are turned into a window
 * point, drag sends the pointer events and then runs a frame, and the tests read the selected text
 * or the lines that the handlers logged. Points come from the current layout, so they have to be
 * worked out after SetUp has made the runtime.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/selection/tests/text_points.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime::pointer_select_test {
namespace {

using testing::Calls;

using selection_tests::link_to;
using selection_tests::para;

// A selection root "doc" 20 points in from the window's top left, holding two paragraphs, a
// row of two cells, a paragraph with a link and a paragraph of its own scope; "doc" clicks.
el::El view(const Calls&) {
    std::vector<el::El> kids;
    kids.push_back(para("p1", "alpha beta gamma"));
    kids.push_back(para("p2", "delta epsilon zeta"));
    kids.push_back(el::row().key("cells").gap(20).children([] {
        std::vector<el::El> cells;
        cells.push_back(el::text("one").selectable(true).key("c1").width(60));
        cells.push_back(el::text("two").selectable(true).key("c2").width(60));
        return cells;
    }()));
    // Bytes 8 to 12 of this text are "docs". The link's handler logs to the same list as the click
    // handler on "doc", so one list shows which of them took a click.
    kids.push_back(para("linked", "see the docs here")
                       .link(link_to("docs", 8, 12))
                       .on_link<Calls>([](Calls& s, const std::string& target, el_tx::Tx&) {
                           s.lines.push_back("link " + target);
                       }));
    return el::col().key("root").width(400).height(400).child(
        el::col()
            .key("doc")
            .selection_root(true)
            .padding(20)
            .gap(16)
            .children(std::move(kids))
            .on_click<Calls>([](Calls& s, el_tx::Tx&) { s.lines.push_back("click doc"); }));
}

class PointerSelect : public ::testing::Test {
  protected:
    // Tests with a table call this again for each case, so no selection or click series carries
    // over. `seen` goes back to 0 because the new runtime starts its own list of lines.
    void SetUp() override {
        rt = testing::make_runtime(view, 400, 400);
        seen = 0;
    }
    RuntimeCore& core() { return rt->core(); }
    std::size_t node(std::string_view key) { return selection_tests::keyed_node(core(), key); }
    // The window point just right of the caret at `offset` in the text keyed `key`.
    std::array<float, 2> at(std::string_view key, std::uint64_t offset) {
        return selection_tests::caret_point(core(), node(key), offset);
    }
    // Presses `count` times at a point (a click series), then drags to each point and lets go.
    void drag(std::array<float, 2> from, std::vector<std::array<float, 2>> path, int count = 1) {
        // The first count - 1 clicks are complete; the last press stays down while the pointer
        // moves. A count of 2 thus drags from a double click, and 3 from a triple click.
        for (int i = 1; i < count; ++i) {
            pointer::on_primary_down(core(), from[0], from[1]);
            pointer::on_primary_up(core(), from[0], from[1]);
        }
        pointer::on_primary_down(core(), from[0], from[1]);
        for (const auto& p : path)
            pointer::on_pointer_moved(core(), true, p[0], p[1]);
        // With no points to visit, the release happens where the press was, which makes it a plain
        // click.
        const auto end = path.empty() ? from : path.back();
        pointer::on_primary_up(core(), end[0], end[1]);
        testing::frame(*rt);
    }
    std::string selected() {
        const auto c = selection::selection_content(core());
        return c ? c->text : "<none>";
    }
    // The handler lines written since the last call.
    std::vector<std::string> lines() { return selection_tests::lines_since(rt->state().lines, seen); }
    std::unique_ptr<testing::CallsRuntime> rt;
    std::size_t seen = 0;
};

TEST_F(PointerSelect, DragsSelectByTheirPressesUnitAcrossParagraphs) {
    struct Case {
        const char* name;
        int count;
        std::array<const char*, 2> from_key;
        std::uint64_t from;
        std::array<const char*, 2> to_key;
        std::uint64_t to;
        const char* text;
    };
    // In p1 "beta" is bytes 6 to 10, and in p2 "epsilon" is 6 to 13. A double click at 7 dragged
    // to 8 in p2 widens both ends to whole words, giving "beta gamma" and "delta epsilon". Dragged
    // backward from 8 to 2 within p2, the pressed word "epsilon" stays whole while the other end
    // reaches the start of "delta".
    const Case cases[] = {
        {"characters forward", 1, {"p1"}, 6, {"p2"}, 5, "beta gamma\ndelta"},
        {"characters backward", 1, {"p2"}, 6, {"p1"}, 6, "beta gamma\ndelta "},
        {"words", 2, {"p1"}, 7, {"p2"}, 8, "beta gamma\ndelta epsilon"},
        {"words backward keep the anchor word", 2, {"p2"}, 8, {"p1"}, 7, "beta gamma\ndelta epsilon"},
        {"lines", 3, {"p1"}, 2, {"p2"}, 2, "alpha beta gamma\ndelta epsilon zeta"},
        {"words inside one element", 2, {"p2"}, 8, {"p2"}, 2, "delta epsilon"},
        {"into a cell row", 1, {"p2"}, 14, {"c2"}, 2, "zeta\none\ttw"},
    };
    for (const Case& c : cases) {
        SetUp();
        drag(at(c.from_key[0], c.from), {at(c.to_key[0], c.to)}, c.count);
        EXPECT_EQ(selected(), c.text) << c.name;
    }
}

TEST_F(PointerSelect, DragsIntoGapsTakeTheNearestLineEnd) {
    const Node& p1 = core().nodes[node("p1")];
    const Node& p2 = core().nodes[node("p2")];
    // Halfway between the two paragraphs, so the point lies on neither. It is worked out before
    // the loop because SetUp replaces the runtime that the two node references point into.
    const float gap_y = (p1.rect.bottom() + p2.rect.y) / 2;
    struct Case {
        const char* name;
        const char* from_key;
        std::uint64_t from;
        std::array<float, 2> to;
        const char* text;
    };
    // A height of 5 lies inside the top padding of 20, above p1, so the selection reaches back to
    // the start of p1. A height of 395 is below the last paragraph and takes that one's end.
    const Case cases[] = {
        // Below the anchor, a gap takes the end of the line above.
        {"gap below the anchor", "p1", 6, {100, gap_y}, "beta gamma"},
        // Above the anchor, the start of the line below.
        {"gap above the anchor", "p2", 5, {100, gap_y}, "delta"},
        {"above every line", "p2", 5, {100, 5}, "alpha beta gamma\ndelta"},
        {"below every line", "p2", 14, {100, 395}, "zeta\none\ttwo\nsee the docs here"},
    };
    for (const Case& c : cases) {
        SetUp();
        drag(at(c.from_key, c.from), {c.to});
        EXPECT_EQ(selected(), c.text) << c.name;
    }
}

TEST_F(PointerSelect, ShiftClickExtendsWithinTheScopeAndADragThatSelectedClicksNothing) {
    const auto start = at("p1", 0);
    // A press and release with no move sets the anchor at offset 0, which the shift click below
    // extends from.
    drag(start, {});
    EXPECT_EQ(lines(), (std::vector<std::string>{"click doc"}));
    EXPECT_EQ(selected(), "<none>"); // a caret selects nothing
    // The modifier is written into the keyboard state for this one click and cleared after it;
    // left set, the later drag would extend the old selection instead of starting its own.
    core().keyboard.keys.modifiers.set(quarn::keys::Modifier::Shift);
    const auto end = at("p2", 5);
    drag(end, {});
    core().keyboard.keys.modifiers.set(quarn::keys::Modifier::Shift, false);
    EXPECT_EQ(selected(), "alpha beta gamma\ndelta");
    // The result is dropped on purpose: the call moves past the lines logged so far, so the last
    // check sees those of the next drag alone.
    lines();
    drag(at("p1", 6), {at("p1", 10)});
    EXPECT_EQ(selected(), "beta");
    EXPECT_EQ(lines(), std::vector<std::string>{}) << "a drag that selected gives no click";
}

TEST_F(PointerSelect, APressOnALinkArmsItAndSelectsNothing) {
    // There has to be a selection first, or the check that the press on the link ended it would
    // prove nothing.
    drag(at("p1", 0), {at("p1", 5)});
    EXPECT_EQ(selected(), "alpha");
    lines();
    // Offset 9 is inside "docs", which covers bytes 8 to 12.
    const auto link = at("linked", 9);
    drag(link, {});
    EXPECT_EQ(selected(), "<none>") << "the press on the link ended the selection";
    EXPECT_EQ(lines(), (std::vector<std::string>{"link docs"})) << "the link takes the click";
}

// The first range runs to 16, the full length of "alpha beta gamma", because the selection goes on
// into p2; the second starts at 0 and stops at the release point, 5.
TEST_F(PointerSelect, RangesComeInDocumentOrderAndAPressOffTextEndsThem) {
    drag(at("p1", 6), {at("p2", 5)});
    const auto ranges = selection::selected_ranges(core());
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].node, node("p1"));
    EXPECT_EQ(ranges[0].start, 6u);
    EXPECT_EQ(ranges[0].end, 16u);
    EXPECT_EQ(ranges[1].node, node("p2"));
    EXPECT_EQ(ranges[1].start, 0u);
    EXPECT_EQ(ranges[1].end, 5u);
    // A press elsewhere than on selectable text ends it.
    drag({390, 390}, {});
    EXPECT_TRUE(selection::selected_ranges(core()).empty());
}

} // namespace
} // namespace quarn::runtime::pointer_select_test
