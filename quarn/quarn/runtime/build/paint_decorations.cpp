/*
 * Collects the rectangles drawn with a text, such as underlines, highlights, strikes and link
 * fills, and turns them into render instances. collect_decorations appends rects and records a
 * layer for each, so rects and layers must stay equally long. emit_decorations reads both, layer
 * by layer, and applies zoom, clip, opacity and the word reveal from reveal_factor. link_effects
 * picks the look of each link from the hover and press state.
 */
#include "quarn/quarn/runtime/build/paint_decorations.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"
#include "quarn/quarn/runtime/paint/paint_helpers.hpp"
#include "quarn/quarn/runtime/text_layout/elision.hpp"

namespace quarn::runtime::build {

namespace {

using render::F4;
using text::decorations::DecoRect;

// Backgrounds and underlines lie lowest, marks over them, strike-throughs on top.
inline constexpr std::uint8_t UNDER = 0, MARK = 1, LINE_THROUGH = 2;

// resize fills only the new entries, so rects tagged earlier keep their layer. It must be called
// after each batch, before the next one is appended.
void tag(Decorations& out, std::uint8_t layer) { out.layers.resize(out.rects.size(), layer); }

F4 deco_colour(const color::Color& c) { return F4{c.r, c.g, c.b, c.a}; }

} // namespace

float reveal_factor(const WordReveal* reveal, double now, std::uint32_t offset) {
    // Text before the first revealed word is shown in full.
    if (!reveal || reveal->words.empty() || offset < reveal->words.front().first)
        return 1.0f;
    // The last word that starts at or before the offset.
    const auto after = std::upper_bound(reveal->words.begin(), reveal->words.end(), offset,
                                        [](std::uint32_t o, const auto& w) { return o < w.first; });
    // Needs the words sorted by start. With words at 0, 6 and 12, offset 8 finds 12 and steps back
    // to 6. The check above makes sure there is a word to step back to.
    const double start = std::prev(after)->second;
    const double d = reveal->value;
    // A zero, negative or NaN duration makes the word appear at once instead of dividing by it.
    if (!(d > 0))
        return now >= start ? 1.0f : 0.0f;
    const auto p = static_cast<float>(std::clamp((now - start) / d, 0.0, 1.0));
    const float left = 1.0f - p;
    // Fast at first, then slowing down: halfway through, the factor is already 1 - 0.125 = 0.875.
    return 1.0f - left * left * left;
}

void collect_decorations(const DecorationInput& in, Decorations& out) {
    const text::paragraph::Paragraph& layout = *in.layout;
    const text::el_text::TextSpec& spec = *in.spec;
    std::span<const text::el_text::TextSpan> spans = spec.spans;
    std::span<const text::el_text::SpanRing> rings = spec.rings;
    std::span<const text::el_text::TextHighlight> highlights = spec.highlights;
    std::span<const text::el_text::Strike> strikes = spec.strikes;
    // An elided text's ranges are moved onto the drawn text first.
    std::vector<text::el_text::TextSpan> elided_spans;
    // Declared outside the block below because the spans are pointed at these vectors and read
    // until the end of the function.
    std::vector<text::el_text::SpanRing> elided_rings;
    std::vector<text::el_text::TextHighlight> elided_highlights;
    std::vector<text::el_text::Strike> elided_strikes;
    if (in.elided) {
        const text_layout::Elision e{(*in.elided)[0], (*in.elided)[1]};
        if (!spans.empty())
            spans = elided_spans = e.collect_spans(spans);
        if (!rings.empty())
            rings = elided_rings = e.collect_rings(rings);
        if (!highlights.empty())
            highlights = elided_highlights = e.collect_highlights(highlights);
        if (!strikes.empty())
            strikes = elided_strikes = e.collect_strikes(strikes);
    }
    // The length of the text as laid out, which for an elided text is not that of the original.
    const std::uint32_t drawn = static_cast<std::uint32_t>(layout.text_length());

    text::decorations::decorations_with_rings(layout, spans, rings, in.origin, out.rects, in.scale,
                                              in.band_top, in.band_bottom);
    tag(out, UNDER);
    text::decorations::highlight_decorations(layout, highlights, drawn, in.origin, out.rects, in.scale);
    tag(out, MARK);
    text::decorations::strike_decorations(layout, spans, strikes, spec.color, in.origin, in.scale, out.rects);
    tag(out, LINE_THROUGH);
    if (!in.links.empty()) {
        // Links add to two layers at once, so tag cannot be used; the loop gives every rect from
        // here on its own layer.
        const std::size_t before = out.rects.size();
        links::LinkFx::decos(in.links, layout, drawn, in.origin, out.rects, in.scale);
        // A link's own fill marks its text like a highlight; its underline lies under it.
        for (std::size_t k = before; k < out.rects.size(); ++k)
            out.layers.push_back(out.rects[k].radius > 0 ? MARK : UNDER);
    }
}

void emit_decorations(const Decorations& decos, const DecorationPaint& p,
                      std::vector<render::Instance>& out) {
    namespace num = render::num;
    // Instances are pushed in drawing order, lowest layer first; within a layer the collected
    // order stays.
    for (const std::uint8_t layer : {UNDER, MARK, LINE_THROUGH})
        for (std::size_t k = 0; k < decos.rects.size(); ++k) {
            if (decos.layers[k] != layer)
                continue;
            DecoRect d = decos.rects[k];
            // Scales about the text's origin, which stays in place: origin 100, x 110 and zoom 2
            // give 120.
            if (p.zoom != 1.0f) {
                d.x = p.origin.x + p.zoom * (d.x - p.origin.x);
                d.y = p.origin.y + p.zoom * (d.y - p.origin.y);
                d.w *= p.zoom;
                d.h *= p.zoom;
                d.radius *= p.zoom;
                d.ring_width *= p.zoom;
            }
            const F4 r{d.x, d.y, d.x + d.w, d.y + d.h};
            // Written as a negation so that a NaN size is dropped too. The clip holds left, top,
            // right and bottom in x, y, z and w, and a rect that merely touches its edge is left
            // out.
            if (!(d.w > 0 && d.h > 0) || r.x >= p.clip.z || r.z <= p.clip.x || r.y >= p.clip.w ||
                r.w <= p.clip.y)
                continue;
            // A decoration fades in with the word that holds its last byte.
            const float opacity = p.opacity * reveal_factor(p.reveal, p.now, d.last_byte);
            if (!(opacity > 0))
                continue;
            const F4 fill = blend::premul(deco_colour(d.fill), p.encode, opacity);
            const F4 ring = blend::premul(deco_colour(d.ring_color), p.encode, opacity);
            // Kept when either the fill or an enabled ring can be seen, so a ring around a
            // transparent fill is still drawn.
            if (!(fill.w > 0) && !(d.ring && ring.w > 0))
                continue;
            d.fill = {fill.x, fill.y, fill.z, fill.w};
            d.ring_color = {ring.x, ring.y, ring.z, ring.w};
            // At most half the shorter side: a 40 by 10 rect with radius 8 gets 5.
            d.radius = num::min(d.radius, num::min(d.w, d.h) * 0.5f);
            out.push_back(paint_helpers::deco_inst(d, p.clip, {}));
        }
}

void link_effects(const text::el_text::TextSpec& spec, std::optional<std::array<std::uint32_t, 2>> elided,
                  std::optional<std::size_t> hovered, bool pressed, std::vector<links::LinkFx>& out) {
    out.clear();
    std::optional<links::MiddleElision> e;
    if (elided)
        e = links::MiddleElision{(*elided)[0], (*elided)[1]};
    for (std::size_t j = 0; j < spec.links.size(); ++j) {
        const text::el_text::Link& link = spec.links[j];
        const text::el_text::LinkStyle* style = &link.style;
        // `hovered` counts in spec.links, not in `out`, where links without effect are missing. A
        // pressed link without a pressed style falls back to its hover style, then to its plain
        // one, and the chosen style replaces the plain one as a whole.
        if (hovered && *hovered == j) {
            if (pressed && link.pressed)
                style = &*link.pressed;
            else if (link.hover)
                style = &*link.hover;
        }
        links::LinkFx fx;
        fx.text = style->glyph;
        fx.fill = style->fill;
        if (style->ring)
            fx.ring = links::LinkRing{style->ring->color, style->ring->width};
        fx.underline = style->underline;
        // Moves the link's range onto the drawn text; a link with nothing left there comes out
        // empty and is skipped.
        std::tie(fx.start, fx.end) = links::drawn(e, link.start, link.end);
        if (fx.start >= fx.end)
            continue;
        if (fx.text || fx.fill || fx.ring || fx.underline)
            out.push_back(fx);
    }
}

} // namespace quarn::runtime::build
