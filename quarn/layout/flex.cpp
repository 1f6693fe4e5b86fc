// Flexbox: lines, flexible lengths, main-axis and cross-axis alignment.

#include <cmath>
#include <vector>

#include "quarn/layout/align.hpp"
#include "quarn/layout/engine.hpp"

namespace quarn::layout {
namespace {

struct Item {
    std::uint32_t slot;
    const Style* s;
    Edges<float> margin;
    bool auto_main_start = false, auto_main_end = false; // physical start: left or top
    bool auto_cross_start = false, auto_cross_end = false;
    float pb_main = 0, pb_cross = 0;
    float min_main = 0, max_main = INF, min_cross = 0, max_cross = INF;
    AlignItems align = AlignItems::Stretch;
    bool stretch = false;       // cross size follows the line
    bool ratio_base = false;    // the base size came through the ratio from a definite cross size
    bool content_basis = false; // a column item's percentage basis that can't resolve: content
    float base = 0, hypo = 0, target = 0;
    bool frozen = false;
    float violation = 0;
    float cross = 0; // border-box cross size
    float main_margins = 0, cross_margins = 0;

    float outer_hypo() const { return hypo + main_margins; }
    float outer_target() const { return target + main_margins; }
    float outer_base() const { return base + main_margins; }
};

struct Line {
    std::size_t begin = 0, end = 0;
    float cross = 0;
    float cross_pos = 0;
};

// A vector borrowed from a per-thread pool and given back, capacity kept, when it goes out
// of scope: a layout sets up thousands of flex containers, and nested ones each need their
// own. Only this thread's layouts share the pool.
template <class T>
class Scratch {
  public:
    Scratch() {
        if (!pool().empty()) {
            v_ = std::move(pool().back());
            pool().pop_back();
        }
    }
    ~Scratch() {
        v_.clear();
        pool().push_back(std::move(v_));
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::vector<T>& operator*() { return v_; }

  private:
    static std::vector<std::vector<T>>& pool() {
        static thread_local std::vector<std::vector<T>> spare;
        return spare;
    }
    std::vector<T> v_;
};

// Sizes the items of one line along the main axis, freezing those that hit a limit.
void resolve_flexible_lengths(std::vector<Item>& items, const Line& line, float line_main, float gaps) {
    float sum_hypo = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i)
        sum_hypo += items[i].outer_hypo();
    const bool grow = sum_hypo < line_main;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        it.target = it.hypo;
        const float factor = grow ? it.s->flex_grow : it.s->flex_shrink;
        it.frozen = factor <= 0 || (grow && it.base > it.hypo) || (!grow && it.base < it.hypo);
    }
    auto free_space = [&] {
        float used = gaps;
        for (std::size_t i = line.begin; i < line.end; ++i)
            used += items[i].frozen ? items[i].outer_target() : items[i].outer_base();
        return line_main - used;
    };
    const float initial_free = free_space();
    for (;;) {
        bool all_frozen = true;
        float sum_factors = 0, sum_scaled = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& it = items[i];
            if (it.frozen)
                continue;
            all_frozen = false;
            sum_factors += grow ? it.s->flex_grow : it.s->flex_shrink;
            sum_scaled += std::max(it.base - it.pb_main, 0.0f) * it.s->flex_shrink;
        }
        if (all_frozen)
            break;
        float remaining = free_space();
        if (sum_factors < 1) {
            const float limited = initial_free * sum_factors;
            if (std::fabs(limited) < std::fabs(remaining))
                remaining = limited;
        }
        float total_violation = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen)
                continue;
            float target = it.base;
            if (remaining != 0) {
                if (grow) {
                    target = it.base + remaining * (it.s->flex_grow / sum_factors);
                } else if (sum_scaled > 0) {
                    const float scaled = std::max(it.base - it.pb_main, 0.0f) * it.s->flex_shrink;
                    target = it.base + remaining * (scaled / sum_scaled);
                }
            }
            const float clamped = std::max(clamp_size(target, it.min_main, it.max_main), it.pb_main);
            it.violation = clamped - target;
            it.target = clamped;
            total_violation += it.violation;
        }
        // Every round freezes at least one item; a violation that isn't a number (a NaN
        // factor or size) freezes them all rather than looping.
        const bool all = total_violation == 0 || !std::isfinite(total_violation);
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen)
                continue;
            if (all || (total_violation > 0 && it.violation > 0) || (total_violation < 0 && it.violation < 0))
                it.frozen = true;
        }
    }
}

} // namespace

