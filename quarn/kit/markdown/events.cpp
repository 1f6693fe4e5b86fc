#include "quarn/kit/markdown/events.hpp"

#include <md4c.h>

#include <algorithm>
#include <limits>

#include "quarn/kit/markdown/entities.hpp"

namespace quarn_kit::markdown::events {

namespace {

// How a recorded event finds its source range once the whole stream is known.
enum class Anchor : std::uint8_t {
    None,    // no text of its own: placed by the blocks around it
    Exact,   // points into the source
    Newline, // md4c's own "\n" in code: the next line end
    Spaces,  // md4c's own indentation in code: the spaces before the next text
    Break,   // soft or hard break: through the line end
    Nul,     // a NUL byte, which md4c hands over as its own string: the next NUL
};

// What the placing pass needs to know of a recorded event besides the event itself.
struct Meta {
    Anchor anchor = Anchor::None;
    bool dropped = false;         // raw HTML: placed, then left out of the stream
    std::uint64_t info_at = npos; // Start CodeBlock: where the info string lies in the source
    static constexpr std::uint64_t npos = std::numeric_limits<std::uint64_t>::max();
};

// One recorded event: the event and its placing facts, side by side in two arrays so the
// events need no second copy.
struct Raw {
    Event& ev;
    Meta& meta;
};

struct Recorded {
    std::vector<Event>& events;
    std::vector<Meta> meta;
    std::size_t size() const { return events.size(); }
    Raw operator[](std::size_t i) { return {events[i], meta[i]}; }
};

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_eol(char c) { return c == '\n' || c == '\r'; }

// The first pass: md4c's callbacks, recorded in order.
class Recorder {
  public:
    Recorder(std::string_view src, Stream::Storage& storage, std::vector<Event>& events)
        : raws{events, {}}, src_(src), storage_(storage) {
        raws.events.reserve(src.size() / 4 + 16); // about one event per four bytes of card text
        raws.meta.reserve(src.size() / 4 + 16);
    }

    Recorded raws;

    int enter_block(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_TBODY:
            break;
        case MD_BLOCK_QUOTE:
            start(Tag::Quote);
            break;
        case MD_BLOCK_UL:
            start(Tag::List);
            break;
        case MD_BLOCK_OL:
            start(Tag::List).ev.list_start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
            break;
        case MD_BLOCK_LI: {
            start(Tag::Item);
            auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            if (li->is_task && li->task_mark_offset >= 1 && li->task_mark_offset + 2 <= src_.size()) {
                Raw r = push(Kind::TaskMarker, Tag::None);
                r.ev.start = li->task_mark_offset - 1;
                r.ev.end = li->task_mark_offset + 2;
                r.ev.checked = li->task_mark != ' ';
                r.meta.anchor = Anchor::Exact;
            }
            break;
        }
        case MD_BLOCK_HR:
            push(Kind::Rule, Tag::None);
            break;
        case MD_BLOCK_H:
            start(Tag::Heading).ev.level = std::uint8_t(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_CODE: {
            auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            Raw r = start(Tag::CodeBlock);
            r.ev.fenced = code->fence_char != 0;
            r.ev.text = attribute(code->info);
            if (code->info.size > 0 && inside(code->info.text))
                r.meta.info_at = std::uint64_t(code->info.text - src_.data());
            break;
        }
        case MD_BLOCK_HTML:
            start(Tag::HtmlBlock);
            break;
        case MD_BLOCK_P:
            start(Tag::Paragraph);
            break;
        case MD_BLOCK_TABLE:
            table_ = raws.size();
            start(Tag::Table);
            storage_.aligns.emplace_back();
            break;
        case MD_BLOCK_THEAD:
            in_head_ = true;
            start(Tag::TableHead);
            break;
        case MD_BLOCK_TR:
            if (!in_head_)
                start(Tag::TableRow);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            ++cells_;
            if (in_head_) {
                MD_ALIGN a = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
                storage_.aligns.back().push_back(a == MD_ALIGN_CENTER  ? Align::Center
                                                 : a == MD_ALIGN_RIGHT ? Align::Right
                                                                       : Align::None);
            }
            start(Tag::TableCell);
            break;
        }
        return 0;
    }

