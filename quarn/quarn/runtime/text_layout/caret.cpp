#include "quarn/quarn/runtime/text_layout/caret.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/text/cursor.hpp"

namespace quarn::runtime::text_layout {

std::uint64_t caret_index(const edit::TextEdit& editor, std::size_t drawn_length) {
    const std::string_view text = editor.text();
    std::uint64_t index = 0;
    if (editor.preedit && !editor.secure) {
        // The composition is drawn in place of the selection.
        const std::uint64_t at = editor.snap(std::min(editor.anchor, editor.focus));
        const std::uint64_t composed = editor.preedit->text.size();
        const std::uint64_t inside = editor.preedit->caret
                                         ? std::min<std::uint64_t>(editor.preedit->caret->second, composed)
                                         : composed;
        index = at + inside;
    } else if (editor.secure && !editor.revealed) {
        // Hidden text shows bullets: the editor maps its own offsets.
        index = editor.model_to_display(editor.focus);
    } else {
        index = std::min<std::uint64_t>(editor.focus, text.size());
    }
    return std::min<std::uint64_t>(index, drawn_length);
}

std::array<float, 4> single_line_offset(const edit::TextEdit& editor, std::string_view drawn,
                                        const Layout& layout, float previous, float scale, float visible) {
    return single_line_offset(editor, drawn.size(), layout, previous, scale, visible);
}

std::array<float, 4> single_line_offset(const edit::TextEdit& editor, std::size_t drawn_length,
                                        const Layout& layout, float previous, float scale, float visible) {
    const std::uint64_t c = caret_index(editor, drawn_length);
    const float g = static_cast<float>(
        text::cursor::cursor_geometry({c, text::cursor::Affinity::Downstream}, layout, 1.5f * scale).x0);
    const float w = std::round(1.5f * scale);
    const float p = previous * scale;
    float s = p;
    if (g - p > visible - w) // the caret would be cut at the right
        s = w + (g - visible);
    s = std::min(s, g);
    s = std::max(s, 0.0f);
    // The range reaches the caret even when it stands after white space hanging past the
    // layout's width, so the caret is never cut at the right.
    const float m = std::max(w + std::max(layout.width(), g) - visible, 0.0f);
    return {std::min(s, m), m, 0.0f, visible - w};
}

float single_line_scroll(ScrollMemory& memory, const std::string& key, const edit::TextEdit& editor,
                         std::string_view drawn, const Layout& layout, float scale, float visible) {
    if (editor.line_mode != edit::model::LineMode::SingleLine) {
        memory.erase(key);
        return 0.0f;
    }
    const auto it = memory.find(key);
    const float previous = it == memory.end() ? 0.0f : it->second;
    const float scroll = single_line_offset(editor, drawn, layout, previous, scale, visible)[0];
    memory[key] = scroll / scale;
    return scroll;
}

} // namespace quarn::runtime::text_layout
