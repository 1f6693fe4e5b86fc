// What scroll containers and elements are told about their geometry after paint, through the
// real frame step: reaching and leaving the end, being far from the end, and an element's rect
// once it settles, flagged when only scrolling moved it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

namespace quarn::runtime {
namespace {

using el::Dimension;
using el::El;
using testing::Calls;

std::string fmt(float v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// "feed": 100 points tall over 1,000 points of content, with an end handler and an away
// handler (threshold 10); "item" inside it at 200 tells its rect. With an odd version the
// content is one 50-point block; from version 2 a second reporting element "late" shows.
El view(const Calls& c) {
    El feed =
        el::col()
            .key("feed")
            .width(200)
            .height(100)
            .flex(0, 0, Dimension::points(100))
            .scroll_y(false)
            .on_scroll_end<Calls>([](Calls& s, bool at) { s.lines.push_back(at ? "end" : "not end"); })
            .on_scroll_past<Calls>(10, [](Calls& s, bool far) { s.lines.push_back(far ? "far" : "near"); });
    if (c.version % 2)
        feed = std::move(feed).child(
            el::el().key("top").width(200).height(50).flex(0, 0, Dimension::points(50)));
    else
        feed = std::move(feed)
                   .child(el::el().key("top").width(200).height(200).flex(0, 0, Dimension::points(200)))
                   .child(el::el()
                              .key("item")
                              .width(50)
                              .height(20)
                              .flex(0, 0, Dimension::points(20))
                              .on_rect<Calls>([](Calls& s, el::RectF r, el_tx::Tx&) {
                                  s.lines.push_back("rect " + fmt(r.x) + " " + fmt(r.y) + " " + fmt(r.width) +
                                                    " " + fmt(r.height));
                              }))
                   .child(el::el().key("rest").width(200).height(780).flex(0, 0, Dimension::points(780)));
    El root = el::col().key("root").width(400).height(300).child(std::move(feed));
    if (c.version >= 2)
        root = std::move(root).child(el::el().key("late").width(10).height(10).on_rect<Calls>(
            [](Calls& s, el::RectF, el_tx::Tx&) { s.lines.push_back("rect late"); }));
    return root;
}

struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(view, 400, 300);
    RuntimeCore& rt = r->core();
    scroll_offset::ScrollState& feed() {
        return rt.scroll_states.at(rt.nodes[testing::node_at(rt, "root/feed")].stamp);
    }
    // Two frames: the first queues what changed, the second tells the handlers.
    std::vector<std::string> frames() {
        testing::frame(*r);
        testing::frame(*r);
        std::vector<std::string> out;
        r->set_state([&](Calls& c) { out = std::exchange(c.lines, {}); });
        return out;
    }
    void version(int v) {
        r->set_state([&](Calls& c) { c.version = v; });
    }
};

using Lines = std::vector<std::string>;

TEST(ScrollEdges, EachChangeIsToldOnceAtOnePointFromTheEnd) {
    Fixture f;
    // The first frames tell both handlers where the feed starts, and the item its rect.
    EXPECT_EQ(f.frames(), (Lines{"not end", "far", "rect 0 200 50 20"}));
    EXPECT_EQ(f.frames(), Lines{});
    const double max = f.feed().max_y;
    ASSERT_DOUBLE_EQ(max, 900);
    struct Step {
        double offset;
        Lines told;
    } steps[] = {
        // 50 from the end is near: the feed's height, not the threshold of 10, counts.
        {850, {"near"}},      {800, {}}, // exactly the height left: still near
        {799.5, {"far"}},     {max - 1.01, {"near"}},
        {max - 1.0, {"end"}}, {max - 1.01, {"not end"}},
    };
    for (const Step& s : steps) {
        f.feed().y = s.offset;
        const Lines told = f.frames();
        Lines edges;
        for (const std::string& l : told)
            if (l.rfind("rect", 0) != 0)
                edges.push_back(l);
        EXPECT_EQ(edges, s.told) << "offset " << s.offset;
    }
}

TEST(ScrollEdges, ContentShorterThanItsViewIsAtTheEndOnce) {
    Fixture f;
    f.frames();
    f.version(1);
    Lines told = f.frames();
    EXPECT_NE(std::find(told.begin(), told.end(), "end"), told.end());
    EXPECT_DOUBLE_EQ(f.feed().max_y, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.frames(), Lines{});
}

TEST(RectReports, SettledMovesAreToldAndOnlyScrollingIsFlagged) {
    Fixture f;
    f.rt.actions.take();
    f.feed().y = 30;
    testing::frame(*f.r);
    // Queued after the paint: the item moved up by 30 with its layout unchanged.
    bool seen = false;
    for (const auto& e : f.rt.actions.entries())
        if (action::is<action::Rect>(e.action)) {
            const auto& rect = std::get<action::Rect>(e.action);
            EXPECT_EQ(rect.key, "root/feed/item");
            EXPECT_FLOAT_EQ(rect.rect.y, 170);
            EXPECT_TRUE(rect.moved);
            seen = true;
        }
    EXPECT_TRUE(seen);
    EXPECT_EQ(f.frames(), Lines{"rect 0 170 50 20"});
    // Within half a point: nothing.
    f.feed().y = 30.4;
    EXPECT_EQ(f.frames(), Lines{});
    // A glide under way: the item is not told until it lands.
    f.feed().glide_y_active = true;
    f.feed().y = 60;
    testing::frame(*f.r);
    EXPECT_TRUE(std::none_of(f.rt.actions.entries().begin(), f.rt.actions.entries().end(),
                             [](const auto& e) { return action::is<action::Rect>(e.action); }));
}

TEST(RectReports, ANewElementIsToldOnceSettledAndRecordedSilentlyWhenQuiet) {
    Fixture f;
    f.frames();
    f.version(2);
    // While it fades in nothing is told; once settled, after a change, it is told once.
    int n = 0;
    while (f.r->frame(1.0 / 60) && n < 600)
        ++n;
    EXPECT_EQ(f.frames(), Lines{"rect late"});
    const auto late = [&] {
        std::size_t count = 0;
        for (const auto& e : f.rt.actions.entries())
            if (action::is<action::Rect>(e.action) && std::get<action::Rect>(e.action).key == "root/late") {
                EXPECT_FALSE(std::get<action::Rect>(e.action).moved);
                ++count;
            }
        return count;
    };
    // The same element new to the reports after more than three calm frames: recorded only.
    for (const std::uint32_t calm : {4u, 3u}) {
        f.rt.actions.take();
        f.rt.rect_reports.erase(f.rt.nodes[testing::node_at(f.rt, "root/late")].stamp);
        f.rt.layout_reads.calm_frames = calm;
        exit_mask::ExitMask mask;
        exit_mask::build(mask, f.rt.nodes, f.rt.scene, f.rt.apply_count);
        EXPECT_EQ(layout_read::report_rects(f.rt, mask), calm == 3) << calm;
        EXPECT_EQ(f.rt.rect_reports.size(), 2u) << calm;
        EXPECT_EQ(late(), calm == 3 ? 1u : 0u) << calm;
    }
}

} // namespace
} // namespace quarn::runtime
