// The combobox's filter and its keyboard: ranking, the active option, stepping over disabled
// options with wrap-around, typing after a step, Return with nothing to pick; closing; and the
// rows of its pop-up list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/kit/combobox/combobox.hpp"
#include "quarn/quarn/testing/death.hpp"
#include "quarn/themes/meridane/meridane.hpp"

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

    // Consecutive matches and word starts score higher; a miss breaks a run.
    const std::pair<std::string_view, std::pair<bool, int>> scores[] = {
        {"ab", {true, 40}},   {"a-b", {true, 35}},      {"xab", {true, 31}},
        {"abc", {true, 39}},  {"AB", {true, 40}}, // the candidate is lower-cased
        {"axb!", {true, 26}}, {"ba", {false, -1 + 10}}, {"a", {false, 18}},
    };
    for (const auto& [candidate, want] : scores)
        EXPECT_EQ(fuzzy_score(U"ab", candidate), want) << candidate;

    // "  AB " filters like "ab"; a match through the description alone ranks by its score.
    const std::vector<ComboboxOption> ab{
        {"1", "xab", "", false}, {"2", "zz", "ab", false}, {"3", "a-b", "", false}};
    EXPECT_EQ(values(ab, filtered(ab, "  AB ")), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(filtered(ab, "  AB "), filtered(ab, "ab"));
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

TEST(Combobox, CloseDropsTheCompositionAndEndsTheUndoGroup) {
    ComboboxState s;
    s.open = true;
    s.query.insert("sp");
    s.query.preedit = quarn::edit::model::Preedit{};
    s.close();
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.query.preedit);
    // The next typing is an undo step of its own.
    s.query.insert("x");
    s.query.undo();
    EXPECT_EQ(s.query.text(), "sp");
}

TEST(Combobox, AnIndexPastTheOptionsStopsTheProgram) {
    const auto options = decks();
    ComboboxState s;
    const std::vector<std::size_t> bad{0, options.size()};
    const Death d = run_child([&] { (void)ComboboxState::active_index(s, options, bad); });
    EXPECT_NE(d.status, 0);
    EXPECT_NE(d.err.find("a filtered index past the combobox's options"), std::string::npos) << d.err;
}

TEST(Combobox, OptionRowsCarryTheOptionAndCheckOnlyTheCurrentValue) {
    const auto options = decks();
    const auto kit = quarn_theme_meridane::kit(false);
    const std::vector<std::size_t> shown{4, 2, 0};
    const auto rows = option_rows(kit, options, shown, std::string("d3"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value, "d5");
    EXPECT_EQ(rows[0].label, "Russian");
    EXPECT_EQ(rows[0].description_, "words");
    EXPECT_EQ(rows[2].description_, std::nullopt) << "an empty description is none";
    EXPECT_TRUE(rows[1].disabled);
    EXPECT_EQ(rows[0].trailing_->opacity_, 0.0f);
    EXPECT_EQ(rows[1].trailing_->opacity_, 1.0f);
    EXPECT_FALSE(rows[1].trailing_->text) << "an icon, not a text";
    EXPECT_EQ(option_rows(kit, options, shown, std::nullopt)[1].trailing_->opacity_, 0.0f);
}

} // namespace
