/*
 * Writes scroll modes and axes to a stream as lowercase words, with the bare number for a value
 * outside the enum.
 */
#include "quarn/quarn/el/scroll_mode.hpp"

#include <ostream>

namespace quarn::el {

std::ostream& operator<<(std::ostream& out, ScrollMode mode) {
    switch (mode) {
    case ScrollMode::Scroll:
        return out << "scroll";
    case ScrollMode::StickToBottom:
        return out << "stick to bottom";
    case ScrollMode::None:
        return out << "none";
    }
    // The cast is needed: streaming `mode` itself would call this operator again without end.
    return out << "scroll mode " << int(mode);
}

std::ostream& operator<<(std::ostream& out, ScrollAxes axes) {
    switch (axes) {
    case ScrollAxes::Vertical:
        return out << "vertical";
    case ScrollAxes::Horizontal:
        return out << "horizontal";
    case ScrollAxes::Both:
        return out << "both";
    }
    return out << "scroll axes " << int(axes);
}

} // namespace quarn::el
