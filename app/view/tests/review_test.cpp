// The review screen's element tree, dumped by app-probe from sample data: the header's counts,
// the column width setting, the deck row and its move picker, the progress bar, the finished
// states and the answered card's flight.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "app/test_support/probe_run.hpp"
#include "app/view/review.hpp"
#include "base/json/read.hpp"

namespace {

using base::json::Value;

// The two sample libraries share one fixed moment. A run starts with one of these lines, and the
// commands after it act on that library.
const std::string LIVED_IN = R"({"fixture":"lived-in","now":1773144000000})";
const std::string CAUGHT_UP = R"({"fixture":"caught-up","now":1773144000000})";
// Goes last in a run, because review_tree returns the tree printed for the last command.
const std::string TREE = R"({"tree":{"width":1040}})";

// The tree the probe printed for the last of `commands`, a {"tree":…} line.
Value review_tree(const std::vector<std::string>& commands) { return probe_run::last_tree(commands); }

std::string field(const Value& e, std::string_view name) {
    const Value* v = e.find(name);
    if (!v)
        return "<none>";
    if (v->as_string())
        return *v->as_string();
    if (v->as_f64()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", *v->as_f64());
        return buf;
    }
    return "<other>";
}

using probe_run::by_key;

// The first element whose key starts with `prefix`.
const Value* find_prefix(const Value& e, std::string_view prefix) {
    if (field(e, "key").starts_with(prefix))
        return &e;
    if (const Value* kids = e.find("children"))
        for (const Value& c : *kids->as_array())
            if (const Value* hit = find_prefix(c, prefix))
                return hit;
    return nullptr;
}

std::string text_of(const Value& tree, std::string_view key) {
    const Value* e = by_key(tree, key);
    return e ? field(*e, "text") : "<absent>";
}

// A width that is not a percentage gives -1, so it fails the tests' lower bound of 0 instead of
// passing as a small segment. For "37.5%", stod stops at the sign and gives 37.5.
double percent(const Value& e) {
    const std::string w = field(e, "width");
    return w.ends_with("%") ? std::stod(w) : -1;
}

// Each case runs its steps between the library line and the tree request, then reads the header. A
// scheduled review counts due and new cards, while a cram counts what is left. When the scope's
// deck is gone the title is empty, but the counts and the end button stay.
TEST(ReviewScreen, HeaderTitlesCountsAndTheEndButton) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string title, remaining, forgotten;
        bool done_button;
    };
    const Case cases[] = {
        {"a deck review", {R"({"start_review":"Spanish"})"}, "Spanish", "3 due · 3 new", "<absent>", true},
        // A forgotten card is due again at once: still three due.
        {"a forgotten card",
         {R"({"start_review":"Spanish"})", R"({"answer":"forgot"})"},
         "Spanish",
         "3 due · 3 new",
         "1 forgotten",
         true},
        {"every deck", {R"({"start_review":null})"}, "Review", "5 due · 5 new", "<absent>", false},
        {"a cram",
         {R"({"select_deck":"Rust"})", R"({"start_cram":true})", R"({"answer":"remembered"})"},
         "Rust",
         "3 left",
         "<absent>",
         true},
        {"the scope's deck is gone",
         {R"({"start_review":"Spanish"})", R"({"forget_decks":true})"},
         "",
         "3 due · 3 new",
         "<absent>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines{LIVED_IN};
        lines.insert(lines.end(), c.steps.begin(), c.steps.end());
        lines.push_back(TREE);
        const Value tree = review_tree(lines);
        // The texts are looked up inside the header because "title" is not unique to it: the
        // finished columns use the same key.
        const Value* header = by_key(tree, "review-title");
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(text_of(*header, "title"), c.title);
        EXPECT_EQ(text_of(*header, "remaining"), c.remaining);
        EXPECT_EQ(text_of(*header, "forgotten"), c.forgotten);
        // Searched for in the whole tree, since its absence matters too: a review over every deck
        // has no such button.
        const Value* done = by_key(tree, "end-review");
        EXPECT_EQ(done != nullptr, c.done_button);
        if (done) {
            EXPECT_EQ(field(*done, "tooltip"), "End review");
        }
    }
}

