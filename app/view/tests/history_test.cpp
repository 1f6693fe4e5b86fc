// The card history screen: its texts as tables, and its element tree dumped by app-probe for a
// new card, a reviewed sample card, and an answer timed on a real core.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/test_support/probe_run.hpp"
#include "app/view/history.hpp"
#include "base/json/read.hpp"
#include "base/test_support/temp_dir.hpp"

namespace {

using base::json::Value;
using base::test_support::TempDir;
using namespace kestrin_desktop::view::history;

// A fixed "now" keeps relative texts such as "Due in 2 days" the same on every run.
const std::string LIVED_IN = R"({"fixture":"lived-in","now":1773144000000})";
// Sample ids: "aprovechar", a new Spanish card; "ser or estar", reviewed 9 times with 2 lapses.
const std::string NEW_CARD = "FXC0000000000000000000014";
const std::string SER_ESTAR = "FXC0000000000000000000012";

std::string str(const Value& e, std::string_view name) {
    const Value* v = e.find(name);
    return v && v->as_string() ? *v->as_string() : "<none>";
}

using probe_run::by_key;
using probe_run::run_probe;

std::string text_at(const Value& tree, std::initializer_list<std::string_view> path) {
    const Value* at = &tree;
    for (auto key : path)
        if (!(at = by_key(*at, key)))
            return "<absent>";
    return str(*at, "text");
}

std::size_t count_prefix(const Value& e, std::string_view prefix) {
    std::size_t n = str(e, "key").starts_with(prefix) ? 1 : 0;
    if (const Value* kids = e.find("children"))
        for (const Value& c : *kids->as_array())
            n += count_prefix(c, prefix);
    return n;
}

// The tree command is added last, so its reply is the last line and shows the screen after all the
// other commands. A run without that reply gives an empty Value, not a crash here.
Value history_tree(std::vector<std::string> commands) {
    commands.push_back(R"({"tree":{"width":1040}})");
    auto lines = run_probe(commands);
    return lines.empty() || !lines.back().find("tree") ? Value() : *lines.back().find("tree");
}

TEST(HistoryTexts, Durations) {
    // Times are rounded to the nearest second and never shown below 1 s, even when zero or
    // negative. Rounding comes before the split into minutes: 59,499 ms stays 59 s, while 59,500
    // ms becomes 60 s and so reads "1 min". Zero seconds are dropped, and an hour is still told in
    // minutes.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1 s"},
        {-5000, "1 s"},
        {499, "1 s"},
        {1500, "2 s"},
        {59'499, "59 s"},
        {59'500, "1 min"},
        {60'000, "1 min"},
        {61'000, "1 min 1 s"},
        {3'599'000, "59 min 59 s"},
        {3'600'000, "60 min"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(duration_text(ms), text) << ms;
}

TEST(HistoryTexts, RetentionAndCounts) {
    struct Case {
        std::uint32_t reps, lapses;
        const char* text;
    };
    // The share of reviews that were not lapses, as a rounded percentage: 3 reviews with 1 lapse
    // give 2/3, or 67%, and 8 with 1 give 87.5, rounded up to 88%. No reviews give a dash, since
    // there is nothing to divide by, and more lapses than reviews stop at 0%.
    for (const Case& c : {Case{0, 0, "—"}, Case{3, 1, "67%"}, Case{2, 1, "50%"}, Case{1, 3, "0%"},
                          Case{9, 2, "78%"}, Case{8, 1, "88%"}, Case{4, 0, "100%"}})
        EXPECT_EQ(retention_text(c.reps, c.lapses), c.text) << c.reps << "/" << c.lapses;
    EXPECT_EQ(review_count(1), "1 review");
    EXPECT_EQ(review_count(12), "12 reviews");
    EXPECT_EQ(review_count(0), "0 reviews");
}

TEST(HistoryScreen, ANewCard) {
    const Value tree = history_tree({LIVED_IN, R"({"history":")" + NEW_CARD + R"("})"});
    // Stops the test at once if the history screen did not open, before the lookups below
    // dereference what they find.
    ASSERT_NE(by_key(tree, "history-content"), nullptr);
    EXPECT_EQ(text_at(tree, {"next", "when"}), "Due now");
    EXPECT_EQ(text_at(tree, {"next", "absolute"}), "New, never reviewed");
    const std::pair<const char*, const char*> facts[] = {{"fact-State", "New"},
                                                         {"fact-Interval", "—"},
                                                         {"fact-Reps", "0"},
                                                         {"fact-Lapses", "0"},
                                                         {"fact-Retention", "—"}};
    for (const auto& [key, value] : facts) {
        EXPECT_EQ(text_at(tree, {key, "value"}), value) << key;
    }
    EXPECT_EQ(text_at(tree, {"fact-Retention", "label"}), "RETENTION");
    EXPECT_EQ(text_at(tree, {"no-reviews", "title"}), "No reviews yet.");
    // With no reviews the heading leaves its count out altogether; it does not say "0 reviews".
    EXPECT_EQ(by_key(*by_key(tree, "history-list"), "count"), nullptr);
    // Two sides: one rule between them.
    EXPECT_EQ(count_prefix(*by_key(tree, "card"), "rule-"), 1u);
    EXPECT_EQ(str(*by_key(tree, "back"), "tooltip"), "Back");
}

TEST(HistoryScreen, AReviewedCard) {
    const Value tree = history_tree({LIVED_IN, R"({"history":")" + SER_ESTAR + R"("})"});
    EXPECT_EQ(text_at(tree, {"next", "when"}), "Due in 2 days");
    EXPECT_EQ(text_at(tree, {"fact-Reps", "value"}), "9");
    // 9 reviews with 2 lapses: 7/9 is 77.8, shown as 78%.
    EXPECT_EQ(text_at(tree, {"fact-Retention", "value"}), "78%");
    EXPECT_EQ(text_at(tree, {"heading-History", "count"}), "9 reviews");
    const Value* rows = by_key(tree, "rows");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count_prefix(*rows, "review-"), 9u);
    // Rules stand only between rows, so 9 rows have 8.
    EXPECT_EQ(count_prefix(*rows, "rule-"), 8u);
    // Three sides: two dashed rules between them.
    EXPECT_EQ(count_prefix(*by_key(tree, "face"), "rule-"), 2u);
    EXPECT_EQ(text_at(tree, {"foot", "tags", "tag-grammar"}), "#grammar");
}

TEST(HistoryScreen, EscAndTheHistoryKeyCloseIt) {
    const auto lines =
        run_probe({LIVED_IN, R"({"start_review":"Spanish"})", R"({"key":"cmd+y"})", R"({"key":"space"})",
                   R"({"key":"esc"})", R"({"key":"cmd+y"})", R"({"key":"cmd+y"})"});
    // One reply for each command, so lines[i] is the state just after command i; the indexes below
    // rely on this.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(str(lines[2], "screen"), "history");
    EXPECT_FALSE(lines[3].find("key_used")->as_bool().value_or(true)); // not the review's Space
    EXPECT_EQ(str(lines[4], "screen"), "review");
    // The same shortcut opens the history from the review and, pressed again, goes back to it.
    EXPECT_EQ(str(lines[5], "screen"), "history");
    EXPECT_EQ(str(lines[6], "screen"), "review");
}

TEST(HistoryScreen, AnAnswerOnARealCoreShowsHowLongItTook) {
    // Both probe runs use this folder as their home, so it has to last until the second has
    // finished.
    TempDir dir;
    const std::string home = R"({"home":")" + (dir.path / "home").string() + R"("})";
    // The clock moves on 61 seconds between the card being shown and its answer, which is the "1
    // min 1 s" expected below.
    const auto started = run_probe({home, R"({"start_review":null})", R"({"monotonic":61})",
                                    R"({"answer":"remembered"})", R"({"key":"cmd+y"})"});
    ASSERT_EQ(started.size(), 5u);
    // Cmd+Y shows the history of the card now on screen: the next one, unanswered.
    EXPECT_EQ(str(started[4], "screen"), "history");
    // Taken from the reply to start_review, before the answer moves the session on to another
    // card.
    const std::string answered = str(*started[1].find("session"), "card");
    // A second run on the same home finds the answer, so it was stored and not just held by the
    // first run.
    const Value tree = history_tree({home, R"({"history":")" + answered + R"("})"});
    EXPECT_EQ(text_at(tree, {"heading-History", "count"}), "1 review");
    EXPECT_EQ(text_at(tree, {"rows", "took", "time"}), "1 min 1 s");
    EXPECT_EQ(text_at(tree, {"rows", "answer", "label"}), "Remembered");
    EXPECT_EQ(text_at(tree, {"fact-Reps", "value"}), "1");
    EXPECT_EQ(text_at(tree, {"fact-Retention", "value"}), "100%");
}

} // namespace
