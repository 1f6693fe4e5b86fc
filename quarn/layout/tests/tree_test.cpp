// The retained tree: handles, dirty marking, measure caching and rounding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quarn/layout/tree.hpp"

using namespace quarn::layout;

namespace {

Style sized(float w, float h) {
    Style s;
    s.size = {Dimension::points(w), Dimension::points(h)};
    return s;
}

// A measure function that counts its calls per context: text of `width` per line
// wrapped at the offered width, 10 per line.
struct CountingMeasure {
    // Both maps are keyed by measure context. Looking up an unknown context in widths adds it with
    // a natural width of 0.
    std::map<std::uint64_t, int> calls;
    std::map<std::uint64_t, float> widths;

    Size<float> operator()(MeasureFunction::Known known, MeasureFunction::Available avail,
                           std::uint64_t ctx) {
        ++calls[ctx];
        const float natural = widths[ctx];
        // A known width wins over the offer. Otherwise a definite offer caps the natural width,
        // and max-content leaves it whole.
        float w = known.width.value_or(avail.width.kind == AvailableSpace::Kind::Definite
                                           ? std::min(natural, avail.width.value)
                                           : natural);
        // A min-content answer is at most 20 wide, so a natural width of 30 takes ceil(30 / 20) =
        // 2 lines there.
        if (avail.width.kind == AvailableSpace::Kind::MinContent)
            w = std::min(natural, 20.0f);
        // A natural width of 105 at 100 gives 2 lines, so a height of 20. The divisor is held to
        // at least 1, and a width of 0 counts as one line.
        const float lines = w > 0 ? std::ceil(natural / std::max(w, 1.0f)) : 1;
        return {w, known.height.value_or(10 * lines)};
    }
    // Sums the calls over all contexts; 0 after a compute means every size came from what the tree
    // had kept.
    int total() const {
        int n = 0;
        for (auto& [k, v] : calls)
            n += v;
        return n;
    }
};

// A column of rows with three measured leaves each. A leaf's context is its index in leaves, so
// the leaf with context i sits in row i / 3, and a test can go from a context in the call map back
// to its node.
struct TextTree {
    Tree tree;
    CountingMeasure measure;
    NodeId root;
    std::vector<NodeId> leaves;

    explicit TextTree(int rows) {
        std::vector<NodeId> row_nodes;
        Style column;
        column.flex_direction = FlexDirection::Column;
        for (int r = 0; r < rows; ++r) {
            std::vector<NodeId> cells;
            for (int c = 0; c < 3; ++c) {
                Style cell;
                cell.size.width = Dimension::points(100);
                const NodeId leaf = tree.create(cell);
                // Read before the push below, so the first leaf gets context 0 and index and
                // context stay equal.
                const std::uint64_t ctx = leaves.size();
                tree.set_measure(leaf, ctx);
                // Natural widths run 30, 55, 80 up to 180 and then repeat. In a cell of 100 the
                // first three take one line and the other four take two.
                measure.widths[ctx] = 30.0f + static_cast<float>(ctx % 7) * 25;
                leaves.push_back(leaf);
                cells.push_back(leaf);
            }
            row_nodes.push_back(tree.create(Style{}, cells));
        }
        root = tree.create(column, row_nodes);
    }
    void compute() {
        // The width of 300 is just the three cells of 100, so a row has no space to share out or
        // take back, while the max-content height lets rows grow with their text. The tests read
        // the counts from measure afterwards, so the wrapper has to call this very object and not
        // a copy.
        tree.compute(root, AvailableSpace::definite(300), AvailableSpace::max_content(),
                     MeasureFunction(measure));
    }
};

} // namespace

// The first compute fills the caches, and nothing is marked dirty before the second, so the second
// must do without a single measure call.
TEST(LayoutTree, UnchangedTreeRecomputesWithoutMeasuring) {
    TextTree t(4);
    t.compute();
    EXPECT_GT(t.measure.total(), 0);
    // Clearing here leaves only the second compute's calls in the count.
    t.measure.calls.clear();
    t.compute();
    EXPECT_EQ(t.measure.total(), 0);
}

// Marking a leaf clears its cache and those of its ancestors. The siblings and the other rows keep
// theirs, so the new layout of the row and the root must not ask for their text again.
TEST(LayoutTree, OnlyTheDirtyLeafIsMeasuredAgain) {
    TextTree t(4);
    t.compute();
    const std::uint64_t changed = 5;
    t.tree.mark_dirty(t.leaves[changed]);
    t.measure.calls.clear();
    t.compute();
    // The map's size counts contexts, not calls: the leaf may be measured more than once in a
    // compute. The assertion also guards the begin() below, which must not be read on an empty
    // map.
    ASSERT_EQ(t.measure.calls.size(), 1u);
    EXPECT_EQ(t.measure.calls.begin()->first, changed);
}

