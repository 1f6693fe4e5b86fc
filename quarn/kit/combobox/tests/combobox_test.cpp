// Combobox filtering: the fuzzy score's parts, and which options a query keeps in what order.

#include <gtest/gtest.h>

#include "quarn/kit/combobox/combobox.hpp"

namespace {

using namespace quarn_kit::combobox;

TEST(Combobox, FuzzyScore) {
    struct Case {
        std::u32string_view query, candidate;
        bool matched;
        int score;
    };
    const Case cases[] = {
        {U"sp", U"spanish", true, 18 + 22 - 5},     // a word start, a run, five misses
        {U"sh", U"spanish", true, 18 + 10 - 5},     // s at the start; h after a miss
        {U"ru", U"deck / rust", true, 18 + 22 - 9}, // "rust" starts a word after a space
        {U"x", U"spanish", false, -7},
        {U"", U"abc", true, -3},
        {U"abc", U"ab", false, 18 + 22},
    };
    for (const Case& c : cases) {
        const auto [matched, score] = fuzzy_score(c.query, c.candidate);
        EXPECT_EQ(matched, c.matched) << std::string(c.candidate.begin(), c.candidate.end());
        EXPECT_EQ(score, c.score) << std::string(c.candidate.begin(), c.candidate.end());
    }
}

TEST(Combobox, Filtered) {
    const std::vector<ComboOption> decks = {
        {"d1", "Kestrin basics", ""}, {"d2", "Spanish", ""}, {"d3", "Spanish / Verbs", "irregular"},
        {"d4", "Rust", ""},           {"d5", "ÉTUDES", ""},
    };
    struct Case {
        const char* query;
        std::vector<std::size_t> kept;
    };
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4}}, // blank: all, in order
        {"  \t", {0, 1, 2, 3, 4}},
        {"spa", {1, 2}}, // ties keep option order
        {"SPA", {1, 2}}, // the query is lower-cased
        {"rus", {3}},
        {"irreg", {2}}, // the description matches too
        {"verbs", {2}},
        {"études", {4}}, // lower-cased beyond ASCII
        {"zz", {}},
        // Every character after the match costs 1: Spanish 18-6, Rust 10-3, ÉTUDES 10-5,
        // "Spanish / Verbs" 18-14, "Kestrin basics" 10-13.
        {"s", {1, 3, 4, 2, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filtered(decks, c.query), c.kept) << c.query;
}

} // namespace
