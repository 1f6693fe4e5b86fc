// Native surfaces drawn among the instances: colour conversion, placement, orientation, what
// is uploaded, and failures left on the surface.

#include <gtest/gtest.h>

#include <cmath>

#include "harness.hpp"
#include "lists.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/render/surface_renderer.hpp"

extern "C" {
#include <libavutil/frame.h>
}

// Named: the test sources are compiled in batches, and anonymous namespaces would meet.
namespace surface_tests {

using namespace harness;
using namespace quarn::native_surface;
using quarn::gpu::Format;
using VideoFrame = quarn::native_surface::Frame;

struct Rgb {
    float r, g, b; // encoded, 0..1
};

// The frame's colours: 75 % bars, then black.
const Rgb BARS[8] = {{0.75f, 0.75f, 0.75f}, {0.75f, 0.75f, 0}, {0, 0.75f, 0.75f}, {0, 0.75f, 0},
                     {0.75f, 0, 0.75f},     {0.75f, 0, 0},     {0, 0, 0.75f},     {0, 0, 0}};

uint8_t to_byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); }

struct Nv12 {
    std::vector<uint8_t> luma, chroma;
};

// Bars of `bar` pixels across a width × height frame, in the given matrix and range.
Nv12 colour_bars(uint32_t width, uint32_t height, uint32_t bar, bool bt709, bool full) {
    const float kr = bt709 ? 0.2126f : 0.299f, kb = bt709 ? 0.0722f : 0.114f;
    Nv12 out{std::vector<uint8_t>(size_t(width) * height), std::vector<uint8_t>(size_t(width) * height / 2)};
    for (uint32_t x = 0; x < width; ++x) {
        const Rgb c = BARS[std::min<uint32_t>(x / bar, 7)];
        const float y = kr * c.r + (1 - kr - kb) * c.g + kb * c.b;
        const float cb = (c.b - y) / (2 * (1 - kb)), cr = (c.r - y) / (2 * (1 - kr));
        const uint8_t y8 = to_byte(full ? 255 * y : 16 + 219 * y);
        const uint8_t cb8 = to_byte(128 + (full ? 255 : 224) * cb),
                      cr8 = to_byte(128 + (full ? 255 : 224) * cr);
        for (uint32_t row = 0; row < height; ++row) {
            out.luma[size_t(row) * width + x] = y8;
            if (row % 2 == 0 && x % 2 == 0) {
                out.chroma[size_t(row / 2) * width + x] = cb8;
                out.chroma[size_t(row / 2) * width + x + 1] = cr8;
            }
        }
    }
    return out;
}

// The same bars as a decoder's frame, its rows padded past the picture.
AvFramePtr av_bars(uint32_t width, uint32_t height, uint32_t bar, bool bt709, bool full) {
    AvFramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_NV12;
    f->width = int(width);
    f->height = int(height);
    f->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    f->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    f->color_trc = bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_IEC61966_2_1;
    if (av_frame_get_buffer(f.get(), 64) < 0)
        return nullptr;
    const Nv12 bars = colour_bars(width, height, bar, bt709, full);
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(f->data[0] + size_t(row) * size_t(f->linesize[0]), bars.luma.data() + size_t(row) * width,
                    width);
    for (uint32_t row = 0; row < height / 2; ++row)
        std::memcpy(f->data[1] + size_t(row) * size_t(f->linesize[1]),
                    bars.chroma.data() + size_t(row) * width, width);
    return f;
}

FrameBytes bytes_bars(uint32_t width, uint32_t height, uint32_t bar, bool bt709) {
    Nv12 bars = colour_bars(width, height, bar, bt709, false);
    FrameBytes f;
    f.plane0 = std::move(bars.luma);
    f.plane1 = std::move(bars.chroma);
    f.width = width;
    f.height = height;
    f.bt709 = bt709;
    f.transfer = bt709 ? Transfer::Bt709 : Transfer::Srgb;
    f.nv12 = true;
    return f;
}

// A BGRA picture of four quarters: red top left, green top right, blue bottom left, yellow
// bottom right, so each turn and flip puts a different colour in a corner.
FrameBytes quarters(uint32_t w, uint32_t h) {
    FrameBytes f;
    f.width = w;
    f.height = h;
    f.plane0.resize(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const uint8_t r = (!right && !bottom) || (right && bottom) ? 255 : 0;
            const uint8_t g = right ? 255 : 0;
            const uint8_t b = bottom && !right ? 255 : 0;
            uint8_t* p = &f.plane0[(size_t(y) * w + x) * 4];
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 255;
        }
    return f;
}

