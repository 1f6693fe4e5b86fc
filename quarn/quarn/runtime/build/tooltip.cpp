/*
 * Picks the help region under the pointer, times and draws its tooltip, and lists the uncovered
 * parts of help regions. paint_tooltip needs this frame's regions and hits complete, because
 * tooltip_target reads them, and its instances must come last to lie on top. Which element the
 * pointer rests on, and since when, is kept in rt.pointer.tooltip between frames. help_labels
 * follows the same covering rule as tooltip_target, but cuts rectangles where that one tests a
 * single point.
 */
#include "quarn/quarn/runtime/build/tooltip.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/runtime/build/help.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"
#include "quarn/quarn/runtime/paint/paint_helpers.hpp"
#include "quarn/quarn/text/emit.hpp"

namespace quarn::runtime::build {

namespace {

using render::F4;

inline constexpr float MARGIN = 4.0f;
inline constexpr float GAP = 6.0f;
inline constexpr float MAX_WIDTH = 300.0f;

// Walks up the parents, which are positions in the node list, not ids. A node is not its own
// descendant, so callers compare the ids themselves; an id that is not in the index gives false.
bool descends(const RuntimeCore& rt, std::uint64_t node_id, std::uint64_t ancestor_id) {
    const auto at = rt.id_index.find(node_id);
    const auto anc = rt.id_index.find(ancestor_id);
    if (at == rt.id_index.end() || anc == rt.id_index.end())
        return false;
    std::optional<std::uint64_t> p = rt.nodes[at->second].parent;
    while (p) {
        if (*p == anc->second)
            return true;
        p = rt.nodes[*p].parent;
    }
    return false;
}

// A name that does not depend on the node's place in the list, so a rebuild does not restart the
// delay.
std::string key_of(const Node& n) { return n.key ? *n.key : std::string(n.path); }

void insert_wake(std::vector<double>& timers, double at) {
    // Keeps the timers ascending and without duplicates: 1.5 goes between 1 and 2, and a second
    // 1.5 is dropped.
    const auto it = std::lower_bound(timers.begin(), timers.end(), at);
    if (it == timers.end() || *it != at)
        timers.insert(it, at);
}

} // namespace

std::optional<std::size_t> tooltip_target(const RuntimeCore& rt, float x, float y) {
    const PaintOutputs& p = rt.paint;
    // From the back, so the region painted last wins; a covered one gives way to those before it.
    for (std::size_t k = p.tooltip_regions.size(); k-- > 0;) {
        const PaintRegion& r = p.tooltip_regions[k];
        if (!r.rect.contains({x, y}))
            continue;
        const auto at = rt.id_index.find(r.id);
        if (at == rt.id_index.end())
            continue;
        bool covered = false;
        // r.hits is where the hits painted after this region begin, so earlier ones cannot cover
        // it.
        for (std::size_t h = r.hits; h < rt.hit.list.size() && !covered; ++h)
            covered = rt.hit.list[h].id != r.id && rt.hit.list[h].rect.contains({x, y}) &&
                      !descends(rt, rt.hit.list[h].id, r.id);
        if (!covered)
            return at->second;
    }
    return std::nullopt;
}

// For a box of 60 by 20 in a 200 by 100 viewport, a target {100, 10, 140, 30} gives (90, 36). A
// target {100, 80, 140, 95} would put the bottom at 121, past 96, so the box goes above, at y 54.
// When neither side has room, the clamp may lay it over the target.
TooltipBox place_tooltip(std::array<float, 4> target, std::array<float, 2> box,
                         std::array<float, 2> viewport) {
    TooltipBox out;
    const float w = box[0], h = box[1];
    if (viewport[0] < w + 2 * MARGIN || viewport[1] < h + 2 * MARGIN)
        return out;
    const float cx = (target[0] + target[2]) / 2;
    // std::clamp needs its low bound no greater than its high one; the max keeps that true when
    // rounding leaves the high one a hair short.
    float x = std::clamp(cx - w / 2, MARGIN, std::max(viewport[0] - w - MARGIN, MARGIN));
    float y = target[3] + GAP;
    if (y + h > viewport[1] - MARGIN && target[1] - GAP - h >= MARGIN)
        y = target[1] - GAP - h;
    y = std::clamp(y, MARGIN, std::max(viewport[1] - h - MARGIN, MARGIN));
    out.shown = true;
    out.x = std::round(x);
    out.y = std::round(y);
    return out;
}

bool paint_tooltip(RuntimeCore& rt) {
    TooltipState& tip = rt.pointer.tooltip;
    const std::optional<std::size_t> target = rt.pointer.inside && !rt.options.help_mode
                                                  ? tooltip_target(rt, rt.pointer.x, rt.pointer.y)
                                                  : std::nullopt;
    // Leaving also lifts the suppression, so coming back to the same element starts a new delay.
    if (!target) {
        tip.key.reset();
        tip.shown = false;
        tip.text.clear();
        tip.suppress = false;
        return false;
    }
    const Node& n = rt.nodes[*target];
    const std::string key = key_of(n);
    // A press, key or scroll put the tip away: it stays away while the pointer rests on the
    // same element, and the next element's tip comes after the delay as usual.
    if (tip.suppress) {
        if (tip.key == key)
            return false;
        tip.suppress = false;
    }
    if (tip.key != key) {
        tip.key = key;
        tip.entered = rt.time;
        tip.shown = false;
        tip.text.clear();
    }
    const double due = tip.entered + rt.options.tooltip_delay;
    // The slack lets a frame that lands just before the due time count: with 2.5 due, 2.4999995
    // shows the tip.
    if (rt.time + 1e-6 < due) {
        // tooltip_wake remembers the time already asked for, so the frames painted while waiting
        // add no further timer.
        if (!rt.pointer.hover.tooltip_wake || *rt.pointer.hover.tooltip_wake != due) {
            rt.pointer.hover.tooltip_wake = due;
            insert_wake(rt.timers, due);
        }
        return false;
    }
    rt.pointer.hover.tooltip_wake.reset();
    if (!n.settings || !n.settings->tooltip)
        return false;

    const float s = rt.pixel_scale;
    const std::string& words = *n.settings->tooltip;
    text::el_text::TextStyle style;
    text::text_system::BuildInput in;
    in.text = words;
    in.style = &style;
    in.scale = s;
    in.max_width = MAX_WIDTH * s;
    const text::text_system::LayoutRc layout = rt.text->build_layout(in);
    // Text is laid out in device pixels and the box is logical: 201 px at scale 2 become 101, plus
    // 7 of padding on each side. The text origin below uses the same 7 and 4.
    const std::array<float, 2> size{std::ceil(layout->width() / s) + 14, std::ceil(layout->height() / s) + 8};
    std::array<float, 4> anchor{n.rect.x, n.rect.y, n.rect.right(), n.rect.bottom()};
    if (*target < rt.paint.screen.size()) {
        const auto& sr = rt.paint.screen[*target];
        // A rect without any extent gives no place to open at, so the laid-out rect stays the
        // anchor.
        if (sr[2] > 0 || sr[3] > 0)
            anchor = {sr[0], sr[1], sr[0] + sr[2], sr[1] + sr[3]};
    }
    const TooltipBox box = place_tooltip(anchor, size, rt.viewport);
    // The key and the entry time stay, so the next paint tries again without a new delay.
    if (!box.shown) {
        tip.shown = false;
        return false;
    }

    bool dark = rt.options.dark;
    // The root's fill decides only when it is more than half opaque; a grey of 0.2 weighs 0.2,
    // under 0.25, and gives a dark tip.
    if (rt.options.tooltip_contrast && !rt.nodes.empty() && rt.nodes[0].paint.fill.a > 0.5f) {
        const el::Color& f = rt.nodes[0].paint.fill;
        dark = 0.2126f * f.r + 0.7152f * f.g + 0.0722f * f.b < 0.25f;
    }
    const F4 bg = dark ? F4{0.17f, 0.17f, 0.17f, 1} : F4{0.98f, 0.98f, 0.98f, 1};
    const F4 ink = dark ? F4{0.93f, 0.93f, 0.93f, 1} : F4{0.11f, 0.11f, 0.11f, 1};
    const F4 edge = dark ? F4{1, 1, 1, 0.14f} : F4{0, 0, 0, 0.16f};
    const bool encode = rt.records.srgb != 0;

    render::Instance frame;
    frame.rect = F4{box.x * s, box.y * s, size[0] * s, size[1] * s};
    const float r = 5 * s;
    frame.radii = F4{r, r, r, r};
    frame.fill = runtime::blend::premul(bg, encode, 1);
    frame.border = runtime::blend::premul(edge, encode, 1);
    frame.params = F4{std::max(s, 1.0f), float(render::RoundedRect), 0, 1};
    rt.paint.instances.push_back(frame);

    const text::emit::Origin o{(box.x + 7) * s, (box.y + 4) * s};
    // A shared scratch list: emptied before use and again after, which keeps its storage.
    std::vector<text::glyph_cache::GlyphQuad>& quads = rt.paint.glyph_scratch;
    quads.clear();
    const color::Color c{ink.x, ink.y, ink.z, ink.w};
    rt.text->set_glyph_inks(c, {});
    text::emit::glyphs_in_band(*rt.text, *layout, o, false, quads, 1.0f, -text::emit::NO_BAND,
                               text::emit::NO_BAND);
    const F4 pc = runtime::blend::premul(ink, encode, 1);
    for (const auto& q : quads)
        if (auto inst = paint_helpers::glyph_or_image(q, *rt.text, rt.images, {pc.x, pc.y, pc.z, pc.w},
                                                      render::NO_CLIP, {}))
            rt.paint.instances.push_back(*inst);
    quads.clear();

    tip.shown = true;
    tip.text = words;
    tip.position = {static_cast<std::int32_t>(box.x), static_cast<std::int32_t>(box.y)};
    tip.size = size;
    return false;
}

std::vector<HelpLabel> help_labels(const RuntimeCore& rt) {
    const PaintOutputs& p = rt.paint;
    std::vector<HelpLabel> out;
    for (const PaintRegion& r : p.tooltip_regions) {
        const auto at = rt.id_index.find(r.id);
        if (at == rt.id_index.end())
            continue;
        const Node& n = rt.nodes[at->second];
        if (!n.settings || !n.settings->tooltip)
            continue;
        std::vector<build::Rect> pieces{r.rect.corners()};
        // Each later hit cuts what is left, and the loop ends once nothing remains. One hit can
        // split a piece into as many as four.
        for (std::size_t h = r.hits; h < rt.hit.list.size() && !pieces.empty(); ++h) {
            const HitEntry& hit = rt.hit.list[h];
            if (hit.id != r.id && !descends(rt, hit.id, r.id))
                pieces = build::collect_uncovered(pieces, hit.rect.corners());
        }
        if (!pieces.empty())
            out.push_back({std::move(pieces), *n.settings->tooltip});
    }
    return out;
}

} // namespace quarn::runtime::build
