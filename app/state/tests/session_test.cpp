// Review and cram sessions through app-probe: counts and ends of crams, timed answers on a real
// core, the delete confirmation, moving the card under review, and the review keys with their
// answer guard on a fake frame clock. What answers, deletes or moves cards runs on a real core
// over a throw-away home, so the store's scheduler and review queue decide what comes next.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/test_support/probe_run.hpp"
#include "base/json/read.hpp"
#include "base/test_support/temp_dir.hpp"
#include "core/seed.hpp"

namespace {

using base::json::Value;
using base::test_support::TempDir;

const std::string LIVED_IN = R"({"fixture":"lived-in","now":1773144000000})";

// A throw-away home holding the core's sample library, written by the core itself: the help
// deck, then "Spanish" and "Python" with answers over the last ten days. Its Spanish review
// runs: "madrugar" (a review card, due), the three-sided ser/estar card and "tener ganas de"
// (new), and "aprovechar" (forgotten twice, still learning).
struct SampleHome {
    TempDir dir;
    std::string line; // the probe command that opens it
    SampleHome() {
        const auto home = dir.path / "home";
        auto made = kestrin_core::seed::sample_library(home);
        EXPECT_TRUE(made.ok()) << made.error().message;
        line = R"({"home":")" + home.string() + R"("})";
    }
};

// One state per command line, as the probe printed them.
std::vector<Value> session_run(const std::vector<std::string>& commands) {
    std::vector<Value> states = probe_run::run_probe(commands);
    EXPECT_EQ(states.size(), commands.size());
    return states;
}

const Value& session_of(const Value& state) {
    static const Value none;
    const Value* s = state.find("session");
    return s ? *s : none;
}

std::int64_t num(const Value& o, std::string_view key) {
    const Value* v = o.find(key);
    return v && v->as_i64() ? *v->as_i64() : -1;
}

std::string str(const Value& o, std::string_view key) {
    const Value* v = o.find(key);
    return v && v->as_string() ? *v->as_string() : std::string("<none>");
}

bool yes(const Value& o, std::string_view key) {
    const Value* v = o.find(key);
    return v && v->as_bool() && *v->as_bool();
}

std::size_t forgotten(const Value& session) {
    const Value* f = session.find("forgotten");
    return f && f->as_array() ? f->as_array()->size() : 999;
}

TEST(Session, CramsCountAnswersAndEndWhenEveryCardWasRemembered) {
    struct Case {
        const char* name;
        std::string deck;
        std::string search;
        std::vector<std::string> answers;
        std::int64_t answered, remembered, left;
        std::size_t forgotten;
    };
    const Case cases[] = {
        {"forgot then remembered, one card", "Spanish", "desayuno", {"forgot", "remembered"}, 2, 1, 0, 0},
        {"one forgot among three",
         "Spanish",
         "la ",
         {"remembered", "forgot", "remembered", "remembered"},
         4,
         3,
         0,
         0},
        {"a forgotten card still queued", "Spanish", "la ", {"forgot", "remembered"}, 2, 1, 2, 1},
        {"five cards, one forgot",
         "Kestrin basics",
         "",
         {"remembered", "forgot", "remembered", "remembered", "remembered", "remembered"},
         6,
         5,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {LIVED_IN, R"({"select_deck":")" + c.deck + R"("})",
                                          R"({"search":")" + c.search + R"("})", R"({"start_cram":true})"};
        for (const auto& a : c.answers)
            lines.push_back(R"({"answer":")" + a + R"("})");
        const auto states = session_run(lines);
        ASSERT_EQ(states.size(), lines.size());
        const Value& s = session_of(states.back());
        EXPECT_EQ(str(s, "mode"), "cram");
        EXPECT_EQ(num(s, "answered"), c.answered);
        EXPECT_EQ(num(s, "remembered"), c.remembered);
        EXPECT_EQ(num(s, "left"), c.left);
        EXPECT_EQ(forgotten(s), c.forgotten);
        EXPECT_EQ(yes(s, "finished"), c.left == 0);
        // A cram records nothing: every card keeps its schedule.
        EXPECT_EQ(states.back().find("decks")->as_array()->size(), 3u);
        EXPECT_EQ(*states.back().find("decks"), *states[1].find("decks"));
    }
}

TEST(Session, StartingOnNothing) {
    // No cards shown: no cram. Nothing due in the scope: the review opens finished.
    auto cram = session_run(
        {LIVED_IN, R"({"select_deck":"Spanish"})", R"({"search":"zzzz"})", R"({"start_cram":true})"});
    ASSERT_EQ(cram.size(), 4u);
    EXPECT_TRUE(cram[3].find("session")->is_null());
    EXPECT_EQ(str(cram[3], "screen"), "cards");

    auto review = session_run({R"({"fixture":"caught-up","now":1773144000000})",
                               R"({"start_review":"Spanish"})", R"({"key":"space"})"});
    ASSERT_EQ(review.size(), 3u);
    const Value& s = session_of(review[1]);
    EXPECT_EQ(str(review[1], "screen"), "review");
    EXPECT_TRUE(yes(s, "finished"));
    EXPECT_TRUE(s.find("card")->is_null());
    EXPECT_EQ(num(s, "due") + num(s, "new"), 0);
    // Space on the finished deck review ends it.
    EXPECT_TRUE(yes(review[2], "key_used"));
    EXPECT_TRUE(review[2].find("session")->is_null());
}

TEST(Session, AnswersOnARealCoreAreTimedFromWhenTheCardAppeared) {
    TempDir dir;
    const std::string home = (dir.path / "home").string();
    const auto states = session_run({
        R"({"home":")" + home + R"("})",
        R"({"monotonic":10})",
        R"({"start_review":null})",
        R"({"monotonic":12.5})",
        R"({"answer":"remembered"})",
        R"({"monotonic":13.25})",
        R"({"answer":"forgot"})",
    });
    ASSERT_EQ(states.size(), 7u);
    const std::string first = str(session_of(states[2]), "card");
    const std::string second = str(session_of(states[4]), "card");
    ASSERT_NE(first, "<none>");
    ASSERT_NE(second, first);
    EXPECT_EQ(str(session_of(states[4]), "mode"), "review");
    EXPECT_EQ(num(session_of(states[6]), "answered"), 2);
    EXPECT_EQ(forgotten(session_of(states[6])), 1u);
    // The help deck had five new cards; two are answered.
    EXPECT_EQ(num(session_of(states[6]), "new"), 3);

    const auto history = session_run({
        R"({"home":")" + home + R"("})",
        R"({"history":")" + first + R"("})",
        R"({"history":")" + second + R"("})",
    });
    ASSERT_EQ(history.size(), 3u);
    struct Want {
        const Value& state;
        std::int64_t rating, duration_ms;
    };
    for (const Want& w : {Want{history[1], 3, 2500}, Want{history[2], 1, 750}}) {
        const Value* reviews = w.state.find("history")->find("reviews");
        ASSERT_NE(reviews, nullptr);
        ASSERT_EQ(reviews->as_array()->size(), 1u);
        EXPECT_EQ(num(reviews->as_array()->front(), "rating"), w.rating);
        EXPECT_EQ(num(reviews->as_array()->front(), "duration_ms"), w.duration_ms);
    }
}

TEST(Session, DeletingTakesTwoPressesAndAnAnswerDisarms) {
    SampleHome home;
    const auto states = session_run({
        home.line, R"({"start_review":"Spanish"})",
        R"({"delete_card":true})",    // arms
        R"({"answer":"remembered"})", // disarms
        R"({"delete_card":true})",    // arms again, for the next card
        R"({"keep_card":true})",      // "Keep"
        R"({"delete_card":true})",
        R"({"delete_card":true})", // deletes
    });
    ASSERT_EQ(states.size(), 8u);
    EXPECT_TRUE(yes(session_of(states[2]), "delete_armed"));
    EXPECT_EQ(str(session_of(states[2]), "card"), str(session_of(states[1]), "card"));
    EXPECT_FALSE(yes(session_of(states[3]), "delete_armed"));
    EXPECT_TRUE(yes(session_of(states[4]), "delete_armed"));
    EXPECT_FALSE(yes(session_of(states[5]), "delete_armed"));

    const std::string doomed = str(session_of(states[6]), "card");
    const Value& after = session_of(states[7]);
    EXPECT_FALSE(yes(after, "delete_armed"));
    EXPECT_NE(str(after, "card"), doomed);
    EXPECT_EQ(num(after, "answered"), 1); // a deletion is no answer
    for (const auto& id : *states[7].find("cards")->as_array())
        EXPECT_NE(*id.as_string(), doomed);
    // The deleted card was the new ser/estar card: one new card fewer left.
    EXPECT_EQ(num(after, "new"), num(session_of(states[6]), "new") - 1);
    EXPECT_EQ(num(after, "due"), num(session_of(states[6]), "due"));
}

TEST(Session, AMovedCardStaysOnScreenUntilAnswered) {
    SampleHome home;
    const auto states = session_run({
        home.line,
        R"({"select_deck":"Spanish"})",
        R"({"start_review":"Spanish"})",
        R"({"open_move_picker":true})",
        R"({"move_card":"Python"})",
        R"({"refresh":true})",
        R"({"answer":"remembered"})",
    });
    ASSERT_EQ(states.size(), 7u);
    const std::string card = str(session_of(states[2]), "card");
    const Value& picking = session_of(states[3]);
    EXPECT_TRUE(yes(picking, "move_picker_open"));
    EXPECT_TRUE(yes(picking, "move_picker_focused")) << "the search field asks for the keyboard";
    EXPECT_EQ(str(picking, "move_active"), "Spanish") << "it opens on the card's deck";

    for (const Value* s : {&states[4], &states[5]}) {
        EXPECT_EQ(str(session_of(*s), "card"), card);
        EXPECT_FALSE(yes(session_of(*s), "move_picker_open"));
        EXPECT_TRUE(s->find("error")->is_null());
    }
    // The Spanish deck lost it: one due card fewer there, and off the cards screen.
    EXPECT_EQ(num(session_of(states[4]), "due"), num(session_of(states[2]), "due") - 1);
    EXPECT_EQ(states[4].find("cards")->as_array()->size(), states[2].find("cards")->as_array()->size() - 1);

    const Value& answered = session_of(states[6]);
    EXPECT_NE(str(answered, "card"), card);
    EXPECT_EQ(str(*answered.find("leaving"), "card"), card);
}

// A key script: each step is a probe line, and for key lines whether the key was used; the
// checks read the session after the step.
struct Step {
    std::string line;
    std::optional<bool> used = std::nullopt;
    std::int64_t revealed = -1; // -1: not checked
    std::int64_t answered = -1;
    std::optional<bool> session = std::nullopt; // whether a session runs
    std::optional<bool> armed = std::nullopt;
};

Step key(std::string k, bool used, std::int64_t revealed = -1, std::int64_t answered = -1) {
    return {R"({"key":")" + k + R"("})", used, revealed, answered};
}

Step tick(double t) { return {R"({"tick":)" + std::to_string(t) + "}"}; }

// Stands for the opening line of a new sample home (SampleHome), made for the one case.
const std::string SAMPLE_HOME = "sample home";

TEST(Session, ReviewKeys) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string desayuno_cram = R"({"search":"desayuno"})";
    const Case cases[] = {
        {"a three-sided card: two reveals, then Remembered",
         {{LIVED_IN},
          {R"({"select_deck":"Spanish"})"},
          {desayuno_cram},
          {R"({"start_cram":true})"},
          key("up", true, 1, 0),
          key("space", true, 2, 0),
          key("space", true, 3, 0),
          key("down", true, 3, 0),
          key("up", true, 2, 0),
          key("return", true, 3, 0),
          key("space", true, 1, 1)}},
        {"the answer guard: 0.21 s refuses answers, not reveals; 0.22 s takes them",
         {{SAMPLE_HOME},
          {R"({"start_review":"Spanish"})"},
          tick(1),
          key("space", true, 2, 0),
          key("space", true, 1, 1), // answers at 1.0
          tick(1.21),
          key("f", false, 1, 1),
          key("1", false, 1, 1),
          key("shift+space", false, 1, 1),
          key("2", false, 1, 1),
          {R"({"click_answer":"remembered"})", std::nullopt, 1, 1},
          key("space", true, 2, 1), // reveals (the next card has three sides)
          key("space", true, 3, 1),
          key("space", false, 3, 1), // would answer
          tick(1.22),
          key("2", true, 1, 2)}},
        {"Esc ends a deck review",
         {{LIVED_IN}, {R"({"start_review":"Spanish"})"}, {R"({"key":"esc"})", true, -1, -1, false}}},
        {"Esc leaves an all-decks review running",
         {{LIVED_IN}, {R"({"start_review":null})"}, {R"({"key":"esc"})", false, -1, -1, true}}},
        {"Esc ends an all-decks review with nothing left, Space doesn't",
         {{R"({"fixture":"caught-up","now":1773144000000})"},
          {R"({"start_review":null})"},
          {R"({"key":"space"})", false, -1, -1, true},
          {R"({"key":"esc"})", true, -1, -1, false}}},
        {"D then F: refused while the confirmation shows; Esc disarms",
         {{SAMPLE_HOME},
          {R"({"start_review":"Spanish"})"},
          {R"({"key":"d"})", true, 1, 0, true, true},
          {R"({"key":"f"})", false, 1, 0, true, true},
          {R"({"key":"space"})", false, 1, 0, true, true},
          {R"({"key":"esc"})", true, 1, 0, true, false},
          {R"({"key":"f"})", true, 1, 1, true, false}}},
        {"D then D deletes",
         {{SAMPLE_HOME},
          {R"({"start_review":"Spanish"})"},
          key("d", true),
          {R"({"key":"d"})", true, 1, 0, true, false}}},
        {"the move picker takes the keys while open; Esc closes it",
         {{SAMPLE_HOME},
          {R"({"start_review":"Spanish"})"},
          key("ctrl+m", true),
          key("space", true, 1, 0), // typed into its query
          key("f", true, 1, 0),
          key("esc", true, 1, 0),
          key("f", true, 1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SampleHome> home;
        std::vector<std::string> lines;
        for (const auto& s : c.steps) {
            if (s.line == SAMPLE_HOME)
                home.emplace();
            lines.push_back(s.line == SAMPLE_HOME ? home->line : s.line);
        }
        const auto states = session_run(lines);
        ASSERT_EQ(states.size(), lines.size());
        for (std::size_t i = 0; i < states.size(); ++i) {
            SCOPED_TRACE(c.steps[i].line + " (step " + std::to_string(i) + ")");
            const Step& want = c.steps[i];
            const Value& s = session_of(states[i]);
            if (want.used) {
                EXPECT_EQ(yes(states[i], "key_used"), *want.used);
            }
            if (want.revealed >= 0) {
                EXPECT_EQ(num(s, "revealed"), want.revealed);
            }
            if (want.answered >= 0) {
                EXPECT_EQ(num(s, "answered"), want.answered);
            }
            if (want.session) {
                EXPECT_EQ(!s.is_null(), *want.session);
            }
            if (want.armed) {
                EXPECT_EQ(yes(s, "delete_armed"), *want.armed);
            }
        }
    }
}

TEST(Session, TheMovePickerByKeyboard) {
    SampleHome home;
    const auto states = session_run({
        home.line, R"({"start_review":"Spanish"})",
        R"({"key":"ctrl+m"})", // opens on the card's deck, the last by name
        R"({"key":"down"})",   // round to the first
        R"({"key":"down"})",   // the next deck in the tree
        R"({"key":"p"})",      // typing keeps the decks it matches, the first highlighted
        R"({"key":"x"})",      // none
        R"({"key":"return"})", // nothing to pick: closes
        R"({"key":"ctrl+m"})", // opens again with an empty query on the card's deck
        R"({"key":"p"})", R"({"key":"x"})", R"({"key":"backspace"})",
        R"({"key":"return"})", // moves the card to Python
    });
    ASSERT_EQ(states.size(), 13u);
    const auto active = [&](std::size_t i) { return str(session_of(states[i]), "move_active"); };
    const auto kept = [&](std::size_t i) {
        return session_of(states[i]).find("move_kept")->as_array()->size();
    };
    EXPECT_EQ(active(2), "Spanish");
    EXPECT_EQ(kept(2), 3u);
    EXPECT_EQ(active(3), "Kestrin basics");
    EXPECT_EQ(active(4), "Python");
    EXPECT_EQ(str(session_of(states[5]), "move_picker_query"), "p");
    EXPECT_EQ(kept(5), 2u);
    EXPECT_EQ(active(5), "Python"); // "Python" starts with p; "Spanish" only holds one
    EXPECT_EQ(kept(6), 0u);
    EXPECT_FALSE(yes(session_of(states[7]), "move_picker_open"));
    EXPECT_EQ(str(session_of(states[7]), "card"), str(session_of(states[1]), "card"));
    EXPECT_EQ(num(session_of(states[7]), "due"), num(session_of(states[1]), "due")) << "nothing moved";
    EXPECT_TRUE(yes(session_of(states[8]), "move_picker_open"));
    EXPECT_EQ(str(session_of(states[8]), "move_picker_query"), "");
    EXPECT_EQ(active(8), "Spanish");
    EXPECT_EQ(kept(10), 0u);
    EXPECT_EQ(str(session_of(states[11]), "move_picker_query"), "p");
    EXPECT_EQ(active(11), "Python");

    const Value& moved = session_of(states[12]);
    EXPECT_FALSE(yes(moved, "move_picker_open"));
    EXPECT_EQ(str(moved, "card"), str(session_of(states[1]), "card")); // stays until answered
    EXPECT_EQ(num(moved, "due"), num(session_of(states[1]), "due") - 1);
    EXPECT_TRUE(states[12].find("error")->is_null());
}

TEST(Session, EditingInPlaceKeepsTheSessionAndEscClosesOnlyTheEditor) {
    const auto states =
        session_run({LIVED_IN, R"({"start_review":"Spanish"})", R"({"key":"e"})", R"({"key":"esc"})"});
    ASSERT_EQ(states.size(), 4u);
    EXPECT_TRUE(yes(states[2], "editor_in_place"));
    EXPECT_EQ(str(states[2], "screen"), "review");
    EXPECT_FALSE(yes(states[3], "editor_in_place"));
    EXPECT_FALSE(session_of(states[3]).is_null());
}

} // namespace
