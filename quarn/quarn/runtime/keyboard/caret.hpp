#pragma once
// The caret of the focused text input in window points. `caret_rect` works it out for one
// input node: where the node is on the screen, shifted with a row dragged to a new place in a
// reorderable list, placed by the text's alignment and a single-line field's horizontal
// scroll. `sync_ime_caret` keeps the runtime's record of it (the input's key path and the
// rectangle) that views read while they build and the input method follows.

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::caret {

// x, y, width, height; the width is always 1.5.
using Rect = std::array<float, 4>;

inline constexpr float CARET_WIDTH = 1.5f;

// The caret of input node `i` of `nodes`; none unless the node's bound editor has focus and
// the node has a text spec and a laid-out text.
std::optional<Rect> caret_rect(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i);

// Brings the caret record up to date from the first input in tree order whose editor has focus
// (the runtime's own nodes when none are given). True when the record changed: another input,
// a rectangle not exactly the same, or a caret that came or went.
bool sync_ime_caret(RuntimeCore& rt, std::optional<std::span<const Node>> nodes = std::nullopt);

} // namespace quarn::runtime::caret
