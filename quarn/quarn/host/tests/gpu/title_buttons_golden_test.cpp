// The title-bar buttons drawn on the GPU at scale 2 and compared with a reviewed picture
// (within 2/255 on 99.9 % of pixels), one row a look: the active window's discs, an inactive
// window's, the marks the pointer brings, and a held press on minimise. QUARN_UPDATE_GOLDENS=1
// rewrites the golden instead.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "quarn/quarn/host/title_buttons.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"

namespace quarn::host {
namespace {

render::Gpu& gpu() { return quarn::testing::gpu::default_gpu(); }

TEST(TitleButtonsGolden, ActiveInactiveMarkedAndPressed) {
    constexpr float ROW = 24;
    runtime::RuntimeCore rt(
        std::make_unique<runtime::RuntimeCore::TextSystem>(std::vector<text::text_system::FontData>{},
                                                           text::text_system::default_families()),
        80, 4 * ROW, 2);
    for (int k = 0; k < 4; ++k) {
        const float y = 6 + ROW * float(k);
        window::title_buttons::Group g(10, y);
        if (k == 1)
            g.set_active(false);
        if (k >= 2)
            g.move(26, y + 6); // between close and minimise: the whole group shows its marks
        if (k == 3)
            g.press(36, y + 6); // minimise's centre
        paint_title_buttons(rt.paint.instances, g, 2, false);
    }
    render::Renderer renderer(gpu().device, gpu::Format::Rgba8Srgb);
    const std::vector<std::uint8_t> rgba = runtime::draw::snapshot(rt, renderer, gpu().device, {1, 1, 1, 1});
    const auto [w, h] = runtime::draw::frame_size(rt);
    testing::expect_matches_golden("title_buttons", testing::ImageView{w, h, testing::Channels::Rgba, rgba},
                                   {GOLDEN_DIR, ACTUAL_DIR});
}

} // namespace
} // namespace quarn::host
