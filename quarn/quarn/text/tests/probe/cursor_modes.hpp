#pragma once
// The probe's `elision` and `cursor` modes.

#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::probe {

// Drawn text, elision and width of end, start, middle and line-limit elision of fixed texts at
// widths from 20 px up.
void print_elisions(text_system::TextSystem& sys);

// Carets for every offset and both affinities, hits on a grid, line edges and moves from every
// offset, for fixed fixtures; a single-line scroll while typing past the edge and back home;
// text extents for each alignment.
void print_cursors(text_system::TextSystem& sys);

} // namespace quarn::text::probe
