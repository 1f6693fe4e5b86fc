// Launch records: the correction that paints a travelling node back toward where it left, the
// velocity of its own position, restarts, the records kept, and the order flights are handled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarn/quarn/runtime/paint/launches.hpp"

namespace {

using namespace quarn::runtime::flights;

Travel at(float p, float velocity = 0) { return Travel{{p, p}, {velocity, velocity}, true}; }

TEST(Launches, ATravellingNodeIsPaintedBackTowardItsLaunchPoint) {
    Launches l;
    l.launch(7, {0, 0});
    const int token = 0;
    EXPECT_EQ(l.offset_fix(7, {100, 0}, &token, 1.0, at(0.25f)), (Vec{-75, 0}));
    EXPECT_EQ(l.offset_fix(7, {100, 40}, &token, 1.1, at(1)), (Vec{0, 0})) << "arrived";
    EXPECT_EQ(l.offset_fix(7, {100, 40}, &token, 1.2, Travel{}), (Vec{0, 0})) << "no travel track";
    EXPECT_EQ(l.offset_fix(8, {100, 0}, &token, 1.0, at(0.25f)), (Vec{0, 0})) << "no record";
}

TEST(Launches, TheNodesOwnVelocityIsMeasuredBetweenPositionsOfOneToken) {
    Launches l;
    l.launch(1, {0, 0});
    const int a = 0, b = 0;
    l.offset_fix(1, {0, 0}, &a, 2.0, at(0.5f));
    l.offset_fix(1, {10, 0}, &a, 2.5, at(0.5f));
    EXPECT_EQ(l.records()[0].velocity, (Vec{20, 0}));
    l.offset_fix(1, {30, 0}, &b, 3.0, at(0.5f));
    EXPECT_EQ(l.records()[0].velocity, (Vec{20, 0})) << "another token: unchanged";
    l.offset_fix(1, {40, 0}, &b, 3.0, at(0.5f));
    EXPECT_EQ(l.records()[0].velocity, (Vec{20, 0})) << "no time passed: unchanged";
}

TEST(Launches, EvaluateRestartAndLead) {
    Launches l;
    l.launch(1, {0, 0});
    EXPECT_EQ(l.restart(1, at(0.5f)), Motion{}) << "nothing recorded: zeros";
    EXPECT_EQ(l.records()[0].launch, (Vec{0, 0})) << "and the launch point stays";
    const int token = 0;
    l.offset_fix(1, {100, 0}, &token, 1.0, at(0.5f));
    l.offset_fix(1, {110, 0}, &token, 2.0, at(0.5f)); // its own velocity: 10
    // Painted at launch + p (last − launch): offset (1 − p)(launch − last), velocity
    // p'(last − launch) + p · own velocity.
    const Motion m = l.lead(1, at(0.5f, 2));
    EXPECT_EQ(m.offset, (Vec{-55, 0}));
    EXPECT_EQ(m.velocity, (Vec{2 * 110 + 0.5f * 10 - 10, 0}));
    EXPECT_EQ(l.restart(1, at(0.5f, 2)).velocity, (Vec{2 * 110 + 0.5f * 10, 0}));
    EXPECT_EQ(l.records()[0].launch, (Vec{110, 0})) << "a restart leaves from where it was seen";
    EXPECT_EQ(l.lead(9, at(0.5f)), Motion{});
}

TEST(Launches, KeepDropsTheRecordsOfNodesNoLongerTravelling) {
    Launches l;
    for (std::uint64_t k : {3, 1, 2})
        l.launch(k, {0, 0});
    l.launch(1, {5, 5}); // a new travel replaces the old record
    const std::uint64_t kept[] = {2, 1};
    l.keep(kept);
    ASSERT_EQ(l.records().size(), 2u);
    EXPECT_EQ(l.records()[0].key, 2u) << "in the order they were added";
    EXPECT_EQ(l.records()[1].key, 1u);
    EXPECT_EQ(l.records()[1].launch, (Vec{5, 5}));
    EXPECT_FALSE(l.flying(3));
    l.keep({});
    EXPECT_TRUE(l.records().empty());
}

// Records are found by key after every change that moves them: a relaunch in a batch, a keep
// of a few (searched one by one) and of many (searched sorted).
TEST(Launches, EachRecordIsFoundByItsKeyAsRecordsComeAndGo) {
    Launches l;
    std::vector<LaunchRequest> first;
    for (std::uint64_t k = 1; k <= 40; ++k)
        first.push_back({k, {static_cast<float>(k), 0}, {}});
    l.launch_all(first);
    const LaunchRequest again[] = {{5, {500, 0}, {}}, {41, {41, 0}, {}}};
    l.launch_all(again);
    std::vector<std::uint64_t> many;
    for (std::uint64_t k = 2; k <= 41; k += 2)
        many.push_back(k);
    l.keep(many);
    const std::uint64_t few[] = {6, 8, 12};
    const struct {
        const char* what;
        std::span<const std::uint64_t> kept;
    } steps[] = {{"after keeping the even keys", many}, {"after keeping three", few}};
    for (const auto& step : steps) {
        l.keep(step.kept);
        for (std::uint64_t k = 1; k <= 42; ++k) {
            const bool kept = std::find(step.kept.begin(), step.kept.end(), k) != step.kept.end();
            const Launch* r = l.record(k);
            ASSERT_EQ(r != nullptr, kept) << step.what << ", key " << k;
            EXPECT_EQ(l.flying(k), kept) << step.what << ", key " << k;
            if (r) {
                EXPECT_EQ(r->key, k) << step.what;
                EXPECT_EQ(r->launch[0], static_cast<float>(k)) << step.what << ": the record of key " << k;
            }
        }
    }
    EXPECT_EQ(l.record(5), nullptr) << "the relaunched odd key went with the keep";
    const LaunchRequest back[] = {{5, {500, 0}, {}}};
    l.launch_all(back);
    ASSERT_NE(l.record(5), nullptr);
    EXPECT_EQ(l.record(5)->launch[0], 500.0f);
    EXPECT_EQ(l.record(12)->launch[0], 12.0f) << "the others keep their records";
}

TEST(Travellers, KeepLaunchOrderAndAnswerMembership) {
    Travellers t;
    for (std::uint64_t k : {9, 3, 7, 3, 1})
        t.push_back(k);
    EXPECT_EQ(std::vector<std::uint64_t>(t.begin(), t.end()), (std::vector<std::uint64_t>{9, 3, 7, 1}))
        << "a node launched again keeps its place";
    EXPECT_EQ(t.erase_if([](std::uint64_t k) { return k == 3 || k == 1; }), 2u);
    EXPECT_EQ(std::vector<std::uint64_t>(t.begin(), t.end()), (std::vector<std::uint64_t>{9, 7}));
    for (const auto& [id, in] :
         std::vector<std::pair<std::uint64_t, bool>>{{9, true}, {7, true}, {3, false}, {1, false}})
        EXPECT_EQ(t.contains(id), in) << id;
    t.push_back(3);
    EXPECT_TRUE(t.contains(3)) << "a node that landed may travel again";
    EXPECT_EQ(t[2], 3u);
    const std::span<const std::uint64_t> as_span = t;
    EXPECT_EQ(as_span.size(), 3u);
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_FALSE(t.contains(9));
}

TEST(Launches, FlightsGoInTheFramesKeyOrder) {
    const std::vector<std::pair<std::string_view, std::size_t>> flights = {{"c", 0}, {"a", 2}, {"b", 1}};
    const std::uint64_t ids[] = {30, 20, 10};
    const std::unordered_map<std::string_view, std::size_t> order = {{"a", 0}, {"b", 1}, {"c", 2}};
    const auto sorted = flight_order(flights, ids, order);
    const std::vector<std::pair<std::string_view, std::uint64_t>> want = {{"a", 10}, {"b", 20}, {"c", 30}};
    EXPECT_EQ(sorted, want);
    const std::unordered_map<std::string_view, std::size_t> partial = {{"a", 0}, {"b", 1}};
    EXPECT_DEATH((void)flight_order(flights, ids, partial), "missing from the frame's key order");
}

// A node travelling in the scene from (0, 0) to its layout place at (100, 0), stepped until the
// path's lead lies between half the tolerance and the tolerance, its speed under it: arrived.
// A launch record that has seen the node knows the same travel; counted on top of the path's
// own lead it would double it, and the node would not land.
TEST(LandedTravels, APathAndItsLaunchRecordCountTheTravelOnce) {
    using quarn_motion::scene::LayoutAnim;
    constexpr float TOLERANCE = 0.25f;
    quarn_motion::scene::Scene scene;
    quarn_motion::scene::NodeSpec spec;
    spec.rect = {100, 0, 10, 10};
    scene.insert_delayed(1, spec, false, 0);
    double t = 0;
    scene.set_time(t);
    scene.frame();
    scene.travel_to(1, {0, 0, 10, 10}, LayoutAnim::springs(0.3f, 0));
    Launches launches;
    launches.launch(1, {0, 0});
    const std::uint64_t ids[] = {1};
    const int token = 0;
    bool checked = false;
    for (int k = 0; k < 600 && !checked; ++k) {
        t += 1.0 / 240;
        scene.set_time(t);
        scene.frame();
        const auto at = laid_out(scene, 1);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at, (Vec{100, 0})) << "laid out where it lands, off the path";
        launches.offset_fix(1, *at, &token, t, travel_of(scene, 1));
        const auto path = drawn_lead(scene, 1);
        const float left = std::fabs(path.dx), speed = std::fabs(path.dvx) / 60;
        const std::vector<std::uint64_t> landed = landed_travels(ids, scene, launches, TOLERANCE);
        if (left > TOLERANCE || speed > TOLERANCE) {
            EXPECT_TRUE(landed.empty()) << "under way at " << t;
            continue;
        }
        if (left < TOLERANCE / 2 || speed > TOLERANCE / 2)
            continue;
        EXPECT_EQ(landed, (std::vector<std::uint64_t>{1})) << "lead " << path.dx << " at " << t;
        // What the record adds over the path: where the two disagree, nothing here.
        const Motion over = launches.over_path(1, travel_of(scene, 1), path);
        EXPECT_NEAR(over.offset[0], 0, 1e-3f);
        checked = true;
    }
    EXPECT_TRUE(checked) << "the lead never came within the tolerance";
    EXPECT_EQ(landed_travels(ids, quarn_motion::scene::Scene{}, Launches{}, TOLERANCE),
              (std::vector<std::uint64_t>{1}))
        << "no path and no record: arrived";
}

} // namespace
