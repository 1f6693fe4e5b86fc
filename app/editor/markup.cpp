#include "app/editor/markup.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "app/editor/card_editor.hpp"
#include "quarn/kit/markdown/events.hpp"
#include "quarn/kit/markdown/parser.hpp"

namespace kestrin_desktop::editor::markup {

namespace {

namespace md = quarn_kit::markdown::events;
using quarn::edit::model::Block;
using quarn::edit::model::BlockKind;

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

std::uint64_t line_start(std::string_view text, std::uint64_t at) {
    at = std::min<std::uint64_t>(at, text.size());
    const std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
}

std::uint64_t line_end(std::string_view text, std::uint64_t at) {
    at = std::min<std::uint64_t>(at, text.size());
    const std::size_t nl = text.find('\n', at);
    return nl == std::string_view::npos ? text.size() : nl;
}

// Calls `f(start, line)` for every line, the newline not included; a text ending in a newline
// has an empty last line.
template <class F>
void each_line(std::string_view text, F&& f) {
    std::size_t s = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', s);
        const std::size_t e = nl == std::string_view::npos ? text.size() : nl;
        f(s, text.substr(s, e - s));
        if (nl == std::string_view::npos)
            return;
        s = nl + 1;
    }
}

std::string_view without_cr(std::string_view line) {
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank_char(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank_char(s.back()))
        s.remove_suffix(1);
    return s;
}

bool dashes_only(std::string_view line) {
    const std::string_view t = trim_blanks(without_cr(line));
    return !t.empty() && t.find_first_not_of('-') == std::string_view::npos;
}

// The first non-blank offset of the line holding `at`, at or after the line start.
std::uint64_t first_non_blank(std::string_view text, std::uint64_t at) {
    std::uint64_t i = line_start(text, at);
    while (i < text.size() && is_blank_char(text[i]))
        ++i;
    return i;
}

// Collects the spans; `syntax` picks hidden or dimmed by the caret lines.
class Spans {
  public:
    Spans(const Palette& p, std::optional<CaretLines> lines) : palette_(p), lines_(lines), made_(scratch()) {
        made_.clear();
    }

    // How many spans were made so far: where an element opened now puts its own span.
    std::size_t made() const { return made_.size(); }
    void add(TextSpan s, std::uint64_t start, std::uint64_t end) {
        if (end <= start)
            return;
        s.start = static_cast<std::uint32_t>(start);
        s.end = static_cast<std::uint32_t>(end);
        made_.push_back({s, {made_.size(), 1, 0}});
    }
    // An element's own span goes before the spans of what it holds, made since `at`: a later
    // span wins where spans overlap, so a heading's size must not cover the hidden syntax
    // inside it. Of two put at one place the later goes first (it is the outer element's).
    // The order is settled once, in `take`: moving spans over at every element end would cost
    // a deep nest the square of its depth.
    void insert(std::size_t at, TextSpan s, std::uint64_t start, std::uint64_t end) {
        if (end <= start)
            return;
        s.start = static_cast<std::uint32_t>(start);
        s.end = static_cast<std::uint32_t>(end);
        made_.push_back({s, {at, 0, made_.size()}});
    }
    void dimmed(std::uint64_t start, std::uint64_t end) {
        TextSpan s;
        s.color = palette_.syntax;
        add(s, start, end);
    }
    void hidden(std::uint64_t start, std::uint64_t end) {
        Color clear = palette_.syntax;
        clear.a = 0;
        TextSpan s;
        s.size = 0.01f;
        s.color = clear;
        s.background = clear;
        s.underline = clear;
        add(s, start, end);
    }
    void syntax(std::uint64_t start, std::uint64_t end) {
        if (lines_ && start <= lines_->second && end >= lines_->first)
            dimmed(start, end);
        else
            hidden(start, end);
    }
    std::vector<TextSpan> take() {
        std::sort(made_.begin(), made_.end(), [](const Made& a, const Made& b) {
            if (a.order.at != b.order.at)
                return a.order.at < b.order.at;
            if (a.order.added != b.order.added)
                return a.order.added < b.order.added;
            return a.order.added ? false : a.order.seq > b.order.seq;
        });
        std::vector<TextSpan> out;
        out.reserve(made_.size());
        for (const Made& m : made_)
            out.push_back(m.span);
        made_.clear();
        return out;
    }

