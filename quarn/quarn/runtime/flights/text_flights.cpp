/*
 * Carries text from one element to another by drawing copies of its glyphs in between. Requests
 * are taken out of a transaction and become either a captured flight in rt.flights.texts or a bare
 * start position in rt.flights.travel_ins. Each painted frame then looks up the landing element
 * again, works out where its text sits now, and appends the outgoing and incoming glyphs to
 * rt.paint.instances. Both ends are measured by the same place_of and text_box, which rely on the
 * rectangles of the last paint. Boxes and clips are in points, glyph instances in device pixels.
 */
#include "quarn/quarn/runtime/flights/text_flights.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "quarn/quarn/flight/selects.hpp"
#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/runtime/build/paint_pass.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"
#include "quarn/quarn/runtime/paint/paint_helpers.hpp"
#include "quarn/quarn/runtime/text_layout/elision.hpp"
#include "quarn/quarn/text/emit.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::runtime::flights {

namespace num = render::num;
using flight::TextFlight;
using render::F4;
using render::Instance;
using Layout = text::paragraph::Paragraph;

// Mixes two units: the origin is computed in device pixels and divided back, and the layout's own
// measures are divided by the scale too. At scale 2, lines spanning 4 to 84 device pixels give ink
// that starts 2 points right of `left` and is 40 points wide.
TextBox text_box(const TextPlace& p) {
    // The floor keeps the divisions below finite when the scale is zero.
    const float s = num::max(p.scale, 1e-4f);
    // The origin paint draws the text from, so a flight lands exactly on the painted text.
    const auto origin = build::text_origin({s * p.rect.x, s * p.rect.y, s * p.rect.w, s * p.insets[0],
                                            s * p.insets[1], s * p.insets[2], p.wrap, p.align},
                                           p.layout_width, 1.0f);
    TextBox b;
    b.left = origin[0] / s;
    b.top = origin[1] / s;
    b.right = p.rect.x + p.rect.w - p.insets[2];
    float lo = p.ink_min, hi = p.ink_max;
    // True for a layout without lines, whose minimum exceeds its maximum; written negated so that
    // a NaN also takes the fallback.
    if (!(lo <= hi)) {
        lo = 0;
        hi = p.layout_width;
    }
    b.ink.x = b.left + lo / s;
    b.ink.y = b.top;
    // Cut at the content's right edge, and zero rather than negative when the ink starts beyond
    // it.
    b.ink.w = num::max(num::min((hi - lo) / s, b.right - b.ink.x), 0.0f);
    const float line = p.line_height > 0 ? p.line_height : 0.0f;
    // At least one line high and rounded up to whole device pixels before the return to points: at
    // scale 2, a layout height of 41.3 with a 20 point line becomes 42 pixels, so 21 points. The
    // content height caps the result.
    b.ink.h = num::max(
        num::min(std::ceil(num::max(p.layout_height, s * line)) / s, p.rect.h - p.insets[1] - p.insets[3]),
        0.0f);
    return b;
}

void glyph_instances(RuntimeCore& rt, std::span<const text::glyph_cache::GlyphQuad> quads, el::Color color,
                     std::span<const text::el_text::TextSpan> spans, std::vector<Instance>& out) {
    const bool encode = rt.records.srgb != 0;
    for (const text::glyph_cache::GlyphQuad& q : quads) {
        el::Color c = color;
        // There is no early exit, so where spans overlap the last one with a colour wins. A span's
        // end is exclusive.
        for (const text::el_text::TextSpan& sp : spans)
            if (sp.color && q.text_offset >= sp.start && q.text_offset < sp.end)
                c = *sp.color;
        const F4 pc = blend::premul(F4{c.r, c.g, c.b, c.a}, encode, 1.0f);
        if (auto inst = paint_helpers::glyph_or_image(q, *rt.text, rt.images, {pc.x, pc.y, pc.z, pc.w},
                                                      render::NO_CLIP, {}))
            out.push_back(*inst);
    }
}

