#pragma once
// The check a PNG passes before it becomes clipboard content: the signature, an IHDR chunk
// first, a size the clipboard can hold. Header-only so the clipboard needs no new target.

#include <cstdint>
#include <optional>
#include <span>

namespace quarn::clipboard {

inline constexpr std::uint64_t MAX_IMAGE_BYTES = 32ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 67'108'864;

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PngSize&, const PngSize&) = default;
};

// The image's size when the bytes are 24 to MAX_IMAGE_BYTES long, start with the PNG
// signature and an IHDR chunk, and hold a non-empty image of at most MAX_IMAGE_PIXELS.
inline std::optional<PngSize> check_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t ihdr[4] = {'I', 'H', 'D', 'R'};
    if (bytes.size() < 24 || bytes.size() > MAX_IMAGE_BYTES)
        return std::nullopt;
    for (int i = 0; i < 8; ++i)
        if (bytes[i] != signature[i])
            return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (bytes[12 + i] != ihdr[i])
            return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
               std::uint32_t(bytes[at + 2]) << 8 | std::uint32_t(bytes[at + 3]);
    };
    PngSize s{be32(16), be32(20)};
    if (s.width == 0 || s.height == 0)
        return std::nullopt;
    if (std::uint64_t(s.width) * s.height > MAX_IMAGE_PIXELS)
        return std::nullopt;
    return s;
}

} // namespace quarn::clipboard