  private:
    struct Order {
        std::size_t at = 0;     // spans made before its place
        std::uint8_t added = 1; // 0 for an element's span put at `at`, 1 for one made there
        std::size_t seq = 0;    // among spans put at one place, when it was put
    };
    struct Made {
        TextSpan span;
        Order order;
    };
    // A long side's spans run to megabytes, rebuilt every frame: the buffer they are made in
    // keeps its memory from one frame to the next instead of being grown from nothing.
    static std::vector<Made>& scratch() {
        thread_local std::vector<Made> buffer;
        return buffer;
    }

    Palette palette_;
    std::optional<CaretLines> lines_;
    std::vector<Made>& made_;
};

// A side past the Markdown model's cap (a huge paste) is left unstyled: reading it would
// hold the parser's records of megabytes of text every frame.
bool past_cap(std::string_view text) { return text.size() > quarn_kit::markdown::parser::MAX_SOURCE_BYTES; }

// The lines of the text from which quotes take their ">" markers, each line once: a quote
// inside a quote names the same lines again, as do its lazy continuation lines, and a deep
// nest would mark every line once per level.
class QuoteLines {
  public:
    explicit QuoteLines(std::string_view text) : text_(text) {}

    // Calls `f(line start)` for each line starting in [first, last] not handed out before.
    template <class F>
    void each_new(std::uint64_t first, std::uint64_t last, F&& f) {
        if (starts_.empty()) {
            each_line(text_, [&](std::size_t s, std::string_view) { starts_.push_back(s); });
            next_.resize(starts_.size() + 1);
            for (std::size_t k = 0; k < next_.size(); ++k)
                next_[k] = k;
        }
        const std::size_t from =
            static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), first) -
                                     starts_.begin()) -
            1;
        for (std::size_t k = unused(from); k < starts_.size() && starts_[k] <= last; k = unused(k + 1)) {
            f(starts_[k]);
            next_[k] = k + 1;
        }
    }

  private:
    // The first line at or after `k` not handed out, with the path there shortened.
    std::size_t unused(std::size_t k) {
        std::size_t r = k;
        while (next_[r] != r)
            r = next_[r];
        while (next_[k] != r)
            k = std::exchange(next_[k], r);
        return r;
    }

    std::string_view text_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::size_t> next_; // a line's own index until handed out, then a later one's
};

// An element open in the walk, with the source range its content covers so far.
struct Open {
    md::Event start;
    std::size_t at = 0; // where its own span goes among the spans, which were made at its start
    std::uint64_t lo = UINT64_MAX;
    std::uint64_t hi = 0;
    bool ordered = false; // a list, or an item of one, that is numbered

    void cover(std::uint64_t s, std::uint64_t e) {
        if (e < s)
            return;
        lo = std::min(lo, s);
        hi = std::max(hi, e);
    }
    bool has_content() const { return lo != UINT64_MAX; }
};

// How many of the (at most `most`) bytes before `at` are `c`.
std::uint64_t run_before(std::string_view text, std::uint64_t at, char c, std::uint64_t most) {
    std::uint64_t n = 0;
    while (n < most && n < at && text[at - 1 - n] == c)
        ++n;
    return n;
}

