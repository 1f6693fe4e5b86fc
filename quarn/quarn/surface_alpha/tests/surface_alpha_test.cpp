// The straight-alpha pass on the GPU, offscreen: premultiplied texels come out divided by
// alpha, transparent ones stay zero, and only a real size change rebuilds the intermediate.

#include <gtest/gtest.h>

#include <cmath>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/surface_alpha/surface_alpha.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"

namespace {

using namespace quarn;
using surface_alpha::AlphaSurface;

render::Gpu& gpu() { return quarn::testing::gpu::default_gpu(); }

TEST(AlphaSurface, DividesColourByAlphaAndLeavesTransparentTexelsAtZero) {
    auto& device = gpu().device;
    const gpu::Format format = gpu::Format::Rgba8Unorm;
    // Same size and format as the output below, so texels line up one to one and the pipeline fits
    // the image it draws into.
    AlphaSurface alpha(device, format, 4, 2);
    auto out = render::Offscreen::with_format(device, 4, 2, format);

    // The composition: the left half (0.25, 0.25, 0.25, 0.5) premultiplied, the right half
    // transparent.
    auto e = device->encoder();
    // Dividing gives 0.25 / 0.5 = 0.5 and alpha stays 0.5, so all four channels of the left half
    // should read 0.5.
    const float half[4] = {0.25f, 0.25f, 0.25f, 0.5f};
    e->begin_pass(alpha.intermediate(), half);
    VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    // Offset (2, 0) and extent 2 × 2 cover columns 2 and 3 of both rows, in the single layer 0.
    // The clear must be recorded before end_pass, as it acts on the attachment being drawn.
    const VkClearRect right{{{2, 0}, {2, 2}}, 0, 1};
    vkCmdClearAttachments(e->cmd, 1, &clear, 1, &right);
    e->end_pass();
    alpha.draw(*e, out.texture);
    out.copy_to(*e);
    device->submit_encoder(std::move(e));
    const auto px = out.read(*device);

    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // Rows are tightly packed at four bytes a texel: texel (1, 1) starts at byte (1 * 4 +
            // 1) * 4 = 20.
            const uint8_t* p = &px[(y * 4 + x) * 4];
            // The right half has alpha 0, where a plain division would be 0 / 0; the pass must
            // give zero there.
            const float want = x < 2 ? 0.5f : 0.0f;
            for (int c = 0; c < 4; ++c)
                EXPECT_LE(std::fabs(p[c] / 255.0f - want), 1.0f / 255 + 1e-6f)
                    << "texel " << x << "," << y << " channel " << c << " is " << int(p[c]);
        }
}

TEST(AlphaSurface, RebuildsTheIntermediateOnlyForANewSize) {
    // The constructor's own build is the first one counted.
    AlphaSurface alpha(gpu().device, gpu::Format::Bgra8Unorm, 0, 0);
    EXPECT_EQ(alpha.builds(), 1u);
    alpha.resize(1, 1); // 0 × 0 was already 1 × 1
    alpha.resize(0, 0);
    EXPECT_EQ(alpha.builds(), 1u);
    // Only the first of these two calls builds; the second finds the size unchanged, which makes
    // two builds in all.
    alpha.resize(64, 32);
    alpha.resize(64, 32);
    EXPECT_EQ(alpha.builds(), 2u);
    EXPECT_EQ(alpha.intermediate()->w, 64u);
    EXPECT_EQ(alpha.intermediate()->h, 32u);
}

TEST(AlphaSurface, IsNeededOnlyForATransparentPostMultipliedSurfaceOffADiscreteGpu) {
    using surface_alpha::CompositeAlpha;
    using surface_alpha::needed;
    // The one combination that needs the pass. Each check below changes a single input and must
    // turn the answer to false.
    EXPECT_TRUE(needed(true, CompositeAlpha::PostMultiplied, false));
    EXPECT_FALSE(needed(true, CompositeAlpha::PostMultiplied, true));
    EXPECT_FALSE(needed(false, CompositeAlpha::PostMultiplied, false));
    EXPECT_FALSE(needed(true, CompositeAlpha::Premultiplied, false));
    EXPECT_FALSE(needed(true, CompositeAlpha::Opaque, false));
}

} // namespace
