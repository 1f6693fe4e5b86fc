/*
 * Turns an editor's marks and blocks into the spans, strikes, links and blocks its text element
 * draws, placed in the display text rather than the model text. Marks are mapped and translated
 * first, then the typing marks are laid over a composition, then the blocks are matched to
 * paragraphs by index and code paragraphs get a mono span.
 */
#include "quarn/quarn/edit_rich_display/rich_display.hpp"

#include <algorithm>

namespace quarn::edit_rich_display {

namespace {

using color::Color;
using edit::count_newlines;
using Range = std::pair<std::uint32_t, std::uint32_t>;

// The range is in bytes of the display text. Kinds that need no span return early, so the push at
// the end never adds one for them; a link adds both a link and a span.
void add_mark(RichDisplay& out, const model::Mark& mark, Range r, const text::el_text::TextStyle& style,
              const model::RichStyle& rich_style) {
    text::span::TextSpan span;
    span.start = r.first;
    span.end = r.second;
    switch (mark.kind) {
    case model::MarkKind::Bold:
        // Base 400 gives 650; 700 would give 950 and is capped at 900; 300 would give 550 and is
        // raised to 600.
        span.weight = std::clamp(style.weight + 250.0f, 600.0f, 900.0f);
        break;
    case model::MarkKind::Italic:
        span.italic = 1;
        break;
    case model::MarkKind::Underline:
        span.underline = Color{0, 0, 0, 0}; // the text's own colour, filled in by the element
        break;
    case model::MarkKind::Strike:
        out.strikes.push_back({r.first, r.second, std::nullopt});
        return;
    case model::MarkKind::Code:
        span.mono = 1;
        span.background = rich_style.code_background;
        span.background_pad = 2.0f;
        break;
    case model::MarkKind::Link: {
        span.color = rich_style.link_color;
        Color u = rich_style.link_color;
        u.a = 0.65f;
        span.underline = u;
        text::el_text::Link link;
        link.url = mark.value;
        link.start = r.first;
        link.end = r.second;
        out.links.push_back(std::move(link));
        break;
    }
    case model::MarkKind::Pill: // drawn as chips by the text system
        return;
    }
    out.spans.push_back(span);
}

} // namespace

RichDisplay rich_display(const TextEdit& edit, const text::el_text::TextStyle& style,
                         const model::RichStyle& rich_style) {
    RichDisplay out;
    // Even the blocks stay empty here, so a caller can't count on one per paragraph.
    if (edit.secure)
        return out;
    for (const model::MarkSpan& m : edit.marks)
        for (Range r : edit.display_ranges(m.start, m.end))
            add_mark(out, m.mark(), r, style, rich_style);

    const model::DisplayText shown = edit.display();
    const std::string_view t = shown.text.view();
    // Composed text shows the style it will get.
    if (shown.preedit && shown.preedit->second > shown.preedit->first) {
        const Range r{static_cast<std::uint32_t>(shown.preedit->first),
                      static_cast<std::uint32_t>(shown.preedit->second)};
        for (const model::Mark& m : edit.active_marks())
            if (m.kind != model::MarkKind::Pill)
                add_mark(out, m, r, style, rich_style);
    }

    // Counted in the display text, where a composition may have joined paragraphs. Empty text
    // still has one.
    const std::size_t paragraphs = count_newlines(t) + 1;
    model::Block fill;
    if (shown.preedit) {
        // The composition replaces the selection, so the paragraphs it spans become its first.
        const auto [s, e] = edit.range();
        const std::uint64_t first = edit.line_of_byte(s), last = edit.line_of_byte(e);
        for (std::uint64_t i = 0; i < edit.blocks.size(); ++i)
            if (i <= first || i > last)
                out.blocks.push_back(edit.blocks[i]);
        if (first < edit.blocks.size())
            fill = edit.blocks[first];
    } else {
        out.blocks = edit.blocks;
    }
    // The loop below reads a block for each paragraph, so a shorter list is filled up first.
    while (out.blocks.size() < paragraphs)
        out.blocks.push_back(fill);

    std::size_t start = 0;
    for (std::size_t i = 0; i < paragraphs; ++i) {
        const std::size_t nl = t.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? t.size() : nl;
        if (out.blocks[i].kind == model::BlockKind::Code && end > start) {
            text::span::TextSpan span;
            span.start = static_cast<std::uint32_t>(start);
            span.end = static_cast<std::uint32_t>(end);
            span.mono = 1;
            out.spans.push_back(span);
        }
        // Steps over the newline. After the last paragraph this is one past the text, but the
        // count ends the loop before it is used.
        start = end + 1;
    }
    return out;
}

} // namespace quarn::edit_rich_display
