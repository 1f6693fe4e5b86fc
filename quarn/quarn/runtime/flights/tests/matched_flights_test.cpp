// Flights the apply phase starts, in a window on a virtual clock: an element replaced by one
// with its matched id flies from the old one's place, and a travel-in carries a new element in
// from where its departing text stood.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quarn/motion/scene/props.hpp"
#include "quarn/quarn/runtime/flights/matched_flights.hpp"
#include "quarn/quarn/runtime/flights/text_flights.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::El;
namespace props = quarn_motion::scene::props;
namespace key = quarn_motion::scene::key;

// A 400 × 300 window. Before the swap a half-transparent red card "a" sits at the top left;
// after it a blue card "b" with the same matched id sits at (200, 100), beside an untouched "c".
struct Cards {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    bool swapped = false;
    // Extra elements carrying the matched id after the swap, before "b" in tree order.
    int twins = 0;
    float b_x = 200; // where "b" is laid out

    static El card(std::string name, std::string id) {
        return el::col().key(std::move(name)).width(80).height(40).matched_id(std::move(id));
    }
    El view() const {
        El root = el::col().key("root").width(400).height(300).padding(0);
        if (!swapped)
            return std::move(root).child(card("a", "card")
                                             .fill(el::Color{1, 0, 0, 1})
                                             .opacity(0.5f)
                                             .pin(0, 0, std::nullopt, std::nullopt));
        for (int k = 0; k < twins; ++k)
            root = std::move(root).child(
                card("twin" + std::to_string(k), "card").pin(0, 200, std::nullopt, std::nullopt));
        return std::move(root)
            .child(card("b", "card").fill(el::Color{0, 0, 1, 1}).pin(b_x, 100, std::nullopt, std::nullopt))
            .child(card("c", "other").pin(300, 0, std::nullopt, std::nullopt));
    }
    void build(el_tx::Tx tx = {}) {
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
    }
    void frame(double dt) {
        rt.time += dt;
        finish::finish_frame(rt, dt);
    }
    std::size_t index(std::string_view path) const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path.view() == path)
                return i;
        ADD_FAILURE() << "no node " << path;
        return 0;
    }
    std::uint64_t id(std::string_view path) const { return rt.nodes[index(path)].stamp; }
    std::array<float, 4> screen(std::string_view path) const { return rt.paint.screen[index(path)]; }
    bool launched(std::string_view path) const {
        return std::find(rt.flights.launched.begin(), rt.flights.launched.end(), id(path)) !=
               rt.flights.launched.end();
    }
    // "a" shown for a frame, then swapped for "b", which starts its flight.
    void fly_b() {
        build();
        frame(0);
        frame(0.016);
        swapped = true;
        build();
        frame(0);
    }
};

struct Swap : Cards, ::testing::Test {};

TEST_F(Swap, AReplacementFliesFromTheOldPlaceWithItsFillAndOpacityAndLands) {
    fly_b();
    EXPECT_TRUE(launched("root/b"));
    const auto start = screen("root/b");
    EXPECT_NEAR(start[0], 0, 0.5f) << "it leaves from where the old card stood";
    EXPECT_NEAR(start[1], 0, 0.5f);
    ASSERT_EQ(rt.flights.travels.records().size(), 1u);
    EXPECT_EQ(rt.flights.travels.records()[0].key, id("root/b"));
    EXPECT_NEAR(rt.flights.travels.records()[0].launch[0], start[0], 0.5f) << "launched from there";
    EXPECT_NEAR(rt.flights.travels.records()[0].launch[1], start[1], 0.5f);
    const std::uint64_t b = id("root/b");
    EXPECT_NEAR(props::value_color(rt.scene, b, quarn_motion::scene::key::FILL_COLOR)->r, 1.0f, 1e-3f)
        << "it starts red";
    EXPECT_NEAR(*props::value_f32(rt.scene, b, key::OPACITY), 0.5f, 1e-4f) << "and half shown";
    EXPECT_EQ(rt.nodes.size(), 3u) << "the old card went with the flight";

    for (int k = 0; k < 120; ++k)
        frame(1.0 / 60);
    EXPECT_FALSE(launched("root/b")) << "landed: painted among the rest again";
    EXPECT_TRUE(rt.flights.travels.records().empty());
    build();
    frame(0);
    const auto end = screen("root/b");
    EXPECT_NEAR(end[0], 200, 0.01f);
    EXPECT_NEAR(end[1], 100, 0.01f);
    EXPECT_NEAR(props::value_color(rt.scene, b, quarn_motion::scene::key::FILL_COLOR)->b, 1.0f, 1e-3f);
    EXPECT_NEAR(*props::value_f32(rt.scene, b, key::OPACITY), 1.0f, 1e-3f);
}

