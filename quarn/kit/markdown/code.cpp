// Code, mermaid and diff blocks: a rounded box of monospace text, highlighted when the
// language is known; diffs one tinted row per line.

#include <algorithm>

#include "quarn/kit/markdown/render.hpp"
#include "quarn/kit/syntax/language.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::markdown::render {

using namespace quarn::el::names;
using quarn::text::FontFamily;

namespace {

constexpr Dimension FULL = Dimension::percent(1.0f);

// UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them alone.
// Both ends of the text count as boundaries; an offset past the end does not.
bool boundary(std::string_view text, std::size_t at) {
    return at == 0 || at == text.size() ||
           (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// The highlighted spans of a code block's finished lines, coloured by the style's theme.
std::vector<TextSpan> code_spans(const RenderContext& cx, std::string_view text, const CodeInfo& info) {
    std::vector<TextSpan> out;
    if (!cx.style.highlight_code)
        return out;
    // Stands in when the context has no highlighter, and must live as long as `hl`, which may
    // refer to it.
    const syntax::Highlighter fallback;
    const syntax::Highlighter& hl = cx.highlighter ? *cx.highlighter : fallback;
    std::optional<std::string_view> language;
    if (info.language)
        language = std::string_view(*info.language);
    const bool custom = hl.custom != nullptr;
    // Without a custom highlighter the block needs a language name that resolves to something
    // other than Plain. With one the check passes, even when the block names no language.
    if (language ? !custom && syntax::language_from_name(*language) == syntax::Language::Plain : !custom)
        return out;
    // A length past the end, or one that cuts a character in two, gives no colours.
    if (info.complete_len > text.size() || !boundary(text, info.complete_len))
        return out;
    // Only the first `complete_len` bytes are highlighted, so the rest of the text stays plain.
    // The slice starts at byte 0, so the spans' offsets need no shifting.
    syntax::Highlights spans = hl.highlight(language, text.substr(0, info.complete_len));
    out.reserve(spans->size());
    for (const syntax::HighlightSpan& s : *spans) {
        TextSpan t;
        // A token style is an index into the theme's palette; other styles bring their own colour.
        t.color =
            s.style.tag == syntax::SpanStyle::Tag::Token ? cx.style.syntax[s.style.kind] : s.style.color;
        t.start = static_cast<std::uint32_t>(s.start);
        t.end = static_cast<std::uint32_t>(s.end);
        out.push_back(t);
    }
    return out;
}

} // namespace

// Spans and marks come in as offsets in `text`. Monospace families and text without tabs go
// through unchanged; otherwise the text is rebuilt with padding and both lists are moved to match
// it.
El code_text(std::string_view text, std::vector<TextSpan> spans, std::vector<TextHighlight> marks,
             FontFamily family) {
    if (family == FontFamily::Mono || family == FontFamily::SystemMono ||
        text.find('\t') == std::string_view::npos)
        return quarn::el::rich_text(text, std::move(spans)).text_highlights(std::move(marks));
    // A proportional family draws a tab as one space: pad to stops of four columns, and keep
    // the padding out of copies.
    struct Added {
        std::size_t at = 0;     // offset in the padded text where the spaces start
        std::size_t count = 0;  // spaces added there
        std::size_t before = 0; // spaces added before this run, in total
        std::size_t source = 0; // offset in `text` just after the tab
    };
    std::vector<Added> added;
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t column = 0, total = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The character's byte length is read off its first byte, and the next line clamps it so
        // that a sequence cut short at the end can't run past the text.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        len = std::min(len, text.size() - i);
        if (c == '\n') {
            out += '\n';
            column = 0;
        } else if (c == '\t') {
            out += '\t';
            // The tab itself takes one column and the spaces fill the rest up to the stop. At
            // column 5 the pad is 3 - 1 = 2 and the next column is 8; at column 3 no padding is
            // needed.
            const std::size_t pad = 3 - column % 4;
            if (pad > 0) {
                added.push_back({out.size(), pad, total, i + 1});
                out.append(pad, ' ');
                total += pad;
            }
            column = column - column % 4 + 4;
        } else {
            out.append(text.substr(i, len));
            ++column;
        }
        i += len;
    }
    // Spaces added before a source offset: those of every tab that lies before it.
    auto shift = [&](std::size_t offset) {
        // Finds the last padded tab whose `source` is at or before the offset; `before` plus
        // `count` is then the padding up to there. For "a\tb" the run has source 2 and count 2:
        // offset 1 stays, and offset 2, the start of b, becomes 4.
        auto it = std::upper_bound(added.begin(), added.end(), offset,
                                   [](std::size_t o, const Added& a) { return o < a.source; });
        if (it == added.begin())
            return offset;
        --it;
        return offset + it->before + it->count;
    };
    for (TextSpan& s : spans) {
        s.start = static_cast<std::uint32_t>(shift(s.start));
        s.end = static_cast<std::uint32_t>(shift(s.end));
    }
    for (TextHighlight& h : marks)
        h = h.with_range(shift(h.start), shift(h.end));
    El e = quarn::el::rich_text(out, std::move(spans)).text_highlights(std::move(marks));
    for (const Added& a : added)
        e = std::move(e).uncopied(static_cast<std::uint32_t>(a.at),
                                  static_cast<std::uint32_t>(a.at + a.count));
    return e;
}

// With a null `info` the text is drawn without highlighting.
El render_code(RenderContext& cx, std::string_view text, const CodeInfo* info,
               std::span<const SourceSpan> spans) {
    const style::MarkdownStyle& st = cx.style;
    std::vector<TextHighlight> marks = mark_highlights(cx, text, spans);
    std::vector<TextSpan> highlighted = info ? code_spans(cx, text, *info) : std::vector<TextSpan>{};
    El body = code_text(text, std::move(highlighted), std::move(marks), st.code_font.font)
                  .font(st.code_font)
                  .color(st.text)
                  .reveal(cx.reveal);
    if (cx.selectable)
        body = std::move(body).selectable(true).selection_color(st.selection);
    El box = quarn::el::col().width(FULL).radius(6.0f).fill(st.code_bg).border(st.code_border, 0.5f);
    const auto [px, py] = st.code_padding;
    if (cx.code_scroll) {
        // Long lines keep their length and run past the box, which scrolls sideways.
        body.text_spec_mut().wrap = false;
        El inner = quarn::el::col().padding(px, px, py, py).child(std::move(body));
        El scroll = quarn::el::col()
                        .key("scroll")
                        .width(FULL)
                        .overflow(Overflow::Scroll, Overflow::Hidden)
                        .scroll_x()
                        .scroll_edge(12.0f)
                        .child(std::move(inner));
        return std::move(box).child(std::move(scroll));
    }
    return std::move(box).padding(px, px, py, py).child(std::move(body).width(FULL));
}

// Headers are tested before the first character, since "+++ b/x" would otherwise count as added. A
// bare "---" has no space after it, so it is a removed line.
DiffLine diff_line_kind(std::string_view line) {
    if (line.empty())
        return DiffLine::Empty;
    if (line.starts_with("@@") || line == "--- " || line == "+++ ")
        return DiffLine::Header;
    if ((line.size() >= 5 &&
         (line.starts_with("diff ") || line.starts_with("--- ") || line.starts_with("+++ "))) ||
        (line.size() >= 6 && line.starts_with("index ")))
        return DiffLine::Header;
    if (line[0] == '+')
        return DiffLine::Added;
    if (line[0] == '-')
        return DiffLine::Removed;
    return DiffLine::Plain;
}

El render_diff(RenderContext& cx, std::string_view text, std::span<const SourceSpan> spans) {
    const style::MarkdownStyle& st = cx.style;
    std::vector<TextHighlight> marks = mark_highlights(cx, text, spans);
    const auto [px, py] = st.code_padding;
    El box = quarn::el::col()
                 .width(FULL)
                 .padding(0.0f, 0.0f, py, py)
                 .radius(6.0f)
                 .fill(st.code_bg)
                 .border(st.code_border, 0.5f);
    std::size_t start = 0;
    // The loop ends after the piece that has no newline behind it, so an empty text still gives
    // one row and "a\n" gives two, the second empty.
    for (std::size_t n = 0;; ++n) {
        std::size_t nl = text.find('\n', start);
        const std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, stop - start);
        // Dropping the carriage return shortens `line` but not `stop`, so marks are clipped to the
        // visible text.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::vector<TextHighlight> own;
        for (const TextHighlight& h : marks) {
            // Cuts the mark to this line and makes it relative to the line. With a line at 10 of
            // length 5, a mark 8 to 12 becomes 0 to 2; a mark elsewhere gives s >= e and is
            // dropped.
            const std::size_t s = std::max<std::size_t>(h.start, start);
            const std::size_t e = std::min<std::size_t>(h.end, start + line.size());
            if (s < e)
                own.push_back(h.with_range(s - start, e - start));
        }
        const DiffLine kind = diff_line_kind(line);
        Color color = st.text;
        std::optional<Color> bg;
        switch (kind) {
        case DiffLine::Header:
            color = st.diff_header;
            break;
        case DiffLine::Added:
            color = st.diff_added_text;
            bg = st.diff_added_bg;
            break;
        case DiffLine::Removed:
            color = st.diff_removed_text;
            bg = st.diff_removed_bg;
            break;
        case DiffLine::Plain:
        case DiffLine::Empty:
            break;
        }
        // An empty line is passed as one space, so its row still has text in it.
        El body = code_text(kind == DiffLine::Empty ? std::string_view(" ") : line, {}, std::move(own),
                            st.code_font.font)
                      .font(st.code_font)
                      .color(color)
                      .wrap()
                      .reveal(cx.reveal)
                      .width(FULL);
        if (cx.selectable)
            body = std::move(body).selectable(true).selection_color(st.selection);
        El row = quarn::el::row().key("l" + std::to_string(n)).width(FULL).padding(px, px, 0.0f, 0.0f);
        if (bg)
            row = std::move(row).fill(*bg);
        box = std::move(box).child(std::move(row).child(std::move(body)));
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    return box;
}

} // namespace quarn_kit::markdown::render
