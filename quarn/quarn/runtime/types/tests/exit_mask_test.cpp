// The exit mask against a scene with a leaving subtree, and the resting mask from the last
// paint's outputs.

#include <gtest/gtest.h>

#include <vector>

#include "quarn/motion/scene.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

namespace {

using namespace quarn::runtime;
using namespace quarn::runtime::exit_mask;

// Ids are index + 1; `parents` gives each node's parent index (-1: root).
std::vector<Node> tree(const std::vector<int>& parents) {
    std::vector<Node> nodes(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i) {
        nodes[i].stamp = i + 1;
        if (parents[i] >= 0)
            nodes[i].parent = static_cast<std::uint64_t>(parents[i]);
    }
    return nodes;
}

// root 0; 1 under 0; 2 under 1; 3 under 2; 4 under 0; 5 under 0 but not in the scene.
struct LeavingScene {
    quarn_motion::scene::Scene scene;
    std::vector<Node> nodes = tree({-1, 0, 1, 2, 0, 0});
    LeavingScene() {
        for (std::size_t i = 0; i < 5; ++i) {
            quarn_motion::scene::NodeSpec s;
            if (nodes[i].parent)
                s.parent = nodes[*nodes[i].parent].stamp;
            s.rect = {0, 0, 10, 10};
            s.transition.exit.opacity = 0;
            scene.insert_delayed(nodes[i].stamp, s, false, 0);
        }
        scene.remove(2); // node 1 leaves with 2 and 3 inside it
    }
};

TEST(ExitMask, TheMaskAndTheWalkAgreeOnEveryNode) {
    LeavingScene f;
    ASSERT_EQ(f.scene.phase(2).tag, 2u);
    ASSERT_FALSE(f.scene.contains(6));
    // The grandchild of a leaving node leaves too; a node outside the scene does not.
    const std::vector<bool> want{false, true, true, true, false, false};
    ExitMask mask;
    for (std::size_t i = 0; i < f.nodes.size(); ++i)
        EXPECT_EQ(is_exiting(mask, f.nodes, f.scene, 0, i), want[i]) << "walk, node " << i;
    build(mask, f.nodes, f.scene, 7);
    EXPECT_TRUE(mask.usable(7, f.nodes.size()));
    for (std::size_t i = 0; i < f.nodes.size(); ++i)
        EXPECT_EQ(is_exiting(mask, f.nodes, f.scene, 7, i), want[i]) << "mask, node " << i;
}

TEST(ExitMask, AStaleMaskIsNotReadAndAParentAfterItsChildIsAsked) {
    LeavingScene f;
    ExitMask mask;
    build(mask, f.nodes, f.scene, 1);
    f.scene.remove(5); // node 4 leaves after the mask was built
    EXPECT_FALSE(is_exiting(mask, f.nodes, f.scene, 1, 4)) << "same epoch: the mask answers";
    EXPECT_TRUE(is_exiting(mask, f.nodes, f.scene, 2, 4)) << "a later apply: the walk answers";
    mask.valid = false;
    EXPECT_TRUE(is_exiting(mask, f.nodes, f.scene, 1, 4)) << "invalid: the walk answers";
    build(mask, f.nodes, f.scene, 1); // byte 1 says leaving
    std::vector<Node> shorter = tree({-1, 0});
    shorter[1].stamp = 4; // present in the scene, under a present root
    EXPECT_FALSE(is_exiting(mask, shorter, f.scene, 1, 1)) << "another length: the walk answers";

    // A list whose node 0 hangs under node 3 (never made by flattening) still asks the parent.
    std::vector<Node> odd = tree({3, -1, -1, 1});
    odd[1].stamp = 2; // leaving
    odd[2].stamp = 1; // the root, present
    odd[3].stamp = 3;
    odd[0].stamp = 100;
    build(mask, odd, f.scene, 3);
    EXPECT_EQ(mask.bytes, (std::vector<std::uint8_t>{1, 1, 0, 1}));
}

TEST(ExitMask, AnIndexOutsideTheListStops) {
    LeavingScene f;
    ExitMask mask;
    EXPECT_DEATH(is_exiting(mask, f.nodes, f.scene, 0, f.nodes.size()), "outside the node list");
}

TEST(RestingMask, UnseenMeansNothingInsideWasOnScreenOrTheNodeIsNearlyTransparent) {
    // 0 root; 1 container off screen with 2 on screen inside it; 3 off screen; 4 on screen at
    // opacity 0.001; 5 on screen at exactly 1/512.
    const std::vector<Node> nodes = tree({-1, 0, 1, 0, 0, 0});
    const std::vector<std::uint8_t> on_screen{0, 0, 1, 0, 1, 1};
    const std::vector<float> opacity{1, 1, 1, 1, 0.001f, 1.0f / 512.0f};
    EXPECT_EQ(resting_mask({true, on_screen, opacity}, nodes), (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 0}));
}

TEST(RestingMask, IsEmptyUntilAPaintDescribesTheCurrentList) {
    const std::vector<Node> nodes = tree({-1, 0, 0});
    const std::vector<std::uint8_t> on{1, 0, 0};
    const std::vector<float> opaque{1, 1, 1};
    const std::vector<std::uint8_t> two{1, 0};
    const std::vector<float> opaque_two{1, 1};
    EXPECT_TRUE(resting_mask({false, on, opaque}, nodes).empty()) << "between an apply and the next paint";
    EXPECT_TRUE(resting_mask({true, two, opaque}, nodes).empty()) << "on-screen bytes of an older list";
    EXPECT_TRUE(resting_mask({true, on, opaque_two}, nodes).empty()) << "paint records of an older list";
}

} // namespace