// The holder replaced mid-flight leaves the launched list and its record goes: the new one is
// the only traveller.
TEST_F(Swap, AFlyingCardReplacedAgainHandsItsFlightOn) {
    fly_b();
    frame(0.05);
    ASSERT_TRUE(launched("root/b"));
    swapped = false;
    build();
    frame(0);
    ASSERT_EQ(rt.flights.launched.size(), 1u);
    EXPECT_EQ(rt.flights.launched[0], id("root/a"));
    ASSERT_EQ(rt.flights.travels.records().size(), 1u);
    EXPECT_EQ(rt.flights.travels.records()[0].key, id("root/a"));
}

TEST(NoFlight, WhenTheFrameOrTheOldHolderForbidsIt) {
    struct Case {
        const char* what;
        std::function<void(Cards&)> before;
        std::function<void(el_tx::Tx&)> tx;
        bool still; // the frame starts no travel at all
    };
    const Case cases[] = {
        {"reduced motion", [](Cards& w) { w.rt.options.reduced_motion = true; }, nullptr, true},
        {"a frame without animation", nullptr, [](el_tx::Tx& tx) { tx.skip_animation = true; }, true},
        {"a fresh start", nullptr, [](el_tx::Tx& tx) { tx.reset = true; }, true},
        {"an old holder already leaving", [](Cards& w) { w.rt.scene.remove(w.id("root/a")); }, nullptr,
         false},
    };
    for (const Case& c : cases) {
        Cards w;
        w.build();
        w.frame(0);
        w.frame(0.016);
        if (c.before)
            c.before(w);
        w.swapped = true;
        // A travel-in the handlers left for the new "c" is dropped too.
        if (c.still)
            w.rt.flights.travel_ins.push_back({"root/c", 10, 10});
        el_tx::Tx tx;
        if (c.tx)
            c.tx(tx);
        w.build(std::move(tx));
        w.frame(0);
        EXPECT_TRUE(w.rt.flights.launched.empty()) << c.what;
        EXPECT_TRUE(w.rt.flights.travel_ins.empty()) << c.what;
        EXPECT_NEAR(w.screen("root/b")[0], 200, 0.01f) << c.what;
        EXPECT_EQ(w.rt.flights.matched.size(), 2u) << c.what << ": the new holders are remembered";
    }
}

TEST_F(Swap, OfTwoHoldersTheLaterFliesAndEachDuplicateIsReported) {
    rt.diagnostics.emplace();
    build();
    frame(0);
    frame(0.016);
    swapped = true;
    twins = 2;
    build();
    frame(0);
    EXPECT_TRUE(launched("root/b"));
    EXPECT_FALSE(launched("root/twin0"));
    EXPECT_FALSE(launched("root/twin1"));
    const std::string warning =
        "duplicate matched id card: the last element in tree order is matched; give each element its own id";
    EXPECT_EQ(*rt.diagnostics, (std::vector<std::string>{warning, warning}));
    EXPECT_EQ(rt.flights.matched, (std::vector<std::pair<std::string, std::uint64_t>>{
                                      {"card", id("root/b")}, {"other", id("root/c")}}));
}

// Three ids held twice or three times over, interleaved: the last holder of each is kept,
// sorted by id, and each later holder is reported in tree order.
TEST(CollectFlightNodes, TheLastHolderOfEachIdIsKeptAndEachRepeatIsReportedInTreeOrder) {
    const std::string_view ids[] = {"b", "a", "b", "c", "a", "b", "a10", "a"};
    std::vector<types::Node> nodes(std::size(ids));
    std::vector<flights::Matched> matched;
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        nodes[i].stamp = 100 + i;
        matched.push_back({ids[i], i, true});
    }
    std::vector<std::string> warnings;
    const auto list = flights::collect_flight_nodes(matched, nodes, &warnings);
    EXPECT_EQ(list, (std::vector<std::pair<std::string, std::uint64_t>>{
                        {"a", 107}, {"a10", 106}, {"b", 105}, {"c", 103}}));
    const auto warning = [](std::string id) {
        return "duplicate matched id " + id +
               ": the last element in tree order is matched; give each element its own id";
    };
    EXPECT_EQ(warnings, (std::vector<std::string>{warning("b"), warning("a"), warning("b"), warning("a")}));
    EXPECT_EQ(flights::collect_flight_nodes(matched, nodes, nullptr), list);
}

