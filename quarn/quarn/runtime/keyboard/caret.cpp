#include "quarn/quarn/runtime/keyboard/caret.hpp"

#include <cmath>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/text_layout/caret.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"
#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::runtime::caret {

namespace {

using Layout = text::paragraph::Paragraph;

// The editor an input node edits: the program's own when it is bound to one, else the copy it
// was built with.
const edit::TextEdit* bound_edit(const RuntimeCore& rt, const Node& n) {
    if (!n.input)
        return nullptr;
    if (n.input->state_accessor)
        return el::live_edit(*n.input, rt.state);
    return &n.input->edit;
}

const edit::TextEdit* focused_edit(const RuntimeCore& rt, const Node& n) {
    const edit::TextEdit* e = bound_edit(rt, n);
    return e && e->focused ? e : nullptr;
}

float layout_height(const Node& n) { return n.rect.height; }

// How far rows being dragged into a new order carry node `i` from where layout put it: the
// nearest reorderable containers above it, up to an anchored box, which is placed on its own.
float reorder_shift(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i) {
    if (rt.row_slots.empty())
        return 0.0f;
    const bool own = nodes.data() == rt.nodes.data() && nodes.size() == rt.nodes.size();
    float dy = 0.0f;
    std::size_t child = i;
    for (auto parent = types::parent_of(nodes, child); parent;
         child = *parent, parent = types::parent_of(nodes, child)) {
        const auto it = rt.row_slots.find(nodes[*parent].stamp);
        if (it != rt.row_slots.end()) {
            const row_reorder::Slots& r = it->second;
            const std::uint64_t row = nodes[child].stamp;
            const auto slot = r.positions.find(row);
            if (own && slot != r.positions.end()) {
                // Where the row stands in the current order, less where it was laid out.
                float above = 0.0f;
                std::size_t count = 0;
                for (const std::uint64_t other : r.order) {
                    if (other == row)
                        break;
                    if (const auto h = r.heights.find(other); h != r.heights.end()) {
                        above += h->second;
                        ++count;
                    }
                }
                dy += r.offset + above + static_cast<float>(count) * r.gap - slot->second;
            } else if (r.live_heights) {
                for (std::size_t s = *parent + 1; s < child; ++s) {
                    if (nodes[s].parent != nodes[child].parent)
                        continue;
                    if (const auto h = r.heights.find(nodes[s].stamp); h != r.heights.end())
                        dy += h->second - layout_height(nodes[s]);
                }
            }
        }
        const Node& c = nodes[child];
        if (c.settings && c.settings->anchor)
            break;
    }
    return dy;
}

} // namespace

std::optional<Rect> caret_rect(const RuntimeCore& rt, std::span<const Node> nodes, std::size_t i) {
    if (i >= nodes.size())
        return std::nullopt;
    const Node& n = nodes[i];
    const edit::TextEdit* edit = focused_edit(rt, n);
    if (!edit || !n.text || !n.text_cache || !n.text_cache->layout)
        return std::nullopt;
    const Layout& layout = *static_cast<const Layout*>(n.text_cache->layout.get());
    const el::TextSpec& spec = *n.text;
    const float s = std::max(rt.pixel_scale, 0.0001f);

    const layout_read::Rect box = layout_read::screen_offset(rt, nodes, i, true);
    const float dy = reorder_shift(rt, nodes, i);

    const std::array<float, 4> insets = types::content_insets(n);
    const float x0 = box.x + insets[0];
    const float x1 = box.x + box.width - insets[2];
    float h = x0;
    if (!spec.wrap && (spec.align == text::TextAlign::Centre || spec.align == text::TextAlign::End)) {
        const float w = std::ceil(layout.width()) / s;
        h = spec.align == text::TextAlign::End ? x1 - w : x0 + (x1 - x0 - w) * 0.5f;
    }
    const std::size_t drawn = layout.text_length();
    if (n.input->single_line || edit->line_mode == edit::model::LineMode::SingleLine) {
        const auto kept = rt.keyboard.caret.field_scrolls.find(std::string(n.path.view()));
        const float previous = kept == rt.keyboard.caret.field_scrolls.end() ? 0.0f : kept->second;
        h -= text_layout::single_line_offset(*edit, drawn, layout, previous, s, s * (x1 - x0))[0] / s;
    }

    // Elided and concealed texts draw other bytes than the editor holds: the caret goes to the
    // start of the drawn cluster that holds it, or after the text when none does.
    const std::uint64_t index = text_layout::caret_index(*edit, drawn);
    text::cursor::Cursor at{drawn, text::cursor::Affinity::Downstream};
    if (const auto ref = layout.cluster_at(static_cast<std::uint32_t>(index))) {
        const text::paragraph::Run& run = layout.runs()[ref->run];
        at = {run.start_of(run.clusters[ref->cluster]), text::cursor::Affinity::Upstream};
    }
    const text::cursor::CaretRect g = text::cursor::cursor_geometry(at, layout, CARET_WIDTH * s);

    float height = 0.0f;
    if (g.y1 > g.y0)
        height = static_cast<float>(g.y1 - g.y0) / s;
    else if (spec.style.line_height > 0)
        height = spec.style.line_height;
    else
        height = 1.25f * spec.style.size;
    return Rect{h + static_cast<float>(g.x0) / s, static_cast<float>(g.y0) / s + box.y + dy + insets[1],
                CARET_WIDTH, height};
}

bool sync_ime_caret(RuntimeCore& rt, std::optional<std::span<const Node>> given) {
    const std::span<const Node> nodes = given ? *given : std::span<const Node>(rt.nodes);
    std::optional<std::size_t> focused;
    for (std::size_t i = 0; i < nodes.size() && !focused; ++i)
        if (focused_edit(rt, nodes[i]))
            focused = i;
    std::optional<Rect> rect;
    if (focused)
        rect = caret_rect(rt, nodes, *focused);
    std::optional<cx::SeenCaret>& record = rt.keyboard.caret.record;
    if (!rect) {
        if (!record)
            return false;
        record.reset();
        return true;
    }
    const std::string_view path = nodes[*focused].path.view();
    // Compared exactly: views build again only for a caret that really moved.
    if (record && record->path == path && record->rect == *rect)
        return false;
    record = cx::SeenCaret{std::string(path), *rect};
    return true;
}

} // namespace quarn::runtime::caret
