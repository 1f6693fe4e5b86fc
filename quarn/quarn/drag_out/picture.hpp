#pragma once
// The picture that follows the pointer during a drag out of the window, made on the CPU: an
// element's own image (flattened onto an opaque colour when it asks for one), or a file icon
// for bare paths. Pixels are straight-alpha RGBA, rows top to bottom.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarn::drag_out {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes PNG bytes to RGBA; none for bytes that aren't a PNG or would take more than 512 MiB.
std::optional<Picture> decode_png(std::span<const std::uint8_t> png);

// Undoes premultiplied alpha in place: a pixel with alpha 1 to 254 has each colour byte c
// become min(255, (c·255 + a/2) / a); alpha 0 and 255 stay as they are.
void unpremultiply(std::span<std::uint8_t> rgba);

// Mixes every pixel over an opaque colour (linear light, 0 to 1) in linear light and makes it
// opaque, so a window without an alpha channel shows it as the program drew it.
void flatten(std::span<std::uint8_t> rgba, std::array<float, 3> backdrop);

// The rectangle of `p` from pixel (x, y), `width` by `height`, cut to the picture; empty when
// nothing of it is inside.
Picture crop(const Picture& p, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

// A sheet of paper with its corner turned down, `side` pixels square, straight alpha.
Picture file_icon(std::uint32_t side);

} // namespace quarn::drag_out
