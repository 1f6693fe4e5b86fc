#include "quarn/kit/markdown/placing.hpp"

#include <algorithm>

namespace quarn_kit::markdown::events::placing {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_eol(char c) { return c == '\n' || c == '\r'; }

} // namespace

// Places events in the source, walking a cursor over the text that the events so far have
// accounted for.
class Placer::Impl {
  public:
    explicit Impl(std::string_view src) : src_(src) {}

    void run(Recorded& raws, bool complete) {
        for (; done_ < raws.size(); ++done_) {
            if (!complete && !ready(raws, done_))
                return;
            place(raws, done_);
        }
        if (complete) {
            for (auto& p : pending_)
                set_start(raws[p.index], line_of_search());
            pending_.clear();
        }
    }

    std::size_t settled() const {
        std::size_t s = done_;
        if (!pending_.empty())
            s = std::min(s, pending_.front().index);
        if (code_start_ != Meta::NPOS)
            s = std::min(s, code_start_);
        return s;
    }

  private:
    struct Pending {
        std::size_t index;
        int row; // for table parts: -1 the head row, k the body row; else NOT_ROW
    };
    static constexpr int NOT_ROW = -2;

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
        std::uint64_t fallback = Meta::NPOS;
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
            if (fallback == Meta::NPOS && !body.empty())
                fallback = line;
            if (next_line(line) == line)
                break;
        }
        return fallback != Meta::NPOS ? fallback : std::min<std::uint64_t>(from, src_.size());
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
            if (p.row != NOT_ROW && header_known_) {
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
        pending_.push_back({i, NOT_ROW});
    }

    void fenced_start(Recorded& raws, std::size_t i) {
        Raw r = raws[i];
        std::uint64_t line, at;
        if (r.meta.info_at != Meta::NPOS) {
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

    // Whether event `i` can be placed from the events recorded so far: indentation in code is
    // placed by the text after it, and a block end with starts still waiting for their line
    // looks as far as the next exactly placed text.
    bool ready(Recorded& raws, std::size_t i) {
        Raw r = raws[i];
        if (r.ev.kind == Kind::End)
            return pending_.empty() || !is_block(r.ev.tag) || next_anchor(raws, i) < raws.size();
        if (r.meta.anchor == Anchor::Spaces)
            return i + 1 < raws.size();
        return true;
    }

    // The first exactly placed text after `i`, or raws.size() when none is recorded yet. Asked
    // with growing `i`, so one walk serves every question.
    std::size_t next_anchor(Recorded& raws, std::size_t i) {
        if (next_anchor_ == Meta::NPOS || next_anchor_ <= i)
            next_anchor_ = i + 1;
        while (next_anchor_ < raws.size() &&
               !(raws[next_anchor_].meta.anchor == Anchor::Exact && raws[next_anchor_].ev.kind == Kind::Text))
            ++next_anchor_;
        return next_anchor_;
    }

    // The line of the first exactly placed text after `i`, or the end of the source.
    std::uint64_t next_anchor_line(Recorded& raws, std::size_t i) {
        std::size_t a = next_anchor(raws, i);
        return a >= raws.size() ? src_.size() : line_start(raws[a].ev.start);
    }

    static bool is_block(Tag t) { return t < Tag::Emphasis && t != Tag::None; }

    void finish_code(Recorded& raws) {
        if (code_start_ == Meta::NPOS)
            return;
        Raw s = raws[code_start_];
        code_start_ = Meta::NPOS;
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
    std::size_t code_start_ = Meta::NPOS;
    std::size_t next_anchor_ = Meta::NPOS;
    std::size_t done_ = 0; // events before this one are placed
    std::uint64_t last_start_ = 0;
    char fence_char_ = '`';
    std::size_t fence_len_ = 3;
};

void Recorded::forget(std::size_t to) {
    events.erase(events.begin(), events.begin() + std::ptrdiff_t(to - first));
    meta.erase(meta.begin(), meta.begin() + std::ptrdiff_t(to - first));
    first = to;
}

Placer::Placer(std::string_view source) : impl_(std::make_unique<Impl>(source)) {}
Placer::~Placer() = default;
void Placer::place(Recorded& recorded, bool complete) { impl_->run(recorded, complete); }
std::size_t Placer::settled() const { return impl_->settled(); }

} // namespace quarn_kit::markdown::events::placing