TEST(LayoutTree, AChangedLeafResizesItsRow) {
    TextTree t(4);
    t.compute();
    // Leaf 7 is in row 2, whose tallest cell is leaf 6 with 180 wide text on two lines, so the row
    // starts out 20 high.
    const std::uint64_t changed = 7;
    // The tree can't see that the measure function's answer has changed. Without the mark on the
    // next line it would keep using the old size.
    t.measure.widths[changed] = 460;
    t.tree.mark_dirty(t.leaves[changed]);
    t.measure.calls.clear();
    t.compute();
    ASSERT_EQ(t.measure.calls.size(), 1u);
    EXPECT_EQ(t.measure.calls.begin()->first, changed);
    // The longer text wraps onto five lines of 100, so its row grows; the next row moves.
    const NodeId row = t.tree.parent(t.leaves[changed]).value();
    EXPECT_EQ(t.tree.layout(row).size.height, 50.0f);
    // Three contexts further is the same column one row down, so this is the row right below.
    const NodeId next = t.tree.parent(t.leaves[changed + 3]).value();
    EXPECT_EQ(t.tree.layout(next).y, t.tree.layout(row).y + 50.0f);
}

TEST(LayoutTree, SameStyleDoesNotMarkDirty) {
    Tree tree;
    const NodeId leaf = tree.create(sized(10, 10));
    const NodeId root = tree.create(Style{}, std::vector<NodeId>{leaf});
    // New nodes start dirty, so a compute has to clear the flags before the checks below can tell
    // whether set_style marked anything.
    tree.compute(root, AvailableSpace::definite(100), AvailableSpace::definite(100));
    // An equal style returns before anything is marked, so callers may set a style again without
    // costing a new layout.
    tree.set_style(leaf, sized(10, 10));
    EXPECT_FALSE(tree.dirty(leaf));
    EXPECT_FALSE(tree.dirty(root));
    // A real change marks the leaf and then walks up through its parents, which is how the root
    // learns that it has to be laid out again.
    tree.set_style(leaf, sized(20, 10));
    EXPECT_TRUE(tree.dirty(leaf));
    EXPECT_TRUE(tree.dirty(root));
    tree.compute(root, AvailableSpace::definite(100), AvailableSpace::definite(100));
    EXPECT_EQ(tree.layout(leaf).size.width, 20.0f);
}

// Padding and border are resolved once per style; a later style, a percentage or a reused
// slot must not leave the old values behind.
TEST(LayoutTree, PaddingAndBorderFollowTheStyle) {
    struct Case {
        const char* name;
        Dimension padding, border;
        float want_padding, want_border; // of a box in a 200-point row
    };
    // The cases run in this order on the same box, so each one starts from the values the one
    // before it left behind. Percentages are taken of the row's width of 200: 0.1 gives 20 and
    // 0.05 gives 10.
    const Case cases[] = {
        {"points", Dimension::points(6), Dimension::points(2), 6, 2},
        {"percent padding", Dimension::percent(0.1f), Dimension::points(2), 20, 2},
        {"percent border", Dimension::points(6), Dimension::percent(0.05f), 6, 10},
        {"negative counts 0", Dimension::points(-4), Dimension::points(3), 0, 3},
        {"back to points", Dimension::points(1), Dimension::points(1), 1, 1},
    };
    Tree tree;
    const NodeId inner = tree.create(sized(10, 10));
    const NodeId box = tree.create(Style{}, std::vector<NodeId>{inner});
    const NodeId root = tree.create(sized(200, 100), std::vector<NodeId>{box});
    for (const Case& c : cases) {
        Style s;
        s.padding = {c.padding, c.padding, c.padding, c.padding};
        s.border = {c.border, c.border, c.border, c.border};
        tree.set_style(box, s);
        tree.compute(root, AvailableSpace::definite(200), AvailableSpace::definite(100));
        EXPECT_EQ(tree.layout(box).padding.left, c.want_padding) << c.name;
        // The top border is checked because a vertical edge takes its percentage from the width
        // too: 5% of 200 is 10, where the height of 100 would give 5.
        EXPECT_EQ(tree.layout(box).border.top, c.want_border) << c.name;
        EXPECT_EQ(tree.layout(inner).x, c.want_padding + c.want_border) << c.name;
        // The box has no size of its own, so it wraps the inner 10 plus both sides. With percent
        // padding that is 10 + 2 * (20 + 2) = 54.
        EXPECT_EQ(tree.layout(box).size.width, 10 + 2 * (c.want_padding + c.want_border)) << c.name;
    }
    // A node made in a removed node's slot starts from its own style.
    tree.set_children(root, {});
    // Removing the box leaves inner alive without a parent. The freed slot goes on top of the free
    // list, so the next create takes it.
    tree.remove(box);
    const NodeId reused = tree.create(sized(30, 30));
    // Checks that the slot really is reused; without that the checks below would prove nothing
    // about old values.
    EXPECT_EQ(reused.slot, box.slot);
    tree.set_children(root, std::vector<NodeId>{reused});
    tree.compute(root, AvailableSpace::definite(200), AvailableSpace::definite(100));
    // The last case left 1 point of padding and border in this slot, and the new style has none.
    EXPECT_EQ(tree.layout(reused).padding, Edges<float>{});
    EXPECT_EQ(tree.layout(reused).border, Edges<float>{});
}

