/*
 * Folds the event stream of a Markdown text into a Document in one pass. Folder receives the
 * events while md4c reads, keeps open quotes, lists, items and tables on a stack, and gathers text
 * in one open inline or one open code block, which is written when it ends or another block
 * begins. Spans recorded along the way tie the text back to source bytes. Once reading is done,
 * whatever is still open gets closed, and a trailing paragraph that looks like the start of a
 * table is rebuilt as one. The free functions at the end check and split the raw source for these
 * steps.
 */
#include "quarn/kit/markdown/parser.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/check.hpp"
#include "base/trim.hpp"
#include "base/utf8.hpp"
#include "quarn/kit/markdown/arena.hpp"
#include "quarn/kit/markdown/autolink.hpp"
#include "quarn/kit/markdown/events.hpp"
#include "quarn/kit/markdown/text_util.hpp"

namespace quarn_kit::markdown::parser {

namespace {

using events::Event;
using events::Kind;
using events::Tag;

// Each U+202F takes three bytes, so a frame is six bytes on either side. No span covers it, since
// nothing in the source stands for it.
constexpr std::string_view PAD = "\u202F\u202F"; // frames an inline code span

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Adds a span, extending the last one where both map byte for byte and touch.
void add_span(Spans& spans, std::uint64_t ss, std::uint64_t se, std::uint64_t ts, std::uint64_t te) {
    if (ss >= se || ts >= te)
        return;
    if (!spans.empty()) {
        SourceSpan& last = spans.back();
        // Keeps the spans sorted and disjoint in source and text alike, which the lookup in
        // text_ranges depends on.
        if (ss < last.source_end || ts < last.text_end)
            return; // out of order: left unmapped
        // Spans 0..3 and 3..5 that map one to one become 0..5, so plain text needs few spans. An
        // entity's span differs in length and has to stay alone, or positions around it would be
        // scaled.
        if (last.source_end == ss && last.text_end == ts && last.length_preserving() && se - ss == te - ts) {
            last.source_end = se;
            last.text_end = te;
            return;
        }
    }
    spans.push_back({ss, se, ts, te});
}

void clip_spans(Spans& spans, std::uint64_t len) {
    // Spans wholly past the new length go first; after that, only the last one can still cross it.
    while (!spans.empty() && spans.back().text_start >= len)
        spans.pop_back();
    if (spans.empty())
        return;
    SourceSpan& s = spans.back();
    // A one-to-one span 10..15 over text 0..5, cut at length 3, becomes 10..13 over 0..3. Where
    // the lengths differ there is no exact source position for the cut, so the whole source range
    // is kept.
    if (s.text_end > len) {
        std::uint64_t cut = s.text_end - len;
        if (s.length_preserving())
            s.source_end -= cut;
        s.text_end = len;
        if (s.source_start >= s.source_end || s.text_start >= s.text_end)
            spans.pop_back();
    }
}

// An emphasis, strong, strike or link that has started but not ended. `start` is an offset into
// the inline's text, and `url` is filled for links.
struct Mark {
    RunStyle style;
    std::uint64_t start;
    std::pmr::string url;
};

// What is being read as running text. `kind` decides in flush_inline where it is written, and
// `level` matters for headings alone.
struct OpenInline {
    enum class Kind { Paragraph, Heading, Cell } kind = Kind::Paragraph;
    std::uint8_t level = 1;
    Inline content;
    Spans spans;
    std::vector<Mark> marks;
};

// The code block being read. `closed` stays true for indented code and diffs, whose fences are not
// checked.
struct OpenCode {
    enum class Fence { Plain, Diff, Mermaid } fence = Fence::Plain;
    std::shared_ptr<const std::string> language;
    bool closed = true;
    std::string text;
    Spans spans;
};

// An open container. Its node is in the document from the start; it collects the nodes of its
// children (a list's items, a table's rows) until it closes. Its buffers are reused.
struct Container {
    enum class Kind { Root, Quote, List, Item, Table } kind = Kind::Root;
    // Inside a table, where nothing but rows lives: neither it nor its content is written.
    bool dropped = false;
    Document::Open node;
    std::vector<Offset> kids;
    // Item
    std::size_t task = 0;
    // Table
    bool open = false;
    // Guards open_row and close_row, so that a row is neither opened twice nor closed twice.
    bool row_open = false;
    Document::Open row;
    std::vector<Offset> cells;   // the open row's kept cells
    std::size_t columns = 0;     // the header's cells, trailing empty ones included
    std::size_t empty_cells = 0; // empty cells of the open row not yet kept
};

// About what a parse of card text with some structure keeps per source byte: small documents
// fit the arena's first chunk.
constexpr std::size_t ARENA_BYTES_PER_SOURCE_BYTE = 12;

// The root container is pushed on construction and never popped, so top() is valid throughout. At
// most one inline and one code block are open at a time; both are members whose buffers serve
// again for the next block.
class Folder final : public events::Sink {
  public:
    Folder(std::string_view src, bool autolinks)
        : src_(src), autolinks_(autolinks), doc_(src.size() * ARENA_BYTES_PER_SOURCE_BYTE + 512),
          mem_(doc_.resource()), inline_{.content = {std::pmr::string(mem_), std::pmr::vector<Run>(mem_), {}},
                                         .spans = Spans(mem_),
                                         .marks = {}} {
        doc_.reserve_for(src.size());
        push(Container::Kind::Root);
    }

