// Wide-gamut and high-dynamic-range clips shown in SDR: decoded exactly, played live, their
// pictures come out in BT.709 with the colour they were graded to (a colour inside SDR's range
// keeps its value through the tone map), and a surface takes the live ones.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/ffmpeg/player.hpp"
#include "quarn/quarn/video/ffmpeg/sdr.hpp"
#include "quarn/quarn/video/ffmpeg/tests/live.hpp"

namespace quarn::video::ffmpeg {
namespace {

using base::test_support::TempDir;

// The graded colour: dark enough (below 0.3 in linear light) to lie where the tone map keeps
// values as they are.
constexpr int R = 128, G = 32, B = 16;

// A flat 64 × 36 clip of the graded colour, stored 10-bit in BT.2020 with `curve`, tagged so.
std::string wide_clip(const std::filesystem::path& dir, const std::string& curve) {
    // 0x802010 is R, G, B in hex (128, 32, 16), so change them together. zscale converts the
    // pixels themselves, while the -color options only write the matching tags. `curve` goes to
    // both and names the file, so both must know the name.
    return testing::make_clip(dir, curve + ".mp4",
                              "-f lavfi -i \"color=c=0x802010:s=64x36:r=30:d=0.5,format=gbrp\" "
                              "-vf \"zscale=tin=709:min=gbr:pin=709:rin=full:t=" +
                                  curve +
                                  ":m=2020_ncl:p=2020:r=tv:npl=100,format=yuv420p10le\" "
                                  "-color_primaries bt2020 -color_trc " +
                                  curve + " -colorspace bt2020nc -c:v libx264 -crf 4");
}

// Each channel may be off by 4 of 255 (red passes from 124 to 132), which leaves room for the
// lossy encode, subsampled chroma and rounding.
void expect_graded(double r, double g, double b, const std::string& what) {
    EXPECT_NEAR(r, R, 4) << what;
    EXPECT_NEAR(g, G, 4) << what;
    EXPECT_NEAR(b, B, 4) << what;
}

// Two high-range curves, PQ and HLG, then BT.2020's own SDR curve, where only the gamut is wide.
const char* const CURVES[] = {"smpte2084", "arib-std-b67", "bt2020-10"};

TEST(Sdr, DecodedPicturesOfWideAndHighRangeClipsShowTheGradedColour) {
    TempDir dir("quarn-sdr");
    FfmpegBackend backend;
    for (const char* curve : CURVES) {
        auto probe = backend.probe(Source::path(wide_clip(dir.path, curve)), {}, false);
        ASSERT_TRUE(probe.ok()) << curve << ": " << probe.error().message;
        // The clip is 64 wide, so 0 and 32 ask for two sizes of the same picture; the centre is
        // found from the frame's own size, whichever comes back.
        for (std::uint32_t side : {0u, 32u}) {
            auto frame = probe->decoder->decode(0.1, side);
            ASSERT_TRUE(frame.ok()) << curve << ": " << frame.error().message;
            // Rows are packed without padding, four bytes a pixel, blue first. At 64 × 36 the
            // centre is (18 * 64 + 32) * 4 = 4736, with red at 4738.
            const std::size_t at = (std::size_t(frame->height / 2) * frame->width + frame->width / 2) * 4;
            expect_graded(frame->plane0[at + 2], frame->plane0[at + 1], frame->plane0[at],
                          std::string(curve) + (side ? ", poster" : ""));
        }
    }
}

TEST(Sdr, LivePicturesOfWideAndHighRangeClipsAreBt709ASurfaceTakes) {
    testing::disk_sound();
    TempDir dir("quarn-sdr");
    for (const char* curve : CURVES) {
        auto p = Player::start(Source::path(wide_clip(dir.path, curve)), {}, false);
        // Waiting for anything but Unknown lets a failed player end the wait at once, and the next
        // check then prints its reason.
        ASSERT_TRUE(testing::wait_until([&] { return p->readiness() != Readiness::Unknown; })) << curve;
        ASSERT_EQ(p->readiness(), Readiness::Ready) << curve << ": " << p->failure();
        std::optional<Picture> picture;
        // A pull may find no picture yet, so it is repeated; the one that succeeds stays in
        // `picture` for the checks below.
        ASSERT_TRUE(testing::wait_until([&] { return (picture = p->take_picture(0.1)).has_value(); }))
            << curve;
        // `f` refers into the frame that the push at the end gives away, so every read of it must
        // come before that push.
        const AVFrame& f = *picture->frame;
        // The reads below rely on NV12's layout, a luma plane and then one of interleaved Cb and
        // Cr, so another format has to stop the test here.
        ASSERT_EQ(f.format, AV_PIX_FMT_NV12) << curve;
        EXPECT_EQ(f.colorspace, AVCOL_SPC_BT709) << curve;
        EXPECT_EQ(f.color_trc, AVCOL_TRC_BT709) << curve;
        // BT.709, video range.
        const int x = f.width / 2, y = f.height / 2;
        // Undoes video range, 16 to 235 becoming 0 to 255. The graded colour is stored near luma
        // 60, Cb 111, Cr 171, which comes back as about 128, 32, 15.
        const double yy = (f.data[0][y * f.linesize[0] + x] - 16) * 255.0 / 219.0;
        // Chroma has half the rows and half the columns, two bytes per sample: pixel (32, 18)
        // reads row 9, byte 32. Rows step by linesize, which may exceed the width.
        const std::uint8_t* uv = f.data[1] + (y / 2) * f.linesize[1] + (x / 2) * 2;
        const double cb = (uv[0] - 128) * 255.0 / 224.0, cr = (uv[1] - 128) * 255.0 / 224.0;
        const double r = yy + 1.5748 * cr, b = yy + 1.8556 * cb;
        // Green is what remains of luma once the red and blue shares are taken out, divided by its
        // own weight.
        expect_graded(r, (yy - 0.2126 * r - 0.0722 * b) / 0.7152, b, curve);
        const native_surface::NativeSurface surface;
        EXPECT_TRUE(surface.push_pixel_buffer(std::move(picture->frame), 1, native_surface::IDENTITY).ok())
            << curve;
    }
}

// Other curves: those zscale knows are converted, BT.1361's is read as BT.709's (which it
// extends), and SMPTE 428's can't be shown and says so (the video then shows the grey
// placeholder).
TEST(Sdr, OtherCurvesAreConvertedWhereZscaleKnowsThem) {
    TempDir dir("quarn-sdr");
    FfmpegBackend backend;
    struct Case {
        const char* curve;
        bool shown;
    };
    const Case cases[] = {{"gamma22", true}, {"gamma28", true}, {"smpte240m", true}, {"log100", true},
                          {"log316", true},  {"bt1361e", true}, {"smpte428", false}};
    for (const Case& c : cases) {
        // The tag alone differs between these clips; the grey samples are not converted to the
        // curve, so each case tests how the same values are read.
        const std::string clip = testing::make_clip(
            dir.path, std::string(c.curve) + ".mp4",
            "-f lavfi -i color=c=gray:s=64x36:d=0.2 -c:v libx264 -pix_fmt yuv420p -color_trc " +
                std::string(c.curve));
        auto probe = backend.probe(Source::path(clip), {}, false);
        // The probe must succeed even for the curve that can't be shown; that error comes only
        // from decoding.
        ASSERT_TRUE(probe.ok()) << c.curve << ": " << probe.error().message;
        auto frame = probe->decoder->decode(0.05, 0);
        ASSERT_EQ(frame.ok(), c.shown) << c.curve;
        if (!c.shown) {
            EXPECT_TRUE(frame.error().message.starts_with("can't convert this video's colours: "))
                << frame.error().message;
            continue;
        }
        // Grey stays grey, somewhere in the middle however the curve reads it.
        const std::uint8_t* px =
            &frame->plane0[(std::size_t(frame->height / 2) * frame->width + frame->width / 2) * 4];
        EXPECT_NEAR(px[0], px[1], 2) << c.curve;
        EXPECT_NEAR(px[2], px[1], 2) << c.curve;
        EXPECT_NEAR(px[1], 128, 64) << c.curve;
    }
}

TEST(Sdr, PicturesThatShowAsTheyAreAreNotConverted) {
    native_surface::AvFramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 16;
    f->height = 16;
    ASSERT_GE(av_frame_get_buffer(f.get(), 0), 0);
    struct Case {
        AVColorSpace matrix;
        AVColorTransferCharacteristic curve;
        AVColorPrimaries primaries;
        bool as_is;
    };
    // The first four rows must pass through untouched. Each of the last four departs from the
    // plain BT.709 row in a single tag, so each tag alone must trigger a conversion.
    const Case cases[] = {
        {AVCOL_SPC_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, true},
        {AVCOL_SPC_BT709, AVCOL_TRC_BT709, AVCOL_PRI_BT709, true},
        {AVCOL_SPC_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_PRI_SMPTE170M, true},
        {AVCOL_SPC_BT709, AVCOL_TRC_IEC61966_2_1, AVCOL_PRI_BT709, true},
        {AVCOL_SPC_BT2020_NCL, AVCOL_TRC_BT709, AVCOL_PRI_BT709, false},
        {AVCOL_SPC_BT709, AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT709, false},
        {AVCOL_SPC_BT709, AVCOL_TRC_BT709, AVCOL_PRI_BT2020, false},
        {AVCOL_SPC_BT709, AVCOL_TRC_GAMMA28, AVCOL_PRI_BT709, false},
    };
    // One converter takes all rows in turn, so what it did for one set of tags must not carry over
    // to the next.
    ToSdr sdr;
    for (const Case& c : cases) {
        f->colorspace = c.matrix;
        f->color_trc = c.curve;
        f->color_primaries = c.primaries;
        auto out = sdr.convert(*f);
        ASSERT_TRUE(out.ok()) << c.matrix << " " << c.curve << " " << c.primaries << ": "
                              << out.error().message;
        // Passing through means getting the very same frame back, so the pointers are compared,
        // not the pixels.
        EXPECT_EQ(*out == f.get(), c.as_is) << c.matrix << " " << c.curve << " " << c.primaries;
        if (!c.as_is) {
            EXPECT_EQ((*out)->colorspace, AVCOL_SPC_BT709);
        }
    }
}

} // namespace
} // namespace quarn::video::ffmpeg
