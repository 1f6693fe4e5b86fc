// Laying a flattened list out: the write-back (rects, insets, ids), aspect boxes, anchored
// boxes limited beside their targets, and texts laid out at their final width.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/flatten/frame.hpp"
#include "quarn/quarn/runtime/place/layout.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace {

using namespace quarn;
using el::El;
using runtime::Node;
using runtime::flatten::Window;
using namespace runtime::place;

struct Laid {
    Laid() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    text::text_system::TextSystem text{{}, {"DejaVu Sans", "DejaVu Sans Mono"}};
    Window w;
    runtime::flatten::PathIds key_ids;
    std::uint64_t next_id = 1;
    IdIndex index;
    Space space{400, 300, false, 2};
    Places places{key_ids, next_id, index, nullptr};

    // Flattens and lays out; the nodes take their ids from the key map, as in a window.
    void lay_out(const std::function<El()>& view) {
        runtime::flatten::measure(w, {}, {}, view);
        for (Node& n : w.nodes)
            n.stamp = 0;
        lay_out_tree(w.tree, runtime::types::layout_node_id(w.root), w.nodes, text, space, places);
    }
    const Node& at(std::string_view path) const {
        for (const Node& n : w.nodes)
            if (n.path == path)
                return n;
        ADD_FAILURE() << "no node " << path;
        return w.nodes.front();
    }
    static float height(const Node& n) { return n.rect.height; }
    static float width(const Node& n) { return n.rect.width; }
};

TEST(WriteBack, RectsAreInLayoutSpaceAndInsetsAreBorderAndPadding) {
    Laid f;
    f.lay_out([] {
        return el::col()
            .padding(10, 20, 5, 15)
            .child(el::row().key("a").height(30).padding(3).child(el::row().key("b").width(40).height(10)));
    });
    EXPECT_EQ(f.at("#0").rect.corners(), (std::array<float, 4>{0, 0, 400, 50}))
        << "an auto-height root takes its content";
    EXPECT_EQ(runtime::types::content_insets(f.at("#0")), (std::array<float, 4>{10, 5, 20, 15}));
    EXPECT_EQ(f.at("#0/a").rect.corners(), (std::array<float, 4>{10, 5, 380, 35}));
    // The grandchild's rect adds every ancestor's origin; its location stays relative.
    EXPECT_EQ(f.at("#0/a/b").rect.corners(), (std::array<float, 4>{13, 8, 53, 18}));
    EXPECT_EQ(f.at("#0/a/b").layout_cache->x, 3.0f);
}

TEST(WriteBack, ABoxThinnerThanAPointKeepsItsSizeWhereverItLies) {
    // A 0.5-point rule under a spacer of each height: rounded to whole points it would be 0 or 1
    // high by where it lies; a 1.5-point row rounds as before.
    struct Case {
        float above;
        float rule, row;
    };
    const Case cases[] = {{10.0f, 0.5f, 1.0f}, {10.3f, 0.5f, 1.0f}, {10.6f, 0.5f, 2.0f}, {10.8f, 0.5f, 2.0f}};
    for (const Case& c : cases) {
        Laid f;
        f.lay_out([&] {
            return el::col()
                .child(el::row().height(c.above))
                .child(el::row().key("rule").height(0.5f).width(0.25f))
                .child(el::row().key("row").height(1.5f));
        });
        EXPECT_FLOAT_EQ(Laid::height(f.at("#0/rule")), c.rule) << c.above;
        EXPECT_FLOAT_EQ(Laid::width(f.at("#0/rule")), 0.25f) << c.above;
        EXPECT_FLOAT_EQ(Laid::height(f.at("#0/row")), c.row) << c.above;
    }
}

TEST(WriteBack, IdsComeFromTheKeyMapAndTheIndexFindsEveryNode) {
    Laid f;
    f.lay_out([] { return el::col().child(el::row().key("a")).child(el::row().key("b")); });
    std::vector<std::uint64_t> ids;
    for (const Node& n : f.w.nodes) {
        EXPECT_NE(n.stamp, 0u);
        ids.push_back(n.stamp);
    }
    // Nodes that lost their ids get their keys' ids back; a new key a fresh one.
    for (Node& n : f.w.nodes)
        n.stamp = 0;
    f.w.nodes[2].path = "#0/c";
    apply_layout(f.w.tree, f.w.nodes, f.space, f.places);
    EXPECT_EQ(f.w.nodes[0].stamp, ids[0]);
    EXPECT_EQ(f.w.nodes[1].stamp, ids[1]);
    EXPECT_EQ(f.w.nodes[2].stamp, 4u) << "after the three ids given out";
    EXPECT_EQ(f.key_ids.at("#0/c"), 4u);
    ASSERT_EQ(f.index.size(), 3u);
    for (std::size_t i = 0; i < f.w.nodes.size(); ++i)
        EXPECT_EQ(f.index.at(f.w.nodes[i].stamp), i);
}

