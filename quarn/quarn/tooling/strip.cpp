/*
 * Cuts regions out of RGBA frames, stacks them into one tile per frame and lays the tiles out as a
 * grid in a PNG. Rectangles in points become pixel regions first, and those regions fix one size
 * shared by the run's tiles, which is what lets the memory use be checked from a count alone.
 * Tiles and sheet both start as solid grey and are filled by row copies, so gaps and unused cells
 * need no drawing of their own. Bad regions and oversized results end the process, while a failed
 * write comes back as an error.
 */
#include "quarn/quarn/tooling/strip.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quarn/quarn/render/png.hpp"
#include "quarn/quarn/tooling/num.hpp"

namespace quarn::tooling::strip {
namespace {

constexpr std::uint8_t GREY[4] = {128, 128, 128, 255};

Image grey(std::uint32_t w, std::uint32_t h) {
    Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (std::size_t i = 0; i < img.rgba.size(); i += 4)
        std::memcpy(&img.rgba[i], GREY, 4);
    return img;
}

} // namespace

// The product is taken in double, so a fractional scale adds no float error before rounding.
// Halves round away from zero: 3 points at scale 1.5 is 4.5, giving 5 pixels.
Region to_pixels(const args::Rect& r, float scale) {
    auto px = [&](float v) { return num::to_u32(std::round(double(v) * double(scale))); };
    return {px(r.x), px(r.y), px(r.width), px(r.height)};
}

std::vector<Region> regions_of(const args::Args& args, float scale) {
    std::vector<Region> out;
    for (const args::Rect& r : args.crop_rects)
        out.push_back(to_pixels(r, scale));
    return out;
}

std::uint32_t gap_of(float scale) { return num::to_u32(double(scale) * 4); }

// Regions stack vertically, so the width is the widest one and the height is the sum plus a gap
// between neighbours. Regions of 100x40 and 60x20 with a gap of 8 give 100x68.
void tile_size(std::uint32_t frame_w, std::uint32_t frame_h, std::span<const Region> regions,
               std::uint32_t gap, std::uint32_t& w, std::uint32_t& h) {
    if (regions.empty()) {
        w = frame_w;
        h = frame_h;
        return;
    }
    std::uint64_t width = 0, height = 0;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (regions[i].w == 0 || regions[i].h == 0)
            args::die("--crop region is empty at this scale");
        width = std::max<std::uint64_t>(width, regions[i].w);
        height += regions[i].h + (i ? gap : 0);
    }
    // Every region lies inside the frame (checked per tile), so a larger stack is refused there.
    if (height > UINT32_MAX)
        args::die("--crop outside the frame");
    w = std::uint32_t(width);
    h = std::uint32_t(height);
}

void check_budget(std::uint32_t w, std::uint32_t h, std::uint64_t count) {
    // Four bytes per pixel can pass 64 bits before the count is even applied, hence the wider
    // type.
    unsigned __int128 bytes = (unsigned __int128)w * h * 4 * count;
    if (bytes <= MAX_TILE_BYTES)
        return;
    // Rounded up, so one byte over 2 GiB reads as 2049 MiB rather than as the limit itself.
    unsigned __int128 mib = (bytes + (1u << 20) - 1) >> 20;
    std::uint64_t shown = mib > UINT64_MAX ? UINT64_MAX : std::uint64_t(mib);
    args::die("--strip would hold " + std::to_string(shown) + " MiB of tiles; use --every or --crop");
}

Image tile(std::span<const std::uint8_t> frame, std::uint32_t frame_w, std::uint32_t frame_h,
           std::span<const Region> regions, std::uint32_t gap) {
    if (regions.empty())
        return {frame_w, frame_h, std::vector<std::uint8_t>(frame.begin(), frame.end())};
    std::uint32_t w, h;
    tile_size(frame_w, frame_h, regions, gap, w, h);
    // Must come before the copies below, which index the frame unchecked. The 64-bit sums keep x +
    // w from wrapping back into range.
    for (const Region& r : regions)
        if (std::uint64_t(r.x) + r.w > frame_w || std::uint64_t(r.y) + r.h > frame_h)
            args::die("--crop outside the frame");
    Image t = grey(w, h);
    std::size_t top = 0;
    // A region narrower than the tile sits at the left and leaves grey on its right.
    for (const Region& r : regions) {
        for (std::uint32_t row = 0; row < r.h; ++row)
            std::memcpy(&t.rgba[(top + row) * w * 4], &frame[((std::size_t(r.y) + row) * frame_w + r.x) * 4],
                        std::size_t(r.w) * 4);
        top += std::size_t(r.h) + gap;
    }
    return t;
}

// The first tile's size stands for all of them, so callers must pass tiles of equal size.
Image compose(std::span<const Image> tiles, std::uint32_t gap, std::uint64_t cols) {
    if (tiles.empty())
        return {};
    std::uint32_t w = tiles[0].w, h = tiles[0].h;
    // Zero columns become one, and no more columns are used than there are tiles. 23 tiles at 10
    // columns make 3 rows, the last one holding 3 tiles.
    std::uint64_t c = std::min<std::uint64_t>(std::max<std::uint64_t>(cols, 1), tiles.size());
    std::uint64_t r = (tiles.size() + c - 1) / c;
    std::uint64_t sw = c * w + (c - 1) * gap, sh = r * h + (r - 1) * gap;
    if (sw > UINT32_MAX || sh > UINT32_MAX)
        args::die("--strip is too large for one image; use --cols or --every");
    Image s = grey(std::uint32_t(sw), std::uint32_t(sh));
    for (std::size_t n = 0; n < tiles.size(); ++n) {
        std::size_t x = (n % c) * (std::size_t(w) + gap), y = (n / c) * (std::size_t(h) + gap);
        for (std::uint32_t row = 0; row < h; ++row)
            std::memcpy(&s.rgba[((y + row) * sw + x) * 4], &tiles[n].rgba[std::size_t(row) * w * 4],
                        std::size_t(w) * 4);
    }
    return s;
}

base::Result<void> write_strip(const std::string& path, std::span<const Image> tiles, std::uint32_t gap,
                               std::uint64_t cols) {
    // Having no tiles counts as success, and the path is left untouched.
    if (tiles.empty())
        return {};
    Image s = compose(tiles, gap, cols);
    auto r = render::write_png(path, s.w, s.h, s.rgba);
    if (!r)
        return base::Error::io(path + ": " + r.error().message);
    return {};
}

} // namespace quarn::tooling::strip
