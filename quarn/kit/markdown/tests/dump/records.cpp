/*
 * Walks a document's views and copies what they show into block records, building each block's
 * source tree in the same step. block adds one block and one tree for each view, so the two
 * sequences match by index at every level. It calls blocks again for list items and quotes.
 * records starts the walk at the root, then copies the sequences kept for the document as a whole.
 */
#include "quarn/kit/markdown/tests/dump/records.hpp"

namespace quarn_kit::markdown::dump {

namespace {

// Leaves the spans out: they belong to the source tree, so callers fetch them separately with
// spans_of.
Inline inline_of(InlineView in) {
    Inline out;
    out.text = in.text();
    out.runs.assign(in.runs().begin(), in.runs().end());
    // Links are built one by one because each url has to be copied into a string of its own.
    for (const LinkView l : in.links())
        out.links.push_back(Link{l.start, l.end, std::pmr::string(l.url)});
    return out;
}

Spans spans_of(std::span<const SourceSpan> spans) { return Spans(spans.begin(), spans.end()); }

// Fills both outputs together, so the spans of row[i] are at spans[i].
void cells(CellList list, Row& row, std::pmr::vector<Spans>& spans) {
    for (const InlineView c : list) {
        row.push_back(inline_of(c));
        spans.push_back(spans_of(c.spans()));
    }
}

// Declared ahead because block and blocks call each other.
void blocks(BlockList list, Blocks& out, SourceTrees& trees);

void block(BlockView b, Blocks& out, SourceTrees& trees) {
    switch (b.kind()) {
    case BlockKind::Paragraph:
        out.push_back(Block{Paragraph{inline_of(b.content())}});
        trees.push_back(SourceTree{SourceTree::InlineSpans{spans_of(b.content().spans())}});
        break;
    case BlockKind::Heading:
        out.push_back(Block{Heading{b.level(), inline_of(b.content())}});
        trees.push_back(SourceTree{SourceTree::InlineSpans{spans_of(b.content().spans())}});
        break;
    // Code, diff and mermaid differ only in the block record; their trees are all CodeSpans.
    case BlockKind::Code:
        out.push_back(Block{Code{std::pmr::string(b.text())}});
        trees.push_back(SourceTree{SourceTree::CodeSpans{spans_of(b.code_spans())}});
        break;
    case BlockKind::Diff:
        out.push_back(Block{Diff{std::pmr::string(b.text())}});
        trees.push_back(SourceTree{SourceTree::CodeSpans{spans_of(b.code_spans())}});
        break;
    case BlockKind::Mermaid:
        out.push_back(Block{Mermaid{std::pmr::string(b.text())}});
        trees.push_back(SourceTree{SourceTree::CodeSpans{spans_of(b.code_spans())}});
        break;
    case BlockKind::List: {
        List l;
        l.start = b.list_start();
        SourceTree::ListTrees t;
        for (std::size_t i = 0; i < b.item_count(); ++i) {
            // The entry is added first and filled in place. An item without blocks thus still has
            // an empty entry on both sides, and the recursive call only grows the item's own
            // vectors, so the references stay valid.
            l.items.emplace_back();
            t.items.emplace_back();
            blocks(b.item(i), l.items.back(), t.items.back());
        }
        out.push_back(Block{std::move(l)});
        trees.push_back(SourceTree{std::move(t)});
        break;
    }
    case BlockKind::Quote: {
        Quote q;
        SourceTree::QuoteTrees t;
        blocks(b.children(), q.children, t.children);
        out.push_back(Block{std::move(q)});
        trees.push_back(SourceTree{std::move(t)});
        break;
    }
    case BlockKind::Rule:
        out.push_back(Block{Rule{}});
        trees.push_back(SourceTree{SourceTree::RuleTree{}});
        break;
    case BlockKind::Table: {
        Table t;
        t.aligns.assign(b.aligns().begin(), b.aligns().end());
        t.open = b.open();
        SourceTree::TableSpans s;
        // The header is kept apart from the rows, so rows[0] is the first body row.
        cells(b.header(), t.header, s.header);
        for (std::size_t r = 0; r < b.row_count(); ++r) {
            t.rows.emplace_back();
            s.rows.emplace_back();
            cells(b.row(r), t.rows.back(), s.rows.back());
        }
        out.push_back(Block{std::move(t)});
        trees.push_back(SourceTree{std::move(s)});
        break;
    }
    }
}

void blocks(BlockList list, Blocks& out, SourceTrees& trees) {
    for (const BlockView b : list)
        block(b, out, trees);
}

} // namespace

// The records' containers allocate from the default memory resource in force during this call.
Records records(const Document& doc) {
    Records r;
    blocks(doc.root(), r.blocks, r.trees);
    r.code.assign(doc.code.begin(), doc.code.end());
    r.tasks.assign(doc.tasks.begin(), doc.tasks.end());
    for (std::size_t i = 0; i < doc.checkpoint_count(); ++i)
        r.checkpoints.push_back(doc.checkpoint(i));
    // Only root blocks have a start here, so block_starts, blocks and trees have the same length.
    for (std::size_t i = 0; i < doc.root().size(); ++i)
        r.block_starts.push_back(doc.block_start(i));
    return r;
}

} // namespace quarn_kit::markdown::dump