// An opaque white 2 × 2 BGRA frame.
FrameBytes white() {
    FrameBytes f;
    f.width = f.height = 2;
    f.plane0.assign(16, 255);
    return f;
}

SurfaceDraw draw_of(const NativeSurface& s, F4 rect, uint32_t at = 0) {
    SurfaceDraw d{s};
    d.rect[0] = rect.x;
    d.rect[1] = rect.y;
    d.rect[2] = rect.z;
    d.rect[3] = rect.w;
    d.at_instance = at;
    return d;
}

struct Surfaces : ::testing::Test {
    Renderer renderer{gpu().device, Format::Rgba8Srgb};
    GlyphAtlas atlas;
    std::vector<uint8_t> frame(const std::vector<Instance>& list, const std::vector<SurfaceDraw>& draws,
                               uint32_t w = 256, uint32_t h = 256,
                               F4 clear = harness::colour(0.9f, 0.9f, 0.88f)) {
        renderer.prepare_surfaces(draws, w, h);
        renderer.prepare(atlas, list, w, h);
        auto target = Offscreen::with_format(gpu().device, w, h, Format::Rgba8Srgb);
        auto e = gpu().device->encoder();
        renderer.draw(*e, target.texture, clear);
        target.copy_to(*e);
        renderer.submit(std::move(e));
        return target.read(*gpu().device);
    }
};

struct Px {
    int r, g, b, a;
};
Px at(const std::vector<uint8_t>& img, uint32_t w, uint32_t x, uint32_t y) {
    const uint8_t* p = &img[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}
::testing::AssertionResult near(Px got, Px want, int tolerance) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << got.r << "," << got.g << "," << got.b << "," << got.a << " want " << want.r << ","
           << want.g << "," << want.b << "," << want.a;
}

float srgb_encode(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }
float bt709_decode(float x) { return x < 0.081f ? x / 4.5f : std::pow((x + 0.099f) / 1.099f, 1 / 0.45f); }

TEST_F(Surfaces, ColourBarsInBothRangesAndMatrices) {
    // Rows: video range BT.601 (byte planes), full range BT.601 (a decoder's frame), video range
    // BT.709 and full range BT.709, the BT.709 rows with the BT.709 transfer curve.
    struct Row {
        bool bt709, full;
    };
    const Row rows[4] = {{false, false}, {false, true}, {true, false}, {true, true}};
    std::vector<NativeSurface> surfaces(4);
    std::vector<SurfaceDraw> draws;
    for (int i = 0; i < 4; ++i) {
        const Row& r = rows[i];
        if (r.full)
            ASSERT_TRUE(
                surfaces[size_t(i)].push_pixel_buffer(av_bars(240, 64, 30, r.bt709, true), 1, IDENTITY).ok());
        else
            ASSERT_TRUE(surfaces[size_t(i)].push_bytes(bytes_bars(240, 64, 30, r.bt709), 1).ok());
        draws.push_back(draw_of(surfaces[size_t(i)], {8, float(i) * 64, 240, 64}));
    }
    const auto img = frame({}, draws);
    EXPECT_EQ(renderer.surface_stats().draws, 4u);
    for (int i = 0; i < 4; ++i)
        for (int bar = 0; bar < 8; ++bar) {
            const Rgb c = BARS[bar];
            // Drawn to an sRGB target: what comes out is the frame's light, sRGB-encoded.
            const auto out = [&](float v) {
                return int(std::lround(255 * (rows[i].bt709 ? srgb_encode(bt709_decode(v)) : v)));
            };
            const Px want{out(c.r), out(c.g), out(c.b), 255};
            EXPECT_TRUE(near(at(img, 256, 8 + 30 * uint32_t(bar) + 15, uint32_t(i) * 64 + 32), want, 2))
                << "row " << i << " bar " << bar;
        }
    expect_golden("surfaces_nv12_colour_bars", img, 256, 256);
}