// The end of a link's "(destination "title")" that starts at `open` (the "("), or none: the
// destination, bare with balanced parentheses or in "<…>", then blanks and a title in quotes
// or parentheses. Reads the link's own bytes only, so a paragraph of many links is read once.
std::optional<std::uint64_t> closing_paren(std::string_view text, std::uint64_t open) {
    const std::uint64_t n = text.size();
    std::uint64_t i = open + 1;
    auto blanks = [&] {
        bool newline = false;
        while (i < n && (is_blank_char(text[i]) || (text[i] == '\n' && !newline) || text[i] == '\r')) {
            newline = newline || text[i] == '\n';
            ++i;
        }
    };
    // Up to the unescaped `close`, not over a blank line; i after it.
    auto through = [&](char close) {
        for (++i; i < n; ++i) {
            const char c = text[i];
            if (c == '\\') {
                ++i;
            } else if (c == close) {
                ++i;
                return true;
            } else if (c == '\n' && i + 1 < n && text[i + 1] == '\n') {
                return false;
            }
        }
        return false;
    };
    blanks();
    if (i < n && text[i] == '<') {
        if (!through('>'))
            return std::nullopt;
    } else {
        for (int depth = 0; i < n; ++i) {
            const char c = text[i];
            if (c == '\\') {
                ++i;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0)
                    break;
                --depth;
            } else if (is_blank_char(c) || c == '\n' || c == '\r') {
                break;
            }
        }
    }
    blanks();
    if (i < n && (text[i] == '"' || text[i] == '\'' || text[i] == '(')) {
        if (!through(text[i] == '(' ? ')' : text[i]))
            return std::nullopt;
        blanks();
    }
    if (i < n && text[i] == ')')
        return i + 1;
    return std::nullopt;
}

// Hands each event of `text` to `f` as the reader makes it: a long text's events are never
// all held at once.
template <class F>
void read_events(std::string_view text, F&& f) {
    class Each final : public md::Sink {
      public:
        explicit Each(F& f) : f_(f) {}
        void event(const md::Event& ev) override { f_(ev); }

      private:
        F& f_;
    } each(f);
    md::Storage storage;
    md::read(text, storage, each);
}

// The bulleted items of a text, read from the parser's events of its working copy as they come
// (so one walk of the events can also make the spans), then completed by the empty "- " lines
// the parser never saw.
class ItemReader {
  public:
    explicit ItemReader(std::string_view text) : text_(text) {}
    void event(const md::Event& ev);
    std::vector<ListItem> finish() &&;

  private:
    std::string_view text_;
    std::vector<ListItem> items_;
    std::uint32_t depth_ = 0;
};

// A side's field asks for its text's items twice a frame (its blocks and its spans), and again
// on arrow keys, always about the text it holds: the last answer is kept for that text.
struct LastItems {
    std::string text;
    std::vector<ListItem> items;
    bool filled = false;

    bool holds(std::string_view t) const { return filled && t == text; }
    void keep(std::string_view t, const std::vector<ListItem>& i) {
        text.assign(t);
        items = i;
        filled = true;
    }
};
thread_local LastItems last_items;

} // namespace

std::optional<CaretLines> caret_lines(std::string_view text, std::uint64_t anchor, std::uint64_t focus) {
    const std::uint64_t s = std::min<std::uint64_t>(std::min(anchor, focus), text.size());
    const std::uint64_t e = std::min<std::uint64_t>(std::max(anchor, focus), text.size());
    return CaretLines{line_start(text, s), line_end(text, e)};
}

std::optional<CaretLines> caret_lines(const Side& side) {
    if (!side.edit.focused)
        return std::nullopt;
    return caret_lines(side.edit.text(), side.edit.anchor, side.edit.focus);
}

std::string blank_dash_lines(std::string_view text) {
    std::string out(text);
    each_line(text, [&](std::size_t s, std::string_view line) {
        if (dashes_only(line))
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(s),
                      out.begin() + static_cast<std::ptrdiff_t>(s + line.size()), ' ');
    });
    return out;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> bullet_marker(std::string_view text,
                                                                     std::uint64_t at) {
    if (at >= text.size())
        return std::nullopt;
    const std::uint64_t a = line_start(text, at);
    for (std::uint64_t i = a; i < at; ++i)
        if (!is_blank_char(text[i]))
            return std::nullopt;
    const char c = text[at];
    if (c != '-' && c != '*' && c != '+')
        return std::nullopt;
    std::uint64_t end = at + 1;
    while (end < text.size() && is_blank_char(text[end]))
        ++end;
    if (end == at + 1)
        return std::nullopt;
    return std::pair{a, end};
}

std::pair<bool, std::uint64_t> is_empty_dash_item(std::string_view line) {
    line = without_cr(line);
    std::string_view t = line;
    while (!t.empty() && is_blank_char(t.front()))
        t.remove_prefix(1);
    const bool item = t.size() >= 2 && t.front() == '-' &&
                      std::all_of(t.begin() + 1, t.end(), [](char c) { return is_blank_char(c); });
    return {item, line.size()};
}

