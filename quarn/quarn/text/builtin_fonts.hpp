#pragma once
// The Inter faces built into the program (Regular, Medium, SemiBold), registered when an
// application brings no fonts of its own.

#include <cstdint>
#include <span>
#include <vector>

namespace quarn::text::builtin_fonts {

using FontData = std::span<const std::uint8_t>;

// The three faces, each data slice living for the whole program.
std::vector<FontData> inter();

} // namespace quarn::text::builtin_fonts
