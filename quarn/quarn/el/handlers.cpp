/*
 * Writes the click-outside mode and the copy protection to a stream as words, or as a number for
 * values outside the enums.
 */
#include "quarn/quarn/el/handlers.hpp"

#include <ostream>

namespace quarn::el {

std::ostream& operator<<(std::ostream& out, ClickOutside mode) {
    switch (mode) {
    case ClickOutside::Blocked:
        return out << "blocked";
    case ClickOutside::Delivered:
        return out << "delivered";
    case ClickOutside::NotModal:
        return out << "not modal";
    }
    // With no default label above, compilers can warn about an enumerator that lacks a case.
    return out << "click outside " << int(mode);
}

std::ostream& operator<<(std::ostream& out, CopyProtection protection) {
    switch (protection) {
    case CopyProtection::Cleared:
        return out << "cleared";
    case CopyProtection::Set:
        return out << "set";
    case CopyProtection::Unset:
        return out << "unset";
    }
    return out << "copy protection " << int(protection);
}

} // namespace quarn::el
