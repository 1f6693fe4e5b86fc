/*
 * Checks a surface from the outside: frames go in through push_bytes or push_pixel_buffer, and the
 * tests read back latest_frame, the timing, the frame counts and the error. A refused push must
 * give its exact message and store nothing, so the tables pair each bad input with its text.
 * Further tests cover how transforms pack into an orientation, that the waker may call back into
 * the surface, how long a replaced frame lives, and which report wins when completions arrive
 * late. The decoder cases build real FFmpeg frames and then alter their tags, strides or size.
 */
#include "quarn/quarn/native_surface/native_surface.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using namespace quarn::native_surface;

// The plane lengths are passed apart from the dimensions and nothing is checked here, so a case
// can build a frame whose bytes don't fit its size.
FrameBytes bytes(uint32_t w, uint32_t h, bool nv12, size_t len0, size_t len1) {
    FrameBytes b;
    b.width = w;
    b.height = h;
    b.nv12 = nv12;
    b.plane0.assign(len0, 0x40);
    b.plane1.assign(len1, 0x80);
    return b;
}

TEST(SurfacePushBytes, ChecksSizeEvennessAndPlaneLengths) {
    struct Case {
        const char* name;
        FrameBytes frame;
        const char* error; // null: accepted
    };
    // BGRA takes width × height × 4 bytes and an empty second plane. NV12 takes width × height of
    // luma and half that of chroma: 16384x2 gives 32768 and 16384, 4x2 gives 8 and 4. The
    // oversized frame carries a matching length so that size alone refuses it, and the odd NV12
    // frame has wrong lengths too, which shows that evenness is checked first.
    const Case cases[] = {
        {"1x1 bgra", bytes(1, 1, false, 4, 0), nullptr},
        {"widest nv12", bytes(16384, 2, true, 32768, 16384), nullptr},
        {"tallest bgra", bytes(2, 16384, false, 2 * 16384 * 4, 0), nullptr},
        {"zero wide", bytes(0, 4, false, 0, 0), "video size must be 1..16384"},
        {"too tall", bytes(2, 16385, false, 2 * 16385 * 4, 0), "video size must be 1..16384"},
        {"odd nv12 before lengths", bytes(3, 2, true, 1, 1), "NV12 requires even dimensions"},
        {"bgra with a second plane", bytes(2, 2, false, 16, 1),
         "video plane length does not match dimensions"},
        {"short luma", bytes(4, 2, true, 7, 4), "video plane length does not match dimensions"},
        {"long chroma", bytes(4, 2, true, 8, 5), "video plane length does not match dimensions"},
    };
    for (const Case& c : cases) {
        NativeSurface s;
        // Pushing moves the frame away, so a copy goes in; the const table entry is still read
        // below for the expected kind.
        FrameBytes f = c.frame;
        // Neither value is derived from the bytes: they are set here to show that they reach the
        // stored frame unchanged.
        f.bt709 = true;
        f.transfer = Transfer::Bt709;
        auto r = s.push_bytes(std::move(f), 7);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
            auto latest = s.latest_frame();
            ASSERT_TRUE(latest) << c.name;
            EXPECT_EQ(latest->frame->kind, c.frame.nv12 ? FrameKind::Nv12VideoRange : FrameKind::Bgra)
                << c.name;
            EXPECT_EQ(latest->frame->orientation, IDENTITY);
            EXPECT_EQ(latest->frame->seq, 7u);
            EXPECT_TRUE(latest->frame->bt709);
            EXPECT_EQ(latest->frame->transfer, Transfer::Bt709);
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
            // The surface is new for each case, so having no frame proves that the refused push
            // stored nothing.
            EXPECT_FALSE(s.latest_frame()) << c.name;
        }
    }
}

TEST(SurfacePushBytes, AFailedPushLeavesTheStoredFrame) {
    NativeSurface s;
    ASSERT_TRUE(s.push_bytes(bytes(2, 2, false, 16, 0), 1).ok());
    // 2x2 BGRA needs 16 bytes; with 15 the push fails, and sequence 1 must still be the latest.
    EXPECT_FALSE(s.push_bytes(bytes(2, 2, false, 15, 0), 2).ok());
    EXPECT_EQ(s.latest_frame()->frame->seq, 1u);
}

