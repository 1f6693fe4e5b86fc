/*
 * Builds an editor from HTML in one forward pass. The run loop splits the input at "<" and hands
 * text to text_outside or text_in_pre and tags to the tag handlers, which keep stacks of open
 * elements, lists and marks. Where these start a new line they add a newline to the text and a
 * Block together, since the two must stay in step. Marks become spans when they close or their
 * line ends, and the parts finally go to TextEdit::from_parts. Input that isn't valid UTF-8 is
 * repaired first, because the offsets depend on it.
 */
#include "quarn/quarn/edit/html_import.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/utf8.hpp"
#include "quarn/quarn/html/chars.hpp"
#include "quarn/quarn/html/entities.hpp"
#include "quarn/quarn/html/tag.hpp"

namespace quarn::edit::html_import {

using model::Block;
using model::BlockKind;
using model::Mark;
using model::MarkKind;
using model::MarkSpan;

namespace {

using namespace std::string_view_literals;

constexpr std::size_t MAX_OPEN_ELEMENTS = 512;

constexpr std::array BLOCK_TAGS = {"p"sv,  "div"sv, "ul"sv, "ol"sv, "li"sv, "blockquote"sv, "pre"sv,
                                   "h1"sv, "h2"sv,  "h3"sv, "h4"sv, "h5"sv, "h6"sv};
// "br" is missing because tag handles it before this list is consulted.
constexpr std::array VOID_TAGS = {"area"sv,  "base"sv, "col"sv,  "embed"sv,  "hr"sv,    "img"sv,
                                  "input"sv, "link"sv, "meta"sv, "source"sv, "track"sv, "wbr"sv};

using quarn::html::is_space;
using quarn::html::entities::Context;
// Changes ASCII letters only, so the result doesn't depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool is_heading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// Model offsets assume UTF-8: each byte that starts no well-formed sequence becomes U+FFFD.
base::SecretString repaired(std::string_view s) {
    base::SecretString out;
    // A replaced byte grows to the three bytes of U+FFFD, hence the spare room.
    out.reserve(s.size() + s.size() / 2);
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t len = base::utf8::sequence_length(static_cast<unsigned char>(s[pos]));
        if (pos + len <= s.size() && base::utf8::is_valid(s.substr(pos, len))) {
            out.append(s.substr(pos, len));
            pos += len;
        } else {
            base::utf8::append(out, 0xFFFD);
            ++pos;
        }
    }
    return out;
}

bool is_white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A decimal floating-point word ("600", "650.5", "7e2").
std::optional<double> number(std::string_view w) {
    // from_chars takes no leading plus sign, so it is removed first. It does take "inf" and "nan",
    // which the isfinite test rejects, and a rest such as the "px" of "600px" fails the end test.
    if (!w.empty() && w[0] == '+')
        w.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v, std::chars_format::general);
    if (w.empty() || ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// What a style attribute switches on and off; bit n of removed stands for the kind numbered n.
struct StyleMarks {
    std::vector<MarkKind> added;
    unsigned removed = 0; // bit per kind
};

StyleMarks style_marks(std::string_view style) {
    StyleMarks out;
    auto add = [&](MarkKind k) { out.added.push_back(k); };
    auto remove = [&](MarkKind k) { out.removed |= 1u << static_cast<int>(k); };
    std::size_t pos = 0;
    // The bound includes the end so that the last declaration, which may lack a semicolon, is
    // read; pos then becomes size + 1 and the loop stops.
    while (pos <= style.size()) {
        auto semi = style.find(';', pos);
        if (semi == std::string_view::npos)
            semi = style.size();
        const auto piece = style.substr(pos, semi - pos);
        pos = semi + 1;
        const auto colon = piece.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto property = trim(piece.substr(0, colon));
        const auto value = trim(piece.substr(colon + 1));
        std::vector<std::string_view> words;
        for (std::size_t w = 0; w < value.size();) {
            while (w < value.size() && is_space(value[w]))
                ++w;
            const std::size_t from = w;
            while (w < value.size() && !is_space(value[w]))
                ++w;
            if (w > from)
                words.push_back(value.substr(from, w - from));
        }
        if (words.empty())
            continue;
        const auto first = words[0];
        if (iequals(property, "font-style")) {
            if (iequals(first, "italic") || iequals(first, "oblique"))
                add(MarkKind::Italic);
            else if (iequals(first, "normal"))
                remove(MarkKind::Italic);
        } else if (iequals(property, "font-weight")) {
            // Weights from 600 up count as bold, so "650" adds the mark and "500" removes it, even
            // from text inside a bold element.
            const auto n = number(first);
            if (iequals(first, "bold") || iequals(first, "bolder") || (n && *n >= 600))
                add(MarkKind::Bold);
            else if (iequals(first, "normal") || iequals(first, "lighter") || (n && *n < 600))
                remove(MarkKind::Bold);
        } else if (iequals(property, "text-decoration") || iequals(property, "text-decoration-line")) {
            // This property may list several words, so each is looked at: "underline dotted red"
            // adds Underline and ignores the rest.
            for (auto w : words) {
                if (iequals(w, "underline"))
                    add(MarkKind::Underline);
                else if (iequals(w, "line-through"))
                    add(MarkKind::Strike);
                else if (iequals(w, "none")) {
                    remove(MarkKind::Underline);
                    remove(MarkKind::Strike);
                }
            }
        }
    }
    return out;
}

// The ">" that ends the tag whose text starts at `from` (just after its "<"), found as the
// tokenizer finds it: past the name, a ">" inside a quoted attribute value ends nothing.
std::size_t tag_close(std::string_view s, std::size_t from) {
    // Stepping over slashes first lets end tags be read the same way. In <a title="x>y"> the
    // result is 14, the last ">", and not the one at 11.
    std::size_t name_end = from;
    while (name_end < s.size() && s[name_end] == '/')
        ++name_end;
    while (name_end < s.size() && !is_space(s[name_end]) && s[name_end] != '/' && s[name_end] != '>')
        ++name_end;
    const auto end = quarn::html::tag_end(s.substr(name_end));
    return end ? name_end + end->end - 1 : std::string_view::npos;
}

// start is where the mark's next span begins in text_; it moves forward at each new line, so one
// mark can yield several spans.
struct OpenMark {
    Mark mark;
    std::size_t start;
};

// opened lists the marks this element began, which its end closes. suppressed lists outer marks it
// switched off, which its end brings back.
struct Element {
    std::string name;
    std::vector<Mark> opened;
    std::vector<Mark> suppressed;
};

class Importer {
  public:
    // One block exists from the beginning, so blocks_.back() is valid before any tag has been
    // read.
    explicit Importer(std::string_view html) : s_(html) { blocks_.push_back({}); }
    TextEdit run();

  private:
    std::string_view s_;
    base::SecretString text_;
    std::vector<Block> blocks_;
    std::vector<MarkSpan> marks_;
    std::vector<std::uint32_t> breaks_;
    // Holds at most one mark of each kind: start_tag skips or suspends one already open, and
    // end_tag restores one only if its kind is free.
    std::vector<OpenMark> open_marks_;
    std::vector<Element> open_;
    // Open elements per name: an end tag is checked without searching the stack, and names
    // leave the map when their last element closes, so hostile end tags can't make it grow.
    std::unordered_map<std::string, int> counts_;
    std::vector<BlockKind> lists_;
    int pre_ = 0, quote_ = 0, li_ = 0;
    // in_block_ tells whether text may still join the current block, has_content_ whether the
    // current line has received anything. Together they decide if the next block needs a new line.
    bool doc_started_ = false, in_block_ = false, has_content_ = false;
    // A <br> that hasn't been written yet. The sizes at that moment show later whether anything
    // was added since.
    struct PendingBreak {
        std::size_t text_len, block_count;
    };
    std::optional<PendingBreak> pending_break_;

    std::size_t tag(std::string_view t, std::size_t after);
    void start_tag(const std::string& name, std::string_view attributes, bool is_void);
    void end_tag(const std::string& name);
    Block context(bool code_case) const;
    void start_block(Block b);
    void flush_marks();
    void restart_marks();
    void record(const OpenMark& m);
    void open_mark(Mark m) { open_marks_.push_back({std::move(m), text_.size()}); }
    bool has_open(MarkKind k) const;
    void line_break();
    void break_line();
    void text_outside(std::string_view run, std::size_t end);
    void text_in_pre(std::string_view run);
    void append_char(std::string_view bytes);
    bool block_tag_at(std::size_t pos) const;
};

// Picks the block for a new line from the open elements: code first if asked for, then list, then
// quote. Inside <ul><ol><li> it is Numbered at depth 1; an <li> without a list falls through.
Block Importer::context(bool code_case) const {
    if (code_case && pre_ > 0)
        return {BlockKind::Code, 0};
    if (li_ > 0 && !lists_.empty())
        return {lists_.back(), static_cast<std::uint8_t>(std::min<std::size_t>(lists_.size() - 1, 3))};
    if (quote_ > 0)
        return {BlockKind::Quote, 0};
    return {};
}

// Drops empty spans, and takes no marks while a <pre> is open.
void Importer::record(const OpenMark& m) {
    if (pre_ == 0 && m.start < text_.size())
        marks_.push_back(MarkSpan{m.mark.kind, m.mark.value, m.start, text_.size()});
}

void Importer::flush_marks() {
    for (const auto& m : open_marks_)
        record(m);
}

void Importer::restart_marks() {
    for (auto& m : open_marks_)
        m.start = text_.size();
}

bool Importer::has_open(MarkKind k) const {
    return std::any_of(open_marks_.begin(), open_marks_.end(),
                       [&](const OpenMark& m) { return m.mark.kind == k; });
}

// Reuses the current line if it is open and still empty, so <ul><li><p>a makes one line, not
// three. A closed empty block does count as a line: <p></p><p>x makes two.
void Importer::start_block(Block b) {
    if ((doc_started_ && !in_block_) || has_content_) {
        // Recording before the newline and restarting after it keeps the newline out of the spans.
        // Bold open over "ab" is recorded as [0, 2), the newline is at 2, and the mark goes on
        // from 3.
        flush_marks();
        text_.push_back('\n');
        blocks_.push_back(b);
        restart_marks();
    } else {
        blocks_.back() = b;
    }
    doc_started_ = in_block_ = true;
    has_content_ = false;
}

// The new line copies the block of the one it continues, and its index in breaks_ marks it as a
// soft continuation.
void Importer::break_line() {
    flush_marks();
    text_.push_back('\n');
    blocks_.push_back(blocks_.back());
    breaks_.push_back(static_cast<std::uint32_t>(blocks_.size() - 1));
    restart_marks();
}

void Importer::line_break() {
    if (pre_ > 0) {
        restart_marks();
        text_.push_back('\n');
        blocks_.push_back(blocks_.back());
        restart_marks();
        has_content_ = false;
        return;
    }
    // A <br> is held back until something follows it, so one at the end of a block adds no empty
    // line. In "a<br><br>b" the second writes the first and the "b" writes the second, giving two
    // newlines.
    if (pending_break_ && pending_break_->text_len == text_.size() &&
        pending_break_->block_count == blocks_.size())
        break_line();
    pending_break_ = PendingBreak{text_.size(), blocks_.size()};
    doc_started_ = in_block_ = has_content_ = true;
}

bool Importer::block_tag_at(std::size_t pos) const {
    if (pos >= s_.size() || s_[pos] != '<')
        return false;
    ++pos;
    while (pos < s_.size() && is_space(s_[pos]))
        ++pos;
    for (auto name : BLOCK_TAGS) {
        if (pos + name.size() <= s_.size() && iequals(s_.substr(pos, name.size()), name)) {
            // The character after the name must end it, or "p" would match the start of other
            // tags. End tags don't match, because of their slash.
            const std::size_t after = pos + name.size();
            if (after < s_.size() && (is_space(s_[after]) || s_[after] == '/' || s_[after] == '>'))
                return true;
        }
    }
    return false;
}

void Importer::append_char(std::string_view bytes) {
    text_.append(bytes);
    doc_started_ = in_block_ = has_content_ = true;
}

// end is the position in the input where the run stopped, used to look at the tag that follows.
void Importer::text_outside(std::string_view run, std::size_t end) {
    bool blank = true;
    for (std::size_t pos = 0; pos < run.size() && blank;)
        blank = is_white(base::utf8::next(run, pos));
    // White space before the first content or after a closed block with content is only layout of
    // the source.
    if (!in_block_ && blank && (!doc_started_ || has_content_))
        return;
    // The same goes for space between a block that has just opened and one nested directly in it,
    // as between <li> and <p>.
    if (in_block_ && !has_content_ && blank && block_tag_at(end))
        return;
    if (!in_block_ && !blank) {
        if (has_content_) {
            // Loose text after a closed block gets its own line, so <p>a</p>b makes two.
            start_block(context(false));
        } else if (!doc_started_) {
            blocks_.front() = context(false);
            doc_started_ = in_block_ = true;
            has_content_ = false;
        }
    }
    if (pending_break_) {
        const bool unchanged =
            pending_break_->text_len == text_.size() && pending_break_->block_count == blocks_.size();
        if (!blank) {
            // The held break is written only if nothing was added since. After a new block the
            // sizes differ, and that block's own newline has already ended the line.
            if (unchanged)
                break_line();
            pending_break_.reset();
        } else if (unchanged) {
            // The white space after a line break never delays it.
            return;
        }
    }
    std::size_t pos = 0;
    while (pos < run.size()) {
        // Plain printable ASCII goes over in one piece.
        std::size_t plain = pos;
        while (plain < run.size() && run[plain] > ' ' && run[plain] < 0x7F)
            ++plain;
        if (plain > pos) {
            append_char(run.substr(pos, plain - pos));
            pos = plain;
            continue;
        }
        const std::size_t from = pos;
        const char32_t c = base::utf8::next(run, pos);
        // This test must come before is_white, which also accepts the no-break space; it would
        // otherwise collapse like an ordinary one.
        if (c == 0xA0) {
            append_char(run.substr(from, pos - from));
        } else if (is_white(c)) {
            // Looking at the text written so far, not at the run, collapses space across tags too:
            // "a <b> b</b>" becomes "a b".
            const auto t = text_.view();
            if (!t.empty() && t.back() != ' ' && t.back() != '\n')
                append_char(" ");
        } else if (!is_control(c)) {
            append_char(run.substr(from, pos - from));
        }
    }
}

void Importer::text_in_pre(std::string_view run) {
    std::size_t pos = 0;
    while (pos < run.size()) {
        const char b = run[pos];
        if (b == '\r' || b == '\n') {
            pos += (b == '\r' && pos + 1 < run.size() && run[pos + 1] == '\n') ? 2 : 1;
            // The newline directly after <pre> is not content. Clearing in_block_ makes the next
            // one count, so "<pre>\n\na" starts with one empty line.
            if (in_block_ && !has_content_) {
                in_block_ = false;
                continue;
            }
            text_.push_back('\n');
            blocks_.push_back({BlockKind::Code, 0});
            doc_started_ = true;
            in_block_ = has_content_ = false;
            continue;
        }
        const std::size_t from = pos;
        const char32_t c = base::utf8::next(run, pos);
        if (c != '\t' && is_control(c))
            continue;
        text_.append(run.substr(from, pos - from));
        doc_started_ = has_content_ = true;
        in_block_ = false;
    }
}

void Importer::start_tag(const std::string& name, std::string_view attributes, bool is_void) {
    if (name == "p" || name == "div" || is_heading(name)) {
        start_block(context(true));
    } else if (name == "ul" || name == "ol") {
        lists_.push_back(name == "ul" ? BlockKind::Bulleted : BlockKind::Numbered);
        // If the outer item already has text, this makes loose text inside the new list start its
        // own line instead of joining it.
        if (has_content_)
            in_block_ = false;
    } else if (name == "li") {
        ++li_;
        start_block(context(true));
    } else if (name == "blockquote") {
        ++quote_;
        start_block(context(true));
    } else if (name == "pre") {
        ++pre_;
        start_block({BlockKind::Code, 0});
    }
    // A void element isn't kept open, so nothing would close marks it opened: they would run
    // to the end of the input. It opens none.
    if (is_void)
        return;

    Element el{name, {}, {}};
    std::vector<Mark> added;
    // A separate chain from the one above, since a heading both starts a block and is kept as bold
    // text.
    if (is_heading(name) || name == "b" || name == "strong")
        added.push_back({MarkKind::Bold, {}});
    else if (name == "i" || name == "em")
        added.push_back({MarkKind::Italic, {}});
    else if (name == "u" || name == "ins")
        added.push_back({MarkKind::Underline, {}});
    else if (name == "s" || name == "strike" || name == "del")
        added.push_back({MarkKind::Strike, {}});
    else if (name == "code")
        added.push_back({MarkKind::Code, {}});
    else if (name == "a") {
        // A link whose address isn't allowed opens no mark, but its text is still imported.
        if (auto href = find_attribute(attributes, "href"); href && link_allowed(href->view()))
            added.push_back({MarkKind::Link, std::string(trim(href->view()))});
    } else if (name == "span") {
        if (auto pill = find_attribute(attributes, "data-pill"))
            added.push_back({MarkKind::Pill, std::string(pill->view())});
    }
    StyleMarks style;
    if (auto text = find_attribute(attributes, "style"))
        style = style_marks(text->view());
    for (auto k : style.added)
        added.push_back({k, {}});

    // Ends the span so far and remembers the mark. In <b>ab<span
    // style="font-weight:normal">cd</span>ef</b> Bold covers [0, 2) and, once the span closes, [4,
    // 6).
    for (int k = 0; k < model::MARK_KIND_COUNT; ++k) {
        if (!(style.removed >> k & 1))
            continue;
        auto it = std::find_if(open_marks_.begin(), open_marks_.end(),
                               [&](const OpenMark& m) { return static_cast<int>(m.mark.kind) == k; });
        if (it == open_marks_.end())
            continue;
        record(*it);
        el.suppressed.push_back(std::move(it->mark));
        open_marks_.erase(it);
    }
    for (auto& m : added) {
        // The style wins over the tag's own meaning: <b style="font-weight:normal"> opens no Bold.
        if (style.removed >> static_cast<int>(m.kind) & 1)
            continue;
        if (m.kind == MarkKind::Code && pre_ > 0)
            continue;
        auto it = std::find_if(open_marks_.begin(), open_marks_.end(),
                               [&](const OpenMark& o) { return o.mark.kind == m.kind; });
        if (it != open_marks_.end()) {
            // A mark already in force isn't opened again, so the inner end tag of <b><b> doesn't
            // close the outer one. A link to another address suspends the outer link instead.
            if (!model::has_payload(m.kind) || it->mark.value == m.value)
                continue;
            record(*it);
            el.suppressed.push_back(std::move(it->mark));
            open_marks_.erase(it);
        }
        el.opened.push_back(m);
        open_mark(std::move(m));
    }
    // Pushed even without marks, because end_tag finds its element by name.
    open_.push_back(std::move(el));
    ++counts_[name];
}

void Importer::end_tag(const std::string& name) {
    // An end tag with no open element is ignored. Without this test the loop below would close the
    // whole stack looking for it.
    if (!counts_.contains(name))
        return;
    // Closes each element above the named one as well: in <b><i>x</b> the <i> ends first, and a
    // later </i> finds nothing open.
    while (!open_.empty()) {
        Element el = std::move(open_.back());
        open_.pop_back();
        if (const auto it = counts_.find(el.name); --it->second == 0)
            counts_.erase(it);
        for (auto m = el.opened.rbegin(); m != el.opened.rend(); ++m) {
            for (auto o = open_marks_.rbegin(); o != open_marks_.rend(); ++o) {
                if (o->mark.kind == m->kind && (!model::has_payload(m->kind) || o->mark.value == m->value)) {
                    record(*o);
                    // base() of the next reverse iterator is the forward iterator to the same
                    // mark, which erase needs.
                    open_marks_.erase(std::next(o).base());
                    break;
                }
            }
        }
        for (auto& s : el.suppressed)
            if (!has_open(s.kind))
                open_mark(std::move(s));
        const auto& n = el.name;
        if (n == "p" || n == "div" || is_heading(n)) {
            in_block_ = false;
        } else if (n == "li") {
            li_ = std::max(0, li_ - 1);
            in_block_ = false;
        } else if (n == "ul" || n == "ol") {
            if (!lists_.empty())
                lists_.pop_back();
            in_block_ = false;
        } else if (n == "pre") {
            pre_ = std::max(0, pre_ - 1);
            in_block_ = false;
        } else if (n == "blockquote") {
            quote_ = std::max(0, quote_ - 1);
            in_block_ = false;
        }
        if (n == name)
            return;
    }
}

// Handles one tag's text (between "<" and ">"); returns where scanning resumes, npos to stop.
std::size_t Importer::tag(std::string_view t, std::size_t after) {
    t = trim(t);
    if (t.empty())
        return after;
    // Both flags have to be read before the slashes are stripped from the name.
    const bool is_end = t.front() == '/';
    const bool self_closing = t.back() == '/';
    while (!t.empty() && t.front() == '/')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == '/')
        t.remove_suffix(1);
    t = trim(t);
    std::size_t name_end = 0;
    while (name_end < t.size() && !is_space(t[name_end]) && t[name_end] != '/')
        ++name_end;
    std::string name;
    for (char c : t.substr(0, name_end))
        name.push_back(lower(c));
    if (name.empty())
        return after;
    if (is_end) {
        end_tag(name);
        return after;
    }
    if (name == "br") {
        line_break();
        return after;
    }
    // The content of these is skipped up to their end tag, and no element is opened. If there is
    // none, npos makes run stop and the rest of the input is left out.
    if (name == "head" || name == "script" || name == "style") {
        if (self_closing)
            return after;
        for (std::size_t at = s_.find("</", after); at != std::string_view::npos;
             at = s_.find("</", at + 2)) {
            if (iequals(s_.substr(at + 2, name.size()), name)) {
                const auto gt = s_.find('>', at + 2 + name.size());
                return gt == std::string_view::npos ? s_.size() : gt + 1;
            }
        }
        return std::string_view::npos;
    }
    const bool is_void =
        self_closing || std::find(VOID_TAGS.begin(), VOID_TAGS.end(), name) != VOID_TAGS.end();
    // Past the limit a start tag has no effect, while the text inside it is still read. Void
    // elements pass, as they don't stay on the stack.
    if (!is_void && open_.size() >= MAX_OPEN_ELEMENTS)
        return after;
    start_tag(name, t.substr(name_end), is_void);
    return after;
}

TextEdit Importer::run() {
    const auto n = s_.size();
    std::size_t pos = 0;
    while (pos < n) {
        if (s_[pos] != '<') {
            auto end = s_.find('<', pos);
            if (end == std::string_view::npos)
                end = n;
            // References are decoded only after the text has been split off at "<", so "&lt;b&gt;"
            // stays text and can't turn into a tag.
            const auto decoded = decode_entities(s_.substr(pos, end - pos));
            if (pre_ > 0)
                text_in_pre(decoded.view());
            else
                text_outside(decoded.view(), end);
            pos = end;
            continue;
        }
        std::size_t next;
        if (s_.substr(pos, 4) == "<!--") {
            const auto close = s_.find("-->", pos + 4);
            // A comment that is never closed ends the import, as does an unclosed "<!" or "<?"
            // below.
            next = close == std::string_view::npos ? close : close + 3;
        } else if (s_.substr(pos, 2) == "<!" || s_.substr(pos, 2) == "<?") {
            const auto gt = s_.find('>', pos + 2);
            next = gt == std::string_view::npos ? gt : gt + 1;
        } else {
            const auto gt = tag_close(s_, pos + 1);
            if (gt == std::string_view::npos) {
                // An unterminated tag: what follows is text as written, references decoded.
                text_.append(decode_entities(s_.substr(pos)).view());
                break;
            }
            next = tag(s_.substr(pos + 1, gt - pos - 1), gt + 1);
        }
        if (next == std::string_view::npos)
            break;
        pos = next;
    }
    // Elements left open at the end of the input have their marks recorded up to the end of the
    // text.
    if (pre_ == 0)
        flush_marks();
    const auto t = text_.view();
    const bool last_is_break = !breaks_.empty() && breaks_.back() == blocks_.size() - 1;
    // The newline before </pre> leaves an empty Code line, which is removed with its newline:
    // "a\n" with two blocks becomes "a" with one. A last line made by break_line stays.
    if (blocks_.size() >= 2 && blocks_.back().kind == BlockKind::Code && !t.empty() && t.back() == '\n' &&
        !last_is_break) {
        text_.truncate(t.size() - 1);
        blocks_.pop_back();
    }
    auto edit = TextEdit::from_parts(text_.view(), std::move(marks_), std::move(blocks_));
    // from_parts takes no line breaks, so they are set afterwards and the invariants are synced
    // again.
    edit.line_breaks = std::move(breaks_);
    edit.sync_invariants();
    return edit;
}

} // namespace

