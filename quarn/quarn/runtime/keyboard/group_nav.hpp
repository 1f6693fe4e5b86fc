#pragma once
// Arrow keys, Home, End and typed letters inside a focus group (a menu, a list box, a list):
// focus moves among the group's members that can take it, skipping disabled ones.

#include <cstddef>
#include <optional>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::keys {

// Whether inside a group of this role only Up and Down move (Left and Right do not).
bool arrow_move_role(std::string_view role);
// Whether arrows stop at the group's first and last member instead of wrapping.
bool no_wrap_role(std::string_view role);
// Whether typing a letter inside a group of this role moves to the item whose label it begins.
bool type_ahead_role(std::string_view role);

// The members of focus group `group`, in tree order: elements whose nearest focus group it is,
// that take focus and that `can_focus` accepts.
std::vector<std::size_t> collect_focusable(const RuntimeCore& rt, std::size_t group);

// The key for the focused element `focused`, inside focus group `group`: true when it moved (or
// only showed) the focus; none when the key is not one the group moves by.
std::optional<bool> group_navigation(RuntimeCore& rt, std::size_t group, std::size_t focused,
                                     const quarn::keys::KeyEvent& event, bool visible_before, el_tx::Tx& cx);

} // namespace quarn::runtime::keys
