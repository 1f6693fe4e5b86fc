#pragma once
// What the window selection covers in the current frame: byte ranges per node in document
// order, the content handed to copy and to selection handlers, and the programmatic ways to
// set or drop a selection.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/quarn/runtime/selection/points.hpp"

namespace quarn::runtime::selection {

using selectable::NodeRange;

// The copyable part of a text: without the uncopied ranges at its start and end, or the
// whole text when nothing else is left.
std::pair<std::uint64_t, std::uint64_t> copyable_bounds(const el::TextSpec& spec);
// Where node i was last drawn (left, top, right, bottom).
geometry::Rect drawn_box(const RuntimeCore& rt, std::size_t i);
// Whether a text drawn at `box` continues the line of one drawn at `was` (cells of one row).
bool continues_line(const geometry::Rect& was, const geometry::Rect& box);

// The covered ranges, in document order; empty when either end does not resolve.
std::vector<NodeRange> selected_ranges(const RuntimeCore& rt);

// One element's piece; with `relative`, its path is taken relative to `root`'s.
selectable::SelectionPiece selection_piece(const RuntimeCore& rt, std::size_t i, std::uint64_t from,
                                           std::uint64_t to, bool relative, std::optional<std::size_t> root);

// The copy text of the ranges: cells side by side on one line joined by a tab, lines by one
// line feed (never two in a row).
std::string join_selected_text(const RuntimeCore& rt, std::span<const NodeRange> ranges);

// The content of the current selection, computed once per selection state and tree.
selectable::SharedContent selection_content(RuntimeCore& rt);
// The same as a handler reads it through its context: built only at its first read.
selectable::SharedContent selection_content(el_tx::Tx& tx);
// What builds the content for a handler's context; it must not outlive `rt`.
std::shared_ptr<const el_tx::SelectionSource> source_for(RuntimeCore& rt);

bool is_backward(const RuntimeCore& rt);

// Selects from the start of `a`'s text to the end of `b`'s.
void set_selection_span(RuntimeCore& rt, const Point& a, const Point& b);

// Drops the selection (programmatic changes end a selecting press too).
void clear_selection(RuntimeCore& rt);

// The state the content cache and the published notifications compare against.
selectable::SelectionState current_state(const RuntimeCore& rt);

} // namespace quarn::runtime::selection
