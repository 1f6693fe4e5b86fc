/*
 * Checks how a script's JSON becomes a list of timed events, and the message and status a bad
 * script ends with. The tests of good scripts pass text through events_of and look at the events.
 * Errors end the process, so those tests do the same work inside run_child and compare the child's
 * status and error text. Files that must be broken or too large are written to the test's
 * temporary directory and removed afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "base/test_support/files.hpp"
#include "quarn/quarn/testing/death.hpp"
#include "quarn/quarn/tooling/script.hpp"
#include "script_text.hpp"

using namespace quarn::tooling;

namespace {

// TOOLING_TESTS_DIR is set by the build, so the fixtures are found whatever the working directory.
std::string scripts(std::string_view name) {
    return std::string(TOOLING_TESTS_DIR) + "/scripts/" + std::string(name);
}

} // namespace

TEST(Script, DocumentsWithoutEventsGiveNone) {
    // An object without "events" is a valid script with nothing to play, and its other members are
    // not judged here: "displays": 3 passes.
    for (auto text : {"[]", "{}", "{\"events\": []}", "{\"displays\": 3, \"pointer\": null}"})
        EXPECT_TRUE(events_of(text).empty()) << text;
}

TEST(Script, NoScriptOptionReadsNoDocument) { EXPECT_FALSE(read_script(args::Args{})); }

TEST(Script, ScrollStepsAddUpAndShrink) {
    auto evs = events_of(R"([{"type": "scroll", "dy": 120, "dur": 0.2}])");
    // 0.2 s at 120 steps a second makes 24 steps, after one leading event that the loop skips.
    ASSERT_EQ(evs.size(), 25u);
    // The huge starting value lets the first step pass the check that each is smaller than the one
    // before.
    float sum = 0, previous = 1e9f;
    for (std::size_t i = 1; i < evs.size(); ++i) {
        float dy = std::get<kind::ScrollStep>(evs[i].kind).dy;
        EXPECT_LT(dy, previous);
        previous = dy;
        sum += dy;
    }
    EXPECT_NEAR(sum, 120, 1e-3);
}

TEST(Script, ResizeStepsRunFromZeroToTheWholeChange) {
    auto evs = events_of(R"([{"type": "resize", "dw": 100}])");
    // With no "dur" the change takes 0.3 s: 36 intervals at 120 a second, and 37 events as both
    // ends are included. Each dw is the change so far, unlike scroll, whose steps are increments
    // to be summed.
    ASSERT_EQ(evs.size(), 37u);
    EXPECT_EQ(std::get<kind::ResizeStep>(evs.front().kind).dw, 0);
    EXPECT_EQ(std::get<kind::ResizeStep>(evs.back().kind).dw, 100);
    EXPECT_DOUBLE_EQ(evs.back().time, 0.3);
}

TEST(ScriptDeath, EveryMessageEndsTheRunWithStatusTwo) {
    struct Case {
        std::string text;
        std::string line;
    };
    // Some cases fix the order or reach of a check. A malformed "at" is refused even when a "key"
    // is given, and an unknown button is refused on a key event too. F0 and F25 lie just outside
    // the function keys. A scroll of 8334 s would make 8334 * 120 = 1,000,080 steps. The duration
    // is printed without an exponent, so 1e300 appears as a 1 and 300 zeros.
    const Case cases[] = {
        {"3", "script must be an array of events or {\"events\": [...]}"},
        {"\"x\"", "script must be an array of events or {\"events\": [...]}"},
        {"null", "script must be an array of events or {\"events\": [...]}"},
        {"{\"events\": {}}", "script must be an array of events or {\"events\": [...]}"},
        {R"([{"type": "shortcut"}])", "a \"shortcut\" event needs a \"chord\", like \"cmd+space\""},
        {R"([{"type": "shortcut", "chord": 5}])",
         "a \"shortcut\" event needs a \"chord\", like \"cmd+space\""},
        {R"([{"drop_files": {"paths": "a"}}])", "drop_files needs \"paths\": [\"a file\", …]"},
        {R"([{"drag_files": "hover"}])", "drag_files needs \"paths\": [\"a file\", …]"},
        {R"([{"drop_files": {"paths": ["a", 1]}}])", "drop_files: paths are strings"},
        {R"([{"drop_files": {"paths": []}}])", "drop_files needs \"at\": [x, y] or \"key\""},
        {R"([{"drag_files": {"paths": [], "at": [1], "key": "k"}}])",
         "drag_files needs \"at\": [x, y] or \"key\""},
        {R"([{"drag_files": {"paths": [], "at": [1, "2"]}}])", "drag_files needs \"at\": [x, y] or \"key\""},
        {R"([{"type": "key", "name": "a", "button": "left"}])", "unknown button left"},
        {R"([{"type": "hover"}])", "unknown event type hover"},
        {R"([{"type": "key", "name": "F25"}])", "unknown key F25"},
        {R"([{"type": "key", "name": "F0"}])", "unknown key F0"},
        {R"([{"type": "key", "name": "enter"}])", "unknown key enter"},
        {R"([{"type": "key-up"}])", "unknown key "},
        {R"([{"type": "wheel", "phase": "Began"}])",
         "unknown gesture phase Began; use began, moved or ended"},
        {R"([{"type": "mark"}])", "a mark needs a \"name\""},
        {R"([{"type": "mark", "name": ""}])", "a mark needs a \"name\""},
        {R"([{"type": "menu-pick", "id": 3}])", "menu-pick needs an \"id\""},
        {R"([{"type": "file-dialog"}])", "file-dialog needs a \"path\" (file-dialog-cancel cancels)"},
        {R"([{"type": "drag", "dur": 1e300}])",
         "script: \"dur\" " + std::string(1, '1') + std::string(300, '0') + " makes too many steps"},
        {R"([{"type": "scroll", "dur": 8334}])", "script: \"dur\" 8334 makes too many steps"},
        {R"([{"t": 1, "type": "move"}, {"type": "resize", "dur": 1e9}])",
         "script: \"dur\" 1000000000 makes too many steps"},
        {R"([{"physical": "cmd+"}])", ""},
        {R"([{"paste": {"png": "missing.png"}}])", "paste png missing.png: No such file or directory"},
        {R"([{"paste": {"png": ")" + scripts("not_a_png.png") + R"("}}])",
         "paste png " + scripts("not_a_png.png") + ": not a PNG, or over clipboard::MAX_IMAGE_BYTES"},
    };
    for (const auto& c : cases) {
        // The child inherits the text by reference; the parent goes on to the next case after it
        // ends.
        Death d = run_child([&] { (void)events_of(c.text); });
        EXPECT_EQ(d.status, 2) << c.text;
        if (c.line.empty())
            EXPECT_FALSE(d.err.empty()) << c.text; // the chord parser's own message
        else
            EXPECT_EQ(d.err, c.line + "\n") << c.text;
    }
}

TEST(ScriptDeath, ChordErrorsAreTheParsersMessage) {
    // Uses the short form, with the event's type as the member name, and asks just that the
    // message quotes the chord.
    Death d = run_child([] { (void)events_of(R"([{"shortcut": "cmd+nokey"}])"); });
    EXPECT_EQ(d.status, 2);
    EXPECT_NE(d.err.find("cmd+nokey"), std::string::npos) << d.err;
}

TEST(ScriptDeath, PasteOfAnOversizedFileStopsAtTheLimit) {
    std::string path = testing::TempDir() + "oversized.png";
    // Starts from a real PNG so that its header passes and the length alone is the reason for the
    // refusal.
    base::test_support::write_file(path, base::test_support::read_file(scripts("three_by_two.png")));
    // Sparse: one byte past the limit without writing 32 MiB.
    ASSERT_EQ(truncate(path.c_str(), 32 * 1024 * 1024 + 1), 0);
    Death d = run_child([&] { (void)events_of(R"([{"paste": {"png": ")" + path + R"("}}])"); });
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.err, "paste png " + path + ": not a PNG, or over clipboard::MAX_IMAGE_BYTES\n");
    std::remove(path.c_str());
}

TEST(ScriptDeath, UnreadableAndBrokenFilesNameThePath) {
    args::Args a;
    a.script = "no/such/script.json";
    Death d = run_child([&] { (void)read_script(a); });
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.err, "no/such/script.json: No such file or directory\n");

    std::string broken = testing::TempDir() + "broken.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child reads it. Column 10 in the message is the closing brace, not the comma at 9.
    std::ofstream(broken) << "[{\"t\": 1,}]";
    a.script = broken;
    d = run_child([&] { (void)read_script(a); });
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.err, broken + ": trailing comma at line 1 column 10\n");
    std::remove(broken.c_str());
}
