/*
 * Gives each kind of menu error its text, followed by the id, title or message it carries where it
 * has one.
 */
#include "quarn/quarn/native_menu/error.hpp"

namespace quarn::native_menu {

std::string MenuError::message() const {
    switch (kind_) {
    case Kind::Unsupported:
        return "native menus are unsupported on this platform";
    case Kind::NotRunning:
        return "the menu's app is not running";
    case Kind::Owned:
        return "another Quarn app owns the native menu";
    case Kind::Invalid:
        return "invalid menu: " + payload_;
    case Kind::UnknownItem:
        return "unknown menu item: " + payload_;
    case Kind::AmbiguousTitle:
        return "ambiguous menu title: " + payload_ + "; use its id";
    case Kind::Disabled:
        return "menu item is disabled: " + payload_;
    case Kind::Native:
        return "native menu: " + payload_;
    }
    // Each kind returns above, and the switch has no default, so compilers can warn about a new
    // kind without a text.
    KESTRIN_FAIL("a menu error of no known kind");
}

} // namespace quarn::native_menu