namespace {

std::optional<std::string_view> key_of(const Node& n) {
    return n.key ? std::optional<std::string_view>(*n.key) : std::nullopt;
}

bool selected(std::string_view selector, const Node& n) {
    return n.path.view() == selector || flight::selects(selector, n.path.view(), key_of(n));
}

// Null when the node has no text or has not been laid out. The cast is unchecked, so the cache
// must hold a Paragraph.
const Layout* layout_of(const Node& n) {
    if (!n.text || !n.text_cache || !n.text_cache->layout)
        return nullptr;
    return static_cast<const Layout*>(n.text_cache->layout.get());
}

// The node's text place from where the last paint drew it; none before it was drawn.
std::optional<TextPlace> place_of(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    const Layout* layout = layout_of(n);
    // Screen rectangles are found by node index, so they are read only while the paint is marked
    // current and the index is in range.
    if (!layout || !rt.paint.current || i >= rt.paint.screen.size())
        return std::nullopt;
    const auto& r = rt.paint.screen[i];
    TextPlace p;
    p.rect = {r[0], r[1], r[2], r[3]};
    p.insets = types::content_insets(n);
    p.wrap = n.text->wrap;
    p.align = n.text->align;
    p.layout_width = layout->width();
    p.layout_height = layout->height();
    // These seeds leave the minimum above the maximum when there are no lines, which text_box
    // takes as its cue to use the layout's width.
    p.ink_min = std::numeric_limits<float>::max();
    p.ink_max = 0;
    for (const text::paragraph::Line& line : layout->lines()) {
        p.ink_min = std::min(p.ink_min, line.x);
        p.ink_max = std::max(p.ink_max, line.x + line.width);
    }
    const text::el_text::TextStyle& style = n.text->style;
    // Without an explicit line height, text of size 16 counts as 20 points per line.
    p.line_height = style.line_height > 0 ? style.line_height : 1.25f * style.size;
    p.scale = rt.pixel_scale;
    return p;
}

// Clips here are corners, not sizes: x and y are the left and top, z and w the right and bottom.
F4 window_clip(const RuntimeCore& rt) { return F4{0, 0, rt.viewport[0], rt.viewport[1]}; }

using render::intersect;

// The clip paint drew a node's content with, in points; the window when it has none.
F4 node_clip(const RuntimeCore& rt, std::optional<std::size_t> i) {
    if (!i || *i >= rt.paint.nodes.size())
        return window_clip(rt);
    const F4 c = rt.paint.nodes[*i].clip;
    const float s = rt.pixel_scale;
    return intersect(F4{c.x / s, c.y / s, c.z / s, c.w / s}, window_clip(rt));
}

// The glyphs of a node's text drawn from `origin` (device pixels) in its own colours: styled
// runs keep theirs, an elided text's runs follow it onto the drawn text.
void emit_glyphs(RuntimeCore& rt, const Node& n, text::emit::Origin origin, std::vector<Instance>& out) {
    // Dereferenced without a test: call this only for a node that place_of has accepted.
    const Layout& layout = *layout_of(n);
    const text::el_text::TextSpec& spec = *n.text;
    std::span<const text::el_text::TextSpan> spans = spec.spans;
    std::vector<text::el_text::TextSpan> elided;
    if (n.text_cache->elided && !spans.empty()) {
        elided =
            text_layout::Elision{(*n.text_cache->elided)[0], (*n.text_cache->elided)[1]}.collect_spans(spans);
        // `spans` now views `elided`, which therefore has to live until the end of the function.
        spans = elided;
    }
    rt.text->set_glyph_inks(spec.color, spans);
    // A buffer shared through the runtime: its quads are turned into instances before it is
    // cleared again.
    std::vector<text::glyph_cache::GlyphQuad>& quads = rt.paint.glyph_scratch;
    quads.clear();
    // Through the run cache, as paint draws it, except a secret: nothing of it may stay behind.
    if (spec.secure)
        text::emit::glyphs_in_band(*rt.text, layout, origin, !spans.empty(), quads, 1.0f,
                                   -text::emit::NO_BAND, text::emit::NO_BAND);
    else
        text::emit::glyphs_in_band_cached(
            *rt.text, std::static_pointer_cast<const Layout>(n.text_cache->layout), origin, !spans.empty(),
            quads, 1.0f, -text::emit::NO_BAND, text::emit::NO_BAND);
    glyph_instances(rt, quads, spec.color, spans, out);
    quads.clear();
}

// When several nodes match, the earliest in node order is taken.
std::optional<std::size_t> first_selected(const RuntimeCore& rt, std::string_view selector) {
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (selected(selector, rt.nodes[i]))
            return i;
    return std::nullopt;
}

void launch_one(RuntimeCore& rt, const el_tx::FlightRequest& req) {
    const auto i = first_selected(rt, req.departure);
    if (!i)
        return;
    const Node& n = rt.nodes[*i];
    const auto place = place_of(rt, *i);
    // The test of `place` must come first, since it is what guarantees that n.text is set.
    if (!place || n.text->secure || n.text->source_text().empty())
        return;
    const TextBox box = text_box(*place);
    const F4 clip = node_clip(rt, *i);
    // The ink box turned into corners and cut to the clip: ink at y 90 with height 20 under a clip
    // ending at 100 leaves 90 to 100.
    const F4 seen = intersect(F4{box.ink.x, box.ink.y, box.ink.x + box.ink.w, box.ink.y + box.ink.h}, clip);
    // Scrolled out of its clip, or nothing to show: there is nothing to carry.
    if (!(box.ink.w > 0) || !(seen.z > seen.x) || !(seen.w > seen.y))
        return;
    const float s = rt.pixel_scale;
    std::vector<Instance> instances;
    emit_glyphs(rt, n, {box.left * s, box.top * s}, instances);
    // Only what the user could see travels.
    std::erase_if(instances, [&](const Instance& g) {
        // An instance's rect holds a position and a size, unlike `seen`. With 90 to 100 seen at
        // scale 2, a glyph starting at 200 goes, and one from 170 to 190 stays. Glyphs past the
        // left or right edge are kept here.
        return g.rect.y + g.rect.w <= seen.y * s || g.rect.y >= seen.w * s;
    });
    rt.flights.texts.push_back(TextFlight::launch(req.departure, req.landing, box.ink, seen,
                                                  std::move(instances), s, rt.scene_time));
}

// Unlike launch_one, this checks neither secrecy nor visibility, because it stores only the text's
// origin and no glyphs.
void record_travel(RuntimeCore& rt, const el_tx::FlightRequest& req) {
    const auto i = first_selected(rt, req.departure);
    if (!i)
        return;
    if (const auto place = place_of(rt, *i)) {
        const TextBox box = text_box(*place);
        rt.flights.travel_ins.push_back({req.landing, box.left, box.top});
    }
}

} // namespace

