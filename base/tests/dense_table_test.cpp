// The packed hash table: every key found again through growth, replacement and both kinds of
// erase, with hashes kept or computed again, under a hash that piles keys into few homes.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/dense_table.hpp"

namespace {

using base::DenseTable;
using base::HashKeeping;

struct Entry {
    std::string key;
    int value = 0;
};
struct KeyOf {
    const std::string& operator()(const Entry& e) const { return e.key; }
};
// Only the key's length and first byte reach the hash, so most keys collide, probe runs
// wrap and backward shifts move entries across runs. `calls` counts the keys hashed.
struct Clumpy {
    int* calls = nullptr;
    std::uint64_t operator()(std::string_view k) const {
        if (calls)
            ++*calls;
        return k.empty() ? 0 : (std::uint64_t{static_cast<unsigned char>(k[0])} << 32 | k.size()) % 11;
    }
};

std::string key_of(int i) { return "k" + std::to_string(i); }

template <class Table>
void expect_holds(const Table& t, const std::map<std::string, int>& want, int step) {
    ASSERT_EQ(t.size(), want.size()) << step;
    for (const auto& [k, v] : want) {
        const Entry* e = t.find(k);
        ASSERT_NE(e, nullptr) << k << " at step " << step;
        EXPECT_EQ(e->value, v) << k;
        EXPECT_EQ(t.at(t.position(*e)), e);
        EXPECT_EQ(t.key_hash(t.position(*e)), t.hash(k));
    }
}

template <class Table>
class DenseTableTest : public ::testing::Test {};
using Tables = ::testing::Types<DenseTable<Entry, KeyOf, Clumpy, HashKeeping::Kept>,
                                DenseTable<Entry, KeyOf, Clumpy, HashKeeping::Recomputed>>;
TYPED_TEST_SUITE(DenseTableTest, Tables);

TYPED_TEST(DenseTableTest, AgreesWithAReferenceMapUnderChurn) {
    TypeParam t;
    std::map<std::string, int> want;
    std::mt19937 rng(99);
    for (int step = 0; step < 20000; ++step) {
        const std::string k = key_of(static_cast<int>(rng() % 300));
        switch (rng() % 5) {
        case 0:
            EXPECT_EQ(t.erase(k), want.erase(k) == 1) << step;
            break;
        case 1: {
            // A sweep that keeps order: what stays keeps its relative positions.
            const int cut = static_cast<int>(rng() % 300);
            std::vector<std::string> order_before;
            for (const Entry& e : t)
                if (std::stoi(e.key.substr(1)) >= cut)
                    order_before.push_back(e.key);
            std::size_t expected_gone = 0;
            for (auto it = want.begin(); it != want.end();)
                if (std::stoi(it->first.substr(1)) < cut) {
                    it = want.erase(it);
                    ++expected_gone;
                } else {
                    ++it;
                }
            EXPECT_EQ(t.erase_if([&](const Entry& e) { return std::stoi(e.key.substr(1)) < cut; }),
                      expected_gone);
            std::vector<std::string> order_after;
            for (const Entry& e : t)
                order_after.push_back(e.key);
            EXPECT_EQ(order_after, order_before) << step;
            break;
        }
        default: {
            const int v = static_cast<int>(rng() % 1000);
            t.put({k, v});
            want[k] = v;
        }
        }
        if (step % 500 == 0)
            expect_holds(t, want, step);
    }
    expect_holds(t, want, -1);
    for (int i = 300; i < 340; ++i) // never stored: no stale or colliding entry answers
        EXPECT_EQ(t.find(key_of(i)), nullptr) << i;
}

TYPED_TEST(DenseTableTest, ReplacingKeepsThePositionAndAddingKeepsTheOrder) {
    TypeParam t;
    for (int i = 0; i < 100; ++i) // crosses several index growths
        t.put({key_of(i), i});
    const std::uint32_t at = t.position(*t.find(key_of(42)));
    EXPECT_EQ(t.put({key_of(42), -1}).value, -1);
    EXPECT_EQ(t.size(), 100u);
    EXPECT_EQ(t.position(*t.find(key_of(42))), at);
    int i = 0;
    for (const Entry& e : t)
        EXPECT_EQ(e.key, key_of(i++));

    // find_or_add makes an entry only for a key it lacks.
    int made = 0;
    auto make = [&](int v) {
        return [&made, v] {
            ++made;
            return Entry{key_of(v), v};
        };
    };
    EXPECT_EQ(t.find_or_add(key_of(7), make(7)).value, 7);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(t.find_or_add(key_of(500), make(500)).value, 500);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(t.position(*t.find(key_of(500))), 100u);
}

TYPED_TEST(DenseTableTest, EraseMovesTheLastEntryIntoTheGap) {
    TypeParam t;
    for (int i = 0; i < 5; ++i)
        t.put({key_of(i), i});
    EXPECT_TRUE(t.erase(key_of(1)));
    EXPECT_FALSE(t.erase(key_of(1)));
    std::vector<std::string> order;
    for (const Entry& e : t)
        order.push_back(e.key);
    EXPECT_EQ(order, (std::vector<std::string>{"k0", "k4", "k2", "k3"}));
    EXPECT_EQ(t.find(key_of(4))->value, 4);
    EXPECT_EQ(t.find(key_of(1)), nullptr);
}

TYPED_TEST(DenseTableTest, AnEmptyOrClearedTableFindsNothingAndFillsAgain) {
    TypeParam t;
    EXPECT_EQ(t.find(key_of(0)), nullptr);
    EXPECT_FALSE(t.erase(key_of(0)));
    EXPECT_EQ(t.at(0), nullptr);
    t.prefetch(t.hash(key_of(0)), 0); // no index, no entry: nothing to fetch, nothing read
    for (int i = 0; i < 40; ++i)
        t.put({key_of(i), i});
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.find(key_of(3)), nullptr);
    EXPECT_EQ(t.at(0), nullptr);
    EXPECT_EQ(t.erase_if([](const Entry&) { return true; }), 0u);
    t.put({key_of(3), 33});
    EXPECT_EQ(t.find(key_of(3))->value, 33);
    EXPECT_EQ(t.position(*t.find(key_of(3))), 0u);
}

