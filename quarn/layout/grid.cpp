// The grid subset: `grid_columns` columns of minmax(auto, 1fr), rows made as needed with
// automatic size, items placed one per cell, row by row.

#include <vector>

#include "quarn/layout/align.hpp"
#include "quarn/layout/engine.hpp"

namespace quarn::layout {
namespace {

std::size_t column_count(const Style& s) { return s.grid_columns > 0 ? s.grid_columns : 1; }

struct Cell {
    std::uint32_t slot;
    const Style* s;
    std::size_t column, row;
    Edges<float> margin;
    float width = 0, height = 0;
};

float margin_sum_x(const Style& s, std::optional<float> basis) {
    return resolve_or(s.margin.left, basis, 0) + resolve_or(s.margin.right, basis, 0);
}

// Grows tracks from their base sizes towards their limits, sharing `free` equally.
void grow_to_limits(std::vector<float>& base, const std::vector<float>& limit, float free) {
    while (free > 1e-4f) {
        std::size_t open = 0;
        float step = INF;
        for (std::size_t i = 0; i < base.size(); ++i)
            if (base[i] < limit[i]) {
                ++open;
                step = std::min(step, limit[i] - base[i]);
            }
        if (open == 0)
            return;
        const float share = std::min(free / static_cast<float>(open), step);
        for (std::size_t i = 0; i < base.size(); ++i)
            if (base[i] < limit[i])
                base[i] = std::min(base[i] + share, limit[i]);
        free -= share * static_cast<float>(open);
    }
}

} // namespace

// The least outer width an item holds its column to: its own width, else its minimum
// width, else (automatic) its min-content width within its maximum; a scroll container
// has no automatic minimum.
float Engine::grid_item_minimum(std::uint32_t slot) {
    const Style& cs = style(slot);
    const Edges<float> p = padding_of(cs, std::nullopt), r = border_of(cs, std::nullopt);
    const float pbw = p.left + p.right + r.left + r.right;
    float minimum;
    if (cs.size.width.unit == Dimension::Unit::Points) {
        minimum = contribution(slot).min - margin_sum_x(cs, std::nullopt);
    } else if (cs.min_size.width.unit == Dimension::Unit::Points) {
        minimum = border_box(cs, cs.min_size.width.value, pbw);
    } else if (cs.min_size.width.is_auto() && !is_scroll_container(cs)) {
        minimum = content_widths(slot).min + pbw;
        // Its minimum and maximum heights hold its width through the ratio, in layout as here.
        if (has_ratio(cs)) {
            const Widths range = ratio_width_range(cs, pbw, p.top + p.bottom + r.top + r.bottom);
            minimum = std::max(std::min(minimum, range.max), range.min);
        }
        // A ratio box with a height of its own is at least as wide as that height makes it, and
        // its content, unless a percentage maximum height, unknown until the rows are, may cut it.
        if (has_ratio(cs) && cs.size.height.unit == Dimension::Unit::Points &&
            cs.max_size.height.unit != Dimension::Unit::Percent)
            minimum = std::max(minimum, contribution(slot).min - margin_sum_x(cs, std::nullopt));
        if (cs.max_size.width.unit == Dimension::Unit::Points)
            minimum = std::min(minimum, border_box(cs, cs.max_size.width.value, pbw));
    } else {
        minimum = pbw;
    }
    return std::max(minimum, pbw) + margin_sum_x(cs, std::nullopt);
}

Widths Engine::grid_widths(std::uint32_t slot, std::optional<float> height) {
    const Style& s = style(slot);
    const std::size_t n = column_count(s);
    std::vector<float> column_min(n, 0.0f);
    float widest = 0;
    std::size_t k = 0;
    for (std::uint32_t c : children(slot)) {
        if (style(c).position == Position::Absolute)
            continue;
        // The grid's min-content width holds each column to its items' minimums, not to
        // their min-content widths.
        const Widths w{grid_item_minimum(c), contribution(c).max};
        column_min[k % n] = std::max(column_min[k % n], w.min);
        widest = std::max(widest, w.max);
        ++k;
    }
    const float gaps = resolve_or(s.gap.width, std::nullopt, 0) * static_cast<float>(n - 1);
    Widths out;
    for (float m : column_min)
        out.min += m;
    // Under a max-content constraint every 1fr column is as wide as the widest item.
    out.min += gaps;
    out.max = std::max(widest * static_cast<float>(n), out.min - gaps) + gaps;
    return grid_widths_with_rows(slot, out, height).value_or(out);
}

// A grid's widths once its rows are known: at its min-content and max-content widths, a
// stretched item with a ratio takes its width from its row's height (the row stretched to
// the grid's height: the one its parent fixed, else its own, if any), and widens its column
// with it. None when no item can do so.
std::optional<Widths> Engine::grid_widths_with_rows(std::uint32_t slot, const Widths& first,
                                                    std::optional<float> height) {
    bool any = false;
    for (std::uint32_t c : children(slot))
        if (widens_with_row(style(c)) && widths_depend_on_height(c)) {
            any = true;
            break;
        }
    if (!any)
        return std::nullopt;
    const Style& s = style(slot);
    const std::size_t n = column_count(s);
    Box b;
    b.slot = slot;
    b.style = &s;
    b.padding = padding_of(s, std::nullopt);
    b.border = border_of(s, std::nullopt);
    const float pbh = b.pb_height();
    b.min_height = border_box(s, resolve_or(s.min_size.height, std::nullopt, 0), pbh);
    if (s.max_size.height.unit == Dimension::Unit::Points)
        b.max_height = border_box(s, s.max_size.height.value, pbh);
    if (height) {
        b.height = *height;
        b.height_definite = true;
    } else if (s.size.height.unit == Dimension::Unit::Points) {
        b.height = clamp_size(border_box(s, s.size.height.value, pbh), b.min_height, b.max_height);
        b.height_definite = true;
    }
    const float gaps = resolve_or(s.gap.width, std::nullopt, 0) * static_cast<float>(n - 1);
    ColumnWidths widened;
    Widths out = first;
    b.width = first.min + b.pb_width();
    lay_out_grid(b, false, &widened);
    float sum = gaps;
    for (float m : widened.min)
        sum += m;
    out.min = std::max(out.min, sum);
    // Every 1fr column is as wide as the widest item or the widest column minimum.
    b.width = first.max + b.pb_width();
    lay_out_grid(b, false, &widened);
    float widest = (first.max - gaps) / static_cast<float>(n);
    for (std::size_t j = 0; j < n; ++j)
        widest = std::max({widest, widened.min[j], widened.max[j]});
    out.max = std::max(widest * static_cast<float>(n) + gaps, out.min);
    return out;
}

float Engine::lay_out_grid(const Box& b, bool place, ColumnWidths* widened) {
    const Style& s = *b.style;
    const std::size_t n = column_count(s);
    const float inner_w = b.inner_width();
    const float pbh = b.pb_height();
    const std::optional<float> inner_h = b.inner_height();
    const float col_gap = b.column_gap(), row_gap = b.row_gap();

    std::vector<Cell> cells;
    for (std::uint32_t c : children(b.slot)) {
        const Style& cs = style(c);
        if (cs.position == Position::Absolute)
            continue;
        const std::size_t k = cells.size();
        cells.push_back({c, &cs, k % n, k / n, {}, 0, 0});
    }
    const std::size_t rows = (cells.size() + n - 1) / n;

    // Columns: each at least its items' minimum contribution, the rest shared as 1fr.
    std::vector<float> column_min(n, 0.0f);
    for (const Cell& cell : cells)
        column_min[cell.column] = std::max(column_min[cell.column], grid_item_minimum(cell.slot));
    std::vector<float> columns;
    auto size_columns = [&] {
        columns = column_min;
        const float space = inner_w - col_gap * static_cast<float>(n - 1);
        std::vector<bool> flexible(n, true);
        float fr = 0;
        for (bool changed = true; changed;) {
            changed = false;
            float fixed = 0;
            std::size_t count = 0;
            for (std::size_t j = 0; j < n; ++j) {
                if (flexible[j])
                    ++count;
                else
                    fixed += columns[j];
            }
            if (count == 0)
                break;
            fr = (space - fixed) / static_cast<float>(count);
            for (std::size_t j = 0; j < n; ++j)
                if (flexible[j] && columns[j] > fr) {
                    flexible[j] = false;
                    changed = true;
                }
        }
        for (std::size_t j = 0; j < n; ++j)
            if (flexible[j])
                columns[j] = std::max(columns[j], fr);

        // Item widths: stretched over their column unless they have their own.
        for (Cell& cell : cells) {
            const float area = columns[cell.column];
            cell.margin = {resolve_or(cell.s->margin.left, area, 0),
                           resolve_or(cell.s->margin.right, area, 0), resolve_or(cell.s->margin.top, area, 0),
                           resolve_or(cell.s->margin.bottom, area, 0)};
            cell.width =
                fit_width(cell.slot, area - cell.margin.left - cell.margin.right, area, std::nullopt, true);
        }
    };
    size_columns();

    // Rows: at least the items' minimum contributions, growing towards their content.
    const float row_gaps = rows > 0 ? row_gap * static_cast<float>(rows - 1) : 0.0f;
    auto total = [&](const std::vector<float>& v) {
        float t = row_gaps;
        for (float x : v)
            t += x;
        return t;
    };
    const JustifyContent ac = s.align_content.value_or(JustifyContent::Stretch);
    std::vector<float> row_base, row_limit;
    auto size_rows = [&] {
        row_base.assign(rows, 0.0f);
        row_limit.assign(rows, 0.0f);
        for (Cell& cell : cells) {
            const Style& cs = *cell.s;
            const float area = columns[cell.column];
            const float h = lay_out(cell.slot, cell.width, std::nullopt, false, area, std::nullopt, false);
            const float margins = cell.margin.top + cell.margin.bottom;
            float minimum = h;
            if (cs.size.height.unit != Dimension::Unit::Points) {
                const Edges<float> p = padding_of(cs, area), r = border_of(cs, area);
                const float ipbh = p.top + p.bottom + r.top + r.bottom;
                if (cs.min_size.height.unit == Dimension::Unit::Points)
                    minimum = std::min(h, border_box(cs, cs.min_size.height.value, ipbh));
                else if (!cs.min_size.height.is_auto() || is_scroll_container(cs))
                    minimum = ipbh;
            }
            row_base[cell.row] = std::max(row_base[cell.row], minimum + margins);
            row_limit[cell.row] = std::max(row_limit[cell.row], h + margins);
        }
        for (std::size_t r = 0; r < rows; ++r)
            row_limit[r] = std::max(row_limit[r], row_base[r]);
        // A height that is fixed but not definite (a flexed item of a column sized by its
        // content) sizes the rows by their content, as if the grid had no height, unless the
        // grid has a height of its own: then the flexed height, which only its maximum height
        // can have cut below its rows, holds them, as the maximum does for the rows.
        const bool own_height = s.size.height.unit == Dimension::Unit::Points;
        if (inner_h && (b.height_definite || own_height))
            grow_to_limits(row_base, row_limit, *inner_h - total(row_base));
        else
            row_base = row_limit;
        const float target_h = inner_h ? *inner_h : std::max(b.min_height - pbh, 0.0f);
        if (ac == JustifyContent::Stretch && rows > 0) {
            const float free = target_h - total(row_base);
            if (free > 0)
                for (float& r : row_base)
                    r += free / static_cast<float>(rows);
        }
    };
    size_rows();

    // An item with a ratio and neither size of its own stretches to its row's height and
    // takes its width from it; when that width passes its column, columns and rows are
    // sized once more with it as the item's automatic minimum (a scroll container or an
    // item with its own minimum width has none, but the width still counts in the grid's
    // max-content width). A stretched item with ratio boxes inside offers them its row's
    // height the same way.
    bool resize = false;
    std::vector<float> column_max;
    if (widened)
        column_max.assign(n, 0.0f);
    for (const Cell& cell : cells) {
        const Style& cs = *cell.s;
        if (!widens_with_row(cs) || !widths_depend_on_height(cell.slot))
            continue;
        const bool holds = cs.min_size.width.is_auto() && !is_scroll_container(cs);
        if (!holds && !widened)
            continue;
        const Edges<float> p = padding_of(cs, std::nullopt), r = border_of(cs, std::nullopt);
        const float pbw = p.left + p.right + r.left + r.right, ipbh = p.top + p.bottom + r.top + r.bottom;
        // The item's height: its own, percentages of its row, else its row's when stretched.
        const float area_h = row_base[cell.row];
        const float lo_h = border_box(cs, resolve_or(cs.min_size.height, area_h, 0), ipbh);
        const std::optional<float> max_h = resolve(cs.max_size.height, area_h);
        const float hi_h = max_h ? border_box(cs, *max_h, ipbh) : INF;
        float h;
        if (auto v = resolve(cs.size.height, area_h)) {
            h = clamp_size(border_box(cs, *v, ipbh), lo_h, hi_h);
        } else if (cs.size.height.is_auto() && item_align(s, cs) == AlignItems::Stretch) {
            h = clamp_size(std::max(area_h - cell.margin.top - cell.margin.bottom, ipbh), lo_h, hi_h);
        } else {
            continue;
        }
        const float hi = cs.max_size.width.unit == Dimension::Unit::Points
                             ? border_box(cs, cs.max_size.width.value, pbw)
                             : INF;
        float w, w_max;
        if (has_ratio(cs)) {
            w = w_max = std::max(clamp_size(ratio_width(cs, h, pbw, ipbh), 0, hi), pbw);
            // A height its row or its own style fixes leaves its content's minimum width
            // standing, past what its maximum height allows through the ratio.
            if (holds)
                w = w_max = std::max(w, std::min(content_widths(cell.slot).min + pbw, hi));
        } else if (node(cell.slot).child_count != 0) {
            const Widths c = content_widths(cell.slot, h);
            w = std::min(c.min + pbw, hi);
            w_max = std::min(c.max + pbw, hi);
        } else {
            continue;
        }
        const float margins = margin_sum_x(cs, std::nullopt);
        if (widened)
            column_max[cell.column] = std::max(column_max[cell.column], w_max + margins);
        if (holds && w + margins > column_min[cell.column] + 1e-3f) {
            column_min[cell.column] = w + margins;
            resize = true;
        }
    }
    if (widened) {
        widened->min = column_min;
        widened->max = std::move(column_max);
        return 0;
    }
    if (resize) {
        size_columns();
        size_rows();
    }
    const float height = b.height ? *b.height : clamp_size(total(row_base) + pbh, b.min_height, b.max_height);
    if (!place)
        return height;

    const float final_inner_h = std::max(height - pbh, 0.0f);
    float col_used = col_gap * static_cast<float>(n - 1);
    for (float c : columns)
        col_used += c;
    const Distribution dc =
        distribute(s.justify_content.value_or(JustifyContent::FlexStart), inner_w - col_used, n, false);
    const Distribution dr = distribute(ac, final_inner_h - total(row_base), rows, false);
    std::vector<float> col_x(n), row_y(rows);
    for (std::size_t j = 0; j < n; ++j)
        col_x[j] = j == 0 ? dc.start : col_x[j - 1] + columns[j - 1] + col_gap + dc.between;
    for (std::size_t r = 0; r < rows; ++r)
        row_y[r] = r == 0 ? dr.start : row_y[r - 1] + row_base[r - 1] + row_gap + dr.between;

    for (Cell& cell : cells) {
        const Style& cs = *cell.s;
        const float area_w = columns[cell.column];
        const float area_h = row_base[cell.row];
        const AlignItems align = item_align(s, cs);
        // Unset alignment stretches a ratio item only through its ratio (its height then
        // comes from its width); stretch asked for in so many words sets its height.
        const bool asked = cs.align_self ? true : s.align_items.has_value();
        const bool stretched =
            align == AlignItems::Stretch && cs.size.height.is_auto() && (!has_ratio(cs) || asked);
        std::optional<float> fixed;
        if (stretched) {
            const Edges<float> p = padding_of(cs, area_w), r = border_of(cs, area_w);
            const float ipbh = p.top + p.bottom + r.top + r.bottom;
            const float lo = border_box(cs, resolve_or(cs.min_size.height, area_h, 0), ipbh);
            const float hi = resolve(cs.max_size.height, area_h)
                                 ? border_box(cs, *resolve(cs.max_size.height, area_h), ipbh)
                                 : INF;
            fixed = clamp_size(std::max(area_h - cell.margin.top - cell.margin.bottom, ipbh), lo, hi);
        }
        // Percentages of a ratio item's heights resolve against its row now that the row is
        // sized, and its width follows the height they give it; a stretch asked for sets the
        // height it follows, even past its column. Such an item overflows its area rather than
        // being cut to its column's width, as browsers lay it out: cut, it would lose its ratio.
        if (has_ratio(cs) && cs.size.width.is_auto()) {
            cell.width = fit_width(cell.slot, area_w - cell.margin.left - cell.margin.right, area_w, area_h,
                                   true, fixed);
            // Stretched to its row, it holds its content's minimum width as a height of its own
            // does, whatever its maximum height allows through the ratio.
            if (fixed && cs.min_size.width.is_auto() && !is_scroll_container(cs)) {
                const Edges<float> p = padding_of(cs, area_w), r = border_of(cs, area_w);
                const float pbw = p.left + p.right + r.left + r.right;
                const float hi = resolve(cs.max_size.width, area_w)
                                     ? border_box(cs, *resolve(cs.max_size.width, area_w), pbw)
                                     : INF;
                cell.width = std::max(cell.width, std::min(content_widths(cell.slot).min + pbw, hi));
            }
        }
        const float h = lay_out(cell.slot, cell.width, fixed, fixed.has_value(), area_w, area_h, true);
        const float dy = self_offset(align, area_h - h - cell.margin.top - cell.margin.bottom, false);
        const float x = b.pb_left() + col_x[cell.column] + cell.margin.left +
                        relative_offset(cs.inset.left, cs.inset.right, area_w);
        const float y = b.pb_top() + row_y[cell.row] + cell.margin.top + dy +
                        relative_offset(cs.inset.top, cs.inset.bottom, area_h);
        store_location(cell.slot, x, y);
    }
    place_absolute(b, height);
    return height;
}

} // namespace quarn::layout