// A 60 x 20 button 100 points down a 400 x 300 window, inside a bar, and a popover below it
// (anchored by the button's own key) whose content wants 500 points: 168 fit below, 88 above.
El popover_window(float button_scale, bool fit) {
    El button = el::row().key("btn").pin(20, 100, std::nullopt, std::nullopt).width(60).height(20);
    button.cold_mut().scale_pair = {button_scale, button_scale};
    El pop = el::col()
                 .key("pop")
                 .anchor("btn", el::AnchorSide::Below, el::AnchorAlign::Start, 4)
                 .child(el::row().height(500).width(50));
    if (fit)
        pop.cold_mut().anchor_->fit_to_window = 1;
    return el::col().child(el::row().key("bar").child(std::move(button))).child(std::move(pop));
}

TEST(Anchors, ABoxTooTallForBothSidesIsLimitedAndPlacedBelowItsTarget) {
    Laid f;
    f.lay_out([] { return popover_window(1, true); });
    const Node& pop = f.at("#0/pop");
    EXPECT_EQ(Laid::height(pop), 167.0f) << "floor(168 - 0.5)";
    EXPECT_EQ(pop.rect.y, 124.0f) << "the gap below the button";
    EXPECT_EQ(pop.rect.x, 20.0f) << "start-aligned with the button";
    EXPECT_EQ(pop.layout_cache->y, 124.0f) << "the location follows the placement";

    Laid unlimited;
    unlimited.lay_out([] { return popover_window(1, false); });
    EXPECT_EQ(Laid::height(unlimited.at("#0/pop")), 500.0f) << "without the fit flag";
}

// Placement follows tree order: a box anchored to a key only a later element carries stays
// where its own layout put it.
TEST(Anchors, ATargetLaterInTheTreePlacesNothing) {
    Laid f;
    f.lay_out([] {
        El button = el::row().key("btn").pin(20, 100, std::nullopt, std::nullopt).width(60).height(20);
        El pop = el::col()
                     .key("pop")
                     .anchor("btn", el::AnchorSide::Below, el::AnchorAlign::Start, 4)
                     .width(50)
                     .height(40);
        return el::col().child(std::move(pop)).child(el::row().key("bar").child(std::move(button)));
    });
    const Node& pop = f.at("#0/pop");
    EXPECT_EQ(pop.rect.x, 0.0f);
    EXPECT_EQ(pop.rect.y, 0.0f);
    EXPECT_EQ(Laid::height(pop), 40.0f);
}

TEST(Anchors, AtZoomHalfTheLimitDoublesInTheBoxsOwnUnits) {
    Laid f;
    f.lay_out([] { return popover_window(0.5f, true); });
    // Zoomed: the button at 50..60 and a gap of 2 leave 230 below: floor(229.5) / 0.5.
    EXPECT_EQ(Laid::height(f.at("#0/pop")), 458.0f);
}

TEST(Aspects, AnAspectBoxFitsTheRoomTheFirstComputeGaveIt) {
    Laid f;
    f.lay_out([] {
        // Aspect boxes grow into their maximum size, here all of their parent.
        auto box = [](const char* key) {
            El e = el::row()
                       .key(key)
                       .max_width(layout::Dimension::percent(1))
                       .max_height(layout::Dimension::percent(1));
            e.cold_mut().aspect = 2.0f;
            return e;
        };
        El wide = box("wide");
        El tall = box("tall");
        return el::col()
            .child(el::col().key("a").width(200).height(300).child(std::move(wide)))
            .child(el::row().key("b").width(300).height(40).child(std::move(tall)));
    });
    const Node& wide = f.at("#0/a/wide");
    EXPECT_EQ(Laid::width(wide), 200.0f);
    EXPECT_EQ(Laid::height(wide), 100.0f);
    const Node& tall = f.at("#0/b/tall");
    EXPECT_EQ(Laid::height(tall), 40.0f) << "the height bounds it";
    EXPECT_EQ(Laid::width(tall), 80.0f);
}

