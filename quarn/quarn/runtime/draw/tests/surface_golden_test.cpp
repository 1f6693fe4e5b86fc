// A video element's picture in a finished frame: drawn where the element lies, fitted inside it
// over its background and under its children, through its group's opacity, and compared with a
// reviewed picture.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/runtime/draw/tests/golden_support.hpp"

namespace surface_golden_test {
namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;

using Rgb = std::array<std::uint8_t, 3>;
// The picture's quarters, left to right, top to bottom.
const Rgb QUARTERS[4] = {{230, 40, 40}, {40, 200, 60}, {40, 60, 220}, {240, 210, 30}};

// A 64 × 36 BGRA picture in four coloured quarters.
native_surface::FrameBytes quarters() {
    native_surface::FrameBytes b;
    b.width = 64;
    b.height = 36;
    b.plane0.resize(64 * 36 * 4);
    for (std::uint32_t y = 0; y < 36; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const Rgb& c = QUARTERS[(y < 18 ? 0 : 2) + (x < 32 ? 0 : 1)];
            std::uint8_t* px = &b.plane0[(y * 64 + x) * 4];
            px[0] = c[2];
            px[1] = c[1];
            px[2] = c[0];
            px[3] = 255;
        }
    b.bt709 = true;
    return b;
}

Rgb at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

void expect_near(Rgb got, Rgb want, int tolerance, const char* what) {
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], tolerance) << what << " channel " << k;
}

// A 180 × 80 dark box with rounded corners showing `surface`, a label in its corner over the
// picture; at `opacity` (a group with the label).
El video_box(const native_surface::NativeSurface& surface, float opacity) {
    text::el_text::TextStyle style;
    style.size = 12;
    return el::col()
        .width(180)
        .height(80)
        .radius(10)
        .padding(6)
        .fill(Color{0.1f, 0.1f, 0.12f, 1})
        .opacity(opacity)
        .video_surface(surface)
        .child(el::text("Clip").font(style).color(Color{1, 1, 1, 1}));
}

// A 240 × 120 point window at scale 2 showing the video box at `opacity` at (20, 20), its
// surface holding the quartered picture.
struct Shown {
    native_surface::NativeSurface surface;
    std::unique_ptr<RuntimeCore> rt = std::make_unique<RuntimeCore>(draw::golden::fonts(), 240, 120, 2);

    explicit Shown(float opacity) {
        EXPECT_TRUE(surface.push_bytes(quarters(), 1));
        draw::golden::show(*rt, [&] { return el::col().padding(20).child(video_box(surface, opacity)); });
        EXPECT_EQ(rt->paint.surfaces.size(), 1u);
    }
};

TEST(SurfaceGolden, AVideoElementShowsItsPictureFittedOverItsBoxUnderItsLabel) {
    // The element is 180 × 80: the 16:9 picture fits its height, 142.2 points wide, centred,
    // over a dark box with rounded corners.
    Shown shown(1);
    RuntimeCore& rt = *shown.rt;
    draw::golden::expect_golden("video_element", rt);

    // Each quarter of the picture lies where the fit puts it, its colour as pushed.
    render::Renderer r = draw::golden::renderer();
    rt.text->atlas().invalidate();
    const std::vector<std::uint8_t> rgba = draw::snapshot(rt, r, draw::golden::gpu().device, {1, 1, 1, 1});
    const std::uint32_t w = 480;
    // Picture: x from 2 × (20 + (180 − 142.2) / 2) = 77.8 to 362.2, y from 40 to 200.
    expect_near(at(rgba, w, 110, 70), QUARTERS[0], 2, "top left");
    expect_near(at(rgba, w, 330, 70), QUARTERS[1], 2, "top right");
    expect_near(at(rgba, w, 110, 170), QUARTERS[2], 2, "bottom left");
    expect_near(at(rgba, w, 330, 170), QUARTERS[3], 2, "bottom right");
    // Beside the picture, the element's own box shows.
    expect_near(at(rgba, w, 60, 120), Rgb{89, 89, 97}, 3, "the box beside the picture");
}

// Half shown, the element draws through a group's target: the picture is composited with the
// box and the label, then over the white window at half strength.
TEST(SurfaceGolden, AHalfShownVideoElementDrawsThroughItsGroup) {
    Shown shown(0.5f);
    draw::golden::expect_golden("video_element_half", *shown.rt);
}

} // namespace
} // namespace surface_golden_test