// What an item of a row asks along the main axis when the row is sized by its content: its
// content size, at least its own width, held to a definite flex basis from the side its
// flex factors can't move it, then to its minimum and maximum widths.
Widths Engine::flex_item_contribution(std::uint32_t slot, std::optional<float> height,
                                      std::optional<float> cb_height) {
    const Style& cs = style(slot);
    const Edges<float> pad = padding_of(cs, std::nullopt), bor = border_of(cs, std::nullopt);
    const float pbw = pad.left + pad.right + bor.left + bor.right;
    Widths w = contribution(slot, height, cb_height);
    const float margins =
        resolve_or(cs.margin.left, std::nullopt, 0) + resolve_or(cs.margin.right, std::nullopt, 0);
    w.min -= margins;
    w.max -= margins;
    const Dimension basis = cs.flex_basis.is_auto() ? cs.size.width : cs.flex_basis;
    if (basis.unit == Dimension::Unit::Points) {
        const float base = border_box(cs, basis.value, pbw);
        if (cs.flex_grow <= 0) {
            w.min = std::min(w.min, base);
            w.max = std::min(w.max, base);
        }
        if (cs.flex_shrink <= 0) {
            w.min = std::max(w.min, base);
            w.max = std::max(w.max, base);
        }
    }
    const float hi = cs.max_size.width.unit == Dimension::Unit::Points
                         ? border_box(cs, cs.max_size.width.value, pbw)
                         : INF;
    float lo = border_box(cs, resolve_or(cs.min_size.width, std::nullopt, 0), pbw);
    if (cs.min_size.width.is_auto() && !is_scroll_container(cs)) {
        float content = content_widths(slot, height).min + pbw;
        if (height && has_ratio(cs))
            content =
                std::max(content, ratio_width(cs, *height, pbw, pad.top + pad.bottom + bor.top + bor.bottom));
        // As in layout, a definite height lets the content's width pass the widths the
        // minimum and maximum heights allow through the ratio.
        const Widths range =
            height && has_ratio(cs)
                ? Widths{0.0f, INF}
                : ratio_width_range(cs, pbw, pad.top + pad.bottom + bor.top + bor.bottom, cb_height);
        lo = std::min(clamp_size(content, range.min, range.max), hi);
        if (cs.size.width.unit == Dimension::Unit::Points)
            lo = std::min(lo, border_box(cs, cs.size.width.value, pbw));
    }
    w.min = clamp_size(w.min, lo, hi) + margins;
    w.max = clamp_size(w.max, lo, hi) + margins;
    return w;
}

// The height a column lays its lines out in when nothing outside fixes it: its own fixed
// height, else its maximum height (none: one line).
static std::optional<float> own_column_height(const Style& s, float pbh) {
    if (s.size.height.unit == Dimension::Unit::Points)
        return std::max(border_box(s, s.size.height.value, pbh) - pbh, 0.0f);
    if (s.max_size.height.unit == Dimension::Unit::Points)
        return std::max(border_box(s, s.max_size.height.value, pbh) - pbh, 0.0f);
    return std::nullopt;
}

// A wrapping column whose height or maximum height is a percentage breaks its lines within
// it once the containing block's height is known; its cached widths (lines within a fixed
// height only) don't see that.
std::optional<Widths> Engine::percent_column_widths(std::uint32_t slot, std::optional<float> cb_height) {
    const Style& s = style(slot);
    if (!cb_height || !is_wrapping_column(s) || node(slot).child_count == 0 || own_column_height(s, 0))
        return std::nullopt;
    const Dimension d = s.size.height.is_auto() ? s.max_size.height : s.size.height;
    if (d.unit != Dimension::Unit::Percent)
        return std::nullopt;
    const Edges<float> pad = padding_of(s, std::nullopt), bor = border_of(s, std::nullopt);
    const float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    const float inner = std::max(border_box(s, *cb_height * d.value, pbh) - pbh, 0.0f);
    return column_wrap_widths(slot, inner,
                              s.size.height.is_auto() ? std::nullopt : std::optional<float>(inner));
}

float Engine::content_max_width(std::uint32_t slot, std::optional<float> cb_height,
                                std::optional<float> height) {
    // Most items are no wrapping column; they skip the percentage lookup.
    if (cb_height && is_wrapping_column(style(slot)))
        if (const std::optional<Widths> w = percent_column_widths(slot, cb_height))
            return w->max;
    return content_widths(slot, height).max;
}

