#pragma once
// What the runtime's GPU picture tests share: one device on the default adapter, a text system
// on the standard test fonts, and the comparison of a finished frame with its reviewed picture
// (within 2/255 on 99.9 % of pixels; QUARN_UPDATE_GOLDENS=1 rewrites it instead).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/step/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace quarn::runtime::draw::golden {

inline render::Gpu& gpu() { return quarn::testing::gpu::default_gpu(); }

inline std::unique_ptr<text::text_system::TextSystem> fonts() {
    return quarn::testing::fonts::standard_text_system();
}

// Builds `view` into `rt` and finishes a frame of it.
inline void show(RuntimeCore& rt, const std::function<el::El()>& view) {
    el_tx::Tx tx;
    place::measure(rt, tx, [&](cx::Cx&) { return view(); });
    finish::finish_frame(rt, 0);
}

// The renderer for a test's snapshots. Several snapshots of one runtime share one: the text
// system hands a renderer only the glyph pages that changed since the last it prepared.
inline render::Renderer renderer() { return render::Renderer(gpu().device, gpu::Format::Rgba8Srgb); }

// Draws `rt`'s finished frame over white with `r` and compares it with the picture `name`.
inline void expect_golden(const std::string& name, RuntimeCore& rt, render::Renderer& r) {
    namespace png = quarn::testing;
    ASSERT_FALSE(undrawable(rt)) << *undrawable(rt);
    const std::vector<std::uint8_t> rgba = snapshot(rt, r, gpu().device, {1, 1, 1, 1});
    const auto [w, h] = frame_size(rt);
    png::expect_matches_golden(name, png::ImageView{w, h, png::Channels::Rgba, rgba},
                               {GOLDEN_DIR, ACTUAL_DIR});
}

// The same with a renderer of its own.
inline void expect_golden(const std::string& name, RuntimeCore& rt) {
    render::Renderer r = renderer();
    // A fresh renderer holds no glyph pages: all of them go up, not only the rows changed since
    // an earlier snapshot of the same runtime.
    rt.text->atlas().invalidate();
    expect_golden(name, rt, r);
}

} // namespace quarn::runtime::draw::golden