TEST(ReviewScreen, ColumnAndControlsWidthFollowTheFullWidthSetting) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full width" : "limited");
        // The setting is put in place before the review starts, as a command such as
        // {"set":{"full_width":true}}.
        const Value tree =
            review_tree({LIVED_IN, std::string(R"({"set":{"full_width":)") + (full ? "true" : "false") + "}}",
                         R"({"start_review":"Spanish"})", TREE});
        const Value* column = find_prefix(tree, "card-");
        const Value* controls = by_key(tree, "controls-row");
        ASSERT_NE(column, nullptr);
        ASSERT_NE(controls, nullptr);
        // The card and the controls below must stay the same width, so both get the same checks.
        // Both fill their parent; the limited setting adds a cap of 760, and full width removes
        // the cap rather than raising it.
        for (const Value* e : {column, controls}) {
            EXPECT_EQ(field(*e, "width"), "100%");
            EXPECT_EQ(field(*e, "max_width"), full ? "<none>" : "760");
        }
    }
}

// The row appears when the scope does not already tell the card's deck: in a review of every deck,
// or after the card moved from Spanish to Rust. Opening the move picker also brings it up, even
// for a card of the scope's own deck.
TEST(ReviewScreen, TheDeckRowShowsWhereTheDeckIsNews) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        bool deck_row;
    };
    const Case cases[] = {
        {"a card of the scope's deck", {R"({"start_review":"Spanish"})"}, false},
        {"the move picker open", {R"({"start_review":"Spanish"})", R"({"open_move_picker":true})"}, true},
        {"a card moved out of the scope", {R"({"start_review":"Spanish"})", R"({"move_card":"Rust"})"}, true},
        {"every deck", {R"({"start_review":null})"}, true},
        {"a cram of the deck shown", {R"({"select_deck":"Rust"})", R"({"start_cram":true})"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines{LIVED_IN};
        lines.insert(lines.end(), c.steps.begin(), c.steps.end());
        lines.push_back(TREE);
        const Value tree = review_tree(lines);
        // Makes sure a card is on screen first; otherwise a missing deck row could simply mean
        // that there was nothing to show.
        ASSERT_NE(find_prefix(tree, "card-"), nullptr);
        const Value* row = by_key(tree, "deck-row");
        EXPECT_EQ(row != nullptr, c.deck_row);
        if (row) {
            EXPECT_NE(by_key(*row, "name"), nullptr);
        }
    }
}

// Control+M's picker: a popover under the deck label with a focused search field over every
// deck in tree order, the card's own deck highlighted and checked.
TEST(ReviewScreen, TheMovePickerSearchesEveryDeckFromTheCardsOwn) {
    // The same session without the key press, to show that the picker's content is there because
    // of Control+M.
    const Value closed = review_tree({LIVED_IN, R"({"start_review":"Spanish"})", TREE});
    EXPECT_EQ(by_key(closed, "move-content"), nullptr);
    const Value tree = review_tree({LIVED_IN, R"({"start_review":"Spanish"})", R"({"key":"ctrl+m"})", TREE});
    const Value* content = by_key(tree, "move-content");
    ASSERT_NE(content, nullptr);
    const Value* search = by_key(*content, "search");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(field(*search, "placeholder"), "Move to deck");
    EXPECT_EQ(field(*search, "text"), "");
    // Tests that the property is present, whatever its value; field() would turn a boolean into
    // "<other>".
    EXPECT_NE(search->find("focused"), nullptr);
    struct Row {
        std::string label;
        // `filled` is the highlight, taken from the presence of a fill. `checked` means the check
        // mark has no opacity property, which is how the probe prints full opacity.
        bool filled, checked;
    };
    std::vector<Row> rows;
    for (const Value& r : *by_key(*content, "rows")->find("children")->as_array())
        rows.push_back({text_of(r, "label"), r.find("fill") != nullptr,
                        field(*by_key(r, "check"), "opacity") == "<none>"});
    // Stops the test on another count, since the loop below indexes `labels` by row and would run
    // past its three entries.
    ASSERT_EQ(rows.size(), 3u);
    const char* labels[] = {"Kestrin basics", "Spanish", "Rust"};
    // Index 1 is Spanish, the deck of the card under review, so that row alone is both highlighted
    // and checked.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, labels[i]);
        EXPECT_EQ(rows[i].filled, i == 1) << labels[i];
        EXPECT_EQ(rows[i].checked, i == 1) << labels[i];
    }
}