TEST(SurfaceOrientation, QuarterTurnsAndFlipsPackOthersAreUpright) {
    struct Case {
        double a, b, c, d;
        Orientation want;
    };
    // The entries a, b, c, d pack as signed bytes from the lowest up. For 0, 1, -1, 0 the bytes
    // are 00, 01, FF, 00, which reads 0x00FF0100. Near-whole entries are rounded first: 0.9995
    // counts as 1, while 0.998 is 0.002 off and makes the whole transform upright.
    const Case cases[] = {
        {1, 0, 0, 1, IDENTITY},
        {0, 1, -1, 0, 0x00FF0100},
        {0, -1, 1, 0, 0x0001FF00},
        {-1, 0, 0, -1, 0xFF0000FF},
        {-1, 0, 0, 1, 0x010000FF}, // mirrored
        {0.9995, 0.0004, -0.0008, 1.0009, IDENTITY},
        {0.0004, 0.9995, -1.0009, 0, 0x00FF0100}, // within 0.001 of a quarter turn
        {0, 0.5, -1, 0, IDENTITY},                // a shear
        {2, 0, 0, 2, IDENTITY},                   // a scale
        {0.998, 0, 0, 1, IDENTITY},               // too far from a whole number
        {1, 1, 0, 1, IDENTITY},                   // neither diagonal nor anti-diagonal
        {0, 0, 0, 0, IDENTITY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orientation_from_transform(c.a, c.b, c.c, c.d), c.want)
            << c.a << " " << c.b << " " << c.c << " " << c.d;
    // Unpacking takes byte i as a signed number, so the 0xFF in byte 2 comes back as -1, not 255.
    EXPECT_EQ(orientation_entry(0x00FF0100, 0), 0);
    EXPECT_EQ(orientation_entry(0x00FF0100, 1), 1);
    EXPECT_EQ(orientation_entry(0x00FF0100, 2), -1);
    EXPECT_EQ(orientation_entry(0x00FF0100, 3), 0);
}

TEST(SurfaceWaker, RunsAfterEveryStoredFrameOutsideTheLock) {
    // The waker reads the surface and pushes once more: under the surface's lock this would
    // deadlock.
    NativeSurface::Options options;
    std::vector<uint64_t> seen;
    // The waker has to be in the options before the surface is built, so it reaches the surface
    // through a pointer that is filled in before the first push.
    NativeSurface* self = nullptr;
    options.waker = [&] {
        seen.push_back(self->latest_frame()->frame->seq);
        // Only the first wake pushes again; without this test each push would wake another one
        // without end.
        if (seen.size() == 1) {
            ASSERT_TRUE(self->push_bytes(bytes(1, 1, false, 4, 0), 2).ok());
        }
    };
    NativeSurface s(std::move(options));
    self = &s;
    ASSERT_TRUE(s.push_bytes(bytes(1, 1, false, 4, 0), 1).ok());
    // The second push runs inside the first one's waker, and both wakes are over by the time the
    // outer push returns.
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2}));
    EXPECT_FALSE(s.push_bytes(bytes(1, 1, false, 3, 0), 3).ok());
    EXPECT_EQ(seen.size(), 2u); // nothing stored, nobody woken
}

TEST(SurfaceFrames, AReplacedFrameLivesWhileTheRendererHoldsIt) {
    NativeSurface s;
    ASSERT_TRUE(s.push_bytes(bytes(1, 1, false, 4, 0), 1).ok());
    // Holds the frame itself, as a renderer does while drawing, so the next push can't free its
    // bytes.
    std::shared_ptr<const Frame> held = s.latest_frame()->frame;
    std::weak_ptr<const Frame> watch = held;
    ASSERT_TRUE(s.push_bytes(bytes(1, 1, false, 4, 0), 2).ok());
    EXPECT_EQ(held->seq, 1u);
    EXPECT_EQ(std::get<Frame::Bytes>(held->planes).plane0.size(), 4u);
    EXPECT_EQ(s.latest_frame()->frame->seq, 2u);
    held.reset();
    // The test's reference was the last one: the surface must let go of a frame when it is
    // replaced, or old frames would pile up.
    EXPECT_TRUE(watch.expired());
    // A copy of the handle is the same surface.
    NativeSurface copy = s;
    EXPECT_EQ(copy.identity(), s.identity());
    EXPECT_EQ(copy.latest_frame()->frame->seq, 2u);
    EXPECT_NE(NativeSurface().identity(), s.identity());
}

