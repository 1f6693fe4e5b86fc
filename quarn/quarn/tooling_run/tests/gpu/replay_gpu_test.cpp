/*
 * Each test hands a JSON list of timed events to the replay helper, which saves it in one scratch
 * folder for the whole process, runs the demo over it, and returns the exit status, the output,
 * the parsed element tree and the snapshot's path. The tests check the status before they read the
 * tree, because a run that ended early may have written none. Most then look elements up by key
 * and compare their text or rectangles, and a few also read pixels from the snapshot or lines from
 * the trace. Files in the scratch folder are kept apart by run name alone, so a repeated name
 * overwrites the earlier run's files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "../demo_run.hpp"
#include "base/json/read.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace fs = std::filesystem;

namespace {

// The scripts, trees and snapshots of this process, removed when it ends.
struct Scratch {
    // The process id gives test processes running at the same time a folder each.
    fs::path dir = fs::temp_directory_path() / ("quarn-replay-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

// Built on the first call and destroyed at normal process exit, so the reference stays valid for
// every test and the folder outlives each single run.
const fs::path& scratch() {
    static const Scratch s;
    return s.dir;
}

// The tree stays empty when the demo wrote nothing that parses; dereference it only after the
// status or the tree itself has been asserted.
struct Replayed {
    DemoRun result;
    std::optional<base::json::Value> tree;
    std::string snap; // the snapshot frame
};

// Runs the demo over `script` and reads the tree it wrote at the snapshot frame.
Replayed replay(const std::string& name, const std::string& script, const std::string& more = "") {
    const fs::path& dir = scratch();
    const std::string script_path = (dir / (name + ".json")).string();
    // The temporary stream is closed at the end of this statement, so the whole script is on disk
    // before the demo starts.
    std::ofstream(script_path) << script;
    const std::string tree = (dir / (name + ".tree.json")).string();
    // A name can be used twice, as "text-select" is. Without this, a run that fails before writing
    // would have the previous run's tree read as its own. Removing a file that does not exist is
    // not an error.
    fs::remove(tree);
    Replayed r;
    r.snap = (dir / (name + ".png")).string();
    // At scale 1 a point is a pixel, which lets tests use tree coordinates to index the snapshot.
    // The extra options go in unquoted, so one string can carry several of them.
    r.result = run_demo("--scale 1 --script '" + script_path + "' --tree '" + tree + "' --snap '" + r.snap +
                        "' " + more);
    // A tree that does not parse is not a failure here, since the tests of failing runs only want
    // the status and the message.
    if (auto doc = base::json::parse(read_text(tree)))
        r.tree = std::move(*doc);
    return r;
}

// Index 0 is x, 1 is y, 2 is the width and 3 the height. A key missing from the tree gives -1e9,
// far from any expected value, instead of a null dereference.
double rect_of(const base::json::Value& tree, std::string_view key, std::size_t i) {
    const base::json::Value* e = element(tree, key);
    if (!e)
        return -1e9;
    // An element that is found must have a rectangle of numbers; nothing is checked here.
    return *(*e->find("rect")->as_array())[i].as_f64();
}

} // namespace

// The tap on "name" has to come before the typing, because typed text carries no key of its own
// and goes to the focused field.
TEST(Replay, TapsAndTypingReachTheElements) {
    const Replayed r = replay("tap-type", R"([
        {"t": 0, "key": "go"},
        {"t": 0.2, "key": "name"},
        {"t": 0.4, "type": "type", "text": "Ada"}
    ])");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text_of(*r.tree, "go-label"), "Pressed 1");
    EXPECT_EQ(text_of(*r.tree, "greeting"), "Hello, Ada!");
    // The pressed button springs from 100 to 200 points wide, in the tree and in the frame.
    EXPECT_NEAR(rect_of(*r.tree, "go", 2), 200, 0.5);
    auto png = quarn::testing::read_png(r.snap, quarn::testing::Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    // 150 points in from the left edge lies beyond the button's original 100, so blue there shows
    // that the wider button was really drawn and not just reported in the tree.
    const std::size_t x = std::size_t(rect_of(*r.tree, "go", 0) + 150);
    const std::size_t y = std::size_t(rect_of(*r.tree, "go", 1) + 24);
    // Four bytes per pixel in the order red, green, blue, alpha, with rows packed at the image's
    // width.
    const std::uint8_t* px = &png->pixels[(y * png->width + x) * 4];
    EXPECT_GT(px[2], 150) << "blue of the button at " << x << "," << y;
    EXPECT_LT(px[0], 120);
}

TEST(Replay, LettersWithCommandAreCommandsNotText) {
    // Select all and cut empties the field; undo brings the text back; no "a", "x" or "z" is typed.
    struct Case {
        const char* name;
        const char* keys;
        const char* greeting;
    };
    // The second case gives the cut as a capital "X", so a command letter has to work in either
    // case.
    const Case cases[] = {
        {"cut", R"({"t": 0.6, "type": "key", "name": "a", "cmd": true},
                   {"t": 0.7, "type": "key", "name": "x", "cmd": true})",
         "Hello, !"},
        {"cut-undo", R"({"t": 0.6, "type": "key", "name": "a", "cmd": true},
                        {"t": 0.7, "type": "key", "name": "X", "cmd": true},
                        {"t": 0.8, "type": "key", "name": "z", "cmd": true})",
         "Hello, Ada!"},
    };
    for (const Case& c : cases) {
        // The case's keys are spliced in after the shared tap and typing, so they must be
        // comma-separated objects without the enclosing brackets.
        const Replayed r = replay(std::string("command-") + c.name, std::string(R"([{"t": 0.2, "key": "name"},
                                      {"t": 0.3, "type": "type", "text": "Ada"}, )") +
                                                                        c.keys + "]");
        ASSERT_EQ(r.result.status, 0) << c.name << ": " << r.result.err;
        ASSERT_TRUE(r.tree) << c.name;
        EXPECT_EQ(text_of(*r.tree, "greeting"), c.greeting) << c.name;
    }
}

TEST(Replay, ASecretTypedIntoTheSecureFieldLeavesNoTrace) {
    const std::string trace_path = (scratch() / "secret.trace.jsonl").string();
    const Replayed r = replay("secret", R"([
        {"t": 0, "key": "secret"},
        {"t": 0.2, "type": "type", "text": "hunter2"}
    ])",
                              "--trace '" + trace_path + "' --trace-all");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    // Dropping the four characters of ".png" gives back the stem that replay used for the tree.
    // The raw text is searched, so a leak anywhere in the file counts, not just in the fields a
    // test would look up.
    const std::string tree = read_text(r.snap.substr(0, r.snap.size() - 4) + ".tree.json");
    // The field must be present first; an empty tree would also contain no secret.
    ASSERT_NE(tree.find("\"secret\""), std::string::npos);
    const std::string trace = read_text(trace_path);
    ASSERT_NE(trace.find("secret\""), std::string::npos) << "the field is traced";
    // Searching for the start of the typed word also catches a copy that was cut short.
    for (const std::string* text : {&tree, &trace, &r.result.out, &r.result.err})
        EXPECT_EQ(text->find("hunter"), std::string::npos) << *text;

    // A header, then one line per frame, every line JSON; frame 1 is at 16.667 ms.
    std::istringstream lines(trace);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const auto v = base::json::parse(line);
        ASSERT_TRUE(v) << line;
        if (count == 0) {
            EXPECT_EQ(*v->find("type")->as_string(), "header");
        } else if (count == 2) {
            EXPECT_EQ(v->find("t")->as_f64(), 16.667);
        }
    }
    EXPECT_GT(count, 3u);
    // jq reads every line as a document of its own.
    EXPECT_EQ(std::system(("jq -e . '" + trace_path + "' >/dev/null").c_str()), 0);
}

TEST(Replay, ScrollsFlingsAndResizesMoveWhatTheTreeShows) {
    const std::string run_to_rest = "--at 1";
    // The empty script gives the row's resting position, taken at the same moment as the runs it
    // is compared with.
    const Replayed before = replay("still", "[]", run_to_rest);
    ASSERT_EQ(before.result.status, 0) << before.result.err;
    const double row0 = rect_of(*before.tree, "row-0", 1);

    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        // Only dy: straight into the list under the point (negative dy brings later rows up).
        {"scroll-dy", R"([{"t": 0.1, "type": "scroll", "key": "list", "dy": -60}])"},
        // With dx the steps go through the wheel, which still scrolls the list.
        {"scroll-dx", R"([{"t": 0.1, "type": "scroll", "key": "list", "dx": 1, "dy": -60}])"},
        {"fling-v",
         R"([{"t": 0.1, "type": "move", "key": "list"}, {"t": 0.1, "type": "fling", "vx": 0, "v": -800}])"},
        {"fling-xy",
         R"([{"t": 0.1, "type": "move", "key": "list"}, {"t": 0.1, "type": "fling", "vx": 1, "v": -800}])"},
    };
    for (const Case& c : cases) {
        const Replayed r = replay(c.name, c.script, run_to_rest);
        ASSERT_EQ(r.result.status, 0) << c.name << ": " << r.result.err;
        // Scrolling towards later rows moves row 0 up, so its y gets smaller; the 10 points keep
        // rounding from passing as a scroll.
        EXPECT_LT(rect_of(*r.tree, "row-0", 1), row0 - 10) << c.name;
    }

    const Replayed grown =
        replay("resize", R"([{"t": 0.1, "type": "resize", "dw": 100, "dur": 0.2}])", run_to_rest);
    ASSERT_EQ(grown.result.status, 0) << grown.result.err;
    // Width, then height. The resize adds 100 to the width alone, so 460 means the window began at
    // 360, and the height must stay as it was.
    const auto& viewport = *grown.tree->find("viewport")->as_array();
    EXPECT_EQ(viewport[0].as_f64(), 460.0);
    EXPECT_EQ(viewport[1].as_f64(), 320.0);
}

TEST(Replay, ADragMovesWithThePointerFromItsPress) {
    // The drag runs from 0.1 s to 0.3 s, so the snapshot at 0.5 s sees it finished.
    const Replayed r =
        replay("drag", R"([{"t": 0.1, "type": "drag", "key": "knob", "dx": 50, "dur": 0.2}])", "--at 0.5");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(text_of(*r.tree, "drag-label"), "Dragged 50");
}

TEST(Replay, EventsAreDueWithinANanosecondOfTheirFrame) {
    // Frame 1 is at 1/60 s: 0.0166666 is due there, 0.0167 only at frame 2.
    const Replayed early =
        replay("early", R"([{"t": 0.0166666, "type": "wheel", "key": "list", "dy": -40}])", "--at 0.0166667");
    const Replayed late =
        replay("late", R"([{"t": 0.0167, "type": "wheel", "key": "list", "dy": -40}])", "--at 0.0166667");
    ASSERT_EQ(early.result.status, 0) << early.result.err;
    ASSERT_EQ(late.result.status, 0) << late.result.err;
    // Both snapshots are of the same moment and differ only in whether the 40-point wheel step has
    // arrived; half of that step is enough to tell them apart.
    EXPECT_LT(rect_of(*early.tree, "row-0", 1), rect_of(*late.tree, "row-0", 1) - 20);
}

TEST(Replay, FailuresEndTheRunWithTheirMessage) {
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    };
    // "popup" picks with no menu open, while "popup-item" opens one first, so the two reach
    // different messages. "chord" lists only the start of its message.
    const Case cases[] = {
        {"late-key", R"([{"t": 0, "key": "nowhere"}])", "script: no element with key nowhere\n"},
        {"chord", R"([{"t": 0.1, "shortcut": "cmd+space"}])", "script shortcut: "},
        {"dialog", R"([{"t": 0.1, "type": "file-dialog", "path": "/tmp/a"}])",
         "script file dialog: no file dialog is open\n"},
        {"popup", R"([{"t": 0.1, "type": "menu-pick", "id": "copy"}])",
         "script pop-up menu: no pop-up menu is open\n"},
        {"popup-item",
         R"([{"t": 0.1, "type": "secondary-click", "key": "go"}, {"t": 0.3, "type": "menu-pick", "id": "copy"}])",
         "script pop-up menu: the pop-up menu has no item copy\n"},
        {"menu", R"([{"t": 0.1, "menu": "Paste Go"}])", "script menu: unknown menu item: Paste Go\n"},
    };
    for (const Case& c : cases) {
        const Replayed r = replay(c.name, c.script);
        EXPECT_EQ(r.result.status, 2) << c.name;
        // Searching backwards from position 0 can only match at the start, so the message must be
        // the first thing on the error stream.
        EXPECT_EQ(r.result.err.rfind(c.message, 0), 0u) << c.name << ": " << r.result.err;
    }
    // A leave before any hover is input the window ignores.
    const Replayed leave = replay("leave", R"([{"t": 0.1, "drag_files": "leave"}])");
    EXPECT_EQ(leave.result.status, 0) << leave.result.err;
}

TEST(Replay, ADialogAnswerAndADropReachTheirHandlers) {
    // The dialog must be open before it is answered, so the tap comes first; an answer with none
    // open ends the run, as the "dialog" failure case shows.
    const Replayed r = replay("files", R"([
        {"t": 0.1, "key": "open"},
        {"t": 0.3, "type": "file-dialog", "path": "/tmp/deck.mochi"},
        {"t": 0.5, "drop_files": {"paths": ["a.png", "b c.txt"], "key": "drop", "hover": 0.2}}
    ])",
                              "--scene files");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text_of(*r.tree, "opened"), "Opened: /tmp/deck.mochi");
    EXPECT_EQ(text_of(*r.tree, "dropped"), "Dropped: a.png, b c.txt");
    // The frame shows the longer line: ink reaches further right than the bare label's.
    auto png = quarn::testing::read_png(r.snap, quarn::testing::Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    // Gives the rightmost column with a red value above 128 within the element's rows, or 0 when
    // there is none, which fails the checks below. The scan covers the full window width, so
    // anything bright beside the element in those rows counts too.
    const auto ink_right = [&](std::string_view key) {
        const std::size_t y0 = std::size_t(rect_of(*r.tree, key, 1)),
                          h = std::size_t(rect_of(*r.tree, key, 3));
        std::size_t right = 0;
        for (std::size_t y = y0; y < y0 + h && y < png->height; ++y)
            for (std::size_t x = 0; x < png->width; ++x)
                if (png->pixels[(y * png->width + x) * 4] > 128)
                    right = std::max(right, x);
        return right;
    };
    EXPECT_GT(ink_right("opened"), 150u);
    EXPECT_GT(ink_right("dropped"), 120u);

    // Cancelling answers with no path.
    const Replayed cancelled = replay("files-cancel", R"([
        {"t": 0.1, "key": "open"},
        {"t": 0.3, "type": "file-dialog-cancel"}
    ])",
                                      "--scene files");
    ASSERT_EQ(cancelled.result.status, 0) << cancelled.result.err;
    EXPECT_EQ(text_of(*cancelled.tree, "opened"), "Opened: cancelled");
}

TEST(Replay, MenuItemsShortcutsAndPopUpPicksReachTheProgram) {
    // Tools > Press Go by id and by title, the global shortcut, and the pop-up menu's pick
    // (ten presses) after a dismissal that adds nothing.
    const Replayed r = replay("menus", R"([
        {"t": 0.1, "menu": "demo.press"},
        {"t": 0.2, "menu": "Press Go"},
        {"t": 0.3, "shortcut": "cmd+alt+g"},
        {"t": 0.4, "type": "secondary-click", "key": "go"},
        {"t": 0.6, "type": "menu-cancel"},
        {"t": 0.7, "type": "secondary-click", "key": "go"},
        {"t": 0.9, "type": "menu-pick", "id": "ten"}
    ])");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    // Two menu picks and the shortcut make 3, and the pop-up's "ten" adds 10.
    EXPECT_EQ(text_of(*r.tree, "go-label"), "Pressed 13");
}

TEST(Replay, ADragAcrossTwoParagraphsAndADoubleClickSelectText) {
    // Where the paragraphs lie, from a run without input.
    const Replayed still = replay("text-still", "[]", "--scene text");
    ASSERT_EQ(still.result.status, 0) << still.result.err;
    ASSERT_TRUE(still.tree);
    // The vertical middle of an element, where a press lands on its line of text.
    const auto mid_y = [&](std::string_view key) {
        return rect_of(*still.tree, key, 1) + rect_of(*still.tree, key, 3) / 2;
    };
    const double x0 = rect_of(*still.tree, "first", 0);
    // One point inside the second paragraph's right edge, taking both paragraphs to start at the
    // same x.
    const double right = x0 + rect_of(*still.tree, "second", 2) - 1;
    struct Case {
        const char* name;
        std::string script;
        const char* selected;
    };
    // The drag presses at x0 + 1 and moves by right - x0 - 1, so it ends exactly at right. With x0
    // at 16 and a second paragraph 200 wide, right is 215, the press is at 17 and the move is 198.
    // The expected text has a newline where the selection passes from one paragraph to the next.
    const Case cases[] = {
        {"a drag from the first paragraph's start past the second's end",
         "[{\"t\": 0, \"type\": \"drag\", \"x\": " + std::to_string(x0 + 1) +
             ", \"y\": " + std::to_string(mid_y("first")) + ", \"dx\": " + std::to_string(right - x0 - 1) +
             ", \"dy\": " + std::to_string(mid_y("second") - mid_y("first")) + "}]",
         "Selected: Select across two\nparagraphs of text"},
        {"a double click on the second paragraph's first word",
         "[{\"t\": 0, \"type\": \"double-click\", \"x\": " + std::to_string(x0 + 3) +
             ", \"y\": " + std::to_string(mid_y("second")) + "}]",
         "Selected: paragraphs"},
    };
    for (const Case& c : cases) {
        const Replayed r = replay("text-select", c.script, "--scene text");
        ASSERT_EQ(r.result.status, 0) << c.name << ": " << r.result.err;
        ASSERT_TRUE(r.tree) << c.name;
        EXPECT_EQ(text_of(*r.tree, "selected"), c.selected) << c.name;
    }
}