    Document run() {
        {
            // The events are folded while md4c reads: only the model is kept whole.
            events::Storage storage;
            // The decoded strings live in `storage` and die with this scope, so the handlers copy
            // what they keep from an event.
            events::read(src_, storage, *this);
        }
        // Text comes before containers, because it belongs to the innermost one still open. The
        // table check comes last, as it looks at the finished root's last block.
        flush_inline();
        if (code_open_)
            finish_code(true);
        while (depth_ > 1)
            close_container();
        provisional_table();
        return std::move(doc_);
    }

  private:
    static bool top_level_start(const Event& ev) {
        if (ev.kind == Kind::Rule)
            return true;
        if (ev.kind != Kind::Start)
            return false;
        switch (ev.tag) {
        case Tag::Paragraph:
        case Tag::Heading:
        case Tag::Quote:
        case Tag::CodeBlock:
        case Tag::HtmlBlock:
        case Tag::List:
        case Tag::Table:
            return true;
        default:
            return false;
        }
    }

    std::uint64_t line_start(std::uint64_t pos) const {
        // Searching from pos - 1 leaves out a newline at pos itself. In "ab\ncd", position 4 finds
        // the newline at 2 and gives 3, while position 2, the newline, gives 0.
        pos = std::min<std::uint64_t>(pos, src_.size());
        std::size_t nl = pos == 0 ? std::string_view::npos : src_.rfind('\n', pos - 1);
        return nl == std::string_view::npos ? 0 : nl + 1;
    }

    void event(const Event& ev) override {
        // The open text is flushed first: it belongs before the checkpoint's counts and must still
        // be written with the old top_line_start_. The checkpoint then records how many blocks,
        // code records and tasks precede this block.
        if (top_level_start(ev) && depth_ == 1 && !code_open_) {
            flush_inline();
            top_line_start_ = line_start(ev.start);
            doc_.add_checkpoint({top_line_start_, doc_.root().size(), doc_.code.size(), doc_.tasks.size()});
        }
        switch (ev.kind) {
        case Kind::Start:
            start(ev);
            break;
        case Kind::End:
            end(ev);
            break;
        case Kind::Text:
            if (code_open_) {
                std::uint64_t at = code_.text.size();
                code_.text += ev.text;
                add_text_span(code_.spans, ev, at, code_.text.size());
            } else {
                // Text can arrive with no paragraph around it, as in a tight list item;
                // inline_open then starts one for it.
                OpenInline& in = inline_open();
                std::uint64_t at = in.content.text.size();
                in.content.text += ev.text;
                add_text_span(in.spans, ev, at, in.content.text.size());
            }
            break;
        case Kind::Code:
            inline_code(ev);
            break;
        case Kind::SoftBreak:
        case Kind::HardBreak: {
            OpenInline& in = inline_open();
            std::uint64_t at = in.content.text.size();
            in.content.text += '\n';
            // The span may be uneven: a hard break written as two spaces and a newline maps three
            // source bytes to one byte of text.
            add_span(in.spans, ev.start, ev.end, at, at + 1);
            break;
        }
        case Kind::Rule:
            flush_inline();
            push_leaf(BlockKind::Rule, 0, {}, {}, {}, {});
            break;
        case Kind::TaskMarker:
            if (!nesting_.empty() && !nesting_.back())
                break; // the item was read as its parent's content
            // The search runs from the top of the stack down, so the marker goes to the innermost
            // item.
            for (std::size_t i = depth_; i-- > 0;)
                if (pool_[i].kind == Container::Kind::Item) {
                    // A dropped item has no task record and its `task` is still 0; writing through
                    // it would overwrite the first item's mark.
                    if (pool_[i].dropped)
                        break;
                    doc_.tasks[pool_[i].task] = {ev.checked ? TaskMark::CHECKED : TaskMark::UNCHECKED,
                                                 ev.start};
                    break;
                }
            break;
        }
    }

    // A run of NULs maps as one span, its bytes to their replacement characters as a whole:
    // a span each would hold 32 bytes for every byte of the run.
    void add_text_span(Spans& spans, const Event& ev, std::uint64_t ts, std::uint64_t te) {
        auto nuls = [&](std::uint64_t ss, std::uint64_t se, std::uint64_t ts, std::uint64_t te) {
            // A NUL is replaced by U+FFFD, three bytes long, so four of them stand for twelve
            // bytes of text. This ratio tells such a span from others.
            return se > ss && te - ts == 3 * (se - ss) && src_[ss] == '\0';
        };
        if (!spans.empty() && nuls(ev.start, ev.end, ts, te)) {
            SourceSpan& last = spans.back();
            // Only a run that goes on without a gap in both source and text is extended; otherwise
            // add_span takes over.
            if (last.source_end == ev.start && last.text_end == ts &&
                nuls(last.source_start, last.source_end, last.text_start, last.text_end)) {
                last.source_end = ev.end;
                last.text_end = te;
                return;
            }
        }
        add_span(spans, ev.start, ev.end, ts, te);
    }

    // Quotes, lists and items deeper than the cap are read as their parent's content.
    bool admit(Tag tag) {
        std::size_t depth = 0;
        // Items don't count, so a list nested in a list adds one level and not two.
        for (std::size_t i = 0; i < depth_; ++i)
            depth += pool_[i].kind == Container::Kind::Quote || pool_[i].kind == Container::Kind::List;
        // When a list is refused nothing is pushed for it, so its items don't find a list on top
        // and are refused as well.
        bool ok = tag == Tag::Item ? top().kind == Container::Kind::List : depth < MAX_NESTING;
        // Recorded for refused ones too: the matching end pops its own answer, which keeps the two
        // in step.
        nesting_.push_back(ok);
        return ok;
    }

