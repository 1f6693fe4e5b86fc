// The demo's clip scene headless: video=CLIP plays on the virtual clock, so a snapshot at a
// time shows exactly the clip's picture at that time, fitted inside the window.

#include <gtest/gtest.h>

#include <cstdlib>

#include "../demo_run.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace clip_gpu_test {

// Red for a second, then blue for a second.
std::string red_then_blue(const Folder& dir) {
    const std::string clip = dir / "clip.mp4";
    const auto made = base::test_support::run_shell(
        std::string(FFMPEG_PROGRAM_PATH) +
        " -hide_banner -loglevel error -nostdin -y -f lavfi -i color=c=red:s=320x180:r=30:d=1 "
        "-f lavfi -i color=c=blue:s=320x180:r=30:d=1 -filter_complex '[0][1]concat=n=2:v=1:a=0' "
        "-c:v libx264 -pix_fmt yuv420p '" +
        clip + "' 2>&1");
    EXPECT_EQ(made.status, 0) << made.out;
    return clip;
}

TEST(ClipScene, ASnapshotShowsTheClipsPictureAtItsTime) {
    Folder dir;
    const std::string clip = red_then_blue(dir);
    struct Case {
        double at;
        int r, g, b;
    };
    // The clip loops: at 2.5 s it shows its first second again.
    const Case cases[] = {{0.5, 255, 0, 0}, {1.5, 0, 0, 255}, {2.5, 255, 0, 0}};
    for (const Case& c : cases) {
        const std::string png = dir / ("at" + std::to_string(c.at) + ".png");
        const DemoRun r = run_demo("'video=" + clip + "' --scene video --scale 1 --at " +
                                   std::to_string(c.at) + " --snap '" + png + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        auto image = quarn::testing::read_png(png, quarn::testing::Channels::Rgba);
        ASSERT_TRUE(image) << image.error().message;
        // The window's centre lies inside the fitted picture.
        const std::uint8_t* px =
            &image->pixels[(std::size_t(image->height / 2) * image->width + image->width / 2) * 4];
        EXPECT_NEAR(px[0], c.r, 12) << "at " << c.at;
        EXPECT_NEAR(px[1], c.g, 12) << "at " << c.at;
        EXPECT_NEAR(px[2], c.b, 12) << "at " << c.at;
    }
}

} // namespace clip_gpu_test
