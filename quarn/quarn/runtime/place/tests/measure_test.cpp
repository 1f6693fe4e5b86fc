// Rebuilds through the measure step: node identity across builds, leaving nodes kept after the
// built ones, the first apply's quiet insertion, and repeated sibling keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::El;
using quarn_motion::scene::Phase;

// The scene reports a phase as a bare tag number, so the enum is cast to the same type before the
// two are compared.
std::uint32_t tag(Phase p) { return static_cast<std::uint32_t>(p); }

// A window whose view is a column of keyed rows, each with an unkeyed child.
struct Window {
    // Kept across builds, so each later build is measured against the nodes, ids and scene that
    // the one before it left.
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 300, 1};
    std::vector<std::string> keys;

    // With `no_animation`, rows dropped from `k` are unmounted at once; without it they stay in
    // the node list while their exit plays.
    void build(std::vector<std::string> k, bool no_animation = false) {
        keys = std::move(k);
        el_tx::Tx tx;
        tx.skip_animation = no_animation;
        place::measure(rt, tx, [this](cx::Cx&) {
            El root = el::col();
            // Each key adds two nodes, "#0/<key>" and "#0/<key>/#0", so n keys build 1 + 2n nodes,
            // and row i starts at y = 20 * i.
            for (const std::string& key : keys)
                root = std::move(root).child(el::row().key(key).height(20).child(el::row().height(10)));
            return root;
        });
    }
    // Searches the whole node list, so a node that is still leaving is found as well as the built
    // ones.
    std::optional<std::size_t> find(std::string_view path) const {
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (rt.nodes[i].path == path)
                return i;
        return std::nullopt;
    }
    // A path that is not in the list throws from `value()`, so ids needed after a removal are read
    // before it.
    std::uint64_t id(std::string_view path) const { return rt.nodes.at(find(path).value()).stamp; }
    std::uint32_t phase(std::uint64_t id) const { return rt.scene.phase(id).tag; }
};

TEST(Rebuild, IdsStayWithTheirKeysAcrossBuilds) {
    Window w;
    w.build({"a", "b", "c"});
    ASSERT_EQ(w.rt.nodes.size(), 7u);
    const std::uint64_t a = w.id("#0/a"), b = w.id("#0/b"), c = w.id("#0/c");
    EXPECT_EQ(w.rt.nodes[*w.find("#0/b")].rect, geometry::Rect::from_corners(0, 20, 400, 40));
    // Skipping animation unmounts b here, so the next build cannot take its id from a node that is
    // still leaving.
    w.build({"c", "a"}, true);
    EXPECT_EQ(w.id("#0/a"), a);
    EXPECT_EQ(w.id("#0/c"), c) << "a moved node keeps its id";
    w.build({"a", "b", "c", "d"}, true);
    EXPECT_EQ(w.id("#0/b"), b) << "a key seen before gets its id back";
    const std::uint64_t d = w.id("#0/d");
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
    EXPECT_GT(d, std::max({a, b, c, w.id("#0/a/#0"), w.id("#0/c/#0")})) << "a new key a fresh one";
    // Positions shift when rows move or come back, so the index must match the list as it now
    // stands.
    for (std::size_t i = 0; i < w.rt.nodes.size(); ++i)
        EXPECT_EQ(w.rt.id_index.at(w.rt.nodes[i].stamp), i);
}

TEST(Rebuild, TheFirstApplyInsertsEverythingAtRest) {
    Window w;
    // Animation stays on, so the nodes are at rest because this is the first apply and not because
    // it was skipped.
    w.build({"a", "b"});
    for (const Node& n : w.rt.nodes) {
        EXPECT_EQ(w.phase(n.stamp), tag(Phase::Present)) << n.path;
        EXPECT_FALSE(w.rt.scene.store.is_node_animating(n.stamp)) << n.path;
    }
    EXPECT_EQ(w.rt.apply_count, 1u);
    EXPECT_FALSE(w.rt.state_changed);
}

TEST(Rebuild, ARemovedNodeStaysAppendedWhileItLeaves) {
    Window w;
    w.build({"a", "b", "c"});
    const std::uint64_t b = w.id("#0/b"), child = w.id("#0/b/#0");
    w.build({"a", "c"});
    // Built: root, a, a/#0, c, c/#0; then b and its child, in their old order.
    ASSERT_EQ(w.rt.nodes.size(), 7u);
    EXPECT_EQ(w.rt.nodes[5].path, "#0/b");
    EXPECT_EQ(w.rt.nodes[6].path, "#0/b/#0");
    EXPECT_EQ(w.rt.nodes[5].parent, 0u) << "re-pointed to the root's new place";
    // Parents are positions in the node list. Row b lay at 3 before this build and c lies there
    // now, so a child still pointing at 3 would hang from the wrong row.
    EXPECT_EQ(w.rt.nodes[6].parent, 5u) << "re-pointed to its leaving parent";
    EXPECT_EQ(w.rt.id_index.at(b), 5u);
    EXPECT_EQ(w.rt.id_index.at(child), 6u);
    EXPECT_EQ(w.phase(b), tag(Phase::Leaving));
    EXPECT_NE(w.phase(child), tag(Phase::Leaving)) << "the child leaves with its parent, not on its own";
    // Both count as leaving for everything that skips leaving nodes.
    exit_mask::ExitMask mask;
    exit_mask::build(mask, w.rt.nodes, w.rt.scene, w.rt.node_generation);
    // One byte per node in list order. The last is 1 although that node's own phase is not
    // Leaving, so the mask also covers what lies under a leaving node.
    EXPECT_EQ(mask.bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 1}));

    // Coming back before its exit ended: listed once, present again.
    w.build({"a", "b", "c"});
    // A leaving copy kept beside the rebuilt row and its child would make this 9.
    EXPECT_EQ(w.rt.nodes.size(), 7u);
    EXPECT_EQ(
        std::count_if(w.rt.nodes.begin(), w.rt.nodes.end(), [](const Node& n) { return n.path == "#0/b"; }),
        1);
    EXPECT_EQ(w.id("#0/b"), b);
    EXPECT_NE(w.phase(b), tag(Phase::Leaving));
}

TEST(Rebuild, AnInstantFrameUnmountsWhatLeaves) {
    Window w;
    w.build({"a", "b"});
    const std::uint64_t b = w.id("#0/b");
    w.build({"a"}, true);
    EXPECT_FALSE(w.rt.scene.contains(b)) << "no exit animation";
}

TEST(Rebuild, RepeatedSiblingKeysAreRenamedAndReported) {
    Window w;
    // The list must exist before the build for the report to be gathered in it.
    w.rt.diagnostics.emplace();
    w.build({"k", "k"});
    EXPECT_TRUE(w.find("#0/k"));
    // The first sibling keeps its key and the repeat takes a suffix, so each has a path of its
    // own.
    EXPECT_TRUE(w.find("#0/k#dup1"));
    ASSERT_EQ(w.rt.diagnostics->size(), 1u);
    EXPECT_NE(w.rt.diagnostics->front().find("\"k\""), std::string::npos) << w.rt.diagnostics->front();
}

} // namespace