void launch_text_flights(RuntimeCore& rt, el_tx::Tx& tx) {
    // Both lists are emptied before any request is handled, so a dropped request does not remain
    // in `tx` either.
    const std::vector<el_tx::FlightRequest> flights = std::exchange(tx.flights, {});
    const std::vector<el_tx::FlightRequest> travels = std::exchange(tx.travels, {});
    for (const el_tx::FlightRequest& req : flights)
        launch_one(rt, req);
    for (const el_tx::FlightRequest& req : travels)
        record_travel(rt, req);
}

// One matching element that is not leaving is enough to keep a flight; with no nodes at all, every
// flight is dropped.
void retain_landing_flights(std::vector<TextFlight>& flights, std::span<const Node> nodes,
                            const quarn_motion::scene::Scene& scene) {
    const auto leaving = static_cast<std::uint32_t>(quarn_motion::scene::Phase::Leaving);
    std::erase_if(flights, [&](const TextFlight& f) {
        return std::none_of(nodes.begin(), nodes.end(), [&](const Node& n) {
            return f.lands(n.path.view(), key_of(n)) && scene.phase(n.stamp).tag != leaving;
        });
    });
}

namespace {

// The departure's clip carried along with the box, opening toward the whole window as the
// flight goes, so the text can leave the list it was cut to.
F4 carried_clip(const TextFlight& f, Box drawn, F4 window, float b) {
    // Clip edges keep their offset from the box, scaled by its change in width on both axes. From
    // x 10 and width 50 to x 100 and width 100, a clip edge at 0 moves to 100 - 10 * 2 = 80;
    // halfway through the flight, with the window's edge at 0, it is at 40.
    const float q = drawn.w / num::max(f.from.w, 0.01f);
    const F4 c{drawn.x + (f.from_clip.x - f.from.x) * q, drawn.y + (f.from_clip.y - f.from.y) * q,
               drawn.x + (f.from_clip.z - f.from.x) * q, drawn.y + (f.from_clip.w - f.from.y) * q};
    return F4{c.x + (window.x - c.x) * b, c.y + (window.y - c.y) * b, c.z + (window.z - c.z) * b,
              c.w + (window.w - c.w) * b};
}

} // namespace

