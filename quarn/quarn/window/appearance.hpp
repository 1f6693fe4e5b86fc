#pragma once
// The look a window asks for: light, dark, or the desktop's, with the look it takes when the
// desktop states no preference (or, for `DesktopOrLight`, when no desktop answers). Every
// window follows the desktop's accent and reduced motion.

#include <cstdint>
#include <iosfwd>

namespace quarn::window {

enum class Appearance : std::uint8_t { Light = 0, Dark = 1, DesktopOrDark = 2, DesktopOrLight = 3 };

std::ostream& operator<<(std::ostream& out, Appearance appearance);

} // namespace quarn::window
