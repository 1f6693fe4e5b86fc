/*
 * Checks node_settled, which decides from a node's current and earlier facts, the scene and two id
 * lists whether nothing about the node is changing. The fixture starts as a node that passes, and
 * each table row disturbs it in one respect, so an unexpected result points at one condition. The
 * second test covers the optional slot hint, which must not let another node's state decide the
 * answer.
 */
#include "quarn/quarn/runtime/core/node_settled.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace quarn::runtime::frame {
namespace {

using quarn_motion::scene::NodeSpec;

constexpr std::uint64_t ID = 7;

// The id lists start with other nodes' ids, so a list that merely has entries must not unsettle
// node 7; the rows that expect false push ID itself.
struct Fixture {
    quarn_motion::scene::Scene scene;
    SettleFacts node{ID, {10, 20, 100, 40}};
    std::vector<std::uint64_t> launched{3};
    std::vector<std::uint64_t> aspect_changes{4};

    Fixture() { scene.insert_delayed(ID, NodeSpec{}, false, 0); }

    // Starts a spring from 0 towards 1. The scene's time is not advanced afterwards, so the motion
    // is still under way when node_settled looks.
    void animate() {
        const float start[] = {0.0f};
        const std::uint32_t track = scene.store.ensure(ID, 1, 9, start, 1);
        quarn_motion::layer::MotionSpec spec;
        spec.layer = quarn_motion::layer::Layer::spring(0.3f, 0.0f);
        spec.token = 1;
        const float to[] = {1.0f};
        scene.store.animate_raw(track, to, spec);
    }
};

TEST(NodeSettled, EveryConditionMustHold) {
    struct Case {
        const char* name;
        // Gets the fixture and both copies of the facts, so a row can disturb the scene, the id
        // lists, or just one side of the comparison.
        std::function<void(Fixture&, SettleFacts& now, SettleFacts& before)> change;
        bool check_animating;
        bool want;
    };
    // Layout is compared exactly: a shift of 0.0001 already unsettles the node. Running motion
    // counts only when check_animating is set. Group rest is read from the earlier facts alone,
    // and a word reveal step of 0 counts as a reveal, not as none.
    const Case cases[] = {
        {"unchanged", [](Fixture&, SettleFacts&, SettleFacts&) {}, true, true},
        {"other motion id", [](Fixture&, SettleFacts& now, SettleFacts&) { now.motion_id = 8; }, false,
         false},
        {"moved a hair", [](Fixture&, SettleFacts& now, SettleFacts&) { now.layout.x = 10.0001f; }, false,
         false},
        {"resized", [](Fixture&, SettleFacts& now, SettleFacts&) { now.layout.height = 41; }, false, false},
        {"animating", [](Fixture& f, SettleFacts&, SettleFacts&) { f.animate(); }, true, false},
        {"animating, not asked", [](Fixture& f, SettleFacts&, SettleFacts&) { f.animate(); }, false, true},
        {"leaving", [](Fixture& f, SettleFacts&, SettleFacts&) { f.scene.remove(ID); }, false, false},
        {"not in the scene",
         [](Fixture& f, SettleFacts& now, SettleFacts& before) {
             // remove_now takes a slot, not an id, so the lookup has to come first, while the node
             // is still there. The ids stay equal on both sides, which leaves the missing node as
             // the only reason for false.
             f.scene.remove_now(*f.scene.slot(ID));
             now.motion_id = before.motion_id = ID;
         },
         false, false},
        {"old group at rest", [](Fixture&, SettleFacts&, SettleFacts& before) { before.group_rest = true; },
         false, false},
        {"group rest of the new node is not read",
         [](Fixture&, SettleFacts& now, SettleFacts&) { now.group_rest = true; }, false, true},
        {"matched id", [](Fixture&, SettleFacts& now, SettleFacts&) { now.matched = true; }, false, false},
        {"looping", [](Fixture&, SettleFacts& now, SettleFacts&) { now.looping = true; }, false, false},
        {"launched", [](Fixture& f, SettleFacts&, SettleFacts&) { f.launched.push_back(ID); }, false, false},
        {"aspect changed", [](Fixture& f, SettleFacts&, SettleFacts&) { f.aspect_changes.push_back(ID); },
         false, false},
        {"word reveal", [](Fixture&, SettleFacts& now, SettleFacts&) { now.word_reveal_step = 0; }, false,
         false},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Both sides begin as equal copies, so any difference between them comes from the row.
        SettleFacts now = f.node, before = f.node;
        c.change(f, now, before);
        EXPECT_EQ(node_settled(now, before, c.check_animating, f.scene, f.launched, f.aspect_changes), c.want)
            << c.name;
    }
}

// The slot the last paint found a node in saves a lookup only while it still holds that node:
// another node's slot must not lend its phase.
TEST(NodeSettled, ASlotHintIsBelievedOnlyWhileItHoldsTheNode) {
    constexpr std::uint64_t OTHER = 9;
    struct Case {
        const char* name;
        bool hint_other; // the hint names the other node's slot
        bool node_leaves, other_leaves;
        bool want;
    } cases[] = {
        {"its own slot", false, false, false, true},
        {"its own slot, leaving", false, true, false, false},
        {"another's slot, the other leaving", true, false, true, true},
        {"another's slot, itself leaving", true, true, false, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.scene.insert_delayed(OTHER, NodeSpec{}, false, 0);
        // The hint is taken before anything is removed, like a slot remembered from an earlier
        // paint. In the third row it names node 9's slot and node 9 leaves: believing it would
        // give false, though node 7 is at rest. In the fourth, believing it would give true while
        // node 7 itself is leaving.
        const std::uint32_t hint = *f.scene.slot(c.hint_other ? OTHER : ID);
        if (c.node_leaves)
            f.scene.remove(ID);
        if (c.other_leaves)
            f.scene.remove(OTHER);
        EXPECT_EQ(node_settled(f.node, f.node, false, f.scene, f.launched, f.aspect_changes, hint), c.want)
            << c.name;
    }
}

} // namespace
} // namespace quarn::runtime::frame