    int leave_block(MD_BLOCKTYPE type) {
        switch (type) {
        case MD_BLOCK_DOC:
        case MD_BLOCK_TBODY:
        case MD_BLOCK_HR:
            break;
        case MD_BLOCK_QUOTE:
            end(Tag::Quote);
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            end(Tag::List);
            break;
        case MD_BLOCK_LI:
            end(Tag::Item);
            break;
        case MD_BLOCK_H:
            end(Tag::Heading);
            break;
        case MD_BLOCK_CODE:
            end(Tag::CodeBlock);
            break;
        case MD_BLOCK_HTML:
            end(Tag::HtmlBlock);
            break;
        case MD_BLOCK_P:
            end(Tag::Paragraph);
            break;
        case MD_BLOCK_TABLE:
            raws[table_].ev.aligns = storage_.aligns.back();
            end(Tag::Table);
            break;
        case MD_BLOCK_THEAD:
            in_head_ = false;
            end(Tag::TableHead);
            break;
        case MD_BLOCK_TR:
            if (!in_head_)
                end(Tag::TableRow);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            --cells_;
            end(Tag::TableCell);
            break;
        }
        return 0;
    }

    int enter_span(MD_SPANTYPE type, void* detail) {
        switch (type) {
        case MD_SPAN_EM:
            start(Tag::Emphasis);
            break;
        case MD_SPAN_STRONG:
            start(Tag::Strong);
            break;
        case MD_SPAN_DEL:
            start(Tag::Strike);
            break;
        case MD_SPAN_A:
            start(Tag::Link).ev.text = attribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
            break;
        case MD_SPAN_IMG:
            start(Tag::Image);
            break;
        case MD_SPAN_CODE:
            in_code_ = true;
            code_.clear();
            code_first_ = code_last_ = Meta::npos;
            break;
        default:
            break;
        }
        return 0;
    }

    int leave_span(MD_SPANTYPE type) {
        switch (type) {
        case MD_SPAN_EM:
            end(Tag::Emphasis);
            break;
        case MD_SPAN_STRONG:
            end(Tag::Strong);
            break;
        case MD_SPAN_DEL:
            end(Tag::Strike);
            break;
        case MD_SPAN_A:
            end(Tag::Link);
            break;
        case MD_SPAN_IMG:
            end(Tag::Image);
            break;
        case MD_SPAN_CODE:
            in_code_ = false;
            finish_code_span();
            break;
        default:
            break;
        }
        return 0;
    }

    int text(MD_TEXTTYPE type, const char* p, MD_SIZE size) {
        std::string_view t(p, size);
        if (in_code_) {
            if (inside(p) && size > 0) {
                if (code_first_ == Meta::npos)
                    code_first_ = std::uint64_t(p - src_.data());
                code_last_ = std::uint64_t(p - src_.data()) + size;
            }
            code_ += type == MD_TEXT_NULLCHAR ? std::string_view("\xEF\xBF\xBD") : t;
            return 0;
        }
        switch (type) {
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            push(type == MD_TEXT_BR ? Kind::HardBreak : Kind::SoftBreak, Tag::None).meta.anchor =
                Anchor::Break;
            break;
        case MD_TEXT_NULLCHAR: {
            Raw r = push(Kind::Text, Tag::None);
            r.meta.anchor = Anchor::Nul;
            r.ev.text = "\xEF\xBF\xBD";
            break;
        }
        case MD_TEXT_ENTITY: {
            scratch_.clear();
            entities::append_decoded(scratch_, t);
            Raw r = text_at(p, size);
            r.ev.text = storage_.keep(scratch_);
            break;
        }
        case MD_TEXT_CODE:
            if (inside(p))
                text_at(p, size);
            else if (t == "\n")
                push(Kind::Text, Tag::None).meta.anchor = Anchor::Newline, raws.events.back().text = "\n";
            else
                push(Kind::Text, Tag::None).meta.anchor = Anchor::Spaces, raws.events.back().text = t;
            break;
        case MD_TEXT_HTML:
            if (inside(p)) {
                text_at(p, size).meta.dropped = true;
            } else if (t == "\n") {
                Raw r = push(Kind::Text, Tag::None);
                r.meta.anchor = Anchor::Newline;
                r.meta.dropped = true;
            }
            break;
        default:
            if (inside(p)) {
                text_at(p, size);
            } else {
                Raw r = push(Kind::Text, Tag::None);
                r.ev.text = storage_.keep(t);
            }
            break;
        }
        return 0;
    }

