/*
 * Writes a dialog's kind or outcome to a stream as a lowercase word, or as a number for values
 * outside the enum.
 */
#include "quarn/quarn/el/file_dialog.hpp"

#include <ostream>

namespace quarn::file_dialog {

std::ostream& operator<<(std::ostream& out, Kind kind) {
    switch (kind) {
    case Kind::Open:
        return out << "open";
    case Kind::Save:
        return out << "save";
    case Kind::Folder:
        return out << "folder";
    }
    // Reached for a value cast from an integer: Kind(7) prints "file dialog kind 7".
    return out << "file dialog kind " << int(kind);
}

std::ostream& operator<<(std::ostream& out, Outcome outcome) {
    switch (outcome) {
    case Outcome::Answered:
        return out << "answered";
    case Outcome::Failed:
        return out << "failed";
    }
    return out << "file dialog outcome " << int(outcome);
}

} // namespace quarn::file_dialog