    void start(const Event& ev) {
        switch (ev.tag) {
        case Tag::Paragraph:
            flush_inline();
            // Remembered at the root only, where provisional_table later rereads the last
            // paragraph from its source.
            if (depth_ == 1)
                top_paragraph_ = ev.start;
            open_inline(OpenInline::Kind::Paragraph, 1);
            break;
        case Tag::Heading:
            flush_inline();
            // Levels 5 and 6 are stored as 4.
            open_inline(OpenInline::Kind::Heading, std::uint8_t(std::clamp<int>(ev.level, 1, 4)));
            break;
        case Tag::TableCell:
            flush_inline();
            open_inline(OpenInline::Kind::Cell, 1);
            break;
        case Tag::Quote:
            if (!admit(ev.tag))
                break;
            flush_inline();
            open_container(Container::Kind::Quote, std::nullopt, {});
            break;
        case Tag::List:
            if (!admit(ev.tag))
                break;
            flush_inline();
            open_container(Container::Kind::List, ev.list_start, {});
            break;
        case Tag::Item:
            if (!admit(ev.tag))
                break;
            flush_inline();
            open_container(Container::Kind::Item, std::nullopt, {});
            break;
        case Tag::Table: {
            flush_inline();
            open_container(Container::Kind::Table, std::nullopt, ev.aligns);
            break;
        }
        case Tag::TableHead:
        case Tag::TableRow:
            if (Container* t = innermost_table()) {
                // Set anew by each row, so the last row decides: the table stays open if no
                // newline follows that row's start, meaning its line may still grow.
                t->open =
                    src_.find('\n', std::min<std::uint64_t>(ev.start, src_.size())) == std::string_view::npos;
                open_row(*t);
            }
            break;
        case Tag::CodeBlock:
            flush_inline();
            open_code(ev);
            break;
        case Tag::Emphasis:
            open_mark(RunStyle::Emphasis, {});
            break;
        case Tag::Strong:
            open_mark(RunStyle::Strong, {});
            break;
        case Tag::Strike:
            open_mark(RunStyle::Strike, {});
            break;
        case Tag::Link:
            open_mark(RunStyle::Link, std::pmr::string(ev.text));
            break;
        case Tag::Image:
            // The text of an image joins the paragraph like any other text. Its start is noted
            // here, and the end event turns it into a range for the autolinker.
            images_open_.push_back(inline_open().content.text.size());
            break;
        default:
            break;
        }
    }

    void end(const Event& ev) {
        switch (ev.tag) {
        case Tag::Paragraph:
        case Tag::Heading:
        case Tag::TableCell:
            flush_inline();
            break;
        case Tag::TableHead:
            if (Container* t = innermost_table()) {
                // Has to be read before close_row, which clears both counts. Trailing empty header
                // cells are included, so the full width is known for the rows that follow.
                t->columns = t->cells.size() + t->empty_cells;
                close_row(*t);
            }
            break;
        case Tag::TableRow:
            if (Container* t = innermost_table())
                close_row(*t);
            break;
        case Tag::Quote:
        case Tag::List:
        case Tag::Item: {
            // A refused container pushed nothing, so closing one here would close the admitted
            // container around it.
            bool admitted = nesting_.empty() || nesting_.back();
            if (!nesting_.empty())
                nesting_.pop_back();
            if (admitted)
                close_container();
            break;
        }
        case Tag::Table:
            if (top().kind == Container::Kind::Table)
                close_container();
            break;
        case Tag::CodeBlock:
            if (code_open_)
                finish_code(false);
            break;
        case Tag::Emphasis:
        case Tag::Strong:
        case Tag::Strike:
        case Tag::Link:
            // Marks nest, so the one opened last is the one that ends.
            close_mark();
            break;
        case Tag::Image:
            if (!images_open_.empty() && inline_open_) {
                images_.push_back({images_open_.back(), inline_.content.text.size()});
                images_open_.pop_back();
            }
            break;
        default:
            break;
        }
    }

    Container& top() { return pool_[depth_ - 1]; }

    // Opens a container on the stack, reusing the buffers of the last one at that depth.
    Container& push(Container::Kind kind) {
        // Growing the pool can move its containers, so a reference from top() must not be used
        // after a push. The fields are reset by hand below because an entry may have served
        // before, and clearing the vectors keeps their memory.
        if (depth_ == pool_.size())
            pool_.emplace_back();
        Container& c = pool_[depth_++];
        c.kind = kind;
        c.dropped = false;
        c.node = {};
        c.kids.clear();
        c.task = 0;
        c.open = false;
        c.row_open = false;
        c.row = {};
        c.cells.clear();
        c.columns = 0;
        c.empty_cells = 0;
        return c;
    }

    // Where a block that is about to be written goes: false when it is dropped, else its
    // parent or, at the top, a new root block.
    bool place_block() {
        // Within a table only rows are written, and what sits in a dropped container is dropped
        // with it. At the root this call also begins a new root block, so it belongs directly
        // before the write.
        const Container& c = top();
        if (c.dropped || c.kind == Container::Kind::Table)
            return false;
        if (depth_ == 1)
            doc_.begin_root(top_line_start_);
        return true;
    }

    void push_leaf(BlockKind kind, std::uint8_t level, std::string_view text, std::span<const Run> runs,
                   std::span<const Link> links, std::span<const SourceSpan> spans) {
        if (!place_block())
            return;
        // The offset is handed to the parent, which passes the list of its children to the
        // document when it closes.
        const std::size_t node = doc_.add_leaf(kind, level, text, runs, links, spans);
        if (depth_ > 1)
            top().kids.push_back(node);
    }

