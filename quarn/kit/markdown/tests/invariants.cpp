/*
 * Walks a document's blocks side by side with their source trees and collects a message for each
 * mismatch instead of stopping at the first. block picks the check by kind and goes down through
 * children; content and text check the ranges of inline text and code against the text and the
 * source. The walk also counts code blocks and list items, so run can compare those counts with
 * the side tables only after it. Task marks, block starts and checkpoints are checked last, on
 * their own.
 */
#include "quarn/kit/markdown/tests/invariants.hpp"

#include "base/utf8.hpp"
#include "quarn/kit/markdown/tests/dump/records.hpp"

namespace quarn_kit::markdown::invariants {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so an offset at one is inside a character. In
// the two bytes C3 A9, offsets 0 and 2 are boundaries and 1 is not. The end of the text counts as
// a boundary, anything beyond it does not.
bool boundary(std::string_view s, std::uint64_t at) {
    return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80);
}

// Good for one run: the counters keep their values and run moves the errors out. The source is
// held as a view and must outlive the checker.
class Checker {
  public:
    Checker(std::string_view src, const Document& doc) : src_(src), doc_(dump::records(doc)) {}

    std::vector<std::string> run() {
        if (doc_.trees.size() != doc_.blocks.size())
            fail("trees and blocks differ in number");
        if (doc_.block_starts.size() != doc_.blocks.size())
            fail("block_starts and blocks differ in number");
        // After a difference in number the walk still covers the pairs that exist, so later
        // messages aren't lost.
        for (std::size_t i = 0; i < doc_.blocks.size() && i < doc_.trees.size(); ++i)
            block(doc_.blocks[i], doc_.trees[i]);
        if (code_ != doc_.code.size())
            fail("code infos: " + std::to_string(doc_.code.size()) + " for " + std::to_string(code_) +
                 " code blocks");
        if (items_ != doc_.tasks.size())
            fail("task marks: " + std::to_string(doc_.tasks.size()) + " for " + std::to_string(items_) +
                 " items");
        for (const TaskMark& t : doc_.tasks) {
            // States go from 0 to 2, and an item without a box must carry offset 0.
            if (t.state > 2 || (t.state == TaskMark::NONE && t.offset != 0))
                fail("task mark without a box has an offset");
            if (t.state != TaskMark::NONE && (t.offset >= src_.size() || src_[t.offset] != '['))
                fail("task mark offset is not at a box");
        }
        std::uint64_t last = 0;
        for (std::uint64_t s : doc_.block_starts) {
            // Two equal starts pass; only a step back is an error.
            if (s < last || !line_start(s))
                fail("block start " + std::to_string(s) + " out of order or not at a line start");
            last = s;
        }
        Checkpoint prev;
        for (const Checkpoint& c : doc_.checkpoints) {
            // The counts say how much of each list came before the checkpoint, so they may stand
            // still but not fall, and can't exceed the final sizes.
            if (!line_start(c.line_start) || c.line_start < prev.line_start || c.blocks < prev.blocks ||
                c.code < prev.code || c.tasks < prev.tasks || c.blocks > doc_.blocks.size() ||
                c.code > doc_.code.size() || c.tasks > doc_.tasks.size())
                fail("checkpoint at " + std::to_string(c.line_start) + " out of order or out of range");
            prev = c;
        }
        return std::move(errors_);
    }

  private:
    void fail(std::string what) { errors_.push_back(std::move(what)); }

    // The end of the source counts when its last byte is a newline: in "a\n" both 0 and 2 are line
    // starts.
    bool line_start(std::uint64_t at) const { return at == 0 || (at <= src_.size() && src_[at - 1] == '\n'); }