  private:
    bool inside(const char* p) const { return p >= src_.data() && p <= src_.data() + src_.size(); }

    Raw push(Kind kind, Tag tag) {
        raws.events.emplace_back();
        raws.meta.emplace_back();
        Raw r = raws[raws.size() - 1];
        r.ev.kind = kind;
        r.ev.tag = tag;
        return r;
    }
    Raw start(Tag tag) { return push(Kind::Start, tag); }
    Raw end(Tag tag) { return push(Kind::End, tag); }

    Raw text_at(const char* p, MD_SIZE size) {
        Raw r = push(Kind::Text, Tag::None);
        r.ev.start = std::uint64_t(p - src_.data());
        r.ev.end = r.ev.start + size;
        r.ev.text = std::string_view(p, size);
        r.meta.anchor = Anchor::Exact;
        return r;
    }

    // An attribute's text with its entities decoded.
    std::string_view attribute(const MD_ATTRIBUTE& a) {
        if (a.size == 0 || a.text == nullptr)
            return {};
        std::string& s = scratch_;
        s.clear();
        for (unsigned i = 0; a.substr_offsets[i] < a.size; ++i) {
            std::string_view piece(a.text + a.substr_offsets[i],
                                   a.substr_offsets[i + 1] - a.substr_offsets[i]);
            if (a.substr_types[i] == MD_TEXT_ENTITY)
                entities::append_decoded(s, piece);
            else if (a.substr_types[i] == MD_TEXT_NULLCHAR)
                s += "\xEF\xBF\xBD";
            else
                s += piece;
        }
        return storage_.keep(s);
    }

    // The span's range runs from its first to its last code byte, widened over at most one
    // space or line end on each side and then over the backtick runs.
    void finish_code_span() {
        Raw r = push(Kind::Code, Tag::None);
        // In a table cell md4c leaves the backslash of an escaped pipe in code.
        if (cells_ > 0 && code_.find("\\|") != std::string::npos) {
            std::string unescaped;
            for (std::size_t i = 0; i < code_.size(); ++i) {
                if (code_[i] == '\\' && i + 1 < code_.size() && code_[i + 1] == '|')
                    continue;
                unescaped += code_[i];
            }
            code_ = std::move(unescaped);
        }
        r.ev.text = storage_.keep(code_);
        if (code_first_ == Meta::npos)
            return;
        std::uint64_t s = code_first_, e = code_last_;
        if (s > 0 && src_[s - 1] == ' ')
            --s;
        else if (s > 0 && src_[s - 1] == '\n')
            s -= (s > 1 && src_[s - 2] == '\r') ? 2 : 1;
        else if (s > 0 && src_[s - 1] == '\r')
            --s;
        while (s > 0 && src_[s - 1] == '`')
            --s;
        if (e < src_.size() && src_[e] == ' ')
            ++e;
        else if (e < src_.size() && src_[e] == '\r')
            e += (e + 1 < src_.size() && src_[e + 1] == '\n') ? 2 : 1;
        else if (e < src_.size() && src_[e] == '\n')
            ++e;
        while (e < src_.size() && src_[e] == '`')
            ++e;
        r.ev.start = s;
        r.ev.end = e;
        r.meta.anchor = Anchor::Exact;
    }

