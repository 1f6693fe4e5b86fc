/*
 * Pins down the rules for growing a selection by units, for keeping a stored end when text or tree
 * changes, and for reading ranges out of a node. Most tests are tables of plain values, since the
 * functions under test depend on nothing but their arguments.
 */
#include "quarn/quarn/runtime/selectable/keyed_paths.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::runtime::selectable {

using Pair = std::pair<std::size_t, std::size_t>;

TEST(Extend, BackwardsFromTheEndOfTheStartingUnit) {
    // The pointer's unit lies before the pressed one, so the anchor jumps to 15, the far end of
    // the pressed unit, which keeps 10 to 15 selected while the focus goes to 2.
    EXPECT_EQ(extend({10, 15}, {2, 6}), (Pair{15, 2}));
    EXPECT_EQ(extend({10, 15}, {20, 25}), (Pair{10, 25}));
    EXPECT_EQ(extend({10, 15}, {11, 13}), (Pair{10, 15}));
}

TEST(Kept, Table) {
    struct Case {
        std::string_view old_text, new_text;
        std::size_t offset;
        bool want;
    };
    // Only the bytes before the offset have to match: "hello" and "help" share "hel", so 3
    // survives and 4 does not. Offset 3 also fails against "ab", which is only two bytes long.
    const Case cases[] = {
        {"hello", "hello world", 0, true}, {"hello", "jello", 0, false},
        {"hello", "help", 3, true},        {"hello", "help", 4, false},
        {"hello", "hello", 5, true},       {"h\xc3\xa9llo", "h\xc3\xa9llo", 2, false}, // inside é
        {"ab", "a\xc3\xa9", 2, false}, // a boundary in one text only
        {"abc", "ab", 3, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kept(c.old_text, c.new_text, c.offset), c.want)
            << c.old_text << " -> " << c.new_text << " @ " << c.offset;
}

TEST(SplitKeyedPath, HeadAndTail) {
    // The last keyed segment decides the cut, so the earlier #2 stays in the head.
    auto s = split_keyed_path("list/#2/card/#0/#1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->head, "list/#2/card");
    EXPECT_EQ(s->tail, "/#0/#1");
    s = split_keyed_path("card");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->head, "card");
    EXPECT_EQ(s->tail, "");
    s = split_keyed_path("card/#3");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->head, "card");
    EXPECT_EQ(s->tail, "/#3");
    EXPECT_FALSE(split_keyed_path("#0/#3"));
    // A "#" inside a segment does not make it positional; only the plain #0 and #2 are.
    s = split_keyed_path("#0/row#dup1/#2");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->head, "#0/row#dup1");
}

TEST(SameKeyedPath, Table) {
    struct Case {
        std::string_view a, b;
        bool want;
    };
    // Dropping positional segments turns both list/#2/card and list/#5/card into list/card, but
    // the tails must match exactly. A path without a keyed segment does not even match itself.
    const Case cases[] = {
        {"list/#2/card/#0", "list/#5/card/#0", true},
        {"list/card/#0", "list/card/#1", false},
        {"#0/#3", "#0/#3", false},
        {"#0/list/card", "list/#4/card", true},
        {"list/card", "list/other", false},
        {"list/card", "list/card/x", false},
        {"list//card", "list/card", false}, // empty segments count
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_keyed_path(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(RangeIn, FirstEntryOfTheNode) {
    // Node 5 has two entries, and the first one is returned as it is, not joined with the second.
    std::vector<NodeRange> entries{{3, 0, 4}, {5, 2, 9}, {5, 0, 1}};
    EXPECT_EQ(range_in(entries, 5), (std::pair<std::uint64_t, std::uint64_t>{2, 9}));
    EXPECT_FALSE(range_in(entries, 4));
}

TEST(TrimUncopied, Table) {
    using R = std::vector<Uncopied>;
    using P = std::pair<std::uint64_t, std::uint64_t>;
    struct Case {
        R ranges;
        P given, want;
    };
    // With 0-4 and 4-6 skipped, a start of 2 moves to 4 and then on to 6, while the end moves from
    // 10 back to 9. A skipped range wholly inside the selection, such as 5-6, changes nothing.
    const Case cases[] = {
        {{{0, 4}}, {2, 10}, {4, 10}}, {{{0, 20}}, {2, 10}, {2, 10}},
        {{{8, 12}}, {2, 10}, {2, 8}}, {{{0, 4}, {4, 6}, {9, 12}}, {2, 10}, {6, 9}},
        {{{5, 6}}, {2, 10}, {2, 10}}, {{}, {2, 10}, {2, 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_uncopied(c.ranges, c.given.first, c.given.second), c.want) << c.given.first;
}

} // namespace quarn::runtime::selectable