    // Writes a quote, list, item or table's node and opens it on the stack.
    void open_container(Container::Kind kind, std::optional<std::uint64_t> list_start,
                        std::span<const Align> aligns) {
        const bool kept = place_block();
        Document::Open node;
        if (kept) {
            switch (kind) {
            case Container::Kind::Quote:
                node = doc_.open_quote();
                break;
            case Container::Kind::List:
                node = doc_.open_list(list_start);
                break;
            case Container::Kind::Item:
                node = doc_.open_item();
                break;
            case Container::Kind::Table:
                node = doc_.open_table(aligns);
                break;
            case Container::Kind::Root:
                break;
            }
            // The node is entered with its parent before push makes the new container the top.
            if (depth_ > 1)
                top().kids.push_back(node.node);
        }
        Container& c = push(kind);
        // Dropping spreads downwards through this flag, since place_block refuses a child whose
        // parent carries it.
        c.dropped = !kept;
        c.node = node;
        // Kept items get a record at once, in the order they start; a TaskMarker fills it in
        // later. Items without a checkbox keep NONE.
        if (kind == Container::Kind::Item && kept) {
            doc_.tasks.push_back({TaskMark::NONE, 0});
            c.task = doc_.tasks.size() - 1;
        }
    }

    // A table's first row is its header: md4c always opens a table with it.
    void open_row(Container& t) {
        if (t.row_open)
            close_row(t);
        t.row_open = true;
        if (!t.dropped)
            t.row = doc_.open_row();
    }

    void close_row(Container& t) {
        if (!t.row_open)
            return;
        t.row_open = false;
        if (!t.dropped) {
            // Trailing empty cells are not stored, so the width is passed separately. Under a
            // header of three columns, a row with text in its first cell alone has one cell and
            // the width 3.
            doc_.close(t.row, t.cells, std::max(t.cells.size(), t.columns));
            t.kids.push_back(t.row.node);
        }
        t.cells.clear();
        t.empty_cells = 0;
    }

    Container* innermost_table() { return top().kind == Container::Kind::Table ? &top() : nullptr; }

    void open_inline(OpenInline::Kind kind, std::uint8_t level) {
        inline_open_ = true;
        inline_.kind = kind;
        inline_.level = level;
        inline_.content.text.clear();
        inline_.content.runs.clear();
        inline_.content.links.clear();
        inline_.spans.clear();
        inline_.marks.clear();
    }
    OpenInline& inline_open() {
        if (!inline_open_)
            open_inline(OpenInline::Kind::Paragraph, 1);
        return inline_;
    }

    void open_mark(RunStyle style, std::pmr::string url) {
        OpenInline& in = inline_open();
        // Stores an offset and not a pointer, because the text can move as it grows.
        in.marks.push_back({style, in.content.text.size(), std::move(url)});
    }

    void close_mark() {
        if (!inline_open_ || inline_.marks.empty())
            return;
        Inline& c = inline_.content;
        // Inner marks end before outer ones, so runs are added in the order they end and not in
        // the order they start.
        Mark m = std::move(inline_.marks.back());
        inline_.marks.pop_back();
        std::uint64_t end = c.text.size();
        // A link or emphasis with no text, such as a link with empty brackets, leaves neither a
        // run nor a link.
        if (m.start >= end) // nothing inside: a run must not be empty
            return;
        if (m.style == RunStyle::Link)
            c.links.push_back({m.start, end, std::move(m.url)});
        c.runs.push_back({m.start, end, m.style});
    }

    void inline_code(const Event& ev) {
        // The code's own source, inside the backticks and the one space of padding.
        std::uint64_t s = std::min<std::uint64_t>(ev.start, src_.size());
        std::uint64_t e = std::min<std::uint64_t>(std::max(ev.end, s), src_.size());
        std::uint64_t is = s, ie = e;
        while (is < ie && src_[is] == '`')
            ++is;
        while (ie > is && src_[ie - 1] == '`')
            --ie;
        auto padding = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
        // If stripping leaves nothing, the range is taken back to the full one, so the span still
        // stands for some source.
        if (is == ie) {
            is = s;
            ie = e;
        } else if (ev.text.find_first_not_of(' ') != std::string_view::npos && ie - is >= 2 &&
                   padding(src_[is]) && padding(src_[ie - 1])) {
            // One space or line end goes from either side when both have one and the code isn't
            // all spaces. The source \` a \` thus narrows to "a", which equals the event's text
            // and maps as a single span.
            ++is;
            --ie;
        }

        OpenInline& in = inline_open();
        std::pmr::string& text = in.content.text;
        std::uint64_t pad_start = text.size();
        text += PAD;
        std::uint64_t code_start = text.size();
        text += ev.text;
        std::uint64_t code_end = text.size();
        text += PAD;
        in.content.runs.push_back({pad_start, code_start, RunStyle::CodePad});
        // Empty code still gets both pads, but no Code run, as a run must not be empty.
        if (code_start < code_end)
            in.content.runs.push_back({code_start, code_end, RunStyle::Code});
        in.content.runs.push_back({code_end, text.size(), RunStyle::CodePad});

        if (ev.end <= ev.start)
            return;
        std::string_view inner = src_.substr(is, ie - is);
        // The usual case: the bytes agree, so one span covers the code and the search line by line
        // is not needed.
        if (inner == ev.text) {
            add_span(in.spans, is, ie, code_start, code_end);
            return;
        }
        map_code_lines(in.spans, ev.text, is, ie, code_start);
    }

