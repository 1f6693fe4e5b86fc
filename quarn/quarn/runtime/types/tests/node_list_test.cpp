/*
 * Checks the index-based walks over a flat node list in which parents come before their children
 * and a subtree is one contiguous range. Both tests share a seven-node tree: one compares
 * ancestors, parent and subtree end for each node, the other looks nodes up by path text.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/types/node_list.hpp"

namespace {

using quarn::runtime::Node;
namespace types = quarn::runtime::types;

// #0
// ├ a
// │ ├ a/x
// │ └ a/y
// │   └ a/y/z
// └ b
// and a second root whose parent link points past the list's end.
std::vector<Node> tree() {
    // `parent` is a row index, and the depth-first order matters: "#0/a" at 1 covers rows 1 to 4,
    // so its subtree ends at 5.
    const struct {
        const char* path;
        std::optional<std::uint64_t> parent;
    } rows[] = {{"#0", std::nullopt}, {"#0/a", 0}, {"#0/a/x", 1}, {"#0/a/y", 1},
                {"#0/a/y/z", 3},      {"#0/b", 0}, {"stray", 99}};
    std::vector<Node> nodes(std::size(rows));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].path = rows[i].path;
        nodes[i].parent = rows[i].parent;
    }
    return nodes;
}

TEST(NodeList, WalksUpToTheRootAndOverSubtrees) {
    const std::vector<Node> nodes = tree();
    struct Case {
        std::size_t node;
        std::vector<std::size_t> ancestors;
        // One past the last descendant, so a leaf such as node 2 ends at 3.
        std::size_t subtree_end;
    };
    const Case cases[] = {
        {0, {}, 6},        {1, {0}, 5}, {2, {1, 0}, 3}, {3, {1, 0}, 5},
        {4, {3, 1, 0}, 5}, {5, {0}, 6}, {6, {}, 7}, // a parent outside the list is none
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> up;
        for (const std::size_t a : types::ancestors(nodes, c.node))
            up.push_back(a);
        EXPECT_EQ(up, c.ancestors) << nodes[c.node].path;
        // The parent has to be the first step of the upward walk, or none when that walk is empty.
        EXPECT_EQ(types::parent_of(nodes, c.node),
                  c.ancestors.empty() ? std::nullopt : std::optional<std::size_t>(c.ancestors[0]))
            << nodes[c.node].path;
        EXPECT_EQ(types::subtree_end(nodes, c.node), c.subtree_end) << nodes[c.node].path;
    }
}

TEST(NodeList, FindsTheFirstNodeOfAPath) {
    std::vector<Node> nodes = tree();
    EXPECT_EQ(types::find_path(nodes, "#0/a/y"), 3u);
    EXPECT_EQ(types::find_path(nodes, "#0/a/w"), std::nullopt);
    EXPECT_EQ(types::find_path(nodes, "a/y"), std::nullopt) << "a path, not a key or a tail";
    nodes[5].path = "#0/a/y";
    EXPECT_EQ(types::find_path(nodes, "#0/a/y"), 3u) << "the first of two";
}

} // namespace
