#pragma once
// Text selection by the pointer: a press on selectable text starts a selection by character,
// word or line (by its click count) or, with Shift, extends the current one; moving while
// pressed extends it by the same unit, across the elements of the anchor's scope.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::selection {

// The caret offset in node `i`'s source text under the window point.
std::optional<std::uint64_t> offset_at_point(const RuntimeCore& rt, std::size_t i, float x, float y);

// The unit around an offset of node `i`'s text; a word does not begin or end inside an
// uncopied range.
std::pair<std::uint64_t, std::uint64_t> unit_range_at(const RuntimeCore& rt, std::size_t i,
                                                      std::uint64_t offset, selectable::SelectUnit unit);

// A primary press at the point, with `target` the press target: starts, extends or ends the
// selection. Leaves `selecting` set when a selection press began.
void press_at(RuntimeCore& rt, std::optional<std::size_t> target, float x, float y, double now);

// The pointer moved to the point while a selecting press is held.
void extend_to(RuntimeCore& rt, float x, float y);

// Whether the selecting press that is ending selected something (its release then clicks
// nothing).
bool made_selection(const RuntimeCore& rt);

// The element the cursor follows while a selection is dragged: the anchor's.
std::optional<std::size_t> selecting_element(const RuntimeCore& rt);

} // namespace quarn::runtime::selection
