#pragma once
// The framework's own token colours, for its built-in chrome.

#include <array>

#include "quarn/quarn/color/color.hpp"

namespace quarn::tok {

// Sixteen linear-light colours for the light (false) or dark (true) appearance.
const std::array<color::Color, 16>& theme(bool dark);

} // namespace quarn::tok
