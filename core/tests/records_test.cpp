// Names of the enumerations the contract writes as text.

#include <gtest/gtest.h>

#include "core/model/records.hpp"
#include "core/protocol.hpp"

namespace kestrin_core {
namespace {

using model::State;
using protocol::CardSort;

TEST(State, NamesRoundTripAndParseIsExact) {
    const struct {
        State state;
        std::string_view name;
    } cases[] = {{State::New, "new"},
                 {State::Learning, "learning"},
                 {State::Review, "review"},
                 {State::Relearning, "relearning"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.name(), c.name);
        auto parsed = State::parse(c.name);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(*parsed, c.state) << c.name;
    }
    // Near misses must fail: parse neither trims spaces, nor folds case, nor accepts the beginning
    // of a name such as "relearn".
    for (std::string_view bad : {"", "Review", "review ", "relearn", "NEW"})
        EXPECT_FALSE(State::parse(bad)) << bad;
}

TEST(CardSort, EightNamesInOrderAndParseIsExact) {
    const std::string_view names[] = {"created",  "updated",  "name",      "due",
                                      "reviewed", "interval", "retention", "random"};
    // The position in the list is also the numeric value: "due" stands at index 3 and must parse
    // to value 3. Moving an enumerator without its name, or the reverse, fails here.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        auto parsed = CardSort::parse(names[i]);
        ASSERT_TRUE(parsed) << names[i];
        EXPECT_EQ(static_cast<std::size_t>(parsed->value), i);
        EXPECT_EQ(parsed->name(), names[i]);
    }
    for (std::string_view bad : {"", "Name", "due ", " due", "dues"})
        EXPECT_FALSE(CardSort::parse(bad)) << bad;
    // CardSort is a class around its value, so this mainly checks that it compiles in a switch,
    // with its enumerators as case labels.
    CardSort sort = CardSort::Due;
    switch (sort) {
    case CardSort::Due:
        break;
    default:
        ADD_FAILURE() << "switch on a CardSort";
    }
}

TEST(CardView, MakeSplitsTheContentIntoSidesAndKeepsTheRest) {
    // The separator line has Windows line ends on both sides, and neither side may keep a carriage
    // return. The card itself must keep its content as written.
    model::Card card{"C1", "D1", "q\r\n---\r\na", {"t"}, 1, 2, false};
    model::Schedule schedule{State::Review, 99, 1.5, 5.0, 3, 1, 40};
    auto view = model::CardView::make(card, schedule);
    EXPECT_EQ(view.card, card);
    EXPECT_EQ(view.sides, (std::vector<std::string>{"q", "a"}));
    EXPECT_EQ(view.schedule, schedule);
    // Empty content still makes one side, an empty one, so the list of sides isn't empty even for
    // a blank card.
    EXPECT_EQ(model::CardView::make(model::Card{}, schedule).sides, std::vector<std::string>{""});
}

} // namespace
} // namespace kestrin_core
