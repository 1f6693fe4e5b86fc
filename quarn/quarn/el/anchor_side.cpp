/*
 * Writes an anchor side or alignment to a stream as a lower-case word, or as a number when the
 * value is outside the enum.
 */
#include "quarn/quarn/el/anchor_side.hpp"

#include <ostream>

namespace quarn::el {

std::ostream& operator<<(std::ostream& out, AnchorSide side) {
    switch (side) {
    case AnchorSide::Above:
        return out << "above";
    case AnchorSide::Below:
        return out << "below";
    case AnchorSide::Left:
        return out << "left";
    case AnchorSide::Right:
        return out << "right";
    }
    // The cast picks the integer output; streaming the side itself would call this operator again.
    return out << "anchor side " << int(side);
}

std::ostream& operator<<(std::ostream& out, AnchorAlign align) {
    switch (align) {
    case AnchorAlign::Start:
        return out << "start";
    case AnchorAlign::Centre:
        return out << "centre";
    case AnchorAlign::End:
        return out << "end";
    }
    return out << "anchor align " << int(align);
}

} // namespace quarn::el