TextEdit parse_html(std::string_view html) {
    if (!base::utf8::is_valid(html)) {
        // The importer only views its input, so the repaired copy must live until run returns.
        const auto valid = repaired(html);
        return Importer(valid.view()).run();
    }
    return Importer(html).run();
}

namespace {

base::SecretString decoded(std::string_view s, Context context) {
    base::SecretString out;
    if (s.find('&') == std::string_view::npos) {
        out.append(s);
        return out;
    }
    out.reserve(s.size());
    quarn::html::entities::decode(s, context, out);
    return out;
}

} // namespace

base::SecretString decode_entities(std::string_view s) { return decoded(s, Context::Text); }

std::optional<base::SecretString> find_attribute(std::string_view a, std::string_view wanted) {
    std::optional<base::SecretString> found;
    // The attribute text ends where the tag's ">" stood; what was read up to there counts.
    quarn::html::read_attributes(a, [&](const quarn::html::Attribute& read) {
        // The first attribute of that name that has a value wins; one written without a value is
        // passed over.
        if (!found && read.value && iequals(read.name, wanted))
            found = decoded(*read.value, Context::Attribute);
    });
    return found;
}

// Judges the scheme from the first 64 characters left after dropping white space and control
// characters and lowering ASCII letters, so "ht\ntps:" is read as "https:". An address with
// nothing left is refused.
bool link_allowed(std::string_view href) {
    std::string v;
    std::size_t pos = 0;
    for (std::size_t chars = 0; pos < href.size() && chars < 64;) {
        const std::size_t from = pos;
        const char32_t c = base::utf8::next(href, pos);
        if (is_white(c) || is_control(c))
            continue;
        ++chars;
        if (pos - from == 1)
            v.push_back(lower(href[from]));
        else
            v.append(href.substr(from, pos - from));
    }
    if (v.empty())
        return false;
    std::size_t run = 0;
    auto scheme_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    while (run < v.size() && scheme_char(v[run]))
        ++run;
    if (run == v.size())
        return true;
    if (v[run] == ':') {
        const auto scheme = std::string_view(v).substr(0, run);
        return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
    }
    return true;
}

} // namespace quarn::edit::html_import

// Sets rich on top of what parse_html returns, which doesn't touch that flag itself.
quarn::edit::TextEdit quarn::edit::TextEdit::from_html(std::string_view html) {
    auto e = html_import::parse_html(html);
    e.rich = true;
    return e;
}
