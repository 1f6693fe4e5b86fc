#pragma once
// Keyboard focus of one window's runtime: which element holds it and which may take it, the
// Tab order with focus groups as single stops, the modal scope that traps focus and the stack
// that gives it back, type-ahead over a group's items, and the default button of Enter.
// Focus is kept by key path and resolved again against every new node list.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::focus {

// Groups whose items the arrow keys move between.
inline constexpr std::array<std::string_view, 4> ARROW_MOVE_ROLES{"menu", "listbox", "list", "tree"};
// Groups where arrow movement stops at the ends.
inline constexpr std::array<std::string_view, 3> NO_WRAP_ROLES{"list", "tree", "grid"};
// Groups that take type-ahead.
inline constexpr std::array<std::string_view, 5> TYPE_AHEAD_ROLES{"menu", "listbox", "list", "tree",
                                                                  "tablist"};

bool is_arrow_nav_role(std::span<const Node> nodes, std::size_t i);

// Focusable, or a text input bound to an edit state.
bool is_candidate(const Node& n);

// Whether node `i` can take focus now: visible (it and every ancestor at an opacity above 0,
// its own width and height above 0), not inert, not leaving, and inside an open modal's scope.
// The focusable flag is the caller's to check.
bool can_focus(const RuntimeCore& rt, std::size_t i);

// The topmost live modal and the mask of the nodes inside its scope: itself, what follows it
// in tree order, and what is anchored to a node inside.
void update_modal_scope(RuntimeCore& rt);

// After a new tree is applied: gives focus back from modals that closed, records the modal
// that opened with the key to give back, keeps focus inside an open modal, and lets focus
// follow a group's selected item.
void keep_modal_focus(RuntimeCore& rt);

// The key that holds focus once `fresh` (a new build's node list, laid out) replaces the tree
// on screen: a field the program newly flagged to take focus, else the element named to take
// over from a focused element that went away, else the focused element while it is still
// there and can hold focus, else a flagged field, else none.
std::optional<std::string> focus_after_rebuild(RuntimeCore& rt, std::span<const Node> fresh);

// Every virtual list remembers the own key of its row that holds focus: the mounted row the
// focused element lies in, or, for a focused element in a row that is not mounted, the row
// its key path names. Focus outside a list clears its row.
void note_focused_rows(RuntimeCore& rt);

// Moves focus, visibly, to the element each waiting request names (by key path, else by its
// own key) when it can take focus; requests for no such element are dropped.
void apply_focus_requests(RuntimeCore& rt);

// The Tab order: focusable nodes with a tab index of 0 or more, a focus group's one stop among
// its items, positive tab indices first in ascending order, then tree order.
std::vector<std::size_t> focus_order(const RuntimeCore& rt);

// The focus group node `i` belongs to: its nearest strict ancestor that is one.
std::optional<std::size_t> focus_group_of(std::span<const Node> nodes, std::size_t i);

// Moves focus to `key` (none clears it), visibly or not; true when something changed that
// needs a frame. The key need not name a node: measure keeps focus valid after rebuilds.
bool set_focus(RuntimeCore& rt, std::optional<std::string> key, bool visible);

// Type-ahead over `candidates` (the focusable items of a group) from the focused one at
// `current`: the same letter again moves on to the next item starting with it; a longer word
// searches from the top. A pause of more than a second starts a new word.
struct TypeAheadMatch {
    bool found = false;
    std::size_t position = 0;
};
TypeAheadMatch type_ahead_match(RuntimeCore& rt, std::span<const std::size_t> candidates, std::size_t current,
                                std::string_view typed);

// Presses the topmost default button that can take focus; a key repeat presses nothing but
// still counts. False when there is none.
bool press_default_button(RuntimeCore& rt, el_tx::Tx& cx);

// The node shows item focus (a focused link, a highlight, an item of an arrow-key group) and
// keeps Enter and Space for itself.
bool has_item_focus(const RuntimeCore& rt, std::size_t i);

// A focus ring drawn on node `i` belongs to the current visible focus.
bool in_focused_subtree(const RuntimeCore& rt, std::size_t i);

// The colour node `n` is marked with as the focused item of its group (a menu's row under the
// pointer or reached by the arrow keys): its highlight while it has the focus and the focus
// shows, or hovering put it there; none otherwise.
std::optional<el::Color> item_highlight(const RuntimeCore& rt, const Node& n);

} // namespace quarn::runtime::focus