Widths Engine::flex_widths(std::uint32_t slot, std::optional<float> inner_height) {
    const Style& s = style(slot);
    if (is_wrapping_column(s)) {
        const Edges<float> pad = padding_of(s, std::nullopt), bor = border_of(s, std::nullopt);
        const float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
        // A maximum height breaks lines but resolves no percentages.
        if (inner_height)
            return column_wrap_widths(slot, inner_height, inner_height);
        const std::optional<float> own = own_column_height(s, pbh);
        return column_wrap_widths(slot, own,
                                  s.size.height.unit == Dimension::Unit::Points ? own : std::nullopt);
    }
    const bool row = horizontal(s.flex_direction);
    const bool wrap = s.flex_wrap != FlexWrap::Nowrap;
    const float gap = resolve_or(s.gap.width, std::nullopt, 0);
    Widths w;
    std::size_t count = 0;
    for (std::uint32_t c : children(slot)) {
        if (style(c).position == Position::Absolute)
            continue;
        // Without a definite height of its own the box still passes on a child's own height.
        const std::optional<float> offered =
            widths_depend_on_height(c) ? offered_height(s, c, inner_height, row && !wrap) : std::nullopt;
        // A ratio box's percentage minimum and maximum heights hold its width when they resolve.
        const std::optional<float> cb_height = has_ratio(style(c)) ? inner_height : std::nullopt;
        const Widths cw =
            row ? flex_item_contribution(c, offered, cb_height) : contribution(c, offered, cb_height);
        if (!row) {
            w.min = std::max(w.min, cw.min);
            w.max = std::max(w.max, cw.max);
        } else if (wrap) {
            // Each item can take a line of its own, so its flex basis does not hold it.
            w.min = std::max(w.min, contribution(c, offered, cb_height).min);
            w.max += cw.max;
        } else {
            w.min += cw.min;
            w.max += cw.max;
        }
        ++count;
    }
    if (row && count > 1) {
        w.max += gap * static_cast<float>(count - 1);
        if (!wrap)
            w.min += gap * static_cast<float>(count - 1);
    }
    // A wrapping row's widest item can pass the sum its flex bases give; the box never
    // lays out narrower than its min-content width.
    w.max = std::max(w.max, w.min);
    return w;
}

// A wrapping column is as wide as its lines side by side: items take their max-content
// widths and break into lines by their heights within `inner_height` (none: one line).
Widths Engine::column_wrap_widths(std::uint32_t slot, std::optional<float> inner_height,
                                  std::optional<float> percent_height) {
    const Style& s = style(slot);
    const float row_gap = resolve_or(s.gap.height, std::nullopt, 0);
    const float col_gap = resolve_or(s.gap.width, std::nullopt, 0);
    const float limit = inner_height ? *inner_height : INF;
    Widths w;
    float used = 0, line_cross = 0, lines_cross = 0;
    std::size_t in_line = 0, lines = 0;
    for (std::uint32_t c : children(slot)) {
        const Style& cs = style(c);
        if (cs.position == Position::Absolute)
            continue;
        // An item's own definite height reaches the ratio boxes inside it, as in one line.
        const std::optional<float> offered =
            widths_depend_on_height(c) ? offered_height(s, c, percent_height, false) : std::nullopt;
        const Widths cw = contribution(c, offered, has_ratio(cs) ? percent_height : std::nullopt);
        w.min = std::max(w.min, cw.min);
        const Edges<float> pad = padding_of(cs, std::nullopt), bor = border_of(cs, std::nullopt);
        const float ipbh = pad.top + pad.bottom + bor.top + bor.bottom;
        const float margins_w =
            resolve_or(cs.margin.left, std::nullopt, 0) + resolve_or(cs.margin.right, std::nullopt, 0);
        // Lines break on the items' outer hypothetical heights, as in layout: the basis (or
        // the height), percentages of the column's height when it has one, held to the
        // minimum (automatic: the content, at most the item's own height) and maximum.
        const float item_w = std::max(cw.max - margins_w, 0.0f);
        const Dimension basis = cs.flex_basis.is_auto() ? cs.size.height : cs.flex_basis;
        const std::optional<float> own = resolve(cs.size.height, percent_height);
        float h;
        if (const std::optional<float> v = resolve(basis, percent_height))
            h = border_box(cs, *v, ipbh);
        else
            h = lay_out(c, item_w, std::nullopt, false, item_w, percent_height, false,
                        !cs.flex_basis.is_auto());
        const std::optional<float> max_h = resolve(cs.max_size.height, percent_height);
        const float hi = max_h ? border_box(cs, *max_h, ipbh) : INF;
        float lo = border_box(cs, resolve_or(cs.min_size.height, percent_height, 0), ipbh);
        if (cs.min_size.height.is_auto() && !is_scroll_container(cs)) {
            float content = lay_out(c, item_w, std::nullopt, false, item_w, percent_height, false, true);
            // A ratio item is at least as tall as its width makes it through the ratio.
            if (has_ratio(cs)) {
                const float pbw = pad.left + pad.right + bor.left + bor.right;
                const float r = *cs.aspect_ratio;
                content = std::max(content, cs.box_sizing == BoxSizing::ContentBox
                                                ? std::max(item_w - pbw, 0.0f) / r + ipbh
                                                : std::max(item_w / r, ipbh));
            }
            // The automatic minimum never passes a definite maximum height.
            lo = std::min(own ? std::min(content, border_box(cs, *own, ipbh)) : content, hi);
        }
        const float outer = std::max(clamp_size(h, lo, hi), ipbh) +
                            resolve_or(cs.margin.top, std::nullopt, 0) +
                            resolve_or(cs.margin.bottom, std::nullopt, 0);
        if (in_line > 0 && used + row_gap + outer > limit + 1e-3f) {
            lines_cross += line_cross;
            ++lines;
            in_line = 0;
            used = 0;
            line_cross = 0;
        }
        used += (in_line > 0 ? row_gap : 0) + outer;
        line_cross = std::max(line_cross, cw.max);
        ++in_line;
    }
    if (in_line > 0) {
        lines_cross += line_cross;
        ++lines;
    }
    if (lines > 1)
        lines_cross += col_gap * static_cast<float>(lines - 1);
    w.max = std::max(lines_cross, w.min);
    return w;
}