    std::string_view src_;
    Stream::Storage& storage_;
    std::size_t table_ = 0;
    bool in_head_ = false;
    int cells_ = 0;
    bool in_code_ = false;
    std::string code_;
    std::string scratch_;
    std::uint64_t code_first_ = Meta::npos, code_last_ = Meta::npos;
};

// The second pass: places every event in the source, walking a cursor over the text that
// the events so far have accounted for.
class Placer {
  public:
    explicit Placer(std::string_view src) : src_(src) {}

    void run(Recorded& raws) {
        for (std::size_t i = 0; i < raws.size(); ++i)
            place(raws, i);
        for (auto& p : pending_)
            set_start(raws[p.index], line_of_search());
    }

  private:
    struct Pending {
        std::size_t index;
        int row; // for table parts: -1 the head row, k the body row; else not_row
    };
    static constexpr int not_row = -2;

    // Line helpers. A line ends at "\n", "\r\n" or a lone "\r".
    std::uint64_t line_start(std::uint64_t pos) const {
        while (pos > 0 && !is_eol(src_[pos - 1]))
            --pos;
        return pos;
    }
    std::uint64_t content_end(std::uint64_t pos) const { // the line's end, before its line ending
        while (pos < src_.size() && !is_eol(src_[pos]))
            ++pos;
        return pos;
    }
    std::uint64_t next_line(std::uint64_t pos) const {
        pos = content_end(pos);
        if (pos < src_.size())
            pos += (src_[pos] == '\r' && pos + 1 < src_.size() && src_[pos + 1] == '\n') ? 2 : 1;
        return pos;
    }
    std::uint64_t prev_line(std::uint64_t line) const {
        if (line == 0)
            return 0;
        std::uint64_t p = line - 1;
        if (src_[p] == '\n' && p > 0 && src_[p - 1] == '\r')
            --p;
        return line_start(p);
    }
    // The first line not yet accounted for.
    std::uint64_t line_of_search() const {
        if (!placed_ || cursor_ == 0 || is_eol(src_[cursor_ - 1]))
            return line_start(cursor_);
        return next_line(cursor_);
    }
    // The line's content after indentation and quote markers, and with list markers too.
    std::string_view stripped(std::uint64_t line, bool list_markers) const {
        std::uint64_t p = line, e = content_end(line);
        // The line's tail is a thematic break from any position in [rule_from, rule_to]: one
        // backwards scan instead of a test at every marker.
        std::uint64_t rule_from = e, rule_to = 0;
        if (list_markers) {
            std::uint64_t q = e;
            char c = 0;
            int n = 0;
            while (q > line) {
                char x = src_[q - 1];
                if (is_space(x)) {
                    --q;
                    continue;
                }
                if ((x != '-' && x != '*' && x != '_') || (c && x != c))
                    break;
                c = x;
                if (++n == 3)
                    rule_to = q - 1;
                --q;
            }
            if (n >= 3)
                rule_from = q;
        }
        for (;;) {
            while (p < e && is_space(src_[p]))
                ++p;
            if (p < e && src_[p] == '>') {
                ++p;
                continue;
            }
            if (!list_markers || (p >= rule_from && p <= rule_to))
                break;
            std::uint64_t q = p;
            if (q < e && (src_[q] == '-' || src_[q] == '+' || src_[q] == '*')) {
                ++q;
            } else {
                while (q < e && q - p < 9 && src_[q] >= '0' && src_[q] <= '9')
                    ++q;
                if (q == p || q >= e || (src_[q] != '.' && src_[q] != ')'))
                    break;
                ++q;
            }
            if (q < e && !is_space(src_[q]))
                break;
            p = q;
        }
        return src_.substr(p, e - p);
    }
    static bool thematic(std::string_view s) {
        char c = 0;
        int n = 0;
        for (char x : s) {
            if (is_space(x))
                continue;
            if ((x != '-' && x != '*' && x != '_') || (c && x != c))
                return false;
            c = x;
            ++n;
        }
        return n >= 3;
    }
    static bool list_marker(std::string_view s) {
        if (s.empty())
            return false;
        std::size_t q = 0;
        if (s[0] == '-' || s[0] == '+' || s[0] == '*') {
            q = 1;
        } else {
            while (q < s.size() && q < 9 && s[q] >= '0' && s[q] <= '9')
                ++q;
            if (q == 0 || q >= s.size() || (s[q] != '.' && s[q] != ')'))
                return false;
            ++q;
        }
        return q == s.size() || is_space(s[q]);
    }
    static bool fence(std::string_view s) { return s.starts_with("```") || s.starts_with("~~~"); }

