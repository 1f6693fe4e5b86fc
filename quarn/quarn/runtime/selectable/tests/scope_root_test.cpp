#include "quarn/quarn/runtime/selectable/scope_root.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::runtime::selectable {
namespace {

struct TestNode {
    std::optional<std::uint64_t> parent;
    bool root = false;
};

bool is_root(const TestNode& n) { return n.root; }

// 0 (root) ─ 1 (root) ─ 2 ─ 3 (root) ─ 4
//          └ 5
const std::vector<TestNode> TREE = {
    {std::nullopt, true}, {0, true}, {1, false}, {2, true}, {3, false}, {0, false},
};

TEST(UnderScopeRoot, NearestStrictAncestorRootDecides) {
    struct Case {
        std::size_t node;
        std::optional<std::size_t> scope;
        bool inside;
    };
    const Case cases[] = {
        {2, 1, true},  // 2's parent 1 is a root
        {2, 0, false}, // a nearer root (1) stands between
        {4, 3, true},  //
        {4, 1, false}, // 3 is nearer
        {3, 1, true},  // 3's own flag does not count
        {3, 3, false}, // nor is a node its own scope
        {5, 0, true},  //
        {0, 0, false}, // the walk runs out at the top
        {2, 2, false}, // a scope that is no root is never reached
    };
    for (const auto& c : cases)
        EXPECT_EQ(under_scope_root(TREE, c.node, c.scope, 0, is_root), c.inside) << c.node;
}

TEST(UnderScopeRoot, WithoutAScopeOnlyTheFallbackIsInside) {
    EXPECT_TRUE(under_scope_root(TREE, 4, std::nullopt, 4, is_root));
    EXPECT_FALSE(under_scope_root(TREE, 2, std::nullopt, 4, is_root));
}

TEST(UnderScopeRootDeathTest, BrokenParentLinksStop) {
    const std::vector<TestNode> loop = {{1, false}, {0, false}};
    EXPECT_DEATH(under_scope_root(loop, 0, 5, 0, is_root), "cycle");
    const std::vector<TestNode> dangling = {{7, false}};
    EXPECT_DEATH(under_scope_root(dangling, 0, 0, 0, is_root), "parent index past the end");
}

} // namespace
} // namespace quarn::runtime::selectable