float Engine::lay_out_flex(const Box& b, bool place) {
    const Style& s = *b.style;
    const bool row = horizontal(s.flex_direction);
    const bool reverse = reversed(s.flex_direction);
    const bool wrap = s.flex_wrap != FlexWrap::Nowrap;
    const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
    const float inner_w = b.inner_width();
    const std::optional<float> inner_h = b.inner_height();
    const std::optional<float> pct_h = b.percent_height();
    const float pbh = b.pb_height();
    const float col_gap = b.column_gap();
    const float row_gap = b.row_gap();
    const float main_gap = row ? col_gap : row_gap;
    const float cross_gap = row ? row_gap : col_gap;
    const std::optional<float> inner_main = row ? std::optional<float>(inner_w) : inner_h;
    const std::optional<float> inner_cross = row ? inner_h : std::optional<float>(inner_w);
    const std::optional<float> pct_main = row ? std::optional<float>(inner_w) : pct_h;
    const float min_h_inner = std::max(b.min_height - pbh, 0.0f);
    const float max_h_inner = std::max(b.max_height - pbh, 0.0f);

    // Items and their flex base sizes.
    Scratch<Item> item_buffer;
    std::vector<Item>& items = *item_buffer;
    items.reserve(node(b.slot).child_count);
    for (std::uint32_t c : children(b.slot)) {
        const Style& cs = style(c);
        if (cs.position == Position::Absolute)
            continue;
        // Room for every child was reserved, and nested containers use their own buffers.
        Item& it = items.emplace_back();
        it.slot = c;
        it.s = &cs;
        it.margin = {resolve_or(cs.margin.left, inner_w, 0), resolve_or(cs.margin.right, inner_w, 0),
                     resolve_or(cs.margin.top, inner_w, 0), resolve_or(cs.margin.bottom, inner_w, 0)};
        const bool al = cs.margin.left.is_auto(), ar = cs.margin.right.is_auto();
        const bool at = cs.margin.top.is_auto(), ab = cs.margin.bottom.is_auto();
        it.auto_main_start = row ? al : at;
        it.auto_main_end = row ? ar : ab;
        it.auto_cross_start = row ? at : al;
        it.auto_cross_end = row ? ab : ar;
        it.main_margins = row ? it.margin.left + it.margin.right : it.margin.top + it.margin.bottom;
        it.cross_margins = row ? it.margin.top + it.margin.bottom : it.margin.left + it.margin.right;
        const Edges<float> pad = padding_of(c, inner_w), bor = border_of(c, inner_w);
        const float pbw = pad.left + pad.right + bor.left + bor.right;
        const float ipbh = pad.top + pad.bottom + bor.top + bor.bottom;
        it.pb_main = row ? pbw : ipbh;
        it.pb_cross = row ? ipbh : pbw;
        const float min_w = border_box(cs, resolve_or(cs.min_size.width, inner_w, 0), pbw);
        const float max_w = resolve(cs.max_size.width, inner_w)
                                ? border_box(cs, *resolve(cs.max_size.width, inner_w), pbw)
                                : INF;
        const float min_h = border_box(cs, resolve_or(cs.min_size.height, pct_h, 0), ipbh);
        const float max_h = resolve(cs.max_size.height, pct_h)
                                ? border_box(cs, *resolve(cs.max_size.height, pct_h), ipbh)
                                : INF;
        it.min_main = row ? min_w : min_h;
        it.max_main = row ? max_w : max_h;
        it.min_cross = row ? min_h : min_w;
        it.max_cross = row ? max_h : max_w;
        it.align = item_align(s, cs);
        const Dimension cross_dim = row ? cs.size.height : cs.size.width;
        // Only an automatic cross size stretches; a percentage that can't resolve doesn't.
        it.stretch = it.align == AlignItems::Stretch && cross_dim.is_auto() && !it.auto_cross_start &&
                     !it.auto_cross_end;

        // The cross size where it is known before the main size: a column's item width, or
        // a definite height of a row's item.
        std::optional<float> def_cross;
        // A row item's height as its content's widths see it: only a definite one.
        std::optional<float> offered;
        // A percentage basis that can't resolve is content: the item's height plays no part,
        // and only a definite width carries through the ratio.
        const bool content_basis = !row && cs.flex_basis.unit == Dimension::Unit::Percent && !pct_main;
        it.content_basis = content_basis;
        if (!row) {
            // A stretched item is as wide as its line, whatever its ratio makes of its height.
            it.cross = it.stretch && !wrap && has_ratio(cs)
                           ? clamp_size(std::max(inner_w - it.cross_margins, 0.0f), min_w, max_w)
                           : fit_width(c, inner_w - it.cross_margins, inner_w, pct_h, it.stretch && !wrap,
                                       std::nullopt, !content_basis);
            def_cross = it.cross;
        } else if (auto h = resolve(cs.size.height, pct_h)) {
            def_cross = clamp_size(border_box(cs, *h, ipbh), min_h, max_h);
            offered = def_cross;
        } else if (it.stretch && !wrap && inner_h) {
            def_cross = clamp_size(std::max(*inner_h - it.cross_margins, 0.0f), min_h, max_h);
            if (pct_h)
                offered = def_cross;
        }
        const bool ratio = has_ratio(cs);
        const float ratio_value = ratio ? *cs.aspect_ratio : 1.0f;
        // Main size from a cross size through the aspect ratio, of the box-sizing box.
        auto through_ratio = [&](float cross) {
            const float r = row ? ratio_value : 1.0f / ratio_value;
            if (cs.box_sizing == BoxSizing::ContentBox)
                return std::max(cross - it.pb_cross, 0.0f) * r + it.pb_main;
            return std::max(cross * r, it.pb_main);
        };

        const Dimension basis =
            cs.flex_basis.is_auto() ? (row ? cs.size.width : cs.size.height) : cs.flex_basis;
        const bool definite_width = (it.stretch && !wrap) || resolve(cs.size.width, inner_w).has_value();
        if (auto v = resolve(basis, pct_main)) {
            it.base = border_box(cs, *v, it.pb_main);
        } else if (content_basis && ratio && !definite_width) {
            // The width is the content's fit-content width, the item's own height set aside,
            // and the basis follows it through the ratio.
            const Widths cw = content_widths(c);
            const float fit = std::min(cw.max + pbw, std::max(cw.min + pbw, inner_w - it.cross_margins));
            it.cross = clamp_size(fit, min_w, max_w);
            def_cross = it.cross;
            it.base = through_ratio(it.cross);
        } else if (content_basis && !ratio) {
            it.base = lay_out(c, it.cross, std::nullopt, false, inner_w, pct_h, false, true);
        } else if (ratio && (row ? offered : def_cross)) {
            // A column item's width, stretched or fit to its content, is found from definite
            // sizes before its height: the height it gives through the ratio is definite too.
            it.base = through_ratio(*def_cross);
            it.ratio_base = true;
        } else if (row) {
            // A wrapping column stretched to the row's height lays its lines out in it.
            const bool wrapping_column = is_wrapping_column(cs) && node(c).child_count != 0;
            const float content =
                wrapping_column && def_cross
                    ? column_wrap_widths(c, std::max(*def_cross - ipbh, 0.0f),
                                         pct_h || resolve(cs.size.height, pct_h)
                                             ? std::optional<float>(std::max(*def_cross - ipbh, 0.0f))
                                             : std::nullopt)
                          .max
                    : content_max_width(c, pct_h, offered);
            const Widths range = ratio ? ratio_width_range(cs, pbw, ipbh, pct_h) : Widths{0.0f, INF};
            it.base = clamp_size(content + pbw, range.min, range.max);
        } else {
            // A basis from content is the content height alone, before the item's own
            // height, minimum and maximum (a percentage basis that can't resolve too).
            it.base = lay_out(c, it.cross, std::nullopt, false, inner_w, pct_h, false, true);
        }

        // The automatic minimum size keeps an item from shrinking below its content.
        const Dimension min_dim = row ? cs.min_size.width : cs.min_size.height;
        if (min_dim.is_auto() && !is_scroll_container(cs)) {
            // A ratio holds the content minimum to the cross size when that size is known up
            // front: a column item's width, or a row item's own definite height. A column
            // item's width taken from its own height through the ratio is not one: its
            // content's fit-content width stands for it.
            if (ratio && !row && !(it.stretch && !wrap) && !resolve(cs.size.width, inner_w) &&
                resolve(cs.size.height, pct_h)) {
                const Widths cw = content_widths(c);
                const Widths range = ratio_width_range(cs, pbw, ipbh, pct_h);
                const float fit = std::min(cw.max + pbw, std::max(cw.min + pbw, inner_w - it.cross_margins));
                def_cross = clamp_size(clamp_size(fit, range.min, range.max), min_w, max_w);
            }
            // A wrapping column whose height comes through its ratio breaks its lines within it;
            // one with a height of its own, within that height (its width is definite too, so
            // the ratio sets neither).
            std::optional<float> lines_within;
            if (ratio && def_cross && is_wrapping_column(cs)) {
                const std::optional<float> own = resolve(cs.size.height, pct_h);
                lines_within = own ? border_box(cs, *own, ipbh) : through_ratio(*def_cross);
            }
            // A column item whose height is a percentage that can't resolve has its ratio's
            // height as its min-content height: only an automatic height grows for content.
            const bool ratio_height_only =
                !row && ratio && def_cross && cs.size.height.unit == Dimension::Unit::Percent && !pct_h;
            float content = row ? content_widths(c, offered).min + pbw
                            : ratio_height_only
                                ? through_ratio(*def_cross)
                                : lay_out(c, *def_cross, lines_within, false, inner_w, pct_h, false, true);
            if (ratio) {
                if (def_cross && (!row || offered))
                    content = std::max(content, through_ratio(*def_cross));
                // Minimum and maximum cross sizes hold it through the ratio; a row item with a
                // definite height keeps its content's width past them, as browsers lay it out.
                if (!row || !(def_cross && offered))
                    content = clamp_size(content, through_ratio(it.min_cross),
                                         it.max_cross < INF ? through_ratio(it.max_cross) : INF);
            }
            content = std::min(content, it.max_main);
            const Dimension main_dim = row ? cs.size.width : cs.size.height;
            // (The size transferred through a ratio only counts for replaced boxes.)
            if (auto v = resolve(main_dim, pct_main))
                content = std::min(content, border_box(cs, *v, it.pb_main));
            it.min_main = std::max(content, it.pb_main);
        }
        it.hypo = std::max(clamp_size(it.base, it.min_main, it.max_main), it.pb_main);
    }

    // Lines.
    Scratch<Line> line_buffer;
    std::vector<Line>& lines = *line_buffer;
    {
        float limit = INF;
        if (wrap)
            limit = inner_main ? *inner_main : (row ? inner_w : max_h_inner);
        // Even for its content alone, a wrapping column breaks its lines within its own
        // fixed height or maximum height, as when its intrinsic width is found.
        if (wrap && !row && b.content_only)
            limit = b.line_limit ? *b.line_limit : own_column_height(s, pbh).value_or(INF);
        Line line;
        float used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float outer = items[i].outer_hypo();
            if (i > line.begin && used + main_gap + outer > limit + 1e-3f) {
                line.end = i;
                lines.push_back(line);
                line = Line{};
                line.begin = i;
                used = outer;
            } else {
                used += (i > line.begin ? main_gap : 0) + outer;
            }
        }
        line.end = items.size();
        if (!items.empty())
            lines.push_back(line);
    }

    // A column item's flexed height is definite in a definite column, or when its basis was,
    // a basis through the ratio from a definite width included, held to a definite minimum
    // or maximum height (unless flexing moved it, or its content's automatic minimum raised
    // it).
    const bool main_definite = row || (b.height_definite && inner_h);
    auto flexed_height_definite = [&](const Item& it) {
        const Dimension basis = it.s->flex_basis.is_auto() ? it.s->size.height : it.s->flex_basis;
        const bool content_minimum = it.s->min_size.height.is_auto() && !is_scroll_container(*it.s);
        return main_definite || resolve(basis, pct_h).has_value() ||
               (it.ratio_base && it.target == it.hypo && (it.hypo <= it.base || !content_minimum));
    };

    // Main sizes, then the hypothetical cross sizes.
    const std::optional<float> cb_h_for_items = pct_h;
    // A column sized by its content is as long as its longest line; every line flexes
    // within that length.
    float line_main = 0;
    if (inner_main) {
        line_main = *inner_main;
    } else {
        for (const Line& line : lines) {
            float sum = main_gap * static_cast<float>(line.end - line.begin - 1);
            for (std::size_t i = line.begin; i < line.end; ++i)
                sum += items[i].outer_hypo();
            line_main = std::max(line_main, sum);
        }
        line_main = clamp_size(line_main, min_h_inner, max_h_inner);
    }
    float max_line_main = 0;
    for (const Line& line : lines) {
        const float gaps = main_gap * static_cast<float>(line.end - line.begin - 1);
        resolve_flexible_lengths(items, line, line_main, gaps);
        float sum = gaps;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            sum += it.outer_target();
            if (row) {
                std::optional<float> h;
                if (auto v = resolve(it.s->size.height, pct_h))
                    (void)v;
                else if (it.stretch && !wrap && inner_h)
                    h = clamp_size(std::max(*inner_h - it.cross_margins, 0.0f), it.min_cross, it.max_cross);
                it.cross = lay_out(it.slot, it.target, h, h.has_value(), inner_w, cb_h_for_items, false);
            } else if ((!it.stretch || wrap) && it.s->size.width.is_auto() &&
                       (flexed_height_definite(it) || has_ratio(*it.s)) && widths_depend_on_height(it.slot)) {
                // The flexed height sets the width of a ratio item that isn't stretched; a
                // definite one also reaches the ratio boxes inside other items, and the content of
                // a ratio item is laid out at it unless it came from the width through the ratio.
                it.cross = fit_width(it.slot, inner_w - it.cross_margins, inner_w, pct_h, false, it.target,
                                     true, flexed_height_definite(it) && !it.ratio_base, true);
            }
        }
        max_line_main = std::max(max_line_main, sum);
    }
    const float final_inner_main =
        inner_main ? *inner_main : clamp_size(max_line_main, min_h_inner, max_h_inner);

    // Cross sizes of the lines and of the container.
    float lines_cross = 0;
    for (Line& line : lines) {
        if (!wrap && inner_cross) {
            line.cross = *inner_cross;
        } else {
            float c = 0;
            for (std::size_t i = line.begin; i < line.end; ++i)
                c = std::max(c, items[i].cross + items[i].cross_margins);
            line.cross = c;
            if (!wrap && row)
                line.cross = clamp_size(line.cross, min_h_inner, max_h_inner);
        }
        lines_cross += line.cross;
    }
    if (!lines.empty())
        lines_cross += cross_gap * static_cast<float>(lines.size() - 1);
    const float final_inner_cross =
        inner_cross ? *inner_cross : clamp_size(lines_cross, min_h_inner, max_h_inner);

    // Lines along the cross axis.
    {
        const JustifyContent ac = s.align_content.value_or(JustifyContent::Stretch);
        float free = final_inner_cross - lines_cross;
        if (wrap && ac == JustifyContent::Stretch && free > 0 && !lines.empty()) {
            const float each = free / static_cast<float>(lines.size());
            for (Line& line : lines)
                line.cross += each;
            free = 0;
        }
        const Distribution d = wrap ? distribute(ac, free, lines.size(), wrap_reverse) : Distribution{0, 0};
        float pos = d.start;
        for (Line& line : lines) {
            line.cross_pos = pos;
            pos += line.cross + cross_gap + d.between;
        }
    }

    // Stretched items take the line's cross size.
    for (const Line& line : lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            if (it.stretch)
                it.cross =
                    clamp_size(std::max(line.cross - it.cross_margins, 0.0f), it.min_cross, it.max_cross);
            else if (!row && wrap)
                // A ratio item keeps the width its flexed height gives it, definite or not, as
                // when the line's cross size was found.
                it.cross =
                    fit_width(it.slot, line.cross - it.cross_margins, inner_w, pct_h, false,
                              flexed_height_definite(it) || has_ratio(*it.s) ? std::optional<float>(it.target)
                                                                             : std::nullopt,
                              !it.content_basis, false, true);
        }
    }

    const float container_height =
        b.height ? *b.height
                 : clamp_size((row ? final_inner_cross : final_inner_main) + pbh, b.min_height, b.max_height);
    if (!place)
        return container_height;

    // Positions.
    const float main_origin = row ? b.pb_left() : b.pb_top();
    const float cross_origin = row ? b.pb_top() : b.pb_left();
    const JustifyContent jc = s.justify_content.value_or(JustifyContent::FlexStart);
    for (const Line& line : lines) {
        const std::size_t n = line.end - line.begin;
        float used = main_gap * static_cast<float>(n - 1);
        int auto_margins = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            used += items[i].outer_target();
            auto_margins += items[i].auto_main_start + items[i].auto_main_end;
        }
        float free = final_inner_main - used;
        Distribution d{0, 0};
        if (auto_margins > 0 && free > 0) {
            const float each = free / static_cast<float>(auto_margins);
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& it = items[i];
                float& ms = row ? it.margin.left : it.margin.top;
                float& me = row ? it.margin.right : it.margin.bottom;
                if (it.auto_main_start)
                    ms += each;
                if (it.auto_main_end)
                    me += each;
                it.main_margins = row ? it.margin.left + it.margin.right : it.margin.top + it.margin.bottom;
            }
        } else if (auto_margins == 0) {
            d = distribute(jc, free, n, reverse);
        }
        float pos = d.start;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& it = items[i];
            const float outer_main = it.outer_target();
            const float outer_cross = it.cross + it.cross_margins;
            // Border-box position across the line, inside the content box.
            float cross_phys;
            float& ms_c = row ? it.margin.top : it.margin.left;
            float& me_c = row ? it.margin.bottom : it.margin.right;
            if (!it.stretch && (it.auto_cross_start || it.auto_cross_end)) {
                const float free_cross = line.cross - outer_cross;
                if (free_cross > 0) {
                    if (it.auto_cross_start && it.auto_cross_end) {
                        ms_c += free_cross / 2;
                        me_c += free_cross / 2;
                    } else if (it.auto_cross_start) {
                        ms_c += free_cross;
                    } else {
                        me_c += free_cross;
                    }
                }
                // The margin box fills the line from its physical start.
                const float line_start =
                    wrap_reverse ? final_inner_cross - line.cross_pos - line.cross : line.cross_pos;
                cross_phys = line_start + ms_c;
            } else {
                const float logical =
                    line.cross_pos + self_offset(it.align, line.cross - outer_cross, wrap_reverse);
                const float margin_start = wrap_reverse ? final_inner_cross - logical - outer_cross : logical;
                cross_phys = margin_start + ms_c;
            }
            const float margin_main = reverse ? final_inner_main - pos - outer_main : pos;
            const float main_phys = margin_main + (row ? it.margin.left : it.margin.top);
            pos += outer_main + main_gap + d.between;

            const float width = row ? it.target : it.cross;
            float x = (row ? main_origin + main_phys : cross_origin + cross_phys);
            float y = (row ? cross_origin + cross_phys : main_origin + main_phys);
            if (row) {
                const bool definite = it.stretch || resolve(it.s->size.height, pct_h).has_value();
                if (it.stretch)
                    lay_out(it.slot, width, it.cross, definite, inner_w, cb_h_for_items, true);
                else
                    lay_out(it.slot, width, std::nullopt, false, inner_w, cb_h_for_items, true);
            } else {
                lay_out(it.slot, width, it.target, flexed_height_definite(it), inner_w, cb_h_for_items, true);
            }
            x += relative_offset(it.s->inset.left, it.s->inset.right, inner_w);
            y += relative_offset(it.s->inset.top, it.s->inset.bottom, pct_h);
            store_location(it.slot, x, y);
        }
    }
    place_absolute(b, container_height);
    return container_height;
}

} // namespace quarn::layout
