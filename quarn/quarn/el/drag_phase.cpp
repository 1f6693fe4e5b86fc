/*
 * Writes a drag phase to a stream as a lower-case word, or with its number when outside the enum.
 */
#include "quarn/quarn/el/drag_phase.hpp"

#include <ostream>

namespace quarn::el {

std::ostream& operator<<(std::ostream& out, DragPhase phase) {
    switch (phase) {
    case DragPhase::Start:
        return out << "start";
    case DragPhase::Move:
        return out << "move";
    case DragPhase::End:
        return out << "end";
    }
    return out << "drag phase " << int(phase);
}

} // namespace quarn::el