TEST(ReviewScreen, ProgressSegmentsStayWithinTheBar) {
    // Sessions that push the two segments in different directions: fresh, mixed answers, many
    // forgotten in a row, and crams, which count their cards differently from a scheduled review.
    const std::vector<std::vector<std::string>> sessions = {
        {R"({"start_review":"Spanish"})"},
        {R"({"start_review":"Spanish"})", R"({"answer":"forgot"})"},
        {R"({"start_review":"Spanish"})", R"({"answer":"forgot"})", R"({"answer":"remembered"})",
         R"({"answer":"forgot"})"},
        // More forgotten than left: the forgotten segment is capped by what is left.
        {R"({"start_review":"Spanish"})", R"({"answer":"forgot"})", R"({"answer":"forgot"})",
         R"({"answer":"forgot"})", R"({"answer":"forgot"})", R"({"answer":"forgot"})",
         R"({"answer":"remembered"})"},
        {R"({"select_deck":"Rust"})", R"({"start_cram":true})", R"({"answer":"forgot"})",
         R"({"answer":"forgot"})", R"({"answer":"forgot"})", R"({"answer":"forgot"})",
         R"({"answer":"forgot"})"},
        {R"({"select_deck":"Rust"})", R"({"start_cram":true})", R"({"answer":"forgot"})",
         R"({"answer":"remembered"})", R"({"answer":"remembered"})", R"({"answer":"remembered"})"},
    };
    for (const auto& steps : sessions) {
        SCOPED_TRACE(steps.back());
        std::vector<std::string> lines{LIVED_IN};
        lines.insert(lines.end(), steps.begin(), steps.end());
        lines.push_back(TREE);
        const Value tree = review_tree(lines);
        const Value* remembered = by_key(tree, "progress-remembered");
        const Value* forgotten = by_key(tree, "progress-forgotten");
        ASSERT_NE(remembered, nullptr);
        ASSERT_NE(forgotten, nullptr);
        // The lower bounds also catch a width that is not a percentage, for which percent() gives
        // -1.
        EXPECT_GE(percent(*remembered), 0);
        EXPECT_GE(percent(*forgotten), 0);
        // The segments share one bar, so their sum is what must not pass 100; two segments of 60%
        // would each look right and still overflow.
        EXPECT_LE(percent(*remembered) + percent(*forgotten), 100);
    }
    // Nothing forgotten: a segment of no width.
    const Value fresh = review_tree({LIVED_IN, R"({"start_review":"Spanish"})", TREE});
    // Expects a real "0%": a missing width would give -1 and fail.
    EXPECT_EQ(percent(*by_key(fresh, "progress-forgotten")), 0);
}

