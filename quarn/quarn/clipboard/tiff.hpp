#pragma once
// TIFF images as the clipboard and drops take them: their size read from the header without
// decoding, and the conversion to PNG that every image taken from outside becomes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/clipboard/png_check.hpp"

namespace quarn::clipboard {

inline constexpr std::uint64_t MAX_TIFF_BYTES = 256ull * 1024 * 1024;

// The width and height of the first image, read from its directory: 8 to MAX_TIFF_BYTES bytes
// in either byte order, both sides above zero and at most MAX_IMAGE_PIXELS together. At most
// 4,096 entries are looked at; a later entry for a side replaces an earlier one.
std::optional<PngSize> tiff_size(std::span<const std::uint8_t> bytes);

struct Png {
    std::vector<std::uint8_t> bytes;
    PngSize size;
};

// The first image as a PNG that passes `check_png`; none for a TIFF the header scan refuses
// (before any decoding) or one that doesn't decode.
std::optional<Png> tiff_to_png(std::span<const std::uint8_t> bytes);

} // namespace quarn::clipboard
