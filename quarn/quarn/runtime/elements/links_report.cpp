/*
 * Flattens the runtime's nodes into one vector of report entries that own their strings, then
 * appends entries for departing flight texts, links and marks. The nodes go first, so entry i
 * describes node i, and a map from path to index lets the later passes return to a text's entry.
 * Each link or mark starts as a copy of that entry and overwrites what differs, so a flag such as
 * `inert` carries over. The link pass has to copy an element before clearing its focus flags,
 * because its links work out their own focus from the copy.
 */
#include "quarn/quarn/runtime/elements/links_report.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "quarn/quarn/runtime/elements/boxes.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"

namespace quarn::runtime::elements {

namespace {

using links::hovered_link;
using links::link_boxes;
using links::LinkBox;
using links::LinkState;
using links::mark_boxes;

// Where node i was drawn: its painted rect when it has an area, else its
// laid-out rect.
geometry::Rect drawn_rect(const RuntimeCore& rt, std::size_t i) {
    if (i < rt.paint.painted_rects.size()) {
        const geometry::Rect& d = rt.paint.painted_rects[i];
        if (d.width > 0 && d.height > 0)
            return d;
    }
    return rt.nodes[i].rect;
}

// `r` (x, y, width, height) clipped to `clip`, no side below 0.
std::array<float, 4> clipped(const std::array<float, 4>& r, const std::array<float, 4>& clip) {
    // Works on edges: a box {10, 0, 100, 20} in a clip {0, 0, 50, 50} runs from x 10 to min(110,
    // 50), giving {10, 0, 40, 20}. A box starting at x 60 would get 50 - 60 = -10, which becomes
    // 0.
    const float x0 = std::max(r[0], clip[0]), y0 = std::max(r[1], clip[1]);
    const float x1 = std::min(r[0] + r[2], clip[0] + clip[2]), y1 = std::min(r[1] + r[3], clip[1] + clip[3]);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Needs a valid node index. Settings, text and focus may each be absent, so each is tested before
// it is read.
ReportEntry element_entry(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    ReportEntry e;
    e.key = std::string(n.path.view());
    e.name = n.key;
    e.role = n.role ? n.role : "group";
    if (n.settings)
        e.label = n.settings->label;
    // Only the content is held back here; the label set above stays, even for a secure text.
    if (n.text && !n.input && !n.text->secure)
        e.text = std::string(n.text->source_text());
    e.rect = xywh(drawn_rect(rt, i).corners());
    e.layout = xywh(n.rect.corners());
    // `visible` takes the painted rect even without an area: a node laid out at 100 × 20 but
    // painted 0 × 0 reports its layout box in `rect` and an empty `visible`.
    if (i < rt.paint.painted_rects.size()) {
        const geometry::Rect& d = rt.paint.painted_rects[i];
        e.visible = {d.x, d.y, d.width, d.height};
    } else {
        e.visible = e.rect;
    }
    e.opacity = n.paint.opacity;
    e.focusable = n.focus && n.focus->focusable;
    // The focus is held by path, so e.key has to be set by now.
    e.focused = rt.focus.key && *rt.focus.key == e.key;
    e.focus_visible = e.focused && rt.focus.visible;
    e.inert = n.flags.inert != 0;
    return e;
}

} // namespace

std::vector<ReportEntry> links_report(const RuntimeCore& rt) {
    std::vector<ReportEntry> out;
    out.reserve(rt.nodes.size());
    // The keys are views into the nodes' paths, so the nodes must outlive the map. For a repeated
    // path, emplace keeps the first index.
    std::unordered_map<std::string_view, std::size_t> entry_of;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        out.push_back(element_entry(rt, i));
        entry_of.emplace(rt.nodes[i].path.view(), i);
    }
    // The text a flight carries away: where it is drawn now (in place under reduced motion,
    // where it only fades), fading as it goes; nothing to click or focus.
    const bool reduced = rt.options.reduced_motion;
    for (const flight::TextFlight& f : rt.flights.texts) {
        ReportEntry e;
        e.key = "flight-source/" + f.departure;
        e.name = e.key;
        e.role = "text";
        const flight::Box b = reduced ? f.from : f.current;
        const render::F4 c = reduced ? f.from_clip : f.clip;
        e.rect = e.layout = {b.x, b.y, b.w, b.h};
        // The flight's clip holds edges, not a size: a box at x 10, 100 wide, under a clip whose z
        // is 50 shows min(110, 50) - 10 = 40 points.
        const float x0 = std::max(b.x, c.x), y0 = std::max(b.y, c.y);
        e.visible = {x0, y0, std::max(std::min(b.x + b.w, c.z) - x0, 0.0f),
                     std::max(std::min(b.y + b.h, c.w) - y0, 0.0f)};
        e.opacity = f.alphas_now.out;
        e.inert = true;
        out.push_back(std::move(e));
    }

    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!n.text || n.text->links.empty())
            continue;
        const auto at = entry_of.find(n.path.view());
        if (at == entry_of.end())
            continue;
        ReportEntry& element = out[at->second];
        const ReportEntry base = element;
        element.focusable = element.focused = element.focus_visible = false;
        const LinkState state = hovered_link(rt, i);
        const std::vector<LinkBox> drawn = link_boxes(rt, i, drawn_rect(rt, i));
        const std::vector<LinkBox> laid = link_boxes(rt, i, n.rect);
        for (std::size_t k = 0; k < n.text->links.size(); ++k) {
            const auto& link = n.text->links[k];
            ReportEntry e = base;
            e.key = base.key + "#link-" + std::to_string(k);
            e.role = link.name ? link.name : "link";
            e.name = link.url;
            // The copy brings the whole text along, which would stay if the slice below came back
            // empty.
            e.text.reset();
            if (!n.text->secure)
                if (const auto slice = n.text->source_slice(link.start, link.end))
                    e.text = std::string(*slice);
            e.label = link.title ? link.title : e.text;
            // When union_of finds nothing for link k, the rect copied from the whole text stands.
            if (const auto u = union_of(drawn, k))
                e.rect = xywh(*u);
            if (const auto u = union_of(laid, k))
                e.layout = xywh(*u);
            e.visible = clipped(e.rect, base.visible);
            // Hover and press are known for the text as a whole; the index decides which link gets
            // them.
            e.hover = state.hovered && state.hovered_index == k ? 1 : 0;
            e.press = state.pressed && state.hovered_index == k ? 1 : 0;
            // With the focus on link 1 of three, only "#link-1" reports it.
            e.focused = base.focused && rt.focus.link == k;
            e.focus_visible = e.focused && rt.focus.visible;
            out.push_back(std::move(e));
        }
    }

    // A pass of its own, so that the links of all texts come before the first mark.
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const Node& n = rt.nodes[i];
        if (!n.text || n.text->highlights.empty())
            continue;
        const auto at = entry_of.find(n.path.view());
        if (at == entry_of.end())
            continue;
        const ReportEntry& base = out[at->second];
        const std::vector<LinkBox> drawn = mark_boxes(rt, i, drawn_rect(rt, i), 1.0f);
        const std::vector<LinkBox> laid = mark_boxes(rt, i, n.rect, 1.0f);
        for (std::size_t k = 0; k < n.text->highlights.size(); ++k) {
            const auto& mark = n.text->highlights[k];
            ReportEntry e = out[at->second];
            e.key = base.key + "#mark-" + std::to_string(k);
            e.role = "mark";
            e.name = mark.key;
            e.text.reset();
            if (!n.text->secure)
                if (const auto slice = n.text->source_slice(mark.start, mark.end))
                    e.text = std::string(*slice);
            // Replaces the element's label even when the mark has no text to show.
            e.label = e.text;
            if (const auto u = union_of(drawn, k))
                e.rect = xywh(*u);
            if (const auto u = union_of(laid, k))
                e.layout = xywh(*u);
            e.visible = clipped(e.rect, base.visible);
            e.focusable = e.focused = e.focus_visible = false;
            e.hover = e.press = 0;
            out.push_back(std::move(e));
        }
    }
    return out;
}

} // namespace quarn::runtime::elements
