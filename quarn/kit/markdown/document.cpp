#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown {

namespace {

void shift_spans(Spans& spans, std::uint64_t offset) {
    for (auto& s : spans) {
        s.source_start += offset;
        s.source_end += offset;
    }
}

void shift_in_place(SourceTree& tree, std::uint64_t offset) {
    if (auto* t = std::get_if<SourceTree::InlineSpans>(&tree.value))
        shift_spans(t->spans, offset);
    else if (auto* c = std::get_if<SourceTree::CodeSpans>(&tree.value))
        shift_spans(c->spans, offset);
    else if (auto* l = std::get_if<SourceTree::ListTrees>(&tree.value))
        for (auto& item : l->items)
            for (auto& child : item)
                shift_in_place(child, offset);
    else if (auto* q = std::get_if<SourceTree::QuoteTrees>(&tree.value))
        for (auto& child : q->children)
            shift_in_place(child, offset);
    else if (auto* tb = std::get_if<SourceTree::TableSpans>(&tree.value)) {
        for (auto& cell : tb->header)
            shift_spans(cell, offset);
        for (auto& row : tb->rows)
            for (auto& cell : row)
                shift_spans(cell, offset);
    }
}

} // namespace

SourceTree SourceTree::shifted(std::uint64_t offset) const {
    SourceTree copy = *this;
    shift_in_place(copy, offset);
    return copy;
}

Blocks clone_blocks(const Blocks& blocks) { return blocks; }
std::vector<Inline> clone_inlines(const std::vector<Inline>& inlines) { return inlines; }
std::vector<Link> clone_links(const std::vector<Link>& links) { return links; }
std::vector<Row> clone_rows(const std::vector<Row>& rows) { return rows; }
SourceTrees clone_trees(const SourceTrees& trees) { return trees; }

} // namespace quarn_kit::markdown
