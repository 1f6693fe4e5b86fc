/*
 * Builds the element tree for a Markdown table. `render_table` resolves fonts, paddings and the
 * column count with `table_setup`, then asks `table_layout` for column widths; that function
 * hashes what decides them and measures cells only when this thread's cache has no entry. The
 * header and the body rows are then built from that one layout, which is what keeps their columns
 * aligned. The cache, the measuring function and its change counter are per thread, while the
 * generated font feature strings are shared by the process behind a mutex.
 */
#include "quarn/kit/markdown/table.hpp"

#include <algorithm>
#include <mutex>

#include "base/hash.hpp"
#include "quarn/kit/weighted_cache/weighted_cache.hpp"
#include "quarn/quarn/el/names.hpp"
#include "quarn/quarn/text/measure.hpp"

namespace quarn_kit::markdown::render {

using namespace quarn::el::names;

namespace {

constexpr Dimension FULL = Dimension::percent(1.0f);

using LayoutCache = weighted_cache::WeightedCache<std::uint64_t, std::shared_ptr<const TableLayout>>;

// Access goes through `with`, and the message covers a nested borrow. `table_layout` therefore
// looks up and inserts in two separate borrows and measures between them, with the cache released.
weighted_cache::Borrowed<LayoutCache>& layout_cache() {
    thread_local weighted_cache::Borrowed<LayoutCache> c(
        TABLE_LAYOUT_BUDGET, "the table layout cache was borrowed again on this thread");
    return c;
}

// An empty function means the text system measures.
MeasureFn& measure_slot() {
    thread_local MeasureFn fn;
    return fn;
}

std::uint64_t& measure_changes() {
    thread_local std::uint64_t n = 0;
    return n;
}

// Without `max_width` the text stays on one line; with 0 it breaks wherever it can, so the width
// is that of the widest unbreakable piece.
float measure_width(std::string_view text, std::span<const TextSpan> spans, const Font& font,
                    std::optional<float> max_width) {
    if (const MeasureFn& fn = measure_slot())
        return fn(text, spans, font, max_width);
    return quarn::text::measure::measure(text, spans, font, max_width).first;
}

// The 0xFF byte ends each string. It never occurs in valid UTF-8, so text cannot shift from one
// field to the next and still give the same input. Floats are hashed by their bits.
void hash_font(base::SipHasher& h, const Font& f) {
    h.write_u8(static_cast<std::uint8_t>(f.font));
    h.write(f.family);
    h.write_u8(0xFF);
    h.write_u32(static_cast<std::uint32_t>(f.optical_size));
    h.write_u32(std::bit_cast<std::uint32_t>(f.optical_size_value));
    h.write(f.variations);
    h.write_u8(0xFF);
    h.write(f.features);
    h.write_u8(0xFF);
    for (float v : {f.size, f.weight, f.line_height, f.letter_spacing})
        h.write_u32(std::bit_cast<std::uint32_t>(v));
    h.write_u8(f.italic ? 1 : 0);
}

// Lengths go in before contents, so the cells "ab", "c" and "a", "bc" feed the hasher differently.
// Runs are included because a run's style can change the width of the same text.
void hash_cell(base::SipHasher& h, InlineView in) {
    h.write_u64(in.text().size());
    h.write(in.text());
    h.write_u64(in.runs().size());
    for (const Run& r : in.runs()) {
        h.write_u64(r.start);
        h.write_u64(r.end);
        h.write_u8(static_cast<std::uint8_t>(r.style));
    }
}

void hash_f32(base::SipHasher& h, float v) { h.write_u32(std::bit_cast<std::uint32_t>(v)); }

// Cells whose widths count: the header and the measured rows.
struct Measured {
    BlockView table;
    // Rows from this index on stay out of both the key and the widths.
    std::size_t rows; // body rows measured
};

// Whatever can change a measured width has to be hashed here, or a table would be given widths
// made for another look. Colours and alignment are left out because they do not affect widths.
std::uint64_t layout_key(const RenderContext& cx, const Measured& m, std::size_t columns, const Font& body,
                         const Font& header, style::Pad header_pad, style::Pad body_pad) {
    const style::MarkdownStyle& st = cx.style;
    base::SipHasher h;
    h.write_u64(columns);
    h.write_u64(m.table.header().size());
    for (const InlineView c : m.table.header())
        hash_cell(h, c);
    h.write_u64(m.rows);
    for (std::size_t r = 0; r < m.rows; ++r) {
        h.write_u64(m.table.row(r).size());
        for (const InlineView c : m.table.row(r))
            hash_cell(h, c);
    }
    hash_font(h, body);
    hash_font(h, header);
    hash_f32(h, st.max_min_column_width);
    hash_f32(h, st.inline_code_scale);
    hash_f32(h, st.inline_code_weight);
    for (float v : {header_pad.x, header_pad.y, body_pad.x, body_pad.y})
        hash_f32(h, v);
    h.write_u8(st.flush_first_column ? 1 : 0);
    // The callback itself cannot be hashed, so it is asked about each link and the parts of its
    // answer that affect text width are hashed instead.
    if (cx.link_style) {
        std::uint64_t count = 0;
        // Links get their own hasher because their count, written first, is known only after all
        // cells were visited.
        base::SipHasher links;
        auto cell_links = [&](InlineView in) {
            for (const LinkView l : in.links()) {
                ++count;
                auto look = (*cx.link_style)(l.url);
                links.write_u8(look ? 1 : 0);
                if (!look)
                    continue;
                const TextSpan& s = look->span;
                // The flag keeps an unset weight apart from an explicit 0, which would otherwise
                // hash alike; the size below is treated the same way.
                links.write_u8(s.weight ? 1 : 0);
                hash_f32(links, s.weight.value_or(0.0f));
                links.write_u8(s.size ? 1 : 0);
                hash_f32(links, s.size.value_or(0.0f));
                links.write_u8(s.mono);
                links.write_u8(s.italic);
            }
        };
        for (const InlineView c : m.table.header())
            cell_links(c);
        for (std::size_t r = 0; r < m.rows; ++r)
            for (const InlineView c : m.table.row(r))
                cell_links(c);
        h.write_u64(count);
        h.write_u64(links.finish());
    } else {
        // Stands where the link count would be, so having no callback differs from having one with
        // no links to style.
        h.write_u64(~std::uint64_t{0});
    }
    // A new font epoch changes every key, so layouts measured under the old one are no longer
    // found.
    h.write_u64(quarn::text::measure::font_epoch());
    return h.finish();
}

// Per-column maxima of the cells in columns 0..columns-1; empty cells are skipped.
void measure_cells(const RenderContext& cx, CellList cells, std::size_t columns, const Font& font,
                   ColumnMaxima& into) {
    // Short rows contribute nothing to the columns they lack, and cells past `columns` are
    // ignored.
    for (std::size_t i = 0; i < columns && i < cells.size(); ++i) {
        const InlineView c = cells[i];
        if (c.text().empty())
            continue;
        const auto spans = inline_spans(cx, c, font.size);
        const float natural = measure_width(c.text(), spans, font, std::nullopt);
        // The cap stops one long word from holding a column wide: with a cap of 120, a piece 300
        // wide counts as 120.
        const float minimum =
            std::min(measure_width(c.text(), spans, font, 0.0f), cx.style.max_min_column_width);
        into.natural[i] = std::max(into.natural[i], natural);
        into.minimum[i] = std::max(into.minimum[i], minimum);
    }
}

quarn::text::TextAlign text_align(Align a) {
    switch (a) {
    case Align::Center:
        return quarn::text::TextAlign::Centre;
    case Align::Right:
        return quarn::text::TextAlign::End;
    case Align::None:
        break;
    }
    return quarn::text::TextAlign::Start;
}

// Owns the generated strings for the life of the process. Each sits behind its own pointer, so
// growing the vector does not move it and views already handed out stay valid. Entries must not be
// erased or changed.
struct Tabular {
    std::mutex lock;
    std::vector<std::pair<std::string, std::unique_ptr<const std::string>>> made;
};

} // namespace

TableCacheStats table_cache_stats() {
    return layout_cache().with([](LayoutCache& c) { return TableCacheStats{c.size(), c.total()}; });
}

MeasureFn set_measure(MeasureFn fn) {
    // Counts every call, even one that installs the same function again.
    ++measure_changes();
    return std::exchange(measure_slot(), std::move(fn));
}

std::uint64_t measure_generation() { return measure_changes(); }

// An input naming `tnum` anywhere comes back unchanged, so its own setting stands, and the result
// then views the caller's storage. Otherwise the setting is appended: "'kern' 1" becomes "'kern'
// 1, 'tnum' 1".
std::string_view with_tabular_numbers(std::string_view features) {
    if (features.empty())
        return "'tnum' 1";
    if (features.find("tnum") != std::string_view::npos)
        return features;
    static Tabular tabular;
    std::lock_guard guard(tabular.lock);
    for (const auto& [input, result] : tabular.made)
        if (input == features)
            return *result;
    auto result = std::make_unique<const std::string>(std::string(features) + ", 'tnum' 1");
    // Taken before the pointer is moved; the move leaves the string itself where it is, so the
    // view holds.
    std::string_view out = *result;
    tabular.made.emplace_back(std::string(features), std::move(result));
    return out;
}

ColumnMaxima measure_header(const RenderContext& cx, BlockView table, std::size_t columns, const Font& font) {
    ColumnMaxima m{std::vector<float>(columns, 0.0f), std::vector<float>(columns, 0.0f)};
    measure_cells(cx, table.header(), columns, font, m);
    return m;
}

// Adds padding to each side and takes the wider of header and body; a flush first column gets no
// left padding. Header 40 with padding 8 and body 60 with padding 6 give max(56, 72) = 72, or
// max(48, 66) = 66 when flush. `body`, if given, needs an entry for each header entry.
std::vector<float> column_widths(const RenderContext& cx, const std::vector<float>& header,
                                 const std::vector<float>* body, style::Pad header_pad, style::Pad body_pad) {
    std::vector<float> out(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
        const bool flush = i == 0 && cx.style.flush_first_column;
        const float h = header[i] + header_pad.x + (flush ? 0.0f : header_pad.x);
        if (body) {
            const float b = (*body)[i] + body_pad.x + (flush ? 0.0f : body_pad.x);
            out[i] = std::max(h, b);
        } else {
            out[i] = h;
        }
    }
    return out;
}

// `layout` must hold at least `columns` widths, since both of its vectors are indexed by column.
El render_table_row(const RenderContext& cx, CellList cells, std::size_t columns,
                    std::span<const Align> aligns, const TableLayout& layout, const Font& font, Color color,
                    style::Pad pad) {
    const style::MarkdownStyle& st = cx.style;
    float sum = 0.0f;
    for (float w : layout.natural)
        sum += w;
    El row = quarn::el::row().width(FULL);
    for (std::size_t i = 0; i < columns; ++i) {
        // Missing cells are drawn empty so that every row has the same columns; extra cells are
        // dropped.
        const InlineView cell = i < cells.size() ? cells[i] : InlineView();
        const Align align = i < aligns.size() ? aligns[i] : Align::None;
        El text = quarn::el::rich_text(cell.text(), inline_spans(cx, cell, font.size))
                      .font(font)
                      .color(color)
                      .align(text_align(align))
                      .reveal(cx.reveal)
                      .width(FULL);
        text = decorate_inline(cx, std::move(text), cell);
        // The sum check avoids dividing by zero when all columns have no width.
        const bool proportional = st.proportional_columns && sum > 0.0f;
        // Cells may shrink but not grow. Proportional columns take their share of the row:
        // naturals of 100 and 300 become 25% and 75%. If the table can also scroll, their minimum
        // is the natural width, so a narrow view scrolls instead of wrapping the text.
        El c = quarn::el::col()
                   .key("c" + std::to_string(i))
                   .flex(0.0f, 1.0f, Dimension::automatic())
                   .width(proportional ? Dimension::percent(layout.natural[i] / sum)
                                       : Dimension::points(layout.natural[i]))
                   .min_width(Dimension::points(proportional && cx.code_scroll ? layout.natural[i]
                                                                               : layout.minimum[i]))
                   .padding(i == 0 && st.flush_first_column ? 0.0f : pad.x, pad.x, pad.y, pad.y)
                   .clip_soft(0.0f)
                   .child(std::move(text));
        row = std::move(row).child(std::move(c));
    }
    return row;
}

El render_body_row(const RenderContext& cx, BlockView table, std::size_t row, std::size_t columns,
                   const TableLayout& layout, const Font& font, style::Pad pad) {
    return render_table_row(cx, table.row(row), columns, table.aligns(), layout, font, cx.style.text, pad)
        .key("r" + std::to_string(row));
}

TableSetup table_setup(const RenderContext& cx, BlockView table) {
    const style::MarkdownStyle& st = cx.style;
    TableSetup s;
    s.body = st.table_font ? *st.table_font : st.body_font;
    s.header = s.body;
    s.header.weight = st.table_header_weight ? *st.table_header_weight : st.strong_weight;
    if (st.tabular_numbers) {
        // The returned view may point into the very string being assigned, so it is copied first.
        s.body.features = std::string(with_tabular_numbers(s.body.features));
        s.header.features = std::string(with_tabular_numbers(s.header.features));
    }
    const std::size_t rows = table.row_count();
    // Body rows have no say in the column count, and there is at least one column even without
    // header or alignments.
    s.columns = std::max({table.aligns().size(), table.header().size(), std::size_t{1}});
    // While streaming, the open last row is left out, so 5 rows measure as 4. Its growing text
    // would otherwise change the key and the widths on each update. The check for rows keeps the
    // subtraction from wrapping below zero.
    s.measured = cx.streaming && table.open() && rows > 0 ? rows - 1 : rows;
    s.header_pad = st.table_header_padding ? *st.table_header_padding : st.table_cell_padding;
    s.body_pad = st.table_cell_padding;
    return s;
}

std::shared_ptr<const TableLayout> table_layout(const RenderContext& cx, BlockView table,
                                                const TableSetup& s) {
    const std::uint64_t key =
        layout_key(cx, {table, s.measured}, s.columns, s.body, s.header, s.header_pad, s.body_pad);
    // The shared pointer keeps the layout alive for the caller even if the cache drops its entry.
    std::shared_ptr<const TableLayout> layout =
        layout_cache().with([&](LayoutCache& c) { return c.lookup(key).value_or(nullptr); });
    if (layout)
        return layout;
    ColumnMaxima head = measure_header(cx, table, s.columns, s.header);
    ColumnMaxima rows{std::vector<float>(s.columns, 0.0f), std::vector<float>(s.columns, 0.0f)};
    for (std::size_t r = 0; r < s.measured; ++r)
        measure_cells(cx, table.row(r), s.columns, s.body, rows);
    auto made = std::make_shared<TableLayout>();
    // With no measured rows the body is passed as null rather than as zeros, because zeros plus
    // body padding could still widen a column.
    made->natural =
        column_widths(cx, head.natural, s.measured ? &rows.natural : nullptr, s.header_pad, s.body_pad);
    made->minimum =
        column_widths(cx, head.minimum, s.measured ? &rows.minimum : nullptr, s.header_pad, s.body_pad);
    layout = made;
    // The cost is two 4-byte floats per column plus a flat 64, so three columns cost 88 of the
    // budget.
    layout_cache().with([&](LayoutCache& c) { c.insert(key, layout, 8 * s.columns + 64); });
    return layout;
}

El render_table(RenderContext& cx, BlockView table) {
    const style::MarkdownStyle& st = cx.style;
    const TableSetup setup = table_setup(cx, table);
    const Font& body = setup.body;
    const Font& header = setup.header;
    const std::size_t columns = setup.columns;
    const style::Pad header_pad = setup.header_pad;
    const style::Pad body_pad = setup.body_pad;
    const std::shared_ptr<const TableLayout> layout = table_layout(cx, table, setup);

    float sum = 0.0f;
    for (float w : layout->natural)
        sum += w;
    // The edge around the table, also used as the frame's padding. It is above zero exactly when
    // `border` is set, which the dereferences below rely on.
    float v = 0.0f;
    std::optional<Color> border;
    if (st.table_frame) {
        v = std::max(st.table_frame->width, 0.5f);
        border = st.table_frame->border;
    } else if (st.table_outline) {
        v = 0.5f;
        border = *st.table_outline;
    }

    El frame = quarn::el::col().width(FULL).padding(v);
    // Keeps the frame from growing past its columns: widths of 100 and 200 with a 0.5 edge give
    // 301. Proportional columns fill the available width instead.
    if (!st.proportional_columns)
        frame = std::move(frame).max_width(Dimension::points(sum + 2.0f * v));
    if (st.table_frame)
        frame = std::move(frame).radius(6.0f).fill(st.table_frame->fill);

    El head = render_table_row(cx, table.header(), columns, table.aligns(), *layout, header,
                               st.table_header_text, header_pad)
                  .key("th");
    const std::size_t row_count = table.row_count();
    const bool has_rows = row_count > 0;
    // The header sits inside the edge, so its corners use the outer radius less the edge: 4 for an
    // edge of 2, and 0 from 6 up.
    const float corner = std::max(6.0f - v, 0.0f);
    auto separator = [&](std::string key, Color color) {
        return quarn::el::row().key(key).width(FULL).height(0.5f).fill(color);
    };

    if (!st.table_card) {
        if (v > 0.0f) {
            frame = std::move(frame).radius(6.0f).border(*border, 0.5f).clip_rounded(6.0f);
            // The bottom corners are rounded only when no row follows and the header is itself the
            // table's end.
            head = std::move(head)
                       .fill(st.table_header_bg)
                       .clip_corners({corner, corner, has_rows ? 0.0f : corner, has_rows ? 0.0f : corner});
        } else {
            frame = std::move(frame).clip_soft(0.0f);
            head = std::move(head).fill(st.table_header_bg);
        }
        frame = std::move(frame).child(std::move(head));
        for (std::size_t r = 0; r < row_count; ++r) {
            const Color rule = r == 0 && st.table_header_rule ? *st.table_header_rule : st.table_rule;
            frame = std::move(frame).child(separator("s" + std::to_string(r), rule));
            frame = std::move(frame).child(render_body_row(cx, table, r, columns, *layout, body, body_pad));
        }
        // Without an edge a closing line ends the table; with no rows it lies right under the
        // header and so takes the header rule's colour.
        if (v <= 0.0f) {
            const Color rule = !has_rows && st.table_header_rule ? *st.table_header_rule : st.table_rule;
            frame = std::move(frame).child(separator("s-end", rule));
        }
    } else {
        const style::TableCard& card = *st.table_card;
        if (v > 0.0f) {
            frame = std::move(frame).radius(6.0f).border(*border, 0.5f);
            head = std::move(head).clip_corners({corner, corner, 0.0f, 0.0f});
        } else {
            head = std::move(head).clip_soft(0.0f);
        }
        frame = std::move(frame).child(std::move(head));
        if (has_rows) {
            // The rounded clip is on this inner column and the shadows on the wrapper, so the clip
            // does not cut the shadows away.
            El rows = quarn::el::col().key("tbc").width(FULL).clip_rounded(card.radius);
            rows = std::move(rows).child(render_body_row(cx, table, 0, columns, *layout, body, body_pad));
            // Row 0 gets no line above it, since the card's edge already parts it from the header.
            for (std::size_t r = 1; r < row_count; ++r) {
                rows = std::move(rows).child(separator("s" + std::to_string(r), st.table_rule));
                rows = std::move(rows).child(render_body_row(cx, table, r, columns, *layout, body, body_pad));
            }
            El wrap = quarn::el::col().key("tb").width(FULL).radius(card.radius).fill(card.fill);
            for (const auto& layer : card.shadows)
                wrap = std::move(wrap).box_shadow(layer);
            frame = std::move(frame).child(std::move(wrap).child(std::move(rows)));
        }
    }

    if (!cx.code_scroll)
        return frame;
    // Inside the scroller the frame keeps the columns' full width instead of shrinking to the
    // view. Proportional tables are only capped at it, as their cells already refuse to go below
    // their natural widths.
    frame = st.proportional_columns ? std::move(frame).max_width(Dimension::points(sum + 2.0f * v))
                                    : std::move(frame).width(Dimension::points(sum + 2.0f * v));
    return quarn::el::col()
        .key("scroll")
        .width(FULL)
        .overflow(Overflow::Scroll, Overflow::Hidden)
        .scroll_x()
        .child(std::move(frame));
}

} // namespace quarn_kit::markdown::render
