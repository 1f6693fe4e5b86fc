// Text that reaches an editor besides commands: typed characters (through `key`), the input
// method's composition and commit, and pastes of plain text or HTML.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "quarn/quarn/edit/html_import.hpp"
#include "quarn/quarn/edit/text_edit.hpp"

namespace quarn::edit {

using model::BlockKind;
using model::LineMode;
using model::MarkKind;

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

enum class Filter { Newlines, SingleLine, SecretMultiLine };

Filter filter_for(bool secure, LineMode mode) {
    if (mode == LineMode::SingleLine)
        return Filter::SingleLine;
    if (!secure)
        return Filter::Newlines;
    return mode == LineMode::MultiLine ? Filter::SecretMultiLine : Filter::SingleLine;
}

// C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// Steps through well-formed UTF-8; a byte that starts no well-formed sequence reads as one
// replacement character.
struct Chars {
    std::string_view s;
    std::size_t pos = 0;
    // The character at `pos` and the bytes it spans; `bad` for an ill-formed byte.
    bool next(char32_t& c, std::string_view& bytes, bool& bad) {
        if (pos >= s.size())
            return false;
        const std::size_t len = base::utf8::sequence_length(static_cast<unsigned char>(s[pos]));
        const std::string_view piece = s.substr(pos, len);
        bad = len > 1 ? (piece.size() < len || !base::utf8::is_valid(piece))
                      : (static_cast<unsigned char>(s[pos]) >= 0x80);
        if (bad) {
            c = 0xFFFD;
            bytes = s.substr(pos, 1);
            ++pos;
            return true;
        }
        std::size_t p = pos;
        c = base::utf8::next(s, p);
        bytes = piece;
        pos = p;
        return true;
    }
};

// The text as one line: each line break becomes one space (none at the start or after a
// space), and control characters go. `to_flat`, when given (one entry per byte of `t` and one
// more), maps each offset of `t` to its place in the line.
base::SecretString flattened(std::string_view t, std::vector<std::uint64_t>* to_flat) {
    base::SecretString flat;
    flat.reserve(t.size());
    Chars chars{t};
    char32_t c = 0;
    std::string_view bytes;
    bool bad = false;
    std::size_t at = 0;
    while (chars.next(c, bytes, bad)) {
        if (to_flat)
            for (std::size_t i = at; i < chars.pos; ++i)
                (*to_flat)[i] = flat.size();
        at = chars.pos;
        if (c == '\n') {
            if (!flat.empty() && flat.view().back() != ' ')
                flat.push_back(' ');
        } else if (bad) {
            flat.append(REPLACEMENT);
        } else if (!is_control(c)) {
            flat.append(bytes);
        }
    }
    if (to_flat)
        (*to_flat)[t.size()] = flat.size();
    return flat;
}

} // namespace

bool contains_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

base::SecretString filter_input(bool secure, LineMode mode, std::string_view text) {
    const Filter f = filter_for(secure, mode);
    base::SecretString out;
    out.reserve(text.size());
    Chars chars{text};
    char32_t c = 0;
    std::string_view bytes;
    bool bad = false;
    while (chars.next(c, bytes, bad)) {
        if (bad) {
            out.append(REPLACEMENT);
            continue;
        }
        const bool crlf = c == '\r' && chars.pos < text.size() && text[chars.pos] == '\n';
        switch (f) {
        case Filter::Newlines:
            if (!crlf)
                out.append(bytes);
            break;
        case Filter::SingleLine:
            if (!is_control(c))
                out.append(bytes);
            break;
        case Filter::SecretMultiLine:
            if (c == '\r') {
                if (!crlf)
                    out.push_back('\n'); // CR LF keeps its LF; a lone CR becomes one
            } else if (c == '\t' || c == '\n' || !is_control(c)) {
                out.append(bytes);
            }
            break;
        }
    }
    return out;
}

bool accepts_any(bool secure, LineMode mode, std::string_view text) {
    const bool breaks = secure ? mode == LineMode::MultiLine : mode != LineMode::SingleLine;
    Chars chars{text};
    char32_t c = 0;
    std::string_view bytes;
    bool bad = false;
    while (chars.next(c, bytes, bad)) {
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F))
            return true;
        if (breaks && (c == '\t' || c == '\n' || c == '\r'))
            return true;
    }
    return false;
}

KeyOutcome TextEdit::ime(const quarn::edit::ime::Ime& event) {
    namespace im = quarn::edit::ime;
    if (secure) {
        // A password field takes no composition: a commit inserts nothing.
        preedit.reset();
        return {};
    }
    sync_invariants();
    break_history_group();
    if (const auto* p = std::get_if<im::Preedit>(&event)) {
        if (p->text.empty()) {
            preedit.reset();
        } else {
            model::Preedit next{p->text, std::nullopt};
            if (p->has_cursor)
                next.caret = std::pair<std::uint64_t, std::uint64_t>{p->cursor_start, p->cursor_end};
            preedit = std::move(next);
        }
    } else if (const auto* m = std::get_if<im::Marked>(&event)) {
        if (m->text.empty())
            preedit.reset();
        else
            preedit = model::Preedit{m->text, std::nullopt};
    } else if (const auto* c = std::get_if<im::Commit>(&event)) {
        preedit.reset();
        const base::SecretString kept = filter_input(secure, line_mode, c->text.view());
        const auto [s, e] = range();
        replace_range(s, e, kept.view(), false);
    }
    return {};
}

