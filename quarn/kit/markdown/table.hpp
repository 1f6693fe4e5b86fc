#pragma once
// Markdown tables: column widths measured from every cell once and kept per thread under a key
// of everything that decides them, and the rows, frame and card built from those widths.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/kit/markdown/render.hpp"

namespace quarn_kit::markdown::render {

struct TableLayout {
    std::vector<float> natural; // widest single-line width per column, padding included
    std::vector<float> minimum; // widest unbreakable piece per column (capped), padding included
};

inline constexpr std::uint64_t TABLE_LAYOUT_BUDGET = 1048576;

// The calling thread's table layouts: their count and total cost.
struct TableCacheStats {
    std::size_t entries = 0;
    std::uint64_t total = 0;
};
TableCacheStats table_cache_stats();

// Measures a cell's text for the table: the text system's `measure`, unless a test put a
// function of its own on this thread. Returns the width.
using MeasureFn = std::function<float(std::string_view text, std::span<const TextSpan> spans,
                                      const quarn::text::Font& font, std::optional<float> max_width)>;
// Installs `fn` on this thread (none: the text system again) and returns the previous one.
MeasureFn set_measure(MeasureFn fn);
// How many times this thread's measuring function was replaced: widths kept from before a
// change are stale.
std::uint64_t measure_generation();

// What decides a table's widths besides its cells: fonts, paddings, the column count and how
// many body rows are measured (a streaming table's open last row is not).
struct TableSetup {
    quarn::text::Font body, header;
    style::Pad header_pad, body_pad;
    std::size_t columns = 1;
    std::size_t measured = 0;
};
TableSetup table_setup(const RenderContext& cx, BlockView table);

// The table's column widths: the calling thread's cached layout, or measured now and kept.
std::shared_ptr<const TableLayout> table_layout(const RenderContext& cx, BlockView table,
                                                const TableSetup& setup);

// The per-column maxima of a table's header or body: (natural, minimum) pairs.
struct ColumnMaxima {
    std::vector<float> natural, minimum;
};

// Header widths: every header cell measured in the header font.
ColumnMaxima measure_header(const RenderContext& cx, BlockView table, std::size_t columns,
                            const quarn::text::Font& font);

// Final widths from the header and body maxima (body none when no rows are measured).
std::vector<float> column_widths(const RenderContext& cx, const std::vector<float>& header,
                                 const std::vector<float>* body, style::Pad header_pad, style::Pad body_pad);

// A feature string that turns tabular figures on; each distinct input is made once per process.
std::string_view with_tabular_numbers(std::string_view features);

// The cells of one row, `columns` of them: empty cells past the row's end.
El render_table_row(const RenderContext& cx, CellList cells, std::size_t columns,
                    std::span<const Align> aligns, const TableLayout& layout, const quarn::text::Font& font,
                    quarn::color::Color color, style::Pad pad);
El render_body_row(const RenderContext& cx, BlockView table, std::size_t row, std::size_t columns,
                   const TableLayout& layout, const quarn::text::Font& font, style::Pad pad);

} // namespace quarn_kit::markdown::render
