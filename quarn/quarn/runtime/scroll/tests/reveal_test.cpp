/*
 * Drives reveal and scroll requests against small views laid out in a testing runtime and checks
 * where the scroll containers' offsets land. A test puts a container at a known offset, then
 * either calls the scroll functions directly or queues a request on a handler's transaction and
 * runs a frame, and reads the offset back. Offsets, glides and the pinned flag live in runtime
 * scroll states found through a node's stamp, so a node must be laid out before its state can be
 * read. The functions called directly take a callback that runs a frame, so that layout can catch
 * up while they work. The last tests check the decisions alone: whether a stored request keeps
 * waiting, and which virtual row a key names.
 */
#include "quarn/quarn/runtime/scroll/reveal.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/scroll/wheel.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

// Named, so that its helpers stay apart from the other scroll tests built in the same unit.
namespace quarn::runtime::scroll::reveal_cases {
namespace {

using el::Dimension;
using el::El;
using layout::Overflow;
using testing::Calls;

El block(std::string key, float w, float h) {
    // A flex of 0, 0 with a fixed basis keeps the block from shrinking, so the content overflows
    // its scroller and there is something to scroll.
    return el::el().key(std::move(key)).width(w).height(h).flex(0, 0, Dimension::points(h));
}

// "box": 100 points tall over twenty 50-point blocks c0..c19 and a 250-point block "tall" at
// the end (1,250 points); "list": 100 points tall over a virtual list of 500 rows of 20
// points; "strip": 100 points wide over ten 60-point tiles. From version 1 on, "box" and
// "strip" keep 10 points around what they reveal.
El view(const Calls& c) {
    // The margin follows the version, so one view serves the tests with and without it; a test
    // that wants it sets version 1 and runs a frame first.
    const float margin = c.version >= 1 ? 10.0f : 0.0f;
    // Twenty blocks of 50 and one of 250 make 1,250 points, so the largest offset of the 100-point
    // "box" is 1,150. Block cN starts at N * 50.
    El blocks = el::col().key("blocks").width(200).flex(0, 0, Dimension::points(1250));
    for (int i = 0; i < 20; ++i)
        blocks = std::move(blocks).child(block("c" + std::to_string(i), 200, 50));
    blocks = std::move(blocks).child(block("tall", 200, 250));
    auto key = [](std::size_t r) { return "r" + std::to_string(r); };
    // build holds its own copy of key, so neither depends on a local of this function once the
    // view is returned.
    auto build = [key](std::size_t r) { return block(key(r), 200, 20); };
    El tiles = el::row().key("tiles").flex(0, 0, Dimension::points(600));
    // Tiles lie in a row, so the basis has to be their width of 60 in place of the height that
    // block() puts there. Tile tN starts at N * 60.
    for (int i = 0; i < 10; ++i)
        tiles =
            std::move(tiles).child(block("t" + std::to_string(i), 60, 40).flex(0, 0, Dimension::points(60)));
    auto scroller = [](const char* key, float w, float h) {
        return el::col()
            .key(key)
            .width(w)
            .height(h)
            .flex(0, 0, Dimension::points(h))
            .overflow(Overflow::Clip, Overflow::Scroll);
    };
    // The three containers are siblings, so none scrolls inside another and a request for one must
    // leave the other two where they are.
    return el::row()
        .key("root")
        .width(600)
        .height(300)
        .child(scroller("box", 200, 100).scroll_y(false).reveal_margin(margin).child(std::move(blocks)))
        .child(scroller("list", 200, 100)
                   .scroll_y(false)
                   .child(el::col()
                              .key("rows")
                              .width(200)
                              .growth(growth::GrowthSpec{})
                              .virtual_rows({500, key, build, std::nullopt}, 20)))
        .child(el::row()
                   .key("strip")
                   .width(100)
                   .height(40)
                   .flex(0, 0, Dimension::points(100))
                   .overflow(Overflow::Scroll, Overflow::Clip)
                   .scroll_x()
                   .reveal_margin(margin)
                   .child(std::move(tiles)));
}

// Members are initialized in order and rt refers into the runtime that r owns, so r has to stay
// declared before rt.
struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(view, 600, 300);
    RuntimeCore& rt = r->core();
    // Resolves the path to its node and the node's stamp to the state at each call, so the result
    // belongs to the tree as it stands now.
    scroll::ScrollState& state(const char* path) {
        return rt.scroll.states.at(rt.nodes[testing::node_at(rt, path)].stamp);
    }
    // Handlers ask; the next frame scrolls.
    void ask(const std::function<void(el_tx::Tx&)>& request) {
        r->run_handler([&](Calls&, el_tx::Tx& tx) {
            request(tx);
            return true;
        });
        testing::frame(*r);
    }
    void reveal(std::string key, bool animate = false) {
        // Skips the handler and runs the request at once; the callback runs a frame whenever the
        // request needs a new layout to go on.
        run_reveal_request(rt, RevealRequest{std::move(key), std::nullopt, 0, animate}, false,
                           [this] { testing::frame(*r); });
    }
    // Frames of 1/60 s until the glides settle; how many.
    int settle() {
        // A frame returns whether another is wanted. The cap of 600, ten seconds of frames, makes
        // a glide that never rests fail a check instead of hanging the test; the frame that ends
        // the loop and the one after it are not counted.
        int n = 0;
        while (r->frame(1.0 / 60) && n < 600)
            ++n;
        testing::frame(*r);
        return n;
    }
};

TEST(Reveal, TheLeastMoveShowsTheElementWhole) {
    struct Case {
        double from;
        const char* key;
        double to;
    } cases[] = {
        {0, "c1", 0},         // in view: no move
        {0, "c5", 200},       // below: its bottom meets the view's
        {400, "c2", 100},     // above: its top meets the view's
        {1020, "tall", 1020}, // taller than the view and covering it
        {0, "c19", 900},
    };
    // With a view of 100 points, c5 spans 250 to 300, so its bottom asks for 300 - 100 = 200; c2
    // spans 100 to 150, so coming from 400 its top asks for 100. "tall" spans 1,000 to 1,250 and
    // already covers the view from 1,020 to 1,120.
    for (const Case& c : cases) {
        Fixture f;
        auto& s = f.state("root/box");
        s.y = c.from;
        // Set in each case, so that the check below shows a reveal lets go of the bottom even when
        // the offset doesn't change.
        s.pinned = true;
        f.reveal(c.key);
        EXPECT_DOUBLE_EQ(s.y, c.to) << c.key << " from " << c.from;
        EXPECT_FALSE(s.pinned) << c.key;
        // The request also leaves a record under its key, even for c1, which needed no move; later
        // frames use it to settle the reveal again.
        ASSERT_FALSE(f.rt.scroll.reveals.empty()) << c.key;
        EXPECT_EQ(f.rt.scroll.reveals.back().key, c.key);
    }
}

TEST(Reveal, AnElementWithANaNPlaceLeavesTheOffsetAlone) {
    for (const char* key : {"root/box/blocks/c5", "root/strip/tiles/t8"}) {
        Fixture f;
        // Both offsets start away from zero, so a reset to the start would show up as well as a
        // NaN that got through.
        f.state("root/box").y = 40;
        f.state("root/strip").x = 30;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        f.rt.nodes[testing::node_at(f.rt, key)].rect = {nan, nan, nan, nan};
        // The callback does nothing here: a frame would lay the tree out again and replace the NaN
        // rectangle before it was tested.
        run_reveal_request(f.rt, RevealRequest{key, std::nullopt, 0, false}, true, [] {});
        EXPECT_EQ(f.state("root/box").y, 40) << key;
        EXPECT_EQ(f.state("root/strip").x, 30) << key;
    }
}

TEST(Reveal, TheContainersMarginIsKeptAroundTheElement) {
    struct Case {
        double from;
        const char* key;
        double to;
    } cases[] = {
        {0, "c1", 10},        // in view, but too near the bottom
        {0, "c5", 210},       // its bottom and the margin meet the view's
        {400, "c2", 90},      // its top less the margin
        {95, "c2", 90},       // in view, too near the top
        {90, "c2", 90},       // in view with its margin: no move
        {1020, "tall", 1020}, // covers the view: the margin gives way
    };
    // The margin of 10 widens what must be in view. c1 ends at 100, so 100 + 10 - 100 = 10; c5
    // ends at 300, which gives 210; c2 starts at 100, which gives 90 from either side.
    for (const Case& c : cases) {
        Fixture f;
        f.r->set_state([](Calls& calls) { calls.version = 1; });
        // The frame lays the view out with its new margin before the offset is set and the reveal
        // reads it.
        testing::frame(*f.r);
        auto& s = f.state("root/box");
        s.y = c.from;
        f.reveal(c.key);
        EXPECT_DOUBLE_EQ(s.y, c.to) << c.key << " from " << c.from;
    }
    Fixture f;
    f.r->set_state([](Calls& calls) { calls.version = 1; });
    testing::frame(*f.r);
    f.reveal("t4"); // 240 to 300, and 10 beyond
    EXPECT_DOUBLE_EQ(f.state("root/strip").x, 210.0);
    // Starts from the 210 left by the reveal before it, so t1 lies before the view and its left
    // edge decides: 60 - 10 = 50.
    f.reveal("t1"); // 60 to 120, and 10 before
    EXPECT_DOUBLE_EQ(f.state("root/strip").x, 50.0);
}

TEST(Reveal, AnAnimatedRevealStartsTwoViewportsAwayAndLands) {
    Fixture f;
    auto& s = f.state("root/box");
    // The goal is c19's bottom less the view, 1,000 - 100 = 900. The offset jumps to 900 - 2 * 100
    // = 700 at once and only the last 200 points are glided, so a far reveal takes no longer than
    // a near one.
    f.reveal("c19", true); // 900 away: 9 viewports
    EXPECT_DOUBLE_EQ(s.y, 700.0) << "two viewports before";
    EXPECT_TRUE(s.glide_y_active);
    EXPECT_DOUBLE_EQ(s.target, 900.0);
    const int frames = f.settle();
    // More than a few frames shows that the rest of the way was glided and not jumped.
    EXPECT_GT(frames, 5);
    EXPECT_DOUBLE_EQ(s.y, 900.0);
    EXPECT_FALSE(s.glide_y_active);
}

TEST(Reveal, AGlidesVelocityTowardItsGoalIsCapped) {
    Fixture f;
    auto& s = f.state("root/box");
    // At 150 the goal of 200 is less than two views away, so there is no jump first and the
    // running glide carries its velocity over. The cap grows with the distance left, here 50
    // points.
    s.y = 150;
    s.glide_y_active = true;
    s.glide_y_velocity = 1e6f;
    f.reveal("c5", true); // 200: 50 away
    EXPECT_TRUE(s.glide_y_active);
    EXPECT_FLOAT_EQ(s.glide_y_velocity, 50.0f * VELOCITY_CAP);
}

TEST(Reveal, ReducedMotionJumps) {
    Fixture f;
    f.rt.options.reduced_motion = true;
    // Animation is asked for, yet the offset is at its goal as soon as the call returns, with no
    // frames to settle.
    f.reveal("c19", true);
    EXPECT_DOUBLE_EQ(f.state("root/box").y, 900.0);
    EXPECT_FALSE(f.state("root/box").glide_y_active);
}

TEST(Reveal, ARowThatIsNotMountedIsReachedThroughTheListsHeights) {
    Fixture f;
    // Without a node there is no rectangle to aim at, so the target must come from the heights the
    // list keeps for its rows.
    ASSERT_FALSE(scroll::find_element(f.rt, "r300")) << "not mounted";
    f.ask([](el_tx::Tx& tx) { tx.reveal("r300"); });
    // Row 300 ends at 6,020, so the goal is 6,020 - 100 = 5,920 and the glide starts 200 points
    // before it, at 5,720.
    EXPECT_DOUBLE_EQ(f.state("root/list").y, 300 * 20 + 20 - 300.0) << "gliding from two views away";
    f.settle();
    EXPECT_DOUBLE_EQ(f.state("root/list").y, 300 * 20 + 20 - 100.0);
    EXPECT_TRUE(scroll::find_element(f.rt, "r300")) << "mounted now";
}

TEST(Reveal, AFarRowIsReachedInAtMostNinePasses) {
    Fixture f;
    int measures = 0;
    // Each call of the callback is one pass: a frame lays out the rows around the new offset, and
    // the target is looked up again. At least one is needed, as r450 isn't mounted at the start;
    // MAX_PASSES bounds the rest.
    run_reveal_request(f.rt, RevealRequest{"r450", std::nullopt, 0, false}, true, [&] {
        ++measures;
        testing::frame(*f.r);
    });
    EXPECT_DOUBLE_EQ(f.state("root/list").y, 450 * 20 + 20 - 100.0);
    EXPECT_TRUE(scroll::find_element(f.rt, "r450"));
    EXPECT_GE(measures, 1);
    EXPECT_LE(measures, MAX_PASSES);
}

// "notes": 100 points tall over a 300-point block and a narrow wrapping text with a keyed mark
// across two of its middle words and another mark at its start; "wide": 100 points wide over
// one long line with a mark far to the right.
El marks_view(const Calls&) {
    // The key belongs to the mark and not to an element, so a reveal can find it only through the
    // text's highlights. Offsets 40 to 54 run from the start of "nine" into "eleven".
    auto mark = [](const char* key, std::uint32_t start, std::uint32_t end) {
        text::span::TextHighlight h = text::span::TextHighlight::make(start, end, {1, 1, 0, 0.3f});
        h.key = key;
        return h;
    };
    const char* words = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
    return el::row()
        .key("root")
        .width(600)
        .height(300)
        .child(
            el::col()
                .key("notes")
                .width(200)
                .height(100)
                .flex(0, 0, Dimension::points(100))
                .overflow(Overflow::Clip, Overflow::Scroll)
                .scroll_y(false)
                .child(block("gap", 200, 300))
                .child(el::text(words).key("words").wrap().width(60).text_highlight(mark("found", 40, 54))))
        .child(el::row()
                   .key("wide")
                   .width(100)
                   .height(40)
                   .flex(0, 0, Dimension::points(100))
                   .overflow(Overflow::Scroll, Overflow::Clip)
                   .scroll_x()
                   .child(el::text(words).key("line").text_highlight(mark("far", 74, 82))));
}

TEST(Reveal, AMarkKeyShowsTheUnionOfItsMarks) {
    auto r = testing::make_runtime(marks_view, 600, 300);
    RuntimeCore& rt = r->core();
    // Taken before the reveal, while "notes" is still at offset 0, so that distances from its top
    // are also positions in its content.
    const auto marks = links::mark_bounds(rt, std::nullopt, "found");
    ASSERT_TRUE(marks);
    const Node& words = rt.nodes[testing::node_at(rt, "root/notes/words")];
    const double top = marks->rect.y - rt.nodes[testing::node_at(rt, "root/notes")].rect.y;
    const double bottom = marks->rect.bottom() - rt.nodes[testing::node_at(rt, "root/notes")].rect.y;
    ASSERT_GT(marks->rect.y, words.rect.y) << "the mark lies inside the text, below its top";
    ASSERT_LT(marks->rect.bottom(), words.rect.bottom()) << "and above its bottom";
    run_reveal_request(rt, RevealRequest{"found", std::nullopt, 0, false}, true, [&] { testing::frame(*r); });
    auto& notes = rt.scroll.states.at(rt.nodes[testing::node_at(rt, "root/notes")].stamp);
    EXPECT_DOUBLE_EQ(notes.y, bottom - 100) << "the marks' bottom meets the view's";
    // With the bottom edge aligned, the marks' top lying below the view's top means that they are
    // shown whole.
    EXPECT_GT(top, notes.y);

    const auto far = links::mark_bounds(rt, std::nullopt, "far");
    ASSERT_TRUE(far);
    const Node& wide = rt.nodes[testing::node_at(rt, "root/wide")];
    run_reveal_request(rt, RevealRequest{"far", std::nullopt, 0, false}, true, [&] { testing::frame(*r); });
    // The expected offset is worked out from float rectangles, so a small tolerance takes up the
    // rounding.
    EXPECT_NEAR(rt.scroll.states.at(wide.stamp).x, double(far->rect.right()) - double(wide.rect.x) - 100,
                1e-3);
}

TEST(Reveal, ARevealLeavesTheWheelAloneOnceItStopsOrIsInterrupted) {
    // A reveal is settled again after every paint while its element moves into place; once
    // the wheel has the container, the offset is the user's.
    struct Case {
        const char* name;
        int frames; // before the wheel; -1: until the reveal has landed
    } cases[] = {{"landed", -1}, {"gliding", 3}};
    // Either way the wheel must win: after landing no reveal may be left to pull the offset back,
    // and during the glide the wheel has to end it.
    for (const Case& c : cases) {
        Fixture f;
        // Looked up afresh: a frame may move the scroll states.
        const auto s = [&f]() -> scroll::ScrollState& { return f.state("root/box"); };
        f.ask([](el_tx::Tx& tx) { tx.reveal("c19"); });
        ASSERT_TRUE(s().glide_y_active) << c.name;
        if (c.frames < 0) {
            f.settle();
            ASSERT_DOUBLE_EQ(s().y, 900.0) << c.name;
            EXPECT_TRUE(f.rt.scroll.reveals.empty()) << c.name << ": a resting reveal is dropped";
            EXPECT_FALSE(f.r->frame(1.0 / 60)) << c.name << ": a resting reveal asks for no frames";
        } else {
            for (int i = 0; i < c.frames; ++i)
                f.r->frame(1.0 / 60);
            ASSERT_TRUE(s().glide_y_active) << c.name;
        }
        // Read before the wheel turns, so that a repaint made afterwards for the reveal's sake
        // would show as a difference.
        const std::uint64_t repaints = f.rt.counters.settle_repaints;
        // The pointer at 50, 50 is over "box", and a positive vertical delta moves its offset
        // toward the top.
        ASSERT_TRUE(scroll::wheel(f.rt, {{0, 150}, {50, 50}, 1, {}, false})) << c.name;
        const double put = s().y;
        EXPECT_LT(put, 900.0 - 100) << c.name;
        // Half a second of frames is checked one by one, so even a brief pull back toward 900
        // would be caught.
        for (int i = 0; i < 30; ++i) {
            f.r->frame(1.0 / 60);
            ASSERT_DOUBLE_EQ(s().y, put) << c.name << ", frame " << i;
        }
        EXPECT_EQ(f.rt.counters.settle_repaints, repaints) << c.name;
        EXPECT_FALSE(s().glide_y_active) << c.name;
    }
}

TEST(Reveal, SidewaysTheRightEdgeMeetsTheViews) {
    Fixture f;
    f.reveal("t4"); // 240 to 300
    EXPECT_DOUBLE_EQ(f.state("root/strip").x, 200.0);
    // From 200 the tile lies before the view, so its left edge is the nearer one to align.
    f.reveal("t1"); // 60 to 120: its left edge
    EXPECT_DOUBLE_EQ(f.state("root/strip").x, 60.0);
}

TEST(ScrollRequests, PagesAndTheEnd) {
    Fixture f;
    auto& s = f.state("root/box");
    // The key names a block and the vertical scroller above it moves: 2 pages * 0.9 * 100 = 180.
    // Three pages back from there would be -90, which is clamped to 0.
    f.ask([](el_tx::Tx& tx) { tx.page_scroll.push_back({"c0", 2, true}); });
    EXPECT_DOUBLE_EQ(s.y, 180.0) << "0.9 of a view a page";
    f.ask([](el_tx::Tx& tx) { tx.page_scroll.push_back({"c0", -3, true}); });
    EXPECT_DOUBLE_EQ(s.y, 0.0) << "never above the top";
    f.ask([](el_tx::Tx& tx) { tx.scroll_to_end.push_back({"c0", 0, false}); });
    EXPECT_DOUBLE_EQ(s.y, 1150.0);
    // Back at the top the end is more than two views away again, so the animated request has to
    // jump to 1,150 - 200 = 950 before it glides.
    s.y = 0;
    f.ask([](el_tx::Tx& tx) { tx.scroll_to_end.push_back({"c0", 0, true}); });
    EXPECT_DOUBLE_EQ(s.y, 950.0) << "two views before the end";
    f.settle();
    EXPECT_DOUBLE_EQ(s.y, 1150.0);
    // c10 starts at 500, and 500 - 20 leaves it 20 points below the view's top. The unknown key
    // after it must change nothing.
    f.ask([](el_tx::Tx& tx) { tx.scroll_to.push_back({"c10", 20, false}); });
    EXPECT_DOUBLE_EQ(s.y, 480.0) << "c10 20 points below the top";
    f.ask([](el_tx::Tx& tx) { tx.scroll_to.push_back({"nothing", 20, false}); });
    EXPECT_DOUBLE_EQ(s.y, 480.0);
}

TEST(ScrollRequests, AnElementWithoutAVerticalScrollerOrOnlyLeavingDoesNothing) {
    Fixture f;
    auto& box = f.state("root/box");
    auto& strip = f.state("root/strip");
    // An offset away from both ends lets a move in either direction be noticed, should a request
    // reach the wrong container.
    box.y = 100;
    // The strip scrolls only sideways, and nothing above it scrolls.
    f.ask([](el_tx::Tx& tx) {
        tx.page_scroll.push_back({"t3", 1, true});
        tx.scroll_to_end.push_back({"strip", 0, false});
        tx.scroll_to.push_back({"t3", 5, false});
    });
    EXPECT_DOUBLE_EQ(strip.y, 0.0);
    EXPECT_DOUBLE_EQ(strip.x, 0.0);
    EXPECT_DOUBLE_EQ(box.y, 100.0);

    // A block that is leaving is no target, though its scroller is there.
    f.rt.scene.remove(f.rt.nodes[testing::node_at(f.rt, "root/box/blocks/c3")].stamp);
    const auto again = [&f] { testing::frame(*f.r); };
    // Had the leaving block counted, "box" would have moved each time: two pages down to 280, to
    // its end at 1,150, or to c3's top at 150.
    page_scroll(f.rt, {{"c3", 2, true}}, again);
    scroll_to_end(f.rt, {{"c3", 0, false}}, true, again);
    scroll_to(f.rt, {{"c3", 0, false}}, true, again);
    EXPECT_DOUBLE_EQ(box.y, 100.0);
}

} // namespace
TEST(Reveal, AScrollToRequestWaitsWhileItsElementStaysPinnedAtItsOffset) {
    // "c2" is drawn 100 points below the top of "box".
    struct Case {
        const char* what;
        const char* key;
        float offset;
        bool pinned;
        bool keep;
    };
    const Case cases[] = {
        {"0.4 below its offset", "root/box/blocks/c2", 99.6f, true, true},
        {"0.6 below its offset", "root/box/blocks/c2", 99.4f, true, false},
        {"a container not following its bottom", "root/box/blocks/c2", 0, false, true},
        {"an element not there yet", "root/box/blocks/c99", 0, true, true},
        {"no vertical scroll container above it", "root/strip", 0, true, false},
        {"no parent", "root", 0, true, false},
    };
    // At offset 0, c2 is drawn at 100, so a request for 99.6 is 0.4 away and kept while one for
    // 99.4 is 0.6 away and dropped. The request is also kept while the container isn't pinned or
    // the element is missing, but not when no vertical scroller could ever serve it.
    for (const Case& c : cases) {
        Fixture f;
        f.state("root/box").pinned = c.pinned;
        scroll::ScrollToRequest r;
        r.key = c.key;
        r.offset = c.offset;
        EXPECT_EQ(request_pinned(f.rt, r), c.keep) << c.what;
    }
}