// Covers the three finished columns: "crammed", "caught-up" for one deck and "all-caught-up" for
// every deck. The title of the last two depends on whether a card was answered in the session, so
// each has a case with an answer and one without.
TEST(ReviewScreen, FinishedStates) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        // `column` is the key of the finished column expected, and the title and detail are looked
        // up inside it.
        std::string column, title, detail;
    };
    // The forgotten card comes back in the cram, so five cards take 1 + 5 = 6 answers, the number
    // the text must give.
    std::vector<std::string> five_with_one_forgot = {LIVED_IN, R"({"select_deck":"Kestrin basics"})",
                                                     R"({"start_cram":true})", R"({"answer":"forgot"})"};
    for (int i = 0; i < 5; ++i)
        five_with_one_forgot.push_back(R"({"answer":"remembered"})");
    // In the caught-up library the first Spanish card is due in 8 hours; a card added there is
    // new, and remembering it schedules it days away, so those 8 hours stay the next. A new card
    // forgotten would be due again at once.
    const Case cases[] = {
        {"a cram of five cards, one forgot", five_with_one_forgot, "crammed", "That’s every card",
         "You remembered all 5 cards, in 6 answers. Nothing was scheduled."},
        {"a cram of one card",
         {LIVED_IN, R"({"select_deck":"Spanish"})", R"({"search":"desayuno"})", R"({"start_cram":true})",
          R"({"answer":"remembered"})"},
         "crammed",
         "That’s every card",
         "You remembered the card, in 1 answer. Nothing was scheduled."},
        {"nothing due in a deck",
         {CAUGHT_UP, R"({"select_deck":"Spanish"})", R"({"start_review":"Spanish"})"},
         "caught-up",
         "Nothing to review",
         "The next card is due in 8 hours."},
        {"a deck done after an answer",
         {CAUGHT_UP, R"({"select_deck":"Spanish"})", R"({"add_card":"hola\n---\nhello"})",
          R"({"start_review":"Spanish"})", R"({"answer":"remembered"})"},
         "caught-up",
         "That’s everything for now",
         "The next card is due in 8 hours."},
        {"nothing due anywhere",
         {CAUGHT_UP, R"({"start_review":null})"},
         "all-caught-up",
         "All caught up",
         "Cards from every deck show up here when they’re due."},
        {"every deck done after an answer",
         {CAUGHT_UP, R"({"select_deck":"Rust"})", R"({"add_card":"fn"})", R"({"start_review":null})",
          R"({"answer":"remembered"})"},
         "all-caught-up",
         "That’s everything for now",
         "Cards from every deck show up here when they’re due."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The steps here already begin with their library line, because the cases do not all use
        // the same one.
        std::vector<std::string> lines = c.steps;
        lines.push_back(R"({"tick":100})"); // the flight is over
        lines.push_back(TREE);
        const Value tree = review_tree(lines);
        const Value* column = by_key(tree, c.column);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(text_of(*column, "title"), c.title);
        EXPECT_EQ(text_of(*column, "detail"), c.detail);
        // A finished screen must not keep a card beside its message.
        EXPECT_EQ(find_prefix(tree, "card-"), nullptr);
        // Every finished deck review or cram has its "Done"; one over every deck has none.
        EXPECT_EQ(by_key(*column, "done") != nullptr, c.column != "all-caught-up");
    }
}

// The first argument is the number of cards, the second the number of answers. With no cards the
// answers are ignored, so (0, 3) gives the short text. The two numbers choose singular or plural
// separately, which (1, 4) and (2, 1) check from both sides.
TEST(ReviewScreen, CrammedTexts) {
    EXPECT_EQ(kestrin_desktop::view::review::crammed_text(0, 3), "Nothing left to review.");
    EXPECT_EQ(kestrin_desktop::view::review::crammed_text(1, 4),
              "You remembered the card, in 4 answers. Nothing was scheduled.");
    EXPECT_EQ(kestrin_desktop::view::review::crammed_text(2, 1),
              "You remembered all 2 cards, in 1 answer. Nothing was scheduled.");
}