    // The first line from `from` that could start a block of this kind, or the first line
    // with anything on it, within [from, limit].
    std::uint64_t classify(Tag tag, bool rule, std::uint64_t from, std::uint64_t limit) const {
        std::uint64_t fallback = Meta::npos;
        for (std::uint64_t line = from; line <= limit && line < src_.size(); line = next_line(line)) {
            std::string_view bare = stripped(line, false);
            std::string_view body = stripped(line, true);
            bool fits = false;
            if (rule)
                fits = thematic(body);
            else if (tag == Tag::Item || tag == Tag::List)
                fits = list_marker(bare);
            else if (tag == Tag::Quote)
                fits = src_.substr(line, content_end(line) - line).find('>') != std::string_view::npos;
            else if (tag == Tag::Heading)
                fits = body.starts_with('#');
            else if (tag == Tag::CodeBlock)
                fits = fence(body);
            else
                fits = !body.empty();
            if (fits)
                return line;
            if (fallback == Meta::npos && !body.empty())
                fallback = line;
            if (next_line(line) == line)
                break;
        }
        return fallback != Meta::npos ? fallback : std::min<std::uint64_t>(from, src_.size());
    }

    void set_start(Raw r, std::uint64_t pos) { r.ev.start = r.ev.end = in_order(pos); }

    // Blocks start in source order; where md4c's text misleads the placing (fuzzed input),
    // a start is held at the last one rather than placed before it.
    std::uint64_t in_order(std::uint64_t pos) {
        last_start_ = std::max(last_start_, pos);
        return last_start_;
    }

    // The line a table row stands on: the head line, then the delimiter row, then the body.
    std::uint64_t row_line(int row) {
        int index = row < 0 ? 0 : row + 2; // lines below the head line
        if (memo_index_ < 0 || memo_index_ > index) {
            memo_index_ = 0;
            memo_line_ = header_line_;
        }
        for (; memo_index_ < index; ++memo_index_)
            memo_line_ = next_line(memo_line_);
        return memo_line_;
    }

    // Places the pending starts at the line of `pos`; containers may begin on earlier lines
    // that carry only their markers.
    void resolve(Recorded& raws, std::uint64_t pos, int row) {
        if (pending_.empty())
            return;
        std::uint64_t line = line_start(pos);
        if (in_table() && !header_known_) {
            std::uint64_t h = line;
            for (int k = row < 0 ? 0 : row + 2; k > 0; --k)
                h = prev_line(h);
            header_line_ = h;
            header_known_ = true;
            memo_index_ = -1;
        }
        std::uint64_t floor = line_of_search();
        if (floor > line)
            floor = line;
        struct Memo {
            bool valid = false;
            std::uint64_t floor = 0, at = 0;
        } quote_memo, list_memo;
        for (auto& p : pending_) {
            Raw r = raws[p.index];
            std::uint64_t at = line;
            if (p.row != not_row && header_known_) {
                at = row_line(p.row);
            } else if (r.ev.tag == Tag::Quote || r.ev.tag == Tag::List || r.ev.tag == Tag::Item) {
                // Deep nests resolve many starts on one line: ask once per kind and floor.
                bool quote = r.ev.tag == Tag::Quote;
                Memo& m = quote ? quote_memo : list_memo;
                if (!m.valid || m.floor != floor) {
                    m = {true, floor, classify(r.ev.tag, false, floor, line)};
                }
                at = std::min(m.at, line);
            }
            at = std::max(at, floor);
            set_start(r, at);
            floor = at; // an inner block never starts before its parent
        }
        pending_.clear();
    }

