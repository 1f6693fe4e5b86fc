/*
 * Prints an `Appearance` in words, naming the fallback where it has one.
 */
#include "quarn/quarn/window/appearance.hpp"

#include <ostream>

namespace quarn::window {

std::ostream& operator<<(std::ostream& out, Appearance appearance) {
    switch (appearance) {
    case Appearance::Light:
        return out << "light";
    case Appearance::Dark:
        return out << "dark";
    case Appearance::DesktopOrDark:
        return out << "the desktop's, else dark";
    case Appearance::DesktopOrLight:
        return out << "the desktop's, else light";
    }
    // Reached only by a value outside the enumerators, such as a cast 7, printed as "appearance
    // 7".
    return out << "appearance " << int(appearance);
}

} // namespace quarn::window
