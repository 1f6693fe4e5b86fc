// Card orders, the natural text comparison and the title key.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/model/content.hpp"
#include "core/sort.hpp"

namespace kestrin_core::sort {
namespace {

using model::CardView;
using protocol::CardSort;

// Uses one time for both creation and update, so the Created and Updated orders agree on these
// cards. A due of 0 stands for "not given" and becomes the creation time, so a test can't ask for
// a card due at 0 unless it was also created at 0.
CardView view(std::string id, std::string content, std::int64_t created, model::Schedule s = {}) {
    model::Card c{std::move(id), "deck", std::move(content), {}, created, created, false};
    // Taken while c still owns its content; the return below moves c away.
    auto sides = model::sides(c.content);
    if (s.due == 0)
        s.due = created;
    return CardView{std::move(c), std::move(sides), s};
}

std::vector<std::string> ids(const std::vector<CardView>& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards)
        out.push_back(c.card.id);
    return out;
}

// A run of digits counts as one number whatever its leading zeros, so a007 equals a7. The x pair
// has more digits than a 64-bit integer can hold, so the runs can't simply be parsed into one.
TEST(NaturalCmp, NumbersCompareByValue) {
    struct Case {
        std::string_view a, b;
        int want; // -1, 0, 1
    };
    const Case cases[] = {
        {"card 2", "card 10", -1},
        {"card 3", "card 10", -1},
        {"a007", "a7", 0},
        {"a0", "a00", 0},
        {"a10", "a9", 1},
        {"x99999999999999999999999", "x100000000000000000000000", -1},
        {"", "", 0},
        {"", "a", -1},
        {"abc", "ab", 1},
        {"a", "B", 1}, // by scalar value: no case folding here
        {"é", "z", 1},
        {"1a", "1b", -1},
        {"12", "12a", -1},
    };
    for (const Case& c : cases) {
        auto r = natural_cmp(c.a, c.b);
        int got = r < 0 ? -1 : r > 0 ? 1 : 0;
        EXPECT_EQ(got, c.want) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign; a comparison that broke this would give the sort
        // an inconsistent order.
        auto back = natural_cmp(c.b, c.a);
        EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.want) << c.b << " vs " << c.a;
    }
}

// The key comes from the first line that isn't blank, so "second" is dropped. Only one leading
// marker goes: "-- - x" keeps its second dash. Lowering case reaches past ASCII, and a side of
// nothing but markers gives an empty key.
TEST(TitleKey, StripsMarkersDashesAndCase) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"# Heading", "heading"},
        {"- item", "item"},
        {"\n  \r\n**Bold** _title_\nsecond", "bold title"},
        {"> `Code` ~~gone~~", "code gone"},
        {"-- - x", "- x"},
        {"ÉCOLE", "école"},
        {"", ""},
        {" \n\t\n", ""},
        {"***", ""},
    };
    for (const auto& [side, key] : cases)
        EXPECT_EQ(title_key(side), key) << side;
}

// c, d and e share the key "card 2" and were created at 3, 4 and 5. The input lists e before d, so
// keeping the input order for ties would fail.
TEST(Sort, NameOrderIsNaturalAndTiesGoByCreation) {
    std::vector<CardView> cards{view("a", "Card 10", 1), view("b", "card 3", 2), view("c", "Card 2", 3),
                                view("e", "# CARD 2", 5), view("d", "**card 2**", 4)};
    sort(cards, CardSort::Name, false, 0);
    EXPECT_EQ(ids(cards), (std::vector<std::string>{"c", "d", "e", "b", "a"}));
    // Descending turns the ties round too: e, d, c.
    sort(cards, CardSort::Name, true, 0);
    EXPECT_EQ(ids(cards), (std::vector<std::string>{"a", "b", "e", "d", "c"}));
}