TEST(Texts, EveryTextIsLaidOutAtItsContentWidth) {
    Laid f;
    f.lay_out([] {
        return el::col().width(120).padding(10).child(
            el::text("a sentence long enough to wrap over several lines").key("t").wrap());
    });
    const Node& t = f.at("#0/t");
    ASSERT_TRUE(t.text_cache && t.text_cache->layout);
    const auto* layout = static_cast<const text::text_system::Layout*>(t.text_cache->layout.get());
    EXPECT_LE(layout->width(), 100.0f * f.space.scale) << "within the 100-point content box";
    EXPECT_GT(Laid::height(t), 30.0f) << "wrapped over lines";
}

TEST(Texts, AWrappedTextsLinesFollowItsAlignment) {
    // The element's alignment must reach the lines the text breaks into, start and end read
    // the same way by the element and by the layout.
    using text::TextAlign;
    for (const TextAlign align : {TextAlign::Start, TextAlign::Centre, TextAlign::End}) {
        SCOPED_TRACE(::testing::PrintToString(align));
        Laid f;
        f.lay_out([&] {
            return el::col().width(120).padding(10).child(
                el::text("a sentence long enough to wrap over several lines").key("t").wrap().align(align));
        });
        const Node& t = f.at("#0/t");
        ASSERT_TRUE(t.text_cache && t.text_cache->layout);
        const auto& layout = *static_cast<const text::paragraph::Paragraph*>(t.text_cache->layout.get());
        ASSERT_GT(layout.lines().size(), 1u);
        for (const auto& line : layout.lines()) {
            const float room = line.max_width - line.width;
            const float want = align == TextAlign::Start    ? 0.0f
                               : align == TextAlign::Centre ? room / 2
                                                            : room;
            EXPECT_NEAR(line.x - line.indent, want, 0.5f) << "line at byte " << line.start;
        }
    }
}

TEST(Texts, ATextThatDoesNotFitIsElidedToItsBox) {
    // What the window draws: a text cut to its line limit or its box keeps that layout, and the
    // kept head and tail beside it, so paint and links read the drawn text.
    const std::string long_text = "a sentence long enough to wrap over several lines and more";
    const auto len = static_cast<std::uint32_t>(long_text.size());
    struct Case {
        const char* name;
        std::function<El(El)> shape;
        std::size_t max_lines; // of the drawn layout
        bool elided;
        bool keeps_tail;
    };
    const std::vector<Case> cases = {
        {"two lines", [](El e) { return std::move(e).max_lines(2); }, 2, true, false},
        {"a box one line high", [](El e) { return std::move(e).max_lines(3).height(24); }, 1, true, false},
        {"truncated", [](El e) { return std::move(e).truncate(); }, 1, true, false},
        {"truncated in the middle", [](El e) { return std::move(e).truncate_middle(); }, 1, true, true},
        {"room enough", [](El e) { return std::move(e).max_lines(20); }, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Laid f;
        f.lay_out(
            [&] { return el::col().width(120).padding(10).child(c.shape(el::text(long_text).key("t"))); });
        const Node& t = f.at("#0/t");
        ASSERT_TRUE(t.text_cache && t.text_cache->layout);
        const auto& layout = *static_cast<const text::paragraph::Paragraph*>(t.text_cache->layout.get());
        EXPECT_LE(layout.lines().size(), c.max_lines);
        EXPECT_LE(layout.width(), 100.0f * f.space.scale + 0.5f) << "within the 100-point content box";
        EXPECT_LE(layout.height(), Laid::height(t) * f.space.scale + 0.5f) << "within the node's height";
        ASSERT_EQ(t.text_cache->elided.has_value(), c.elided);
        if (!c.elided) {
            EXPECT_EQ(layout.text_length(), long_text.size());
            continue;
        }
        const auto [head, tail] = *t.text_cache->elided;
        EXPECT_GT(head, 0u);
        EXPECT_EQ(tail < len, c.keeps_tail);
        EXPECT_EQ(layout.text_length(), head + 3 + (len - tail)) << "the head, the ellipsis and the tail";
    }
}

} // namespace
