/*
 * Holds an editor's text with its marks, paragraph blocks, soft breaks and selection, and keeps
 * them consistent. Offsets are byte positions in UTF-8 text, and paragraphs are the stretches
 * between newlines. Code that changes content directly must end in sync_invariants, which repairs
 * the parts in an order where later steps rely on earlier ones. Stamps on text, marks and blocks
 * tell the caches when they are out of date, so a text write has to renew its stamp. Secure
 * editors carry no marks, blocks or soft breaks.
 */
#include "quarn/quarn/edit/text_edit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quarn::edit {

using model::BlockKind;
using model::MarkKind;

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits decide.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Text with n newlines has n + 1 paragraphs, so even empty text gets one block.
std::vector<TextEdit::Block> paragraph_blocks(std::string_view text) {
    return std::vector<TextEdit::Block>(count_newlines(text) + 1);
}

void clamp_list_depths(std::vector<TextEdit::Block>& blocks) {
    for (auto& b : blocks)
        if (model::is_list(b.kind))
            b.depth = std::min<std::uint8_t>(b.depth, 3);
}

} // namespace

// The result is in points and has a lower limit for small text. At size 16 a bulleted item at
// depth 2 gets 23 * 3 = 69. A quote at size 10 would get 11 and is raised to 14.
float model::Block::indent_pt(BlockKind kind, std::uint8_t depth, float size) {
    // std::round rounds halves away from zero.
    auto scaled = [&](float factor, float least) { return std::max(std::round(size * factor), least); };
    switch (kind) {
    case BlockKind::Paragraph:
        return 0;
    case BlockKind::Bulleted:
    case BlockKind::Numbered:
        return scaled(1.45f, 18) * static_cast<float>(std::min<int>(depth, 3) + 1);
    case BlockKind::Quote:
        return scaled(1.1f, 14);
    case BlockKind::Code:
        return scaled(0.75f, 10);
    }
    return 0;
}

TextEdit::TextEdit(std::string_view text) : history(std::make_shared<history::History>()) {
    text_.assign(text);
    text_stamp_.renew();
    blocks = paragraph_blocks(text);
    anchor = focus = text_.size();
}

// The parts may be rough: list depths are clamped here, and sync_invariants then fits the block
// count, marks and selection to the text.
TextEdit TextEdit::from_parts(std::string_view text, std::vector<MarkSpan> marks, std::vector<Block> blocks) {
    TextEdit e(text);
    e.rich = true;
    e.marks = std::move(marks);
    clamp_list_depths(blocks);
    e.blocks = std::move(blocks);
    e.sync_invariants();
    return e;
}

// Starts over with new content. The history is replaced too, so undo can't reach the former text.
// The caller must pass a caret that fits the text, as it is stored without snapping.
void TextEdit::reset_content(std::string_view text, std::uint64_t caret) {
    text_.assign(text);
    text_stamp_.renew();
    shared_text_.reset();
    anchor = focus = caret;
    marks.clear();
    line_breaks.clear();
    pending.reset();
    blocks.clear();
    if (!secure)
        blocks = paragraph_blocks(text_.view());
    preedit.reset();
    edited = false;
    history = std::make_shared<history::History>();
}

void TextEdit::set_text(std::string_view text) {
    // The new text may be a view of the old one: take it before the old is wiped.
    base::SecretString fresh(text);
    reset_content(fresh.view(), fresh.size());
}

void TextEdit::clear() {
    text_.release();
    reset_content({}, 0);
}

// A list that is too short is filled with default blocks and one that is too long is cut, both by
// sync_invariants.
void TextEdit::set_blocks(std::vector<Block> new_blocks) {
    clamp_list_depths(new_blocks);
    blocks = std::move(new_blocks);
    sync_invariants();
}

// Turning it on drops the history and all formatting but keeps the text. Turning it off brings
// none of that back.
void TextEdit::set_secure(bool on) {
    secure = on;
    if (!on)
        return;
    history = std::make_shared<history::History>();
    marks.clear();
    blocks.clear();
    line_breaks.clear();
    pending.reset();
    preedit.reset();
}

void TextEdit::set_caret(std::uint64_t offset) { set_selection(offset, offset); }

// Takes any offsets. Characters come first and pills second, because the pill step compares
// positions. Pending marks are dropped even if the selection ends up where it was.
void TextEdit::set_selection(std::uint64_t a, std::uint64_t f) {
    anchor = snap(a);
    focus = snap(f);
    snap_selection_out_of_pills();
    pending.reset();
}

// Moves back to the start of the character, or to the text size when past the end. In "a" followed
// by a three-byte character, offset 3 gives 1.
std::uint64_t TextEdit::snap(std::uint64_t offset) const {
    const auto t = text();
    if (offset >= t.size())
        return t.size();
    while (offset > 0 && is_continuation_byte(t[offset]))
        --offset;
    return offset;
}

