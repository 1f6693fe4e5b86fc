#pragma once
// The size a PNG's header gives, read without decoding: the signature, then the IHDR chunk that
// must come first, its width and height big-endian.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace base::png {

// The signature and the IHDR chunk's length, type, width and height.
inline constexpr std::size_t HEADER_BYTES = 24;

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The width and height when `head` starts with the PNG signature and a 13-byte IHDR chunk whose
// sides fit in 31 bits; nothing otherwise. A side of 0, which no image has, is returned as read,
// so callers can say what is wrong.
std::optional<Size> header_size(std::span<const std::uint8_t> head);

} // namespace base::png