    // Code whose text differs from its source (line ends read as spaces, escaped pipes) maps
    // line by line: each line's matching tail maps character by character.
    void map_code_lines(Spans& spans, std::string_view code, std::uint64_t is, std::uint64_t ie,
                        std::uint64_t code_start) {
        // `t` is how far the code text is matched, `p` how far the source is read. A line without
        // a match leaves `t` where it was and adds no spans for its characters.
        std::uint64_t t = 0;
        std::uint64_t p = is;
        while (p < ie) {
            std::uint64_t le = p;
            while (le < ie && src_[le] != '\n' && src_[le] != '\r')
                ++le;
            // A bounded number of tries keeps pathological lines linear.
            int tries = 0;
            // The start moves right past what the code text leaves out, such as a quote marker.
            // For source "a\n> b" and code "a b", the second line fails at the marker and at the
            // space, then matches at "b".
            for (std::uint64_t start = p; start < le && tries < 64; ++tries) {
                std::uint64_t j = start, k = t;
                bool ok = true;
                while (j < le) {
                    if (k < code.size() && src_[j] == code[k]) {
                        // Two source bytes, a backslash and a pipe, stand for one pipe in the
                        // code.
                        ++j, ++k;
                    } else if (k < code.size() && code[k] == '|' && src_[j] == '\\' && j + 1 < le &&
                               src_[j + 1] == '|') {
                        j += 2, ++k;
                    } else {
                        ok = false;
                        break;
                    }
                }
                if (ok) {
                    // Spans are added in a second pass, once the line is known to match to its
                    // end, so that a failed try leaves none behind. The first pass also proved
                    // that code[k] exists for each step here.
                    for (j = start, k = t; j < le;) {
                        if (src_[j] == '\\' && code[k] == '|' && src_[j + 1] == '|') {
                            add_span(spans, j, j + 2, code_start + k, code_start + k + 1);
                            j += 2, ++k;
                        } else {
                            // Goes on by whole characters, held back at the line's end. add_span
                            // joins neighbours, so a plain line still ends up as one span.
                            std::size_t n =
                                std::min<std::size_t>(base::utf8::sequence_length(src_[j]), le - j);
                            add_span(spans, j, j + n, code_start + k, code_start + k + n);
                            j += n, k += n;
                        }
                    }
                    t = k;
                    break;
                }
                // Skips a whole character, so a try doesn't begin in the middle of one; at least
                // one byte, so the loop moves on.
                start += std::max<std::size_t>(1, base::utf8::sequence_length(src_[start]));
            }
            std::uint64_t next = le;
            // "\r\n" is one line end of two bytes, anything else one byte.
            if (le < ie)
                next += (src_[le] == '\r' && le + 1 < ie && src_[le + 1] == '\n') ? 2 : 1;
            if (le < ie && t < code.size() && code[t] == ' ') {
                // A lone "\n" would be a one-byte span claiming "\n" is " ": left unmapped.
                if (next - le > 1)
                    add_span(spans, le, next, code_start + t, code_start + t + 1);
                // The space that stands for the line end is passed over even when it gets no span,
                // or the next line would be compared one character too early.
                ++t;
            }
            p = next;
        }
    }

    void clip(OpenInline& in, std::uint64_t len) {
        Inline& c = in.content;
        // Spans, runs and links must shrink together with the text, or they would point past its
        // end. Those left empty are removed.
        clip_spans(in.spans, len);
        std::erase_if(c.runs, [&](Run& r) {
            r.end = std::min<std::uint64_t>(r.end, len);
            return r.start >= r.end;
        });
        std::erase_if(c.links, [&](Link& l) {
            l.end = std::min<std::uint64_t>(l.end, len);
            return l.start >= l.end;
        });
        c.text.resize(len);
    }

    void flush_inline() {
        if (!inline_open_)
            return;
        // Marks still open end with the text. This must come before inline_open_ is cleared:
        // close_mark does nothing without an open inline, and the loop would not finish.
        while (!inline_.marks.empty())
            close_mark();
        OpenInline& in = inline_;
        inline_open_ = false;
        // White space is trimmed before autolinking, so the autolinker sees the text as it will be
        // stored.
        std::uint64_t len = trimmed_length(in.content.text);
        if (len < in.content.text.size())
            clip(in, len);
        if (autolinks_)
            autolink::autolink_inline(in.content, images_, autolink_buffers_);
        // Image ranges are offsets into this one text and mean nothing for the next.
        images_.clear();
        images_open_.clear();
        switch (in.kind) {
        case OpenInline::Kind::Cell:
            if (Container* t = innermost_table()) {
                if (!t->row_open)
                    open_row(*t);
                // md4c pads every row to the header's width: empty cells are only counted
                // until a cell with something in it follows them.
                if (in.content.text.empty() && in.content.runs.empty() && in.content.links.empty() &&
                    in.spans.empty()) {
                    ++t->empty_cells;
                    break;
                }
                if (t->dropped)
                    break;
                // A later cell with content shows that the empty ones before it hold a position.
                // In a row of "a", empty, "c", empty, the first empty cell is written just before
                // "c" and the last is only counted.
                for (; t->empty_cells > 0; --t->empty_cells)
                    t->cells.push_back(doc_.add_cell({}, {}, {}, {}));
                t->cells.push_back(
                    doc_.add_cell(in.content.text, in.content.runs, in.content.links, in.spans));
            }
            break;
        case OpenInline::Kind::Paragraph:
        case OpenInline::Kind::Heading: {
            // A heading or paragraph with no text left after trimming is not written at all.
            if (in.content.text.empty())
                break;
            const bool heading = in.kind == OpenInline::Kind::Heading;
            if (depth_ == 1) {
                // A root paragraph goes straight into the document, with no record between.
                doc_.add_inline_block(heading ? BlockKind::Heading : BlockKind::Paragraph, in.level,
                                      in.content, in.spans, top_line_start_);
                break;
            }
            push_leaf(heading ? BlockKind::Heading : BlockKind::Paragraph, in.level, in.content.text,
                      in.content.runs, in.content.links, in.spans);
            break;
        }
        }
    }

