#pragma once
// The desktop's accent colour as the window draws it: the accent and the keyboard-focus ring,
// each for the light and the dark look, as linear (not gamma-encoded) red, green, blue and
// alpha. The desktop's colour arrives on the session bus's thread; windows read it on theirs.

#include <array>
#include <optional>

namespace quarn::accent {

using Colour = std::array<float, 4>;
// Light accent, dark accent, light focus ring, dark focus ring.
using Accent = std::array<Colour, 4>;

// What windows draw with when the desktop offers no accent.
inline constexpr Accent DEFAULTS = {{
    {0.0f, 0.194618f, 1.0f, 1.0f},
    {0.003035f, 0.23074f, 1.0f, 1.0f},
    {0.0f, 0.194618f, 1.0f, 0.5f},
    {0.003035f, 0.23074f, 1.0f, 0.5f},
}};

// An sRGB component in [0, 1] (clamped) as a linear one.
float linear(double srgb);

// The accent for one desktop colour (sRGB red, green, blue): that colour in both looks, and
// focus rings of the same colour at half its alpha.
Accent from_srgb(const std::array<double, 3>& rgb);

// The accent the desktop offers as last told (from any thread), or the defaults.
Accent system_accent();
// Keeps the desktop's accent for `system_accent`; none: it offers none (any more).
void store(std::optional<Accent> accent);

} // namespace quarn::accent