    bool in_table() const { return table_depth_ > 0; }

    void advance(std::uint64_t to) {
        cursor_ = std::max(cursor_, to);
        placed_ = true;
    }

    void place(Recorded& raws, std::size_t i) {
        Raw r = raws[i];
        Event& ev = r.ev;
        switch (ev.kind) {
        case Kind::Start:
            start(raws, i);
            return;
        case Kind::End:
            end(raws, i);
            return;
        case Kind::Rule: {
            std::uint64_t line = classify(Tag::None, true, line_of_search(), src_.size());
            resolve(raws, line, row_);
            ev.start = in_order(line);
            ev.end = std::max(ev.start, content_end(line));
            advance(next_line(line));
            return;
        }
        case Kind::SoftBreak:
        case Kind::HardBreak:
            ev.text = "\n";
            if (!pending_.empty()) {
                std::uint64_t line = classify(Tag::None, false, line_of_search(), src_.size());
                resolve(raws, line, row_);
                ev.start = content_end(line);
            } else {
                ev.start = cursor_;
            }
            ev.end = next_line(ev.start);
            advance(ev.end);
            if (ev.end - ev.start == 1 && src_[ev.start] != '\n')
                ev.start = ev.end; // a lone "\r" can't stand for "\n" byte for byte
            return;
        default:
            break;
        }
        switch (r.meta.anchor) {
        case Anchor::Exact:
            if (ev.start < cursor_ && ev.kind == Kind::Text) {
                // Out of source order: leave it unmapped rather than break the map's order.
                if (!pending_.empty())
                    resolve(raws, cursor_, row_);
                ev.start = ev.end = cursor_;
                return;
            }
            if (!pending_.empty())
                resolve(raws, ev.start, row_);
            advance(ev.end);
            // A decoded text as long as its source but with other bytes can't map byte for byte.
            if (ev.kind == Kind::Text && ev.end - ev.start == ev.text.size() &&
                src_.substr(ev.start, ev.end - ev.start) != ev.text)
                ev.start = ev.end;
            return;
        case Anchor::Newline: {
            std::uint64_t from = cursor_;
            if (!pending_.empty()) {
                from = line_of_search();
                resolve(raws, from, row_);
            }
            std::uint64_t e = content_end(from);
            ev.start = e;
            ev.end = next_line(e);
            advance(ev.end);
            if (ev.start == ev.end) {
                r.meta.dropped = true; // md4c ends every code line with "\n"; an unfinished one has none
                return;
            }
            if (ev.end - ev.start != 1 || src_[ev.start] != '\n') {
                if (ev.end - ev.start == 1) // a lone "\r" can't stand for "\n" byte for byte
                    ev.start = ev.end;
            }
            return;
        }
        case Anchor::Spaces: {
            std::size_t n = ev.text.size();
            ev.start = ev.end = cursor_;
            if (i + 1 < raws.size() && raws[i + 1].meta.anchor == Anchor::Exact) {
                std::uint64_t p = raws[i + 1].ev.start;
                if (p >= n && p - n >= cursor_ && src_.substr(p - n, n) == ev.text) {
                    ev.start = p - n;
                    ev.end = p;
                }
            }
            return;
        }
        case Anchor::Nul: {
            std::size_t at = src_.find('\0', cursor_);
            if (at == std::string_view::npos) {
                ev.start = ev.end = cursor_;
                return;
            }
            if (!pending_.empty())
                resolve(raws, at, row_);
            ev.start = at;
            ev.end = at + 1;
            advance(ev.end);
            return;
        }
        case Anchor::None:
        case Anchor::Break:
            ev.start = ev.end = cursor_;
            return;
        }
    }