    void close_container() {
        // Flushed while the container is still on top, so its last text lands inside it and not in
        // its parent.
        flush_inline();
        if (depth_ <= 1)
            return;
        // The closed container stays in the pool, untouched until the next push at its depth.
        Container& c = pool_[--depth_];
        if (c.kind == Container::Kind::Table) {
            // The last row has to join `kids` before they are handed over in the final close.
            close_row(c);
            if (!c.dropped)
                doc_.set_last_table_open(c.open);
        }
        if (!c.dropped)
            doc_.close(c.node, c.kids);
    }

    void open_code(const Event& ev) {
        OpenCode& code = code_;
        code_open_ = true;
        code.fence = OpenCode::Fence::Plain;
        code.language.reset();
        code.closed = true;
        code.text.clear();
        code.spans.clear();
        if (ev.fenced) {
            std::string_view info = ev.text;
            std::size_t pos = 0, word_end = 0;
            // The language is the info string up to the first comma or white space: "rust,ignore"
            // gives "rust".
            while (pos < info.size()) {
                std::size_t next = pos;
                char32_t c = base::utf8::next(info, next);
                if (c == ',' || is_white_space(c))
                    break;
                pos = next;
                word_end = pos;
            }
            std::string_view word = info.substr(0, word_end);
            // Lower case serves the comparison only. "Diff" is recognised as a diff, while a
            // language such as "Rust" keeps its spelling.
            std::string lower(word);
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = char(c | 0x20);
            if (lower == "mermaid")
                code.fence = OpenCode::Fence::Mermaid;
            else if (lower == "diff" || lower == "patch")
                code.fence = OpenCode::Fence::Diff;
            else if (!word.empty())
                code.language = std::make_shared<const std::string>(word);
            // A diff is written as a diff whether its fence is closed or not, so the check is left
            // out for it.
            if (code.fence != OpenCode::Fence::Diff) {
                std::uint64_t s = std::min<std::uint64_t>(ev.start, src_.size());
                code.closed = fence_closed(src_.substr(s, std::min<std::uint64_t>(ev.end, src_.size()) - s));
            }
        }
    }

    void finish_code(bool final) {
        OpenCode& code = code_;
        code_open_ = false;
        std::string& text = code.text;
        // Noted before the newline is stripped: it tells a finished last line from one still being
        // typed.
        bool ended_with_newline = !text.empty() && text.back() == '\n';
        // A normal end drops just the one newline before the closing fence, so blank lines at the
        // end of the code survive. At the end of the whole text all trailing line ends go.
        if (!final) {
            if (text.ends_with("\r\n"))
                text.resize(text.size() - 2);
            else if (text.ends_with('\n'))
                text.pop_back();
        } else {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
        }
        // The text just got shorter, so spans reaching past it are cut back.
        clip_spans(code.spans, text.size());
        if (code.fence == OpenCode::Fence::Diff) {
            push_leaf(BlockKind::Diff, 0, text, {}, {}, code.spans);
            return;
        }
        if (code.fence == OpenCode::Fence::Mermaid) {
            if (code.closed) {
                push_leaf(BlockKind::Mermaid, 0, text, {}, {}, code.spans);
                return;
            }
            // A diagram whose fence is still open can't be taken as complete, so it is stored as
            // code in the language "mermaid" instead.
            code.language = std::make_shared<const std::string>("mermaid");
        }
        std::uint64_t len = text.size();
        std::uint64_t complete = len;
        // In an unclosed block the last line may still grow. For "let a\nlet b" the complete part
        // is 5 bytes, up to the newline; a single unfinished line gives 0.
        if (!code.closed && !ended_with_newline) {
            std::size_t nl = text.rfind('\n');
            complete = nl == std::string::npos ? 0 : nl;
        }
        // The same test as in place_block, made earlier: a code record without its block would
        // shift the records of the blocks after it.
        if (top().dropped || top().kind == Container::Kind::Table)
            return; // dropped, and its info with it
        doc_.code.push_back({std::move(code.language), len, complete});
        push_leaf(BlockKind::Code, 0, text, {}, {}, code.spans);
    }

