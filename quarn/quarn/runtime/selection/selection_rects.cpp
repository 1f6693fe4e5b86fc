/*
 * Turns the selected byte ranges into boxes in window points and keeps the last answer for views
 * that read it. Each range is clamped to the node's text, mapped to the text as drawn when the
 * middle is elided, measured in the cached paragraph layout and shifted to the node's content
 * origin. answer_selection_read does this work only when a selection read is present, and compares
 * the result with the boxes stored in rt.layout_reads.
 */
#include "quarn/quarn/runtime/selection/selection_rects.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/selection/ranges.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::runtime::selection {

namespace {

// Ranges carry indices into rt.nodes. They hold for `nodes` only when it is that very list; in
// another list the node is looked up by path and may be absent.
std::optional<std::size_t> node_in(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i) {
    if (nodes.data() == rt.nodes.data() && nodes.size() == rt.nodes.size())
        return i;
    return types::find_path(nodes, rt.nodes[i].path.view());
}

// A byte offset of the source text in the drawn text of a middle-elided one: a start in the
// hidden part takes the ellipsis, an end in it stops right after the ellipsis.
std::uint64_t drawn_offset(const std::optional<std::array<std::uint32_t, 2>>& elided, std::uint64_t o,
                           bool is_start) {
    if (!elided || o <= (*elided)[0])
        return o;
    // The ellipsis takes 3 bytes in the drawn text. With bytes 4 to 10 hidden, a start at 6
    // becomes 4, an end at 6 becomes 7, and offset 12 becomes 4 + 12 - 10 + 3 = 9.
    const std::uint64_t head = (*elided)[0], tail = (*elided)[1];
    if (o < tail)
        return is_start ? head : head + 3;
    return head + o - tail + 3;
}

} // namespace

std::vector<cx::SelectionBox> selection_rects(const RuntimeCore& rt, std::span<const Node> nodes) {
    std::vector<cx::SelectionBox> out;
    // Layout measures are divided by this scale to get points, so a scale of zero or less falls
    // back to 1.
    const float s = rt.pixel_scale > 0 ? rt.pixel_scale : 1.0f;
    for (const selectable::NodeRange& r : selection::selected_ranges(rt)) {
        const auto at = node_in(rt, nodes, r.node);
        if (!at)
            continue;
        const Node& n = nodes[*at];
        if (!n.text || !n.text_cache || !n.text_cache->layout)
            continue;
        const std::uint64_t len = n.text->source_text().size();
        // The range is cut to the text this node has now, which may be shorter; a range left empty
        // gives no box.
        const std::uint64_t end = std::min<std::uint64_t>(r.end, len);
        const std::uint64_t from = std::min<std::uint64_t>(r.start, len);
        if (from >= end)
            continue;
        const auto& layout =
            *std::static_pointer_cast<const text::paragraph::Paragraph>(n.text_cache->layout);
        const layout_read::Rect box = layout_read::screen_offset(rt, nodes, *at, true);
        const std::array<float, 4> inset = types::content_insets(n);
        float ox = box.x + inset[0];
        const float oy = box.y + inset[1];
        // A single line aligned to the centre or the end starts where its text is drawn.
        if (!n.text->wrap && n.text->align != 0) {
            // With content from x 20 to 200 and a text 80 wide, end alignment starts at 120 and
            // centring at 20 + (180 - 80) * 0.5 = 70.
            const float right = box.x + box.width - inset[2];
            const float w = std::ceil(static_cast<float>(layout.width())) / s;
            ox = n.text->align == 2 ? right - w : ox + (right - ox - w) * 0.5f;
        }
        const auto& elided = n.text_cache->elided;
        const std::uint64_t drawn = layout.text_length();
        const std::uint64_t a = std::min(drawn_offset(elided, from, true), drawn);
        const std::uint64_t b = std::min(drawn_offset(elided, end, false), drawn);
        for (const text::cursor::RangeBox& rb : text::cursor::range_boxes(layout, a, b, true))
            out.push_back({ox + static_cast<float>(rb.x0) / s, oy + static_cast<float>(rb.y0) / s,
                           ox + static_cast<float>(rb.x1) / s, oy + static_cast<float>(rb.y1) / s});
    }
    return out;
}

bool answer_selection_read(RuntimeCore& rt, std::span<const Node> nodes, bool force) {
    LayoutReads& lr = rt.layout_reads;
    if (std::none_of(lr.reads.begin(), lr.reads.end(),
                     [](const layout_read::LayoutRead& r) { return r.key == layout_read::SELECTION_KEY; }))
        return false;
    std::vector<cx::SelectionBox> boxes = selection_rects(rt, nodes);
    // The comparison is with the boxes last stored, not last computed, so without `force` small
    // shifts add up until they count as a move. `force` replaces the stored boxes but does not
    // change the returned answer.
    const bool moved = !lr.selection_boxes || boxes_moved(*lr.selection_boxes, boxes);
    if (moved || force)
        lr.selection_boxes = std::make_shared<const std::vector<cx::SelectionBox>>(std::move(boxes));
    return moved;
}

} // namespace quarn::runtime::selection