TEST(ReviewScreen, TheAnsweredCardFliesFromWhereItStood) {
    // Hands the probe the rectangles of an earlier layout, as left, top, width and height. The
    // stage's width of 760 sets how far the card flies, and the surface's 330, 80 and 700 are
    // where the copy must stand.
    const std::string seen =
        R"({"tree":{"width":1040,"seen":{"stage":[264,52,760,600],"surface":[330,80,700,300]}}})";
    struct Case {
        const char* answer;
        double dx;
    };
    // The distance is 0.65 of the stage's width, 494 here: positive for a remembered card and
    // negative for a forgotten one, so the two leave on opposite sides.
    for (const Case& c : {Case{"remembered", 0.65 * 760}, Case{"forgot", -0.65 * 760}}) {
        SCOPED_TRACE(c.answer);
        // On the frame of the answer the copy waits, invisible; from the next it flies.
        const Value waiting = review_tree({LIVED_IN, R"({"tick":1})", R"({"start_review":"Spanish"})",
                                           std::string(R"({"answer":")") + c.answer + R"("})", seen});
        // The copy is in the tree already but has no offset or rotation, which gives the flight a
        // resting state to start from.
        const Value* copy = by_key(waiting, "flying");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(field(*copy, "opacity"), "0");
        EXPECT_EQ(field(*by_key(waiting, "flying-motion"), "offset"), "<none>");
        EXPECT_EQ(field(*by_key(waiting, "flying-motion"), "rotation"), "<none>");

        // A run starts from nothing, so the commands are repeated with a later tick: 0.05 after
        // the answer given at 1.
        const Value flying =
            review_tree({LIVED_IN, R"({"tick":1})", R"({"start_review":"Spanish"})",
                         std::string(R"({"answer":")") + c.answer + R"("})", R"({"tick":1.05})", seen});
        copy = by_key(flying, "flying");
        ASSERT_NE(copy, nullptr);
        // The copy keeps the surface's place throughout; the movement is on the "flying-motion"
        // element, so the position and the offset are checked apart.
        EXPECT_EQ(field(*copy, "left"), "330");
        EXPECT_EQ(field(*copy, "top"), "80");
        EXPECT_EQ(field(*copy, "width"), "700");
        EXPECT_EQ(field(*copy, "opacity"), "<none>"); // 1
        const Value* motion = by_key(flying, "flying-motion");
        ASSERT_NE(motion, nullptr);
        const Value* offset = motion->find("offset");
        ASSERT_NE(offset, nullptr);
        // The tree carries the full distance, 494, and an opacity of 0 as early as 0.05 into the
        // flight: these are the values flown to, not the ones reached so far.
        EXPECT_NEAR(*offset->as_array()->front().as_f64(), c.dx, 1e-3);
        // Turned with the flight's direction: about 20.6 degrees off a 760-point stage.
        const Value* turn = motion->find("rotation");
        ASSERT_NE(turn, nullptr);
        // The tree gives radians. In degrees the turn is the distance over 24, so 494 / 24 is
        // about 20.6, with the same sign as the distance.
        EXPECT_NEAR(*turn->as_f64() * 180 / std::numbers::pi, c.dx / 24, 1e-3);
        EXPECT_EQ(field(*motion, "opacity"), "0");
        // The stage's own surface is hidden while the copy flies; the next card waits.
        EXPECT_EQ(field(*by_key(flying, "surface"), "opacity"), "0");

        // By 0.3 after the answer the copy must be gone from the tree.
        const Value after =
            review_tree({LIVED_IN, R"({"tick":1})", R"({"start_review":"Spanish"})",
                         std::string(R"({"answer":")") + c.answer + R"("})", R"({"tick":1.3})", seen});
        EXPECT_EQ(by_key(after, "flying"), nullptr);
    }
}

// Calls the calculation directly, for widths a probe run does not reach. A missing width counts as
// 760, while an infinite or NaN width gives no distance and no turn, so neither value spreads into
// the layout.
TEST(ReviewScreen, FlightDistanceAndTurn) {
    using kestrin_desktop::view::review::flight;
    const double deg = std::numbers::pi / 180;
    struct Case {
        bool remembered;
        std::optional<float> width;
        double dx, degrees;
    };
    const Case cases[] = {
        {true, 760.0f, 494, 494.0 / 24},
        {false, 760.0f, -494, -494.0 / 24},
        {true, std::nullopt, 494, 494.0 / 24}, // never laid out: 760
        {true, 1000.0f, 650, 650.0 / 24},
        {true, std::numeric_limits<float>::infinity(), 0, 0},
        {false, std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        // The pair is the distance in points, then the turn in radians; the table states degrees,
        // hence the factor below.
        const auto [dx, turn] = flight(c.remembered, c.width);
        EXPECT_NEAR(dx, c.dx, 1e-3);
        EXPECT_NEAR(turn, c.degrees * deg, 1e-5);
    }
    // Pins the angle to a plain number, 494 / 24 = 20.583, apart from the formula the table uses.
    EXPECT_NEAR(flight(true, 760.0f).second / deg, 20.58, 0.01);
}

} // namespace