// The newline count is kept along with the text stamp it was made for and counted again once the
// stamp differs.
std::uint64_t TextEdit::paragraph_count() const {
    if (newline_count_.first != text_stamp_.value())
        newline_count_ = {text_stamp_.value(), count_newlines(text())};
    return newline_count_.second + 1;
}

bool TextEdit::is_concealed() const { return secure && !revealed && line_mode == model::LineMode::MultiLine; }

std::pair<std::uint64_t, std::uint64_t> TextEdit::range() const {
    const auto a = snap(anchor), f = snap(focus);
    return {std::min(a, f), std::max(a, f)};
}

std::string_view TextEdit::selected() const {
    const auto [s, e] = range();
    return text().substr(s, e - s);
}

std::uint64_t TextEdit::line_of_byte(std::uint64_t offset) const {
    return count_newlines(text().substr(0, std::min<std::uint64_t>(offset, text().size())));
}

// The end leaves out the newline: in "ab\ncd" paragraph 1 is 3 to 5. An index past the last
// paragraph gives an empty range at the end of the text.
std::pair<std::uint64_t, std::uint64_t> TextEdit::line_range(std::uint64_t k) const {
    const auto t = text();
    std::size_t start = 0;
    for (std::uint64_t i = 0; i < k; ++i) {
        const auto nl = t.find('\n', start);
        if (nl == std::string_view::npos)
            return {t.size(), t.size()};
        start = nl + 1;
    }
    const auto nl = t.find('\n', start);
    return {start, nl == std::string_view::npos ? t.size() : nl};
}

bool TextEdit::at_paragraph_start(std::uint64_t offset) const {
    return offset == 0 || (offset <= text().size() && text()[offset - 1] == '\n');
}

// For "a\nb\nc" with 0 to 2 selected, one newline makes last 1, and the step back for the closing
// newline makes it 0.
std::pair<std::uint64_t, std::uint64_t> TextEdit::selected_paragraphs() const {
    const auto [s, e] = range();
    const auto first = line_of_byte(s);
    auto last = first + count_newlines(text().substr(s, e - s));
    // A selection that ends right after a newline doesn't reach into the next paragraph.
    if (e > s && text()[e - 1] == '\n')
        --last;
    return {first, std::max(first, last)};
}

std::vector<model::ParagraphInfo> TextEdit::paragraphs() const {
    std::vector<model::ParagraphInfo> out;
    const auto t = text();
    std::size_t start = 0;
    // This iterator moves forward together with the paragraph index, so line_breaks has to be
    // sorted.
    auto soft = line_breaks.begin();
    for (std::uint64_t i = 0;; ++i) {
        const auto nl = t.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? t.size() : nl;
        model::ParagraphInfo p{i, start, end};
        if (i < blocks.size()) {
            p.kind = blocks[i].kind;
            p.depth = blocks[i].depth;
        }
        while (soft != line_breaks.end() && *soft < i)
            ++soft;
        p.soft = soft != line_breaks.end() && *soft == i;
        out.push_back(p);
        if (nl == std::string_view::npos)
            return out;
        start = nl + 1;
    }
}

bool TextEdit::in_code_paragraph(std::uint64_t offset) const {
    const auto k = line_of_byte(offset);
    return k < blocks.size() && blocks[k].kind == BlockKind::Code;
}

// Pending marks belong to the exact selection they were set at and no longer count once either end
// has moved.
bool TextEdit::pending_matches() const {
    return pending && pending->anchor == anchor && pending->focus == focus;
}

// With no mask set, every kind is allowed.
bool TextEdit::mark_allowed(MarkKind kind) const {
    return !allowed_marks || (*allowed_marks >> static_cast<int>(kind) & 1);
}

