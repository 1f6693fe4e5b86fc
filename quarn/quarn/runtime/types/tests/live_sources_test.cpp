/*
 * Drives the live-source refresh without a window, on a scene, a node list and counters for
 * wake-ups and text layouts. A test mounts a node, gives it bindings or a live text, subscribes it
 * with attach_live_sources, then steps frames at chosen times and reads the scene or the node
 * back. Attaching comes after the bindings are in place, and again once the node list has changed,
 * because that call brings the subscriptions in line with the nodes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/quarn/runtime/types/live_sources.hpp"

namespace {

using namespace quarn;
using quarn_motion::scene::Scene;
using runtime::Node;
using runtime::live_sources::LiveFields;
namespace props = quarn_motion::scene::props;
namespace key = quarn_motion::scene::key;

// Both callbacks capture `this`, so a fixture has to stay where it was built and must not be
// copied or moved.
struct Fixture {
    Scene scene;
    LiveFields live;
    std::vector<Node> nodes;
    int wakes = 0;
    int layouts = 0;
    // Counts how often the refresh asks for a layout. Each call returns a new pointer, so a
    // replaced layout differs from the old one; the payload is only a counter, so tests compare
    // the pointer and never read a layout through it.
    runtime::live_sources::LayOut lay_out = [this](std::string_view, const el::TextStyle&) {
        ++layouts;
        return std::shared_ptr<const void>(std::make_shared<int>(layouts));
    };

    Fixture() {
        live.wake = live::Wake::make(std::make_shared<const std::function<void()>>([this] { ++wakes; }));
        scene.set_time(0.0);
    }
    // The scene entry and the node share `stamp`, by which tests read properties back. The
    // reference points into `nodes`, so finish setting up one node before mounting the next:
    // growth may move them.
    Node& mount(std::uint64_t stamp) {
        scene.insert_delayed(stamp, {}, false, 0.0f);
        Node n;
        n.stamp = stamp;
        nodes.push_back(std::move(n));
        return nodes.back();
    }
    bool frame(double now) {
        // Taking the pending wake clears it, so one wake counts for one frame only.
        const bool woken = live.wake->take_pending();
        return runtime::live_sources::refresh_live_text(live, nodes, scene, now, woken, lay_out);
    }
};

live::Bound bound(std::uint8_t target, std::shared_ptr<live::Source> source, bool spring) {
    live::Bound b;
    b.source = std::move(source);
    b.target = target;
    // Without a spring the optional stays empty and the refresh sets values directly.
    if (spring)
        b.spring = live::Bound::Spring{0.3f, 0.0f};
    return b;
}

TEST(LiveSources, ABindingsFirstValueAppliesAtOnceAndLaterOnesSpring) {
    Fixture f;
    auto source = std::make_shared<live::Source>();
    source->publish({0.25f, 0, 0, 0});
    Node& n = f.mount(7);
    n.shared = base::make_rc<runtime::NodeShared>();
    n.shared.make_mut().bound.push_back(bound(live::Bound::Opacity, source, true));
    runtime::live_sources::attach_live_sources(f.live, f.nodes, f.scene, 0.0);
    EXPECT_EQ(f.live.subscriptions.size(), 1u);
    EXPECT_TRUE(f.live.refresh_wanted);

    f.frame(0.0);
    EXPECT_EQ(props::value<float>(f.scene, 7, key::OPACITY), 0.25f) << "first value: set";

    // The new value arrives through the subscription made by the attach above, and notify brings
    // the wake count to 1.
    source->publish({0.75f, 0, 0, 0});
    source->notify();
    EXPECT_EQ(f.wakes, 1);
    // The scene clock still stands at 0, so the spring has a new target but shows its start, 0.25.
    f.frame(0.0);
    EXPECT_EQ(props::value<float>(f.scene, 7, key::OPACITY), 0.25f)
        << "later values spring from where they are";
    // A second of scene time brings the spring to within 0.001 of 0.75.
    f.scene.set_time(1.0);
    f.scene.frame();
    EXPECT_NEAR(*props::value<float>(f.scene, 7, key::OPACITY), 0.75f, 1e-3f);
}

TEST(LiveSources, TargetsClampTheirValues) {
    struct Case {
        std::uint8_t target;
        live::Value in, out;
    };
    // Frame keeps negative first and second components but raises a negative third one to 0, while
    // Offset keeps its signs.
    const Case cases[] = {
        {live::Bound::Opacity, {1.5f, 0, 0, 0}, {1, 0, 0, 0}},
        {live::Bound::Opacity, {-1, 0, 0, 0}, {0, 0, 0, 0}},
        {live::Bound::Scale, {-1, 0, 0, 0}, {0, 0, 0, 0}},
        {live::Bound::Blur, {-2, 0, 0, 0}, {0, 0, 0, 0}},
        {live::Bound::Frame, {-5, -6, -1, 3}, {-5, -6, 0, 3}},
        {live::Bound::Offset, {-5, -6, 0, 0}, {-5, -6, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime::live_sources::clamp_target(c.target, c.in), c.out) << int(c.target);

    // Through the scene: target 0 with 1.5 shows 1, target 2 with -1 shows 0.
    Fixture f;
    auto a = std::make_shared<live::Source>(), b = std::make_shared<live::Source>();
    a->publish({1.5f, 0, 0, 0});
    b->publish({-1.0f, 0, 0, 0});
    Node& n = f.mount(3);
    n.shared = base::make_rc<runtime::NodeShared>();
    // Neither binding springs, so a single frame at time 0 already shows the clamped values.
    n.shared.make_mut().bound = {bound(live::Bound::Opacity, a, false), bound(live::Bound::Scale, b, false)};
    runtime::live_sources::attach_live_sources(f.live, f.nodes, f.scene, 0.0);
    f.frame(0.0);
    EXPECT_EQ(props::value<float>(f.scene, 3, key::OPACITY), 1.0f);
    EXPECT_EQ(props::value<float>(f.scene, 3, key::SCALE), 0.0f);
}

TEST(LiveSources, ALiveTextEqualToTheSourceTextKeepsItsLayout) {
    Fixture f;
    auto text = std::make_shared<live::LiveText>("12:00");
    Node& n = f.mount(1);
    // The spec already holds the live text's content, so the first refresh has nothing to change
    // and must leave the layout alone.
    n.text = base::make_rc<el::TextSpec>("12:00");
    n.text.make_mut().live_text = text;
    const auto old_layout = std::make_shared<const runtime::types::TextCache>();
    n.text_cache = old_layout;
    runtime::live_sources::attach_live_sources(f.live, f.nodes, f.scene, 0.0);

    f.frame(0.0);
    EXPECT_EQ(f.layouts, 0);
    EXPECT_EQ(f.nodes[0].text_cache, old_layout);

    // Setting a live text wakes the frame by itself, with no separate notify.
    text->set("12:01");
    EXPECT_EQ(f.wakes, 1);
    f.frame(0.0);
    EXPECT_EQ(f.layouts, 1);
    EXPECT_EQ(f.nodes[0].text->source_text(), "12:01");
    EXPECT_NE(f.nodes[0].text_cache, old_layout);

    // Not woken and nothing animating: the refresh skips every node.
    text->set("12:02");
    // Taking the wake by hand makes the next frame run with `woken` false although the text has
    // changed.
    f.live.wake->take_pending();
    EXPECT_FALSE(f.frame(0.0));
    EXPECT_EQ(f.nodes[0].text->source_text(), "12:01");
}

TEST(LiveSources, SubscriptionsFollowTheMountedNodes) {
    Fixture f;
    auto source = std::make_shared<live::Source>();
    Node& n = f.mount(1);
    n.shared = base::make_rc<runtime::NodeShared>();
    n.shared.make_mut().bound.push_back(bound(live::Bound::Opacity, source, false));
    runtime::live_sources::attach_live_sources(f.live, f.nodes, f.scene, 0.0);
    // A second attach over the same nodes must neither add a subscription nor count the node
    // twice.
    runtime::live_sources::attach_live_sources(f.live, f.nodes, f.scene, 0.0);
    EXPECT_EQ(f.live.subscriptions.size(), 1u);
    EXPECT_EQ(source->node_count(), 1u);

    // The node leaves: the subscription is released and notify skips it.
    f.nodes.clear();
    runtime::live_sources::attach_live_sources(f.live, f.nodes, f.scene, 0.0);
    EXPECT_TRUE(f.live.subscriptions.empty());
    EXPECT_FALSE(f.live.refresh_wanted);
    source->notify();
    EXPECT_EQ(f.wakes, 0);
    EXPECT_FALSE(f.frame(0.0));
}

TEST(LiveSources, AnAnimatedSourceKeepsFramesComing) {
    Fixture f;
    auto source = std::make_shared<live::Source>();
    source->publish_animated({0, 0, 0, 0}, {1, 0, 0, 0}, 1.0);
    Node& n = f.mount(1);
    n.shared = base::make_rc<runtime::NodeShared>();
    n.shared.make_mut().bound.push_back(bound(live::Bound::Opacity, source, false));
    // The run from 0 to 1 lasts one second and starts at the attach time 10.0, so 10.5 shows 0.5
    // and 11.0 shows the end.
    runtime::live_sources::attach_live_sources(f.live, f.nodes, f.scene, 10.0);
    EXPECT_TRUE(f.frame(10.5));
    EXPECT_EQ(props::value<float>(f.scene, 1, key::OPACITY), 0.5f);
    // No notify is sent between the frames: the true result is what asks for the next one. It has
    // to turn false at the end, with the final value already written.
    EXPECT_FALSE(f.frame(11.0)) << "done animating";
    EXPECT_EQ(props::value<float>(f.scene, 1, key::OPACITY), 1.0f);
}

} // namespace
