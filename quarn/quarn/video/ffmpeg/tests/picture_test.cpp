// Pictures decoded exactly at a time: the frame showing at t whichever way the times move, the
// track's turn applied as FFmpeg's own player applies it, posters fitted to 1920, and damaged
// media answered with errors.

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/ffmpeg/picture.hpp"
#include "quarn/quarn/video/ffmpeg/tests/clips.hpp"

namespace quarn::video::ffmpeg {
namespace {

using base::test_support::TempDir;

// The index the counting clip's picture shows, read at its centre.
int shown_index(const native_surface::FrameBytes& f) {
    const std::size_t at = (std::size_t(f.height / 2) * f.width + f.width / 2) * 4;
    return testing::index_of(f.plane0[at + 2], f.plane0[at + 1]);
}

PictureDecoder& picture_decoder(std::unique_ptr<FrameDecoder>& d) { return static_cast<PictureDecoder&>(*d); }

TEST(MediaPicture, TheFrameShowingAtEachTime) {
    TempDir dir("quarn-picture");
    FfmpegBackend backend;
    auto probe = backend.probe(Source::path(testing::counting_clip(dir.path)), {}, false);
    ASSERT_TRUE(probe.ok()) << probe.error().message;
    struct Case {
        double t;
        int index;
    };
    // Forward within a group of pictures, back across groups, past the end and back to 0.
    const Case cases[] = {{0.98333, 29}, {0.999, 29}, {1.0001, 30}, {0.0166, 0}, {1.5, 45},
                          {0.4, 12},     {0.39, 11},  {1.99, 59},   {5.0, 59},   {0.0, 0}};
    for (const Case& c : cases) {
        auto frame = probe->decoder->decode(c.t, 0);
        ASSERT_TRUE(frame.ok()) << c.t << ": " << frame.error().message;
        EXPECT_EQ(frame->width, 64u);
        EXPECT_EQ(frame->height, 36u);
        EXPECT_FALSE(frame->nv12);
        EXPECT_TRUE(frame->bt709);
        EXPECT_EQ(shown_index(*frame), c.index) << "at " << c.t;
    }
}

// A headless recording asks for every frame in turn: each one decodes once, with no seek.
TEST(MediaPicture, SteppingForwardDecodesOnWithoutSeeking) {
    TempDir dir("quarn-picture");
    FfmpegBackend backend;
    auto probe = backend.probe(Source::path(testing::counting_clip(dir.path)), {}, false);
    ASSERT_TRUE(probe.ok()) << probe.error().message;
    for (int i = 0; i < 60; ++i) {
        auto frame = probe->decoder->decode((i + 0.5) / 30, 0);
        ASSERT_TRUE(frame.ok()) << i << ": " << frame.error().message;
        EXPECT_EQ(shown_index(*frame), i);
    }
    EXPECT_EQ(picture_decoder(probe->decoder).frames_decoded(), 60u);
    EXPECT_EQ(picture_decoder(probe->decoder).seeks(), 0u);
    // The same time again decodes nothing; going back seeks once.
    ASSERT_TRUE(probe->decoder->decode(59.5 / 30, 0).ok());
    EXPECT_EQ(picture_decoder(probe->decoder).frames_decoded(), 60u);
    ASSERT_TRUE(probe->decoder->decode(0.5 / 30, 0).ok());
    EXPECT_EQ(picture_decoder(probe->decoder).seeks(), 1u);
}

TEST(MediaPicture, ATurnedTrackComesUprightAsFfmpegShowsIt) {
    TempDir dir("quarn-picture");
    const std::string clip = testing::turned_clip(dir.path);
    FfmpegBackend backend;
    auto probe = backend.probe(Source::path(clip), {}, false);
    ASSERT_TRUE(probe.ok()) << probe.error().message;
    auto frame = probe->decoder->decode(0.0, 0);
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    ASSERT_EQ(frame->width, 1080u);
    ASSERT_EQ(frame->height, 1920u);
    // FFmpeg's program turns the picture by the same display matrix.
    const auto ran = base::test_support::run_shell(std::string(FFMPEG_PROGRAM_PATH) +
                                                   " -hide_banner -loglevel error -nostdin -i '" + clip +
                                                   "' -frames:v 1 -f rawvideo -pix_fmt bgra -");
    ASSERT_EQ(ran.status, 0);
    ASSERT_EQ(ran.out.size(), frame->plane0.size());
    std::size_t far = 0;
    for (std::size_t i = 0; i < ran.out.size(); ++i)
        far += std::abs(int(std::uint8_t(ran.out[i])) - int(frame->plane0[i])) > 24;
    // Only the blue quarter's edge may differ by more, where chroma is shared between pixels.
    EXPECT_LT(far, ran.out.size() / 200);
    // The blue quarter lies at the bottom left.
    const auto blue_at = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t at = (std::size_t(y) * frame->width + x) * 4;
        return frame->plane0[at] > 200 && frame->plane0[at + 2] < 60;
    };
    EXPECT_TRUE(blue_at(100, 1800));
    EXPECT_FALSE(blue_at(1000, 1800));
    EXPECT_FALSE(blue_at(100, 100));
}

TEST(MediaPicture, FittedSizes) {
    using native_surface::IDENTITY;
    constexpr native_surface::Orientation QUARTER = 0x0001FF00; // a = 0, b = -1, c = 1, d = 0
    struct Case {
        std::uint32_t w, h;
        native_surface::Orientation o;
        std::uint32_t max_side;
        Size fitted;
    };
    const Case cases[] = {
        {3840, 2160, IDENTITY, 1920, {1920, 1080}}, {3840, 2160, QUARTER, 1920, {1080, 1920}},
        {1920, 1080, QUARTER, 1920, {1080, 1920}},  {64, 36, IDENTITY, 1920, {64, 36}},
        {3840, 2160, IDENTITY, 0, {3840, 2160}},    {10000, 3, IDENTITY, 1920, {1920, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitted_size(c.w, c.h, c.o, c.max_side), c.fitted)
            << c.w << " × " << c.h << " in " << c.max_side;
}

TEST(MediaPicture, PostersFitInside1920) {
    TempDir dir("quarn-picture");
    const std::string big = testing::make_clip(dir.path, "big.mp4",
                                               "-f lavfi -i testsrc=s=3840x2160:r=30:d=0.1 -c:v libx264 "
                                               "-preset ultrafast -pix_fmt yuv420p");
    FfmpegBackend backend;
    for (const std::string& clip : {big, testing::turned_clip(dir.path)}) {
        auto probe = backend.probe(Source::path(clip), {}, false);
        ASSERT_TRUE(probe.ok()) << probe.error().message;
        auto poster = probe->decoder->decode(0.0, POSTER_SIDE);
        ASSERT_TRUE(poster.ok()) << poster.error().message;
        EXPECT_EQ(std::max(poster->width, poster->height), 1920u) << clip;
        EXPECT_EQ(poster->plane0.size(), std::size_t(poster->width) * poster->height * 4);
    }
}

// No surface takes a side above 16384: such a picture is refused before its pixels are made.
TEST(MediaPicture, PicturesBeyondTheSurfaceLimitAreRefused) {
    TempDir dir("quarn-picture");
    const std::string wide =
        testing::make_clip(dir.path, "wide.mov", "-f lavfi -i color=c=red:s=16400x16:r=5:d=0.2 -c:v png");
    FfmpegBackend backend;
    auto probe = backend.probe(Source::path(wide), {}, false);
    ASSERT_TRUE(probe.ok()) << probe.error().message;
    EXPECT_EQ(probe->info.size, (Size{16400, 16}));
    auto frame = probe->decoder->decode(0.0, 0);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().message, "decoded a frame of 16400 × 16 pixels");
    // A poster is scaled down first, so it still comes.
    auto poster = probe->decoder->decode(0.0, POSTER_SIDE);
    ASSERT_TRUE(poster.ok()) << poster.error().message;
    EXPECT_EQ(poster->width, 1920u);
}

// Damaged media are outside input: every picture is an answer or an error, never a crash.
TEST(MediaPicture, DamagedMediaGiveErrorsNotCrashes) {
    TempDir dir("quarn-picture");
    const std::string counting = testing::counting_clip(dir.path);
    std::string bytes = base::test_support::run_shell("cat '" + counting + "'").out;
    const std::string damaged = (dir.path / "damaged.mp4").string();
    // Overwrite much of the picture data, past the headers at the front.
    for (std::size_t i = bytes.size() / 4; i < bytes.size() * 3 / 4; i += 7)
        bytes[i] = char(i * 31);
    std::ofstream(damaged, std::ios::binary) << bytes;
    const std::string cut = (dir.path / "cut.mp4").string();
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    FfmpegBackend backend;
    for (const std::string& clip : {damaged, cut}) {
        auto probe = backend.probe(Source::path(clip), {}, false);
        if (!probe.ok())
            continue;
        for (double t : {0.0, 0.5, 1.9, 0.2})
            (void)probe->decoder->decode(t, 0);
    }
}

} // namespace
} // namespace quarn::video::ffmpeg
