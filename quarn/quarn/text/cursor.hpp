#pragma once
// What carets, selections, links and highlights ask of a laid-out text: the boxes over a byte
// range, where the caret of an offset is drawn, which offset lies under a point, where the
// visual line of an offset starts and ends, and where the caret lands one line up or down.
// Everything is in layout pixels; line alignment, indents, justified spaces and pill boxes are
// taken into account.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::text::cursor {

using Layout = paragraph::Paragraph;

// Downstream: the caret belongs to the character after the offset; upstream: to the one
// before. At a wrap point the same offset ends one line (upstream) and starts the next.
enum class Affinity : std::uint8_t { Downstream = 0, Upstream = 1 };

struct Cursor {
    std::uint64_t offset = 0;
    Affinity affinity = Affinity::Downstream;
    bool operator==(const Cursor&) const = default;
};

struct CaretRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const CaretRect&) const = default;
};

struct RangeBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::size_t line = 0;
    bool operator==(const RangeBox&) const = default;
};

// Boxes covering [start, end), line by line; neighbours less than half a pixel apart merge. A
// selected line feed adds a quarter of its font height past the line. With `with_inline_boxes`
// the pill boxes inside the range are covered too.
std::vector<RangeBox> range_boxes(const Layout& layout, std::uint64_t start, std::uint64_t end,
                                  bool with_inline_boxes);

// The caret of `cursor` with the given width; offsets past the text fall on the last line.
CaretRect cursor_geometry(Cursor cursor, const Layout& layout, float width);

// The cursor under a point; points outside the text clamp to its edges.
Cursor cursor_from_point(const Layout& layout, double x, double y);

// The start (`end` false) or end of the visual line holding `offset`, for Home and End; a line
// ending in a line feed ends before it. Without lines, the offset itself.
std::uint64_t line_edge(const Layout& layout, std::uint64_t offset, bool end);

// The offset one line up or down at the caret's x, for the arrow keys: up from the first line
// is 0, down from the last line is none.
std::optional<std::uint64_t> vertical_move(const Layout& layout, std::uint64_t offset, bool down);

// The ids of the layout's pill boxes (id bit 62) standing at byte `offset`, in layout order.
std::vector<std::uint64_t> collect_line_offsets(const Layout& layout, std::uint64_t offset);

// The inline boxes of a line whose id is one of `ids`, in visual order.
std::vector<const paragraph::LineItem*>
collect_cluster_boxes(const Layout& layout, const paragraph::Line& line, std::span<const std::uint64_t> ids);

} // namespace quarn::text::cursor
