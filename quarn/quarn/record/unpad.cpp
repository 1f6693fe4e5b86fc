#include "quarn/quarn/record/unpad.hpp"

#include <cstring>

#include "base/check.hpp"

namespace quarn::record {

std::vector<std::uint8_t> unpad(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                                std::uint32_t padded_row) {
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> out(row * height);
    if (height == 0)
        return out;
    KESTRIN_ASSERT(padded_row >= row && data.size() >= std::size_t(padded_row) * (height - 1) + row,
                   "unpad: fewer bytes than the rows need");
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(&out[y * row], &data[std::size_t(y) * padded_row], row);
    return out;
}

} // namespace quarn::record
