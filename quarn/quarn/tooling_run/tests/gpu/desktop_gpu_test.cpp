// The demo's windows composed on a backdrop (--desktop), end to end on lavapipe: the backdrop
// fitted to the output, the windows at their places with corners and shadows, a click that
// raises the window under it, and what the run reports.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../demo_run.hpp"
#include "base/json/read.hpp"
#include "quarn/quarn/render/png.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace {

namespace fs = std::filesystem;
using quarn::testing::Channels;
using quarn::testing::read_png;
using Pixel = std::array<std::uint8_t, 4>;

void write_backdrop(const std::string& path, std::uint32_t w, std::uint32_t h,
                    const std::function<Pixel(std::uint32_t, std::uint32_t)>& at) {
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Pixel p = at(x, y);
            std::copy(p.begin(), p.end(), rgba.begin() + (std::ptrdiff_t(y) * w + x) * 4);
        }
    ASSERT_TRUE(quarn::render::write_png(path, w, h, rgba));
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

Pixel pixel(const quarn::testing::Image& png, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &png.pixels[(std::size_t(y) * png.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// An image of the output's size is drawn as it is, texel for texel, with no script and no
// --size: 2880 × 1800 pixels at scale 2 make a desktop of 1440 × 900 points.
TEST(DesktopRun, ABackdropOfTheOutputsSizeIsDrawnUnresized) {
    Folder dir;
    const auto pattern = [](std::uint32_t x, std::uint32_t y) {
        return Pixel{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x * 7 + y * 3), 255};
    };
    write_backdrop(dir / "bd.png", 2880, 1800, pattern);
    const DemoRun r = run_demo("--desktop '" + (dir / "bd.png") + "' --snap '" + (dir / "s.png") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = read_png(dir / "s.png", Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    ASSERT_EQ(png->width, 2880u);
    ASSERT_EQ(png->height, 1800u);
    // Away from the centred window and its shadow: the corners of the image.
    int off = 0;
    for (const std::array<std::uint32_t, 2> corner : {std::array<std::uint32_t, 2>{0, 0}, {2800, 1720}})
        for (std::uint32_t y = corner[1]; y < corner[1] + 80; ++y)
            for (std::uint32_t x = corner[0]; x < corner[0] + 80; ++x)
                off += pixel(*png, x, y) != pattern(x, y);
    EXPECT_EQ(off, 0);
    EXPECT_NE(r.err.find("quarn: desktop of 1 windows, 1 frames in "), std::string::npos) << r.err;
}

// A square image on a 1600 × 900 output: the rows 218 to 780 (563 rows, centred) fill it.
// Each row of the image encodes its index (low byte red, high byte green), so the rows the
// output shows name where the crop began; the transparent columns at the right show black.
TEST(DesktopRun, AnotherShapeIsCroppedCentredAndResizedAndTransparencyIsBlack) {
    Folder dir;
    write_backdrop(dir / "bd.png", 1000, 1000, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{std::uint8_t(y & 255), std::uint8_t(y >> 8), 0, std::uint8_t(x >= 900 ? 0 : 255)};
    });
    const DemoRun r =
        run_demo("--desktop '" + (dir / "bd.png") + "' --size 800x450 --snap '" + (dir / "s.png") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = read_png(dir / "s.png", Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    ASSERT_EQ(png->width, 1600u);
    ASSERT_EQ(png->height, 900u);
    int checked = 0;
    for (std::uint32_t y = 5; y < 900; y += 17) {
        // The image row this output row samples; the filter reproduces a ramp, so away from
        // half rows and from the low byte's wrap the row reads back whole.
        const double row = 218 + (y + 0.5) * 563.0 / 900.0 - 0.5;
        const double frac = row - std::floor(row);
        const int low = int(std::lround(row)) & 255;
        if (std::fabs(frac - 0.5) < 0.2 || low < 3 || low > 252)
            continue;
        const Pixel p = pixel(*png, 8, y);
        EXPECT_EQ(p[0] + 256 * p[1], std::lround(row)) << "output row " << y;
        ++checked;
    }
    EXPECT_GT(checked, 20);
    EXPECT_EQ(pixel(*png, 1590, 450), (Pixel{0, 0, 0, 255}));
}

// The palette starts hidden; the inspector, the topmost window shown, is key. A click on the
// main window's part that nothing covers raises it over the inspector and makes it key.
TEST(DesktopRun, AClickRaisesTheLowerWindowAndTheTreeMarksItFocused) {
    Folder dir;
    write_backdrop(dir / "bd.png", 16, 9, [](std::uint32_t, std::uint32_t) {
        return Pixel{40, 90, 140, 255};
    });
    write_file(dir / "click.json", R"([{"t": 0.1, "type": "click", "x": 450, "y": 300}])");
    const std::string common = "--desktop '" + (dir / "bd.png") + "' --size 800x450 --first-pixels ";
    const DemoRun before = run_demo(common + "--snap '" + (dir / "before.png") + "' windows hidden-palette");
    ASSERT_EQ(before.status, 0) << before.err;
    const DemoRun r =
        run_demo(common + "--script '" + (dir / "click.json") + "' --snap '" + (dir / "after.png") +
                 "' --tree '" + (dir / "t.json") + "' windows hidden-palette");
    ASSERT_EQ(r.status, 0) << r.err;

    // One first-pixels line, of frame 0, with its four members.
    ASSERT_EQ(r.out.find("quarn-first-pixels "), r.out.rfind("quarn-first-pixels ")) << r.out;
    const std::size_t line = r.out.find("quarn-first-pixels ");
    ASSERT_NE(line, std::string::npos) << r.out;
    const std::size_t from = line + std::string("quarn-first-pixels ").size();
    auto first = base::json::parse(r.out.substr(from, r.out.find('\n', from) - from));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->as_object()->size(), 4u);
    EXPECT_EQ(first->find("pixel_bytes")->as_u64(), 1600u * 900 * 4);

    // Every window is listed, the hidden palette too; the clicked main window is focused.
    auto tree = base::json::parse(read_text(dir / "t.json"));
    ASSERT_TRUE(tree);
    const auto* windows = tree->find("windows")->as_array();
    ASSERT_NE(windows, nullptr);
    ASSERT_EQ(windows->size(), 3u);
    struct Expected {
        const char* key;
        bool visible, focused;
    };
    const Expected expected[] = {{"main", true, true}, {"inspector", true, false}, {"palette", false, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& w = (*windows)[i];
        EXPECT_EQ(*w.find("key")->as_string(), expected[i].key);
        EXPECT_EQ(w.find("visible")->as_bool(), expected[i].visible) << expected[i].key;
        EXPECT_EQ(w.find("focused")->as_bool(), expected[i].focused) << expected[i].key;
    }
    // The main window, 360 × 320 points, centred on the 800 × 450 desktop.
    const auto* frame = (*windows)[0].find("frame")->as_array();
    ASSERT_EQ(frame->size(), 4u);
    EXPECT_EQ((*frame)[0].as_f64(), 220.0);
    EXPECT_EQ((*frame)[1].as_f64(), 65.0);

    // Where the two overlap, the inspector's blue panel gave way to the main window's black.
    auto a = read_png(dir / "before.png", Channels::Rgba), b = read_png(dir / "after.png", Channels::Rgba);
    ASSERT_TRUE(a && b);
    const Pixel under_inspector = pixel(*a, 600, 300), under_main = pixel(*b, 600, 300);
    EXPECT_LT(under_main[2] + 40, under_inspector[2]) << "the main window raised over the inspector";
    // Raised and key, the main window casts the key window's shadow: 15 points below its bottom
    // edge the backdrop is still darkened, where the ordinary shadow has faded.
    EXPECT_LT(pixel(*b, 800, 800)[2] + 8, pixel(*a, 800, 800)[2]);
}

// Menus, shortcuts and answers go to the first window that takes them, key targets resolve in
// the window that has the element, and pointer input goes to the window under it. The main
// window starts below the palette (the key window) with nothing over its controls.
TEST(DesktopRun, MenusShortcutsAnswersAndDropsReachTheWindowThatTakesThem) {
    Folder dir;
    write_backdrop(dir / "bd.png", 16, 9, [](std::uint32_t, std::uint32_t) {
        return Pixel{40, 90, 140, 255};
    });
    const auto run = [&](const std::string& name, const std::string& script, const std::string& more) {
        write_file(dir / (name + ".json"), script);
        const DemoRun r = run_demo("--desktop '" + (dir / "bd.png") +
                                   "' --size 1200x450 --scale 1 --script '" + (dir / (name + ".json")) +
                                   "' --tree '" + (dir / (name + ".tree")) + "' " + more + " windows");
        EXPECT_EQ(r.status, 0) << r.err;
        auto tree = base::json::parse(read_text(dir / (name + ".tree")));
        EXPECT_TRUE(tree) << name;
        return tree ? std::move(*tree) : base::json::Value{};
    };
    const auto presses = run("presses", R"([
        {"t": 0.1, "menu": "demo.press"},
        {"t": 0.2, "shortcut": "cmd+alt+g"},
        {"t": 0.3, "type": "secondary-click", "key": "go"},
        {"t": 0.5, "type": "menu-pick", "id": "ten"}
    ])",
                             "");
    EXPECT_EQ(text_of(presses, "go-label"), "Pressed 12");
    EXPECT_EQ(*(*presses.find("windows")->as_array())[0].find("focused")->as_bool(), true)
        << "the click made the main window key";

    const auto files = run("files", R"([
        {"t": 0.1, "key": "open"},
        {"t": 0.3, "type": "file-dialog", "path": "/tmp/deck.mochi"},
        {"t": 0.5, "drop_files": {"paths": ["a.png"], "key": "drop", "hover": 0.2}}
    ])",
                           "--scene files");
    EXPECT_EQ(text_of(files, "opened"), "Opened: /tmp/deck.mochi");
    EXPECT_EQ(text_of(files, "dropped"), "Dropped: a.png");
}

// The composed frames reach the single window's outputs: frame files, strip tiles and video
// frames of the output's size, and the selected window's trace on the virtual clock.
TEST(DesktopRun, FrameFilesStripVideoAndTraceComeFromTheComposedFrames) {
    Folder dir;
    write_backdrop(dir / "bd.png", 16, 10, [](std::uint32_t, std::uint32_t) {
        return Pixel{40, 90, 140, 255};
    });
    const DemoRun r =
        run_demo("--desktop '" + (dir / "bd.png") + "' --scale 1 --size 400x330 --frames 3 --out '" +
                 (dir / "o") + "' --strip '" + (dir / "s.png") + "' --trace '" + (dir / "t.jsonl") +
                 "' --video '" + (dir / "v.mp4") + "' windows");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"frame_0000.png", "frame_0001.png", "frame_0002.png"}) {
        auto png = read_png(dir / ("o/" + std::string(name)), Channels::Rgba);
        ASSERT_TRUE(png) << name;
        EXPECT_EQ(png->width, 400u);
        EXPECT_EQ(png->height, 330u);
        // The backdrop at the corner, the centred main window's dark fill near its top left.
        EXPECT_EQ(pixel(*png, 1, 1), (Pixel{40, 90, 140, 255})) << name;
        EXPECT_LT(pixel(*png, 30, 20)[2], 60) << name;
    }
    auto strip = read_png(dir / "s.png", Channels::Rgba);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->height, 330u);
    EXPECT_GT(strip->width, 3u * 400);

    // The main window's trace: a header of its size on the virtual clock, and a line a frame.
    std::ifstream trace(dir / "t.jsonl");
    std::string header, line;
    std::getline(trace, header);
    auto head = base::json::parse(header);
    ASSERT_TRUE(head) << header;
    EXPECT_EQ(*head->find("clock")->as_string(), "virtual");
    EXPECT_EQ(head->find("width")->as_f64(), 360.0);
    int lines = 0;
    while (std::getline(trace, line))
        ++lines;
    EXPECT_EQ(lines, 3);
    EXPECT_NE(r.err.find("quarn: wrote " + (dir / "v.mp4") +
                         " (3 frames at 60 fps)\nquarn: desktop of 3 windows, 3 frames in "),
              std::string::npos)
        << r.err;
    EXPECT_GT(fs::file_size(dir / "v.mp4"), 0u);
}