// A box's widths depend on the height it is offered when a ratio box inside stretches to
// it; the widths kept for one height must follow a ratio that comes or goes and a height
// that changes above the box.
TEST(LayoutTree, RatioWidthsFollowTheOfferedHeight) {
    Tree tree;
    Style ratio_style;
    // The width is twice the height, so a leaf stretched to 50 is 100 wide and one stretched to 30
    // is 60 wide.
    ratio_style.aspect_ratio = 2.0f;
    const NodeId leaf = tree.create(Style{});
    const NodeId item = tree.create(Style{}, std::vector<NodeId>{leaf});
    Style row;
    row.size.height = Dimension::points(50);
    const NodeId root = tree.create(row, std::vector<NodeId>{item});
    // Lays the tree out again and reads the item's width, which comes from the leaf alone since
    // the item has no size of its own.
    auto item_width = [&] {
        tree.compute(root, AvailableSpace::definite(400), AvailableSpace::definite(300));
        return tree.layout(item).size.width;
    };
    EXPECT_EQ(item_width(), 0.0f);
    tree.set_style(leaf, ratio_style);
    EXPECT_EQ(item_width(), 100.0f);
    row.size.height = Dimension::points(30);
    tree.set_style(root, row);
    // Marking goes up to ancestors and not down to children, so the item keeps its cache when the
    // root's height changes. The 60 below comes out right only if the kept widths are tied to the
    // height they were worked out for.
    EXPECT_FALSE(tree.dirty(item));
    EXPECT_EQ(item_width(), 60.0f);
    // This marks the leaf, the item and the root, so here the old widths are dropped by clearing
    // the caches.
    tree.set_style(leaf, Style{});
    EXPECT_EQ(item_width(), 0.0f);
}

TEST(LayoutTree, ChildrenMoveBetweenParents) {
    Tree tree;
    const NodeId a = tree.create(sized(10, 10)), b = tree.create(sized(20, 10));
    const NodeId p = tree.create(Style{}, std::vector<NodeId>{a, b});
    // b already belongs to p. Making it a child of q takes it out of p's list, because a node has
    // at most one parent.
    const NodeId q = tree.create(Style{}, std::vector<NodeId>{b});
    EXPECT_EQ(tree.children(p), std::vector<NodeId>{a});
    EXPECT_EQ(tree.parent(b), q);
    const NodeId root = tree.create(Style{}, std::vector<NodeId>{p, q});
    tree.compute(root, AvailableSpace::definite(100), AvailableSpace::definite(100));
    // p holds just a now and is 10 wide, so q starts at 10. Had b still counted in p, q would
    // start at 30.
    EXPECT_EQ(tree.layout(q).x, 10.0f);
    // Removing a node also takes it out of its parent's list and marks the parent and everything
    // above it dirty.
    tree.remove(a);
    EXPECT_TRUE(tree.children(p).empty());
    EXPECT_TRUE(tree.dirty(root));
}

