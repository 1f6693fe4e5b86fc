#include "quarn/quarn/runtime/keyboard/text_press.hpp"

#include <algorithm>

#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/input/hit.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/paint/links.hpp"
#include "quarn/quarn/text/cursor.hpp"

namespace quarn::runtime::keys {

namespace {

using input_click::ClickKind;
using Layout = text::paragraph::Paragraph;

// What click handling reads of the program's edit state.
class EditorView final : public input_click::ClickEditor {
  public:
    EditorView(const edit::TextEdit& edit, bool single_line) : edit_(edit), single_line_(single_line) {}
    std::string_view text() const override { return edit_.text(); }
    std::size_t mark_count() const override { return edit_.marks->size(); }
    input_click::EditorMark mark(std::size_t i) const override {
        const edit::model::MarkSpan& m = (*edit_.marks)[i];
        return {m.kind == edit::model::MarkKind::Pill, m.start, m.end};
    }
    bool secure() const override { return edit_.secure; }
    bool single_line() const override { return single_line_; }
    std::size_t real_offset(std::size_t shown) const override { return edit_.display_to_model(shown); }
    std::size_t selection_anchor() const override { return edit_.anchor; }

  private:
    const edit::TextEdit& edit_;
    bool single_line_;
};

// What click handling reads of the input's laid-out text (in layout pixels).
class LayoutView final : public input_click::ClickLayout {
  public:
    LayoutView(const Layout& layout, std::string_view shown) : layout_(layout), shown_(shown) {}
    float height() const override { return layout_.height(); }
    input_click::PointHit cursor_from_point(float x, float y) const override {
        const text::cursor::Cursor c = text::cursor::cursor_from_point(layout_, x, y);
        return {static_cast<std::size_t>(c.offset), c.affinity == text::cursor::Affinity::Upstream};
    }
    input_click::Cluster cluster_at(std::size_t offset) const override {
        input_click::Cluster out{offset, offset + 1, false};
        if (const auto ref = layout_.cluster_at(static_cast<std::uint32_t>(offset))) {
            const text::paragraph::Run& r = layout_.runs()[ref->run];
            out = {r.start_of(r.clusters[ref->cluster]), r.end_of(r.clusters[ref->cluster]), false};
        }
        out.line_break =
            out.start < shown_.size() && (shown_[out.start] == '\n' || shown_[out.start] == '\r');
        return out;
    }