TEST(SurfaceTiming, CountsEachReportAndNeverMovesBack) {
    std::vector<FrameTiming> observed;
    NativeSurface::Options options;
    options.timing_observer = [&](const FrameTiming& t) { observed.push_back(t); };
    NativeSurface s(std::move(options));
    const auto t0 = Clock::now();
    const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    const auto report = [](Clock::time_point submitted, std::optional<Clock::time_point> completed,
                           uint64_t seq) {
        FrameTiming t;
        t.submitted = submitted;
        t.completed = completed;
        t.seq = seq;
        return t;
    };
    // A report without a completion time counts as submitted, one with it as completed. The four
    // reports here give two of each, and the observer hears all four, even the one that doesn't
    // become the current timing.
    s.report_timing(report(at(10), std::nullopt, 1));
    s.report_timing(report(at(20), std::nullopt, 2));
    // The first frame's completion arrives after the second was submitted.
    FrameTiming late = report(at(10), at(25), 1);
    late.gpu_start = 1.0;
    late.gpu_end = 1.5;
    s.report_timing(late);
    // The late report was submitted at 10 ms, before the stored one's 20 ms, so it is counted and
    // observed but doesn't replace the stored timing.
    EXPECT_EQ(s.timing()->seq, 2u);
    EXPECT_FALSE(s.timing()->completed);
    // The same instant: the later call wins.
    s.report_timing(report(at(20), at(30), 2));
    EXPECT_EQ(s.timing()->completed, at(30));
    EXPECT_EQ(s.frames_submitted(), 2u);
    EXPECT_EQ(s.frames_completed(), 2u);
    ASSERT_EQ(observed.size(), 4u);
    EXPECT_EQ(observed[2].gpu_end, 1.5);
}

TEST(SurfaceErrors, TheRenderersFailureIsKeptUntilCleared) {
    NativeSurface s;
    EXPECT_FALSE(s.error());
    s.set_error("video dimensions exceed this GPU device's texture limit");
    EXPECT_EQ(s.error(), "video dimensions exceed this GPU device's texture limit");
    s.set_error(std::nullopt);
    EXPECT_FALSE(s.error());
}

// A decoder's frame with its own buffers.
AvFramePtr av_frame(AVPixelFormat format, int w, int h) {
    AvFramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    // FFmpeg needs the format and size set before it allocates. Alignment 0 lets it choose, so a
    // line size may be wider than the picture's row.
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    return f;
}

TEST(SurfacePixelBuffer, FormatMatrixAndTransferAreReadFromTheFrame) {
    struct Case {
        const char* name;
        AVPixelFormat format;
        int w, h;
        AVColorRange range;
        AVColorSpace matrix;
        AVColorTransferCharacteristic trc;
        // Compared only when `error` is null; refused cases leave it empty.
        Inspected want;
        const char* error;
    };
    const auto ok = [](uint32_t w, uint32_t h, FrameKind k, bool bt709, Transfer trc) {
        return Inspected{w, h, k, bt709, trc};
    };
    // An explicit matrix wins over the size: SMPTE170M at 1080p stays BT.601. With nothing
    // attached, 1080 lines give BT.709 and 576 give BT.601, and an unspecified range is taken as
    // video range. The fallback curve depends on the format: BT.709 for NV12, sRGB for BGRA.
    const Case cases[] = {
        {"1080p video range, nothing attached", AV_PIX_FMT_NV12, 1920, 1080, AVCOL_RANGE_UNSPECIFIED,
         AVCOL_SPC_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED,
         ok(1920, 1080, FrameKind::Nv12VideoRange, true, Transfer::Bt709), nullptr},
        {"576p is BT.601", AV_PIX_FMT_NV12, 720, 576, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED,
         AVCOL_TRC_UNSPECIFIED, ok(720, 576, FrameKind::Nv12VideoRange, false, Transfer::Bt709), nullptr},
        {"full range, BT.709 said", AV_PIX_FMT_NV12, 64, 32, AVCOL_RANGE_JPEG, AVCOL_SPC_BT709,
         AVCOL_TRC_BT709, ok(64, 32, FrameKind::Nv12FullRange, true, Transfer::Bt709), nullptr},
        {"BT.601 said at 1080p", AV_PIX_FMT_NV12, 1920, 1080, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M,
         AVCOL_TRC_IEC61966_2_1, ok(1920, 1080, FrameKind::Nv12VideoRange, false, Transfer::Srgb), nullptr},
        {"SD's curve is BT.709's", AV_PIX_FMT_NV12, 720, 480, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M,
         AVCOL_TRC_SMPTE170M, ok(720, 480, FrameKind::Nv12VideoRange, false, Transfer::Bt709), nullptr},
        {"bgra without attachments is sRGB", AV_PIX_FMT_BGRA, 3, 5, AVCOL_RANGE_UNSPECIFIED,
         AVCOL_SPC_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, ok(3, 5, FrameKind::Bgra, false, Transfer::Srgb),
         nullptr},
        {"packed 4:2:2",
         AV_PIX_FMT_YUYV422,
         16,
         16,
         AVCOL_RANGE_MPEG,
         AVCOL_SPC_BT709,
         AVCOL_TRC_BT709,
         {},
         "unsupported frame format yuyv422; use BGRA or NV12"},
        {"odd nv12",
         AV_PIX_FMT_NV12,
         15,
         16,
         AVCOL_RANGE_MPEG,
         AVCOL_SPC_BT709,
         AVCOL_TRC_BT709,
         {},
         "NV12 requires two planes and even dimensions"},
        {"BT.2020 matrix",
         AV_PIX_FMT_NV12,
         16,
         16,
         AVCOL_RANGE_MPEG,
         AVCOL_SPC_BT2020_NCL,
         AVCOL_TRC_BT709,
         {},
         "unsupported YCbCr matrix; use BT.601 or BT.709"},
        {"PQ transfer",
         AV_PIX_FMT_NV12,
         16,
         16,
         AVCOL_RANGE_MPEG,
         AVCOL_SPC_BT709,
         AVCOL_TRC_SMPTE2084,
         {},
         "unsupported transfer function; use sRGB or BT.709 (HDR is not supported)"},
    };
    for (const Case& c : cases) {
        AvFramePtr f = av_frame(c.format, c.w, c.h);
        ASSERT_TRUE(f) << c.name;
        f->color_range = c.range;
        f->colorspace = c.matrix;
        f->color_trc = c.trc;
        NativeSurface s;
        // The orientation is deliberately not the identity, so the check below shows that the
        // caller's value is kept. The push takes the frame, and `f` must not be read after it.
        auto r = s.push_pixel_buffer(std::move(f), 9, 0x00FF0100);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
            EXPECT_FALSE(s.latest_frame());
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
        // The reference outlives the result of latest_frame() because the surface still holds the
        // frame and nothing is pushed meanwhile.
        const Frame& frame = *s.latest_frame()->frame;
        EXPECT_EQ((Inspected{frame.width, frame.height, frame.kind, frame.bt709, frame.transfer}), c.want)
            << c.name;
        EXPECT_EQ(frame.orientation, 0x00FF0100u);
        EXPECT_EQ(frame.seq, 9u);
    }
}