// Output sizes that no GPU texture can have end the run with their message, and a window the
// program doesn't have is named.
TEST(DesktopRun, ImpossibleRunsEndWithTheirMessage) {
    Folder dir;
    write_backdrop(dir / "bd.png", 16, 9, [](std::uint32_t, std::uint32_t) { return Pixel{0, 0, 0, 255}; });
    struct Case {
        std::string args, err;
    };
    const Case cases[] = {
        {"--size 100x100 --scale 0.004",
         "--desktop: the output, 100x100 points at --scale 0.004, must be 1 to 16384 pixels a side\n"},
        {"--size 100x100 --window nope windows", "no window nope; use --list-windows\n"},
    };
    for (const Case& c : cases) {
        const DemoRun r =
            run_demo("--desktop '" + (dir / "bd.png") + "' --snap '" + (dir / "s.png") + "' " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
}

// The reviewed frame: the three windows of the demo on a gradient, each with rounded corners
// and a drop shadow, the key window (the palette, on top) with the larger one. The display's
// own scale places the windows as at scale 2; the output is drawn at scale 1.
TEST(DesktopRun, TheDemosWindowsComposedAsOnADesktop) {
    Folder dir;
    write_backdrop(dir / "bd.png", 400, 225, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{std::uint8_t(60 + x / 4), std::uint8_t(90 + y / 4), 150, 255};
    });
    write_file(dir / "displays.json",
               R"({"displays": [{"frame": [0, 0, 800, 450], "scale": 2}], "events": []})");
    const DemoRun r = run_demo("--desktop '" + (dir / "bd.png") + "' --scale 1 --script '" +
                               (dir / "displays.json") + "' --snap '" + (dir / "s.png") + "' windows");
    ASSERT_EQ(r.status, 0) << r.err;
    auto png = read_png(dir / "s.png", Channels::Rgba);
    ASSERT_TRUE(png) << png.error().message;
    ASSERT_EQ(png->width, 800u);
    ASSERT_EQ(png->height, 450u);
    quarn::testing::expect_matches_golden("desktop_windows",
                                          {png->width, png->height, Channels::Rgba, png->pixels, 0},
                                          {TOOLING_RUN_GOLDEN, ::testing::TempDir(), 2, 2});
}

} // namespace