bool paint_text_flights(RuntimeCore& rt) {
    retain_landing_flights(rt.flights.texts, rt.nodes, rt.scene);
    const bool reduced = rt.options.reduced_motion;
    const double t = rt.scene_time;
    const float s = rt.pixel_scale;
    const F4 window = window_clip(rt);
    std::vector<Instance> incoming;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < rt.flights.texts.size(); ++k) {
        TextFlight& f = rt.flights.texts[k];
        bool landed = false;
        const auto i = first_selected(rt, f.landing);
        // A landing element without laid-out text ends the flight. One that has a layout but no
        // current place leaves the flight waiting, undrawn, for a later frame.
        if (i && !layout_of(rt.nodes[*i])) {
            landed = true;
        } else if (const auto place = i ? place_of(rt, *i) : std::nullopt) {
            const TextBox box = text_box(*place);
            landed = f.measure(box.ink, reduced, t);
            const Box drawn = flight::settle_and_snap(f.current, box.ink, s);
            // Stored back so that the flight's state matches the box drawn this frame.
            f.current = drawn;
            f.alphas_now = f.alphas(box.ink, reduced, t);
            const float b = f.progress(reduced, t);
            // With reduced motion the captured text stays at its departure box, under the landing
            // element's clip, instead of travelling.
            f.clip = reduced ? node_clip(rt, *i) : carried_clip(f, drawn, window, b);
            const Node& n = rt.nodes[*i];
            const F4 parent = n.parent ? node_clip(rt, static_cast<std::size_t>(*n.parent)) : window;
            // The captured glyphs were made at the launch scale, so f.scale is used for them and
            // the present scale for the incoming ones. They are appended first and so lie beneath
            // the incoming text.
            if (f.alphas_now.out > 0) {
                const flight::Clipped out_clip = flight::clipped(f.clip, {}, f.scale);
                const Box at = reduced ? f.from : drawn;
                for (const Instance& g : f.instances)
                    rt.paint.instances.push_back(
                        flight::transformed(g, f.from, at, out_clip, f.scale, f.alphas_now.out));
            }
            if (f.alphas_now.in > 0) {
                incoming.clear();
                // Made afresh each frame from the landing node, so a change to its text or colours
                // during the flight shows.
                emit_glyphs(rt, n, {box.left * s, box.top * s}, incoming);
                // The parent's clip is applied as well, which keeps the arriving text inside the
                // container it lands in.
                const flight::Clipped in_clip = flight::clipped(intersect(f.clip, parent), {}, s);
                for (const Instance& g : incoming)
                    rt.paint.instances.push_back(
                        flight::transformed(g, box.ink, drawn, in_clip, s, f.alphas_now.in));
            }
        }
        // Survivors move down in order over the landed ones: if the second of three lands, the
        // third takes its slot and the tail is erased. A flight landing now has already been drawn
        // for this frame.
        if (!landed) {
            if (kept != k)
                rt.flights.texts[kept] = std::move(f);
            ++kept;
        }
    }
    rt.flights.texts.erase(rt.flights.texts.begin() + static_cast<std::ptrdiff_t>(kept),
                           rt.flights.texts.end());
    return !rt.flights.texts.empty();
}

} // namespace quarn::runtime::flights