    // Checks one text and the spans that tie its byte ranges to the source. Ranges are half-open
    // on both sides.
    void text(std::string_view t, const Spans& spans) {
        if (!base::utf8::is_valid(t))
            fail("text is not UTF-8");
        const SourceSpan* prev = nullptr;
        for (const SourceSpan& s : spans) {
            std::string where = " in span [" + std::to_string(s.source_start) + "," +
                                std::to_string(s.source_end) + ")->[" + std::to_string(s.text_start) + "," +
                                std::to_string(s.text_end) + ")";
            if (s.source_start >= s.source_end || s.text_start >= s.text_end)
                fail("empty range" + where);
            // A span past either end is reported and left out of the remaining checks. It doesn't
            // become prev either, so the next span is compared with the last one that was in
            // range.
            if (s.source_end > src_.size() || s.text_end > t.size()) {
                fail("range past the end" + where);
                continue;
            }
            if (!boundary(src_, s.source_start) || !boundary(src_, s.source_end) ||
                !boundary(t, s.text_start) || !boundary(t, s.text_end))
                fail("offset inside a character" + where);
            // A span that claims to keep its length must map identical bytes, since an offset
            // inside it can then be carried over by plain addition.
            if (s.length_preserving() && src_.substr(s.source_start, s.source_end - s.source_start) !=
                                             t.substr(s.text_start, s.text_end - s.text_start))
                fail("exact span maps different bytes" + where);
            if (prev) {
                // Gaps are fine: [0,6)->[0,6) followed by [7,10)->[6,9) leaves out source byte 6,
                // for example a backslash.
                if (s.source_start < prev->source_end || s.text_start < prev->text_end)
                    fail("spans overlap or go back" + where);
                // Only spans that touch in both source and text count as unmerged. This gives a
                // mapping one form, which the parser tests can compare exactly.
                if (prev->length_preserving() && s.length_preserving() &&
                    prev->source_end == s.source_start && prev->text_end == s.text_start)
                    fail("touching exact spans not merged" + where);
            }
            prev = &s;
        }
    }

    void content(const Inline& in, const Spans& spans) {
        text(in.text, spans);
        for (const Run& r : in.runs) {
            if (r.start >= r.end || r.end > in.text.size() || !boundary(in.text, r.start) ||
                !boundary(in.text, r.end))
                fail("bad run [" + std::to_string(r.start) + "," + std::to_string(r.end) + ")");
            // A link run carries no target itself, so a link with exactly the same range must
            // exist to supply it.
            if (r.style == RunStyle::Link) {
                bool found = false;
                for (const Link& l : in.links)
                    found = found || (l.start == r.start && l.end == r.end);
                if (!found)
                    fail("link run without a link");
            }
        }
        for (const Link& l : in.links)
            if (l.start >= l.end || l.end > in.text.size() || !boundary(in.text, l.start) ||
                !boundary(in.text, l.end))
                fail("bad link [" + std::to_string(l.start) + "," + std::to_string(l.end) + ")");
    }

    // Reports a tree of the wrong kind and returns null, so callers only need to skip the part
    // that reads the tree.
    template <class T>
    const T* as(const SourceTree& t, const char* what) {
        const T* p = std::get_if<T>(&t.value);
        if (!p)
            fail(std::string("tree does not match a ") + what);
        return p;
    }

