#pragma once
// A primary press in a text input, dispatched: the press focuses the input and places the
// caret at the pressed point of its laid-out text, or selects the word (two presses) or the
// line (three); a Shift press extends the selection from its anchor; dragging the press
// extends the selection by the unit chosen at the press, keeping that unit selected.

#include <array>
#include <optional>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/input/action.hpp"

namespace quarn::runtime::keys {

// True when the press or drag moved the input's selection (or focused it).
bool dispatch_text_press(RuntimeCore& rt, const action::TextPress& press, el_tx::Tx& cx);

// The focused text input's node and its caret in layout space (x, y, width, height, points;
// before any scrolling), from the current node list: none without a focused input or its
// laid-out text.
std::optional<std::pair<std::size_t, std::array<float, 4>>> focused_caret_in_layout(const RuntimeCore& rt);

} // namespace quarn::runtime::keys
