/*
 * Turns a cursor's PNG into RGBA pixels at the size a screen scale calls for, and caches the
 * handles made from such pixels. cursor_pixels decodes, resizes when the size differs, and
 * converts the hot spot from points to pixels. ImageCache keeps its entries in order of use,
 * oldest first: find moves a hit to the back and add evicts from the front. A handle of 0 stands
 * for a picture that failed, so failures are remembered like successes but have nothing to
 * release.
 */
#include "quarn/quarn/cursor/image.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include <png.h>

namespace quarn::cursor {
namespace {

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

base::Result<Decoded> decode(const std::vector<std::uint8_t>& bytes) {
    // The length comes first because the signature check reads eight bytes.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return base::Error::invalid_params("it isn't a PNG picture");
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        return base::Error::invalid_params(img.message);
    // The header alone gives the size, so an oversized picture is refused before memory for its
    // pixels is allocated.
    if (img.width > MAX_IMAGE_SIDE || img.height > MAX_IMAGE_SIDE) {
        std::string why = std::to_string(img.width) + "×" + std::to_string(img.height) + " px is over the " +
                          std::to_string(MAX_IMAGE_SIDE) + " px limit";
        // Finishing the read would release the reader's state; leaving before that means freeing
        // it here.
        png_image_free(&img);
        return base::Error::invalid_params(std::move(why));
    }
    // The format must be set before PNG_IMAGE_SIZE, which works out the bytes per pixel from it.
    img.format = PNG_FORMAT_RGBA;
    Decoded d{img.width, img.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
    if (!png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr))
        return base::Error::invalid_params(img.message);
    return d;
}

// One output pixel's source pixels and their weights along one axis.
struct Taps {
    // Index of the source pixel that weights[0] applies to; the following weights belong to the
    // pixels after it.
    std::uint32_t first = 0;
    std::vector<float> weights;
};

// A triangle filter, as wide as one output pixel when shrinking so that every source pixel counts.
std::vector<Taps> taps(std::uint32_t from, std::uint32_t to) {
    const double ratio = double(to) / double(from);
    const double radius = ratio < 1 ? 1 / ratio : 1;
    std::vector<Taps> out(to);
    for (std::uint32_t i = 0; i < to; ++i) {
        // Maps the middle of output pixel i into source coordinates. Going from 4 to 2 pixels, i =
        // 0 has centre 0.5 and radius 2, so s runs from -1 to 2 with weights 0.25, 0.75, 0.75 and
        // 0.25. The one at -1 is added to pixel 0, and after division by the total of 2 the result
        // is 0.5, 0.375, 0.125.
        const double centre = (double(i) + 0.5) / ratio - 0.5;
        const auto lo = std::int64_t(std::ceil(centre - radius));
        const auto hi = std::int64_t(std::floor(centre + radius));
        const auto first = std::uint32_t(std::clamp<std::int64_t>(lo, 0, from - 1));
        const auto last = std::uint32_t(std::clamp<std::int64_t>(hi, 0, from - 1));
        std::vector<float> w(last - first + 1, 0.0f);
        double total = 0;
        for (std::int64_t s = lo; s <= hi; ++s) {
            const double k = 1 - std::abs(double(s) - centre) / radius;
            if (k <= 0)
                continue;
            // Beyond the edge the edge pixel repeats.
            w[std::size_t(std::clamp<std::int64_t>(s, 0, from - 1) - first)] += float(k);
            total += k;
        }
        // Scaling the weights to a sum of 1 keeps a flat area at its own value, at the edges too.
        for (float& v : w)
            v = total > 0 ? float(v / total) : 0.0f;
        out[i] = {first, std::move(w)};
    }
    return out;
}

} // namespace

// Resizes in two passes, first across and then down, which costs far less than weighing a full
// square of source pixels for each output pixel. The input must hold width * height * 4 bytes, and
// the sides must be above zero.
std::vector<std::uint8_t> resize_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t to_width, std::uint32_t to_height) {
    // Premultiplied, in floats: colour times alpha over 255.
    std::vector<float> pre(std::size_t(width) * height * 4);
    // Weighting colour by alpha keeps the hidden colour of transparent pixels out of the average:
    // opaque red mixed equally with transparent green stays red at half alpha.
    for (std::size_t p = 0; p < std::size_t(width) * height; ++p) {
        const float a = rgba[p * 4 + 3];
        for (int c = 0; c < 3; ++c)
            pre[p * 4 + c] = float(rgba[p * 4 + c]) * a / 255.0f;
        pre[p * 4 + 3] = a;
    }
    const std::vector<Taps> across = taps(width, to_width), down = taps(height, to_height);
    // The intermediate picture has the new width but still the old height.
    std::vector<float> rows(std::size_t(to_width) * height * 4, 0.0f);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < to_width; ++x) {
            const Taps& t = across[x];
            float* o = &rows[(std::size_t(y) * to_width + x) * 4];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* s = &pre[(std::size_t(y) * width + t.first + k) * 4];
                for (int c = 0; c < 4; ++c)
                    o[c] += s[c] * t.weights[k];
            }
        }
    std::vector<std::uint8_t> out(std::size_t(to_width) * to_height * 4);
    for (std::uint32_t y = 0; y < to_height; ++y)
        for (std::uint32_t x = 0; x < to_width; ++x) {
            const Taps& t = down[y];
            float v[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float* s = &rows[(std::size_t(t.first + k) * to_width + x) * 4];
                for (int c = 0; c < 4; ++c)
                    v[c] += s[c] * t.weights[k];
            }
            std::uint8_t* o = &out[(std::size_t(y) * to_width + x) * 4];
            // Colour is divided by this unrounded alpha to undo the premultiplying: a red of 127.5
            // over an alpha of 127.5 gives 255 again. Zero alpha would divide by zero, so its
            // colour is set to 0.
            const float a = std::clamp(v[3], 0.0f, 255.0f);
            for (int c = 0; c < 3; ++c)
                o[c] = a > 0 ? std::uint8_t(std::clamp(std::lround(v[c] * 255.0f / a), 0L, 255L)) : 0;
            o[3] = std::uint8_t(std::lround(a));
        }
    return out;
}