TEST(NoFlight, ForAHolderThatStays) {
    Cards w;
    w.swapped = true;
    w.build();
    w.frame(0);
    w.frame(0.016);
    w.rt.state_changed = true;
    w.build();
    w.frame(0);
    EXPECT_TRUE(w.rt.flights.launched.empty());
}

// A card in a scrolled list leaves from where it was seen, not from its unscrolled place.
TEST(ScrolledSwap, ACardLeavesFromWhereItWasSeen) {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    bool swapped = false;
    const auto view = [&] {
        El list = el::col().key("list").width(400).height(100).overflow(layout::Overflow::Clip,
                                                                        layout::Overflow::Scroll);
        list = std::move(list).child(
            el::col().key("gap").width(400).height(60).flex(0, 0, el::Dimension::points(60)));
        if (!swapped)
            list = std::move(list).child(el::col().key("a").width(80).height(40).matched_id("card"));
        list = std::move(list).child(
            el::col().key("end").width(400).height(200).flex(0, 0, el::Dimension::points(200)));
        El root = el::col().key("root").width(400).height(300).child(std::move(list));
        if (swapped)
            root = std::move(root).child(el::col().key("b").width(80).height(40).matched_id("card"));
        return root;
    };
    const auto build = [&] {
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
    };
    const auto at = [&](std::string_view path) {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path.view() == path)
                return rt.paint.screen[i];
        ADD_FAILURE() << path;
        return std::array<float, 4>{};
    };
    build();
    finish::finish_frame(rt, 0);
    scroll::keep_scroll_states(rt);
    for (const Node& n : rt.nodes)
        if (n.path.view() == "root/list")
            rt.scroll.states.at(n.stamp).y = 30;
    finish::finish_frame(rt, 0);
    const auto seen = at("root/list/a");
    ASSERT_EQ(seen[1], 30.0f) << "60 down the list, scrolled by 30";
    swapped = true;
    build();
    finish::finish_frame(rt, 0);
    ASSERT_EQ(rt.flights.launched.size(), 1u);
    EXPECT_NEAR(at("root/b")[1], seen[1], 0.5f);
    EXPECT_NEAR(at("root/b")[0], seen[0], 0.5f);
}

// A card in a growth list, drawn higher than its layout while a new row above it still grows
// in, leaves from where it was drawn.
TEST(GrowingSwap, ACardLeavesFromWhereTheGrowingRowsAboveItDrewIt) {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    int version = 0; // 0: the card alone; 1: a new row above it; 2: the card gone to the header
    const auto view = [&] {
        El rows = el::col().key("rows").width(400).growth(growth::GrowthSpec{});
        if (version >= 1)
            rows = std::move(rows).child(el::col().key("new").width(400).height(40));
        if (version <= 1)
            rows = std::move(rows).child(el::col().key("a").width(80).height(40).matched_id("card"));
        El root = el::col().key("root").width(400).height(300).child(std::move(rows));
        if (version == 2)
            root = std::move(root).child(el::col().key("b").width(80).height(40).matched_id("card"));
        return el::col().key("top").width(400).height(300).child(std::move(root));
    };
    const auto at = [&](std::string_view path) {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path.view() == path)
                return rt.paint.screen[i];
        ADD_FAILURE() << path;
        return std::array<float, 4>{};
    };
    const auto shown = [&](int v) {
        version = v;
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
        finish::finish_frame(rt, 0);
    };
    shown(0);
    shown(1);
    // The card's own move to its new place ends, and the new row is caught a quarter grown.
    rt.time += 1;
    finish::finish_frame(rt, 1);
    for (const Node& n : rt.nodes)
        if (n.path.view() == "top/root/rows/new")
            rt.scroll.row_tracks.at(n.stamp).value = 10;
    finish::finish_frame(rt, 0);
    const auto seen = at("top/root/rows/a");
    ASSERT_EQ(seen[1], 10.0f) << "drawn below the new row as far as it has grown, not at 40";
    shown(2);
    ASSERT_EQ(rt.flights.launched.size(), 1u);
    const auto b = at("top/root/b");
    EXPECT_NEAR(b[1], seen[1], 0.5f) << "not from its layout place, 40 down";
    EXPECT_NEAR(b[0], seen[0], 0.5f);
}

