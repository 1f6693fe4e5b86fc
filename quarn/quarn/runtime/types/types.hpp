#pragma once
// Small runtime types that name things for the tooling and decide raster scales.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quarn::runtime::types {

// Why a frame animates, one bit per source.
struct AnimSource {
    std::uint16_t bits = 0;
    // The names of the set bits, lowest bit first.
    std::vector<std::string_view> names() const;
};

// One motion entry of an element, as far as its intent needs it.
struct MotionEntry {
    std::uint32_t enabled = 0; // 0: enabled
    std::uint8_t kind = 0;
};
// The intent bits of an element: what its enabled motion entries ask of the frame.
std::uint32_t intent(std::span<const MotionEntry> entries);

// Whether a node answers to `selector`: by its key path, or as a flight selector against its
// path and its optional second name.
bool named(std::string_view path, std::optional<std::string_view> second_name, std::string_view selector);

} // namespace quarn::runtime::types
