// Composed frames on the GPU (lavapipe), offscreen: the backdrop, windows with rounded corners
// and drop shadows, checked against the same arithmetic done on the CPU, and a reviewed picture.
// Opaque windows are drawn in parts (corners, and an inside copied or drawn unblended), so the
// frames are checked for each way a window can be drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "../placed_window.hpp"
#include "quarn/quarn/desktop/composer.hpp"
#include "quarn/quarn/desktop/draw_list.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"

namespace quarn::desktop {
namespace {

using Rgba = std::array<float, 4>;

render::Gpu& gpu() { return quarn::testing::gpu::default_gpu(); }

float encode(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }
float decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// A linear colour as an sRGB texture stores and reads it back.
Rgba stored(Rgba c) {
    for (int i = 0; i < 3; ++i)
        c[i] = decode(std::round(encode(c[i]) * 255) / 255);
    c[3] = std::round(c[3] * 255) / 255;
    return c;
}

struct Window {
    float x, y, w, h, radius;
    Rgba colour; // premultiplied, linear; opaque when its alpha is 1
    bool key, shadow;
};

constexpr std::uint32_t W = 200, H = 150;
const Rgba BACKDROP{0.35f, 0.55f, 0.75f, 1};
const Window WINDOWS[] = {
    {20, 20, 90, 60, 10, {0.8f, 0.25f, 0.2f, 1}, false, true},
    {70, 50, 100, 70, 14, {0.05f, 0.1f, 0.25f, 0.5f}, true, true},
    {10, 100, 40, 30, 6, {0.9f, 0.9f, 0.85f, 1}, false, false},
};
// Opaque windows cut by the output's edges on each side, one too small for its corners' squares
// (an odd side and a large radius), one with square corners, all under a translucent one.
const Window AT_THE_EDGES[] = {
    {-15, -10, 60, 40, 8, {0.8f, 0.25f, 0.2f, 1}, false, true},
    {150, 110, 70, 60, 12, {0.9f, 0.9f, 0.85f, 1}, true, true},
    {90, 60, 5, 7, 20, {0.1f, 0.6f, 0.2f, 1}, false, true},
    {100, 20, 30, 30, 0, {0.2f, 0.2f, 0.7f, 1}, false, true},
    {20, 15, 120, 60, 10, {0.05f, 0.1f, 0.25f, 0.5f}, false, true},
};

WindowUniforms uniforms_of(const Window& w) {
    return window_uniforms({w.x, w.y}, {0, 0}, 1, {std::uint32_t(w.w), std::uint32_t(w.h)}, {W, H}, w.radius,
                           w.key);
}

float rounded(const WindowUniforms& u, float px, float py) {
    const float hx = u.size[0] * 0.5f, hy = u.size[1] * 0.5f;
    const float r = std::min(u.radius, std::min(hx, hy));
    const float dx = std::fabs(px - hx) - hx + r, dy = std::fabs(py - hy) - hy + r;
    const float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0f) - r;
}

float coverage(const WindowUniforms& u, float px, float py) {
    return std::clamp(0.5f - rounded(u, px, py), 0.0f, 1.0f);
}

// The shadow's blurred mask as the three passes make it.
std::vector<float> blurred_mask(const WindowUniforms& u, float alpha) {
    const int mw = int(u.mask_size[0]), mh = int(u.mask_size[1]);
    std::vector<float> mask(std::size_t(mw * mh)), tmp(mask.size());
    for (int my = 0; my < mh; ++my)
        for (int mx = 0; mx < mw; ++mx) {
            float sum = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const float qx = float(mx * 4) - u.pad + float(x), qy = float(my * 4) - u.pad + float(y);
                    if (qx >= 0 && qy >= 0 && qx < u.size[0] && qy < u.size[1])
                        sum += alpha * coverage(u, qx + 0.5f, qy + 0.5f);
                }
            mask[std::size_t(my * mw + mx)] = sum / 16;
        }
    const float sigma = std::max(u.sigma, 0.5f);
    const int radius = int(std::ceil(3 * sigma));
    const auto pass = [&](const std::vector<float>& from, std::vector<float>& to, int ax, int ay) {
        for (int my = 0; my < mh; ++my)
            for (int mx = 0; mx < mw; ++mx) {
                float sum = 0, total = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const float weight = std::exp(-float(k * k) / (2 * sigma * sigma));
                    const int x = mx + ax * k, y = my + ay * k;
                    total += weight;
                    if (x >= 0 && y >= 0 && x < mw && y < mh)
                        sum += weight * from[std::size_t(y * mw + x)];
                }
                to[std::size_t(my * mw + mx)] = sum / total;
            }
    };
    pass(mask, tmp, 1, 0);
    pass(tmp, mask, 0, 1);
    return mask;
}

