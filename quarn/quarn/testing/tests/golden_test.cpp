// The golden check: a picture within the tolerance passes, one past the allowed share fails the
// test and leaves the picture and its differences to look at, and update mode rewrites the golden.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "quarn/quarn/testing/golden.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarn::testing;

struct Places {
    fs::path dir = fs::path(::testing::TempDir()) / ("quarn-golden-" + std::to_string(::getpid()));
    Places() {
        fs::create_directories(dir / "golden");
        fs::create_directories(dir / "actual");
    }
    ~Places() { fs::remove_all(dir); }
    GoldenPlaces at() const { return {(dir / "golden").string(), (dir / "actual").string()}; }
};

// 40 × 25 grey pixels: 1,000, so 0.1 % allows one pixel.
std::vector<std::uint8_t> picture(std::uint8_t grey) { return std::vector<std::uint8_t>(40 * 25 * 4, grey); }

TEST(Golden, OnlyAPicturePastTheAllowedShareFails) {
    const Places places;
    const auto golden = picture(100);
    ASSERT_TRUE(write_png(places.at().golden_dir + "/g.png", {40, 25, Channels::Rgba, golden}));

    auto near = picture(102); // every sample within 2/255
    near[0] = 200;            // and one pixel far off: still allowed
    expect_matches_golden("g", {40, 25, Channels::Rgba, near}, places.at());
    EXPECT_FALSE(fs::exists(places.dir / "actual" / "g.actual.png"));

    auto off = picture(100);
    off[0] = off[4] = 200; // two pixels
    EXPECT_NONFATAL_FAILURE(expect_matches_golden("g", {40, 25, Channels::Rgba, off}, places.at()),
                            "2 pixels differ by more than 2/255 (at most 1 may; by up to 100/255)");
    EXPECT_TRUE(fs::exists(places.dir / "actual" / "g.actual.png"));
    EXPECT_TRUE(fs::exists(places.dir / "actual" / "g.diff.png"));

    EXPECT_NONFATAL_FAILURE(expect_matches_golden("missing", {40, 25, Channels::Rgba, golden}, places.at()),
                            "missing: ");
}

TEST(Golden, UpdateModeRewritesTheGolden) {
    const Places places;
    ASSERT_TRUE(write_png(places.at().golden_dir + "/g.png", {40, 25, Channels::Rgba, picture(0)}));
    ::setenv("QUARN_UPDATE_GOLDENS", "1", 1);
    expect_matches_golden("g", {40, 25, Channels::Rgba, picture(7)}, places.at());
    ::unsetenv("QUARN_UPDATE_GOLDENS");
    const auto back = read_png(places.at().golden_dir + "/g.png", Channels::Rgba);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, picture(7));
}

} // namespace