    void start(Recorded& raws, std::size_t i) {
        Raw r = raws[i];
        Event& ev = r.ev;
        ev.start = ev.end = cursor_;
        switch (ev.tag) {
        case Tag::Table:
            ++table_depth_;
            header_known_ = false;
            row_ = -1;
            body_rows_ = 0;
            pending_.push_back({i, -1});
            return;
        case Tag::TableHead:
            row_ = -1;
            break;
        case Tag::TableRow:
            row_ = body_rows_++;
            break;
        case Tag::CodeBlock:
            if (ev.fenced) {
                fenced_start(raws, i);
                return;
            }
            break;
        case Tag::Emphasis:
        case Tag::Strong:
        case Tag::Strike:
        case Tag::Link:
        case Tag::Image:
            return;
        default:
            break;
        }
        if (in_table() && (ev.tag == Tag::TableHead || ev.tag == Tag::TableRow || ev.tag == Tag::TableCell)) {
            if (header_known_) {
                set_start(r, row_line(row_));
                return;
            }
            pending_.push_back({i, row_});
            return;
        }
        pending_.push_back({i, not_row});
    }

    void fenced_start(Recorded& raws, std::size_t i) {
        Raw r = raws[i];
        std::uint64_t line, at;
        if (r.meta.info_at != Meta::npos) {
            line = line_start(r.meta.info_at);
            at = r.meta.info_at;
            while (at > line && is_space(src_[at - 1]))
                --at;
            while (at > line && (src_[at - 1] == '`' || src_[at - 1] == '~'))
                --at;
        } else {
            line = classify(Tag::CodeBlock, false, line_of_search(), src_.size());
            std::string_view body = stripped(line, true);
            at = std::uint64_t(body.data() - src_.data());
        }
        resolve(raws, line, row_);
        fence_char_ = at < src_.size() ? src_[at] : '`';
        fence_len_ = 0;
        while (at + fence_len_ < src_.size() && src_[at + fence_len_] == fence_char_)
            ++fence_len_;
        r.ev.start = in_order(at);
        r.ev.end = std::max(r.ev.start, content_end(at));
        code_start_ = i;
        advance(next_line(at));
    }

    void end(Recorded& raws, std::size_t i) {
        Event& ev = raws[i].ev;
        ev.start = ev.end = cursor_;
        if (!pending_.empty() && is_block(ev.tag)) {
            // Nothing inside told where the block is: find its line from what came before.
            Tag tag = ev.tag == Tag::TableHead || ev.tag == Tag::TableRow || ev.tag == Tag::TableCell
                          ? Tag::Table
                          : raws[pending_.front().index].ev.tag;
            // It lies before the next text that is placed exactly.
            std::uint64_t from = line_of_search();
            std::uint64_t limit = next_anchor_line(raws, i);
            std::uint64_t line = classify(tag, false, from, std::max(from, limit));
            if (in_table() && !header_known_) {
                header_line_ = line;
                header_known_ = true;
                memo_index_ = -1;
            }
            resolve(raws, line, row_);
            if (!in_table())
                advance(content_end(line));
        }
        switch (ev.tag) {
        case Tag::CodeBlock:
            finish_code(raws);
            break;
        case Tag::Heading:
            skip_setext_underline(raws);
            break;
        case Tag::Table:
            // The rows are whole lines: the last one, or the delimiter row, ends the table.
            if (header_known_)
                advance(next_line(body_rows_ > 0 ? row_line(body_rows_ - 1) : next_line(header_line_)));
            --table_depth_;
            break;
        default:
            break;
        }
    }

    // The line of the first exactly placed event after `i`, or the end of the source. Asked
    // with growing `i`, so one walk serves every question.
    std::uint64_t next_anchor_line(Recorded& raws, std::size_t i) {
        if (next_anchor_ <= i || next_anchor_ == Meta::npos) {
            next_anchor_ = i + 1;
            while (next_anchor_ < raws.size() && !(raws.meta[next_anchor_].anchor == Anchor::Exact &&
                                                   raws.events[next_anchor_].kind == Kind::Text))
                ++next_anchor_;
        }
        if (next_anchor_ >= raws.size())
            return src_.size();
        return line_start(raws.events[next_anchor_].start);
    }

