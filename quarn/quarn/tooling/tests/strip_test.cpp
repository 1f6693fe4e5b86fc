/*
 * Checks the pictures cut from rendered frames: strips of many tiles and crops of a single
 * element. Regions in points become pixels, tile stacks a frame's regions, compose lays the tiles
 * out in a grid and write_strip saves that as a PNG. The crop tests find an element by key or
 * path, turn it into a pixel rectangle and copy its rows. Frames from numbered carry their own
 * coordinates as colours, so a pixel in the output tells where it came from. Bad options end the
 * process with status 2 and are run in a child.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "quarn/quarn/clipboard/png_check.hpp"
#include "quarn/quarn/testing/death.hpp"
#include "quarn/quarn/tooling/crop.hpp"
#include "quarn/quarn/tooling/strip.hpp"

using namespace quarn::tooling;
using strip::Image;
using strip::Region;

namespace {

// A frame whose every pixel says where it is: (x, y, frame number, 255).
Image numbered(std::uint32_t w, std::uint32_t h, std::uint8_t n) {
    Image f{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &f.rgba[(std::size_t(y) * w + x) * 4];
            // Coordinates are cut to a byte, so they stay unique for frames up to 256 pixels a
            // side.
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = n, p[3] = 255;
        }
    return f;
}

std::array<std::uint8_t, 4> px(const Image& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &img.rgba[(std::size_t(y) * img.w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The filler wherever no tile or region lies.
const std::array<std::uint8_t, 4> GREY = {128, 128, 128, 255};

// Gives nothing for a missing file, since the byte vector is then empty and check_png refuses it.
std::optional<quarn::clipboard::PngSize> png_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return quarn::clipboard::check_png(bytes);
}

} // namespace

TEST(Strip, RegionsArePointsTimesTheScale) {
    EXPECT_EQ(strip::to_pixels({10, 10, 100, 50}, 2), (Region{20, 20, 200, 100}));
    // Numbers are scaled and rounded one by one, then held to 32 bits: -6 becomes 0, 1.48 becomes
    // 1, 2.5 becomes 3 and 2e12 the largest value.
    EXPECT_EQ(strip::to_pixels({-3, 0.74f, 1.25f, 1e12f}, 2), (Region{0, 1, 3, UINT32_MAX}));
    // The gap is 4 points wide, so it grows with the scale.
    EXPECT_EQ(strip::gap_of(2), 8u);
    EXPECT_EQ(strip::gap_of(1.5f), 6u);
}

TEST(Strip, TwoRegionsStackWithAGap) {
    Image f = numbered(250, 250, 7);
    std::vector<Region> regions = {strip::to_pixels({10, 10, 100, 50}, 2),
                                   strip::to_pixels({0, 60, 40, 20}, 2)};
    // The regions are 200 x 100 and 80 x 40 pixels. The tile takes the wider width and the heights
    // plus the gap: 100 + 8 + 40 = 148. Its second region starts at row 108 and shows the frame
    // from row 120.
    Image t = strip::tile(f.rgba, f.w, f.h, regions, 8);
    EXPECT_EQ(t.w, 200u);
    EXPECT_EQ(t.h, 148u);
    EXPECT_EQ(px(t, 0, 0), (std::array<std::uint8_t, 4>{20, 20, 7, 255}));
    EXPECT_EQ(px(t, 199, 99), (std::array<std::uint8_t, 4>{219, 119, 7, 255}));
    EXPECT_EQ(px(t, 0, 100), GREY); // the gap
    EXPECT_EQ(px(t, 0, 108), (std::array<std::uint8_t, 4>{0, 120, 7, 255}));
    EXPECT_EQ(px(t, 80, 108), GREY); // right of the narrower region

    // A repeated region is drawn again rather than merged: 100 + 8 + 100 = 208.
    std::vector<Region> twice = {regions[0], regions[0]};
    Image two = strip::tile(f.rgba, f.w, f.h, twice, 8);
    EXPECT_EQ(two.w, 200u);
    EXPECT_EQ(two.h, 208u);
}

TEST(Strip, WithoutRegionsATileIsTheFrame) {
    Image f = numbered(5, 4, 1);
    Image t = strip::tile(f.rgba, f.w, f.h, {}, 8);
    EXPECT_EQ(t.rgba, f.rgba);
}

TEST(Strip, TwelveTilesMakeTwoRowsEndingInGrey) {
    std::vector<Image> tiles;
    for (std::uint8_t n = 0; n < 12; ++n)
        tiles.push_back(numbered(6, 4, n));
    // The gap is 2 and the row length 10. Tiles of 6 x 4 therefore start 8 pixels apart across and
    // 6 down, which puts tile 11 at (8, 6) and its last pixel at (13, 9).
    Image s = strip::compose(tiles, 2, 10);
    EXPECT_EQ(s.w, 10u * 6 + 9 * 2);
    EXPECT_EQ(s.h, 2u * 4 + 2);
    EXPECT_EQ(px(s, 0, 0)[2], 0);
    EXPECT_EQ(px(s, 9 * 8, 0)[2], 9);
    EXPECT_EQ(px(s, 6, 0), GREY);  // the gap between columns
    EXPECT_EQ(px(s, 0, 4), GREY);  // the gap between rows
    EXPECT_EQ(px(s, 0, 6)[2], 10); // the second row
    EXPECT_EQ(px(s, 8 + 5, 9)[2], 11);
    EXPECT_EQ(px(s, 2 * 8, 6), GREY); // the rest of the last row
    EXPECT_EQ(px(s, s.w - 1, s.h - 1), GREY);
}

TEST(Strip, ColumnsShrinkToTheTileCount) {
    std::vector<Image> tiles = {numbered(6, 4, 0), numbered(6, 4, 1), numbered(6, 4, 2)};
    // Five columns are allowed but three tiles exist, so the width is 3 * 6 + 2 * 2 = 22 with no
    // grey tail.
    Image s = strip::compose(tiles, 2, 5);
    EXPECT_EQ(s.w, 3u * 6 + 2 * 2);
    EXPECT_EQ(s.h, 4u);
    EXPECT_EQ(px(s, 16, 3)[2], 2);
}

TEST(Strip, WritesAPngAndNothingWithoutTiles) {
    auto dir = std::filesystem::path(testing::TempDir()) / "strip-test";
    // Clears what an earlier run may have left, which would spoil the check that none.png is
    // absent.
    std::filesystem::remove_all(dir);
    std::string none = (dir / "none.png").string();
    ASSERT_TRUE(strip::write_strip(none, {}, 8, 10).ok());
    EXPECT_FALSE(std::filesystem::exists(none));

    std::vector<Image> tiles = {numbered(6, 4, 0), numbered(6, 4, 1), numbered(6, 4, 2)};
    // The folder does not exist yet; write_strip has to make it.
    std::string path = (dir / "deeper" / "strip.png").string();
    ASSERT_TRUE(strip::write_strip(path, tiles, 2, 2).ok());
    EXPECT_EQ(png_size(path), (quarn::clipboard::PngSize{14, 10}));

    // strip.png is a file, so it cannot serve as a folder. This failure comes back as an error
    // value and does not end the run.
    std::string blocked = (dir / "deeper" / "strip.png" / "x.png").string();
    auto r = strip::write_strip(blocked, tiles, 2, 2);
    ASSERT_FALSE(r.ok());
    // rfind with position 0 tests that the message begins with the path.
    EXPECT_EQ(r.error().message.rfind(blocked + ": ", 0), 0u) << r.error().message;
    std::filesystem::remove_all(dir);
}

TEST(StripDeath, RegionsOutsideTheFrameEmptyOrTooManyTilesStopTheRun) {
    Image f = numbered(100, 50, 0);
    struct Case {
        std::function<void()> body;
        std::string line;
    };
    // The first region ends at 1 + 100 = 101 in a frame 100 wide, the second at row 51 of 50. The
    // wrapping one would end at 16 in 32 bits and look valid. A width of 0.2 points is 0.4 pixels
    // and rounds to none. For the budget, 2080 * 1360 * 4 bytes times 600 is about 6474.6 MiB.
    const Case cases[] = {
        {[&] {
             (void)strip::tile(f.rgba, 100, 50, std::vector<Region>{{1, 0, 100, 10}}, 8);
         },
         "--crop outside the frame"},
        {[&] {
             (void)strip::tile(f.rgba, 100, 50, std::vector<Region>{{0, 41, 10, 10}}, 8);
         },
         "--crop outside the frame"},
        // x + width wraps in 32 bits.
        {[&] {
             (void)strip::tile(f.rgba, 100, 50, std::vector<Region>{{0xFFFFFFF0u, 0, 0x20, 1}}, 8);
         },
         "--crop outside the frame"},
        {[&] {
             (void)strip::tile(f.rgba, 100, 50, std::vector<Region>{strip::to_pixels({10, 10, 0.2f, 5}, 2)},
                               8);
         },
         "--crop region is empty at this scale"},
        {[] { strip::check_budget(2080, 1360, 600); },
         "--strip would hold 6475 MiB of tiles; use --every or --crop"},
    };
    for (const auto& c : cases) {
        Death d = run_child(c.body);
        EXPECT_EQ(d.status, 2) << c.line;
        EXPECT_EQ(d.err, c.line + "\n");
    }
    // 189 such tiles take about 2039.5 MiB and still pass.
    EXPECT_EQ(run_child([] { strip::check_budget(2080, 1360, 189); }).status, 0);
}

TEST(Crop, ElementRectanglesAreCutToTheFrame) {
    struct Case {
        crop::Node node;
        std::optional<crop::Rect> want;
    };
    // Edges round outward so that partly covered pixels are kept: 10.2 to 30.2 points is 20.4 to
    // 60.4 pixels, taken as 20 to 61, a width of 41. Unlike a strip's region, a rectangle that
    // leaves the frame is cut, and one with nothing left gives no value.
    const Case cases[] = {
        {{std::nullopt, "a", 10.2f, 5, 20, 10, {}, false}, crop::Rect{20, 10, 41, 20}},
        {{std::nullopt, "a", -5, 0, 20, 10, {}, false}, crop::Rect{0, 0, 30, 20}},  // cut at 0
        {{std::nullopt, "a", 40, 0, 20, 10, {}, false}, crop::Rect{80, 0, 20, 20}}, // cut at W
        {{std::nullopt, "a", 50, 0, 20, 10, {}, false}, std::nullopt},              // wholly right
        {{std::nullopt, "a", 10, 10, 0, 10, {}, false}, std::nullopt},              // no width
    };
    for (const auto& c : cases)
        EXPECT_EQ(crop::pixel_rect(c.node, 100, 50, 2), c.want) << c.node.x;
}

TEST(Crop, CropTakesTheRectanglesRows) {
    Image f = numbered(10, 6, 3);
    auto out = crop::crop(f.rgba, f.w, {2, 1, 3, 2});
    ASSERT_EQ(out.size(), 3u * 2 * 4);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 1);
    // Byte 12 starts the second row, after 3 pixels of 4 bytes, so x is back at 2 and y has moved
    // to 2.
    EXPECT_EQ(out[12], 2);
    EXPECT_EQ(out[13], 2);
}

TEST(Crop, RowsAreCopiedWholeAndAReadPastTheFrameStops) {
    // A 4-pixel-wide frame of 4 rows whose bytes are their own offsets.
    std::vector<std::uint8_t> frame(4 * 4 * 4);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint8_t(i);
    std::vector<std::uint8_t> want;
    // A row is 16 bytes, so pixel (1, 1) starts at 16 + 4 = 20 and two pixels end before 28. The
    // next row lies 16 further on.
    for (std::uint8_t b = 20; b < 28; ++b)
        want.push_back(b);
    for (std::uint8_t b = 36; b < 44; ++b)
        want.push_back(b);
    EXPECT_EQ(crop::crop(frame, 4, {1, 1, 2, 2}), want);
    EXPECT_EQ(crop::crop(frame, 4, {0, 3, 4, 1}).size(), 16u) << "the last row, to the frame's last byte";
    // Row 3 from x = 1 would read bytes 52 to 67 of a 64-byte frame. In the next check the third
    // row would start at 64.
    EXPECT_DEATH((void)crop::crop(frame, 4, {1, 3, 4, 1}), "a crop row reaches past the frame");
    EXPECT_DEATH((void)crop::crop(frame, 4, {0, 2, 1, 3}), "a crop row reaches past the frame");
}

namespace {

// Builds options from a list of words; what parse_with_rest leaves in rest is dropped.
args::Args with(std::vector<std::string> argv) {
    std::vector<std::string> rest;
    return args::Args::parse_with_rest(std::move(argv), rest);
}

// A window of 50 x 25 points, the 100 x 50 frame at scale 2. The number before the flag is the
// parent's index in this list, and the flag marks a leaving element. Two elements share the key
// "list", one outside the stage at index 2 and one inside it, so the result shows where the search
// ran.
const std::vector<crop::Node> WINDOW = {
    {"root", "0", 0, 0, 50, 25, std::nullopt, false},
    {"list", "0/0", 0, 0, 10, 25, 0, false},
    {"playground-stage-+3", "0/1", 10, 0, 40, 25, 0, false},
    {"list", "0/1/0", 12, 2, 5, 5, 2, false},
    {"hidden", "0/1/1", 20, 2, 5, 5, 2, true},
    {"gone", "0/1/2", 60, 2, 5, 5, 2, false},
};

} // namespace

TEST(Crop, StageWholeWindowAndKeys) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<crop::Rect> want;
    };
    // No value means the whole frame is kept. --playground alone cuts to the stage and limits a
    // key to it, so "list" moves from the outer element to the one at (24, 4). --whole-window
    // lifts both effects.
    const Case cases[] = {
        {{"--snap", "s.png"}, std::nullopt},
        {{"--snap", "s.png", "--crop", "list"}, crop::Rect{0, 0, 20, 50}},
        {{"--snap", "s.png", "--crop", "0/1/0"}, crop::Rect{24, 4, 10, 10}},
        {{"--snap", "s.png", "--playground"}, crop::Rect{20, 0, 80, 50}},
        {{"--snap", "s.png", "--playground", "--crop", "list"}, crop::Rect{24, 4, 10, 10}},
        {{"--snap", "s.png", "--playground", "--whole-window"}, std::nullopt},
        {{"--snap", "s.png", "--playground", "--whole-window", "--crop", "list"}, crop::Rect{0, 0, 20, 50}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crop::resolve_key(WINDOW, with(c.argv), 100, 50, 2), c.want) << c.argv.size();

    // Without any stage a key searches the whole window.
    std::vector<crop::Node> plain(WINDOW.begin(), WINDOW.begin() + 2);
    EXPECT_EQ(crop::resolve_key(plain, with({"--snap", "s", "--playground", "--crop", "list"}), 100, 50, 2),
              (crop::Rect{0, 0, 20, 50}));
    // With no stage and no key there is nothing to cut to, so the frame stays whole.
    EXPECT_EQ(crop::resolve_key(plain, with({"--snap", "s", "--playground"}), 100, 50, 2), std::nullopt);

    // The first element named either way wins: a path met before an element keyed the same.
    const std::vector<crop::Node> shadowed = {
        {"root", "0", 0, 0, 50, 25, std::nullopt, false},
        {"first", "p", 0, 0, 10, 10, 0, false},
        {"p", "0/2", 20, 0, 10, 10, 0, false},
    };
    EXPECT_EQ(crop::resolve_key(shadowed, with({"--snap", "s", "--crop", "p"}), 100, 50, 2),
              (crop::Rect{0, 0, 20, 20}));

    // A leaving element is cut out only when nothing else has its name: a replaced card loses
    // to its replacement, a menu fading out can still be pictured.
    EXPECT_EQ(crop::resolve_key(WINDOW, with({"--snap", "s", "--crop", "hidden"}), 100, 50, 2),
              (crop::Rect{40, 4, 10, 10}));
    const std::vector<crop::Node> replaced = {
        {"root", "0", 0, 0, 50, 25, std::nullopt, false},
        {"card", "0/0", 0, 0, 10, 10, 0, true},
        {"card", "0/1", 20, 0, 10, 10, 0, false},
    };
    // The leaving card comes first in the list, yet the second one at x = 20 is taken.
    EXPECT_EQ(crop::resolve_key(replaced, with({"--snap", "s", "--crop", "card"}), 100, 50, 2),
              (crop::Rect{40, 0, 20, 20}));
}

TEST(CropDeath, TheThreeKeyMessages) {
    struct Case {
        std::vector<std::string> argv;
        std::string line;
    };
    // "root" exists but lies outside the stage, hence the longer message. "gone" is found, but
    // starts at pixel 120 of a frame 100 wide.
    const Case cases[] = {
        {{"--snap", "s", "--crop", "nothing"}, "--crop nothing: no element has that key or path"},
        {{"--snap", "s", "--playground", "--crop", "root"},
         "--crop root: no element on the playground's stage has that key or path; --whole-window searches "
         "the whole "
         "window"},
        {{"--snap", "s", "--crop", "gone"}, "--crop gone: the element is empty or outside the frame"},
    };
    for (const auto& c : cases) {
        Death d = run_child([&] { (void)crop::resolve_key(WINDOW, with(c.argv), 100, 50, 2); });
        EXPECT_EQ(d.status, 2) << c.line;
        EXPECT_EQ(d.err, c.line + "\n");
    }
}
