/*
 * Builds the display text of a shortcut error from its kind, appending the payload for the two
 * kinds that carry one.
 */
#include "quarn/quarn/shortcuts/error.hpp"

namespace quarn::shortcuts {

std::string ShortcutError::message() const {
    switch (kind_) {
    case Kind::AlreadyRegistered:
        return "shortcut is already registered";
    case Kind::Unsupported:
        return "global shortcuts are unsupported in this desktop session";
    case Kind::InvalidAccelerator:
        return "invalid accelerator: " + payload_;
    case Kind::AppNotRunning:
        return "the shortcut's app is not running";
    case Kind::UnknownRegistration:
        return "unknown shortcut registration";
    case Kind::PermissionDeclined:
        return "shortcut permission was declined";
    case Kind::Backend:
        return "shortcut backend: " + payload_;
    }
    // Reached only by a value outside the enum. Without a default label, compilers can warn when a
    // new kind is not handled.
    return {};
}

} // namespace quarn::shortcuts
