#include "quarn/quarn/runtime/scroll/virtual_window.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

// Named, so that its helpers stay apart from the other scroll tests built in the same unit.
namespace quarn::runtime::scroll::virtual_window_cases {
namespace {

using el::Dimension;
using el::El;
using layout::Overflow;
using testing::Calls;

// A 100-point scroller holding a 50-point header and a list of 100 rows 20 points tall; the
// scroller sticks to its bottom from version 1 on.
El view(const Calls& c) {
    auto key = [](std::size_t r) { return "r" + std::to_string(r); };
    auto build = [key](std::size_t r) {
        return el::el().key(key(r)).height(20).flex(0, 0, Dimension::points(20));
    };
    return el::col().key("root").width(200).height(300).child(
        el::col()
            .key("scroller")
            .width(200)
            .height(100)
            .flex(0, 0, Dimension::points(100))
            .overflow(Overflow::Clip, Overflow::Scroll)
            .scroll_y(c.version >= 1)
            .child(el::el().key("header").height(50).flex(0, 0, Dimension::points(50)))
            .child(el::col()
                       .key("list")
                       .width(200)
                       .growth(growth::GrowthSpec{})
                       .virtual_rows({100, key, build, std::nullopt}, 20)
                       .on_visible_rows<Calls>([](Calls& s, std::uint64_t first, std::uint64_t end) {
                           s.lines.push_back(std::to_string(first) + ".." + std::to_string(end));
                           return false;
                       })));
}

struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(view);
    RuntimeCore& rt = r->core();
    scroll_offset::ScrollState& scroller() {
        return rt.scroll_states.at(rt.nodes[testing::node_at(rt, "root/scroller")].stamp);
    }
    std::size_t queued() const {
        std::size_t n = 0;
        for (const auto& e : rt.actions.entries())
            n += std::holds_alternative<action::VisibleRows>(e.action);
        return n;
    }
    const std::vector<std::string>& reports() const { return r->state().lines; }
};

TEST(VirtualWindows, RowsAreReportedFromTheListsTopAsTheOffsetPassesIt) {
    Fixture f;
    testing::frame(*f.r);
    ASSERT_FALSE(f.reports().empty());
    EXPECT_EQ(f.reports().back(), "0..5") << "from offset 0";
    struct Case {
        double offset;
        const char* rows;
    } cases[] = {{30, "0..5"}, {50, "0..5"}, {70, "1..6"}, {450, "20..25"}};
    for (const Case& c : cases) {
        f.scroller().y = c.offset;
        update_virtual_windows(f.rt);
        testing::frame(*f.r);
        EXPECT_EQ(f.reports().back(), c.rows) << c.offset;
    }
}

TEST(VirtualWindows, TwoChangesBeforeDispatchQueueOneReport) {
    Fixture f;
    testing::frame(*f.r);
    f.scroller().y = 150;
    EXPECT_TRUE(update_virtual_windows(f.rt));
    f.scroller().y = 250;
    EXPECT_TRUE(update_virtual_windows(f.rt));
    EXPECT_FALSE(update_virtual_windows(f.rt)) << "nothing changed";
    EXPECT_EQ(f.queued(), 1u);
    const std::size_t before = f.reports().size();
    testing::frame(*f.r);
    ASSERT_EQ(f.reports().size(), before + 1);
    EXPECT_EQ(f.reports().back(), "10..15");
}

TEST(VirtualWindows, APinnedListReportsItsLastRows) {
    Fixture f;
    f.r->set_state([](Calls& c) { c.version = 1; });
    testing::frame(*f.r);
    f.scroller().pinned = true;
    update_virtual_windows(f.rt);
    testing::frame(*f.r);
    EXPECT_EQ(f.reports().back(), "95..100");
}

TEST(VirtualWindows, ScrollingPastTheMountedRowsAsksForOthers) {
    Fixture f;
    testing::frame(*f.r);
    EXPECT_FALSE(any_window_changed(f.rt));
    f.scroller().y = 1500;
    EXPECT_TRUE(any_window_changed(f.rt));
    const auto measures = f.rt.counters.measures;
    testing::frame(*f.r);
    EXPECT_EQ(f.rt.counters.measures, measures + 1);
    const auto& list = f.rt.virtual_lists.begin()->second.list;
    EXPECT_LE(list.start, 72u);
    EXPECT_GE(list.end, 78u);
    EXPECT_FALSE(any_window_changed(f.rt)) << "the frame mounted the rows in view";
    testing::frame(*f.r);
    EXPECT_EQ(f.rt.counters.measures, measures + 1) << "the next frame measures nothing again";
    EXPECT_EQ(f.reports().back(), "72..78");
}

TEST(VirtualWindows, RowsStillGrowingAroundTheHeldRowLeaveItInPlace) {
    // Scrolled to row 20, the list holds to it: a layout change above it moved the offset at
    // once. A row whose track still catches up with its layout is drawn 10 points short; one
    // above the held row grows upward into place, one below it (or the held row) downward.
    struct Case {
        const char* name;
        int row; // from the held row
    } cases[] = {{"above", -2}, {"the held row", 0}, {"below", 1}};
    for (const Case& c : cases) {
        Fixture f;
        f.scroller().y = 450;
        testing::frame(*f.r);
        const auto& list = f.rt.virtual_lists.at("root/scroller/list").list;
        ASSERT_TRUE(list.anchor);
        ASSERT_EQ(list.anchor->key, "r20");
        auto screen = [&](int row) {
            return f.rt.paint
                .screen[testing::node_at(f.rt, "root/scroller/list/r" + std::to_string(20 + row))];
        };
        f.r->frame(0);
        const float held = screen(0)[1], top = screen(c.row)[1];
        growth::GrowTrack& t = f.rt.row_tracks.at(
            f.rt.nodes[testing::node_at(f.rt, "root/scroller/list/r" + std::to_string(20 + c.row))].stamp);
        t.value = t.goal - 10;
        f.r->frame(0);
        EXPECT_NEAR(screen(0)[1], held, 1.0 / 64) << c.name;
        EXPECT_NEAR(screen(c.row)[1], c.row < 0 ? top + 10 : top, 1.0 / 64) << c.name;
        EXPECT_NEAR(screen(c.row)[3], 10, 1.0 / 64) << c.name;
        EXPECT_NEAR(screen(3)[1], c.row >= 0 ? held + 60 - 10 : held + 60, 1.0 / 64) << c.name;
        // The list reaches as far as it is drawn: above the held row, as far as layout.
        const Node& stack = f.rt.nodes[testing::node_at(f.rt, "root/scroller/list")];
        EXPECT_NEAR(*tracks::rows_extent(f.rt, testing::node_at(f.rt, "root/scroller/list")),
                    stack.rect[3] - stack.rect[1] - (c.row < 0 ? 0 : 10), 1.0 / 64)
            << c.name;
    }
}

} // namespace
} // namespace quarn::runtime::scroll::virtual_window_cases