TEST_F(Surfaces, TurnedMirroredFilledAndOneToOne) {
    // Four cells of 128 × 128: a quarter turn, mirrored with rounded corners, filled (cropped)
    // inside a clip, and texel for texel.
    NativeSurface turned, plain, filled;
    NativeSurface mirrored(NativeSurface::Options{.mirrored = true});
    ASSERT_TRUE(turned.push_pixel_buffer(nullptr, 0, IDENTITY).error().message == "no frame");
    {
        FrameBytes q = quarters(64, 48);
        VideoFrame f;
        f.planes = VideoFrame::Bytes{std::move(q.plane0), {}};
        f.width = 64;
        f.height = 48;
        f.orientation = orientation_from_transform(0, 1, -1, 0);
        turned.store_frame(std::move(f));
    }
    ASSERT_TRUE(mirrored.push_bytes(quarters(64, 48), 1).ok());
    ASSERT_TRUE(filled.push_bytes(quarters(64, 48), 1).ok());
    ASSERT_TRUE(plain.push_bytes(quarters(64, 48), 1).ok());
    std::vector<SurfaceDraw> draws = {
        draw_of(turned, {0, 0, 128, 128}), draw_of(mirrored, {128, 0, 128, 128}),
        draw_of(filled, {0, 128, 128, 128}), draw_of(plain, {160, 168, 64, 48})};
    for (float& r : draws[1].radii)
        r = 24;
    draws[2].fill = true;
    draws[2].clip[0] = 8;
    draws[2].clip[1] = 136;
    draws[2].clip[2] = 120;
    draws[2].clip[3] = 248;
    const auto img = frame({}, draws);
    const Px red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, yellow{255, 255, 0, 255};
    const Px ground = at(img, 256, 2, 2); // left of the turned picture
    // Turned: 48 × 64 shown at twice its size, 96 × 128 from x = 16; the buffer's bottom left
    // comes to the top left.
    EXPECT_TRUE(near(at(img, 256, 20, 4), blue, 1));
    EXPECT_TRUE(near(at(img, 256, 108, 4), red, 1));
    EXPECT_TRUE(near(at(img, 256, 20, 124), yellow, 1));
    EXPECT_TRUE(near(at(img, 256, 108, 124), green, 1));
    // Mirrored: 128 × 96 from y = 16; left and right swap.
    EXPECT_TRUE(near(at(img, 256, 128 + 30, 16 + 30), green, 1));
    EXPECT_TRUE(near(at(img, 256, 128 + 98, 16 + 30), red, 1));
    EXPECT_TRUE(near(at(img, 256, 128 + 30, 16 + 66), yellow, 1));
    EXPECT_TRUE(near(at(img, 256, 128, 16), ground, 2)) << "cut by the element's rounded corner";
    // Filled: 170.7 × 128 centred, cropped at the sides, then clipped 8 pixels in.
    EXPECT_TRUE(near(at(img, 256, 10, 138), red, 1));
    EXPECT_TRUE(near(at(img, 256, 117, 245), yellow, 1));
    EXPECT_TRUE(near(at(img, 256, 4, 140), ground, 2)) << "clipped";
    // Texel for texel: 64 × 48 from (160, 168), the quarters' edge between two pixels.
    EXPECT_TRUE(near(at(img, 256, 160 + 31, 168), red, 0));
    EXPECT_TRUE(near(at(img, 256, 160 + 32, 168), green, 0));
    EXPECT_TRUE(near(at(img, 256, 160 + 31, 168 + 24), blue, 0));
    EXPECT_TRUE(near(at(img, 256, 159, 168), ground, 0));
    expect_golden("surfaces_turned_mirrored_filled_one_to_one", img, 256, 256);
}

