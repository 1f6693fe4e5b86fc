/*
 * Runs the demo program headless with different options and checks what it leaves behind: image
 * files, the element tree, a recording, and the text on its two output streams. Each test makes
 * its own folder, passes paths inside it to run_demo, and reads the results back once the program
 * has ended. A run's status is checked before its files are opened, so a failed run reports the
 * program's own error text. Images are read as RGBA, so the pixel at (x, y) starts at byte (y *
 * width + x) * 4.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>

#include "../demo_run.hpp"
#include "base/json/read.hpp"
#include "base/test_support/files.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace fs = std::filesystem;
using quarn::testing::Channels;
using quarn::testing::read_png;

// No --scale is given, so the 720 × 640 result also pins the default: the window of 360 × 320
// points drawn at scale 2.
TEST(DemoRun, SnapshotIsTheWindowAtItsScaleWithTheListDrawn) {
    Folder dir;
    const DemoRun r = run_demo("--snap '" + (dir / "s.png") + "' --first-pixels");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = read_png(dir / "s.png", Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(png->width, 720u);
    EXPECT_EQ(png->height, 640u);
    // The page's dark fill at a corner, the accent button below the field.
    const std::uint8_t* corner = &png->pixels[0];
    EXPECT_LT(corner[0], 40);
    EXPECT_EQ(corner[3], 255);

    // One first-pixels line with seven members, the frame's bytes W × H × 4.
    ASSERT_EQ(r.out.rfind("quarn-first-pixels {", 0), 0u) << r.out;
    // Calling back() is defined here because the prefix assertion above has already ended the test
    // on empty output.
    ASSERT_EQ(r.out.back(), '\n');
    // Only the label and its space are cut off, so the text handed to the parser starts at the
    // opening brace.
    auto doc = base::json::parse(r.out.substr(std::string("quarn-first-pixels ").size()));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->as_object()->size(), 7u);
    EXPECT_EQ(doc->find("pixel_bytes")->as_u64(), 720u * 640 * 4);
    // A snapshot alone steps one frame.
    EXPECT_NE(r.err.find("quarn: 1 frames at 60 fps"), std::string::npos) << r.err;
}

// At scale 1 a point is a pixel, so the image size is the palette's size in points. The texts in
// the tree then tell which windows ran.
TEST(DemoRun, ADeclaredWindowRunsAloneWithWindow) {
    Folder dir;
    const DemoRun r = run_demo("--window palette --scale 1 --snap '" + (dir / "p.png") + "' --tree '" +
                               (dir / "p.json") + "' windows");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = read_png(dir / "p.png", Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    // The palette's own size and panel, not the main window's.
    EXPECT_EQ(png->width, 240u);
    EXPECT_EQ(png->height, 160u);
    const std::uint8_t* corner = &png->pixels[0];
    // Red is compared with blue rather than with fixed values, so the check survives small changes
    // of shade.
    EXPECT_GT(corner[0], corner[2]) << "the palette's reddish panel";
    const std::string tree = read_text(dir / "p.json");
    EXPECT_NE(tree.find("Six swatches"), std::string::npos);
    EXPECT_EQ(tree.find("Nothing selected"), std::string::npos) << "the inspector never started";
}

TEST(DemoRun, FrameFilesFollowTheRangeAndEvery) {
    Folder dir;
    // Without --every each frame gets a file, so 30 frames end at index 29.
    DemoRun r = run_demo("--frames 30 --out '" + (dir / "all") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto all = base::test_support::names_in(dir / "all");
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all.front(), "frame_0000.png");
    EXPECT_EQ(all.back(), "frame_0029.png");
    EXPECT_NE(r.err.find("quarn: 30 frames in "), std::string::npos) << r.err;

    // A second folder keeps the first run's 30 files out of this listing. Files keep their frame's
    // index and aren't renumbered: of frames 0 to 6, those divisible by 3 are 0, 3 and 6.
    r = run_demo("--frames 7 --every 3 --out '" + (dir / "every") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(base::test_support::names_in(dir / "every"),
              (std::vector<std::string>{"frame_0000.png", "frame_0003.png", "frame_0006.png"}));
}

TEST(DemoRun, TreeAloneIsWrittenAndTheThemeIsDarkUnlessExactlyLight) {
    Folder dir;
    struct Case {
        const char* theme;
        bool dark;
    };
    // The capitalised "Light" must not match, which leaves the theme dark; only the exact
    // lowercase word turns it off.
    for (const Case c : {Case{"Light", true}, Case{"light", false}}) {
        const std::string tree = dir / (std::string(c.theme) + ".json");
        const DemoRun r = run_demo("--tree '" + tree + "' --theme " + c.theme);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = read_text(tree);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '\n');
        // With a start position of 0, rfind matches only at the very beginning, so this pins the
        // first member and the two-space indent.
        EXPECT_EQ(text.rfind("{\n  \"anim\": ", 0), 0u) << text.substr(0, 40);
        auto doc = base::json::parse(text);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->find("dark_system")->as_bool(), c.dark) << c.theme;
        EXPECT_EQ(*doc->find("title")->as_string(), "Quarn tooling demo");
        bool list = false;
        for (const auto& e : *doc->find("elements")->as_array())
            if (const auto* key = e.find("key"); key && *key->as_string() == "row-2")
                list = true;
        EXPECT_TRUE(list);
    }
}

TEST(DemoRun, HeadlessWaitDelaysOnlyForANumber) {
    Folder dir;
    const auto began = std::chrono::steady_clock::now();
    DemoRun r = run_demo("--tree '" + (dir / "t.json") + "'", "QUARN_HEADLESS_WAIT=0.25");
    ASSERT_EQ(r.status, 0) << r.err;
    // Only a lower bound can hold: the measured time also includes starting the shell and the
    // program.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(250));
    // A value that isn't a number must not make the run fail.
    r = run_demo("--tree '" + (dir / "t.json") + "'", "QUARN_HEADLESS_WAIT=x");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(DemoRun, StripTilesAndFrameFilesCarryTheTrafficLights) {
    Folder dir;
    const DemoRun r = run_demo("--scale 1 --frames 4 --chrome --cols 2 --strip '" + (dir / "strip.png") +
                               "' --out '" + (dir / "frames") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    auto strip = read_png(dir / "strip.png", Channels::Rgba);
    ASSERT_TRUE(strip) << strip.error().message;
    // Two columns and two rows of 360 × 320 tiles, 4 pixels apart.
    EXPECT_EQ(strip->width, 724u);
    EXPECT_EQ(strip->height, 644u);
    auto frame = read_png(dir / "frames/frame_0003.png", Channels::Rgba);
    ASSERT_TRUE(frame) << frame.error().message;
    // The close button's centre, (14, 13) at scale 1, is its red in the last tile and frame.
    const auto red_at = [](const quarn::testing::Image& image, std::size_t x, std::size_t y) {
        const std::uint8_t* p = &image.pixels[(y * image.width + x) * 4];
        return p[0] == 255 && p[1] == 95 && p[2] == 87;
    };
    // Frame 3 is the fourth tile, in column 1 and row 1. That tile starts one tile and one gap in,
    // at 360 + 4 = 364 across and 320 + 4 = 324 down, so the button's centre is at (378, 337).
    EXPECT_TRUE(red_at(*strip, 364 + 14, 324 + 13));
    EXPECT_TRUE(red_at(*frame, 14, 13));
    // A point away from the buttons shows that the red isn't simply everywhere.
    EXPECT_FALSE(red_at(*frame, 40, 60));
}

TEST(DemoRun, AGpuHookDrawsTheFramesAndAddsItsClosingLine) {
    Folder dir;
    // The files scene leaves the window's lower part to the clear colour: the hook's magenta.
    const DemoRun r = run_demo("--scale 1 --scene files --frames 5 --snap '" + (dir / "hook.png") + "' hook");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = read_png(dir / "hook.png", Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    // Column 10 of the second row from the bottom, inside the area the scene leaves uncovered.
    const std::uint8_t* p = &png->pixels[((png->height - 2) * png->width + 10) * 4];
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 0, 255}));
    // The leading newline in the expected text makes the hook's message a line of its own, and
    // ends_with makes it the last one. Its count must equal --frames.
    EXPECT_TRUE(r.err.ends_with("\ndemo hook: drew 5 frames\n")) << r.err;
}

// The reported rects are x, y, width, height. The lights span 7 to 21 across and 6 to 20 down, and
// the title starts at (16, 16), so the two share a 5 × 4 point corner. The lights' centre, (14,
// 13), is the pixel sampled.
TEST(DemoRun, ChromeMarksTheSnapshotAndListsWhatItCovers) {
    Folder dir;
    const DemoRun r = run_demo("--scale 1 --chrome --snap '" + (dir / "c.png") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = read_png(dir / "c.png", Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    const std::uint8_t* p = &png->pixels[(13 * png->width + 14) * 4];
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 95, 87}));
    // The demo's title line runs under the buttons; nothing else does.
    EXPECT_EQ(r.err.rfind("quarn: chrome: #0/title overlaps the traffic lights at [16.0, 16.0, 328.0, 17.0]\n"
                          "quarn: chrome: traffic lights at [7.0, 6.0, 14.0, 14.0], 1 overlapping elements\n",
                          0),
              0u)
        << r.err;
}

// Frames 0, 6, ... 54 give ten tiles, 0.1 s apart at 60 fps. The last of the 60 frames is at 59/60
// s, which is 47200 samples at 48 kHz; at two bytes each after a 44-byte header, the file is 94444
// bytes.
TEST(DemoRun, AStripShowsTheRecordingsMeterSwellingWithTheVoice) {
    Folder dir;
    // The meter, 200 × 8 points at the top left, every 6th frame of the first second: the
    // synthetic voice swells from silence to its loudest over 0.8 s.
    const DemoRun r = run_demo("--scale 1 --frames 60 --every 6 --cols 1 --crop 16,16,200,8 --strip '" +
                               (dir / "strip.png") + "' 'meter=" + (dir / "voice.wav") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    auto strip = read_png(dir / "strip.png", Channels::Rgba);
    ASSERT_TRUE(strip) << strip.error().message;
    ASSERT_EQ(strip->width, 200u);
    ASSERT_EQ(strip->height, 10u * 8 + 9 * 4); // ten tiles, 4 px apart
    std::vector<int> lit;
    for (std::uint32_t tile = 0; tile < 10; ++tile) {
        int n = 0;
        for (std::uint32_t x = 0; x < strip->width; ++x) {
            // Tiles repeat every 12 rows, 8 of meter and 4 of gap, and row 4 of a tile runs
            // through the meter's middle. Tile 2 is therefore sampled at row 28.
            const std::uint8_t* p = &strip->pixels[((tile * 12 + 4) * strip->width + x) * 4];
            n += p[2] > 150 && p[0] < 120; // the level's blue
        }
        lit.push_back(n);
    }
    EXPECT_LT(lit.front(), 20) << "silence at the start";
    // The comparison stops at tile 8, the loudest moment; tile 9, at 0.9 s, lies past the swell
    // and needn't be larger.
    for (std::size_t i = 1; i < 9; ++i)
        EXPECT_GT(lit[i], lit[i - 1]) << "tile " << i << " at " << i * 0.1 << " s";
    EXPECT_GT(lit[8], 120) << "near its loudest at 0.8 s";
    // The recording, written when the run ends, holds the 59 frames' time at 48 kHz.
    EXPECT_EQ(std::filesystem::file_size(dir / "voice.wav"), 44u + 2 * 47200);
}