    // A trailing paragraph of pipe cells is a table whose delimiter row isn't typed yet.
    void provisional_table() {
        const BlockList root = doc_.root();
        if (root.empty() || root[root.size() - 1].kind() != BlockKind::Paragraph || !top_paragraph_)
            return;
        std::uint64_t from = std::min<std::uint64_t>(*top_paragraph_, src_.size());
        std::string_view rest = src_.substr(from);
        while (!rest.empty() && ascii_space(rest.back()))
            rest.remove_suffix(1);
        std::vector<std::pair<std::string_view, std::uint64_t>> lines;
        // Stops at three lines, since a third line already rules the table out and the paragraph
        // may be long.
        for (std::size_t p = 0; p <= rest.size() && lines.size() < 3;) {
            std::size_t nl = rest.find('\n', p);
            std::size_t e = nl == std::string_view::npos ? rest.size() : nl;
            std::string_view line = rest.substr(p, e - p);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            lines.push_back({line, from + p});
            if (nl == std::string_view::npos)
                break;
            p = nl + 1;
        }
        if (lines.empty() || lines.size() > 2)
            return;
        std::string_view head = base::trim_ascii_space(lines[0].first);
        if (head.empty() || head[0] != '|')
            return;
        std::string_view delim;
        // The second line may be half typed, but it must hold nothing except characters a
        // delimiter row can have.
        if (lines.size() == 2) {
            delim = base::trim_ascii_space(lines[1].first);
            if (not_delimiter_row(delim))
                return;
        }
        // `head` is a view into the first line, so the pointer difference is the number of spaces
        // trimmed from its front.
        std::uint64_t head_at = lines[0].second + std::uint64_t(head.data() - lines[0].first.data());
        std::vector<Cell> cells = split_row(head, head_at);
        // "| a | b" has two cells and becomes a table; "| a |" has one and stays a paragraph.
        if (cells.size() < 2)
            return;
        std::vector<Align> aligns(cells.size(), Align::None);
        if (!delim.empty()) {
            // "|:-:|-:" centres the first column and aligns the second right. A single character
            // says too little yet, and a colon on the left alone leaves None, as do columns the
            // line hasn't reached.
            std::vector<Cell> marks = split_row(delim, 0);
            for (std::size_t i = 0; i < std::min(cells.size(), marks.size()); ++i) {
                std::string_view m = marks[i].text;
                if (m.size() < 2)
                    continue;
                if (m.front() == ':' && m.back() == ':')
                    aligns[i] = Align::Center;
                else if (m.back() == ':')
                    aligns[i] = Align::Right;
            }
        }
        // Each cell is parsed on its own; what the table keeps is copied out of that parse.
        Row header(scratch_);
        std::pmr::vector<Spans> header_spans(scratch_);
        for (Cell& cell : cells) {
            const Document sub = parse(cell.text, autolinks_);
            const BlockList blocks = sub.root();
            Spans spans(scratch_);
            // A cell may parse as something other than a paragraph, such as a heading or nothing
            // at all; it then shows its raw text, mapped one to one.
            if (!blocks.empty() && blocks[0].kind() == BlockKind::Paragraph) {
                const InlineView in = blocks[0].content();
                // A view into `sub`, which ends with this turn of the loop, so text, runs and
                // links are copied.
                Inline copy{std::pmr::string(in.text(), scratch_),
                            std::pmr::vector<Run>(in.runs().begin(), in.runs().end(), scratch_),
                            std::pmr::vector<Link>(scratch_)};
                for (const LinkView l : in.links())
                    copy.links.push_back(Link{l.start, l.end, std::pmr::string(l.url, scratch_)});
                header.push_back(std::move(copy));
                for (SourceSpan s : in.spans()) {
                    // The cell was parsed as a text of its own, so its spans count from 0.
                    // Shifting by the cell's offset suffices because split_row keeps the cell's
                    // bytes as they are in the source.
                    s.source_start += cell.offset;
                    s.source_end += cell.offset;
                    spans.push_back(s);
                }
            } else {
                if (!cell.text.empty())
                    spans.push_back({cell.offset, cell.offset + cell.text.size(), 0, cell.text.size()});
                header.push_back(Inline{std::pmr::string(cell.text, scratch_),
                                        std::pmr::vector<Run>(scratch_), std::pmr::vector<Link>(scratch_)});
            }
            header_spans.push_back(std::move(spans));
        }
        // Read before the paragraph is dropped, so that the table takes over its line start.
        const std::uint64_t start = doc_.block_start(root.size() - 1);
        doc_.drop_last_block();
        const Block table{Table{std::pmr::vector<Align>(aligns.begin(), aligns.end(), scratch_),
                                std::move(header), std::pmr::vector<Row>(scratch_), true}};
        const SourceTree tree{SourceTree::TableSpans{std::move(header_spans),
                                                     std::pmr::vector<std::pmr::vector<Spans>>(scratch_)}};
        doc_.add_block(table, &tree, start);
    }

