// Lists large enough that their per-row arrays live in mapped blocks rather than the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quarn/quarn/virtual_list/big_array.hpp"
#include "quarn/quarn/virtual_list/virtual_list.hpp"

namespace quarn::virtual_list {
namespace {

std::vector<std::string> keyed(std::size_t n, const char* prefix) {
    std::vector<std::string> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back(prefix + std::to_string(i));
    return keys;
}

TEST(BigArray, GrowsAcrossTheMappedSizeKeepingItsValues) {
    // 1M values end in an 8 MB block after passing through heap blocks on the way.
    BigArray<std::uint64_t> values;
    for (std::uint64_t i = 0; i < 1'000'000; ++i)
        values.push_back(i * 7);
    BigArray<std::uint64_t> copy = values;
    values.assign(values.size() / 2, 1);
    values.shrink_to_fit();
    for (std::size_t i = 0; i < copy.size(); i += 9973)
        ASSERT_EQ(copy[i], i * 7) << i;
    EXPECT_EQ(values.back(), 1u);
}

TEST(VirtualListLarge, KeyChangesKeepHeightsAndGenerationsByKey) {
    constexpr std::size_t n = 600'000;
    VirtualList list;
    list.set_estimate(10);
    list.viewport = 100;
    list.set_keys(keyed(n, "a"), 1, false, 0);
    for (std::size_t i = 0; i < n; i += 1000)
        list.set_height("a" + std::to_string(i), 30);

    // Every second old row survives, in reverse, between new ones; twice, so the second
    // change writes into the arrays the first one left behind.
    for (std::uint64_t generation : {2, 3}) {
        std::vector<std::string> next;
        next.reserve(n);
        for (std::size_t i = n; i-- > 0;)
            next.push_back(i % 2 == 0 ? "a" + std::to_string(i) : "b" + std::to_string(i));
        list.set_keys(std::move(next), generation, false, 0);
        EXPECT_TRUE(list.carried_over);
        ASSERT_EQ(list.count(), n);
        for (std::size_t i = 0; i < n; i += 250) {
            std::size_t row = n - 1 - i;
            bool kept = i % 2 == 0;
            EXPECT_EQ(list.index_of((kept ? "a" : "b") + std::to_string(i)), row) << i;
            float height = kept && i % 1000 == 0 ? 30.0f : 10.0f;
            ASSERT_EQ(list.heights()[row], height) << i;
            ASSERT_EQ(list.first_seen()[row], kept ? 1u : 2u) << i;
        }
    }
    EXPECT_EQ(list.prefix(n), 10.0f * n + 20.0f * 600);
}

// The searches of a long list (prefetching, galloping from the first visible row) against
// plain partition points over the sums, on rows of 0, 10 and 30 points with a gap.
TEST(VirtualListLarge, PositionsMatchPlainSearchesOfTheSums) {
    constexpr std::size_t n = 100'000;
    VirtualList list;
    list.set_estimate(10);
    list.set_gap(2);
    list.pad_top = 5;
    list.viewport = 90;
    list.set_keys(keyed(n, "r"), 1, false, 0);
    for (std::size_t i = 0; i < n; i += 7)
        list.set_height("r" + std::to_string(i), i % 2 ? 30.0f : 0.0f);
    const std::vector<float>& s = list.sums();
    auto first_at = [&](float y) {
        return static_cast<std::size_t>(
            std::partition_point(s.begin() + 1, s.end(), [&](float v) { return 5 + v - 2 <= y; }) -
            (s.begin() + 1));
    };
    auto end_at = [&](float y) {
        return static_cast<std::size_t>(
            std::partition_point(s.begin(), s.end() - 1, [&](float v) { return 5 + v < y; }) - s.begin());
    };
    std::uint64_t state = 88172645463325252ull;
    for (int probe = 0; probe < 2000; ++probe) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        // Exact row edges as well as offsets between them.
        const std::size_t row = state % n;
        const float x = probe % 2 ? 5 + s[row] : static_cast<float>(state % 1'500'000) * 0.75f;
        const float y = std::clamp(x, 0.0f, list.max_offset());
        const std::size_t first = first_at(y);
        ASSERT_EQ(list.visible_range(false, x), (Range{first, std::max(end_at(y + 90), first)})) << x;
        ASSERT_EQ(list.keep_range(x), (Range{first_at(x - 180), end_at(x + 270)})) << x;
    }
}

} // namespace
} // namespace quarn::virtual_list
