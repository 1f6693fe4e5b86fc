#pragma once
// PNG pictures for tests and probes: read one as grey, RGB or RGBA samples, write one, and
// compare a picture with a reviewed golden within a tolerance. Files are written with libpng's
// default settings, so the same pixels always make the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quarn::testing {

// Samples a pixel: 8 bits each.
enum class Channels : std::uint8_t { Grey = 1, Rgb = 3, Rgba = 4 };

// Rows of 8-bit samples, top row first, each `stride` bytes after the one before (0: rows
// follow each other without a gap).
struct ImageView {
    std::uint32_t width = 0, height = 0;
    Channels channels = Channels::Rgba;
    std::span<const std::uint8_t> pixels;
    std::size_t stride = 0;

    std::size_t row_bytes() const { return std::size_t{width} * static_cast<std::size_t>(channels); }
    std::size_t row_stride() const { return stride ? stride : row_bytes(); }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + y * row_stride(); }
};

struct Image {
    std::uint32_t width = 0, height = 0;
    Channels channels = Channels::Rgba;
    std::vector<std::uint8_t> pixels;

    ImageView view() const { return {width, height, channels, pixels, 0}; }
};

// The PNG file at `path` converted to `channels`.
base::Result<Image> read_png(const std::string& path, Channels channels);
// Writes `image` to `path`, replacing what is there.
base::Result<void> write_png(const std::string& path, const ImageView& image);
// The PNG file's bytes for `image`.
base::Result<std::vector<std::uint8_t>> png_bytes(const ImageView& image);

// How far a picture is from the one it should be. A pixel differs when one of its samples
// differs by more than the tolerance; `largest` is the largest difference of any sample.
struct Comparison {
    std::size_t differing = 0;
    int largest = 0;
    // RGBA: each pixel's largest sample difference × 16 in red, on opaque black.
    std::vector<std::uint8_t> picture;
};

// Compares two pictures of one size and channel count.
Comparison compare(const ImageView& actual, const ImageView& expected, int tolerance);
// Compares `actual` with the golden PNG at `golden`; fails when the golden can't be read or
// its size differs.
base::Result<Comparison> compare_with_png(const ImageView& actual, const std::string& golden, int tolerance);

} // namespace quarn::testing