std::vector<ListItem> list_items(std::string_view text) {
    if (past_cap(text))
        return {};
    if (last_items.holds(text))
        return last_items.items;
    ItemReader reader(text);
    const std::string copy = blank_dash_lines(text);
    read_events(copy, [&](const md::Event& ev) { reader.event(ev); });
    std::vector<ListItem> items = std::move(reader).finish();
    last_items.keep(text, items);
    return items;
}

namespace {

void ItemReader::event(const md::Event& ev) {
    if (ev.tag == md::Tag::List) {
        if (ev.kind == md::Kind::Start)
            ++depth_;
        else if (ev.kind == md::Kind::End && depth_ > 0)
            --depth_;
    } else if (ev.tag == md::Tag::Item && ev.kind == md::Kind::Start) {
        // The reader places an item's start at its line; the marker is its first non-blank
        // character there.
        const std::uint64_t at = first_non_blank(text_, ev.start);
        if (auto m = bullet_marker(text_, at))
            items_.push_back({m->first, m->second,
                              static_cast<std::uint8_t>(depth_ == 0 ? 0 : std::min(depth_ - 1, 255u))});
    }
}

std::vector<ListItem> ItemReader::finish() && {
    const std::string_view text = text_;
    std::vector<ListItem> items = std::move(items_);
    // The "- " lines the parser never saw, at the depth the indentation gives them: that of
    // the nearest item above (the first of several on its line), one deeper or shallower as
    // the line is indented more or less. Lines and items are walked together, in order.
    std::vector<ListItem> found = items;
    std::stable_sort(found.begin(), found.end(),
                     [](const ListItem& a, const ListItem& b) { return a.start < b.start; });
    auto indent = [&](std::uint64_t at) {
        std::uint64_t n = 0;
        while (at + n < text.size() && is_blank_char(text[at + n]))
            ++n;
        return n;
    };
    std::size_t next = 0;
    const ListItem* before = nullptr;
    std::uint64_t theirs = 0;
    each_line(text, [&](std::size_t s, std::string_view line) {
        const auto [item, length] = is_empty_dash_item(line);
        if (!item)
            return;
        for (; next < found.size() && found[next].start < s; ++next)
            if (!before || found[next].start > before->start) {
                before = &found[next];
                theirs = indent(before->start);
            }
        std::uint8_t depth = 0;
        if (before) {
            const std::uint64_t mine = indent(s);
            depth = before->depth;
            if (mine > theirs)
                depth = static_cast<std::uint8_t>(std::min(depth + 1, 255));
            else if (mine < theirs && depth > 0)
                --depth;
        }
        items.push_back({s, s + length, depth});
    });
    std::stable_sort(items.begin(), items.end(),
                     [](const ListItem& a, const ListItem& b) { return a.start < b.start; });
    return items;
}

} // namespace

std::vector<Block> list_blocks(std::string_view text) {
    std::vector<std::uint64_t> starts;
    each_line(text, [&](std::size_t s, std::string_view) { starts.push_back(s); });
    std::vector<Block> blocks(starts.size());
    for (const auto& item : list_items(text)) {
        const auto line = std::upper_bound(starts.begin(), starts.end(), item.start) - starts.begin() - 1;
        blocks[static_cast<std::size_t>(line)] = {BlockKind::Bulleted, std::min<std::uint8_t>(item.depth, 3)};
    }
    return blocks;
}

