// The demo's playground in headless runs: --playground opens it at a story (the snapshot
// cropped to the stage, or the whole window with its three columns), the tree shows the chrome,
// a bad story or variant ends the run, and scripted keys and menu picks move it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../demo_run.hpp"
#include "base/json/read.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/png_image.hpp"

using namespace quarn::testing;

namespace playground_run {

struct Opened {
    DemoRun result;
    std::optional<base::json::Value> tree;
    std::string snap;
};

// The demo at 1200 × 640 points and scale 1, opened with `options`, over `script` when given.
Opened run(const Folder& dir, const std::string& name, const std::string& options,
           const std::string& script = "") {
    std::string more = options;
    if (!script.empty()) {
        std::ofstream(dir / (name + ".json")) << script;
        more += " --script '" + (dir / (name + ".json")) + "'";
    }
    Opened r;
    r.snap = dir / (name + ".png");
    const std::string tree = dir / (name + ".tree.json");
    r.result = run_demo("--scale 1 --size 1200x640 --tree '" + tree + "' --snap '" + r.snap + "' " + more);
    if (auto doc = base::json::parse(read_text(tree)))
        r.tree = std::move(*doc);
    return r;
}

double rect(const base::json::Value& tree, std::string_view key, std::size_t i) {
    const base::json::Value* e = element(tree, key);
    return e ? e->find("rect")->as_array()->at(i).as_f64().value_or(-1) : -1;
}

std::string text(const base::json::Value& tree, std::string_view key) {
    const base::json::Value* e = element(tree, key);
    const base::json::Value* t = e ? e->find("text") : nullptr;
    return t && t->as_string() ? *t->as_string() : "";
}

bool shows(const base::json::Value& tree, std::string_view text) {
    for (const auto& e : *tree.find("elements")->as_array())
        if (const auto* t = e.find("text"); t && t->as_string() && *t->as_string() == text)
            return true;
    return false;
}

bool focused(const base::json::Value& tree, std::string_view key) {
    const base::json::Value* e = element(tree, key);
    return e && e->find("focused")->as_bool().value_or(false);
}

// Lavapipe draws the same pixels run after run; the slack covers text edges only.
GoldenPlaces places() { return {TOOLING_RUN_GOLDEN, testing::TempDir(), 3, 2}; }

TEST(PlaygroundRun, OpensAtTheStoryCroppedToTheStageOrTheWholeWindow) {
    Folder dir;
    // The stage is 1200 - 200 - 264 - 2 wide; the snapshot is that stage alone.
    Opened r = run(dir, "start", "--playground start");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(rect(*r.tree, "playground-stage-1", 2), 734);
    auto png = read_png(r.snap, Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(png->width, 734u);
    EXPECT_EQ(png->height, 640u);
    // The scene shows on the stage; the chrome names it and counts the groups' entries.
    EXPECT_GT(rect(*r.tree, "go", 0), 200);
    EXPECT_EQ(text(*r.tree, "playground-count-0"), "6");
    EXPECT_EQ(text(*r.tree, "side-presses"), "Presses: 0");
    EXPECT_EQ(text(*r.tree, "playground-hint"),
              "↑↓\u00a0stories\u00a0· ←→\u00a0groups\u00a0· /\u00a0filter\u00a0· Tab\u00a0controls\u00a0· "
              "Esc\u00a0back");

    // A live story by its leaf name, at its second variant, in a stage of its own size.
    r = run(dir, "counter", "--playground Counter --variant 'from TEN' --whole-window");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text(*r.tree, "counter-count"), "Count 10");
    EXPECT_EQ(rect(*r.tree, "playground-stage-1", 2), 240);
    png = read_png(r.snap, Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(png->width, 1200u);
    expect_matches_golden("playground_counter", png->view(), places());

    // The program's tick hook (the recording's meter) runs on the window's own state while the
    // shown story's state is of another type.
    r = run(dir, "meter", "meter='" + (dir / "m.wav") + "' --playground Counter --frames 3");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text(*r.tree, "counter-count"), "Count 0");
}

TEST(PlaygroundRun, ABadStoryOrVariantEndsTheRun) {
    Folder dir;
    struct Case {
        const char* options;
        const char* message;
    };
    for (const Case c : {Case{"--playground nope", "nope"}, Case{"--playground Counter --variant 3", "3"}}) {
        const Opened r = run(dir, "bad", c.options);
        EXPECT_EQ(r.result.status, 2) << c.options;
        EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
        EXPECT_FALSE(r.tree) << c.options;
    }
    // Without --playground a headless run has none.
    const Opened r = run(dir, "none", "");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(element(*r.tree, "playground"), nullptr);
}

TEST(PlaygroundRun, KeysMoveTheSelectionTheFocusAndTheVariant) {
    Folder dir;
    // Down and j to "short", Tab into its variants, 2 for "One row", r replays it: five loads
    // since it opened, each a new stage.
    Opened r = run(dir, "keys", "--playground start", R"([
        {"t": 0.1, "type": "key", "name": "Down"},
        {"t": 0.2, "type": "key", "name": "j"},
        {"t": 0.3, "type": "key", "name": "Tab"},
        {"t": 0.4, "type": "key", "name": "2"},
        {"t": 0.5, "type": "key", "name": "r"}
    ])");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(text(*r.tree, "playground-hint"),
              "↑↓\u00a0controls\u00a0· 1–2\u00a0variants\u00a0· Esc\u00a0stories");
    EXPECT_NE(element(*r.tree, "row-0"), nullptr);
    EXPECT_EQ(element(*r.tree, "row-1"), nullptr) << "the scene's second variant has one row";
    EXPECT_TRUE(focused(*r.tree, "playground-variant-0"));
    EXPECT_EQ(rect(*r.tree, "playground-stage-5", 2), 734);

    // Escape gives the keys back to the list; "/" and typing filter it down to the counter.
    r = run(dir, "filter", "--playground start", R"([
        {"t": 0.1, "type": "key", "name": "Tab"},
        {"t": 0.2, "type": "key", "name": "Escape"},
        {"t": 0.3, "type": "key", "name": "/"},
        {"t": 0.4, "type": "type", "text": "coun"}
    ])");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_TRUE(focused(*r.tree, "playground-filter"));
    EXPECT_NE(element(*r.tree, "playground-item-7"), nullptr);
    EXPECT_EQ(element(*r.tree, "playground-item-0"), nullptr);
    EXPECT_EQ(text(*r.tree, "playground-count-7"), "1");

    // The chord (Ctrl, the command key here) closes it: the program's own view is the window
    // again, above the bar that opens it, which counts the entries and shows the chord.
    r = run(dir, "chord", "bar --playground start",
            R"([{"t": 0.1, "type": "key", "name": "p", "cmd": true, "shift": true}])");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(element(*r.tree, "playground"), nullptr);
    EXPECT_EQ(rect(*r.tree, "title", 0), 16);
    EXPECT_EQ(rect(*r.tree, "playground-open", 1), 618); // centred in the bar's 25 points under its line
    EXPECT_TRUE(shows(*r.tree, "8 stories · Ctrl+Shift+P"));
}

TEST(PlaygroundRun, TheStageSizeMenuOutlinesTheStage) {
    Folder dir;
    const Opened r = run(dir, "size", "--playground start --whole-window", R"([
        {"t": 0.1, "key": "playground-size"},
        {"t": 0.3, "type": "menu-pick", "id": "1"}
    ])");
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.tree);
    EXPECT_EQ(rect(*r.tree, "playground-stage-1", 2), 240);
    EXPECT_EQ(rect(*r.tree, "playground-stage-1", 3), 200);
    EXPECT_TRUE(shows(*r.tree, "Phone"));
    auto png = read_png(r.snap, Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    expect_matches_golden("playground_stage_size", png->view(), places());
}

} // namespace playground_run
