/*
 * Works out, before painting, which cached subtrees can be replayed and which must be drawn again.
 * plan goes forward through the nodes to mark what lies in a cache root, marks nodes with active
 * tracks, then goes backward to carry changes and interaction hashes up to the roots. global_key
 * hashes the state that no single subtree owns, and tag joins both with the root's place. The
 * passes rely on parents standing before their children.
 */
#include "quarn/quarn/runtime/build/cache_roots.hpp"

#include <algorithm>
#include <bit>
#include <string_view>

#include "quarn/motion/scene/scene.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/paint/cache_layer.hpp"
#include "quarn/quarn/runtime/scroll/sticky.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime::build::cache_roots {

namespace {

using cache_layer::mix;

constexpr std::uint64_t K = 0x517cc1b727220a95ULL;

// The five bits pushed out at the top come back at the bottom: 1 << 63 becomes 16.
std::uint64_t rotl5(std::uint64_t h) { return h << 5 | h >> 59; }
// Hashes the bit pattern, so even the smallest change counts, and 0.0 differs from -0.0. The upper
// 32 bits stay zero, which lets callers pack a second float there.
std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The closing 0xff, a byte UTF-8 text cannot contain, keeps neighbouring texts apart: "ab" then
// "c" differs from "a" then "bc". The cast gives bytes above 127 the same value whether or not
// char is signed.
std::uint64_t text(std::uint64_t h, std::string_view s) {
    for (const char c : s)
        h = mix(h, static_cast<unsigned char>(c));
    return mix(h, 0xff);
}
// The leading 1 or 0 keeps an empty string apart from no string.
std::uint64_t maybe_text(std::uint64_t h, const std::optional<std::string>& s) {
    return s ? text(mix(h, 1), *s) : mix(h, 0);
}
std::uint64_t maybe(std::uint64_t h, std::optional<float> v) {
    return v ? mix(mix(h, 1), bits(*v)) : mix(h, 0);
}

namespace prop_key = quarn_motion::scene::key;

// A transparent hover or press colour and a press scale of 1 show nothing, so such nodes add
// nothing to the content key.
bool styled_by_pointer(const Node& n) {
    return n.paint.hover_color.a > 0 || n.paint.press_color.a > 0 || n.paint.press_scale != 1.0f ||
           (n.text && !n.text->links.empty());
}

// What hovering and pressing show of the node: its hover, press and press-scale values and
// its hovered link.
std::uint64_t interaction_hash(const RuntimeCore& rt, std::size_t i) {
    namespace typed = quarn_motion::store::typed;
    const Node& n = rt.nodes[i];
    const auto& store = rt.scene.store;
    // Starts from the stamp because plan adds these hashes up: without it, a hover moving between
    // two alike siblings would leave the sum, and so the cached picture, unchanged.
    std::uint64_t h = mix(0, n.stamp);
    for (const quarn_motion::store::PropKey key : {prop_key::HOVER, prop_key::PRESS, prop_key::PRESS_SCALE})
        h = maybe(h, typed::current_f32(store, n.stamp, key));
    if (n.text && !n.text->links.empty()) {
        const links::LinkState l = links::hovered_link(rt, i);
        // One is added to the index so that the first link, at 0, differs from no link.
        h = mix(mix(h, l.hovered ? 1 + l.hovered_index : 0), l.pressed ? 1 : 0);
        h = mix(h, l.focused ? 1 + l.focused_index : 0);
    }
    return h;
}

// Whether the node's drawing moves on from frame to frame by itself.
bool changes_by_itself(const RuntimeCore& rt, const exit_mask::ExitMask& mask, std::size_t i) {
    const Node& n = rt.nodes[i];
    if (n.input || (n.settings && (n.settings->anchor || n.settings->growth)))
        return true;
    if (const el::Visuals* v = n.paint.visuals.get();
        v && (v->source || v->effect || v->material != 0 || v->backdrop_blur > 0 || v->video_surface))
        return true;
    if (n.shared && (!n.shared->bound.empty() || n.shared->live_text))
        return true;
    if (rt.summary.sticky && scroll::sticky_spec(rt, i).edge != 2)
        return true;
    // Most frames hold no loops, reveals or scroll states: no lookups then.
    const auto& loops = rt.loop_clocks.loops;
    // Having a loop is not enough: it must still be active at the node's own time, and reduced
    // motion holds it still.
    if (!loops.empty())
        if (const auto it = loops.find(n.stamp); it != loops.end() && !rt.scene.reduced_motion() &&
                                                 it->second.active(rt.scene.store.node_time(n.stamp)))
            return true;
    if ((!rt.word_reveals.empty() && rt.word_reveals.contains(n.stamp)) ||
        (!rt.loop_clocks.word_reveals.empty() && rt.loop_clocks.word_reveals.contains(n.stamp)))
        return true;
    // A scroll state at rest does not count; its position is in the global key instead.
    if (!rt.scroll.states.empty())
        if (const auto it = rt.scroll.states.find(n.stamp);
            it != rt.scroll.states.end() &&
            (it->second.moving || it->second.glide_x_active || it->second.glide_y_active))
            return true;
    // A flight concerns the node it leaves as well as the one it lands on.
    for (const flight::TextFlight& f : rt.flights.texts)
        if (n.named(f.departure) || n.named(f.landing))
            return true;
    return exit_mask::is_exiting(mask, rt.nodes, rt.scene, rt.apply_count, i);
}

} // namespace