TEST(Reveal, AStoredRevealWaitsWhileItsElementStillMoves) {
    struct Case {
        const char* what;
        const char* key;
        bool growing;
        bool want;
    };
    const Case cases[] = {
        {"at rest", "root/box/blocks/c5", false, false},
        {"still growing", "root/box/blocks/c5", true, true},
        {"a box inside it still growing", "root/box/blocks", true, true},
        {"an element that isn't there", "root/box/blocks/c99", true, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.growing) {
            // The track is put in by hand under c5's stamp, since "blocks" is no growth column.
            // The same track makes a reveal of "blocks" wait, as c5 lies inside it, but not one of
            // a missing element.
            growth::GrowTrack t;
            t.goal = 50;
            f.rt.scroll.row_tracks.insert_or_assign(
                f.rt.nodes[testing::node_at(f.rt, "root/box/blocks/c5")].stamp, t);
        }
        scroll::RevealRecord r;
        r.key = c.key;
        r.container_key = "root/box";
        EXPECT_EQ(reveal_waiting(f.rt, r), c.want) << c.what;
    }
}

// A list at "root/#2/feed" of rows r0..r9, 20 points each once measured; r3 was never measured.
TEST(Reveal, AKeyNamesAVirtualRowInThreeForms) {
    std::unordered_map<std::string, scroll::VirtualListEntry> lists;
    virtual_list::VirtualList& list = lists["root/#2/feed"].list;
    std::vector<std::string> keys;
    for (int i = 0; i < 10; ++i)
        keys.push_back("r" + std::to_string(i));
    list.set_keys(keys, 1, false, 0);
    // Differs from the measured height of 20, so the unmeasured r3 shows in each sum that passes
    // it.
    list.set_estimate(30);
    for (int i = 0; i < 10; ++i)
        if (i != 3)
            list.set_height(keys[i], 20);
    // The lead and the paddings are all different, so leaving one out or swapping two changes the
    // expected totals.
    list.stack_top = 5;
    list.pad_top = 2;
    list.pad_bottom = 4;
    list.viewport = 100;
    list.viewport_key = "root/#2";
    struct Case {
        const char* what;
        const char* key;
        std::optional<std::size_t> row;
    };
    const Case cases[] = {
        {"a row key", "r4", 4},
        {"the list path and a row key, its positional segment left out", "root/feed/r4", 4},
        {"the end of the list path and a row key", "feed/r4", 4},
        {"a path longer than the list's", "app/root/feed/r4", std::nullopt},
        {"another list's path", "other/r4", std::nullopt},
        {"a key under a row", "r4/inner/label", 4},
        {"the first row key before a slash wins", "r4/r5", 4},
        {"no row", "r42", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // A key may name the row alone or after the end of the list's path, with positional segments
    // such as "#2" left out, and may go on below the row. Segments that don't fit the list's path
    // rule it out.
    for (const Case& c : cases)
        EXPECT_EQ(row_for_key(list, "root/#2/feed", c.key), c.row) << c.what;

    // The lead of 5, the top padding of 2, the measured r0 to r2 and the estimate for r3 put r4 at
    // 97; all ten rows and the bottom padding end at 221.
    const double r4_top = 5 + 2 + 3 * 20 + 30;
    const float bottom = 5 + 2 + 9 * 20 + 30 + 4;
    EXPECT_EQ(virtual_row_target(lists, "feed/r4", "root/#2/feed"),
              (RowTarget{"root/#2", r4_top, 20, 100, r4_top, 20, bottom}));
    const auto r3 = virtual_row_target(lists, "r3", "root/#2/feed");
    ASSERT_TRUE(r3);
    EXPECT_EQ(r3->height, 30) << "an unmeasured row reports the estimate";
    // The key may leave out "#2", but the list's own path is looked up as it is stored.
    EXPECT_FALSE(virtual_row_target(lists, "r3", "root/feed")) << "no list at that path";
}

} // namespace quarn::runtime::scroll::reveal_cases
