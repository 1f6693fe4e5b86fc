#pragma once
// The content of a selection that runs through virtual-list rows that are not mounted: the
// mounted texts, the held pieces, and rows built offscreen for the pass, joined into one copy
// text of at most `COPY_TEXT_CAP` bytes.

#include <cstddef>
#include <optional>

#include "quarn/quarn/runtime/selection/points.hpp"

namespace quarn::runtime::selection {

// Whether an end lies in a row that is not mounted, or rows out of a list's window lie
// between the ends.
bool spans_unmounted_rows(const RuntimeCore& rt);

// The selection's pieces and joined text; with `relative`, paths below `root`'s. None when
// nothing is selected. Builds at most `MAX_OFFSCREEN_ROWS` rows and stops at the cap.
selectable::SharedContent collect_selection(RuntimeCore& rt, bool relative, std::optional<std::size_t> root);

} // namespace quarn::runtime::selection
