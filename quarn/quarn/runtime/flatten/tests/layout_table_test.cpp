#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/flatten/frame.hpp"
#include "quarn/quarn/runtime/flatten/layout_table.hpp"
#include "quarn/quarn/runtime/types/node.hpp"

namespace {

using namespace quarn;
using runtime::flatten::LayoutEntry;
using runtime::flatten::LayoutTable;
using runtime::types::layout_id;
using runtime::types::layout_node_id;

// Enough paths that probe runs meet: after taking every third path out one by one and
// letting a pass drop the unseen ones, every other path still finds its own engine node,
// and the engine holds exactly the nodes the table keeps.
TEST(LayoutTable, PathsAndEngineNodesStayPairedThroughTakesAndSweeps) {
    layout::Tree tree;
    LayoutTable t;
    constexpr int N = 2000;
    auto path = [](int i) { return "#0/#" + std::to_string(i / 20) + "/tile-" + std::to_string(i); };
    std::vector<std::uint64_t> ids(N);
    t.begin_pass();
    for (int i = 0; i < N; ++i) {
        ids[i] = layout_id(tree.create(layout::Style{}));
        t.see(t.insert(path(i), LayoutEntry{i % 2 == 0, 0, ids[i]}));
    }
    t.end_pass(tree);
    EXPECT_EQ(t.size(), std::size_t{N});

    for (int i = 0; i < N; i += 3) {
        const auto e = t.take(path(i));
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->id, ids[i]);
        tree.remove(layout_node_id(e->id));
    }
    EXPECT_FALSE(t.take(path(0)));

    // The next pass meets the paths not divisible by 5, claiming half by engine node.
    t.begin_pass();
    for (int i = 0; i < N; ++i) {
        if (i % 3 == 0 || i % 5 == 0)
            continue;
        if (i % 2 == 0) {
            ASSERT_TRUE(t.unclaimed(ids[i])) << i;
            EXPECT_TRUE(t.claim(ids[i])) << "has a measure context";
            EXPECT_FALSE(t.unclaimed(ids[i]));
        } else {
            LayoutEntry* e = t.find(path(i));
            ASSERT_TRUE(e) << i;
            EXPECT_EQ(e->id, ids[i]);
            t.see(*e);
        }
    }
    t.end_pass(tree);
    int kept = 0;
    for (int i = 0; i < N; ++i) {
        const bool keeps = i % 3 != 0 && i % 5 != 0;
        kept += keeps;
        LayoutEntry* e = t.find(path(i));
        ASSERT_EQ(e != nullptr, keeps) << i;
        EXPECT_EQ(tree.contains(layout_node_id(ids[i])), keeps) << i;
        if (e) {
            EXPECT_EQ(e->id, ids[i]);
        }
    }
    EXPECT_EQ(t.size(), static_cast<std::size_t>(kept));
    int swept = 0;
    for (int i = 0; i < N; ++i)
        swept += i % 3 != 0 && i % 5 == 0;
    EXPECT_EQ(t.counts.removed, static_cast<std::uint64_t>(swept));
}

// A pass that sees a quarter of the paths leaves most of the path buffer dead, so it is
// compacted: the kept paths must still find their own nodes, and paths added, taken and
// replaced afterwards must not meet another entry's bytes.
TEST(LayoutTable, PathsStayFoundWhenTheirBufferIsCompacted) {
    layout::Tree tree;
    LayoutTable t;
    constexpr int N = 1000;
    auto path = [](int i) { return "#0/list/row-" + std::to_string(i) + "/label"; };
    std::vector<std::uint64_t> ids(2 * N);
    auto add = [&](int i) {
        ids[i] = layout_id(tree.create(layout::Style{}));
        t.see(t.insert(path(i), LayoutEntry{false, static_cast<std::uint64_t>(i), ids[i]}));
    };
    t.begin_pass();
    for (int i = 0; i < N; ++i)
        add(i);
    t.end_pass(tree);

    t.begin_pass();
    for (int i = 0; i < N; i += 4)
        t.see(*t.find(path(i)));
    t.end_pass(tree);
    ASSERT_EQ(t.size(), std::size_t{N / 4});

    t.begin_pass();
    for (int i = N; i < 2 * N; i += 2)
        add(i);
    for (int i = 0; i < N; i += 4) {
        if (i % 8 == 0) {
            ASSERT_TRUE(t.take(path(i))) << i;
            tree.remove(layout_node_id(ids[i]));
            continue;
        }
        LayoutEntry* e = t.find(path(i));
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->measure_key, static_cast<std::uint64_t>(i));
        t.see(*e);
    }
    // Storing over a kept path replaces its entry without adding a second one.
    const std::size_t before = t.size();
    const std::uint64_t replacement = layout_id(tree.create(layout::Style{}));
    tree.remove(layout_node_id(ids[4]));
    ids[4] = replacement;
    t.see(t.insert(path(4), LayoutEntry{true, 4, replacement}));
    EXPECT_EQ(t.size(), before);
    t.end_pass(tree);

    for (int i = 0; i < 2 * N; ++i) {
        const bool kept = i < N ? i % 4 == 0 && i % 8 != 0 : i % 2 == 0;
        const LayoutEntry* e = t.find(path(i));
        ASSERT_EQ(e != nullptr, kept) << i;
        if (e) {
            EXPECT_EQ(e->id, ids[i]) << i;
            EXPECT_EQ(e->measure_key, static_cast<std::uint64_t>(i)) << i;
        }
    }
    EXPECT_FALSE(t.find("#0/list/row-4/labe"));
    EXPECT_FALSE(t.find("#0/list/row-4/label/"));
}

// A stamp belongs to its path for good: asked again after the table grew many times, a path
// gets its first stamp back, and paths that are prefixes of one another never share one.
TEST(Stamps, OnePerPathThroughGrowth) {
    runtime::flatten::Stamps stamps;
    constexpr int N = 3000;
    auto path = [](int i) { return "#0/#" + std::to_string(i / 20) + "/tile-" + std::to_string(i); };
    std::vector<std::uint64_t> first(N);
    for (int i = 0; i < N; ++i)
        first[i] = stamps.of(path(i));
    const std::uint64_t prefix = stamps.of("#0/#1/tile-2"), longer = stamps.of("#0/#1/tile-2/#0");
    EXPECT_NE(prefix, longer);
    for (int i = N - 1; i >= 0; --i)
        ASSERT_EQ(stamps.of(path(i)), first[i]) << i;
    EXPECT_EQ(stamps.of("#0/#1/tile-2"), prefix);
    std::vector<std::uint64_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two paths share a stamp";
}

// Paths are hashed a word at a time, the last part of a long one through a load that
// overlaps the word before: every byte must count once, and nothing around the path.
TEST(PathHash, EveryByteCountsAndNothingAroundThePath) {
    const runtime::flatten::PathHash hash;
    for (std::size_t len = 0; len <= 40; ++len) {
        std::string path;
        for (std::size_t i = 0; i < len; ++i)
            path += static_cast<char>('a' + i % 26);
        const std::string framed = "\x01\x02\x03" + path + "\x04\x05\x06\x07\x08\x09";
        EXPECT_EQ(hash(std::string_view(framed).substr(3, len)), hash(path)) << len;
        for (std::size_t at = 0; at < len; ++at) {
            std::string changed = path;
            changed[at] = static_cast<char>(changed[at] ^ 1);
            EXPECT_NE(hash(changed), hash(path)) << "length " << len << ", byte " << at;
        }
    }
}

} // namespace
