/*
 * Checks selector and mark lookups through an index over small hand-written node lists, and
 * compares the index with a plain scan on a large generated one. Nodes are numbered in the order
 * they are added, so the expected numbers are positions in that order. `first` is handed the list
 * again on each call, while `marked` and the chain walks take only the index.
 */
#include "quarn/quarn/runtime/types/key_index.hpp"

#include <gtest/gtest.h>

#include <random>

#include "quarn/quarn/runtime/types/tests/fake_nodes.hpp"

namespace {

using namespace quarn::runtime::key_index;
using quarn::runtime::key_index::testing::FakeNodes;

// Nodes 0 to 8 in the order added: the two "list" items are 3 and 5, the "other" item is 7.
// "panel" occurs only inside the path of node 8 and has no node of its own, so "panel/title" can
// match only through that path.
FakeNodes list_view() {
    FakeNodes n;
    n.add("#0")
        .add("#0/list")
        .add("#0/list/#0")
        .add("#0/list/#0/item", {std::string("hot")})
        .add("#0/list/#1")
        .add("#0/list/#1/item",
             {std::string("hot"), std::nullopt, std::string("cold"), std::string("list/hot")})
        .add("#0/other")
        .add("#0/other/item", {std::string("cold"), std::string("cold")})
        .add("#0/panel/title");
    return n;
}

TEST(KeyIndex, FirstFindsTheLowestNodeThatAnswers) {
    const FakeNodes n = list_view();
    const KeyIndex index = KeyIndex::of(n);
    struct Case {
        std::string_view selector;
        std::optional<std::size_t> want;
    };
    // A selector has to match the end of the path with positional segments skipped:
    // "#0/list/#0/item" reads as list, item, so "list/item" gives 3. "list/title" finds nothing
    // although both keys exist, since no node has them in one path.
    const Case cases[] = {
        {"item", 3},
        {"list/item", 3},
        {"other/item", 7},
        {"#0/other/item", std::nullopt}, // positional segments never match
        {"list", 1},
        {"title", 8},
        {"panel/title", 8},
        {"nope", std::nullopt},
        {"nope/item", std::nullopt},
        {"list/title", std::nullopt},
        {"", std::nullopt},
        {"other/list/item", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.first(n, c.selector), c.want) << c.selector;
        EXPECT_EQ(scan_first(n, c.selector), c.want) << c.selector;
    }
}

// The result holds candidates, not confirmed matches: node 3 carries only the plain "hot" and is
// still expected for "list/hot".
TEST(KeyIndex, MarkedListsCandidatesOnceInOrder) {
    const FakeNodes n = list_view();
    const KeyIndex index = KeyIndex::of(n);
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(index.marked("hot"), (V{3, 5}));
    EXPECT_EQ(index.marked("cold"), (V{5, 7})); // node 7 carries it twice, listed once
    // Both "list/hot" and its suffix "hot" hit node 5: still listed once.
    EXPECT_EQ(index.marked("list/hot"), (V{3, 5}));
    EXPECT_EQ(index.marked("warm"), V{});
}

TEST(KeyIndex, AnEmptyListFindsNothing) {
    const FakeNodes n;
    KeyIndex index = KeyIndex::of(n);
    EXPECT_EQ(index.first(n, "a"), std::nullopt);
    EXPECT_EQ(index.marked("a"), std::vector<std::uint32_t>{});
    EXPECT_EQ(scan_first(n, "a"), std::nullopt);
    // An index that was never built has to answer as empty too.
    KeyIndex fresh;
    EXPECT_EQ(fresh.first(n, "a"), std::nullopt);
    EXPECT_EQ(fresh.marked("a"), std::vector<std::uint32_t>{});
}

// The arguments after the list are its generation and the number of lookups expected. The list
// itself stays the same throughout, so only these two numbers drive the outcomes.
TEST(KeyIndex, PrepareRebuildsOnlyWhenItPays) {
    const FakeNodes n = list_view();
    KeyIndex index;
    index.prepare(n, 1, 8);
    EXPECT_FALSE(index.is_built_for(n, 1)) << "8 expected lookups: served by scans first";
    index.prepare(n, 1, 8);
    EXPECT_TRUE(index.is_built_for(n, 1)) << "the same list prepared again";
    EXPECT_EQ(index.first(n, "other/item"), 7u);

    index.prepare(n, 2, 0);
    EXPECT_FALSE(index.is_built_for(n, 2)) << "a new generation, same address and length";

    index.prepare(n, 3, 9);
    EXPECT_TRUE(index.is_built_for(n, 3)) << "9 expected lookups: indexed at once";

    // The copy differs in address and in length, while the generation is still the one indexed.
    FakeNodes longer = n;
    longer.add("#0/extra");
    EXPECT_FALSE(index.is_built_for(longer, 3));
}

// Chains run in ascending node order and end at -1, so the first node on a chain whose path
// matches is also the lowest.
TEST(KeyIndex, DuplicateKeysPreferTheLowerNodeWhosePathMatches) {
    FakeNodes n;
    n.add("a/row").add("b/row").add("b/#3/row");
    const KeyIndex index = KeyIndex::of(n);
    EXPECT_EQ(index.first(n, "row"), 0u);
    EXPECT_EQ(index.first(n, "b/row"), 1u);
    EXPECT_EQ(scan_first(n, "b/row"), 1u);
    std::vector<std::int32_t> chain;
    for (std::int32_t i = index.chain_head("row"); i >= 0;
         i = index.next_in_chain(static_cast<std::size_t>(i)))
        chain.push_back(i);
    EXPECT_EQ(chain, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(index.chain_head("nope"), -1);
    // A scoped selector walks only the nodes under its scope's last key.
    auto scoped_chain = [&](std::string_view scope, std::string_view key) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = index.scoped_chain_head(scope, key); i >= 0;
             i = index.next_in_scoped_chain(static_cast<std::size_t>(i)))
            out.push_back(i);
        return out;
    };
    EXPECT_EQ(scoped_chain("a", "row"), (std::vector<std::int32_t>{0}));
    // Node 2 is "b/#3/row": the positional segment is skipped, which leaves "b" as its scope.
    EXPECT_EQ(scoped_chain("b", "row"), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(scoped_chain("#3", "row"), (std::vector<std::int32_t>{}));
    // Without a direct "b/row", the node below the positional segment is the answer.
    FakeNodes later;
    later.add("a/row").add("b/#3/row");
    EXPECT_EQ(KeyIndex::of(later).first(later, "b/row"), 1u);
}

TEST(KeyIndex, KeysHoldingASlashAreFoundByTheWholeSelector) {
    FakeNodes n;
    n.add("#0/list/x");
    // Pushed directly because `add` would cut the key at the last slash and store "b" instead of
    // "a/b".
    n.nodes.push_back({"#0/list/a/b", std::string("a/b"), {}});
    const KeyIndex index = KeyIndex::of(n);
    EXPECT_EQ(index.first(n, "a/b"), 1u);
    EXPECT_EQ(scan_first(n, "a/b"), 1u);
    EXPECT_EQ(index.first(n, "list/a/b"), 1u);
    EXPECT_EQ(scan_first(n, "list/a/b"), 1u);
}

TEST(KeyIndex, AgreesWithTheScanOnAGeneratedTree) {
    // The fixed seed gives the same tree and selectors on every run, so a mismatch can be
    // reproduced.
    std::mt19937 rng(7);
    const char* names[] = {"a", "b", "c", "row", "cell", "x"};
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    FakeNodes n;
    std::vector<std::string> stack;
    for (int i = 0; i < 3000; ++i) {
        // The depth is at most the current stack size, so the resize only cuts and never adds
        // empty segments. With the cap of 6, a path has at most seven segments.
        const int depth = pick(static_cast<int>(stack.size()) + 1);
        stack.resize(static_cast<std::size_t>(std::min(depth, 6)));
        std::string seg = pick(4) == 0 ? "#" + std::to_string(pick(5)) : names[pick(6)];
        std::string path;
        for (const auto& s : stack)
            path += s + "/";
        path += seg;
        n.add(path);
        // Now and then a key that holds a "/": the node's last two segments.
        if (!stack.empty() && seg[0] != '#' && pick(20) == 0)
            n.nodes.back().key = stack.back() + "/" + seg;
        // Pushed last, because the key above needs `stack.back()` to be the parent's segment
        // still.
        stack.push_back(seg);
    }
    const KeyIndex index = KeyIndex::of(n);
    int found = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string selector = names[pick(6)];
        // Puts zero to three more names in front, so selectors have one to four segments.
        for (int k = pick(4); k > 0; --k)
            selector = std::string(names[pick(6)]) + "/" + selector;
        const auto want = scan_first(n, selector);
        EXPECT_EQ(index.first(n, selector), want) << selector;
        found += want.has_value();
    }
    // Agreement alone would also hold if both sides found nothing, so a minimum number of hits is
    // required.
    EXPECT_GT(found, 300);
}

} // namespace
