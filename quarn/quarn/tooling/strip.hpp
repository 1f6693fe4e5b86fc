#pragma once
// Strips: the dumped frames of a run, or regions of them, tiled into one contact sheet.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/tooling/args.hpp"

namespace quarn::tooling::strip {

// A region of a frame in pixels.
struct Region {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

struct Image {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
};

// Tiles past this many bytes end the run before its first frame.
inline constexpr std::uint64_t MAX_TILE_BYTES = 2ull << 30;

// Each point value times the scale, rounded, negatives 0.
Region to_pixels(const args::Rect& r, float scale);
std::vector<Region> regions_of(const args::Args& args, float scale);
// 4 points in whole pixels.
std::uint32_t gap_of(float scale);

// The size of every tile of a run. A region with no pixels at this scale dies.
void tile_size(std::uint32_t frame_w, std::uint32_t frame_h, std::span<const Region> regions,
               std::uint32_t gap, std::uint32_t& w, std::uint32_t& h);
// Dies when `count` tiles of w × h would hold more than MAX_TILE_BYTES.
void check_budget(std::uint32_t w, std::uint32_t h, std::uint64_t count);

// One frame's tile; a region past the frame dies.
Image tile(std::span<const std::uint8_t> frame, std::uint32_t frame_w, std::uint32_t frame_h,
           std::span<const Region> regions, std::uint32_t gap);
// The tiles laid out in rows of at most `cols`, on grey; an empty image without tiles.
Image compose(std::span<const Image> tiles, std::uint32_t gap, std::uint64_t cols);
// Writes the strip; nothing at all without tiles. The error is "path: reason".
base::Result<void> write_strip(const std::string& path, std::span<const Image> tiles, std::uint32_t gap,
                               std::uint64_t cols);

} // namespace quarn::tooling::strip