    // Visits a block before its children, so code blocks are met in document order, which is the
    // order of the code infos.
    void block(const Block& b, const SourceTree& t) {
        switch (b.kind()) {
        case BlockKind::Paragraph:
            if (auto* s = as<SourceTree::InlineSpans>(t, "paragraph"))
                content(std::get<Paragraph>(b.value).content, s->spans);
            break;
        case BlockKind::Heading:
            if (auto* s = as<SourceTree::InlineSpans>(t, "heading"))
                content(std::get<Heading>(b.value).content, s->spans);
            // Checked even when the tree didn't match, as it needs only the block.
            if (std::get<Heading>(b.value).level < 1 || std::get<Heading>(b.value).level > 4)
                fail("heading level out of range");
            break;
        case BlockKind::Code: {
            std::string_view code = std::get<Code>(b.value).text;
            if (auto* s = as<SourceTree::CodeSpans>(t, "code block"))
                text(code, s->spans);
            // The table may be too short. The counter moves on regardless, so run can report the
            // true number of code blocks.
            if (code_ < doc_.code.size()) {
                const CodeInfo& info = doc_.code[code_];
                if (info.text_len != code.size())
                    fail("code info length differs from its block");
                // The complete part is nothing, everything, or ends just before a newline. For
                // "let a = 1\nfoo" the length is 13, and 9 is allowed because byte 9 is the
                // newline.
                if (info.complete_len > info.text_len ||
                    (info.complete_len != info.text_len && info.complete_len != 0 &&
                     code[info.complete_len] != '\n'))
                    fail("code info complete length is not at a line end");
            }
            ++code_;
            break;
        }
        case BlockKind::Diff:
            if (auto* s = as<SourceTree::CodeSpans>(t, "diff"))
                text(std::get<Diff>(b.value).text, s->spans);
            break;
        case BlockKind::Mermaid:
            if (auto* s = as<SourceTree::CodeSpans>(t, "mermaid"))
                text(std::get<Mermaid>(b.value).text, s->spans);
            break;
        case BlockKind::List: {
            const List& l = std::get<List>(b.value);
            auto* s = as<SourceTree::ListTrees>(t, "list");
            if (!s)
                break;
            // A list whose tree doesn't fit is not walked. Its items and the code blocks within
            // stay uncounted, so the totals in run may be reported as well.
            if (s->items.size() != l.items.size()) {
                fail("list tree has another number of items");
                break;
            }
            for (std::size_t i = 0; i < l.items.size(); ++i) {
                ++items_;
                children(l.items[i], s->items[i]);
            }
            break;
        }
        case BlockKind::Quote:
            if (auto* s = as<SourceTree::QuoteTrees>(t, "quote"))
                children(std::get<Quote>(b.value).children, s->children);
            break;
        case BlockKind::Rule:
            // There are no spans to look at; the call is made for the message it leaves on a
            // mismatch.
            as<SourceTree::RuleTree>(t, "rule");
            break;
        case BlockKind::Table: {
            const Table& tb = std::get<Table>(b.value);
            auto* s = as<SourceTree::TableSpans>(t, "table");
            if (!s)
                break;
            // The loops below index the tree with the table's sizes, so the shapes must agree
            // first.
            if (s->header.size() != tb.header.size() || s->rows.size() != tb.rows.size()) {
                fail("table tree has another shape");
                break;
            }
            for (std::size_t i = 0; i < tb.header.size(); ++i)
                content(tb.header[i], s->header[i]);
            for (std::size_t r = 0; r < tb.rows.size(); ++r) {
                // Only this row is skipped; the others are still checked.
                if (s->rows[r].size() != tb.rows[r].size()) {
                    fail("table row tree has another number of cells");
                    continue;
                }
                for (std::size_t i = 0; i < tb.rows[r].size(); ++i)
                    content(tb.rows[r][i], s->rows[r][i]);
            }
            break;
        }
        }
    }

    // Used for quotes and for single list items. Pairs are formed by position, so lists of
    // different length are not walked at all.
    void children(const Blocks& blocks, const SourceTrees& trees) {
        if (blocks.size() != trees.size()) {
            fail("child trees and blocks differ in number");
            return;
        }
        for (std::size_t i = 0; i < blocks.size(); ++i)
            block(blocks[i], trees[i]);
    }

    std::string_view src_;
    const dump::Records doc_; // what the views give
    std::vector<std::string> errors_;
    // Code blocks met so far, which is also the index of the next block's entry in doc_.code.
    std::size_t code_ = 0;
    // List items met so far at all depths, with or without a task box.
    std::size_t items_ = 0;
};

} // namespace

std::vector<std::string> check(std::string_view source, const Document& doc) {
    return Checker(source, doc).run();
}

} // namespace quarn_kit::markdown::invariants
