/*
 * Writes a WindowDrag as words for streams, or as a number when the value is none of the
 * enumerators.
 */
#include "quarn/quarn/runtime/core/window_requests.hpp"

#include <ostream>

namespace quarn::runtime::window_requests {

std::ostream& operator<<(std::ostream& out, WindowDrag drag) {
    // Without a default label, compilers can warn when a new enumerator is not handled.
    switch (drag) {
    case WindowDrag::Move:
        return out << "move";
    case WindowDrag::TitleBarAction:
        return out << "title bar action";
    case WindowDrag::None:
        return out << "none";
    }
    return out << "window drag " << int(drag);
}

} // namespace quarn::runtime::window_requests