TEST_F(Surfaces, AReducedPictureIsAveragedInLinearLight) {
    // A one-pixel checkerboard of black and white drawn at half its size: each pixel averages
    // 2 × 2 texels, half the light, which is 188 encoded (averaging the encoded values gives 128).
    FrameBytes f;
    f.width = f.height = 64;
    f.plane0.resize(64 * 64 * 4);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            uint8_t* p = &f.plane0[(size_t(y) * 64 + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    NativeSurface s;
    ASSERT_TRUE(s.push_bytes(std::move(f), 1).ok());
    const auto img = frame({}, {draw_of(s, {0, 0, 32, 32})}, 32, 32);
    const int half = int(std::lround(255 * srgb_encode(0.5f)));
    for (uint32_t p : {0u, 7u, 16u, 31u})
        EXPECT_TRUE(near(at(img, 32, p, p), {half, half, half, 255}, 1)) << p;
}

TEST_F(Surfaces, DrawnInPlaceAmongTheInstancesAndInsideLayers) {
    // Red under the first surface, green over it; a second surface inside a half-opaque group
    // (drawn into the group's target at its place); a third at half opacity inside an additive
    // group, where it adds to the half-transparent red under it instead of covering it.
    NativeSurface a, b, c;
    for (NativeSurface* s : {&a, &b, &c})
        ASSERT_TRUE(s->push_bytes(white(), 1).ok());
    List l;
    l.add(harness::rect({0, 0, 32, 32}, harness::colour(1, 0, 0)));
    l.add(harness::rect({16, 0, 16, 32}, harness::colour(0, 1, 0)));
    l.begin({32, 0, 32, 32}, LayerStyle{.opacity = 0.5f});
    l.add(harness::rect({32, 0, 32, 32}, harness::colour(0, 0, 1)));
    l.add(harness::rect({60, 28, 4, 4}, harness::colour(0, 0, 1)));
    l.end();
    const uint32_t in_group = 5; // after the group's rects, before its end
    ASSERT_EQ(l.l[in_group].kind(), int(Kind::ScopeEnd));
    l.begin({64, 0, 32, 32}, LayerStyle{.additive = true});
    l.add(harness::rect({64, 0, 32, 32}, harness::colour(1, 0, 0, 0.5f)));
    l.add(harness::rect({92, 28, 4, 4}, harness::colour(0, 0, 1)));
    l.end();
    const uint32_t in_additive = 9;
    ASSERT_EQ(l.l[in_additive].kind(), int(Kind::ScopeEnd));
    auto dissolving = draw_of(c, {64, 0, 16, 32}, in_additive);
    dissolving.opacity = 0.5f;
    const auto img =
        frame(l.l, {draw_of(a, {0, 0, 32, 32}, 1), draw_of(b, {40, 8, 16, 16}, in_group), dissolving}, 96, 32,
              harness::colour(0, 0, 0));
    EXPECT_TRUE(near(at(img, 96, 8, 8), {255, 255, 255, 255}, 0)) << "the surface over red";
    EXPECT_TRUE(near(at(img, 96, 24, 8), {0, 255, 0, 255}, 0)) << "green over the surface";
    const int half = int(std::lround(255 * srgb_encode(0.5f)));
    EXPECT_TRUE(near(at(img, 96, 34, 4), {0, 0, half, 255}, 2)) << "blue at half";
    EXPECT_TRUE(near(at(img, 96, 48, 16), {half, half, half, 255}, 2)) << "white in the group, at half";
    // Added: red 0.5 + 0.5 = 1; laid over it would give 0.75.
    EXPECT_TRUE(near(at(img, 96, 70, 16), {255, half, half, 255}, 2)) << "added in the additive group";
    EXPECT_TRUE(near(at(img, 96, 84, 16), {half, 0, 0, 255}, 2)) << "the red beside it";
}

TEST_F(Surfaces, AnUnchangedFrameUploadsNoPlane) {
    NativeSurface s;
    ASSERT_TRUE(s.push_bytes(bytes_bars(64, 32, 8, true), 1).ok());
    auto draws = std::vector{draw_of(s, {0, 0, 64, 32})};
    frame({}, draws, 64, 32);
    auto stats = renderer.surface_stats();
    EXPECT_EQ(stats.planes_uploaded, 2u);
    EXPECT_EQ(stats.bytes_uploaded, 64u * 32 + 64 * 16);
    EXPECT_EQ(stats.blocks_written, 1u);
    frame({}, draws, 64, 32);
    stats = renderer.surface_stats();
    EXPECT_EQ(stats.planes_uploaded, 0u) << "the same frame";
    EXPECT_EQ(stats.blocks_written, 0u);
    EXPECT_EQ(renderer.counters().uploaded_bytes, 0u);
    draws[0].rect[0] = 4;
    frame({}, draws, 64, 32);
    stats = renderer.surface_stats();
    EXPECT_EQ(stats.planes_uploaded, 0u) << "moved";
    EXPECT_EQ(stats.blocks_written, 1u);
    // Zero wide: no draw, but the frame stays on the GPU while the surface is listed.
    draws[0].rect[2] = 0;
    frame({}, draws, 64, 32);
    EXPECT_EQ(renderer.surface_stats().draws, 0u);
    draws[0].rect[2] = 64;
    frame({}, draws, 64, 32);
    EXPECT_EQ(renderer.surface_stats().planes_uploaded, 0u) << "kept while listed";
    ASSERT_TRUE(s.push_bytes(bytes_bars(64, 32, 8, true), 2).ok());
    frame({}, draws, 64, 32);
    EXPECT_EQ(renderer.surface_stats().planes_uploaded, 2u) << "a new frame";
    frame({}, {}, 64, 32);
    frame({}, draws, 64, 32);
    EXPECT_EQ(renderer.surface_stats().planes_uploaded, 2u) << "forgotten once not drawn";
    EXPECT_EQ(renderer.surface_stats().frames_uploaded, 3u);
}

TEST_F(Surfaces, AStreamOfNewFramesReusesTheBeltsChunks) {
    // A 1080p NV12 frame is 3.1 MB: copied in bands no larger than the chunks the belt keeps,
    // a new frame every frame takes no new chunk once the first ones came back.
    NativeSurface s;
    const auto draws = std::vector{draw_of(s, {0, 0, 64, 36})};
    uint64_t created = 0;
    for (uint64_t seq = 0; seq < 5; ++seq) {
        ASSERT_TRUE(s.push_bytes(bytes_bars(1920, 1080, 240, true), seq).ok());
        frame({}, draws, 64, 36);
        EXPECT_EQ(renderer.surface_stats().planes_uploaded, 2u);
        if (seq == 1)
            created = renderer.staging_chunks_created();
    }
    EXPECT_EQ(renderer.staging_chunks_created(), created);
    EXPECT_EQ(renderer.staging_lost(), 0u);
}

TEST_F(Surfaces, AReplacedFrameLivesUntilTheGpuHasDrawnIt) {
    NativeSurface s;
    ASSERT_TRUE(s.push_bytes(bytes_bars(64, 32, 8, false), 1).ok());
    std::weak_ptr<const VideoFrame> first = s.latest_frame()->frame;
    const auto draws = std::vector{draw_of(s, {0, 0, 64, 32})};
    renderer.prepare_surfaces(draws, 64, 32);
    renderer.prepare(atlas, {}, 64, 32);
    auto target = Offscreen::with_format(gpu().device, 64, 32, Format::Rgba8Srgb);
    auto e = gpu().device->encoder();
    renderer.draw(*e, target.texture, {});
    // The producer moves on and the next frame is prepared while this one is still recorded.
    ASSERT_TRUE(s.push_bytes(bytes_bars(64, 32, 8, false), 2).ok());
    renderer.prepare_surfaces(draws, 64, 32);
    EXPECT_FALSE(first.expired()) << "held by the recorded frame";
    renderer.submit(std::move(e));
    gpu().device->poll(true);
    EXPECT_TRUE(first.expired()) << "let go once the GPU is done";
}

TEST_F(Surfaces, AFrameTooLargeForTheDeviceIsReportedAndSkipped) {
    const uint32_t limit = gpu().device->limits.maxImageDimension2D;
    NativeSurface s;
    VideoFrame big;
    big.planes = VideoFrame::Bytes{std::vector<uint8_t>(size_t(limit + 2) * 2 * 4), {}};
    big.width = limit + 2;
    big.height = 2;
    s.store_frame(std::move(big));
    const auto draws = std::vector{draw_of(s, {0, 0, 16, 16})};
    auto img = frame({}, draws, 16, 16, harness::colour(0, 0, 0));
    EXPECT_EQ(s.error(), "video dimensions exceed this GPU device's texture limit");
    EXPECT_EQ(renderer.surface_stats().draws, 0u);
    EXPECT_TRUE(near(at(img, 16, 8, 8), {0, 0, 0, 255}, 0));
    ASSERT_TRUE(s.push_bytes(white(), 2).ok());
    img = frame({}, draws, 16, 16, harness::colour(0, 0, 0));
    EXPECT_FALSE(s.error());
    EXPECT_TRUE(near(at(img, 16, 8, 8), {255, 255, 255, 255}, 0));
    // A NaN opacity draws nothing rather than spreading through the blend.
    auto unset = draws;
    unset[0].opacity = std::nanf("");
    img = frame({}, unset, 16, 16, harness::colour(0, 0, 0));
    EXPECT_TRUE(near(at(img, 16, 8, 8), {0, 0, 0, 255}, 0));
    // A surface without a frame draws nothing and says nothing.
    NativeSurface empty;
    frame({}, {draw_of(empty, {0, 0, 16, 16})}, 16, 16);
    EXPECT_EQ(renderer.surface_stats().draws, 0u);
    EXPECT_FALSE(empty.error());
}

TEST_F(Surfaces, ACallersRangesDrawEachSurfaceOnce) {
    // Two ranges meeting at the surface's place: the first leaves it to the second, which
    // draws it first. Opacity 0.5 twice would show as 75 %.
    NativeSurface s;
    ASSERT_TRUE(s.push_bytes(white(), 1).ok());
    std::vector<Instance> l = {harness::rect({0, 0, 8, 8}, harness::colour(0, 0, 0)),
                               harness::rect({8, 0, 8, 8}, harness::colour(0, 0, 0))};
    auto d = draw_of(s, {0, 0, 16, 8}, 1);
    d.opacity = 0.5f;
    renderer.add_format(Format::Rgba8Srgb);
    renderer.prepare_surfaces(std::vector{d}, 16, 8);
    renderer.prepare(atlas, l, 16, 8);
    auto target = Offscreen::with_format(gpu().device, 16, 8, Format::Rgba8Srgb);
    auto e = gpu().device->encoder();
    const float black[4] = {0, 0, 0, 1};
    e->barrier();
    e->begin_pass(target.texture, black);
    renderer.draw_range(*e, Format::Rgba8Srgb, 0, 1);
    renderer.draw_range(*e, Format::Rgba8Srgb, 1, 2);
    e->end_pass();
    target.copy_to(*e);
    renderer.submit(std::move(e));
    const auto img = target.read(*gpu().device);
    const int half = int(std::lround(255 * srgb_encode(0.5f)));
    EXPECT_TRUE(near(at(img, 16, 4, 4), {half, half, half, 255}, 2)) << "under the second rect's range";
    EXPECT_TRUE(near(at(img, 16, 12, 4), {0, 0, 0, 255}, 0)) << "the second rect covers it";
}

TEST_F(Surfaces, AKeptFrameDrawsAPictureAnewWhereItChanged) {
    // Stripes, a video straight in the window with a bar over it, and one inside a faded
    // group: each step draws the kept frame anew only where needed and equals the frame drawn
    // whole; a step that changes nothing draws nothing.
    constexpr uint32_t w = 128, h = 64;
    NativeSurface open, grouped;
    ASSERT_TRUE(open.push_bytes(quarters(32, 24), 1).ok());
    ASSERT_TRUE(grouped.push_bytes(quarters(16, 16), 1).ok());
    List l;
    for (int i = 0; i < 16; ++i)
        l.add(harness::rect({float(i * 8), 0, 8, float(h)},
                            i % 2 ? harness::colour(0.9f, 0.8f, 0.7f) : harness::colour(0.3f, 0.4f, 0.6f)));
    l.add(harness::rect({20, 0, 4, float(h)}, harness::colour(0, 0.6f, 0)));
    l.begin({80, 8, 40, 40}, LayerStyle{.opacity = 0.6f});
    l.add(harness::rect({80, 8, 40, 40}, harness::colour(0, 0, 1)));
    l.add(harness::rect({110, 38, 10, 10}, harness::colour(1, 0, 0)));
    l.end();
    const uint32_t over_bar = 16, in_group = 20;
    ASSERT_EQ(l.l[in_group].kind(), int(Kind::ScopeEnd));
    std::vector<SurfaceDraw> draws = {draw_of(open, {8.5f, 8, 32, 24}, over_bar),
                                      draw_of(grouped, {88, 16, 16, 16}, in_group)};
    const F4 clear = harness::colour(0, 0, 0);
    const auto step = [&](const char* what, bool drawn, uint64_t at_most) {
        SCOPED_TRACE(what);
        renderer.prepare_surfaces(draws, w, h);
        renderer.prepare(atlas, l.l, w, h);
        auto kept = Offscreen::with_format(gpu().device, w, h, Format::Rgba8Srgb);
        auto whole = Offscreen::with_format(gpu().device, w, h, Format::Rgba8Srgb);
        auto e = gpu().device->encoder();
        renderer.draw_retained(*e, kept.texture, clear);
        renderer.draw(*e, whole.texture, clear);
        kept.copy_to(*e);
        whole.copy_to(*e);
        renderer.submit(std::move(e));
        EXPECT_EQ(kept.read(*gpu().device), whole.read(*gpu().device));
        const uint64_t redrawn = renderer.counters().redrawn;
        EXPECT_EQ(redrawn > 0, drawn) << redrawn;
        EXPECT_LE(redrawn, at_most);
    };
    step("first", true, w * h);
    step("nothing changed", false, 0);
    ASSERT_TRUE(open.push_bytes(white(), 2).ok());
    // The picture's pixels with one around them, cut to whole pixels.
    const uint64_t picture = 35 * 26;
    step("a new picture", true, picture);
    draws[0].rect[0] = 12;
    step("moved", true, 2 * picture);
    draws[0].opacity = 0.5f;
    step("fainter", true, picture);
    ASSERT_TRUE(grouped.push_bytes(white(), 2).ok());
    step("a new picture in the group", true, w * h);
    draws.erase(draws.begin());
    step("gone", true, picture);
}

TEST(SurfacesDeathTest, AFormatNeverAddedStops) {
    NativeSurface s;
    ASSERT_TRUE(s.push_bytes(white(), 1).ok());
    EXPECT_DEATH(
        {
            SurfaceRenderer surfaces(gpu().device, Format::Rgba8Srgb);
            surfaces.prepare(std::vector{draw_of(s, {0, 0, 4, 4})}, 4, 4);
            auto e = gpu().device->encoder();
            surfaces.draw(*e, 0, Format::Rgba8Unorm, false);
        },
        "SurfaceRenderer::add_format first");
    EXPECT_DEATH(
        {
            SurfaceRenderer surfaces(gpu().device, Format::Rgba8Srgb);
            surfaces.prepare(std::vector{draw_of(s, {0, 0, 4, 4})}, 4, 4);
            auto e = gpu().device->encoder();
            surfaces.draw(*e, 0, Format::Rgba16Float, true);
        },
        "prepared dissolve surface");
}

TEST(SurfacePlacement, FitFillAndWholePixels) {
    struct Case {
        const char* name;
        F4 rect;
        uint32_t w, h;
        bool fill;
        F4 image;
        bool exact;
    };
    const Case cases[] = {
        {"half size", {0, 0, 960, 540}, 1920, 1080, false, {0, 0, 960, 540}, false},
        {"one to one", {10, 20, 1920, 1080}, 1920, 1080, false, {10, 20, 1920, 1080}, true},
        {"one to one, half-pixel centre rounds", {0, 0, 65, 48}, 64, 48, false, {1, 0, 64, 48}, true},
        {"a quarter-pixel origin snaps at scale 1", {0.25f, 0, 64, 48}, 64, 48, false, {0, 0, 64, 48}, true},
        {"fractional origin", {0.25f, 0, 32, 24}, 64, 48, false, {0.25f, 0, 32, 24}, false},
        {"turned, fitted", {0, 0, 128, 128}, 48, 64, false, {16, 0, 96, 128}, false},
        {"turned, filled", {0, 0, 128, 128}, 48, 64, true, {0, -21.333334f, 128, 170.66667f}, false},
    };
    for (const Case& c : cases) {
        const auto p = quarn::render::place_picture(c.rect, c.w, c.h, c.fill);
        EXPECT_NEAR(p.image.x, c.image.x, 1e-3) << c.name;
        EXPECT_NEAR(p.image.y, c.image.y, 1e-3) << c.name;
        EXPECT_NEAR(p.image.z, c.image.z, 1e-3) << c.name;
        EXPECT_NEAR(p.image.w, c.image.w, 1e-3) << c.name;
        EXPECT_EQ(p.pixel_exact, c.exact) << c.name;
    }
}

} // namespace surface_tests
