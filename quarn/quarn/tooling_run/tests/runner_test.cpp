/*
 * Pins what the demo prints and refuses, comparing whole lines wherever the text is fixed. The
 * Report tests pass hand-picked numbers to the functions that make percentiles, the headless wait,
 * the closing lines and the first-pixels line. The Runner tests check the pixel limit directly,
 * then start the demo through run_demo and compare its exit status, stdout and stderr. Those runs
 * have to end before a device is needed, so they cover listings, which exit with 0, and refused
 * arguments or scripts, which exit with 2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "demo_run.hpp"
#include "quarn/quarn/tooling_run/context.hpp"
#include "quarn/quarn/tooling_run/report.hpp"

using namespace quarn::tooling;

// The index is p × (size − 1) into an ascending list: eleven values at 0.95 give 0.95 × 10 = 9.5,
// so index 10, which holds 11. An empty list yields 0 instead of an index out of range.
TEST(Report, PercentilesRoundTheirIndexHalfAwayFromZero) {
    struct Case {
        std::vector<double> sorted;
        double p;
        double want;
    };
    const Case cases[] = {
        {{}, 0.5, 0},
        {{7}, 0.95, 7},
        {{1, 2}, 0.5, 2},                                // index 0.5 rounds up
        {{1, 2, 3, 4}, 0.5, 3},                          // index 1.5 rounds up
        {{1, 2, 3, 4, 5}, 0.95, 5},                      // index 3.8
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0.95, 11}, // index 9.5
    };
    for (const Case& c : cases)
        EXPECT_EQ(report::percentile(c.sorted, c.p), c.want) << c.sorted.size() << " at " << c.p;
}

// The text must be a number from its first character to its last, so a space on either side
// refuses it. Zero is a real wait and must stay distinct from no value; 1e300 is finite but too
// long to sleep.
TEST(Report, HeadlessWaitTakesOnlyAWholeDecimalThatCanBeSlept) {
    struct Case {
        const char* value;
        std::optional<double> want;
    };
    const Case cases[] = {
        {nullptr, std::nullopt}, {"0.25", 0.25},          {"0", 0.0},           {"x", std::nullopt},
        {" 1", std::nullopt},    {"1 ", std::nullopt},    {"-1", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt},   {"1e300", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report::headless_wait(c.value), c.want) << (c.value ? c.value : "(unset)");
}

TEST(Report, ClosingLinesOfOneFrameAndOfAnimatingRuns) {
    report::FrameTimes one;
    one.add(0, 4.5, true);
    report::Closing c;
    c.frames = 1;
    // 12.25 is exact in binary, so this is a true tie, and it prints as 12.2, towards the even
    // digit.
    c.gpu_init_ms = 12.25;
    c.instances = 9;
    c.layout_nodes = 4;
    c.glyphs = 30;
    auto lines = report::closing_lines(c, one);
    ASSERT_EQ(lines.size(), 2u); // no dumped frames: no wall line
    EXPECT_EQ(lines[0],
              "quarn: 1 frames at 60 fps, gpu init 12.2 ms, first frame 4.50 ms, frame cpu mean 4.500 "
              "ms p50 4.500 p95 4.500 max 4.500, 9 instances");
    EXPECT_EQ(lines[1],
              "quarn: animating frames 0 (cpu p50 0.000 p95 0.000 ms), at-rest frames 0 (the window "
              "draws none; forced cpu p50 0.000 p95 0.000 ms), layout nodes 4, glyphs 30");

    // Sorted, these times are 1, 2, 3, 4, 10: p50 takes index 0.5 × 4 = 2, which is 3, and p95
    // takes index 3.8, rounded to 4, which is 10. The mean is (1 + 2 + 3 + 4) / 4 = 2.5.
    report::FrameTimes run;
    const double ms[] = {10, 1, 2, 3, 4};
    for (std::uint64_t n = 0; n < 5; ++n)
        run.add(n, ms[n], n % 2 == 1);
    // Frame 0 joins neither group: 1 and 3 animate, 2 and 4 rest. That is why the single-frame run
    // above reports 0 for both.
    EXPECT_EQ(run.animating.size() + run.at_rest.size(), 4u);
    c.frames = 5;
    c.fps = 29.97;
    // Dumped frames put the wall line in front and move the other two down by one; its rate is 5 /
    // 0.5 = 10.0.
    c.dumped = 5;
    c.wall_s = 0.5;
    lines = report::closing_lines(c, run);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "quarn: 5 frames in 0.50 s wall (10.0 frames/s)");
    // The mean leaves frame 0 out; the percentiles and the maximum don't.
    EXPECT_EQ(lines[1],
              "quarn: 5 frames at 29.97 fps, gpu init 12.2 ms, first frame 10.00 ms, frame cpu mean "
              "2.500 ms p50 3.000 p95 10.000 max 10.000, 9 instances");
}

TEST(Report, FirstPixelsLineHasItsSevenKeysInOrder) {
    report::FirstPixels r{1.5, 20.0, 40.25, 720 * 640 * 4, 0.125, 3.0, 7.0};
    EXPECT_EQ(report::first_pixels_line(r),
              "quarn-first-pixels {\"frame_cpu_ms\":1.5,\"gpu_init_ms\":20.0,\"headless_ms\":40.25,"
              "\"pixel_bytes\":1843200,\"readback_ms\":0.125,\"runtime_ms\":3.0,\"state_ms\":7.0}");
}

TEST(Runner, PixelSidesSaturateIntoAMessageInsteadOfOverflowing) {
    EXPECT_EQ(pixel_side(360, 2), 720u);
    EXPECT_EQ(pixel_side(100.25, 2), 201u); // 200.5 rounds away from zero
    EXPECT_EQ(pixel_side(8192, 2), 16384u);
    // The limit applies after scaling and rounding: 8192.5 × 2 = 16385 is one too many, 0.2 × 2 =
    // 0.4 rounds to 0, and 1e308 × 2 overflows to infinity.
    const double bad[][2] = {{8192.5, 2}, {360, 1e30},       {1e308, 2},
                             {0.2, 2},    {std::nan(""), 2}, {360, std::numeric_limits<double>::infinity()}};
    for (const auto& b : bad)
        EXPECT_FALSE(pixel_side(b[0], b[1])) << b[0] << " at " << b[1];
}

// These need no GPU: the device is pointed nowhere.
TEST(Runner, ListsAndRefusalsNeedNoDevice) {
    const std::string nowhere = "VK_ICD_FILENAMES=/nonexistent.json";
    DemoRun r = run_demo("--list-scenes", nowhere);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "start\nwide\nshort\ntext\nfiles\nlight\nvideo\n");
    // Windows: the main one, then the declared ones, each followed by its children.
    struct Windows {
        std::string args, out, err;
    };
    const Windows windows[] = {
        {"--list-windows", "main\n", ""},
        {"--list-windows windows", "main\ninspector\npalette\n", ""},
        {"--list-windows twin-windows", "", "empty or duplicate window key: tool\n"},
        {"--window nope --snap x.png windows", "", "no window nope; use --list-windows\n"},
        {"--desktop x.png --list-scenes windows", "",
         "--list-scenes lists one window's scenes; drop --desktop\n"},
    };
    for (const Windows& w : windows) {
        r = run_demo(w.args, nowhere);
        // An expected message implies status 2, and no message implies 0, so a row needs no status
        // of its own.
        EXPECT_EQ(r.status, w.err.empty() ? 0 : 2) << w.args;
        EXPECT_EQ(r.out, w.out) << w.args;
        EXPECT_EQ(r.err, w.err) << w.args;
    }
    r = run_demo("--scene nope --tree /dev/null", nowhere);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "no scene nope; scenes: start, wide, short, text, files, light, video\n");
    r = run_demo("--scale 1e30 --snap x.png", nowhere);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not 1 to 16384 pixels a side"), std::string::npos) << r.err;
    // The run's desktop comes from its script, before any device is asked for.
    const std::string script = "/tmp/quarn-runner-displays-" + std::to_string(::getpid()) + ".json";
    // The frame has three numbers where four are needed. The temporary stream closes at the end of
    // this statement, so the script is on disk before the demo starts.
    std::ofstream(script) << R"({"displays": [{"frame": [0, 0, 800]}], "events": []})";
    r = run_demo("--script " + script + " --tree /dev/null", nowhere);
    std::remove(script.c_str());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "script: display 0 needs \"frame\": [x, y, width, height]\n");
}
