#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/runtime/types/node_path.hpp"

namespace {

using quarn::runtime::types::NodePath;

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

} // namespace
