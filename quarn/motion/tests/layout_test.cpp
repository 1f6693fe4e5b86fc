// Layout animation, travel along paths and trailing riders.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/scene.hpp"
#include "quarn/motion/tests/traced_scene.hpp"

namespace {

using namespace quarn_motion::scene;
using quarn_motion::layer::MotionSpec;
using quarn_motion::spring::Spring;
using quarn_motion::value::Rect;

// A traced scene with shortcuts for inserting nodes and for reading a node's frame track straight
// from the store, so tests can look at lanes before the next pose is sampled.
struct Fixture : TracedScene {
    // The rect is relative to the parent's, or to the scene when there is no parent.
    void insert(NodeId id, Rect r, std::optional<NodeId> parent = std::nullopt) {
        NodeSpec s;
        s.parent = parent;
        s.rect = r;
        scene.insert_delayed(id, s, false, 0);
    }
    // Gives the current lane values, or nothing when the node has no frame track. The four lanes
    // lie next to each other from first_lane on and hold the edges x0, y0, x1, y1, not a width and
    // height.
    std::optional<std::array<float, 4>> frame_lanes(NodeId id) {
        const auto track = scene.store.find(id, key::FRAME);
        if (!track)
            return std::nullopt;
        const std::uint32_t first = scene.store.first_lane[*track];
        return std::array<float, 4>{scene.store.value[first], scene.store.value[first + 1],
                                    scene.store.value[first + 2], scene.store.value[first + 3]};
    }
    // Where the lanes will end, again as edges. The node must have a frame track, since the lookup
    // is dereferenced unchecked; the same goes for lane_durations.
    std::array<float, 4> frame_targets(NodeId id) {
        return scene.store.final_target4(*scene.store.find(id, key::FRAME));
    }
    // The spec driving each lane of the frame track (its last started layer's duration).
    std::array<float, 4> lane_durations(NodeId id) {
        const std::uint32_t first = scene.store.first_lane[*scene.store.find(id, key::FRAME)];
        std::array<float, 4> d{};
        for (int i = 0; i < 4; ++i)
            d[i] = scene.store.lane_layer[first + i].duration;
        return d;
    }
};

// A spring spec of the given duration with zero bounce.
MotionSpec spring(float d) { return props::spring_spec(Spring::make(d, 0)); }

// Separate specs for the edges, the leading one first.
LayoutAnim edges(float leading, float trailing) {
    LayoutAnim a;
    a.edges.emplace(spring(leading), spring(trailing));
    return a;
}

// A request for the rect the node already has must not create a track, since an idle track would
// still cost work and show up in the trace.
TEST(Layout, SameRectWithoutTrackOrPathDoesNothing) {
    Fixture f;
    f.insert(1, {0, 0, 50, 50});
    f.step();
    // Leaves only the coming step's output to search.
    f.traced.clear();
    f.scene.set_frame_drawn(1, {0, 0, 50, 50}, LayoutAnim::springs(0.3f, 0), {});
    EXPECT_FALSE(f.scene.store.find(1, key::FRAME));
    f.step();
    EXPECT_EQ(f.traced.find("\"ai\""), std::string::npos);
    f.scene.set_frame_drawn(99, {0, 0, 1, 1}, LayoutAnim::springs(0.3f, 0), {}); // unknown id
}

// The layout place changes at once, while the drawn rect catches up from where it stood.
TEST(Layout, MovesFromWhereItIsDrawnToTheNewRect) {
    Fixture f;
    f.insert(1, {0, 0, 100, 50});
    f.step();
    f.scene.set_frame_drawn(1, {200, 30, 100, 50}, LayoutAnim::springs(0.3f, 0), {});
    EXPECT_EQ(*f.frame_lanes(1), (std::array<float, 4>{0, 0, 100, 50})); // starts where it stood
    // Edges again: x1 = 200 + 100 and y1 = 30 + 50.
    EXPECT_EQ(f.frame_targets(1), (std::array<float, 4>{200, 30, 300, 80}));
    f.step();
    const Rect mid = f.scene.presented(1)->rect;
    EXPECT_GT(mid.x, 0);
    EXPECT_LT(mid.x, 200);
    // While the node moves, rest() gives its destination; once it has settled there is none to
    // give.
    EXPECT_EQ(*f.scene.rest(1), (Rect{200, 30, 100, 50}));
    for (int i = 0; i < 90; ++i)
        f.step();
    EXPECT_EQ(f.scene.presented(1)->rect, (Rect{200, 30, 100, 50}));
    EXPECT_FALSE(f.scene.rest(1));
}

// The direction of an axis follows from both of its edges together, not from each edge alone. The
// node starts with its x edges at 100 and 200 and its y edges at 0 and 40; leading springs last
// 0.2 s and trailing ones 0.5 s, so the durations tell which spec each lane got.
TEST(Layout, EdgesGiveTheLeadingSpecToTheSideTheNodeMovesToward) {
    struct Case {
        Rect to;
        std::array<float, 4> durations; // x0, y0, x1, y1
    };
    // The second case ends with x edges 110 and 250: both move right, so x1 leads. The fourth ends
    // at 90 and 210 with its centre still at 150, a tie that goes to left and top.
    const Case cases[] = {
        // A lane whose edge does not move starts nothing (duration 0).
        {{100, 0, 140, 40}, {0, 0, 0.2f, 0}},           // grows right: the right edge leads
        {{110, 0, 140, 40}, {0.5f, 0, 0.2f, 0}},        // moves right: the left edge trails
        {{60, 0, 80, 40}, {0.2f, 0, 0.5f, 0}},          // moves left: the left edge leads
        {{90, -10, 120, 60}, {0.2f, 0.2f, 0.5f, 0.5f}}, // symmetric: left and top lead
        {{100, 5, 100, 80}, {0, 0.5f, 0, 0.2f}},        // moves down: the bottom leads
    };
    for (const Case& c : cases) {
        // A new scene for each case, so no lane keeps a duration from the one before.
        Fixture f;
        f.insert(1, {100, 0, 100, 40});
        f.step();
        f.scene.set_frame_drawn(1, c.to, edges(0.2f, 0.5f), {});
        EXPECT_EQ(f.lane_durations(1), c.durations) << c.to.x << "," << c.to.width;
    }
}

TEST(Layout, InstantAnimSnapsARunningMotionUnlessItAlreadyHeadsThere) {
    Fixture f;
    f.insert(1, {0, 0, 100, 50});
    f.step();
    f.scene.set_frame_drawn(1, {200, 0, 100, 50}, LayoutAnim::springs(0.4f, 0), {});
    f.step();
    // With deduping on, a target 0.0005 away from the running one counts as the same, and even an
    // instant request leaves the motion running.
    f.scene.dedupe_targets = true;
    f.scene.set_frame_drawn(1, {200.0005f, 0, 100, 50}, LayoutAnim::instant(), {});
    EXPECT_TRUE(f.scene.store.is_active(*f.scene.store.find(1, key::FRAME))); // left alone
    f.scene.dedupe_targets = false;
    f.scene.set_frame_drawn(1, {200, 0, 100, 50}, LayoutAnim::instant(), {});
    // The lanes stand on the target right after the call, before a step has run.
    EXPECT_EQ(*f.frame_lanes(1), (std::array<float, 4>{200, 0, 300, 50}));
    f.step();
    EXPECT_EQ(f.scene.presented(1)->rect, (Rect{200, 0, 100, 50}));
}

// A rider set to trail keeps its distance to the parent's right edge. When the parent grows by 40,
// the rider's rest, its lanes and its targets all shift by 40, and its own motion goes on from
// there.
TEST(Layout, ParentGrowthMovesTrailingRidersWithoutRestartingThem) {
    Fixture f;
    f.insert(1, {0, 0, 200, 40});
    f.insert(2, {170, 5, 20, 20}, 1);
    f.insert(3, {5, 5, 20, 20}, 1); // not riding
    f.scene.set_ride_trailing(2, true);
    f.step();
    // Gives the rider a motion of its own, from x 170 to 150, which is still running when the
    // parent grows.
    f.scene.set_frame_drawn(2, {150, 5, 20, 20}, LayoutAnim::springs(0.5f, 0), {});
    f.step();
    const auto before = *f.frame_lanes(2);
    const auto target_before = f.frame_targets(2);
    f.scene.set_frame_drawn(1, {0, 0, 240, 40}, LayoutAnim::springs(0.4f, 0), {});
    // 150 + 40 for the rider, while the node that does not ride stays at 5.
    EXPECT_EQ(f.scene.node(*f.scene.slot(2)).rest.x, 190.0f);
    EXPECT_EQ(f.scene.node(*f.scene.slot(3)).rest.x, 5.0f);
    const auto after = *f.frame_lanes(2);
    // Both x edges shift by the same amount, so the rider's width is untouched; the y lanes do not
    // take part in a change of width.
    EXPECT_EQ(after[0], before[0] + 40);
    EXPECT_EQ(after[2], before[2] + 40);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(f.frame_targets(2)[0], target_before[0] + 40);
    EXPECT_TRUE(f.scene.store.is_active(*f.scene.store.find(2, key::FRAME)));
    // While the parent's width animates, the rider keeps its distance to the right edge.
    for (int i = 0; i < 120; ++i)
        f.step();
    const Pose p = *f.scene.presented(1), c = *f.scene.presented(2);
    // The parent ends at 240 and the rider's right edge at 190 + 20 = 210.
    EXPECT_EQ((p.rect.x + p.rect.width) - (c.rect.x + c.rect.width), 30.0f);
    // Setting the flag it already has changes nothing.
    f.scene.set_ride_trailing(2, true);
    // An empty list of poses shows that the repeated call marked nothing for redrawing.
    EXPECT_TRUE(f.step().poses.empty());
}

// The rider starts with its right edge at 190 in a parent 200 wide, and this gap of 10 has to hold
// in each frame of the growth, not just at the end.
TEST(Layout, TrailingRiderStaysOnTheAnimatedRightEdge) {
    Fixture f;
    f.insert(1, {0, 0, 200, 40});
    f.insert(2, {170, 5, 20, 20}, 1);
    f.scene.set_ride_trailing(2, true);
    f.step();
    f.scene.set_frame_drawn(1, {0, 0, 300, 40}, LayoutAnim::springs(0.4f, 0), {});
    // The parent's growth has already moved the rider's rest from 170 to 270, so this asks for the
    // place it has and creates no track.
    f.scene.set_frame_drawn(2, {270, 5, 20, 20}, LayoutAnim::springs(0.4f, 0), {}); // nothing left to do
    EXPECT_FALSE(f.scene.store.find(2, key::FRAME));
    for (int i = 0; i < 10; ++i) {
        f.step();
        const Pose p = *f.scene.presented(1), c = *f.scene.presented(2);
        // Makes sure the parent is in mid-motion, as the gap would prove nothing at either end.
        EXPECT_GT(p.rect.width, 200);
        EXPECT_LT(p.rect.width, 300);
        EXPECT_NEAR((p.rect.x + p.rect.width) - (c.rect.x + c.rect.width), 10.0f, 1.0f / 64) << i;
    }
    EXPECT_LT(f.scene.sampling_error().error, 0.02f);
}

// Only the horizontal spring gets shorter, 0.5 · 0.78 = 0.39 s, so the width arrives before the
// height. An instant animation has no duration to shorten and stays instant.
TEST(Layout, WidthLeadsShortensOnlyASpring) {
    const LayoutAnim a = LayoutAnim::springs(0.5f, 0.2f).width_leads();
    EXPECT_FLOAT_EQ(a.horizontal.layer.duration, 0.5f * 0.78f);
    EXPECT_EQ(a.vertical.layer.duration, 0.5f);
    EXPECT_TRUE(LayoutAnim::instant().width_leads().is_instant());
    LayoutAnim broken;
    broken.horizontal.layer = quarn_motion::layer::Layer::spring(-1.0f, 0);
    EXPECT_DEATH(broken.width_leads(), "spring duration must be positive seconds");
}

// On a path the layout place changes at once and only the drawing travels. The travel state is 1
// on the way and 0 after landing, when path_lead() has nothing more to report.
TEST(Travel, PathCarriesANodeAndLandsItAtItsPlace) {
    Fixture f;
    f.insert(1, {0, 0, 400, 300});
    f.insert(2, {10, 10, 100, 30}, 1);
    f.step();
    LayoutAnim a = LayoutAnim::springs(0.3f, 0);
    a.path = true;
    f.scene.set_frame_drawn(2, {10, 200, 100, 30}, a, {});
    EXPECT_EQ(f.scene.node(*f.scene.slot(2)).travel.state, 1u);
    f.step();
    const auto lead = f.scene.path_lead(2);
    ASSERT_TRUE(lead);
    // The lead is the drawn place minus the layout place. It starts near 10 − 200 = −190 and rises
    // to 0, so its velocity is positive.
    EXPECT_LT(lead->dy, 0); // behind its layout place, which is already at y 200
    EXPECT_GT(lead->dvy, 0);
    for (int i = 0; i < 90; ++i)
        f.step();
    EXPECT_EQ(f.scene.node(*f.scene.slot(2)).travel.state, 0u);
    EXPECT_EQ(f.scene.presented(2)->rect, (Rect{10, 200, 100, 30}));
    EXPECT_FALSE(f.scene.path_lead(2));
}

// A node can be marked as travelling while its progress track is gone. It must then be drawn at
// its destination, not at the start of the path.
TEST(Travel, WithoutATravelTrackTheNodeStandsAtItsDestination) {
    Fixture f;
    f.insert(1, {50, 60, 400, 300});
    f.insert(2, {10, 10, 100, 30}, 1);
    f.step();
    // The rect given is where the path starts; the destination is the node's own place.
    f.scene.travel_to(2, {300, 300, 10, 10}, LayoutAnim::springs(0.3f, 0));
    const std::uint32_t s = *f.scene.slot(2);
    const auto track = f.scene.store.find(2, key::TRAVEL);
    ASSERT_TRUE(track);
    // Removes the track directly in the store. The scene does not hear of this, so the node has to
    // be marked dirty by hand for present() to pose it again.
    f.scene.store.unlink_node(2, *track);
    f.scene.store.free_track(*track);
    f.scene.mark_dirty(s);
    f.scene.present();
    // The parent's origin plus the node's own: 50 + 10 and 60 + 10.
    EXPECT_EQ(f.scene.presented(2)->rect, (Rect{60, 70, 100, 30}));
}

// Progress velocity is the edge velocity divided by the distance to travel. The start edges here
// are those of the node at rest, so the distance is 0, and the velocity of 500 must become 0 and
// not infinity or NaN.
TEST(Travel, StartAtTheDestinationHasNoProgressVelocity) {
    Fixture f;
    f.insert(1, {10, 10, 100, 30});
    f.step();
    f.scene.start_path(*f.scene.slot(1), {10, 10, 110, 40, 500, 500, 500, 500}, LayoutAnim::springs(0.3f, 0));
    const std::uint32_t first = f.scene.store.first_lane[*f.scene.store.find(1, key::TRAVEL)];
    EXPECT_EQ(f.scene.store.velocity[first], 0.0f);
    EXPECT_EQ(f.scene.store.velocity[first + 1], 0.0f);
}

// A path's progress lanes move exactly as the two requests made in turn would move them
// (toward (1, 0) with the horizontal motion, then (1, 1) with the vertical one), whichever
// motions the path gets: forms that overshoot, tweens, tokens and delays included.
TEST(Travel, ProgressLanesFollowBothRequestsMadeInTurn) {
    using quarn_motion::layer::Layer;
    // Takes the spec by value, so the shared ones above stay unchanged.
    const auto with = [](MotionSpec m, auto change) {
        change(m);
        return m;
    };
    const MotionSpec critical = spring(0.3f);
    const MotionSpec under = props::spring_spec(Spring::make(0.4f, 0.3f));
    const MotionSpec over = props::spring_spec(Spring::make(0.4f, -0.2f));
    MotionSpec tween;
    tween.layer = Layer::tween(0.25f, quarn_motion::easing::EASE_IN_OUT);
    const struct {
        const char* name;
        MotionSpec h, v;
    } cases[] = {
        {"critical", critical, critical},
        {"under then critical", under, critical},
        {"over then critical", over, critical},
        {"tween then spring", tween, critical},
        {"spring then tween", critical, tween},
        {"vertical waits", critical, with(critical, [](MotionSpec& m) { m.delay = 0.05f; })},
        {"horizontal waits", with(under, [](MotionSpec& m) { m.delay = 0.05f; }), critical},
        {"horizontal token", with(critical, [](MotionSpec& m) { m.token = 7; }), under},
        {"additive horizontal",
         with(critical, [](MotionSpec& m) { m.blend = quarn_motion::layer::Blend::Additive; }), critical},
    };
    // The node rests at (10, 10, 100, 30) and starts 100 to the left and 40 above, its edges
    // moving at (5550, 20): progress velocities (55.5, 0.5), fast enough that an overshooting
    // spring does not start exactly where it began.
    const ExactRect from{-90, -30, 10, 0, 5550, 20, 5550, 20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutAnim anim;
        anim.horizontal = c.h;
        anim.vertical = c.v;
        // Both scenes start the same path; made then has its progress replaced by the two requests
        // written out.
        Fixture path, made;
        for (Fixture* f : {&path, &made}) {
            f->insert(1, {10, 10, 100, 30});
            f->step();
            f->scene.start_path(*f->scene.slot(1), from, anim);
        }
        // The reference makes both requests again from the lanes' start, in place of what
        // the path made.
        made.scene.store.events.clear();
        // Puts both progress lanes back to 0, so the requests below start from the same values the
        // path did.
        props::jump_lanes(made.scene, *made.scene.slot(1), key::TRAVEL, lane::PROGRESS,
                          std::array<float, 2>{0, 0});
        const std::uint32_t track = *made.scene.store.find(1, key::TRAVEL);
        MotionSpec h = c.h, v = c.v;
        // The distances are 100 across and 40 down, so the edge velocities give 5550 / 100 = 55.5
        // and 20 / 40 = 0.5. The first request carries only the horizontal velocity.
        made.scene.store.animate_raw(track, std::array<float, 2>{1, 0}, h, std::array<float, 2>{55.5f, 0});
        // Requests (1, 1), not just the vertical lane, so the horizontal lane gets the vertical
        // motion's request on top of its own. The order of the two calls therefore matters.
        made.scene.store.animate_raw(track, std::array<float, 2>{1, 1}, v, std::array<float, 2>{55.5f, 0.5f});
        for (int frame = 0; frame < 40; ++frame) {
            // Index 0 is the path, index 1 the reference.
            std::vector<std::uint64_t> completed[2];
            std::optional<std::array<float, 4>> lanes[2];
            for (int k = 0; k < 2; ++k) {
                Fixture& f = k == 0 ? path : made;
                for (const auto& e : f.step().events)
                    if (e.kind == quarn_motion::store::EventKind::Completed)
                        completed[k].push_back(e.token);
                // The track disappears when the path lands. The lanes then stay unset, and the
                // check below wants both scenes to lose them in the same frame.
                const auto t = f.scene.store.find(1, key::TRAVEL);
                if (!t)
                    continue;
                const std::uint32_t first = f.scene.store.first_lane[*t];
                const auto& st = f.scene.store;
                lanes[k] = {st.value[first], st.value[first + 1], st.velocity[first], st.velocity[first + 1]};
            }
            // Compares the tokens and their order, so a completion that comes a frame early, late
            // or twice is caught.
            ASSERT_EQ(completed[0], completed[1]) << "frame " << frame;
            ASSERT_EQ(lanes[0].has_value(), lanes[1].has_value()) << "frame " << frame;
            for (int i = 0; lanes[0] && i < 4; ++i) { // bit for bit
                // Comparing bits also tells 0 from −0, which an ordinary float comparison would
                // let pass.
                ASSERT_EQ(std::bit_cast<std::uint32_t>((*lanes[0])[i]),
                          std::bit_cast<std::uint32_t>((*lanes[1])[i]))
                    << "frame " << frame << " lane " << i;
            }
        }
    }
}

// A lead is a plain shift, which cannot describe a node that grows from 10 × 10 to 100 × 100 on
// its way.
TEST(Travel, PathLeadIsNoneWhileTheSizesDiffer) {
    Fixture f;
    f.insert(1, {0, 0, 100, 100});
    f.step();
    f.scene.travel_to(1, {300, 300, 10, 10}, LayoutAnim::springs(0.3f, 0));
    f.step();
    EXPECT_FALSE(f.scene.path_lead(1));
}

// With reduced motion no path starts: travel_to leaves the node where it is, without a travel
// state.
TEST(Travel, ReducedMotionLeavesTravelToAlone) {
    Fixture f;
    f.insert(1, {0, 0, 100, 100});
    f.scene.set_reduced_motion(true);
    f.scene.travel_to(1, {300, 300, 10, 10}, LayoutAnim::springs(0.3f, 0));
    EXPECT_EQ(f.scene.node(*f.scene.slot(1)).travel.state, 0u);
    // A layout path becomes an ordinary edge animation.
    LayoutAnim a = LayoutAnim::springs(0.3f, 0);
    a.path = true;
    f.scene.set_frame_drawn(1, {50, 0, 100, 100}, a, {});
    EXPECT_EQ(f.scene.node(*f.scene.slot(1)).travel.state, 0u);
    // The request still takes effect, but as a frame track whose left edge heads for 50.
    EXPECT_EQ(f.frame_targets(1)[0], 50.0f);
}

// Node 2 takes over from node 1: it starts with the source's rect, corners and fill and changes
// into its own on the way.
TEST(Travel, HandOverRemovesTheSourceAndMorphsCornersAndFill) {
    Fixture f;
    NodeSpec src;
    src.rect = {0, 0, 40, 40};
    src.corners = {{20, 20, 20, 20}};
    src.fill = {1, 0, 0, 1};
    f.scene.insert_delayed(1, src, false, 0);
    NodeSpec dst;
    dst.rect = {200, 200, 80, 80};
    dst.corners = {{4, 4, 4, 4}};
    dst.fill = {0, 0, 1, 1};
    f.scene.insert_delayed(2, dst, false, 0);
    f.step();
    f.scene.start_travel(1, 2, LayoutAnim::springs(0.3f, 0), 0, 0);
    // The source leaves the scene during the call itself; the next step reports its id as removed.
    EXPECT_FALSE(f.scene.contains(1));
    // Samples before any time has passed, so the pose is still the source's.
    f.scene.present();
    const Pose p = *f.scene.presented(2);
    EXPECT_EQ(p.rect, (Rect{0, 0, 40, 40}));
    EXPECT_EQ(p.corners.r[0], 20.0f);
    // The fill is compared with a tolerance, unlike the rect and the corner, because a blended
    // colour need not return the exact input.
    EXPECT_NEAR(p.fill.r, 1.0f, 1e-3f);
    const auto out = f.step();
    ASSERT_EQ(out.removed.size(), 1u);
    EXPECT_EQ(out.removed[0], 1u);
    for (int i = 0; i < 90; ++i)
        f.step();
    const Pose end = *f.scene.presented(2);
    EXPECT_EQ(end.rect, (Rect{200, 200, 80, 80}));
    EXPECT_NEAR(end.corners.r[0], 4.0f, 1e-3f);
    EXPECT_NEAR(end.fill.b, 1.0f, 1e-3f);
}

// A traveller is on the list of paths exactly once while it travels: a path started again
// midway lands once, and a node handed over midway leaves nothing behind for the node that
// takes its slot next.
TEST(Travel, APathStartedAgainOrHandedOverMidwayLeavesNoStaleTraveller) {
    Fixture f;
    f.insert(1, {0, 0, 40, 40});
    f.insert(2, {200, 200, 80, 80});
    f.step();
    f.scene.travel_to(1, {300, 300, 10, 10}, LayoutAnim::springs(0.3f, 0));
    f.step();
    // Starts node 1's path again while the first one is still under way.
    f.scene.travel_to(1, {100, 0, 10, 10}, LayoutAnim::springs(0.3f, 0));
    f.step();
    f.scene.travel_to(2, {0, 300, 10, 10}, LayoutAnim::springs(0.3f, 0));
    f.step();
    // Node 2 hands over to node 3 midway, and node 4 takes node 2's slot at rest.
    f.insert(3, {20, 20, 60, 60});
    f.step();
    // Kept because the id can no longer be looked up once node 2 has handed over.
    const std::uint32_t slot = *f.scene.slot(2);
    f.scene.start_travel(2, 3, LayoutAnim::springs(0.3f, 0), 0, 0);
    f.insert(4, {5, 6, 7, 8});
    // The test depends on the slot being reused; with a different slot, the checks below could not
    // notice a leftover traveller.
    ASSERT_EQ(*f.scene.slot(4), slot);
    for (int i = 0; i < 90; ++i) {
        f.step();
        // Node 4 never moves, so a stale entry for its slot would show as a pose away from its
        // rect in some frame.
        ASSERT_EQ(f.scene.presented(4)->rect, (Rect{5, 6, 7, 8})) << "frame " << i;
    }
    for (const NodeId id : {NodeId{1}, NodeId{3}}) {
        EXPECT_EQ(f.scene.node(*f.scene.slot(id)).travel.state, 0u) << id;
        // Landing must free the progress track as well as clear the state.
        EXPECT_FALSE(f.scene.store.find(id, key::TRAVEL)) << id;
    }
    EXPECT_EQ(f.scene.presented(1)->rect, (Rect{0, 0, 40, 40}));
    EXPECT_EQ(f.scene.presented(3)->rect, (Rect{20, 20, 60, 60}));
}

} // namespace