KeyOutcome TextEdit::paste(std::string_view text_in) {
    // The pasted text may be a view of ours: filter it into a buffer of its own first.
    const base::SecretString kept = filter_input(secure, line_mode, text_in);
    sync_invariants();
    if (is_concealed())
        pin_concealed_selection();
    const auto [s, e] = range();
    replace_range(s, e, kept.view(), false);
    return {};
}

KeyOutcome TextEdit::paste_html(std::string_view html, std::optional<std::string_view> plain) {
    return paste_html_impl(html, plain, false);
}

KeyOutcome TextEdit::paste_html_with_pills(std::string_view html, std::optional<std::string_view> plain) {
    return paste_html_impl(html, plain, true);
}

KeyOutcome TextEdit::paste_html_impl(std::string_view html, std::optional<std::string_view> plain,
                                     bool keep_pills) {
    const bool blank = std::all_of(html.begin(), html.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    });
    if (secure || blank) {
        if (plain)
            paste(*plain);
        return {};
    }
    // An empty alternative is none: a clipboard that holds only HTML (another program's rich
    // copy) offers it beside the HTML, and the HTML's own text is then the one to paste.
    if (plain && plain->empty())
        plain.reset();
    TextEdit result = html_import::parse_html(html);
    if (!keep_pills)
        std::erase_if(result.marks.edit(), [](const MarkSpan& m) { return m.kind == MarkKind::Pill; });
    result.allowed_marks = allowed_marks;
    result.allowed_blocks = allowed_blocks;
    result.sync_invariants();

    if (plain) {
        const bool plain_blocks = std::all_of(result.blocks.begin(), result.blocks.end(),
                                              [](Block b) { return b.kind == BlockKind::Paragraph; });
        if ((result.marks.empty() && plain_blocks) || result.text().empty()) {
            paste(*plain);
            return {};
        }
    }
    sync_invariants();
    if (!rich || (line_mode != LineMode::SingleLine && in_code_paragraph(range().first))) {
        if (plain)
            paste(*plain);
        else if (line_mode == LineMode::SingleLine)
            paste(flattened(result.text(), nullptr).view()); // paragraphs side by side, not run together
        else
            paste(result.text());
        return {};
    }
    break_history_group();
    auto before = before_snapshot();
    const auto [s, e] = range();
    if (line_mode == LineMode::SingleLine)
        paste_flattened(result, s, e);
    else
        paste_structured(result, s, e);
    pending.reset();
    sync_invariants();
    edited = true;
    record_change(std::move(before), false);
    return {};
}

// A single-line field takes the fragment as one line: each line break becomes one space, and
// the marks follow their text through an offset table.
void TextEdit::paste_flattened(const TextEdit& result, std::uint64_t start, std::uint64_t end) {
    const std::string_view t = result.text();
    std::vector<std::uint64_t> to_flat(t.size() + 1, 0);
    const base::SecretString flat = flattened(t, &to_flat);
    apply_text_and_attr_replace(start, end, flat.view(), {}, std::nullopt, 0, false);
    for (const auto& m : result.marks) {
        const auto ms = start + to_flat[std::min<std::uint64_t>(m.start, t.size())];
        const auto me = start + to_flat[std::min<std::uint64_t>(m.end, t.size())];
        if (ms < me)
            marks.edit().push_back(MarkSpan{m.kind, m.value, ms, me});
    }
}

// Any other field takes the fragment's paragraphs: the first joins the paragraph at the
// selection, the rest arrive with their own blocks and soft breaks.
void TextEdit::paste_structured(const TextEdit& result, std::uint64_t start, std::uint64_t end) {
    if (start < end)
        apply_text_and_attr_replace(start, end, {}, {}, std::nullopt, 0, false);
    const auto o = line_of_byte(start);
    const auto [ps, pe] = line_range(o);
    const bool was_paragraph = o < blocks.size() && blocks[o].kind == BlockKind::Paragraph;
    const bool was_empty = ps == pe;
    const bool at_start = start == ps;
    apply_text_and_attr_replace(start, start, result.text(), {}, std::nullopt, 0, false);
    const auto& rb = result.blocks;
    if (rb.size() > 1) {
        if (was_paragraph && (was_empty || at_start) && o < blocks.size())
            blocks.edit()[o] = rb[0];
        for (std::size_t i = 1; i < rb.size() && o + i < blocks.size(); ++i)
            blocks.edit()[o + i] = rb[i];
        for (const auto i : result.line_breaks)
            if (i >= 1)
                line_breaks.push_back(static_cast<std::uint32_t>(o + i));
    } else if (rb.size() == 1 && was_paragraph && was_empty && rb[0].kind != BlockKind::Paragraph &&
               o < blocks.size()) {
        blocks.edit()[o] = rb[0];
    }
    for (const auto& m : result.marks)
        marks.edit().push_back(MarkSpan{m.kind, m.value, m.start + start, m.end + start});
}

} // namespace quarn::edit