base::Result<CursorPixels> cursor_pixels(const CursorImage& image, float scale) {
    // Stands in for a null buffer, so that decode refuses it as too short instead of a null
    // pointer being followed.
    static const std::vector<std::uint8_t> none;
    Decoded d = TRY(decode(image.bytes ? *image.bytes : none));
    // An unusable scale falls back to 2, at which the picture keeps its own pixel size.
    if (!std::isfinite(scale) || scale <= 0)
        scale = 2;
    // Pictures are drawn for a scale of 2; halves round away from zero.
    auto side = [&](std::uint32_t n) {
        // A 33 pixel side at scale 1 gives 16.5 and so 17. The minimum of 1 keeps tiny pictures
        // from vanishing and keeps limit - 1 below from wrapping.
        return std::uint32_t(std::max(1L, std::lround(double(n) * double(scale) / 2.0)));
    };
    CursorPixels px{side(d.width), side(d.height), 0, 0, {}};
    px.rgba = px.width == d.width && px.height == d.height
                  ? std::move(d.rgba)
                  : resize_rgba(d.rgba, d.width, d.height, px.width, px.height);
    auto hot = [&](float points, std::uint32_t limit) {
        // Hot spots are in points, so they take the full scale and not half of it: 10.5 points at
        // scale 2 is pixel 21. The result is held inside the picture, and a NaN or infinite value
        // becomes 0.
        const double v = std::floor(double(points) * double(scale));
        return std::isfinite(v) ? std::uint32_t(std::clamp(v, 0.0, double(limit - 1))) : 0u;
    };
    px.hot_x = hot(image.hot_x, px.width);
    px.hot_y = hot(image.hot_y, px.height);
    return px;
}

std::string failure_line(std::size_t bytes, std::string_view reason) {
    return "quarn: cursor image (" + std::to_string(bytes) +
           " bytes) shows the arrow instead: " + std::string(reason) + "\n";
}

ImageCache::~ImageCache() {
    for (const Entry& e : entries_)
        if (e.handle)
            release_(e.handle);
}

// Returns nothing for a picture not in the cache, which differs from a returned 0: that is a
// remembered failure.
std::optional<std::uint64_t> ImageCache::find(const CursorImage& image, float scale) {
    // Scales are matched by their bits, as add stores them, so even a NaN scale finds its own
    // entry.
    const auto bits = std::bit_cast<std::uint32_t>(scale);
    auto hit = [&](auto it) {
        // A reverse iterator's base is one past its element, so this moves the hit to the back and
        // keeps the others in order: a hit on A turns A, B, C into B, C, A.
        std::rotate(std::prev(it.base()), it.base(), entries_.end());
        return entries_.back().handle;
    };
    // Newest first: the cursor just shown is the one asked for again. Elements mostly share
    // one buffer of bytes, so the same buffer is looked for before any bytes are compared.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->scale_bits == bits && it->image.bytes == image.bytes && it->image == image)
            return hit(it);
    // Entries sharing the buffer were settled by the first pass, so this one compares contents
    // between different buffers.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->scale_bits == bits && it->image.bytes != image.bytes && it->image == image)
            return hit(it);
    return std::nullopt;
}

std::uint64_t ImageCache::add_failed(const CursorImage& image, float scale, const base::Error& why) {
    const std::string line = failure_line(image.bytes ? image.bytes->size() : 0, why.message);
    std::fputs(line.c_str(), stderr);
    // Stored with no bytes, so a failure counts towards the entry limit but not the byte limit.
    return add(image, scale, std::uint64_t(0), 0);
}

// Doesn't look for an equal entry, so it belongs after a find that returned nothing. The cache
// takes over the handle and releases it on eviction or destruction.
std::uint64_t ImageCache::add(const CursorImage& image, float scale, std::uint64_t handle,
                              std::size_t bytes) {
    entries_.push_back({image, std::bit_cast<std::uint32_t>(scale), handle, bytes});
    bytes_ += bytes;
    // The newest entry always stays, even when it is over the byte limit alone: with a limit of
    // 100, adding 150 bytes evicts the rest and keeps it.
    while ((entries_.size() > limits_.entries || bytes_ > limits_.bytes) && entries_.size() > 1) {
        const Entry& old = entries_.front();
        if (old.handle)
            release_(old.handle);
        // The size must be subtracted before the erase, which ends the life of the entry that old
        // refers to.
        bytes_ -= old.bytes;
        entries_.erase(entries_.begin());
    }
    return handle;
}

} // namespace quarn::cursor
