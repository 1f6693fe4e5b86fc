// The gallery's overlays page drawn on the GPU and compared with reviewed pictures, in both
// appearances, within 2/255 on 99.9 % of pixels: an open popover, menus in the current look
// (with an open submenu) and the legacy look, an open select with groups, a popover flipped
// above a trigger at the bottom edge; and the dialog over its scrim. QUARN_UPDATE_GOLDENS=1
// rewrites the goldens instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quarn/kit/gallery/gallery.hpp"
#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"
#include "quarn/quarn/testing/png_image.hpp"
#include "quarn/themes/meridane/meridane.hpp"

template class quarn::runtime::Runtime<quarn_kit::gallery::GalleryState>;

namespace {

using namespace quarn;
using quarn_kit::gallery::GalleryState;

render::Gpu& gpu() { return quarn::testing::gpu::default_gpu(); }

void expect_golden(const std::string& name, GalleryState state, bool dark) {
    namespace png = quarn::testing;
    auto fonts = quarn::testing::fonts::standard_text_system();
    auto rt = runtime::Runtime<GalleryState>::with_text(
        std::move(state),
        [dark](const GalleryState& s, runtime::cx::Cx&) {
            return quarn_kit::gallery::view(s, quarn_theme_meridane::kit(dark));
        },
        std::move(fonts), 1040, 680, 1.0f);
    // Past every entering transition.
    for (int i = 0; i < 600 && rt->frame(1.0 / 60); ++i) {
    }
    runtime::RuntimeCore& core = rt->core();
    ASSERT_FALSE(runtime::draw::undrawable(core)) << *runtime::draw::undrawable(core);
    render::Renderer renderer(gpu().device, gpu::Format::Rgba8Srgb);
    const std::vector<std::uint8_t> rgba =
        runtime::draw::snapshot(core, renderer, gpu().device, {1, 1, 1, 1});
    const auto [w, h] = runtime::draw::frame_size(core);
    const png::ImageView picture{w, h, png::Channels::Rgba, rgba};
    png::expect_matches_golden(name, picture, {GOLDEN_DIR, ACTUAL_DIR});
}

GalleryState overlays(bool dialog) {
    GalleryState s;
    s.page = "overlays";
    if (dialog) {
        s.popover_open = s.menu_open = s.legacy_menu_open = s.select_open = s.edge_popover_open = false;
        s.dialog_open = true;
    }
    return s;
}

TEST(OverlaysGolden, EverySurfaceOpen) {
    expect_golden("overlays_light", overlays(false), false);
    expect_golden("overlays_dark", overlays(false), true);
}

TEST(OverlaysGolden, TheDialogOverItsScrim) {
    expect_golden("overlays_dialog_light", overlays(true), false);
    expect_golden("overlays_dialog_dark", overlays(true), true);
}

} // namespace
