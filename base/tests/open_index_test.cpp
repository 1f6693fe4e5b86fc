// The index refilled from scratch: a reset forgets every position, sizes the table for the
// count it is given (at most half full once filled), and probes the new size correctly.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/open_index.hpp"

namespace {

using base::OpenIndex;

// Keys that share their low bits, so they crowd one probe run.
std::uint64_t hash_of(std::uint32_t key) { return std::uint64_t{key} << 40 | 3; }

void fill(OpenIndex& index, const std::vector<std::uint32_t>& keys) {
    for (std::uint32_t p = 0; p < keys.size(); ++p) {
        const std::size_t slot = index.locate(hash_of(keys[p]), [](std::uint32_t) { return false; });
        index.set(slot, hash_of(keys[p]), p);
    }
}

std::uint32_t find(const OpenIndex& index, const std::vector<std::uint32_t>& keys, std::uint32_t key) {
    return index.find(hash_of(key), [&](std::uint32_t p) { return keys[p] == key; });
}

TEST(OpenIndex, AResetForgetsEveryPositionAndSizesForTheCount) {
    OpenIndex index;
    const std::vector<std::uint32_t> first = {1, 2, 3, 4, 5};
    index.reset(first.size());
    EXPECT_EQ(index.capacity(), 16u);
    fill(index, first);
    for (std::uint32_t k : first)
        EXPECT_EQ(first[find(index, first, k)], k);

    index.reset(first.size()); // same size: the storage stays, the positions go
    EXPECT_EQ(index.capacity(), 16u);
    for (std::uint32_t k : first)
        EXPECT_EQ(find(index, first, k), OpenIndex::NONE) << k;

    std::vector<std::uint32_t> second;
    for (std::uint32_t k = 100; k < 140; ++k)
        second.push_back(k);
    index.reset(second.size());
    EXPECT_EQ(index.capacity(), 128u);
    EXPECT_FALSE(index.room(second.size(), 0, [](std::uint32_t) { return std::uint64_t{0}; }));
    fill(index, second);
    for (std::uint32_t k : second)
        EXPECT_EQ(second[find(index, second, k)], k);
    EXPECT_EQ(find(index, second, 1), OpenIndex::NONE);
}

} // namespace
