#pragma once
// The cards screen's behaviour over the state: the search box's deadline and keys, switching
// the view and the order, moving the selection with its reveal, and the screen's keys. The
// view's handlers and the window's key callback call these; each takes the handler context
// for the reveals and wake-ups it asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace kestrin_desktop::state::cards {

using kestrin_core::protocol::CardSort;
using quarn::el_tx::Tx;
using quarn::keys::KeyEvent;

// How long the search box waits after the last edit before the core is asked.
inline constexpr double SEARCH_DELAY = 0.15;

// A random order's seed from the wall clock: the nanoseconds since the epoch folded to 32
// bits (0 before the epoch).
std::uint32_t clock_seed();

// The search box's text changed: the search applies SEARCH_DELAY after this edit.
void search_edited(App& app, Tx& tx);
// Empties the box and drops a pending search; reloads when a search was applied.
void clear_search(App& app);
// Return, the arrows and Escape in the search box (the field's own keys, offered before its
// editor); Escape in an empty box leaves it. True when the key was used.
bool search_box_event(App& app, const KeyEvent& event, Tx& tx);

// The view menu's items and Ctrl+1 to Ctrl+3: the view, then the selected card (Column: the first
// one) revealed.
void switch_view(App& app, CardsView view, Tx& tx);
// A sort menu item: the current kind keeps its direction, a new one starts in its own.
void pick_sort(App& app, Tx& tx, CardSort kind);
// The direction button: flips the direction, or reshuffles the random order.
void toggle_sort_direction(App& app, Tx& tx);

// The key of the virtual row that shows the card in the current view.
std::string row_key(const App& app, std::string_view card_id);
// Moves the selection and reveals the card it lands on; that card's id.
std::optional<std::string> reveal_selection_step(App& app, std::int32_t dx, std::int32_t dy, Tx& tx);

// The screen's keys while no editor, history, session or settings is shown; true when used.
bool deck_keys(App& app, const KeyEvent& event, Tx& tx);

} // namespace kestrin_desktop::state::cards
