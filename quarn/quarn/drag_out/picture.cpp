/*
 * Produces and edits RGBA pictures held in plain byte buffers, four bytes a pixel with no padding
 * between rows. Decoding, cropping and the file icon return a new Picture, while unpremultiply and
 * flatten change the caller's bytes in place. flatten weighs colour by alpha itself, so
 * premultiplied pixels have to go through unpremultiply first.
 */
#include "quarn/quarn/drag_out/picture.hpp"

#include <algorithm>
#include <cmath>

#include <png.h>

namespace quarn::drag_out {

namespace {

constexpr std::uint64_t MAX_DECODED_BYTES = 512ull * 1024 * 1024;

// The sRGB transfer curve and its inverse on 0 to 1, each with a straight segment near black.
float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float to_srgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

} // namespace

std::optional<Picture> decode_png(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::nullopt;
    // Set after the begin call, which fills in the file's own format; this asks libpng to convert
    // to 8-bit RGBA on the final read.
    image.format = PNG_FORMAT_RGBA;
    // The size comes from the header, so an oversized picture is refused before its pixels are
    // allocated. The product needs 64 bits: 65,536 × 65,536 × 4 would wrap to 0 in 32.
    if (image.width == 0 || image.height == 0 ||
        std::uint64_t(image.width) * image.height * 4 > MAX_DECODED_BYTES) {
        // The begin call left read state attached to the image, which has to be released when the
        // read is abandoned.
        png_image_free(&image);
        return std::nullopt;
    }
    Picture out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

void unpremultiply(std::span<std::uint8_t> rgba) {
    // Bytes after the last whole pixel are left untouched, and an empty span does nothing.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 0 || a == 255)
            continue;
        // Adding a / 2 rounds to nearest. The cap matters when a colour exceeds its alpha: 9 at
        // alpha 1 gives 2295, which would wrap in a byte.
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i + c] = std::uint8_t(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
    }
}

void flatten(std::span<std::uint8_t> rgba, std::array<float, 3> backdrop) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const float a = rgba[i + 3] / 255.0f;
        for (std::size_t c = 0; c < 3; ++c) {
            const float mixed = backdrop[c] * (1 - a) + a * to_linear(rgba[i + c] / 255.0f);
            rgba[i + c] = std::uint8_t(std::clamp(std::lround(255 * to_srgb(mixed)), 0l, 255l));
        }
        rgba[i + 3] = 255;
    }
}

Picture file_icon(std::uint32_t side) {
    // The zero fill makes the pixels skipped below fully transparent.
    Picture p{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 0)};
    // The sheet is three quarters as wide as it is tall, centred; its top right corner folds.
    const float s = float(side);
    const float left = s * 0.17f, right = s * 0.83f, top = s * 0.06f, bottom = s * 0.94f;
    const float fold = s * 0.2f, edge = std::max(1.0f, s / 48);
    auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* px = &p.rgba[(std::size_t(y) * side + x) * 4];
        px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
    };
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            // Tests use the pixel's centre, hence the half.
            const float fx = x + 0.5f, fy = y + 0.5f;
            if (fx < left || fx > right || fy < top || fy > bottom)
                continue;
            // Above the fold's diagonal the corner is cut away.
            const float past = (fx - (right - fold)) + (top + fold - fy) - fold;
            if (past > 0)
                continue;
            // `past` adds the x and y distances, so a diagonal band of a given thickness spans
            // about 1.4 (√2) times as much of it; the factor keeps the fold line as thick as the
            // straight edges.
            const bool border = fx < left + edge || fx > right - edge || fy < top + edge ||
                                fy > bottom - edge || past > -edge * 1.4f;
            // The diagonal has already removed the outer half of this square, so only the
            // turned-down triangle remains.
            const bool flap = fx > right - fold && fy < top + fold;
            if (border)
                put(x, y, 110, 116, 126);
            else if (flap)
                put(x, y, 214, 219, 226);
            else
                put(x, y, 250, 250, 252);
        }
    return p;
}

Picture crop(const Picture& p, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t x0 = std::min(x, p.width), y0 = std::min(y, p.height);
    // Adding in 64 bits keeps a huge width from wrapping. On a picture 10 wide, x 8 with width 5
    // gives columns 8 to 9.
    const std::uint32_t x1 = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(x0) + width, p.width));
    const std::uint32_t y1 = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(y0) + height, p.height));
    if (x1 <= x0 || y1 <= y0)
        return {};
    Picture out{x1 - x0, y1 - y0, {}};
    out.rgba.reserve(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t row = y0; row < y1; ++row) {
        const auto* from = p.rgba.data() + (std::size_t(row) * p.width + x0) * 4;
        out.rgba.insert(out.rgba.end(), from, from + std::size_t(out.width) * 4);
    }
    return out;
}

} // namespace quarn::drag_out
