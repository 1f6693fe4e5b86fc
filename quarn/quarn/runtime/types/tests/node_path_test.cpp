#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/runtime/types/node_path.hpp"

namespace {

using quarn::runtime::types::NodePath;
namespace types = quarn::runtime::types;

// Texts on both sides of the inline limit.
std::vector<std::string> texts() {
    std::vector<std::string> out = {"", "#0", "#0/#12/tile-1234/#1"};
    for (std::size_t n : {NodePath::INLINE - 1, NodePath::INLINE, NodePath::INLINE + 1, std::size_t{200}}) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>('a' + i % 26));
        out.push_back(s);
    }
    return out;
}

TEST(NodePath, KeepsItsTextThroughCopiesMovesAndReassignment) {
    for (const std::string& a : texts()) {
        NodePath p(a);
        EXPECT_EQ(p, a);
        EXPECT_EQ(p.size(), a.size());

        NodePath copy = p;
        EXPECT_EQ(copy, a);
        if (!a.empty()) {
            EXPECT_NE(copy.data(), p.data()) << a << ": a copy owns its text";
        }

        NodePath moved = std::move(copy);
        EXPECT_EQ(moved, a);
        EXPECT_TRUE(copy.empty()) << a; // NOLINT: a moved-from path is empty and usable
        copy = "reused";
        EXPECT_EQ(copy, "reused");

        // Every form into every other: inline and heap, growing and shrinking.
        for (const std::string& b : texts()) {
            NodePath q(a);
            q = b;
            EXPECT_EQ(q, b) << a << " -> " << b;
            NodePath r(b);
            q = std::move(r);
            EXPECT_EQ(q, b) << a << " -> moved " << b;
            q = NodePath(a);
            EXPECT_EQ(q, a) << b << " -> back to " << a;
        }
    }
}

TEST(NodePath, TakesAPartOfItsOwnText) {
    for (const std::string& a : texts()) {
        if (a.size() < 2)
            continue;
        NodePath p(a);
        p = p.view().substr(1);
        EXPECT_EQ(p, a.substr(1)) << a;
        p = p.view().substr(0, p.size() / 2);
        EXPECT_EQ(p, a.substr(1, (a.size() - 1) / 2)) << a;
    }
}

TEST(NodePath, ComparesAndPrintsAsText) {
    const NodePath p("#0/list/row-3");
    EXPECT_EQ(p, std::string("#0/list/row-3"));
    EXPECT_FALSE(p == "#0/list/row-4");
    EXPECT_FALSE(p == NodePath("#0/list"));
    std::ostringstream os;
    os << p;
    EXPECT_EQ(os.str(), "#0/list/row-3");
}

// Every rule over one path and one other path (a scope, or a segment), side by side: the
// rules must agree on what a segment is.
TEST(NodePathGrammar, SegmentsScopesAndParents) {
    struct Case {
        std::string_view path, other;
        bool segment, under, at_or_under;
        std::optional<std::string_view> relative;
        std::string_view parent, last;
    };
    using std::nullopt;
    const Case cases[] = {
        // A keyed child, a positional one, and the node itself.
        {"#0/list/row", "#0/list", false, true, true, "row", "#0/list", "row"},
        {"#0/list/#3", "#0/list", false, true, true, "#3", "#0/list", "#3"},
        {"#0/list", "#0/list", false, false, true, nullopt, "#0", "list"},
        {"#0/list/row", "list", true, false, false, nullopt, "#0/list", "row"},
        {"#0/list/row", "#3", false, false, false, nullopt, "#0/list", "row"},
        // A positional segment is a segment like a key; "#3" is not "#30".
        {"#0/#3/a", "#3", true, false, false, nullopt, "#0/#3", "a"},
        {"#0/#30/a", "#3", false, false, false, nullopt, "#0/#30", "a"},
        // A scope must end at a segment's end: "#0/li" is not above "#0/list", nor "#0/list"
        // above "#0/lister"; a parent does not lie under its child.
        {"#0/list/row", "#0/li", false, false, false, nullopt, "#0/list", "row"},
        {"#0/lister", "#0/list", false, false, false, nullopt, "#0", "lister"},
        {"#0", "#0/list", false, false, false, nullopt, "", "#0"},
        // A root: its parent path is empty, its last segment the whole path.
        {"deck", "deck", true, false, true, nullopt, "", "deck"},
        // The empty scope is no node's path: nothing lies under it.
        {"#0/list", "", false, false, false, nullopt, "#0", "list"},
        {"", "", true, false, true, nullopt, "", ""},
        // A key that holds a slash reads as two segments to every rule.
        {"#0/a/b", "a/b", false, false, false, nullopt, "#0/a", "b"},
        {"#0/a/b", "#0/a", false, true, true, "b", "#0/a", "b"},
        // An empty key still starts a segment below its parent.
        {"#0/list/", "#0/list", false, true, true, "", "#0/list", ""},
    };
    for (const Case& c : cases) {
        const std::string name = "\"" + std::string(c.path) + "\" and \"" + std::string(c.other) + "\"";
        EXPECT_EQ(types::has_segment(c.path, c.other), c.segment) << name;
        EXPECT_EQ(types::is_under(c.path, c.other), c.under) << name;
        EXPECT_EQ(types::is_at_or_under(c.path, c.other), c.at_or_under) << name;
        EXPECT_EQ(types::relative_path(c.path, c.other), c.relative) << name;
        EXPECT_EQ(types::parent_path(c.path), c.parent) << name;
        EXPECT_EQ(types::last_segment(c.path), c.last) << name;
    }
}

TEST(NodePathGrammar, ChildPathsJoinAsTheRulesReadThem) {
    struct Case {
        std::string_view parent;
        std::optional<std::string_view> key;
        std::uint64_t index;
        std::string_view path;
        std::vector<std::string_view> keyed;
        std::string_view read_parent; // the parent the path reads as
    };
    const Case cases[] = {
        {"", std::nullopt, 0, "#0", {}, ""},
        {"", "root", 3, "root", {"root"}, ""},
        {"#0", std::nullopt, 12, "#0/#12", {}, "#0"},
        {"#0", "row", 7, "#0/row", {"row"}, "#0"},
        {"#0/list/#3", "rows", 0, "#0/list/#3/rows", {"list", "rows"}, "#0/list/#3"},
        // A key with a slash: the child's path reads as a grandchild's.
        {"#0", "a/b", 0, "#0/a/b", {"a", "b"}, "#0/a"},
    };
    for (const Case& c : cases) {
        const std::string path = types::child_path(c.parent, c.key, c.index);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(types::parent_path(path), c.read_parent) << path;
        EXPECT_TRUE(c.parent.empty() || types::is_under(path, c.parent)) << path;
        EXPECT_EQ(types::keyed_segments(path), c.keyed) << path;
    }
}

} // namespace
