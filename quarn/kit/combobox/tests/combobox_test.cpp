// The combobox's filter and its keyboard: ranking, the active option, stepping over disabled
// options with wrap-around, typing after a step, and Return with nothing to pick.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/kit/combobox/combobox.hpp"

namespace {

using namespace quarn_kit::combobox;

std::vector<ComboboxOption> decks() {
    return {{"d1", "Spanish", "", false},      {"d2", "Spanish::Verbs", "", false},
            {"d3", "Rust", "", true},          {"d4", "Kestrin basics", "", false},
            {"d5", "Russian", "words", false}, {"d6", "Physics", "rules", false}};
}

std::vector<std::string> values(const std::vector<ComboboxOption>& options,
                                const std::vector<std::size_t>& list) {
    std::vector<std::string> out;
    for (std::size_t i : list)
        out.push_back(options[i].value);
    return out;
}

TEST(Combobox, FilterRanksAndKeepsTiesInOrder) {
    const auto options = decks();
    struct Case {
        std::string query;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"", {"d1", "d2", "d3", "d4", "d5", "d6"}},
        {"  ", {"d1", "d2", "d3", "d4", "d5", "d6"}},
        {"sp", {"d1", "d2"}},       // equal scores keep their order
        {"RU", {"d3", "d6", "d5"}}, // lower-cased; "rules" (a description) outscores "russian"
        {"verbs", {"d2"}},
        {"kb", {"d4"}}, // word starts
        {"zz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(values(options, filtered(options, c.query)), c.values) << c.query;

    // Consecutive matches and word starts score higher.
    EXPECT_EQ(fuzzy_score(U"ab", "ab"), (std::pair<bool, int>{true, 10 + 8 + 22}));
    EXPECT_EQ(fuzzy_score(U"ab", "a-b"), (std::pair<bool, int>{true, 18 - 1 + 18}));
    EXPECT_EQ(fuzzy_score(U"ab", "axb!"), (std::pair<bool, int>{true, 18 - 1 + 10 - 1}));
    EXPECT_EQ(fuzzy_score(U"ba", "ab").first, false);
}

TEST(Combobox, KeyboardStepsOverDisabledOptionsAndWraps) {
    const auto options = decks();
    ComboboxState s;
    s.open = true;
    // An empty query: the first enabled option is active.
    auto all = filtered(options, "");
    EXPECT_EQ(ComboboxState::active_index(s, options, all), 0u);
    // Down goes d1 → d2 → (d3 disabled) d4 → d5 → d6 → d1; Up from d1 back to d6.
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i)
        seen.push_back(options[*step(s, options, 1)].value);
    EXPECT_EQ(seen, (std::vector<std::string>{"d2", "d4", "d5", "d6", "d1", "d2"}));
    EXPECT_EQ(options[*step(s, options, -1)].value, "d1");
    EXPECT_EQ(options[*step(s, options, -1)].value, "d6");
    EXPECT_EQ(ComboboxState::active_index(s, options, all), 5u);

    // Typing after a step drops it: the first enabled match is active again.
    s.query.insert("s");
    EXPECT_EQ(text_changed(s, options), 0u);
    EXPECT_EQ(ComboboxState::active_index(s, options, filtered(options, "s")), 0u);

    // A remembered value is active only while the query is the one it was chosen under.
    s.value = "d2";
    s.committed = "s";
    EXPECT_EQ(ComboboxState::active_index(s, options, filtered(options, "s")), 1u);
    s.query.insert("p");
    EXPECT_EQ(ComboboxState::active_index(s, options, filtered(options, "sp")), 0u);

    // Return picks the active option and closes.
    s.query.set_text("verbs");
    s.query.focused = true;
    text_changed(s, options);
    EXPECT_EQ(pick_active(s, options), "d2");
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.query.focused);
}

TEST(Combobox, NothingToPick) {
    const auto options = decks();
    ComboboxState s;
    s.open = true;
    s.query.set_text("zz");
    EXPECT_EQ(text_changed(s, options), std::nullopt);
    EXPECT_EQ(step(s, options, 1), std::nullopt);
    EXPECT_EQ(s.value, std::nullopt);
    EXPECT_EQ(pick_active(s, options), std::nullopt);
    EXPECT_FALSE(s.open);
    // Only disabled matches: none is active.
    const std::vector<ComboboxOption> off{{"a", "Alpha", "", true}};
    EXPECT_EQ(ComboboxState::active_index(s, off, filtered(off, "")), std::nullopt);
}

} // namespace