std::vector<TextSpan> markup_spans(std::string_view text, const Palette& palette,
                                   std::optional<CaretLines> lines, float base) {
    if (past_cap(text))
        return {};
    const std::string copy = blank_dash_lines(text);
    Spans spans(palette, lines);
    QuoteLines quote_lines(text);
    // After an edit the field's blocks need this text's list items too: they come from this
    // same walk of the events instead of a second parse.
    std::optional<ItemReader> items;
    if (!last_items.holds(text))
        items.emplace(text);
    std::vector<Open> open;
    auto cover_parent = [&](std::uint64_t s, std::uint64_t e) {
        if (!open.empty())
            open.back().cover(s, e);
    };
    {
        read_events(copy, [&](const md::Event& ev) {
            if (items)
                items->event(ev);
            switch (ev.kind) {
            case md::Kind::Start: {
                Open o{ev};
                o.at = spans.made();
                if (ev.tag == md::Tag::List)
                    o.ordered = ev.list_start.has_value();
                else if (ev.tag == md::Tag::Item)
                    o.ordered = !open.empty() && open.back().ordered;
                if (ev.tag == md::Tag::Item && o.ordered) {
                    // A numbered item's marker shows faintly whatever the caret.
                    const std::uint64_t m = first_non_blank(text, ev.start);
                    std::uint64_t e = m;
                    while (e < text.size() && !is_blank_char(text[e]) && text[e] != '\n' && text[e] != '\r')
                        ++e;
                    spans.dimmed(m, e);
                }
                open.push_back(o);
                break;
            }
            case md::Kind::Text:
            case md::Kind::SoftBreak:
            case md::Kind::HardBreak:
                cover_parent(ev.start, ev.end);
                break;
            case md::Kind::Code: {
                cover_parent(ev.start, ev.end);
                const std::uint64_t run = std::min<std::uint64_t>(
                    ev.end - ev.start,
                    std::count(text.begin() + static_cast<std::ptrdiff_t>(ev.start),
                               std::find_if(text.begin() + static_cast<std::ptrdiff_t>(ev.start),
                                            text.begin() + static_cast<std::ptrdiff_t>(ev.end),
                                            [](char c) { return c != '`'; }),
                               '`'));
                TextSpan code;
                code.background = palette.code;
                code.mono = 1;
                spans.add(code, ev.start, ev.end);
                if (run > 0 && ev.end - ev.start >= 2 * run) {
                    spans.syntax(ev.start, ev.start + run);
                    spans.syntax(ev.end - run, ev.end);
                }
                break;
            }
            case md::Kind::Rule:
                cover_parent(ev.start, ev.end);
                spans.dimmed(ev.start, ev.end);
                break;
            case md::Kind::TaskMarker:
                cover_parent(ev.start, ev.end);
                spans.dimmed(ev.start, ev.end);
                break;
            case md::Kind::End: {
                if (open.empty())
                    break;
                Open o = open.back();
                open.pop_back();
                std::uint64_t s = o.start.start;
                std::uint64_t e = std::max(o.start.end, ev.end);
                if (o.has_content())
                    e = std::max(e, o.hi);
                switch (o.start.tag) {
                case md::Tag::Heading: {
                    TextSpan h;
                    h.weight = 600;
                    const float scale = o.start.level == 1   ? 1.4f
                                        : o.start.level == 2 ? 1.25f
                                        : o.start.level == 3 ? 1.12f
                                                             : 1.0f;
                    h.size = base * scale;
                    const std::uint64_t first = first_non_blank(text, s);
                    if (first < text.size() && text[first] == '#') {
                        e = line_end(text, e);
                        spans.insert(o.at, h, s, e);
                        std::uint64_t m = first;
                        while (m < e && text[m] == '#')
                            ++m;
                        while (m < e && is_blank_char(text[m]))
                            ++m;
                        spans.syntax(s, m);
                    } else {
                        // A setext heading: its underline is the line after its text.
                        const std::uint64_t under =
                            std::min<std::uint64_t>(line_end(text, e) + 1, text.size());
                        e = line_end(text, under);
                        spans.insert(o.at, h, s, e);
                        spans.dimmed(under, e);
                    }
                    break;
                }
                case md::Tag::Quote: {
                    e = line_end(text, e);
                    TextSpan q;
                    q.color = palette.quote;
                    spans.insert(o.at, q, s, e);
                    quote_lines.each_new(line_start(text, s), e, [&](std::uint64_t ls) {
                        std::uint64_t i = ls;
                        while (i < text.size() && is_blank_char(text[i]))
                            ++i;
                        if (i < text.size() && text[i] == '>') {
                            ++i;
                            if (i < text.size() && text[i] == ' ')
                                ++i;
                            spans.syntax(ls, i);
                        }
                    });
                    break;
                }
                case md::Tag::CodeBlock: {
                    e = line_end(text, e > s ? e - 1 : e);
                    TextSpan c;
                    c.background = palette.code;
                    c.mono = 1;
                    spans.insert(o.at, c, s, e);
                    each_line(text.substr(s, e - s), [&](std::size_t at, std::string_view line) {
                        const std::size_t ls = s + at;
                        const std::string_view t = trim_blanks(line);
                        if (t.starts_with("```") || t.starts_with("~~~"))
                            spans.syntax(ls, ls + line.size());
                    });
                    break;
                }
                case md::Tag::HtmlBlock:
                    spans.dimmed(s, std::max(e, o.start.end));
                    break;
                case md::Tag::Emphasis:
                case md::Tag::Strong:
                case md::Tag::Strike: {
                    if (!o.has_content())
                        break;
                    std::uint64_t n = o.start.tag == md::Tag::Emphasis ? 1
                                      : o.start.tag == md::Tag::Strong ? 2
                                                                       : 0;
                    if (o.start.tag == md::Tag::Strike)
                        n = run_before(text, o.lo, '~', 2);
                    n = std::min({n, o.lo, text.size() - o.hi});
                    s = o.lo - n;
                    e = o.hi + n;
                    TextSpan t;
                    if (o.start.tag == md::Tag::Emphasis)
                        t.italic = 1;
                    else if (o.start.tag == md::Tag::Strong)
                        t.weight = 600;
                    else
                        t.color = palette.quote;
                    spans.insert(o.at, t, s, e);
                    spans.syntax(s, s + n);
                    spans.syntax(e - n, e);
                    break;
                }
                case md::Tag::Link:
                case md::Tag::Image: {
                    if (!o.has_content())
                        break;
                    TextSpan l;
                    l.color = palette.link;
                    const bool image = o.start.tag == md::Tag::Image;
                    const std::uint64_t open_len = image ? 2 : 1;
                    const bool bracketed =
                        o.lo >= open_len && text.substr(o.lo - open_len, open_len) == (image ? "![" : "[");
                    std::optional<std::uint64_t> close;
                    if (bracketed && o.hi + 1 < text.size() && text[o.hi] == ']' && text[o.hi + 1] == '(')
                        close = closing_paren(text, o.hi + 1);
                    if (close) {
                        s = o.lo - open_len;
                        e = *close;
                        spans.insert(o.at, l, s, e);
                        spans.syntax(s, o.lo);
                        spans.syntax(o.hi, e);
                    } else {
                        s = o.lo;
                        e = o.hi;
                        if (o.lo > 0 && o.hi < text.size() && text[o.lo - 1] == '<' && text[o.hi] == '>') {
                            s = o.lo - 1;
                            e = o.hi + 1;
                        } else if (bracketed) {
                            s = o.lo - open_len;
                            const std::size_t end = text.find(']', o.hi + 1);
                            e = o.hi + 1 < text.size() && text[o.hi] == ']' && text[o.hi + 1] == '[' &&
                                        end != std::string_view::npos
                                    ? end + 1
                                    : std::min<std::uint64_t>(o.hi + 1, text.size());
                        }
                        l.underline = palette.link;
                        spans.insert(o.at, l, s, e);
                    }
                    break;
                }
                default:
                    break;
                }
                cover_parent(s, e);
                break;
            }
            }
        });
    }
    // Dash-only lines show faintly: a rule being typed, or one the caret stays on.
    each_line(text, [&](std::size_t s, std::string_view line) {
        if (dashes_only(line) && !is_empty_dash_item(line).first)
            spans.dimmed(s, s + line.size());
    });
    if (items)
        last_items.keep(text, std::move(*items).finish());
    for (const auto& item : last_items.items)
        spans.hidden(item.start, item.marker_end);
    return spans.take();
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> side_at_caret(std::string_view text,
                                                                     std::uint64_t caret) {
    const std::uint64_t l = line_start(text, caret);
    for (const auto& item : list_items(text))
        if (item.start == l)
            return std::pair{item.start, item.marker_end};
    return std::nullopt;
}

} // namespace kestrin_desktop::editor::markup