  private:
    const Layout& layout_;
    std::string_view shown_;
};

const Layout* layout_of(const Node& n) {
    if (!n.text || !n.text_cache || !n.text_cache->layout)
        return nullptr;
    return static_cast<const Layout*>(n.text_cache->layout.get());
}

// Where the input's laid-out text starts, from the node's top left, in points.
text::emit::Origin text_origin(const RuntimeCore& rt, const Node& n, const Layout& layout) {
    const auto insets = types::content_insets(n);
    const links::TextBox box{insets[0], insets[1], insets[2], n.text->wrap, n.text->align};
    return links::origin(box, layout, 0, 0, n.rect.width, rt.pixel_scale, 1.0f);
}

// The byte offsets under a point of the content box: the caret's and the one units are taken
// around. Without a laid-out text the caret stays where it is.
std::pair<std::size_t, std::size_t> offsets_at(const RuntimeCore& rt, const Node& n,
                                               const edit::TextEdit& edit, bool single_line,
                                               action::Point p) {
    const Layout* layout = layout_of(n);
    if (!layout)
        return {edit.focus, edit.focus};
    // The text starts at the content box, unless an unwrapped line is aligned inside it.
    const auto insets = types::content_insets(n);
    const text::emit::Origin o = text_origin(rt, n, *layout);
    // A single-line input scrolled sideways would add its offset here; inputs don't scroll yet.
    const float scroll = 0.0f;
    const EditorView editor(edit, single_line);
    const LayoutView view(*layout, n.text->source_text());
    return input_click::hit(editor, view, single_line, p.x + insets[0] - o.x + scroll, p.y + insets[1] - o.y,
                            rt.pixel_scale);
}

} // namespace

bool dispatch_text_press(RuntimeCore& rt, const action::TextPress& press, el_tx::Tx& cx) {
    input_click::InputClick& tracker = rt.pointer.input_click;
    const input_click::Click click = tracker.take_for(press.key);
    if (click.kind == ClickKind::DroppedDrag)
        return false;
    const std::optional<std::size_t> i = hit::node_by_key(rt, press.key);
    edit::TextEdit* edit = i ? edit_of(rt, *i) : nullptr;
    if (!edit) {
        // The input went away: the drags queued behind its press have nowhere to go.
        tracker.drop_drag();
        return false;
    }
    const bool single_line = rt.nodes[*i].input->single_line != 0;
    const auto prepare = [&] {
        edit->line_mode = single_line ? edit::model::LineMode::SingleLine : edit::model::LineMode::MultiLine;
        // A press starts a new undo step.
        edit->break_history_group();
    };

    if (click.kind == ClickKind::Press || click.kind == ClickKind::ExtendPress) {
        focus::set_focus(rt, press.key, false);
        // Focusing may have run handlers that changed the program's state: read the edit
        // state again.
        edit = edit_of(rt, *i);
        if (!edit)
            return false;
        prepare();
        edit->clear_pending();
        if (edit->preedit) {
            // The composition keeps the text until it ends.
            tracker.clear();
            return false;
        }
        const auto [caret, at] = offsets_at(rt, rt.nodes[*i], *edit, single_line, press.point);
        const auto range = input_click::select(tracker, click, EditorView(*edit, single_line), caret, at);
        if (range)
            edit->set_selection(range->first, range->second);
        cx.state_changed = true;
        return true;
    }

    // A drag step of the press.
    if (!rt.focus.key || *rt.focus.key != press.key) {
        tracker.drop_drag();
        return false;
    }
    edit->line_mode = single_line ? edit::model::LineMode::SingleLine : edit::model::LineMode::MultiLine;
    if (edit->preedit) {
        tracker.clear();
        return false;
    }
    const auto [caret, at] = offsets_at(rt, rt.nodes[*i], *edit, single_line, press.point);
    const auto range = input_click::select(tracker, click, EditorView(*edit, single_line), caret, at);
    if (!range || (range->first == edit->anchor && range->second == edit->focus))
        return false;
    edit->set_selection(range->first, range->second);
    edit->break_history_group();
    cx.state_changed = true;
    return true;
}

namespace {

// The caret of input node `i` from the node's top left (x, y, width, height, points).
std::optional<std::array<float, 4>> caret_in_node(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    const Layout* layout = layout_of(n);
    const edit::TextEdit* edit = edit_of(rt, i);
    if (!layout || !edit)
        return std::nullopt;
    const float s = std::max(rt.pixel_scale, 0.0001f);
    const text::cursor::CaretRect c =
        text::cursor::cursor_geometry({edit->model_to_display(edit->focus)}, *layout, s);
    const text::emit::Origin o = text_origin(rt, n, *layout);
    return std::array<float, 4>{o.x + static_cast<float>(c.x0) / s, o.y + static_cast<float>(c.y0) / s,
                                static_cast<float>(c.x1 - c.x0) / s, static_cast<float>(c.y1 - c.y0) / s};
}

} // namespace

std::optional<std::pair<std::size_t, std::array<float, 4>>> focused_caret_in_layout(const RuntimeCore& rt) {
    const std::optional<std::size_t> i = focused_input(rt);
    if (!i)
        return std::nullopt;
    auto c = caret_in_node(rt, *i);
    if (!c)
        return std::nullopt;
    (*c)[0] += rt.nodes[*i].rect.x;
    (*c)[1] += rt.nodes[*i].rect.y;
    return std::pair{*i, *c};
}

} // namespace quarn::runtime::keys
