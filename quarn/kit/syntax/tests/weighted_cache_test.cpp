#include "quarn/kit/weighted_cache/weighted_cache.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "quarn/quarn/runtime/cx/commit_generation.hpp"

namespace quarn_kit::weighted_cache {
namespace {

using quarn::runtime::cx::set_commit_generation;
using Cache = WeightedCache<std::uint64_t, std::shared_ptr<int>>;

// Each test starts on generation `g` and leaves the thread at 0.
struct Generation {
    explicit Generation(std::uint64_t g) { set_commit_generation(g); }
    ~Generation() { set_commit_generation(0); }
};

std::shared_ptr<int> value(int v) { return std::make_shared<int>(v); }

TEST(WeightedCache, NothingRecentIsEvictedEvenOverBudget) {
    Generation g(5);
    Cache cache(100);
    cache.insert(1, value(1), 60);
    set_commit_generation(6); // entry 1 is of the previous generation now
    cache.insert(2, value(2), 60);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.total(), 120u);
    // A later insert, once entry 1 is two generations old, evicts it.
    set_commit_generation(7);
    cache.insert(3, value(3), 10);
    EXPECT_FALSE(cache.contains(1));
    EXPECT_TRUE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
    EXPECT_EQ(cache.total(), 70u);
}

TEST(WeightedCache, GenerationZeroMakesEveryEntryACandidate) {
    Generation g(0);
    Cache cache(100);
    for (std::uint64_t k = 1; k <= 4; ++k)
        cache.insert(k, value(static_cast<int>(k)), 30); // the fourth passes the budget
    // 120 down to at most 75, oldest first: 1 and 2 go.
    EXPECT_FALSE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
    EXPECT_TRUE(cache.contains(4));
    EXPECT_EQ(cache.total(), 60u);
}

TEST(WeightedCache, ReplacementCountsOnlyTheNewCost) {
    Generation g(3);
    Cache cache(1000);
    cache.insert(7, value(1), 300);
    cache.insert(7, value(2), 50);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.total(), 50u);
    EXPECT_EQ(**cache.lookup(std::uint64_t{7}), 2);
}

TEST(WeightedCache, TheOldestCandidateAlwaysGoes) {
    Generation g(0);
    Cache cache(100);
    cache.insert(1, value(1), 60);
    cache.insert(2, value(2), 30);
    cache.insert(3, value(3), 20); // 110: dropping entry 1 alone reaches 50, so only it goes
    EXPECT_FALSE(cache.contains(1));
    EXPECT_TRUE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
    EXPECT_EQ(cache.total(), 50u);

    // With the newest entry counted too (generation 0), a single insert may evict itself.
    Cache tight(100);
    tight.insert(1, value(1), 2);
    tight.insert(2, value(2), 99);
    EXPECT_EQ(tight.size(), 0u);
    EXPECT_EQ(tight.total(), 0u);

    // The one old candidate goes even though the recent entries keep the total above budget.
    set_commit_generation(1);
    Cache held(100);
    held.insert(1, value(1), 5);
    set_commit_generation(8);
    held.insert(2, value(2), 90);
    held.insert(3, value(3), 90);
    EXPECT_FALSE(held.contains(1));
    EXPECT_EQ(held.size(), 2u);
    EXPECT_EQ(held.total(), 180u);
}

TEST(WeightedCache, LookupStampsTheEntryAsRecent) {
    Generation g(1);
    Cache cache(100);
    cache.insert(1, value(1), 40);
    cache.insert(2, value(2), 40);
    set_commit_generation(9);
    ASSERT_TRUE(cache.lookup(std::uint64_t{1})); // 1 is now of generation 9, 2 still of 1
    cache.insert(3, value(3), 40);
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
}

TEST(WeightedCache, LookupOrderDecidesWithinOldEntries) {
    Generation g(0);
    Cache cache(100);
    cache.insert(1, value(1), 40);
    cache.insert(2, value(2), 40);
    ASSERT_TRUE(cache.lookup(std::uint64_t{1})); // 2 is now the least recently used
    cache.insert(3, value(3), 30);
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
}

TEST(WeightedCache, RemoveHandsTheEntryBackWithoutTouchingTheTotal) {
    Generation g(2);
    Cache cache(100);
    cache.insert(1, value(11), 40);
    auto taken = cache.remove(std::uint64_t{1});
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken->value, 11);
    EXPECT_EQ(taken->cost, 40u);
    EXPECT_EQ(taken->generation, 2u);
    EXPECT_EQ(cache.total(), 40u);
    cache.forget_cost(taken->cost);
    EXPECT_EQ(cache.total(), 0u);
    EXPECT_FALSE(cache.remove(std::uint64_t{1}));
}

TEST(WeightedCache, TextKeysAreFoundByView) {
    WeightedCache<std::string, std::shared_ptr<int>> cache(100);
    cache.insert("abc", value(3), 1);
    EXPECT_TRUE(cache.lookup(std::string_view("abc")));
    EXPECT_FALSE(cache.lookup(std::string_view("ab")));
}

TEST(WeightedCacheDeathTest, NestedBorrowStops) {
    Borrowed<Cache> cell(100, "the test cache was borrowed twice");
    EXPECT_DEATH(cell.with([&](Cache&) { cell.with([](Cache&) {}); }), "borrowed twice");
    EXPECT_EQ(cell.with([](Cache& c) { return c.size(); }), 0u); // a finished borrow releases it
}

} // namespace
} // namespace quarn_kit::weighted_cache