// The order matters: blocks are sized before they are filtered, marks are normalized before the
// selection is moved out of pills, and pending marks come last because they are compared with the
// final selection.
void TextEdit::sync_invariants() {
    anchor = snap(anchor);
    focus = snap(focus);
    if (secure) {
        if (!marks.empty())
            marks.clear();
        if (!blocks.empty())
            blocks.clear();
        line_breaks.clear();
        pending.reset();
        return;
    }
    const auto count = paragraph_count();
    if (blocks.size() != count)
        blocks.edit().resize(count);
    if (allowed_blocks) {
        // Skips the filter when neither the blocks nor the allowed set changed since the last run.
        // The stamp is read again afterwards, as replacing blocks may have renewed it.
        const std::pair filtered{blocks.stamp(), allowed_blocks};
        if (!fast_paths || blocks_filtered_ != filtered) {
            auto allowed = [&](Block b) { return *allowed_blocks >> static_cast<int>(b.kind) & 1; };
            if (!std::all_of(blocks.begin(), blocks.end(), allowed))
                for (auto& b : blocks.edit())
                    if (!allowed(b))
                        b = Block{};
            blocks_filtered_ = std::pair{blocks.stamp(), allowed_blocks};
        }
    }
    // unique removes only neighbouring duplicates and so needs sorted input: {3, 1, 3} becomes {1,
    // 3}.
    if (!std::is_sorted(line_breaks.begin(), line_breaks.end()))
        std::sort(line_breaks.begin(), line_breaks.end());
    line_breaks.erase(std::unique(line_breaks.begin(), line_breaks.end()), line_breaks.end());
    // Paragraph 0 has no break before it, so it can't be soft.
    std::erase_if(line_breaks, [&](std::uint32_t i) { return i == 0 || i >= count; });
    normalize_marks();
    snap_selection_out_of_pills();
    if (pending) {
        if (!pending_matches() || in_code_paragraph(anchor))
            pending.reset();
        else if (allowed_marks)
            std::erase_if(pending->marks, [&](const Mark& m) { return !mark_allowed(m.kind); });
    }
}

TextEdit::NormalKey TextEdit::normal_key() const {
    return {text_stamp_.value(), marks.stamp(), blocks.stamp(), allowed_marks};
}

const TextEdit::PillIndex& TextEdit::pill_index() const {
    if (pill_index_.marks == marks.stamp())
        return pill_index_;
    pill_index_.pills.clear();
    pill_index_.ordered = true;
    for (const auto& m : marks) {
        if (m.kind != MarkKind::Pill)
            continue;
        // Pills that merely touch still count as ordered. A reversed or overlapping one switches
        // the lookups to the slower scan.
        if (m.end < m.start || (!pill_index_.pills.empty() && m.start < pill_index_.pills.back().second))
            pill_index_.ordered = false;
        pill_index_.pills.emplace_back(m.start, m.end);
    }
    pill_index_.marks = marks.stamp();
    return pill_index_;
}

// Both ends of a pill count as outside. The pointer leads into the cached index and must not be
// kept across a change of the marks.
const TextEdit::Range* TextEdit::pill_around(std::uint64_t offset) const {
    const auto& index = pill_index();
    const auto& pills = index.pills;
    if (!index.ordered) {
        for (const auto& p : pills)
            if (p.first < offset && offset < p.second)
                return &p;
        return nullptr;
    }
    // Sorted and apart: only the last pill starting before the offset can hold it.
    auto after = std::lower_bound(pills.begin(), pills.end(), offset,
                                  [](const Range& p, std::uint64_t x) { return p.first < x; });
    if (after == pills.begin())
        return nullptr;
    // With pills 0 to 2 and 2 to 5, offset 3 finds the second one. Offset 2 finds the first, which
    // ends there, so the result is null.
    const auto& p = *std::prev(after);
    return offset < p.second ? &p : nullptr;
}

void TextEdit::snap_selection_out_of_pills() {
    const bool caret = anchor == focus;
    const bool forward = anchor < focus;
    // The tests below use these copies, because anchor and focus change along the way.
    const auto a = anchor, f = focus;
    if (!pill_index().ordered) {
        // Overlapping pills: each one moves what lies inside it, in list order.
        for (const auto& p : pill_index().pills) {
            auto inside = [&](std::uint64_t x) { return p.first < x && x < p.second; };
            if (caret) {
                if (inside(a))
                    anchor = focus = (a - p.first < p.second - a) ? p.first : p.second;
                continue;
            }
            if (inside(a))
                anchor = forward ? p.first : p.second;
            if (inside(f))
                focus = forward ? p.second : p.first;
        }
        return;
    }
    // Apart: a position lies in at most one pill, and its ends lie in none.
    if (const Range* p = pill_around(a)) {
        // A caret goes to the nearer end, and to the far end on a tie: in a pill from 1 to 7,
        // offset 4 gives 7. A range grows outward instead, whichever way it was selected.
        if (caret)
            anchor = focus = (a - p->first < p->second - a) ? p->first : p->second;
        else
            anchor = forward ? p->first : p->second;
    }
    if (caret)
        return;
    if (const Range* p = pill_around(f))
        focus = forward ? p->second : p->first;
}

// Changes the text alone. Marks, blocks, soft breaks and the selection still describe the old
// text, so the caller has to adjust them. start must not be greater than end, or the unsigned
// length wraps around.
void TextEdit::replace_text(std::uint64_t start, std::uint64_t end, std::string_view text) {
    text_.replace(start, end - start, text);
    text_stamp_.renew();
    shared_text_.reset();
}

} // namespace quarn::edit