std::uint64_t global_key(const RuntimeCore& rt, std::span<const selectable::NodeRange> selected) {
    std::uint64_t h = 0;
    h = maybe_text(h, rt.pointer.hover.key);
    h = maybe_text(h, rt.focus.key);
    // One bit for each flag, so that combinations stay distinct: visible and from_hover give 5.
    h = mix(h, (rt.focus.visible ? 1u : 0u) | (rt.focus.link ? 2u : 0u) | (rt.focus.from_hover ? 4u : 0u));
    h = mix(h, rt.options.focus_visible);
    // Each value has its own bits: srgb from 0, glyph_mode from 8, dark at 16, blends_srgb at 17.
    // A glyph_mode of 256 or more would run into the dark bit.
    h = mix(h, rt.records.srgb | std::uint64_t{rt.records.glyph_mode} << 8 |
                   std::uint64_t{rt.options.dark} << 16 | std::uint64_t{rt.options.blends_srgb} << 17);
    for (const accent::Colour& a : rt.accents)
        for (const float c : a)
            h = mix(h, bits(c));
    h = mix(h, text::text_system::chosen_generation());
    h = mix(h, bits(rt.pixel_scale));
    h = mix(h, bits(rt.viewport[0]) | bits(rt.viewport[1]) << 32);
    // Ranges are mixed in the order given, so the same selection listed in another order makes
    // another key.
    for (const selectable::NodeRange& r : selected)
        h = mix(mix(mix(h, r.node), r.start), r.end);
    // Scroll positions in any order: each hashed alone, the hashes added.
    std::uint64_t sum = 0;
    // The id is part of each hash, so two states that trade positions still change the sum.
    for (const auto& [id, s] : rt.scroll.states)
        sum += mix(mix(mix(mix(0, id), bits(s.x)), bits(s.y)), bits(s.slack.track.value));
    // Folds the sum into the ordered part. Unsigned products wrap modulo 2^64, so the overflow is
    // well defined.
    return rotl5((sum ^ rotl5(h)) * (K * K));
}

std::uint64_t tag(std::uint64_t content, std::uint64_t global, float inherited_hover, render::F4 rect,
                  std::uint64_t node_generation) {
    std::uint64_t h = mix(mix(content, global), bits(inherited_hover));
    // Two floats share one word, the second in the upper half. Any shift of the rect, even below a
    // pixel, makes a new tag.
    h = mix(h, bits(rect.x) | bits(rect.y) << 32);
    h = mix(h, bits(rect.z) | bits(rect.w) << 32);
    return mix(h, node_generation);
}

void plan(const RuntimeCore& rt, const exit_mask::ExitMask& mask,
          std::span<const selectable::NodeRange> selected, Plan& p) {
    const std::size_t count = rt.nodes.size();
    p.on = rt.options.cache_layers && rt.summary.cache_root && count > 0;
    // The vectors are emptied so that no marks of an earlier node list remain. p.global keeps its
    // old value, so p.on has to be checked before anything else is read.
    if (!p.on) {
        p.inside.clear();
        p.changing.clear();
        p.content.clear();
        return;
    }
    p.global = global_key(rt, selected);
    p.inside.assign(count, 0);
    p.changing.assign(count, 0);
    p.content.assign(count, 0);
    // Parents come before their children in the node list.
    for (std::size_t i = 0; i < count; ++i) {
        const Node& n = rt.nodes[i];
        // The parent's mark is already final here, so one pass reaches any depth.
        p.inside[i] = (n.paint.visuals && n.paint.visuals->cache_root) || (n.parent && p.inside[*n.parent]);
    }
    // Nodes with a track on its way move by themselves; so do their subtrees' roots.
    for (const std::uint32_t t : rt.scene.store.active) {
        // A track may belong to a node that is not in the list, hence the lookup before its
        // position is used.
        const auto it = rt.id_index.find(rt.scene.store.tracks[t].node);
        if (it != rt.id_index.end() && it->second < count && p.inside[it->second])
            p.changing[it->second] = 1;
    }
    // Children before parents: what a child changes or shows, its parent's subtree does too.
    for (std::size_t i = count; i-- > 0;) {
        if (!p.inside[i])
            continue;
        const Node& n = rt.nodes[i];
        // Nodes already marked by a track skip the longer check.
        if (!p.changing[i] && changes_by_itself(rt, mask, i))
            p.changing[i] = 1;
        if (styled_by_pointer(n))
            p.content[i] += interaction_hash(rt, i);
        if (!n.parent)
            continue;
        const std::size_t up = *n.parent;
        // Children have higher positions, so content[i] is complete by now: with a chain 0, 1, 2,
        // node 2 adds to 1 before 1 adds to 0. A root's parent outside the cached area receives a
        // sum as well, but it goes no further because such nodes are skipped above.
        p.content[up] += p.content[i];
        // A launched node marks its parent as changing but not itself, so its own subtree can
        // still be replayed while the one around it is drawn afresh.
        const bool travels = rt.flights.launched.contains(n.stamp);
        if (p.changing[i] || travels)
            p.changing[up] = 1;
    }
}

} // namespace quarn::runtime::build::cache_roots