// Child lists share one pool that runs grow out of and that is compacted now and then;
// every list and parent link must stay as a plain model says through thousands of changes,
// removals and slots reused, and layout must place the children in list order.
TEST(LayoutTree, ChildListsFollowEveryChange) {
    Tree tree;
    // A fixed seed, so a failing step comes up again on the next run.
    std::mt19937 rng(7);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Leaves are only ever children and parents are never put under another node until the end, so
    // the random lists can't form a cycle.
    std::vector<NodeId> leaves, parents;
    // The model is keyed by slot and not by handle, so an entry must be reset when its node is
    // removed, or the node that takes the slot next would inherit it.
    std::map<std::uint32_t, std::vector<NodeId>> kids; // by parent slot
    std::map<std::uint32_t, std::optional<NodeId>> up; // by leaf slot
    for (int i = 0; i < 120; ++i)
        leaves.push_back(tree.create(sized(1, 1)));
    for (int i = 0; i < 16; ++i)
        parents.push_back(tree.create(Style{}));
    // Takes a leaf out of its parent's list in the model. It relies on both maps agreeing: a leaf
    // with a parent in up must be in that parent's list, or the erase has nothing valid to erase.
    const auto leave = [&](NodeId leaf) {
        if (const std::optional<NodeId> p = up[leaf.slot]) {
            auto& list = kids[p->slot];
            list.erase(std::find(list.begin(), list.end(), leaf));
        }
        up[leaf.slot].reset();
    };
    // Mirrors set_children. The old children are let go before the list is cleared, so a leaf that
    // stays with p has no parent when leave looks at it; otherwise leave would search the emptied
    // list. Leaves held by other parents are taken from them.
    const auto adopt = [&](NodeId p, const std::vector<NodeId>& list) {
        for (NodeId old : kids[p.slot])
            up[old.slot].reset();
        kids[p.slot].clear();
        for (NodeId c : list) {
            leave(c);
            up[c.slot] = p;
        }
        kids[p.slot] = list;
    };
    // Gives 0 to 13 different leaves in random order. Taking the front of a shuffled copy is what
    // rules out duplicates.
    const auto some_leaves = [&] {
        std::vector<NodeId> pool = leaves, list;
        std::shuffle(pool.begin(), pool.end(), rng);
        list.assign(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(pick(14)));
        return list;
    };
    // A step gives up at most 13 pool entries, and compaction waits for more than 1024 of them, so
    // it can't happen before step 79. A much shorter run would leave it untested.
    for (int step = 0; step < 4000; ++step) {
        // Of ten draws, seven set a child list, two replace a leaf and one replaces a parent.
        const std::size_t what = pick(10);
        if (what < 7) {
            const NodeId p = parents[pick(parents.size())];
            const std::vector<NodeId> list = some_leaves();
            // Compared before adopt changes the model. set_children has to return false for an
            // equal list, which includes an empty list set on a parent without children.
            const bool same = list == kids[p.slot];
            EXPECT_EQ(tree.set_children(p, list), !same) << step;
            adopt(p, list);
        } else if (what < 9) {
            // A reference, so that the new handle replaces the removed one in leaves and later
            // steps don't pick a stale handle.
            NodeId& leaf = leaves[pick(leaves.size())];
            leave(leaf);
            tree.remove(leaf);
            leaf = tree.create(sized(1, 1)); // takes the freed slot
        } else {
            // The children of a removed parent live on without one, so the model frees them before
            // dropping the list. The new parent is made with its children at once, which goes
            // through the create overload that writes straight to the pool's end.
            NodeId& p = parents[pick(parents.size())];
            for (NodeId c : kids[p.slot])
                up[c.slot].reset();
            kids.erase(p.slot);
            tree.remove(p);
            const std::vector<NodeId> list = some_leaves();
            p = tree.create(Style{}, list);
            kids[p.slot].clear();
            adopt(p, list);
        }
        // Every list and link is compared after each step, not just the changed one, because a bad
        // move in the shared pool could damage another node's children.
        for (NodeId p : parents)
            ASSERT_EQ(tree.children(p), kids[p.slot]) << "step " << step;
        for (NodeId leaf : leaves)
            ASSERT_EQ(tree.parent(leaf), up[leaf.slot]) << "step " << step;
    }
    const NodeId p = parents[0];
    // The leaves are 1 wide and at most 13 of them share the row, so they fit in 100 and the child
    // at index i must sit at x = i.
    const NodeId root = tree.create(Style{}, std::vector<NodeId>{p});
    tree.compute(root, AvailableSpace::definite(100), AvailableSpace::definite(100));
    float x = 0.0f;
    for (NodeId c : kids[p.slot]) {
        EXPECT_EQ(tree.layout(c).x, x);
        x += 1.0f;
    }
}

