/*
 * Works out the pixel sizes, crops and shader values of a composed frame from sizes in points and
 * a scale. Sides are rounded the same way for the output and for windows, but an output that
 * doesn't fit is refused while an empty window side becomes one pixel. The shadow's pad feeds the
 * mask size, and both end up in the window's uniforms with its snapped origin. The functions keep
 * no state; the checks return the message the run ends with.
 */
#include "quarn/quarn/desktop/sizes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/round.hpp"
#include "quarn/quarn/tooling/num.hpp"

namespace quarn::desktop {

namespace {

namespace num = tooling::num;

// A float as people write it: the shortest form that reads back, no ".0" on whole numbers.
std::string plain(float v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, end) : std::string("?");
}

// Multiplies in double, which holds the product of two floats exactly, so only the rounding
// decides: 100.25 points at scale 2 is 200.5, which gives 201.
std::uint32_t side(float points, float scale) {
    return num::to_u32(std::round(double(points) * double(scale)));
}

// Adds the pad on both sides and divides by 4, rounding up: 801 with a pad of 84 is 969, which
// gives 243. The sum is 64 bits wide, so adding 3 can't wrap.
std::uint32_t quarter_up(std::uint32_t texture, std::uint32_t pad) {
    const std::uint64_t padded = num::add(texture, num::add(pad, pad));
    return std::max<std::uint32_t>(
        1, std::uint32_t(std::min<std::uint64_t>((padded + MASK_DOWN - 1) / MASK_DOWN, UINT32_MAX)));
}

} // namespace

base::Result<PixelSize> output_pixels(geometry::Size points, float scale, std::uint32_t limit) {
    const PixelSize px{side(points.width, scale), side(points.height, scale)};
    // A side that rounds to 0 is refused too: 0.2 points at scale 2 is 0.4, which gives 0.
    const auto fits = [&](std::uint32_t s) { return s >= 1 && s <= limit; };
    if (!fits(px.width) || !fits(px.height))
        return base::Error::new_with(base::Code::InvalidParams,
                                     "--desktop: the output, " + plain(points.width) + "x" +
                                         plain(points.height) + " points at --scale " + plain(scale) +
                                         ", must be 1 to " + std::to_string(limit) + " pixels a side");
    return px;
}

PixelSize window_texture(geometry::Size points, float scale) {
    return {std::max<std::uint32_t>(1, side(points.width, scale)),
            std::max<std::uint32_t>(1, side(points.height, scale))};
}

base::Result<void> check_window_texture(std::size_t index, PixelSize texture, std::uint32_t limit) {
    if (texture.width <= limit && texture.height <= limit)
        return base::ok();
    return base::Error::new_with(base::Code::TooLarge,
                                 "--desktop: window " + std::to_string(index) + " is " +
                                     std::to_string(texture.width) + "x" + std::to_string(texture.height) +
                                     " pixels, over the GPU's " + std::to_string(limit) + " a side");
}

// At scale 2 this is ceil(21) × 4 = 84. It depends on the scale alone, so a window's mask keeps
// its size when the window gains or loses the key look.
std::uint32_t shadow_pad(float scale) {
    return std::uint32_t(
        std::min<std::uint64_t>(num::to_u64(std::ceil(10.5 * double(scale))) * 4, UINT32_MAX));
}

PixelSize mask_size(PixelSize texture, std::uint32_t pad) {
    return {quarter_up(texture.width, pad), quarter_up(texture.height, pad)};
}

Crop backdrop_crop(PixelSize image, PixelSize output) {
    const std::uint64_t iw = image.width, ih = image.height, ow = output.width, oh = output.height;
    Crop c;
    // Compares the aspect ratios by cross-multiplying, which needs no division and fits 64 bits. A
    // 4000x2000 image for a 1920x1080 output is wider, so the band is 2000 × 1920 / 1080 = 3556
    // wide and starts at x = 222.
    if (iw * oh > ih * ow) {
        // Wider than the output: a centred band of full height.
        const auto w = num::round_u64(double(ih) * double(ow) / double(oh));
        c.width = std::uint32_t(std::clamp<std::uint64_t>(w, 1, iw));
        c.height = image.height;
    } else {
        // A zero output width would divide by zero, so the full height is taken instead.
        const auto h = ow ? num::round_u64(double(iw) * double(oh) / double(ow)) : ih;
        c.width = image.width;
        c.height = std::uint32_t(std::clamp<std::uint64_t>(h, 1, std::max<std::uint64_t>(ih, 1)));
    }
    c.x = (image.width - c.width) / 2;
    c.y = (image.height - c.height) / 2;
    return c;
}

base::Result<void> check_backdrop(const std::string& path, PixelSize image) {
    if (image.width <= MAX_BACKDROP_SIDE && image.height <= MAX_BACKDROP_SIDE)
        return base::ok();
    return base::Error::new_with(base::Code::TooLarge,
                                 path + ": " + std::to_string(image.width) + "x" +
                                     std::to_string(image.height) + " pixels; a backdrop is at most " +
                                     std::to_string(MAX_BACKDROP_SIDE) + " pixels a side");
}

void premultiply_opaque(std::span<std::uint8_t> rgba) {
    // The alpha is read before it is overwritten with 255. A channel of 200 at alpha 128 becomes
    // 100, and leftover bytes short of a whole pixel are left alone.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i + c] = std::uint8_t(rgba[i + c] * a / 255);
        rgba[i + 3] = 255;
    }
}

ShadowLook shadow_look(bool key_while_active) {
    return key_while_active ? ShadowLook{14, 14, 0.5f} : ShadowLook{6, 5, 0.32f};
}

WindowUniforms window_uniforms(geometry::Point frame_origin, geometry::Point output_origin, float scale,
                               PixelSize texture, PixelSize output, float corner_radius,
                               bool key_while_active) {
    const ShadowLook look = shadow_look(key_while_active);
    const std::uint32_t pad = shadow_pad(scale);
    const PixelSize mask = mask_size(texture, pad);
    // Zeroed first, so the shadow's sideways offset and the reserved floats stay 0.
    WindowUniforms u{};
    // Snapped as hit tests snap, so input lands on the pixels drawn.
    u.origin[0] = base::round_half_away((frame_origin.x - output_origin.x) * scale);
    u.origin[1] = base::round_half_away((frame_origin.y - output_origin.y) * scale);
    u.size[0] = float(texture.width);
    u.size[1] = float(texture.height);
    u.out_size[0] = float(output.width);
    u.out_size[1] = float(output.height);
    u.shadow_offset[1] = look.drop * scale;
    u.mask_size[0] = float(mask.width);
    u.mask_size[1] = float(mask.height);
    u.radius = corner_radius * scale;
    u.pad = float(pad);
    // Blur is in points and the mask is at quarter size, hence the 0.25: the key look at scale 2
    // gives 14 × 2 × 0.25 = 7 texels.
    u.sigma = look.blur * scale * 0.25f;
    u.opacity = look.opacity;
    return u;
}

} // namespace quarn::desktop
