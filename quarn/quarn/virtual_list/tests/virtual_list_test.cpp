/*
 * Pins down how VirtualList places rows, chooses the window of mounted rows and carries state over
 * a change of keys, on lists small enough to work out by hand. The usual order is estimate, gap
 * and viewport first, then the keys, then measured heights, which are stored by key and so need
 * the keys in place. After that select picks the window, and later calls judge other offsets
 * against it.
 */
#include "quarn/quarn/virtual_list/virtual_list.hpp"

#include <gtest/gtest.h>

namespace quarn::virtual_list {
namespace {

// Two ranges that overlap share keys: row_keys(19, 1) is a list of twenty with its first row
// removed, and row_keys(4, 100) shares nothing with row_keys(4).
std::vector<std::string> row_keys(std::size_t n, std::size_t from = 0) {
    std::vector<std::string> keys;
    for (std::size_t i = from; i < from + n; ++i)
        keys.push_back("r" + std::to_string(i));
    return keys;
}

// n rows of the given height, all measured.
VirtualList rows(std::size_t n, float height, float viewport, float gap = 0) {
    VirtualList list;
    list.set_estimate(height);
    list.set_gap(gap);
    list.viewport = viewport;
    list.set_keys(row_keys(n), 1, false, 0);
    // The heights equal the estimate, so no position moves; the loop only turns the rows from
    // estimated into measured, which matters when an anchor is chosen.
    for (const auto& k : row_keys(n))
        list.set_height(k, height);
    return list;
}

TEST(VirtualList, EmptyList) {
    VirtualList list;
    list.viewport = 20;
    list.pad_top = 10;
    list.pad_bottom = 20;
    EXPECT_EQ(list.visible_range(false, 5), (Range{0, 0}));
    EXPECT_FALSE(list.needs_window(false, 5));
    EXPECT_FALSE(list.needs_window(true, 5));
    EXPECT_EQ(list.spare(false, 5), 0.0f);
    // Paddings of 10 and 20 around no rows, less the viewport of 20.
    EXPECT_EQ(list.max_offset(), 10.0f);
    EXPECT_FALSE(list.row_at(0));
    EXPECT_EQ(list.select(false, nullptr, 0), 0.0f);
    EXPECT_FALSE(list.anchor);
}

// The 30 points of content leave nothing to scroll, so every offset is clamped to 0 and shows all
// three rows.
TEST(VirtualList, ContentShorterThanTheViewport) {
    auto list = rows(3, 10, 100);
    EXPECT_EQ(list.max_offset(), 0.0f);
    for (float x : {-20.0f, 0.0f, 50.0f, 500.0f})
        EXPECT_EQ(list.visible_range(false, x), (Range{0, 3})) << x;
}

// With 5 of padding the rows cover 5 to 15, 17 to 27 and 29 to 39. The sums count a gap after
// every row, while prefix(3) leaves out the last one. row_end(2) is where the row before row 2
// ends, 24 - 2 = 22.
TEST(VirtualList, PositionsCountOneGapBetweenRows) {
    auto list = rows(3, 10, 15, 2);
    list.pad_top = 5;
    EXPECT_EQ(list.sums(), (std::vector<float>{0, 12, 24, 36}));
    EXPECT_EQ(list.prefix(1), 12.0f);
    EXPECT_EQ(list.prefix(3), 34.0f);
    EXPECT_EQ(list.row_end(0), 0.0f);
    EXPECT_EQ(list.row_end(2), 22.0f);
    // An offset inside the gap after a row belongs to the next row.
    EXPECT_EQ(list.row_at(14), (RowAnchor{"r0", 5}));
    EXPECT_EQ(list.row_at(15), (RowAnchor{"r1", 17}));
    EXPECT_EQ(list.row_at(16), (RowAnchor{"r1", 17}));
    // The last row ends at exactly 39, and a row's end no longer belongs to it.
    EXPECT_FALSE(list.row_at(39));
}

TEST(VirtualList, PinnedKeepsTheLast32RowsMounted) {
    // Keep range at the end: rows 80 to 99.
    auto list = rows(100, 30, 200);
    // The largest offset is 3000 - 200 = 2800. Two viewports above it is 2400, where row 80
    // starts.
    ASSERT_EQ(list.keep_range(list.max_offset()), (Range{80, 100}));
    list.select(true, nullptr, 0);
    // The last 32 rows begin at 100 - 32 = 68, above the keep range, and the window takes the
    // earlier start.
    EXPECT_EQ(list.start, 68u);
    EXPECT_EQ(list.end, 100u);
    EXPECT_FALSE(list.anchor);
    EXPECT_FALSE(list.needs_window(true, 0));
}

TEST(VirtualList, MountedRowsComeAlongTheWalk) {
    auto list = rows(20, 10, 40);
    // Without a set of mounted keys the window is the whole keep range: from 100 - 80 = 20, which
    // is row 2, to 220, past the last row.
    list.select(false, nullptr, 100);
    EXPECT_EQ(list.start, 2u);
    EXPECT_EQ(list.end, 20u);

    KeySet mounted{"r7", "r16", "r17"};
    float below = list.select(false, &mounted, 100);
    // Up: r9, r8 fill half a viewport, r7 is mounted, r6 ends the walk. Down: r14, r15 fill
    // half a viewport, r16 and r17 are mounted, r18 ends it.
    EXPECT_EQ(list.start, 7u);
    EXPECT_EQ(list.end, 18u);
    EXPECT_EQ(list.window_top, 70.0f);
    // The result is the height left below the window, here r18 and r19.
    EXPECT_EQ(below, 20.0f);
    EXPECT_EQ(list.below, 20.0f);
    EXPECT_EQ(list.anchor, (RowAnchor{"r10", 100}));
}

TEST(VirtualList, AnchorIsTheFirstMeasuredVisibleRow) {
    VirtualList list;
    list.set_estimate(10);
    list.viewport = 30;
    list.set_keys(row_keys(10), 1, false, 0);
    list.select(false, nullptr, 25);
    EXPECT_EQ(list.anchor, (RowAnchor{"r2", 20})) << "no row measured: the row at the offset";
    // The measured height equals the estimate, so r4 stays at 40; being measured is enough to move
    // the anchor from r2 to it.
    list.set_height("r4", 10);
    list.select(false, nullptr, 25);
    EXPECT_EQ(list.anchor, (RowAnchor{"r4", 40}));
}

TEST(VirtualList, NeedsWindowNearTheMountedEdges) {
    auto list = rows(100, 10, 40);
    list.select(false, nullptr, 500); // keep range: rows 42 .. 62
    ASSERT_EQ(list.start, 42u);
    ASSERT_EQ(list.end, 62u);
    EXPECT_FALSE(list.needs_window(false, 500));
    // The window covers 420 to 620 and half a viewport is 20. Above, the limit is 420 + 20 = 440;
    // below, the viewport's bottom plus 20 passes 620 once the offset exceeds 560.
    EXPECT_TRUE(list.needs_window(false, 439)) << "within half a viewport of the first mounted row";
    EXPECT_FALSE(list.needs_window(false, 440));
    EXPECT_TRUE(list.needs_window(false, 561));
    list.lazy = true;
    // 1.75 viewports are 70, which moves the upper limit to 420 + 70 = 490.
    EXPECT_TRUE(list.needs_window(false, 489)) << "a lazy list looks 1.75 viewports ahead";
    EXPECT_FALSE(list.needs_window(false, 490));
}

TEST(VirtualList, SpareIsTheMountedHeightOutsideTheKeepRange) {
    auto list = rows(100, 10, 40);
    list.select(false, nullptr, 500); // rows 42 .. 62
    EXPECT_EQ(list.spare(false, 500), 0.0f);
    // Rows 42 to 46 lie above the new keep range, five rows of 10.
    EXPECT_EQ(list.spare(false, 550), 50.0f); // keep range now 47 .. 67
    // Here the excess is at the other end: rows 56 to 61, six rows of 10.
    EXPECT_EQ(list.spare(false, 440), 60.0f); // keep range 36 .. 56
    EXPECT_EQ(list.spare(true, 550), 0.0f);
}

TEST(VirtualList, SetKeysFlags) {
    VirtualList list;
    list.set_estimate(10);
    list.set_keys(row_keys(4), 1, false, 0);
    EXPECT_TRUE(list.keys_changed);
    EXPECT_FALSE(list.carried_over);

    // Cleared by hand so that the next call shows whether it sets the flag again.
    list.keys_changed = false;
    list.set_keys(row_keys(4), 2, false, 0);
    EXPECT_FALSE(list.keys_changed) << "same keys in the same order leave the flags";
    EXPECT_FALSE(list.carried_over);

    auto renamed = row_keys(4);
    renamed[2] = "renamed";
    list.set_keys(renamed, 3, false, 0);
    EXPECT_TRUE(list.keys_changed);
    EXPECT_TRUE(list.carried_over);
    // A surviving key keeps the generation that first brought it in; only the renamed row gets 3.
    EXPECT_EQ(std::vector(list.first_seen().begin(), list.first_seen().end()),
              (std::vector<std::uint64_t>{1, 1, 3, 1}));

    list.set_keys(row_keys(4, 100), 4, false, 0);
    EXPECT_FALSE(list.carried_over) << "every key new";
}

TEST(VirtualList, SetKeysKeepsMeasuredHeightsByKey) {
    VirtualList list;
    list.set_estimate(10);
    list.set_keys({"a", "b", "c"}, 1, false, 0);
    list.set_height("b", 25);
    list.set_keys({"c", "b", "d"}, 2, false, 0);
    // Only b was measured, so c and the new d stand at the estimate, and the total is 10 + 25 + 10
    // = 45.
    EXPECT_EQ(std::vector(list.heights().begin(), list.heights().end()), (std::vector<float>{10, 25, 10}));
    EXPECT_EQ(list.index_of("b"), 1u);
    EXPECT_FALSE(list.has("a"));
    EXPECT_EQ(list.prefix(3), 45.0f);
}

TEST(VirtualList, SetKeysHoldsTheFirstSurvivingVisibleRow) {
    auto list = rows(20, 10, 30);
    auto without_first = row_keys(19, 1);
    // At offset 0 the viewport shows r0 to r2. r0 is gone, so r1 is held, with the top it had
    // before the change.
    EXPECT_EQ(list.set_keys(without_first, 2, true, 0), (RowAnchor{"r1", 10}));
    EXPECT_TRUE(list.carried_over);

    auto list2 = rows(20, 10, 30);
    auto far = row_keys(15, 5); // first survivor r5 starts at 50, below the viewport's bottom
    // Keys r5 to r19 survive, but none of them was on screen, so there is neither an anchor nor a
    // carry-over.
    EXPECT_FALSE(list2.set_keys(far, 2, true, 0));
    EXPECT_FALSE(list2.carried_over);

    auto list3 = rows(20, 10, 30);
    EXPECT_FALSE(list3.set_keys(row_keys(20), 2, false, 0)) << "no anchor without hold";
}

TEST(VirtualList, AnchorDeltaFollowsARowAboveThatGrew) {
    auto list = rows(20, 10, 30);
    list.select(false, nullptr, 50);
    ASSERT_EQ(list.anchor, (RowAnchor{"r5", 50}));
    EXPECT_EQ(list.anchor_delta(), 0.0f);
    list.set_height("r2", 30);
    // r2 grew by 20, which pushes r5 from 50 to 70; the delta is how far the anchor row has moved
    // since select.
    EXPECT_EQ(list.anchor_delta(), 20.0f);
    list.set_keys(row_keys(3, 100), 2, false, 0);
    EXPECT_EQ(list.anchor_delta(), 0.0f) << "the anchor row left the list";
}

TEST(VirtualList, UnchangedEstimateOrHeightLeavesTheSumsFresh) {
    auto list = rows(5, 10, 30);
    // Called for its effect: it brings the sums up to date, so that a later stale flag can only
    // come from the calls below.
    list.sums();
    list.set_estimate(10);
    EXPECT_FALSE(list.sums_stale());
    list.set_height("r1", 10);
    EXPECT_FALSE(list.sums_stale());
    list.set_height("nobody", 99);
    EXPECT_FALSE(list.sums_stale());
    list.set_estimate(12); // measured rows keep their height
    // The sums are marked stale even though all rows are measured, and rebuilding them gives the
    // same total.
    EXPECT_TRUE(list.sums_stale());
    EXPECT_EQ(list.prefix(5), 50.0f);
}

TEST(VirtualList, MountsQuietly) {
    VirtualList list;
    list.set_keys({"a", "b"}, 1, false, 0);
    // With the flag cleared, the next two results depend only on the range and on when the rows
    // were first seen.
    list.keys_changed = false;
    EXPECT_TRUE(list.mounts_quietly(0, 2));
    EXPECT_FALSE(list.mounts_quietly(0, 1)) << "first seen in this generation";
    list.set_keys({"a", "b", "c"}, 2, false, 0);
    list.mounted_keys = {"a"};
    EXPECT_TRUE(list.mounts_quietly(0, 3));
    EXPECT_FALSE(list.mounts_quietly(1, 3)) << "keys changed and b was not mounted";
    // Holds the two keys from the earlier generation, without c, which is new.
    EXPECT_EQ(list.entered_keys, (KeySet{"a", "b"}));
}

TEST(VirtualListDeathTest, DuplicateKeysStop) {
    VirtualList list;
    // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
    // so the test program itself goes on.
    EXPECT_DEATH(list.set_keys({"a", "b", "a"}, 1, false, 0), "virtual row keys must be unique");
}

} // namespace
} // namespace quarn::virtual_list

namespace quarn::virtual_list {

// The first window covers all five rows. Shrinking the list to two must cut its end at once,
// without another select, or reading keys through the old window would run past the end.
TEST(VirtualList, ShorterKeysPullTheWindowInside) {
    VirtualList list;
    list.set_estimate(10);
    list.viewport = 30;
    list.set_keys({"a", "b", "c", "d", "e"}, 1, false, 0);
    list.select(false, nullptr, 0);
    ASSERT_EQ(list.end, 5u);
    list.set_keys({"a", "b"}, 2, false, 0);
    EXPECT_EQ(list.end, 2u);
    EXPECT_LE(list.start, list.end);
}

} // namespace quarn::virtual_list
