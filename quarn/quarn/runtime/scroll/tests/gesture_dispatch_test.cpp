// Trackpad gestures and wheel handlers over a real frame: which elements a point offers a
// gesture or a wheel event to, the order a declined gesture goes on in, and the point each
// handler hears in its own coordinates.

#include "quarn/quarn/runtime/scroll/gestures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

// Named, so that its helpers stay apart from the other scroll tests built in the same unit.
namespace quarn::runtime::scroll::gesture_dispatch_cases {
namespace {

using el::Dimension;
using el::El;
using testing::Calls;

// The casts drop fractions, so the recorded lines can be compared as exact text.
std::string at(const char* who, el::PointF p) {
    return std::string(who) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
}

// Logs the call whether or not it takes the gesture, so a test sees the order of the handlers
// asked. Returning false sends the gesture on outwards. `who` is kept as a bare pointer, so it
// must outlive the view; the callers pass string literals.
auto pinch(const char* who, bool takes) {
    return [who, takes](Calls& s, const el::TrackpadGesture& g, el_tx::Tx&) {
        s.lines.push_back(at(who, g.point) + (takes ? "" : " declined"));
        return takes;
    };
}

// Unlike `pinch`, the line does not show a refusal; the result of `deliver_wheel` does.
auto wheel(const char* who, bool takes) {
    return [who, takes](Calls& s, const el::WheelEvent& e, el_tx::Tx&) {
        s.lines.push_back(at(who, e.point));
        return takes;
    };
}

// Insets run left, right, top, bottom. Right and bottom stay automatic so that the given width and
// height decide the size.
El placed(El e, float x, float y, float w, float h) {
    e.style.position = layout::Position::Absolute;
    e.style.inset = {Dimension::points(x), Dimension::automatic(), Dimension::points(y),
                     Dimension::automatic()};
    return std::move(e).width(w).height(h);
}

// With no growth or shrinkage and a basis of `h`, the column cannot squeeze the element, which
// keeps the coordinates the tests rely on.
El fixed(const char* key, float w, float h) {
    return el::el().key(key).width(w).height(h).flex(0, 0, Dimension::points(h));
}

// In window points: "frame" (0,20)-(300,220) holds the scroll container "list" (0,20)-(200,120),
// whose content holds "photo" (0,20)-(100,60) and the plain "label" (0,60)-(100,100), which
// takes nothing and so is no hit candidate. "popover" (150,60)-(250,160) lies over part of the
// list. "gone" (300,250)-(400,300) is dropped by version 1.
El view(const Calls& c) {
    El content = el::col()
                     .key("content")
                     .width(200)
                     .height(1000)
                     .flex(0, 0, Dimension::points(1000))
                     .child(fixed("photo", 100, 40)
                                .on_pinch<Calls>(pinch("photo", true))
                                .on_wheel<Calls>(wheel("photo", true)))
                     .child(fixed("label", 100, 40));
    El list = el::col()
                  .key("list")
                  .width(200)
                  .height(100)
                  .flex(0, 0, Dimension::points(100))
                  .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
                  .child(std::move(content));
    std::vector<El> kids;
    kids.push_back(placed(el::col()
                              .key("frame")
                              .on_pinch<Calls>(pinch("frame", false))
                              .on_wheel<Calls>(wheel("frame", false))
                              .child(std::move(list)),
                          0, 20, 300, 200));
    kids.push_back(
        placed(el::el().key("popover").on_pinch<Calls>(pinch("popover", true)), 150, 60, 100, 100));
    if (c.version == 0)
        kids.push_back(placed(el::el().key("gone").on_wheel<Calls>(wheel("gone", true)), 300, 250, 100, 50));
    return el::el()
        .key("root")
        .width(400)
        .height(300)
        .on_pinch<Calls>(pinch("root", true))
        .children(std::move(kids));
}

// Each fixture owns a fresh runtime at version 0. `rt` refers into the object that `r` owns, so
// `r` must stay declared first.
struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(view);
    RuntimeCore& rt = r->core();
    // Empties the log while reading it, so the next check sees only lines written since.
    std::vector<std::string> take_lines() {
        std::vector<std::string> out;
        r->set_state([&](Calls& s) { out = std::exchange(s.lines, {}); });
        return out;
    }
    std::uint64_t stamp(const char* path) { return rt.nodes[testing::node_at(rt, path)].stamp; }
};

// The expected points are the window point less the element's top-left corner: (10, 70) is 10,50
// in the frame, which starts at y 20, and (180, 100) is 30,40 in the popover at (150, 60).
TEST(GestureDispatch, APinchGoesOutwardsFromWhereItStartsUntilAnElementTakesIt) {
    struct Case {
        const char* name;
        float x, y;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"over an element inside the scroll container: the element is the start", 10, 30, {"photo 10,10"}},
        {"over content that takes nothing: the scroll container starts, the frame declines and the root "
         "hears its own point",
         10,
         70,
         {"frame 10,50 declined", "root 10,70"}},
        {"over a popover drawn above the list: the popover's own ancestors", 180, 100, {"popover 30,40"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(on_pinch_gesture(f.rt, el::TrackpadGesture{0.25f, {c.x, c.y}, 1})) << c.name;
        // The gesture waits in the action queue, so a frame has to run before the handlers' lines
        // can be read.
        testing::frame(*f.r);
        EXPECT_EQ(f.take_lines(), c.lines) << c.name;
    }
    Fixture f;
    EXPECT_FALSE(on_pinch_gesture(f.rt, el::TrackpadGesture{0.25f, {500, 500}, 1})) << "outside everything";
    EXPECT_FALSE(on_double_tap_gesture(f.rt, 10, 30)) << "nobody takes a double tap";
    // A gesture that finds no taker must leave nothing queued for a later frame.
    EXPECT_TRUE(f.rt.actions.empty());
}

TEST(GestureDispatch, WheelTargetsStopAtTheInnermostScrollContainer) {
    struct Case {
        const char* name;
        float x, y;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"inside the list: its own taker, never the frame around it",
         10,
         30,
         {"root/frame/list/content/photo"}},
        // The frame's handler would take the list's wheel away if the walk began at the frame.
        {"over list content that takes nothing: the list scrolls", 10, 70, {}},
        {"beside the list: the frame", 250, 50, {"root/frame"}},
    };
    Fixture f;
    for (const Case& c : cases)
        EXPECT_EQ(gesture_region_at(f.rt, c.x, c.y), c.keys) << c.name;
}

TEST(GestureDispatch, AWheelEventReachesOneLiveElementInItsDrawnScale) {
    Fixture f;
    el_tx::Tx cx;
    // The result tells three cases apart: 1 when the handler took the event, 0 when it declined,
    // and 2 when there was no handler to ask. Handlers run within the call, so no frame is needed
    // before reading the lines.
    const auto deliver = [&](const char* key, float x, float y) {
        return deliver_wheel(f.rt, key, el::WheelEvent{{0, -10}, {x, y}}, cx);
    };
    EXPECT_EQ(deliver("root/frame/list/content/photo", 12, 34), 1);
    EXPECT_EQ(deliver("root/frame", 12, 34), 0);
    EXPECT_EQ(deliver("root/popover", 160, 70), 2) << "no wheel handler";
    EXPECT_EQ(deliver("root/nothing", 0, 0), 2);
    EXPECT_EQ(f.take_lines(), (std::vector<std::string>{"photo 12,14", "frame 12,14"}));

    struct Case {
        float scale;
        std::string line;
    };
    const Case cases[] = {
        {2, "photo 6,7"},
        {0, "photo 120000,140000"}, // a collapsed scale counts as 0.0001, never a division by 0
    };
    for (const Case& c : cases) {
        // Overrides the scale paint recorded for the photo. The corner is subtracted first and the
        // scale divided out after: y 34 less 20 is 14, which gives 7 at scale 2, and 14 / 0.0001 =
        // 140000 for a collapsed one.
        f.rt.paint.screen_scales[f.stamp("root/frame/list/content/photo")] = c.scale;
        EXPECT_EQ(deliver("root/frame/list/content/photo", 12, 34), 1) << c.scale;
        EXPECT_EQ(f.take_lines(), std::vector<std::string>{c.line}) << c.scale;
    }

    // Shows that the handler answers while the element is live, so the 2 further down comes from
    // its exit. The line logged here is dropped so that the final check for an empty log holds.
    EXPECT_EQ(deliver("root/gone", 310, 260), 1);
    f.take_lines();
    f.r->set_state([](Calls& s) { s.version = 1; });
    testing::frame(*f.r);
    const auto gone = std::find_if(f.rt.nodes.begin(), f.rt.nodes.end(),
                                   [](const Node& n) { return n.path.view() == "root/gone"; });
    // Has to stop the test on failure, because the iterator is turned into an index next.
    ASSERT_NE(gone, f.rt.nodes.end()) << "it stays while its exit plays";
    ASSERT_TRUE(hit::is_exiting(f.rt, std::size_t(gone - f.rt.nodes.begin())));
    EXPECT_EQ(deliver("root/gone", 310, 260), 2) << "a leaving element takes nothing";
    EXPECT_TRUE(f.take_lines().empty());
}

} // namespace
} // namespace quarn::runtime::scroll::gesture_dispatch_cases
