// Key caps and press ripples drawn over the demo's frames, compared with reviewed goldens: the
// caps stand in their corner in the colours that suit the window beneath, a press shows a ring
// centred where it pressed, and neither ever reaches the window's element tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../demo_run.hpp"
#include "quarn/quarn/testing/golden.hpp"

namespace fs = std::filesystem;
using namespace quarn::testing;

namespace {

// A chord, typing into the name field, then Enter three times: "⌥⌘G", "hi" and "↩ ×3".
constexpr const char* KEYS = R"([
    {"t": 0.1, "type": "shortcut", "chord": "super+alt+g"},
    {"t": 0.3, "key": "name"},
    {"t": 0.35, "type": "type", "text": "hi"},
    {"t": 0.6, "type": "key", "name": "Enter"},
    {"t": 0.7, "type": "key", "name": "Enter"},
    {"t": 0.8, "type": "key", "name": "Enter"}
])";

// Keys the pointer alone never shows, and a press on the "go" button.
constexpr const char* PRESS = R"([
    {"t": 0.2, "type": "key", "name": "Enter"},
    {"t": 0.5, "key": "go"}
])";

// Lavapipe draws the same pixels run after run; the slack covers text edges only.
GoldenPlaces places() { return {TOOLING_RUN_GOLDEN, testing::TempDir(), 3, 2}; }

struct Case {
    const char* golden;
    const char* script;
    const char* options;
};

} // namespace

TEST(KeyCapsRun, CapsAndRipplesAreDrawnOverTheFrameAndNeverInTheTree) {
    const Case cases[] = {
        // Dark caps 24 pt from the top and right edges over the dark demo.
        {"keycaps_top_right_dark", KEYS, "--keys top-right --at 1.2"},
        // Light caps centred at the bottom over the white scene, as auto picks.
        {"keycaps_bottom_light", KEYS, "--scene light --keys bottom --at 1.2"},
        // A ring on the button 0.1 s after the press, and no caps.
        {"pointer_ripple", PRESS, "--pointer --at 0.6"},
    };
    Folder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string script = dir / (std::string(c.golden) + ".json");
        std::ofstream(script) << c.script;
        const std::string snap = dir / (std::string(c.golden) + ".png");
        const std::string tree = dir / (std::string(c.golden) + ".tree.json");
        const DemoRun r = run_demo("--scale 1 --script '" + script + "' --snap '" + snap + "' --tree '" +
                                   tree + "' " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        auto png = read_png(snap, Channels::Rgba);
        ASSERT_TRUE(png.ok()) << png.error().message;
        expect_matches_golden(c.golden, png->view(), places());
        const std::string elements = read_text(tree);
        ASSERT_NE(elements.find("\"go\""), std::string::npos) << "the tree lists the window";
        for (const char* overlay : {"\"keycaps\"", "\"cap-", "\"ripple-"})
            EXPECT_EQ(elements.find(overlay), std::string::npos) << overlay;
    }
}