    // Not owned: the text has to live until run() returns.
    std::string_view src_;
    bool autolinks_;
    Document doc_;
    std::pmr::memory_resource* mem_; // the document's arena, where the open paragraph is built
    std::pmr::memory_resource* scratch_ = std::pmr::new_delete_resource(); // the provisional table
    // The open containers are pool_[0, depth_); the rest keep their buffers for reuse.
    std::vector<Container> pool_;
    std::size_t depth_ = 0;
    std::vector<bool> nesting_; // per open quote, list and item: admitted or read as content
    OpenInline inline_;         // the open paragraph, heading or cell, when inline_open_
    bool inline_open_ = false;
    OpenCode code_; // the open code block, when code_open_
    bool code_open_ = false;
    std::vector<std::uint64_t> images_open_;
    std::vector<autolink::TextRange> images_;
    autolink::Buffers autolink_buffers_;
    // Line start of the root block being read. Blocks are written when they end, so it is kept
    // from their start.
    std::uint64_t top_line_start_ = 0;
    std::optional<std::uint64_t> top_paragraph_;
};

bool valid_at(std::string_view s, std::size_t i, std::size_t& n) {
    // The length is passed back to the caller, who steps over a valid character with it.
    n = base::utf8::sequence_length(static_cast<unsigned char>(s[i]));
    if (static_cast<unsigned char>(s[i]) < 0x80)
        return true;
    // A length of 1 for a byte outside ASCII means it can't start a character. The second test
    // catches a sequence cut short by the end of the text.
    if (n == 1 || i + n > s.size())
        return false;
    return base::utf8::is_valid(s.substr(i, n));
}

} // namespace

std::string readable(std::string_view source) {
    std::string out(source);
    for (std::size_t i = 0; i < out.size();) {
        std::size_t n = 1;
        if (valid_at(out, i, n)) {
            i += n;
        } else {
            // One byte replaces one byte, so the text keeps its length and source offsets stay
            // right for the original. "a\xFFb" becomes "a?b".
            out[i] = '?';
            ++i;
        }
    }
    return out;
}

std::optional<std::string> too_long(std::string_view source) {
    if (source.size() <= MAX_SOURCE_BYTES)
        return std::nullopt;
    auto megabytes = [](std::size_t bytes) {
        char buf[32];
        // Shown with one decimal: 1572864 bytes read as "1.5".
        std::snprintf(buf, sizeof buf, "%.1f", double(bytes) / (1 << 20));
        return std::string(buf);
    };
    return "this text is " + megabytes(source.size()) + " MiB; Markdown is shown up to " +
           std::to_string(MAX_SOURCE_BYTES >> 20) + " MiB";
}

Document parse(std::string_view source, bool autolinks) {
    if (auto message = too_long(source)) {
        // The message takes the document's place as its one paragraph. It has no spans, as none of
        // its words stand in the source.
        Document doc;
        Inline content;
        content.text = *message;
        doc.add_checkpoint({0, 0, 0, 0});
        const SourceTree tree{SourceTree::InlineSpans{}};
        doc.add_block(Block{Paragraph{std::move(content)}}, &tree, 0);
        return doc;
    }
    if (!base::utf8::is_valid(source)) {
        // Kept in a named variable because Folder holds only a view of it while it runs.
        std::string copy = readable(source);
        return Folder(copy, autolinks).run();
    }
    return Folder(source, autolinks).run();
}

bool fence_closed(std::string_view block) {
    auto strip = [](std::string_view line) {
        // White space and quote markers go from the front, so a fence inside a quote compares like
        // one at the margin.
        while (!line.empty() && (ascii_space(line.front()) || line.front() == '>'))
            line.remove_prefix(1);
        while (!line.empty() && ascii_space(line.back()))
            line.remove_suffix(1);
        return line;
    };
    std::size_t first_end = block.find('\n');
    if (first_end == std::string_view::npos)
        return false; // a single line opens and never closes
    std::string_view first = strip(block.substr(0, first_end));
    std::string_view body = block.substr(first_end + 1);
    // Without this, a newline after the closing fence would make the last line look empty.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.remove_suffix(1);
    std::size_t last_start = body.rfind('\n');
    std::string_view last = strip(last_start == std::string_view::npos ? body : body.substr(last_start + 1));
    if (first.empty() || (first_end + 1 >= block.size()))
        return false;
    // The last line must consist of the opening fence's character and be at least as long as its
    // run. "\`\`\`rust" closed by "\`\`\`" passes with n = 3; four backticks answered by three do
    // not.
    char c = first[0];
    std::size_t n = first.find_first_not_of(c);
    if (n == std::string_view::npos)
        n = first.size();
    return last.size() >= n && last.find_first_not_of(c) == std::string_view::npos;
}

bool not_delimiter_row(std::string_view line) {
    if (line.empty() || line[0] != '|')
        return true;
    // Partly typed rows such as "|" or "|--" pass as possible delimiter rows, so the table holds
    // while its second line is being written.
    return line.find_first_not_of("|:- ") != std::string_view::npos;
}

std::vector<Cell> split_row(std::string_view line, std::uint64_t base) {
    // The leading pipe opens the row and is not a separator. `base` moves along with it, so
    // offsets still count from the row's first byte.
    if (!line.empty() && line[0] == '|') {
        line.remove_prefix(1);
        ++base;
    }
    std::vector<Cell> cells;
    std::string cur;
    std::uint64_t cur_at = base;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            // The backslash is kept, both because the cell is parsed as Markdown later and because
            // its text must match the source byte for byte.
            cur += "\\|";
            ++i;
        } else if (c == '|') {
            cells.push_back({std::move(cur), cur_at});
            cur.clear();
            // The next cell starts right after the pipe. For "| a | b |" with base 0, the cells
            // begin at 1 and 5, and at 2 and 6 once their spaces are trimmed.
            cur_at = base + i + 1;
        } else {
            cur += c;
        }
    }
    cells.push_back({std::move(cur), cur_at});
    std::string_view tail = line;
    while (!tail.empty() && ascii_space(tail.back()))
        tail.remove_suffix(1);
    // A closing pipe leaves one blank cell behind it, which isn't a column. A row with a single
    // cell keeps it, so the result is never empty.
    if (cells.size() > 1 && base::trim_ascii_space(cells.back().text).empty() && tail.ends_with('|'))
        cells.pop_back();
    for (Cell& cell : cells) {
        std::string_view t = cell.text;
        std::size_t lead = 0;
        while (lead < t.size() && ascii_space(t[lead]))
            ++lead;
        // The offset moves by what is trimmed from the front; trimming at the back doesn't affect
        // it.
        cell.offset += lead;
        cell.text = std::string(base::trim_ascii_space(t));
    }
    return cells;
}

} // namespace quarn_kit::markdown::parser
