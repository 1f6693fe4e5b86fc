#pragma once
// Rows of a GPU copy without the padding its row alignment adds.

#include <cstdint>
#include <span>
#include <vector>

namespace quarn::record {

// Packed RGBA rows of width × 4 bytes, taken at every padded_row bytes of `data`, which holds
// `height` padded rows.
std::vector<std::uint8_t> unpad(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                                std::uint32_t padded_row);

} // namespace quarn::record
