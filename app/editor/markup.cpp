#include "app/editor/markup.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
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
    // The lines of `window`, which starts at byte `at` of the text.
    QuoteLines(std::string_view window, std::uint64_t at) : text_(window), at_(at) {}

    // Calls `f(line start)` for each line holding a byte of [first, last] not handed out
    // before. The line holding `first` is found among the line starts, not by reading back to
    // it: a quote nested thousands deep on one line would read that line once per level.
    template <class F>
    void each_new(std::uint64_t first, std::uint64_t last, F&& f) {
        if (starts_.empty()) {
            each_line(text_, [&](std::size_t s, std::string_view) { starts_.push_back(at_ + s); });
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
    std::uint64_t at_ = 0;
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
    // The items the parser saw so far, in the events' order.
    std::vector<ListItem>& parsed() { return items_; }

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

// The parsed items completed by the empty "- " lines the parser never saw, sorted by start.
std::vector<ListItem> complete_items(std::string_view text, const std::vector<ListItem>& parsed);

} // namespace

bool styled(std::string_view text) {
    constexpr std::size_t MOST_LINES = 8192;
    constexpr std::size_t MOST_BYTES = 256 << 10;
    return text.size() <= MOST_BYTES &&
           static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < MOST_LINES;
}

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
    std::vector<ListItem> items = complete_items(text, reader.parsed());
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

std::vector<ListItem> complete_items(std::string_view text, const std::vector<ListItem>& parsed) {
    std::vector<ListItem> items = parsed;
    // The "- " lines the parser never saw, at the depth the indentation gives them: that of
    // the nearest item above (the first of several on its line), one deeper or shallower as
    // the line is indented more or less. Lines and items are walked together, in order.
    const auto by_start = [](const ListItem& a, const ListItem& b) { return a.start < b.start; };
    // The parser's items mostly come in order already: checking is cheaper than sorting.
    const bool in_order = std::is_sorted(parsed.begin(), parsed.end(), by_start);
    std::vector<ListItem> sorted;
    if (!in_order) {
        sorted = parsed;
        std::stable_sort(sorted.begin(), sorted.end(), by_start);
    }
    const std::vector<ListItem>& found = in_order ? parsed : sorted;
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
    // The lines come in order after the parser's items.
    const auto lines_from = items.begin() + static_cast<std::ptrdiff_t>(parsed.size());
    if (in_order)
        std::inplace_merge(items.begin(), lines_from, items.end(), by_start);
    else
        std::stable_sort(items.begin(), items.end(), by_start);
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

namespace {

// A block of the document's top level in a reading of a text: the start of the line it starts
// on, what it is (none for a rule), and how many element spans and parsed items came before it.
struct TopBlock {
    std::uint64_t line = 0;
    md::Tag tag = md::Tag::None;
    std::size_t spans = 0;
    std::size_t items = 0;
};

// Blocks that a blank line after them closes for good: nothing after it can join them or
// change how they read. A list takes later items and indented lines, indented code takes
// indented lines, fences and HTML blocks run to their closing lines, so none of those is.
bool ends_at_blank(md::Tag tag) {
    return tag == md::Tag::Paragraph || tag == md::Tag::Heading || tag == md::Tag::Quote ||
           tag == md::Tag::None;
}

// Whether the line before the one starting at `at` reads as blank to the parser, which sees
// dash-only lines as spaces.
bool blank_before(std::string_view text, std::uint64_t at) {
    if (at == 0)
        return false;
    const std::string_view line = text.substr(line_start(text, at - 1), at - 1 - line_start(text, at - 1));
    return trim_blanks(without_cr(line)).empty() || dashes_only(line);
}

// How many leading bytes two texts share, compared a block at a time.
std::size_t common_prefix(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    constexpr std::size_t STEP = 256;
    std::size_t i = 0;
    while (i + STEP <= n && std::memcmp(a.data() + i, b.data() + i, STEP) == 0)
        i += STEP;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// How many trailing bytes two texts share, at most `most`.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t most) {
    constexpr std::size_t STEP = 256;
    std::size_t i = 0;
    while (i + STEP <= most &&
           std::memcmp(a.data() + a.size() - i - STEP, b.data() + b.size() - i - STEP, STEP) == 0)
        i += STEP;
    while (i < most && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    return i;
}

// Replaces v[lo, hi) with `with`, moving what follows once.
template <class T>
void splice(std::vector<T>& v, std::size_t lo, std::size_t hi, std::span<const T> with) {
    const std::size_t had = hi - lo;
    if (with.size() > had)
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(hi), with.size() - had, T{});
    else
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(lo + with.size()),
                v.begin() + static_cast<std::ptrdiff_t>(hi));
    std::copy(with.begin(), with.end(), v.begin() + static_cast<std::ptrdiff_t>(lo));
}

// One walk of a text's events (their offsets in the whole text) into its element spans and
// bulleted items, noting the blocks of the document's top level as they start.
class Walk {
    std::string_view text;
    const Palette& palette;
    float base;
    Spans& spans;
    QuoteLines& quote_lines;
    std::vector<Open> open;

  public:
    Walk(std::string_view text, const Palette& palette, float base, Spans& spans, QuoteLines& quote_lines)
        : text(text), palette(palette), base(base), spans(spans), quote_lines(quote_lines), items(text) {}

    void event(const md::Event& ev) {
        if (open.empty() && (ev.kind == md::Kind::Start || ev.kind == md::Kind::Rule))
            blocks.push_back({line_start(text, ev.start), ev.kind == md::Kind::Rule ? md::Tag::None : ev.tag,
                              spans.made(), items.parsed().size()});
        items.event(ev);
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
                    const std::uint64_t under = std::min<std::uint64_t>(line_end(text, e) + 1, text.size());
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
                quote_lines.each_new(s, e, [&](std::uint64_t ls) {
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
    }

    ItemReader items;
    std::vector<TopBlock> blocks;

  private:
    void cover_parent(std::uint64_t s, std::uint64_t e) {
        if (!open.empty())
            open.back().cover(s, e);
    }
};

// A text's reading kept for the next version of it: typing changes a few bytes of a long side
// every frame, and only the top-level blocks around the edit and the caret lines are read
// again; the spans and items of the others are taken over, moved by what the edit added.
struct Reading {
    std::string text;
    Palette palette{};
    float base = 0.0f;
    std::optional<CaretLines> lines;
    bool alone = false; // each block reads the same whatever the rest of the text holds
    std::vector<TextSpan> elements;
    std::vector<ListItem> parsed;
    std::vector<TopBlock> blocks;
    // All its spans flattened, once they were asked for: kept up to date by each reading again.
    std::vector<TextSpan> flat;
    bool flat_kept = false;
    std::uint64_t used = 0;
};

// Two sides are often shown at once: a reading each.
struct Readings {
    std::array<Reading, 2> kept;
    std::uint64_t clock = 0;
};
thread_local Readings readings;

bool same_palette(const Palette& a, const Palette& b) {
    return a.syntax == b.syntax && a.link == b.link && a.quote == b.quote && a.code == b.code;
}

// Whether every top-level block of the text reads the same whatever the others hold: link
// reference definitions ("[x]: url") reach across the text, and a lone carriage return ends a
// line the line scans here don't see.
bool blocks_read_alone(std::string_view text) {
    return text.find('\r') == std::string_view::npos && text.find("]:") == std::string_view::npos;
}

// The events of text[a, b) (line starts both, the parser's state at `a` that of a fresh text)
// walked into spans, items and top-level blocks, offsets in the whole text.
struct Window {
    std::vector<TextSpan> elements;
    std::vector<ListItem> parsed;
    std::vector<TopBlock> blocks;
};

Window read_window(std::string_view text, std::uint64_t a, std::uint64_t b, const Palette& palette,
                   std::optional<CaretLines> lines, float base) {
    const std::string_view window = text.substr(a, b - a);
    const std::string copy = blank_dash_lines(window);
    Spans spans(palette, lines);
    QuoteLines quote_lines(window, a);
    Walk walk(text, palette, base, spans, quote_lines);
    read_events(copy, [&](const md::Event& ev) {
        if (a == 0) {
            walk.event(ev);
            return;
        }
        md::Event moved = ev;
        moved.start += a;
        moved.end += a;
        walk.event(moved);
    });
    return {spans.take(), std::move(walk.items.parsed()), std::move(walk.blocks)};
}

// The spans the whole text adds after the elements, in order: its dash-only lines, faint, then
// the markers of its bulleted items (`items`, sorted by start), hidden.
void add_tail(Spans& tail, std::string_view text, std::uint64_t a, std::uint64_t b,
              const std::vector<ListItem>& items) {
    // Dash-only lines show faintly: a rule being typed, or one the caret stays on.
    each_line(text.substr(a, b - a), [&](std::size_t s, std::string_view line) {
        if (dashes_only(line) && !is_empty_dash_item(line).first)
            tail.dimmed(a + s, a + s + line.size());
    });
    for (const auto& item : items)
        tail.hidden(item.start, item.marker_end);
}

// Joins the flat spans at `i - 1` and `i` where they meet with one style, as flattening does.
void join_at(std::vector<TextSpan>& flat, std::size_t i) {
    if (i == 0 || i >= flat.size() || flat[i - 1].end != flat[i].start || !flat[i - 1].same_style(flat[i]))
        return;
    flat[i - 1].end = flat[i].end;
    flat.erase(flat.begin() + static_cast<std::ptrdiff_t>(i));
}

// Brings the flat spans of `r` over an edit that read again its text [a, b_old), now [a, b_new)
// of `text`: that stretch flattened anew, the rest taken over. False where a flat span of the
// earlier text runs over the stretch's ends (then they are flattened whole).
bool refresh_flat(Reading& r, std::string_view text, std::uint64_t a, std::uint64_t b_old,
                  std::uint64_t b_new, std::uint64_t delta, const Window& w) {
    std::vector<TextSpan>& flat = r.flat;
    auto before = [](const TextSpan& s, std::uint64_t at) { return s.start < at; };
    const std::size_t lo =
        static_cast<std::size_t>(std::lower_bound(flat.begin(), flat.end(), a, before) - flat.begin());
    const std::size_t hi =
        static_cast<std::size_t>(std::lower_bound(flat.begin(), flat.end(), b_old, before) - flat.begin());
    if ((lo > 0 && flat[lo - 1].end > a) || (hi > lo && flat[hi - 1].end > b_old))
        return false;
    // The stretch's items: those the parser saw, then its empty "- " lines, by start.
    std::vector<ListItem> items = w.parsed;
    each_line(text.substr(a, b_new - a), [&](std::size_t s, std::string_view line) {
        const auto [item, length] = is_empty_dash_item(line);
        if (item)
            items.push_back({a + s, a + s + length, 0});
    });
    std::stable_sort(items.begin(), items.end(),
                     [](const ListItem& x, const ListItem& y) { return x.start < y.start; });
    Spans tail(r.palette, std::nullopt);
    add_tail(tail, text, a, b_new, items);
    std::vector<TextSpan> all = w.elements;
    const std::vector<TextSpan> after = tail.take();
    all.insert(all.end(), after.begin(), after.end());
    const std::vector<TextSpan> stretch = quarn::text::span::flatten_spans(all);
    if (!stretch.empty() && (stretch.front().start < a || stretch.back().end > b_new))
        return false;
    if (delta != 0) {
        const auto d32 = static_cast<std::uint32_t>(delta);
        for (std::size_t i = hi; i < flat.size(); ++i) {
            flat[i].start += d32;
            flat[i].end += d32;
        }
    }
    splice<TextSpan>(flat, lo, hi, stretch);
    join_at(flat, lo + stretch.size());
    join_at(flat, lo);
    return true;
}

// Brings `r` from the text it holds to `text` by reading again only the blocks an edit (one
// changed range) and the caret lines, old and new, touch; false where that can't be done.
bool read_again(Reading& r, std::string_view text, std::optional<CaretLines> lines) {
    const std::string_view old = r.text;
    const std::size_t prefix = common_prefix(old, text);
    const std::size_t suffix = common_suffix(old, text, std::min(old.size(), text.size()) - prefix);
    const std::uint64_t p = prefix, old_end = old.size() - suffix, new_end = text.size() - suffix;
    // What must be read again, in the old text's offsets: the edit and both caret lines.
    std::uint64_t lo = p, hi = old_end;
    if (r.lines) {
        lo = std::min(lo, r.lines->first);
        hi = std::max(hi, r.lines->second);
    }
    if (lines) {
        lo = std::min(lo, lines->first);
        hi = std::max(hi, lines->second >= new_end ? lines->second - new_end + old_end : old_end);
    }
    const std::vector<TopBlock>& blocks = r.blocks;
    auto by_line = [](std::uint64_t at, const TopBlock& b) { return at < b.line; };
    // From the last block starting at or before `lo` back to one after a blank line that closed
    // the block before it: there the parser starts afresh in both texts.
    std::size_t first = static_cast<std::size_t>(std::upper_bound(blocks.begin(), blocks.end(), lo, by_line) -
                                                 blocks.begin());
    first = first == 0 ? 0 : first - 1;
    while (first > 0 && !(ends_at_blank(blocks[first - 1].tag) && blank_before(old, blocks[first].line)))
        --first;
    const std::uint64_t a = first == 0 ? 0 : blocks[first].line;
    // Up to the first block after `hi` that follows such a blank line, untouched by the edit.
    std::size_t last = static_cast<std::size_t>(std::upper_bound(blocks.begin(), blocks.end(), hi, by_line) -
                                                blocks.begin());
    while (last < blocks.size() &&
           !((last == 0 || ends_at_blank(blocks[last - 1].tag)) && blank_before(old, blocks[last].line) &&
             line_start(old, blocks[last].line - 1) > hi))
        ++last;
    const std::uint64_t delta = new_end - old_end; // modular: the offsets after the edit move by it
    std::uint64_t b = last < blocks.size() ? blocks[last].line + delta : text.size();
    std::uint64_t b_old = last < blocks.size() ? blocks[last].line : old.size();
    Window w = read_window(text, a, b, r.palette, lines, r.base);
    if (b < text.size() && !w.blocks.empty() && !ends_at_blank(w.blocks.back().tag)) {
        // The edit left a block open (a list, a fence) that may take in what follows.
        last = blocks.size();
        b = text.size();
        b_old = old.size();
        w = read_window(text, a, b, r.palette, lines, r.base);
    }
    // Before the text it holds changes: `old` views it.
    if (r.flat_kept)
        r.flat_kept = refresh_flat(r, text, a, b_old, b, delta, w);
    auto spans_at = [&](std::size_t k) { return k < blocks.size() ? blocks[k].spans : r.elements.size(); };
    auto items_at = [&](std::size_t k) { return k < blocks.size() ? blocks[k].items : r.parsed.size(); };
    const std::size_t span_lo = spans_at(first), span_hi = spans_at(last);
    const std::size_t item_lo = items_at(first), item_hi = items_at(last);
    const std::size_t span_shift = w.elements.size() - (span_hi - span_lo); // modular, as `delta`
    const std::size_t item_shift = w.parsed.size() - (item_hi - item_lo);
    for (TopBlock& tb : w.blocks) {
        tb.spans += span_lo;
        tb.items += item_lo;
    }
    splice<TextSpan>(r.elements, span_lo, span_hi, w.elements);
    splice<ListItem>(r.parsed, item_lo, item_hi, w.parsed);
    const std::size_t moved_blocks = w.blocks.size();
    splice<TopBlock>(r.blocks, first, last, w.blocks);
    if (delta != 0) {
        const auto d32 = static_cast<std::uint32_t>(delta);
        for (std::size_t i = span_lo + w.elements.size(); i < r.elements.size(); ++i) {
            r.elements[i].start += d32;
            r.elements[i].end += d32;
        }
        for (std::size_t i = item_lo + w.parsed.size(); i < r.parsed.size(); ++i) {
            r.parsed[i].start += delta;
            r.parsed[i].marker_end += delta;
        }
    }
    for (std::size_t i = first + moved_blocks; i < r.blocks.size(); ++i) {
        r.blocks[i].line += delta;
        r.blocks[i].spans += span_shift;
        r.blocks[i].items += item_shift;
    }
    r.text.assign(text);
    r.lines = lines;
    return true;
}

// The reading of `text` with these inputs: a kept one brought up to it where it can be,
// else a new one in the slot of the nearest earlier text or the least recently used.
Reading& reading(std::string_view text, const Palette& palette, std::optional<CaretLines> lines, float base) {
    Readings& all = readings;
    ++all.clock;
    Reading* nearest = nullptr;
    std::size_t best = 0;
    for (Reading& r : all.kept) {
        if (r.used == 0 || !same_palette(r.palette, palette) || r.base != base)
            continue;
        const std::size_t prefix = common_prefix(r.text, text);
        const std::size_t shared =
            prefix + common_suffix(r.text, text, std::min(r.text.size(), text.size()) - prefix);
        if (shared > best || !nearest) {
            best = shared;
            nearest = &r;
        }
    }
    const bool alone = blocks_read_alone(text);
    if (nearest && best == text.size() && nearest->text.size() == text.size() && nearest->lines == lines) {
        nearest->used = all.clock;
        return *nearest;
    }
    if (nearest && nearest->alone && alone && best >= text.size() / 2) {
        read_again(*nearest, text, lines);
        nearest->used = all.clock;
        return *nearest;
    }
    Reading* slot =
        nearest && best >= text.size() / 2
            ? nearest
            : &*std::min_element(all.kept.begin(), all.kept.end(),
                                 [](const Reading& x, const Reading& y) { return x.used < y.used; });
    Window w = read_window(text, 0, text.size(), palette, lines, base);
    slot->text.assign(text);
    slot->palette = palette;
    slot->base = base;
    slot->lines = lines;
    slot->alone = alone;
    slot->elements = std::move(w.elements);
    slot->parsed = std::move(w.parsed);
    slot->blocks = std::move(w.blocks);
    slot->flat_kept = false;
    slot->used = all.clock;
    return *slot;
}

} // namespace

void forget_readings() {
    readings = {};
    last_items = {};
}

namespace {

// Every span of the text: the reading's elements, then the tail.
std::vector<TextSpan> all_spans(const Reading& r, std::string_view text, const Palette& palette,
                                std::optional<CaretLines> lines) {
    if (!last_items.holds(text))
        last_items.keep(text, complete_items(text, r.parsed));
    Spans tail(palette, lines);
    add_tail(tail, text, 0, text.size(), last_items.items);
    const std::vector<TextSpan> after = tail.take();
    std::vector<TextSpan> out;
    out.reserve(r.elements.size() + after.size());
    out.insert(out.end(), r.elements.begin(), r.elements.end());
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

} // namespace

std::vector<TextSpan> markup_spans(std::string_view text, const Palette& palette,
                                   std::optional<CaretLines> lines, float base) {
    if (past_cap(text))
        return {};
    return all_spans(reading(text, palette, lines, base), text, palette, lines);
}

std::vector<TextSpan> flat_markup_spans(std::string_view text, const Palette& palette,
                                        std::optional<CaretLines> lines, float base) {
    if (past_cap(text))
        return {};
    Reading& r = reading(text, palette, lines, base);
    if (!r.flat_kept) {
        r.flat = quarn::text::span::flatten_spans(all_spans(r, text, palette, lines));
        r.flat_kept = true;
    } else if (!last_items.holds(text)) {
        last_items.keep(text, complete_items(text, r.parsed));
    }
    return r.flat;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> side_at_caret(std::string_view text,
                                                                     std::uint64_t caret) {
    if (!styled(text))
        return std::nullopt;
    const std::uint64_t l = line_start(text, caret);
    for (const auto& item : list_items(text))
        if (item.start == l)
            return std::pair{item.start, item.marker_end};
    return std::nullopt;
}

} // namespace kestrin_desktop::editor::markup