// Mid-flight the card is painted where the scene's path has carried it, launch + p (place −
// launch) with p its travel's progress: its launch record knows the same travel and paints
// nothing beyond it (on top of the path it would carry the card twice as far back).
TEST_F(Swap, ATravellingCardIsPaintedAlongItsPathOnce) {
    fly_b();
    int checked = 0;
    for (int k = 0; k < 30; ++k) {
        frame(1.0 / 60);
        const auto p = props::value_vec2(rt.scene, id("root/b"), key::TRAVEL);
        if (!p || p->x < 0.1f || p->x > 0.9f)
            continue;
        EXPECT_NEAR(screen("root/b")[0], p->x * 200, 0.5f) << "progress " << p->x;
        EXPECT_NEAR(screen("root/b")[1], p->y * 100, 0.5f) << "progress " << p->y;
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

// Rebuilt mid-flight with its layout where it was, the card stays on its way; laid out
// elsewhere, it leaves its path and springs on from where it is seen to its new place.
TEST_F(Swap, ARebuildMidFlightKeepsTheCardOnItsWayUntilItsPlaceMoves) {
    fly_b();
    frame(0.1);
    const auto mid = screen("root/b");
    ASSERT_GT(mid[0], 1.0f) << "under way";
    ASSERT_LT(mid[0], 199.0f);
    build();
    frame(0);
    EXPECT_TRUE(launched("root/b")) << "rebuilt, still travelling";
    EXPECT_NEAR(screen("root/b")[0], mid[0], 0.01f);
    frame(0.05);
    const auto later = screen("root/b");
    EXPECT_GT(later[0], mid[0]) << "and moving on";

    b_x = 250;
    build();
    frame(0);
    EXPECT_NEAR(screen("root/b")[0], later[0], 0.01f) << "no jump to the new place";
    for (int k = 0; k < 120; ++k)
        frame(1.0 / 60);
    EXPECT_FALSE(launched("root/b"));
    EXPECT_NEAR(screen("root/b")[0], 250, 0.01f);
    EXPECT_NEAR(screen("root/b")[1], 100, 0.01f);
}

// A travel-in carries the landing element in from where the departing text stood, text on text.
TEST(TravelIn, TheLandingElementComesFromTheDepartingText) {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    bool open = false;
    const auto view = [&] {
        El root = el::col().key("root").width(400).height(300);
        if (open)
            root = std::move(root).child(el::col().key("header").width(400).height(40).padding(8).child(
                el::text("Verbs").key("title")));
        return std::move(root).child(el::col().key("list").width(400).padding(20).child(
            el::text("Verbs").key("title").pin(120, 150, std::nullopt, std::nullopt)));
    };
    const auto build = [&](el_tx::Tx tx) { place::measure(rt, tx, [&](cx::Cx&) { return view(); }); };
    const auto frame = [&](double dt) {
        rt.time += dt;
        finish::finish_frame(rt, dt);
    };
    const auto at = [&](std::string_view path) {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path.view() == path)
                return rt.paint.screen[i];
        ADD_FAILURE() << path;
        return std::array<float, 4>{};
    };
    build({});
    frame(0);
    frame(0.016);
    const auto from = at("root/list/title");
    el_tx::Tx tx;
    tx.travel_in("list/title", "header/title");
    flights::launch_text_flights(rt, tx);
    ASSERT_EQ(rt.flights.travel_ins.size(), 1u);
    open = true;
    build({});
    frame(0);
    EXPECT_TRUE(rt.flights.travel_ins.empty()) << "the apply takes the requests";
    ASSERT_EQ(rt.flights.launched.size(), 1u);
    ASSERT_EQ(rt.flights.travels.records().size(), 1u);
    EXPECT_EQ(rt.flights.travels.records()[0].key, rt.flights.launched[0])
        << "one launch record for the traveller";
    const auto start = at("root/header/title");
    EXPECT_NEAR(start[0], from[0], 0.5f);
    EXPECT_NEAR(start[1], from[1], 0.5f);
    for (int k = 0; k < 120; ++k)
        frame(1.0 / 60);
    const auto end = at("root/header/title");
    EXPECT_NEAR(end[0], 8, 0.01f);
    EXPECT_NEAR(end[1], 8, 0.01f);
    // Landed, it paints in its place among the rest again: no longer above every layer.
    EXPECT_TRUE(rt.flights.launched.empty());
    EXPECT_TRUE(rt.flights.travels.records().empty());

    // The title that stays is not carried anywhere.
    el_tx::Tx again;
    again.travel_in("list/title", "title");
    flights::launch_text_flights(rt, again);
    rt.state_changed = true;
    build({});
    frame(0);
    EXPECT_TRUE(rt.flights.launched.empty()) << "the first match stays: the request is dropped";
}

} // namespace