namespace {

TEST(Travel, LandPathJumpsToThePlaceWhateverTheProgress) {
    Fixture f;
    f.insert(1, {0, 0, 40, 40});
    f.step();
    f.scene.travel_to(1, {300, 300, 10, 10}, LayoutAnim::springs(0.5f, 0));
    f.step();
    // Confirms the path is still under way, so that landing has something to cut short.
    EXPECT_NE(f.scene.presented(1)->rect, (Rect{0, 0, 40, 40}));
    f.scene.land_path(1);
    // The track is gone right after the call; the following step only draws the result.
    EXPECT_FALSE(f.scene.store.find(1, key::TRAVEL));
    f.step();
    EXPECT_EQ(f.scene.presented(1)->rect, (Rect{0, 0, 40, 40}));
    EXPECT_FALSE(f.scene.path_lead(1));
}

// A pose sampled between steps must not be lost to the trace or to the caller: the next step has
// to hand it out even though nothing has changed since.
TEST(Layout, PosesSampledLateReachTheNextTraceLine) {
    Fixture f;
    f.insert(1, {0, 0, 40, 40});
    f.step();
    f.scene.set_frame_drawn(1, {10, 0, 40, 40}, LayoutAnim::instant(), {});
    props::set(f.scene, 1, key::OPACITY, 2, 0.5f);
    f.scene.present(); // sampled after this frame's trace line was written
    const Pose late = *f.scene.presented(1);
    EXPECT_EQ(late.opacity, 0.5f);
    // Drops the earlier lines, so a match can only come from the next step.
    f.traced.clear();
    const auto out = f.step();
    ASSERT_FALSE(out.poses.empty());
    EXPECT_EQ(out.poses[0], late);
    EXPECT_NE(f.traced.find("\"e\":[[1,0,0,40,40,0.5,"), std::string::npos) << f.traced;
}

} // namespace

