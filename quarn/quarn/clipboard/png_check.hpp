#pragma once
// The check a PNG passes before it becomes clipboard content: a PNG header, a size the
// clipboard can hold. Header-only so the clipboard needs no new target.

#include <cstdint>
#include <optional>
#include <span>

#include "base/png.hpp"

namespace quarn::clipboard {

inline constexpr std::uint64_t MAX_IMAGE_BYTES = 32ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 67'108'864;

using PngSize = base::png::Size;

// The image's size when the bytes are at most MAX_IMAGE_BYTES long, start with a PNG header
// and hold a non-empty image of at most MAX_IMAGE_PIXELS.
inline std::optional<PngSize> check_png(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MAX_IMAGE_BYTES)
        return std::nullopt;
    auto s = base::png::header_size(bytes);
    if (!s || s->width == 0 || s->height == 0 || std::uint64_t(s->width) * s->height > MAX_IMAGE_PIXELS)
        return std::nullopt;
    return s;
}

} // namespace quarn::clipboard