TEST(LayoutTree, RoundsEdgesInRootCoordinates) {
    // Three equal thirds of 100 at x = 0.4: each edge rounds on its own, so the widths
    // differ and the boxes still touch.
    Tree tree;
    std::vector<NodeId> kids;
    for (int i = 0; i < 3; ++i) {
        Style s;
        s.flex_grow = 1;
        s.size.height = Dimension::points(10);
        kids.push_back(tree.create(s));
    }
    Style row;
    row.margin.left = Dimension::points(0.4f);
    row.size.width = Dimension::points(100);
    const NodeId root = tree.create(row, kids);
    tree.compute(root, AvailableSpace::definite(200), AvailableSpace::definite(100));
    // The unrounded x is relative to the parent, so the root's margin of 0.4 isn't in it.
    EXPECT_NEAR(tree.unrounded_layout(kids[1]).x, 100.0f / 3, 1e-4);
    // These edges round to 0, 34, 67 and 100, and each width is the difference of two neighbours.
    // Rounding each third by itself would give 33 three times and lose a point.
    const float widths[] = {34, 33, 33}; // edges 0.4, 33.7, 67.1, 100.4
    float right = 0;
    for (int i = 0; i < 3; ++i) {
        const Layout& l = tree.rounded_layout(kids[i]);
        EXPECT_EQ(l.size.width, widths[i]) << i;
        EXPECT_EQ(l.x, right) << i;
        right = l.x + l.size.width;
    }
    // Rounding is on by default. Both layouts are kept for each node, so turning it off changes
    // which one layout() returns without a new compute.
    EXPECT_EQ(tree.layout(kids[1]), tree.rounded_layout(kids[1]));
    tree.set_rounding(false);
    EXPECT_EQ(tree.layout(kids[1]), tree.unrounded_layout(kids[1]));
}

TEST(LayoutTree, RoundsHalvesAwayFromZero) {
    Tree tree;
    Style s = sized(10.5f, 10);
    s.margin.left = Dimension::points(-2.5f);
    const NodeId child = tree.create(s);
    const NodeId root = tree.create(Style{}, std::vector<NodeId>{child});
    tree.compute(root, AvailableSpace::definite(100), AvailableSpace::definite(100));
    const Layout& l = tree.rounded_layout(child);
    // Rounding halves up would give -2 here and a width of 10 below, so both checks tell the two
    // rules apart.
    EXPECT_EQ(l.x, -3.0f);          // -2.5 rounds away from zero
    EXPECT_EQ(l.size.width, 11.0f); // right edge 8 minus left edge -3
}

TEST(LayoutTree, MeasureSeesContentBoxSizes) {
    Tree tree;
    Style s;
    // The edges are left, right, top and bottom. The width of 112 includes the padding, so the
    // text is left with 112 - 5 - 7 = 100.
    s.padding = {Dimension::points(5), Dimension::points(7), Dimension::points(0), Dimension::points(0)};
    s.size.width = Dimension::points(112);
    const NodeId leaf = tree.create(s);
    tree.set_measure(leaf, 42);
    const NodeId root = tree.create(Style{}, std::vector<NodeId>{leaf});
    std::optional<float> known_width;
    // Layout may ask more than once and not each time with a known width, so the last known one is
    // kept and calls without one are passed over.
    auto measure = [&](MeasureFunction::Known k, MeasureFunction::Available, std::uint64_t ctx) {
        EXPECT_EQ(ctx, 42u);
        if (k.width)
            known_width = k.width;
        return Size<float>{50, 20};
    };
    tree.compute(root, AvailableSpace::definite(300), AvailableSpace::definite(300),
                 MeasureFunction(measure));
    EXPECT_EQ(known_width, 100.0f);
    // The style's 112 overrides the measured width of 50, while the height of 20 comes from the
    // measure function, as the style sets none.
    EXPECT_EQ(tree.layout(leaf).size, (Size<float>{112, 20}));
    EXPECT_EQ(tree.layout(leaf).padding.right, 7.0f);
    tree.clear_measure(leaf);
    EXPECT_FALSE(tree.measure_context(leaf));
}

TEST(LayoutTree, CreateMeasuredIsMeasured) {
    Tree tree;
    // Makes the node and its context in one call; it must come out the same as create followed by
    // set_measure.
    const NodeId leaf = tree.create_measured(Style{}, 7);
    const NodeId root = tree.create(Style{}, std::vector<NodeId>{leaf});
    EXPECT_EQ(tree.measure_context(leaf), 7u);
    CountingMeasure measure;
    measure.widths[7] = 35;
    tree.compute(root, AvailableSpace::definite(300), AvailableSpace::definite(300),
                 MeasureFunction(measure));
    EXPECT_GT(measure.calls[7], 0);
    // The text's natural 35 is less than the 300 on offer, so the leaf takes just that.
    EXPECT_EQ(tree.layout(leaf).size.width, 35.0f);
}