namespace {

// rest() takes the parents into account. The child has no motion of its own, yet while its parent
// moves it reports the place where the parent's motion will leave it.
TEST(Layout, RestReportsWhereAChildEndsUpWhileItsParentMoves) {
    Fixture f;
    f.insert(1, {0, 0, 300, 300});
    f.insert(2, {10, 20, 50, 50}, 1);
    f.step();
    EXPECT_FALSE(f.scene.rest(2));
    f.scene.set_frame_drawn(1, {200, 40, 300, 300}, LayoutAnim::springs(0.4f, 0), {});
    f.step();
    EXPECT_EQ(f.scene.rest(1), (Rect{200, 40, 300, 300}));
    // The parent's destination plus the child's offset: 200 + 10 and 40 + 20.
    EXPECT_EQ(f.scene.rest(2), (Rect{210, 60, 50, 50}));
    // The drawn place is still behind the reported one, which shows that rest() is not just the
    // current position.
    EXPECT_LT(f.scene.world(2)->x, 210.0f);
    for (int i = 0; i < 90; ++i)
        f.step();
    // With the parent settled nothing is pending, and world() now gives the place that rest() had
    // announced.
    EXPECT_FALSE(f.scene.rest(2));
    EXPECT_EQ(f.scene.world(2), (Rect{210, 60, 50, 50}));
}

} // namespace
