// Absolutely positioned children: placed against the padding box of their parent, at the
// insets they give, else where they would stand as the parent's only child.

#include "quarn/layout/align.hpp"
#include "quarn/layout/engine.hpp"

namespace quarn::layout {

namespace {

// As the parent's only item, distributed alignment falls back to its plain form (unsafe).
JustifyContent lone_item_justify(const Style& s) {
    const JustifyContent jc = s.justify_content.value_or(JustifyContent::FlexStart);
    return jc == JustifyContent::SpaceAround || jc == JustifyContent::SpaceEvenly ? JustifyContent::Center
                                                                                  : jc;
}

// Where an absolutely positioned child of a flex container stands across its parent's
// content box when no horizontal inset places it, as the parent's only item would: 0 at the
// left, 1 at the right, 0.5 centred.
float static_fraction_x(const Style& s, const Style& cs) {
    if (horizontal(s.flex_direction)) {
        const JustifyContent jc = lone_item_justify(s);
        const float f = distribute(jc, 1, 1, reversed(s.flex_direction)).start;
        return reversed(s.flex_direction) ? 1 - f : f;
    }
    const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
    const float f = self_offset(item_align(s, cs), 1, wrap_reverse);
    return wrap_reverse ? 1 - f : f;
}

} // namespace

void Engine::place_absolute(const Box& b, float height) {
    const Style& s = *b.style;
    const float pw = std::max(b.width - b.border.left - b.border.right, 0.0f);
    const float ph = std::max(height - b.border.top - b.border.bottom, 0.0f);
    const float inner_w = b.inner_width();
    const float inner_h = std::max(height - b.pb_height(), 0.0f);
    for (std::uint32_t c : children(b.slot)) {
        const Style& cs = style(c);
        if (cs.position != Position::Absolute)
            continue;
        const float ml = resolve_or(cs.margin.left, pw, 0), mr = resolve_or(cs.margin.right, pw, 0);
        const float mt = resolve_or(cs.margin.top, pw, 0), mb = resolve_or(cs.margin.bottom, pw, 0);
        const std::optional<float> l = resolve(cs.inset.left, pw), r = resolve(cs.inset.right, pw);
        const std::optional<float> t = resolve(cs.inset.top, ph), bo = resolve(cs.inset.bottom, ph);

        // Without horizontal insets the box fits between the static position and the far
        // edge of the padding box: a flex container's static-position rectangle is its
        // content box, and the box stands at its start, its end, or centred in a span as
        // wide as the nearer edge allows; a grid container's is its padding box.
        float avail_w = pw - l.value_or(0) - r.value_or(0);
        if (!l && !r && s.display == Display::Flex) {
            const float pl = b.padding.left, pr = b.padding.right;
            const float f = static_fraction_x(s, cs);
            avail_w = f == 0 ? pw - pl : f == 1 ? pw - pr : inner_w + 2 * std::min(pl, pr);
        }
        avail_w -= ml + mr;
        // Positioned by insets, `auto` self-alignment is `normal`: the parent's align-items
        // plays no part, and only normal or stretch fill the height between the insets.
        const std::optional<AlignItems> self = cs.align_self;
        const bool fills = !self || *self == AlignItems::Stretch;
        std::optional<float> inset_h;
        if (t && bo && fills && !resolve(cs.size.height, ph)) {
            const Edges<float> pad = padding_of(cs, pw), bor = border_of(cs, pw);
            const float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
            const float lo = border_box(cs, resolve_or(cs.min_size.height, ph, 0), pbh);
            const float hi =
                resolve(cs.max_size.height, ph) ? border_box(cs, *resolve(cs.max_size.height, ph), pbh) : INF;
            inset_h = clamp_size(std::max(ph - *t - *bo - mt - mb, pbh), lo, hi);
        }
        // A box with a ratio and the height its insets give takes its width from that height
        // unless its horizontal insets fix the width; its height then follows the ratio. A
        // stretch asked for in so many words sets its height, whatever the ratio: its width
        // is its own, else the one that height gives it through the ratio.
        const bool ratio = has_ratio(cs);
        const bool stretched = ratio && inset_h && self;
        const float w = fit_width(c, avail_w, pw, ph, l && r && !stretched,
                                  !(ratio && l && r) || stretched ? inset_h : std::nullopt);
        const std::optional<float> fixed_h = ratio && !stretched ? std::nullopt : inset_h;
        const float h = lay_out(c, w, fixed_h, fixed_h.has_value(), pw, ph, true);

        // Where the child would stand as the only item, for axes without insets.
        float static_x = b.pb_left() + ml, static_y = b.pb_top() + mt;
        if (s.display == Display::Flex) {
            const bool row = horizontal(s.flex_direction);
            const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;
            const float outer_main = row ? w + ml + mr : h + mt + mb;
            const float outer_cross = row ? h + mt + mb : w + ml + mr;
            const float inner_main = row ? inner_w : inner_h;
            const float inner_cross = row ? inner_h : inner_w;
            const float main_free = inner_main - outer_main;
            const JustifyContent jc = lone_item_justify(s);
            float main = distribute(jc, main_free, 1, reversed(s.flex_direction)).start;
            if (reversed(s.flex_direction))
                main = inner_main - main - outer_main;
            float cross = self_offset(item_align(s, cs), inner_cross - outer_cross, wrap_reverse);
            if (wrap_reverse)
                cross = inner_cross - cross - outer_cross;
            static_x += row ? main : cross;
            static_y += row ? cross : main;
        } else {
            // In a grid the static area is the padding box; the item aligns in it vertically.
            static_x = b.border.left + ml;
            static_y = b.border.top + mt + self_offset(item_align(s, cs), ph - h - mt - mb, false);
        }
        // With both insets and an explicit alignment, the margin box aligns inside the
        // rectangle the insets leave; crossing insets collapse it onto the start inset. The
        // box then stays inside the containing block joined with that rectangle (its start
        // when it is too big for it); in a scroll container, whose far side scrolls into
        // view, it only stays clear of the side scrolling starts from: the bottom when the
        // flex lines run upwards (a reversed column, or a row's lines wrapping in reverse).
        const bool scrolls = is_scroll_container(s);
        const bool origin_at_bottom =
            s.display == Display::Flex && (horizontal(s.flex_direction) ? s.flex_wrap == FlexWrap::WrapReverse
                                                                        : reversed(s.flex_direction));
        auto inside = [&](float start, float end, float cb, float size, float m_start, float m_end,
                          AlignItems a) {
            const float lo = start, hi = std::max(cb - end, lo);
            const float outer = size + m_start + m_end;
            const float joined_lo = std::min(0.0f, lo), joined_hi = std::max(cb, hi);
            const float pos = lo + self_offset(a, hi - lo - outer, false);
            if (scrolls && origin_at_bottom)
                return std::min(pos, joined_hi - outer) + m_start;
            if (scrolls)
                return std::max(pos, joined_lo) + m_start;
            return clamp_size(pos, joined_lo, joined_hi - outer) + m_start;
        };
        float x, y;
        x = l ? b.border.left + *l + ml : r ? b.border.left + pw - *r - mr - w : static_x;
        if (t && bo && self) {
            y = b.border.top + inside(*t, *bo, ph, h, mt, mb, *self);
        } else {
            y = t ? b.border.top + *t + mt : bo ? b.border.top + ph - *bo - mb - h : static_y;
        }
        store_location(c, x, y);
    }
}

} // namespace quarn::layout