TEST(LayoutTreeDeathTest, RemovedHandleAborts) {
    Tree tree;
    const NodeId gone = tree.create(Style{});
    tree.remove(gone);
    // A death test runs its statement in a child process, so the abort leaves this tree usable for
    // the steps below.
    EXPECT_DEATH((void)tree.style(gone), "stale layout node handle");
    const NodeId reused = tree.create(Style{});
    // The slot is the same but removal raised its version. That difference is what keeps the old
    // handle stale while a live node sits in its slot.
    ASSERT_EQ(reused.slot, gone.slot);
    EXPECT_TRUE(tree.contains(reused));
    EXPECT_FALSE(tree.contains(gone));
    EXPECT_DEATH(tree.mark_dirty(gone), "stale layout node handle");
    // Handles passed as children are checked as well as the node itself.
    EXPECT_DEATH(tree.set_children(reused, std::vector<NodeId>{gone}), "stale layout node handle");
}

TEST(LayoutTreeDeathTest, CyclesAbort) {
    Tree tree;
    const NodeId a = tree.create(Style{});
    const NodeId b = tree.create(Style{}, std::vector<NodeId>{a});
    // The check walks up from a through its parent b and finds b in the new list. The walk starts
    // at the node itself, which also catches a as its own child below.
    EXPECT_DEATH(tree.set_children(a, std::vector<NodeId>{b}), "its own ancestor");
    EXPECT_DEATH(tree.set_children(a, std::vector<NodeId>{a}), "its own ancestor");
}

// Sizes that aren't numbers or are infinite come from a fault elsewhere (a double past the
// float range narrows to an infinity): layout still ends, and every box has finite numbers.
TEST(LayoutTree, NonFiniteValuesLeaveFiniteBoxes) {
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*set)(Style&, float);
    };
    // Each case spoils a single field, and lengths are tried both in points and, for the height,
    // as a percentage.
    const Case cases[] = {
        {"flex_grow", [](Style& s, float v) { s.flex_grow = v; }},
        {"flex_shrink", [](Style& s, float v) { s.flex_shrink = v; }},
        {"flex_basis", [](Style& s, float v) { s.flex_basis = Dimension::points(v); }},
        {"width", [](Style& s, float v) { s.size.width = Dimension::points(v); }},
        {"height", [](Style& s, float v) { s.size.height = Dimension::percent(v); }},
        {"min_width", [](Style& s, float v) { s.min_size.width = Dimension::points(v); }},
        {"max_height", [](Style& s, float v) { s.max_size.height = Dimension::points(v); }},
        {"margin", [](Style& s, float v) { s.margin.left = Dimension::points(v); }},
        {"padding", [](Style& s, float v) { s.padding.top = Dimension::points(v); }},
        {"gap", [](Style& s, float v) { s.gap.width = Dimension::points(v); }},
        {"aspect_ratio", [](Style& s, float v) { s.aspect_ratio = v; }},
    };
    for (const Case& c : cases)
        for (const float v : {nan, inf, -inf})
            for (const FlexDirection dir : {FlexDirection::Row, FlexDirection::Column}) {
                Tree tree;
                Style bad;
                c.set(bad, v);
                Style ok;
                // The neighbour can grow and shrink, so its size depends on the space the bad box
                // leaves, and a NaN there would spread to it.
                ok.flex_grow = 1;
                ok.flex_shrink = 1;
                const NodeId a = tree.create(bad), b = tree.create(ok);
                Style root_style;
                root_style.flex_direction = dir;
                root_style.flex_wrap = FlexWrap::Wrap;
                // The tree brings the children's styles into range when they are created, so a
                // non-finite value counts as unset before compute sees it.
                const NodeId root = tree.create(root_style, std::vector<NodeId>{a, b});
                tree.compute(root, AvailableSpace::definite(100), AvailableSpace::definite(100));
                // The parent and the neighbour are checked too, since one bad number can reach
                // them through sums and shared space.
                for (const NodeId n : {root, a, b}) {
                    const auto& l = tree.layout(n);
                    EXPECT_TRUE(std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.size.width) &&
                                std::isfinite(l.size.height))
                        << c.name << " = " << v << (dir == FlexDirection::Row ? " in a row" : " in a column");
                }
            }
}