float bilinear(const std::vector<float>& m, int mw, int mh, float tx, float ty) {
    tx -= 0.5f;
    ty -= 0.5f;
    const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
    const float fx = tx - float(x0), fy = ty - float(y0);
    const auto at = [&](int x, int y) {
        return m[std::size_t(std::clamp(y, 0, mh - 1) * mw + std::clamp(x, 0, mw - 1))];
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

void over(Rgba& dst, const Rgba& src) {
    for (int i = 0; i < 4; ++i)
        dst[i] = src[i] + (1 - src[3]) * dst[i];
}

// The frame as the Part's arithmetic makes it, in linear light, then stored as sRGB.
std::vector<std::uint8_t> reference(std::span<const Window> list) {
    std::vector<Rgba> out(std::size_t(W) * H, stored(BACKDROP));
    for (const Window& w : list) {
        const WindowUniforms u = uniforms_of(w);
        const Rgba texel = stored(w.colour);
        if (w.shadow) {
            const auto mask = blurred_mask(u, texel[3]);
            const float x0 = u.origin[0] + u.shadow_offset[0] - u.pad,
                        y0 = u.origin[1] + u.shadow_offset[1] - u.pad;
            for (std::uint32_t y = 0; y < H; ++y)
                for (std::uint32_t x = 0; x < W; ++x) {
                    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                    if (px < x0 || py < y0 || px >= x0 + u.size[0] + 2 * u.pad ||
                        py >= y0 + u.size[1] + 2 * u.pad)
                        continue;
                    const float a = bilinear(mask, int(u.mask_size[0]), int(u.mask_size[1]), (px - x0) / 4,
                                             (py - y0) / 4) *
                                    u.opacity;
                    over(out[y * W + x], {0, 0, 0, a});
                }
        }
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                const float px = float(x) + 0.5f - u.origin[0], py = float(y) + 0.5f - u.origin[1];
                if (px < 0 || py < 0 || px >= u.size[0] || py >= u.size[1])
                    continue;
                const float c = coverage(u, px, py);
                over(out[y * W + x], {texel[0] * c, texel[1] * c, texel[2] * c, texel[3] * c});
            }
    }
    std::vector<std::uint8_t> bytes;
    for (const Rgba& p : out) {
        for (int i = 0; i < 3; ++i)
            bytes.push_back(std::uint8_t(std::lround(std::clamp(encode(p[i]), 0.0f, 1.0f) * 255)));
        bytes.push_back(std::uint8_t(std::lround(std::clamp(p[3], 0.0f, 1.0f) * 255)));
    }
    return bytes;
}

// A texture the composer didn't make: frames draw from it, never copy.
std::shared_ptr<gpu::Texture> plain(std::uint32_t w, std::uint32_t h) {
    return gpu().device->create_texture(w, h, gpu::Format::Rgba8Srgb,
                                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
}

std::shared_ptr<gpu::Texture> filled(gpu::Encoder& e, std::uint32_t w, std::uint32_t h, const Rgba& c) {
    auto t = plain(w, h);
    e.begin_pass(t, c.data());
    e.end_pass();
    return t;
}

// The backdrop a composer makes is copied into the frame instead of drawn.
std::shared_ptr<gpu::Texture> copied_backdrop(Composer& composer, gpu::Encoder& e) {
    auto t = composer.backdrop_texture({W, H});
    const VkClearColorValue colour{{BACKDROP[0], BACKDROP[1], BACKDROP[2], BACKDROP[3]}};
    const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(e.cmd, t->image, VK_IMAGE_LAYOUT_GENERAL, &colour, 1, &all);
    e.keep(t);
    return t;
}

// How the windows' textures are made and whether they are said to be opaque.
enum class Drawn { CopiedInsides, DrawnInsides, NotKnownOpaque };

std::vector<std::uint8_t> composed(std::span<const Window> list, Drawn how) {
    auto& device = gpu().device;
    Composer composer(device, gpu::Format::Rgba8Srgb);
    auto out = render::Offscreen::with_format(device, W, H, gpu::Format::Rgba8Srgb);
    auto e = device->encoder();
    const auto backdrop = copied_backdrop(composer, *e);
    std::vector<ComposedWindow> windows;
    for (const Window& w : list) {
        const std::uint32_t tw = std::uint32_t(w.w), th = std::uint32_t(w.h);
        auto texture = how == Drawn::CopiedInsides ? composer.window_texture({tw, th}) : plain(tw, th);
        e->begin_pass(texture, w.colour.data());
        e->end_pass();
        windows.push_back(
            {texture, uniforms_of(w), w.shadow, how != Drawn::NotKnownOpaque && w.colour[3] == 1});
    }
    // Twice: the second frame draws its shadows into the masks the first one made.
    composer.compose(*e, out.texture, backdrop, windows);
    composer.compose(*e, out.texture, backdrop, windows);
    out.copy_to(*e);
    device->submit_encoder(std::move(e));
    return out.read(*device);
}

TEST(Composer, FramesFollowTheArithmeticOfCornersShadowsAndStacking) {
    struct Case {
        std::string_view name;
        std::span<const Window> windows;
        Drawn how;
    };
    const Case cases[] = {
        {"copied insides", WINDOWS, Drawn::CopiedInsides},
        {"drawn insides", WINDOWS, Drawn::DrawnInsides},
        {"not known opaque", WINDOWS, Drawn::NotKnownOpaque},
        {"at the edges, copied", AT_THE_EDGES, Drawn::CopiedInsides},
        {"at the edges, drawn", AT_THE_EDGES, Drawn::DrawnInsides},
    };
    for (const Case& c : cases) {
        const auto gpu_px = composed(c.windows, c.how);
        const auto cpu_px = reference(c.windows);
        ASSERT_EQ(gpu_px.size(), cpu_px.size());
        int worst = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < gpu_px.size(); ++i)
            if (const int d = std::abs(int(gpu_px[i]) - int(cpu_px[i])); d > worst) {
                worst = d;
                at = i;
            }
        EXPECT_LE(worst, 2) << c.name << ": pixel " << (at / 4) % W << "," << (at / 4) / W << " channel "
                            << at % 4 << ": GPU " << int(gpu_px[at]) << ", CPU " << int(cpu_px[at]);
        if (c.how != Drawn::CopiedInsides || c.windows.data() != WINDOWS)
            continue;
        // The key window's shadow is the larger one: it still darkens the backdrop 20 pixels below it.
        const auto shade = [&](std::uint32_t x, std::uint32_t y) { return int(gpu_px[(y * W + x) * 4 + 2]); };
        EXPECT_LT(shade(120, 138), shade(120, 148) - 1);

        testing::expect_matches_golden("composed_windows", {W, H, testing::Channels::Rgba, gpu_px, 0},
                                       {DESKTOP_GOLDEN, ::testing::TempDir(), 2, 1});
    }
}

// A window's shadow mask follows the window, not its place in the list: a window inserted
// below the others leaves their masks, and the frame is the one a new composer draws.
TEST(Composer, AWindowInsertedBelowTheOthersKeepsTheirShadowMasks) {
    auto& device = gpu().device;
    const Window placed[] = {WINDOWS[0], WINDOWS[1], AT_THE_EDGES[1]};
    std::vector<ComposedWindow> all;
    {
        auto e = device->encoder();
        for (const Window& w : placed)
            all.push_back({filled(*e, std::uint32_t(w.w), std::uint32_t(w.h), w.colour), uniforms_of(w), true,
                           w.colour[3] == 1});
        device->submit_encoder(std::move(e));
    }
    const auto frame = [&](Composer& composer, std::span<const ComposedWindow> windows) {
        auto out = render::Offscreen::with_format(device, W, H, gpu::Format::Rgba8Srgb);
        auto e = device->encoder();
        const auto backdrop = filled(*e, W, H, BACKDROP);
        composer.compose(*e, out.texture, backdrop, windows);
        out.copy_to(*e);
        device->submit_encoder(std::move(e));
        return out.read(*device);
    };
    Composer composer(device, gpu::Format::Rgba8Srgb);
    const ComposedWindow upper_two[] = {all[1], all[2]};
    frame(composer, upper_two);
    EXPECT_EQ(composer.shadow_masks_made(), 2u);
    const auto inserted = frame(composer, all);
    EXPECT_EQ(composer.shadow_masks_made(), 3u) << "only the inserted window's mask is made";
    frame(composer, upper_two);
    EXPECT_EQ(composer.shadow_masks_made(), 3u) << "and taking it away again leaves the others'";
    const ComposedWindow twice[] = {all[1], all[1]};
    frame(composer, twice);
    EXPECT_EQ(composer.shadow_masks_made(), 4u) << "a window drawn twice in a frame has a mask for each";

    Composer fresh(device, gpu::Format::Rgba8Srgb);
    EXPECT_EQ(frame(fresh, all), inserted) << "the kept masks draw what new ones would";
}

// Two windows, the lower one clicked: it comes to the top and takes the key window's shadow in
// the same frame, the other one the ordinary shadow.
TEST(Composer, AClickRaisedWindowCoversTheOtherWithTheKeyShadow) {
    std::vector<std::unique_ptr<DesktopWindow>> list;
    list.push_back(std::make_unique<desktop_fixture::Placed>("lower", Rect{20, 15, 100, 70}));
    list.push_back(std::make_unique<desktop_fixture::Placed>("upper", Rect{80, 45, 100, 70}));
    WindowStack stack(std::move(list), {0, 0}, 1);
    const Rgba colours[] = {{0.8f, 0.25f, 0.2f, 1}, {0.9f, 0.9f, 0.85f, 1}};

    auto& device = gpu().device;
    Composer composer(device, gpu::Format::Rgba8Srgb);
    const auto frame = [&] {
        auto out = render::Offscreen::with_format(device, W, H, gpu::Format::Rgba8Srgb);
        auto e = device->encoder();
        const auto backdrop = filled(*e, W, H, BACKDROP);
        auto drawn = draw_list(stack, {W, H}, 16384);
        EXPECT_TRUE(drawn.ok());
        std::vector<ComposedWindow> windows;
        for (const DrawEntry& d : *drawn)
            windows.push_back({filled(*e, d.texture.width, d.texture.height, colours[d.index]), d.uniforms,
                               d.shadow, true});
        composer.compose(*e, out.texture, backdrop, windows);
        out.copy_to(*e);
        device->submit_encoder(std::move(e));
        return out.read(*device);
    };
    const auto red = [&](const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y) {
        return int(px[(y * W + x) * 4]);
    };
    const auto blue = [&](const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y) {
        return int(px[(y * W + x) * 4 + 2]);
    };

    const auto before = frame();
    raise_and_focus(stack, 0, true, true); // what a press on the lower window does
    const auto after = frame();
    // In the overlap the upper window's pale colour gives way to the raised one's red.
    EXPECT_GT(blue(before, 100, 70), 200);
    EXPECT_LT(blue(after, 100, 70), 150);
    EXPECT_GT(red(after, 100, 70), 200);
    // Below the raised window its key shadow reaches further down than it did as an ordinary one.
    EXPECT_LT(blue(after, 40, 97), blue(before, 40, 97) - 1);

    testing::expect_matches_golden("click_raise", {W, H, testing::Channels::Rgba, after, 0},
                                   {DESKTOP_GOLDEN, ::testing::TempDir(), 2, 1});
}

} // namespace
} // namespace quarn::desktop