TEST(SurfacePixelBuffer, PlanesThatCannotBeReadInPlaceAreRefused) {
    // Rows shorter than the picture, or bottom-up rows, would be read past the frame's memory.
    AvFramePtr f = av_frame(AV_PIX_FMT_NV12, 64, 32);
    ASSERT_TRUE(f);
    // A 64-pixel-wide NV12 chroma row holds 32 pairs of two bytes, so it needs 64 bytes; 32 is
    // half a row.
    f->linesize[1] = 32;
    EXPECT_FALSE(inspect_pixel_buffer(*f).ok());
    f = av_frame(AV_PIX_FMT_BGRA, 8, 8);
    // Makes FFmpeg's bottom-up layout: data points at the last of the 8 rows and the stride runs
    // backwards. With a line size of 32, data moves on by 224 bytes.
    f->data[0] += f->linesize[0] * 7;
    f->linesize[0] = -f->linesize[0];
    auto r = inspect_pixel_buffer(*f);
    // The line size must be positive again before data is moved back; with the sign still
    // reversed, the subtraction would push the pointer further on.
    f->linesize[0] = -f->linesize[0];
    f->data[0] -= f->linesize[0] * 7;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "video planes must be top-down rows at least the picture's width");
    f = av_frame(AV_PIX_FMT_BGRA, 8, 8);
    // One past the largest size. The width is put back to 8 below, so the same frame then passes
    // and the size alone was at fault.
    f->width = 16385;
    EXPECT_EQ(inspect_pixel_buffer(*f).error().message, "invalid video dimensions");
    f->width = 8;
    // The frame's planes are what is read: a row starts at data, one line size apart.
    ASSERT_TRUE(inspect_pixel_buffer(*f).ok());
    NativeSurface s;
    // Taken before the move so the planes can be compared afterwards; it stays valid only as long
    // as the pushed frame keeps the AVFrame alive.
    AVFrame* raw = f.get();
    ASSERT_TRUE(s.push_pixel_buffer(std::move(f), 1, IDENTITY).ok());
    const Frame::Plane p = s.latest_frame()->frame->plane(0);
    // Equal pointers prove that the push didn't copy the pixels.
    EXPECT_EQ(p.data, raw->data[0]);
    EXPECT_EQ(p.stride, size_t(raw->linesize[0]));
}

} // namespace
