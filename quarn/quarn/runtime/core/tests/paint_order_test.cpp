/*
 * Exercises paint_order on small parent-linked trees and paint_class on single nodes. An empty
 * result stands for plain node order, so the cases where nothing ends up moved expect an empty
 * vector rather than 0, 1, 2 and so on. The raised list is passed as a mutable vector and comes
 * back changed, which one test checks directly. The death test covers indices that point past the
 * node list.
 */
#include "quarn/quarn/runtime/core/paint_order.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::frame {
namespace {

constexpr auto O = PaintClass::Ordinary;
constexpr auto S = PaintClass::Sticky;
constexpr auto R = PaintClass::Raised;

// A negative parent makes a root: tree({-1, 0, 1, 0}) is root 0 with children 1 and 3, and node 2
// under 1.
std::vector<TreeLink> tree(std::initializer_list<int> parents) {
    std::vector<TreeLink> out;
    for (const int p : parents)
        out.push_back({p < 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(p))});
    return out;
}

TEST(PaintOrder, RaisedAndStickyNodesPaintLater) {
    struct Case {
        const char* name;
        std::vector<TreeLink> nodes;
        std::vector<PaintClass> classes;
        std::vector<std::uint32_t> raised;
        std::vector<std::uint32_t> want;
    };
    // In the nested case the subtree of 1 (nodes 1, 2, 3) moves behind 4, and then 2 leaves that
    // subtree and lands behind 3, giving 0, 4, 1, 3, 2; naming 2 twice changes nothing.
    const Case cases[] = {
        {"empty list", {}, {}, {}, {}},
        {"nothing raised: node order", tree({-1, 0, 1, 0}), {}, {}, {}},
        {"raised leaf moves to the end", tree({-1, 0, 0, 0}), {}, {2}, {0, 1, 3, 2}},
        {"raised subtree comes whole", tree({-1, 0, 1, 1, 0}), {}, {1}, {0, 4, 1, 2, 3}},
        {"nested raised after its outer subtree", tree({-1, 0, 1, 1, 0}), {}, {2, 1, 2}, {0, 4, 1, 3, 2}},
        {"raised root", tree({-1, 0, -1, 2}), {}, {0}, {2, 3, 0, 1}},
        {"raised last node alone: identity", tree({-1, 0, 0}), {}, {2}, {}},
        {"sticky after ordinary siblings, anchored after both",
         tree({-1, 0, 0, 0, 0}),
         {O, S, O, R, O},
         {},
         {0, 2, 4, 1, 3}},
        {"classes order children of every parent",
         tree({-1, 0, 1, 1, 0}),
         {O, S, R, O, O},
         {},
         {0, 4, 1, 3, 2}},
        {"only ordinary classes: node order", tree({-1, 0, 0}), {O, O, O}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> raised = c.raised;
        // Starts with a stale entry, so the cases that want an empty order fail unless the call
        // clears it.
        std::vector<std::uint32_t> order{99};
        paint_order(c.nodes, c.classes, raised, order);
        EXPECT_EQ(order, c.want) << c.name;
    }
}

TEST(PaintOrder, ManyRaisedNodesSortedAndDeduplicated) {
    // More than twenty raised roots take the general sort; duplicates still collapse.
    std::vector<TreeLink> nodes(30);
    std::vector<std::uint32_t> raised;
    // The decrement happens in the condition, so i runs from 29 down to 1 and stops before 0. That
    // pushes 58 entries in descending order, each index twice.
    for (std::uint32_t i = 30; i-- > 1;) {
        raised.push_back(i);
        raised.push_back(i);
    }
    std::vector<std::uint32_t> order;
    paint_order(nodes, {}, raised, order);
    // Raising 1 to 29 in node order behind 0 gives the order the nodes already had, hence the
    // empty result.
    EXPECT_EQ(order, std::vector<std::uint32_t>{});
    EXPECT_EQ(raised.size(), 29u);
}

TEST(PaintOrder, ClassOfANode) {
    struct Case {
        bool anchored;
        std::uint8_t handler_class;
        bool sticky_key;
        std::uint8_t edge;
        PaintClass want;
    };
    // The first row is the baseline; a sticky key or edge 0 alone turns it Sticky. The last three
    // rows are Raised, two of them with a sticky key set as well, so Raised wins over Sticky.
    const Case cases[] = {
        {false, 2, false, 3, O}, {false, 2, true, 3, S},  {false, 2, false, 0, S},
        {true, 2, true, 0, R},   {false, 1, false, 3, R}, {false, 0, true, 1, R},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paint_class(c.anchored, c.handler_class, c.sticky_key, c.edge), c.want)
            << c.anchored << int(c.handler_class) << c.sticky_key << int(c.edge);
}

TEST(PaintOrderDeathTest, IndexOutOfRangeStops) {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> raised{5};
    const auto nodes = tree({-1, 0, 0});
    EXPECT_DEATH(paint_order(nodes, {}, raised, order), "out of range");
    std::vector<std::uint32_t> none;
    // Parent 7 does not exist in a list of two, and the check has to catch it even with nothing
    // raised and no classes given.
    const auto bad_parent = tree({-1, 7});
    EXPECT_DEATH(paint_order(bad_parent, {}, none, order), "out of range");
}

} // namespace
} // namespace quarn::runtime::frame
