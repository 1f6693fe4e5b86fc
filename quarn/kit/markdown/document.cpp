#include "quarn/kit/markdown/document.hpp"

#include "base/check.hpp"
#include "quarn/kit/markdown/arena.hpp"

namespace quarn_kit::markdown {

namespace {

using Resource = std::pmr::memory_resource;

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

// A sequence whose items are copied into `to` by `clone`, which takes the item and `to`.
template <class T, class Clone>
std::pmr::vector<T> clone_each(const std::pmr::vector<T>& items, Resource* to, Clone clone) {
    std::pmr::vector<T> out(to);
    out.reserve(items.size());
    for (const T& item : items)
        out.push_back(clone(item, to));
    return out;
}

Block clone_block(const Block& b, Resource* to) {
    switch (b.kind()) {
    case BlockKind::Paragraph:
        return Block{Paragraph{clone_inline(std::get<Paragraph>(b.value).content, to)}};
    case BlockKind::Heading: {
        const Heading& h = std::get<Heading>(b.value);
        return Block{Heading{h.level, clone_inline(h.content, to)}};
    }
    case BlockKind::Code:
        return Block{Code{std::pmr::string(std::get<Code>(b.value).text, to)}};
    case BlockKind::List: {
        const List& l = std::get<List>(b.value);
        List copy{std::pmr::vector<Blocks>(to), l.start};
        copy.items.reserve(l.items.size());
        for (const Blocks& item : l.items)
            copy.items.push_back(clone_blocks(item, to));
        return Block{std::move(copy)};
    }
    case BlockKind::Quote:
        return Block{Quote{clone_blocks(std::get<Quote>(b.value).children, to)}};
    case BlockKind::Rule:
        return Block{Rule{}};
    case BlockKind::Table: {
        const Table& t = std::get<Table>(b.value);
        return Block{Table{std::pmr::vector<Align>(t.aligns, to), clone_inlines(t.header, to),
                           clone_rows(t.rows, to), t.open}};
    }
    case BlockKind::Diff:
        return Block{Diff{std::pmr::string(std::get<Diff>(b.value).text, to)}};
    case BlockKind::Mermaid:
        return Block{Mermaid{std::pmr::string(std::get<Mermaid>(b.value).text, to)}};
    }
    return Block{Rule{}};
}

SourceTree clone_tree(const SourceTree& tree, Resource* to) {
    switch (tree.kind()) {
    case TreeKind::Inline:
        return SourceTree{
            SourceTree::InlineSpans{Spans(std::get<SourceTree::InlineSpans>(tree.value).spans, to)}};
    case TreeKind::Code:
        return SourceTree{
            SourceTree::CodeSpans{Spans(std::get<SourceTree::CodeSpans>(tree.value).spans, to)}};
    case TreeKind::List: {
        const auto& l = std::get<SourceTree::ListTrees>(tree.value);
        SourceTree::ListTrees copy{std::pmr::vector<SourceTrees>(to)};
        copy.items.reserve(l.items.size());
        for (const SourceTrees& item : l.items)
            copy.items.push_back(clone_trees(item, to));
        return SourceTree{std::move(copy)};
    }
    case TreeKind::Quote:
        return SourceTree{
            SourceTree::QuoteTrees{clone_trees(std::get<SourceTree::QuoteTrees>(tree.value).children, to)}};
    case TreeKind::Table: {
        // Nested span sequences are allocator-aware: the copy carries `to` all the way down.
        const auto& t = std::get<SourceTree::TableSpans>(tree.value);
        return SourceTree{SourceTree::TableSpans{std::pmr::vector<Spans>(t.header, to),
                                                 std::pmr::vector<std::pmr::vector<Spans>>(t.rows, to)}};
    }
    case TreeKind::Rule:
        return SourceTree{SourceTree::RuleTree{}};
    }
    return SourceTree{SourceTree::RuleTree{}};
}

} // namespace

SourceTree SourceTree::shifted(std::uint64_t offset, Resource* to) const {
    SourceTree copy = clone_tree(*this, to);
    shift_in_place(copy, offset);
    return copy;
}

Inline clone_inline(const Inline& in, Resource* to) {
    return Inline{std::pmr::string(in.text, to), std::pmr::vector<Run>(in.runs, to),
                  clone_links(in.links, to)};
}

Blocks clone_blocks(const Blocks& blocks, Resource* to) { return clone_each(blocks, to, clone_block); }

std::pmr::vector<Inline> clone_inlines(const std::pmr::vector<Inline>& inlines, Resource* to) {
    return clone_each(inlines, to, clone_inline);
}

std::pmr::vector<Link> clone_links(const std::pmr::vector<Link>& links, Resource* to) {
    return clone_each(links, to, [](const Link& l, Resource* r) {
        return Link{l.start, l.end, std::pmr::string(l.url, r)};
    });
}

std::pmr::vector<Row> clone_rows(const std::pmr::vector<Row>& rows, Resource* to) {
    return clone_each(rows, to, clone_inlines);
}

SourceTrees clone_trees(const SourceTrees& trees, Resource* to) { return clone_each(trees, to, clone_tree); }

Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document::~Document() {
    // The arena goes as a whole: the two block sequences end without their pieces being
    // destroyed one by one, which would walk every block and tree for nothing.
    if (arena_) {
        arena_->close(); // what is left goes back with the arena, some of it to the pool
        std::construct_at(&blocks, arena_.get());
        std::construct_at(&trees, arena_.get());
    }
}

Document::Document(std::size_t arena_bytes)
    : arena_(std::make_unique<Arena>(arena_bytes)), blocks(arena_.get()), code(arena_.get()),
      tasks(arena_.get()), checkpoints(arena_.get()), block_starts(arena_.get()), trees(arena_.get()) {}

Document& Document::operator=(Document&& other) noexcept {
    // Member-wise assignment would free this arena before the pieces in it, and pmr sequences
    // don't take over another arena's pieces on assignment: rebuild in place instead.
    if (this != &other) {
        std::destroy_at(this);
        std::construct_at(this, std::move(other));
    }
    return *this;
}

Document::Document(const Document& other) : Document(std::size_t(4096)) {
    blocks = clone_blocks(other.blocks, arena_.get());
    code = other.code;
    tasks = other.tasks;
    checkpoints = other.checkpoints;
    block_starts = other.block_starts;
    trees = clone_trees(other.trees, arena_.get());
}

Document& Document::operator=(const Document& other) {
    if (this != &other)
        *this = Document(other);
    return *this;
}

std::pmr::memory_resource* Document::resource() const {
    return arena_ ? arena_.get() : blocks.get_allocator().resource();
}

BlockList Document::root() const { return BlockList(blocks, trees); }

namespace {

template <class T>
const T& record(const Block& b) {
    const T* t = std::get_if<T>(&b.value);
    KESTRIN_ASSERT(t, "a block was read as a kind it is not");
    return *t;
}

template <class T>
const T* tree_as(const SourceTree* tree) {
    return tree ? std::get_if<T>(&tree->value) : nullptr;
}

} // namespace

std::uint8_t BlockView::level() const { return record<Heading>(*block_).level; }

InlineView BlockView::content() const {
    const auto* spans = tree_as<SourceTree::InlineSpans>(tree_);
    std::span<const SourceSpan> mapped =
        spans ? std::span<const SourceSpan>(spans->spans) : std::span<const SourceSpan>();
    if (const auto* h = std::get_if<Heading>(&block_->value))
        return InlineView(h->content, mapped);
    return InlineView(record<Paragraph>(*block_).content, mapped);
}

std::string_view BlockView::text() const {
    switch (kind()) {
    case BlockKind::Diff:
        return record<Diff>(*block_).text;
    case BlockKind::Mermaid:
        return record<Mermaid>(*block_).text;
    default:
        return record<Code>(*block_).text;
    }
}

std::span<const SourceSpan> BlockView::code_spans() const {
    const auto* spans = tree_as<SourceTree::CodeSpans>(tree_);
    return spans ? std::span<const SourceSpan>(spans->spans) : std::span<const SourceSpan>();
}

BlockList BlockView::children() const {
    const auto* trees = tree_as<SourceTree::QuoteTrees>(tree_);
    return BlockList(record<Quote>(*block_).children,
                     trees ? std::span<const SourceTree>(trees->children) : std::span<const SourceTree>());
}

std::size_t BlockView::item_count() const { return record<List>(*block_).items.size(); }

BlockList BlockView::item(std::size_t i) const {
    const auto* trees = tree_as<SourceTree::ListTrees>(tree_);
    return BlockList(record<List>(*block_).items[i], trees && i < trees->items.size()
                                                         ? std::span<const SourceTree>(trees->items[i])
                                                         : std::span<const SourceTree>());
}

std::optional<std::uint64_t> BlockView::list_start() const { return record<List>(*block_).start; }

std::span<const Align> BlockView::aligns() const { return record<Table>(*block_).aligns; }

CellList BlockView::header() const {
    const auto* spans = tree_as<SourceTree::TableSpans>(tree_);
    return CellList(record<Table>(*block_).header,
                    spans ? std::span<const Spans>(spans->header) : std::span<const Spans>());
}

std::size_t BlockView::row_count() const { return record<Table>(*block_).rows.size(); }

CellList BlockView::row(std::size_t r) const {
    const auto* spans = tree_as<SourceTree::TableSpans>(tree_);
    return CellList(record<Table>(*block_).rows[r], spans && r < spans->rows.size()
                                                        ? std::span<const Spans>(spans->rows[r])
                                                        : std::span<const Spans>());
}

bool BlockView::open() const { return record<Table>(*block_).open; }

} // namespace quarn_kit::markdown
