/*
 * Runs the range and endpoint templates over a small in-memory frame instead of a real window. One
 * table walks every node of a five-node list for each pair of ends, another alters a single
 * property of an otherwise acceptable node, and the death tests cover indexes past the node count.
 */
#include "quarn/quarn/runtime/selectable/node_range.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace quarn::runtime::selectable {
namespace {

struct FakeNode {
    OrderKey order;
    std::string text;
    std::string path;
    // The defaults describe a node that can carry an end: selectable and visible, with the other
    // flags off. A case then has to flip just one flag to show that it matters.
    NodeTraits traits{false, true, false, false, false, true};
};

// Supplies the members the templates call. The accessors index without a check, so the templates
// must assert the index before they call them.
struct FakeFrame {
    std::vector<FakeNode> nodes;
    std::size_t size() const { return nodes.size(); }
    OrderKey order_of(std::size_t i) const { return nodes[i].order; }
    std::string_view text_of(std::size_t i) const { return nodes[i].text; }
    std::string_view path_of(std::size_t i) const { return nodes[i].path; }
    NodeTraits traits_of(std::size_t i) const { return nodes[i].traits; }
};

// The third node has no text, so it gives no range even when it lies between the ends.
FakeFrame five_nodes() {
    return {{
        {{1, 0, 0}, "before", "a"},
        {{2, 0, 0}, "hello", "b"},
        {{2, 1, 0}, "", "c"},
        {{3, 0, 0}, "middle", "d"},
        {{4, 0, 0}, "world", "e"},
    }};
}

TEST(NodeRange, CoversTheNodesBetweenTheEnds) {
    const FakeFrame f = five_nodes();
    struct Case {
        const char* what;
        Point first, last;
        std::vector<std::optional<std::pair<std::uint64_t, std::uint64_t>>> want;
    };
    const auto none = std::nullopt;
    using R = std::pair<std::uint64_t, std::uint64_t>;
    // In the first case "hello" runs from 2 to its length 5, "middle" is covered whole and "world"
    // stops at 3. In the capped case offset 9 becomes 5 in "hello", which leaves 5 to 5 and so no
    // range, while 99 becomes 6 in "middle". In the last case {1, 5, 0} sorts after node 0 and {3,
    // 9, 9} before node 4, so only the nodes between them count.
    const Case cases[] = {
        {"from inside one node to inside another",
         {{2, 0, 0}, 1, 2},
         {{4, 0, 0}, 4, 3},
         {none, R{2, 5}, none, R{0, 6}, R{0, 3}}},
        {"both ends on one node", {{2, 0, 0}, 1, 1}, {{2, 0, 0}, 1, 4}, {none, R{1, 4}, none, none, none}},
        {"offsets past the text are capped; nothing left is no range",
         {{2, 0, 0}, 1, 9},
         {{3, 0, 0}, 3, 99},
         {none, none, none, R{0, 6}, none}},
        {"ends outside the node list (virtual rows) cover whole nodes",
         {{1, 5, 0}, std::nullopt, 0},
         {{3, 9, 9}, std::nullopt, 0},
         {none, R{0, 5}, none, R{0, 6}, none}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < f.size(); ++i) {
            const auto got = node_range(f, i, c.first, c.last);
            // NodeRange has no equality operator, so the bounds are copied into a pair that can be
            // compared and printed.
            std::optional<R> as_pair;
            if (got) {
                EXPECT_EQ(got->node, i);
                as_pair = R{got->start, got->end};
            }
            EXPECT_EQ(as_pair, c.want[i]) << c.what << ", node " << i;
        }
    }
}

TEST(IsKeptEndpoint, NeedsPlainVisibleSelectableTextAtTheSamePath) {
    // Offset 3 means that only "hel" has to match, which is why "helium" passes and "jello world"
    // fails.
    const StoredEnd end{"list/#5/card/#0", "hello", 3};
    struct Case {
        const char* what;
        void (*change)(FakeNode&);
        bool want;
    };
    const Case cases[] = {
        {"an unkeyed sibling came above the keyed card", [](FakeNode&) {}, true},
        {"bound to a text input", [](FakeNode& n) { n.traits.has_input = true; }, false},
        {"not selectable", [](FakeNode& n) { n.traits.selectable = false; }, false},
        {"secure", [](FakeNode& n) { n.traits.secure = true; }, false},
        {"leaving", [](FakeNode& n) { n.traits.exiting = true; }, false},
        {"hidden", [](FakeNode& n) { n.traits.hidden = true; }, false},
        {"outside the visibility mask", [](FakeNode& n) { n.traits.visible = false; }, false},
        {"another position below the keyed card", [](FakeNode& n) { n.path = "list/#2/card/#1"; }, false},
        {"the text before the offset changed", [](FakeNode& n) { n.text = "jello world"; }, false},
        {"only text after the offset changed", [](FakeNode& n) { n.text = "helium"; }, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh frame, so one change cannot leak into the next.
        FakeFrame f{{{{1, 0, 0}, "hello world", "list/#2/card/#0"}}};
        c.change(f.nodes[0]);
        EXPECT_EQ(is_kept_endpoint(f, 0, end), c.want) << c.what;
    }
}

TEST(NodeRangeDeathTest, AnIndexPastTheNodesStops) {
    const FakeFrame f = five_nodes();
    // Five is the node count and so the first index out of range.
    EXPECT_DEATH(node_range(f, 5, Point{}, Point{}), "past the end");
    EXPECT_DEATH(is_kept_endpoint(f, 9, StoredEnd{}), "past the end");
}

} // namespace
} // namespace quarn::runtime::selectable
