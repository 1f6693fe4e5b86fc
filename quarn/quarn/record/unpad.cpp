#include "quarn/quarn/record/unpad.hpp"

#include "base/check.hpp"

namespace quarn::record {

std::vector<std::uint8_t> unpad(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                                std::uint32_t padded_row) {
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> out;
    if (height == 0 || row == 0) {
        out.resize(row * height);
        return out;
    }
    KESTRIN_ASSERT(padded_row >= row && data.size() >= std::size_t(padded_row) * (height - 1) + row,
                   "unpad: fewer bytes than the rows need");
    // Appending each row writes the frame once; sizing it first would zero it all beforehand,
    // a third of the frame thread's time per read-back frame.
    out.reserve(row * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* from = &data[std::size_t(y) * padded_row];
        out.insert(out.end(), from, from + row);
    }
    return out;
}

} // namespace quarn::record