    static bool is_block(Tag t) { return t < Tag::Emphasis && t != Tag::None; }

    void finish_code(Recorded& raws) {
        if (code_start_ == Meta::npos)
            return;
        Raw s = raws[code_start_];
        code_start_ = Meta::npos;
        if (!s.ev.fenced) {
            s.ev.end = std::max(s.ev.start, cursor_);
            return;
        }
        std::uint64_t line = line_of_search();
        s.ev.end = std::max(s.ev.end, cursor_);
        if (line >= src_.size())
            return;
        // The closing fence: the line after the content, stripped as the parser strips it.
        std::uint64_t p = line, e = content_end(line);
        while (p < e && (is_space(src_[p]) || src_[p] == '>'))
            ++p;
        while (e > p && is_space(src_[e - 1]))
            --e;
        std::string_view t = src_.substr(p, e - p);
        if (t.size() >= fence_len_ && t.find_first_not_of(fence_char_) == std::string_view::npos &&
            !t.empty()) {
            s.ev.end = e;
            advance(next_line(line));
        }
    }

    void skip_setext_underline(Recorded& raws) {
        (void)raws;
        std::uint64_t line = line_of_search();
        if (line >= src_.size())
            return;
        std::string_view t = stripped(line, false);
        while (!t.empty() && is_space(t.back()))
            t.remove_suffix(1);
        if (t.empty() || (t.find_first_not_of('=') != std::string_view::npos &&
                          t.find_first_not_of('-') != std::string_view::npos))
            return;
        if (placed_ && stripped(line_start(cursor_ > 0 ? cursor_ - 1 : 0), true).starts_with('#'))
            return;
        advance(next_line(line));
    }

    std::string_view src_;
    std::uint64_t cursor_ = 0;
    bool placed_ = false;
    std::vector<Pending> pending_;
    int table_depth_ = 0;
    bool header_known_ = false;
    std::uint64_t header_line_ = 0;
    int memo_index_ = -1; // row_line's last answer
    std::uint64_t memo_line_ = 0;
    int row_ = -1;
    int body_rows_ = 0;
    std::size_t code_start_ = Meta::npos;
    std::size_t next_anchor_ = Meta::npos;
    std::uint64_t last_start_ = 0;
    char fence_char_ = '`';
    std::size_t fence_len_ = 3;
};

} // namespace

std::string_view Stream::Storage::keep(std::string_view s) {
    if (s.empty())
        return {};
    if (used_ + s.size() > capacity_) {
        capacity_ = std::max<std::size_t>(s.size(), 16 * 1024);
        chunks_.push_back(std::make_unique<char[]>(capacity_));
        used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    std::copy(s.begin(), s.end(), at);
    used_ += s.size();
    return {at, s.size()};
}

Stream::Stream(std::string_view source) {
    // md4c counts in 32 bits; longer text is read up to there.
    if (source.size() > std::numeric_limits<MD_SIZE>::max())
        source = source.substr(0, std::numeric_limits<MD_SIZE>::max());
    Recorder rec(source, storage_, events_);
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
        return static_cast<Recorder*>(u)->enter_block(t, d);
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void*, void* u) {
        return static_cast<Recorder*>(u)->leave_block(t);
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
        return static_cast<Recorder*>(u)->enter_span(t, d);
    };
    parser.leave_span = [](MD_SPANTYPE t, void*, void* u) {
        return static_cast<Recorder*>(u)->leave_span(t);
    };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* p, MD_SIZE n, void* u) {
        return static_cast<Recorder*>(u)->text(t, p, n);
    };
    md_parse(source.data(), MD_SIZE(source.size()), &parser, &rec);

    Placer(source).run(rec.raws);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < events_.size(); ++i)
        if (!rec.raws.meta[i].dropped)
            events_[kept++] = events_[i];
    events_.resize(kept);
}

} // namespace quarn_kit::markdown::events