// A sweep may change the entries it keeps (but not their keys).
TYPED_TEST(DenseTableTest, ASweepMayChangeWhatItKeeps) {
    TypeParam t;
    for (int i = 0; i < 20; ++i)
        t.put({key_of(i), i});
    EXPECT_EQ(t.erase_if([](Entry& e) {
        e.value *= 10;
        return e.value % 20 != 0;
    }),
              10u);
    for (int i = 0; i < 20; ++i) {
        const Entry* e = t.find(key_of(i));
        ASSERT_EQ(e != nullptr, i % 2 == 0) << i;
        if (e) {
            EXPECT_EQ(e->value, i * 10);
        }
    }
}

// Kept hashes are what makes growth and sweeps free of hashing; computed ones are not kept.
TEST(DenseTable, KeptHashesAreNeverComputedAgain) {
    int calls = 0;
    DenseTable<Entry, KeyOf, Clumpy, HashKeeping::Kept> kept(Clumpy{&calls});
    for (int i = 0; i < 1000; ++i)
        kept.put({key_of(i), i});
    kept.erase_if([](const Entry& e) { return e.value % 2 == 0; });
    EXPECT_TRUE(kept.erase(key_of(1)));
    EXPECT_EQ(calls, 1001); // one per put, one for the erase

    calls = 0;
    DenseTable<Entry, KeyOf, Clumpy, HashKeeping::Recomputed> computed(Clumpy{&calls});
    for (int i = 0; i < 1000; ++i)
        computed.put({key_of(i), i});
    EXPECT_GT(calls, 1000); // growth hashes every entry it moves
}

} // namespace