// New cards have no last review, interval or retention, so desc reverses only the rated cards and
// new1 stays ahead of new2. Due, Created and Updated exist for every card, so there desc reverses
// the whole list.
TEST(Sort, CardsWithoutAKeyTrailOldestFirstInBothDirections) {
    model::Schedule rated{model::State::Review, 0, 2, 5, 4, 1, 0};
    auto with = [&](std::int64_t due, std::int64_t last, std::uint32_t reps, std::uint32_t lapses) {
        model::Schedule s = rated;
        s.due = due;
        s.last_review = last;
        s.reps = reps;
        s.lapses = lapses;
        return s;
    };
    // Retention is the share of reps that weren't lapses: r1 has (4 - 1) / 4 = 0.75. r2 has more
    // lapses than reps, and an unsigned 2 - 3 would wrap to a huge value and rank it above r1; it
    // has to count as 0.
    std::vector<CardView> base{view("new2", "x", 20), view("r1", "x", 5, with(100, 50, 4, 1)),
                               view("new1", "x", 10), view("r2", "x", 6, with(300, 90, 2, 3))};
    struct Case {
        CardSort order;
        bool desc;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {CardSort::Reviewed, false, {"r1", "r2", "new1", "new2"}},
        {CardSort::Reviewed, true, {"r2", "r1", "new1", "new2"}},
        {CardSort::Interval, false, {"r1", "r2", "new1", "new2"}}, // 50 and 210 ms
        {CardSort::Interval, true, {"r2", "r1", "new1", "new2"}},
        {CardSort::Retention, false, {"r2", "r1", "new1", "new2"}}, // 0 and 0.75
        {CardSort::Retention, true, {"r1", "r2", "new1", "new2"}},
        {CardSort::Due, false, {"new1", "new2", "r1", "r2"}}, // new cards are due at creation
        {CardSort::Due, true, {"r2", "r1", "new2", "new1"}},
        {CardSort::Created, true, {"new2", "new1", "r2", "r1"}},
        {CardSort::Updated, false, {"r1", "r2", "new1", "new2"}},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so no case starts from the order the previous one left.
        auto cards = base;
        sort(cards, c.order, c.desc, 0);
        EXPECT_EQ(ids(cards), c.want) << c.order.name() << (c.desc ? " desc" : "");
    }
}

TEST(Sort, RandomOrderDependsOnlyOnTheSeed) {
    std::vector<CardView> base;
    for (int i = 0; i < 30; ++i)
        base.push_back(view("id" + std::to_string(i), "x", i));
    auto by = [&](std::uint32_t seed, bool desc) {
        auto cards = base;
        sort(cards, CardSort::Random, desc, seed);
        return ids(cards);
    };
    auto first = by(7, false);
    EXPECT_EQ(by(7, false), first);
    // With 30 cards, two seeds giving the same order by chance is out of the question in practice.
    EXPECT_NE(by(8, false), first);
    auto reversed = by(7, true);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, first);
}

// Sorted by these hashes, c has the smallest and d the largest. Fixed values pin both the hash and
// the hashed text, which comparing two runs with each other would not.
TEST(Sort, RandomKeyIsFnv1aOfSeedColonId) {
    // FNV-1a of "42:a" .. "42:e": 3397268398, 3380490779, 3363713160, 3481156493, 3464378874.
    std::vector<CardView> cards{view("a", "x", 1), view("b", "x", 2), view("c", "x", 3), view("d", "x", 4),
                                view("e", "x", 5)};
    sort(cards, CardSort::Random, false, 42);
    EXPECT_EQ(ids(cards), (std::vector<std::string>{"c", "b", "a", "e", "d"}));
}

TEST(Sort, EmptyAndSingleListsStayAsTheyAre) {
    std::vector<CardView> none;
    sort(none, CardSort::Name, true, 1);
    EXPECT_TRUE(none.empty());
    std::vector<CardView> one{view("only", "x", 1)};
    sort(one, CardSort::Random, true, 1);
    EXPECT_EQ(ids(one), std::vector<std::string>{"only"});
}

} // namespace
} // namespace kestrin_core::sort
