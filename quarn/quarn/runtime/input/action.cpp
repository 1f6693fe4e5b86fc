/*
 * Writes the action enums to a stream as short lower-case words. Each operator returns from within
 * its switch for a named value; a number outside the enumerators falls through to the last line,
 * which prints a label and that number.
 */
#include "quarn/quarn/runtime/input/action.hpp"

#include <ostream>

namespace quarn::runtime::action {

std::ostream& operator<<(std::ostream& out, ButtonKind kind) {
    // There is no default label, so a compiler can warn when a new enumerator lacks a case. A
    // value of 9 prints "button kind 9".
    switch (kind) {
    case ButtonKind::Primary:
        return out << "primary";
    case ButtonKind::Secondary:
        return out << "secondary";
    case ButtonKind::Middle:
        return out << "middle";
    case ButtonKind::Back:
        return out << "back";
    case ButtonKind::Forward:
        return out << "forward";
    case ButtonKind::Other:
        return out << "other";
    }
    return out << "button kind " << int(kind);
}

std::ostream& operator<<(std::ostream& out, MenuCommand::Kind kind) {
    switch (kind) {
    case MenuCommand::Kind::None:
        return out << "none";
    case MenuCommand::Kind::CloseWindow:
        return out << "close window";
    case MenuCommand::Kind::Minimise:
        return out << "minimise";
    case MenuCommand::Kind::Item:
        return out << "item";
    }
    // The cast is needed: streaming `kind` itself would call this operator again, and its
    // underlying uint8_t would print as a character, 65 as "A".
    return out << "menu command " << int(kind);
}

std::ostream& operator<<(std::ostream& out, FileDragStage stage) {
    switch (stage) {
    case FileDragStage::Over:
        return out << "over";
    case FileDragStage::Moved:
        return out << "moved";
    case FileDragStage::Drop:
        return out << "drop";
    case FileDragStage::Left:
        return out << "left";
    }
    return out << "file drag stage " << int(stage);
}

std::ostream& operator<<(std::ostream& out, GestureKind kind) {
    switch (kind) {
    case GestureKind::Pinch:
        return out << "pinch";
    case GestureKind::Rotation:
        return out << "rotation";
    case GestureKind::DoubleTap:
        return out << "double tap";
    }
    return out << "gesture " << int(kind);
}

} // namespace quarn::runtime::action
