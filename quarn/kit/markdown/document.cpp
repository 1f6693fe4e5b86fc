/*
 * Keeps a parsed markdown document as flat pools of nodes, text, runs and spans, and reads it back
 * through light views. A node records only where its pieces start, and they end where the next
 * node's start, so content has to be added right after its node. Facts that only some nodes have
 * (child lists, tables, list starts, links) sit in side sequences sorted by node number and are
 * found by binary search. Blocks come in as finished trees, piece by piece between an open call
 * and `close`, or copied from another document by `append_blocks`. Line starts come from the
 * checkpoints, with exceptions stored where those don't give them.
 */
#include "quarn/kit/markdown/document.hpp"

#include <algorithm>
#include <type_traits>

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

// Walks the whole tree, through list items and quotes down to the leaves. A rule has no spans, so
// it matches no branch and stays as it is.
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
        // Header and body cells are kept apart, so both need their own pass.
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
    // The resource is passed explicitly because a plain copy of a pmr sequence takes the default
    // resource, not the source's, and the pieces would end up outside `to`.
    std::pmr::vector<T> out(to);
    out.reserve(items.size());
    for (const T& item : items)
        out.push_back(clone(item, to));
    return out;
}

// Copies a block and everything below it into `to`. Lists and quotes recurse through clone_blocks,
// so the depth of the calls follows the nesting of the document.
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
        // The items sequence is created empty on `to` first, then filled, so that both the list
        // and each item's blocks use the same resource.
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
        // `open` and `columns` are plain values and go along unchanged; the three sequences are
        // rebuilt in `to`.
        return Block{Table{std::pmr::vector<Align>(t.aligns, to), clone_inlines(t.header, to),
                           clone_rows(t.rows, to), t.open, t.columns}};
    }
    case BlockKind::Diff:
        return Block{Diff{std::pmr::string(std::get<Diff>(b.value).text, to)}};
    case BlockKind::Mermaid:
        return Block{Mermaid{std::pmr::string(std::get<Mermaid>(b.value).text, to)}};
    }
    // Reached only for a kind that no case above handles, which then becomes a rule.
    return Block{Rule{}};
}

// Follows the same pattern as clone_block for the span trees that run parallel to the blocks.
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
        // As with list blocks, the outer sequence is bound to `to` before its items are cloned
        // into it.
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

// The copy is made first and then shifted, so this tree keeps its own offsets.
SourceTree SourceTree::shifted(std::uint64_t offset, Resource* to) const {
    SourceTree copy = clone_tree(*this, to);
    shift_in_place(copy, offset);
    return copy;
}

Inline clone_inline(const Inline& in, Resource* to) {
    // Runs are copied as values by the sequence's own constructor, while links own their URL
    // strings and need clone_links.
    return Inline{std::pmr::string(in.text, to), std::pmr::vector<Run>(in.runs, to),
                  clone_links(in.links, to)};
}

Blocks clone_blocks(const Blocks& blocks, Resource* to) { return clone_each(blocks, to, clone_block); }

std::pmr::vector<Inline> clone_inlines(const std::pmr::vector<Inline>& inlines, Resource* to) {
    return clone_each(inlines, to, clone_inline);
}

std::pmr::vector<Link> clone_links(const std::pmr::vector<Link>& links, Resource* to) {
    // The positions are copied as numbers; only the URL has storage of its own to place in the
    // target resource.
    return clone_each(links, to, [](const Link& l, Resource* r) {
        return Link{l.start, l.end, std::pmr::string(l.url, r)};
    });
}

std::pmr::vector<Row> clone_rows(const std::pmr::vector<Row>& rows, Resource* to) {
    // A row is itself a sequence of inlines, so clone_inlines serves as the per-item copier here.
    return clone_each(rows, to, clone_inlines);
}

SourceTrees clone_trees(const SourceTrees& trees, Resource* to) { return clone_each(trees, to, clone_tree); }

// Such a document has no arena, and its pools use the default memory resource.
Document::Document() = default;
Document::Document(Document&&) noexcept = default;
// This body runs before the members are destroyed, so the arena is already closed when the pools
// hand back their memory. A default-built or moved-from document holds no arena, hence the test.
Document::~Document() {
    // The arena goes as a whole; what is freed into it from here on stays until then.
    if (arena_)
        arena_->close();
}

// Members are initialised in declaration order, so `arena_` has to be declared ahead of the pools
// that take its pointer here. The same order makes it the last of them to be destroyed.
Document::Document(std::size_t arena_bytes)
    : arena_(std::make_unique<Arena>(arena_bytes)), nodes_(arena_.get()), roots_(arena_.get()),
      kids_(arena_.get()), groups_(arena_.get()), text_(arena_.get()), runs_(arena_.get()),
      spans_(arena_.get()), links_(arena_.get()), node_links_(arena_.get()), tables_(arena_.get()),
      aligns_(arena_.get()), list_starts_(arena_.get()), checkpoints_(arena_.get()),
      code_changes_(arena_.get()), task_changes_(arena_.get()), start_exceptions_(arena_.get()),
      code(arena_.get()), tasks(arena_.get()) {}

Document& Document::operator=(Document&& other) noexcept {
    // Member-wise assignment would free this arena before the pieces in it, and pmr sequences
    // don't take over another arena's pieces on assignment: rebuild in place instead.
    if (this != &other) {
        // The self-assignment test above matters, as this would otherwise destroy the source. The
        // move constructor is noexcept, so nothing can throw between the two steps and leave a
        // destroyed object behind.
        std::destroy_at(this);
        std::construct_at(this, std::move(other));
    }
    return *this;
}

// Sizes the new arena from what the source holds: 1000 bytes of text and 50 nodes ask for 1000 +
// 800 + 4096 = 5896 bytes, capped at one chunk. The pools are then copied one by one, so a pool
// added to the class needs a line here too.
Document::Document(const Document& other)
    : Document(std::size_t(
          std::min<std::size_t>(other.text_.size() + 16 * other.nodes_.size() + 4096, Arena::CHUNK_BYTES))) {
    nodes_.assign(other.nodes_.begin(), other.nodes_.end());
    roots_.assign(other.roots_.begin(), other.roots_.end());
    kids_.assign(other.kids_.begin(), other.kids_.end());
    groups_.assign(other.groups_.begin(), other.groups_.end());
    text_.assign(other.text_);
    runs_.assign(other.runs_.begin(), other.runs_.end());
    spans_.assign(other.spans_.begin(), other.spans_.end());
    // Links own strings, so they are rebuilt in this arena. The result uses the same resource as
    // `links_`, which lets the assignment take over its storage.
    links_ = clone_links(other.links_, arena_.get());
    node_links_.assign(other.node_links_.begin(), other.node_links_.end());
    tables_.assign(other.tables_.begin(), other.tables_.end());
    aligns_.assign(other.aligns_.begin(), other.aligns_.end());
    list_starts_.assign(other.list_starts_.begin(), other.list_starts_.end());
    checkpoints_.assign(other.checkpoints_.begin(), other.checkpoints_.end());
    code_changes_.assign(other.code_changes_.begin(), other.code_changes_.end());
    task_changes_.assign(other.task_changes_.begin(), other.task_changes_.end());
    start_exceptions_.assign(other.start_exceptions_.begin(), other.start_exceptions_.end());
    code.assign(other.code.begin(), other.code.end());
    tasks.assign(other.tasks.begin(), other.tasks.end());
}

// The copy is completed in a temporary before anything here changes, so a failed copy leaves this
// document as it was.
Document& Document::operator=(const Document& other) {
    if (this != &other)
        *this = Document(other);
    return *this;
}

// Without an arena the answer is the resource the pools were built with, so strings added later
// sit beside the pools' own storage.
std::pmr::memory_resource* Document::resource() const {
    return arena_ ? arena_.get() : nodes_.get_allocator().resource();
}

BlockList Document::root() const { return BlockList(*this, roots_); }

namespace {

// The entry for `key` in a sequence sorted by `field`, or null.
template <class T, class F>
const T* find_by(std::span<const T> items, std::uint64_t key, F field) {
    // lower_bound stops at the first entry not below `key`, which may belong to a larger one, so
    // the match is checked before it is returned. Field values are widened to 64 bits to compare
    // with the key.
    auto it = std::lower_bound(items.begin(), items.end(), key, [&](const T& item, std::uint64_t k) {
        return std::uint64_t(field(item)) < k;
    });
    return it != items.end() && std::uint64_t(field(*it)) == key ? &*it : nullptr;
}

// The count of the last change at or before checkpoint `at`.
template <class Changes>
std::uint64_t count_at(const Changes& changes, std::uint64_t at) {
    // With changes {at 2, count 1} and {at 5, count 3}, checkpoint 4 gives 1 and checkpoint 5
    // gives 3. Before the first change the count is 0, the same start value add_checkpoint
    // assumes.
    auto it = std::upper_bound(changes.begin(), changes.end(), at,
                               [](std::uint64_t k, const auto& c) { return k < std::uint64_t(c.at); });
    return it == changes.begin() ? 0 : std::uint64_t(std::prev(it)->count);
}

} // namespace

// Exceptions are looked up first, because note_start stores one exactly where the last checkpoint
// did not give the block's start.
std::uint64_t Document::block_start(std::size_t i) const {
    if (const Change* e =
            find_by(std::span<const Change>(start_exceptions_), i, [](const Change& c) { return c.at; }))
        return e->count;
    // The last checkpoint whose block count is i.
    auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), i,
                               [](std::uint64_t k, const Mark& m) { return k < std::uint64_t(m.blocks); });
    // Several checkpoints can share a block count: with counts 0, 1, 1, 2 and i = 1 the third one
    // is used. This relies on the counts never falling from one checkpoint to the next.
    KESTRIN_ASSERT(it != checkpoints_.begin() && std::prev(it)->blocks == i,
                   "a root block has no line start");
    return std::prev(it)->line_start;
}

// Puts a full checkpoint together from the stored mark and the two change lists, which hold an
// entry only where a count changed.
Checkpoint Document::checkpoint(std::size_t i) const {
    return {checkpoints_[i].line_start, checkpoints_[i].blocks, count_at(code_changes_, i),
            count_at(task_changes_, i)};
}

// Stores the line start and block count each time, but the code and task counts only when they
// differ from the last ones. Code counts of 0, 0, 1, 1 leave a single change, {2, 1}.
void Document::add_checkpoint(const Checkpoint& c) {
    // The last change of each count is what the last checkpoint holds.
    const std::size_t i = checkpoints_.size();
    const std::uint64_t code_now = code_changes_.empty() ? 0 : std::uint64_t(code_changes_.back().count);
    const std::uint64_t tasks_now = task_changes_.empty() ? 0 : std::uint64_t(task_changes_.back().count);
    checkpoints_.push_back({c.line_start, c.blocks});
    if (c.code != code_now)
        code_changes_.push_back({i, c.code});
    if (c.tasks != tasks_now)
        task_changes_.push_back({i, c.tasks});
}

// ---- storage ----

Document::Range Document::text_range(std::size_t node) const {
    // A node ends where the next one starts, and the last node at the end of the pool. With text
    // starts 0, 5, 5 and a pool of 9 bytes, node 0 has 0 to 5, node 1 is empty and node 2 has 5 to
    // 9.
    return {nodes_[node].text,
            node + 1 < nodes_.size() ? std::uint64_t(nodes_[node + 1].text) : text_.size()};
}
Document::Range Document::run_range(std::size_t node) const {
    return {nodes_[node].runs,
            node + 1 < nodes_.size() ? std::uint64_t(nodes_[node + 1].runs) : runs_.size()};
}
Document::Range Document::span_range(std::size_t node) const {
    return {nodes_[node].spans,
            node + 1 < nodes_.size() ? std::uint64_t(nodes_[node + 1].spans) : spans_.size()};
}

std::string_view Document::node_text(std::size_t node) const {
    // The result points into the pool, so it must not be kept across calls that add text to the
    // document.
    const Range r = text_range(node);
    return std::string_view(text_).substr(r.begin, r.end - r.begin);
}
std::span<const Run> Document::node_runs(std::size_t node) const {
    const Range r = run_range(node);
    return std::span<const Run>(runs_).subspan(r.begin, r.end - r.begin);
}
std::span<const SourceSpan> Document::node_spans(std::size_t node) const {
    const Range r = span_range(node);
    return std::span<const SourceSpan>(spans_).subspan(r.begin, r.end - r.begin);
}
std::span<const Link> Document::node_links(std::size_t node) const {
    const std::span<const NodeLinks> all(node_links_);
    // Only nodes with links have an entry here, so no entry means an empty result and not an
    // error.
    const NodeLinks* at = find_by(all, node, [](const NodeLinks& n) { return n.node; });
    if (!at)
        return {};
    // The links of this node run up to the first link of the next entry, or to the end of the pool
    // for the last entry. The pointer difference turns the found entry back into its index.
    const std::size_t next = std::size_t(at - all.data()) + 1;
    const std::uint64_t end = next < all.size() ? std::uint64_t(all[next].first) : links_.size();
    return std::span<const Link>(links_).subspan(at->first, end - at->first);
}

const Document::Group& Document::group(std::size_t node) const {
    // Containers alone have a group, so asking for one on a leaf node fails the assertion below.
    const Group* g = find_by(std::span<const Group>(groups_), node, [](const Group& g) { return g.node; });
    KESTRIN_ASSERT(g, "a block was read as a kind it is not");
    return *g;
}

const Document::TableInfo& Document::table(std::size_t node) const {
    const TableInfo* t =
        find_by(std::span<const TableInfo>(tables_), node, [](const TableInfo& t) { return t.node; });
    KESTRIN_ASSERT(t, "a block was read as a kind it is not");
    return *t;
}

// Gives only the children that are stored. For a table row that can be fewer than the group's
// `count`, since empty cells at the end are left out.
std::span<const Offset> Document::kids(const Group& g) const {
    return std::span<const Offset>(kids_).subspan(g.kids, g.stored);
}

std::size_t Document::add_node(std::uint8_t kind) {
    // Node counts and pool offsets stay in range: the parser's size cap sees to that.
    KESTRIN_ASSERT(nodes_.size() + 1 < Offset::MAX_OFFSET && text_.size() < Offset::MAX_OFFSET &&
                       spans_.size() < Offset::MAX_OFFSET && runs_.size() < Offset::MAX_OFFSET,
                   "a document outgrew its offsets");
    // The pools' present sizes become the new node's starts, so whatever is appended until the
    // next add_node belongs to this one. For headings the high four bits of `kind` carry the
    // level.
    nodes_.push_back({kind, text_.size(), runs_.size(), spans_.size()});
    return nodes_.size() - 1;
}

// Appends to the most recent node, whichever that is, so it must directly follow the add_node call
// it is meant for.
void Document::add_content(std::string_view text, std::span<const Run> runs, std::span<const Link> links,
                           std::span<const SourceSpan> spans) {
    text_.append(text);
    runs_.insert(runs_.end(), runs.begin(), runs.end());
    spans_.insert(spans_.end(), spans.begin(), spans.end());
    if (!links.empty()) {
        // Recorded before the links go in, so that `links_.size()` is the index of the first of
        // them.
        node_links_.push_back({nodes_.size() - 1, links_.size()});
        for (const Link& l : links)
            links_.push_back(Link{l.start, l.end, std::pmr::string(l.url, resource())});
    }
}

// Makes a container node and sets aside its child slots before any descendant is written. The
// return value is an index and not a pointer, because `kids_` can move when nested groups grow it.
std::size_t Document::write_group(std::uint8_t kind, std::size_t count) {
    const std::size_t node = add_node(kind);
    groups_.push_back({node, kids_.size(), count, count});
    kids_.resize(kids_.size() + count);
    return groups_.back().kids;
}

void Document::write_blocks(std::size_t kids, const Blocks& blocks, const SourceTrees* trees) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The block about to be written gets the next node number, so its slot is filled before
        // the call. Afterwards `nodes_.size()` would already be past its descendants.
        kids_[kids + i] = nodes_.size();
        // A missing or shorter tree list gives null, and the block is then stored without source
        // spans.
        write_block(blocks[i], trees && i < trees->size() ? &(*trees)[i] : nullptr);
    }
}

void Document::write_cells(const std::pmr::vector<Inline>& cells, const std::pmr::vector<Spans>* spans,
                           std::size_t columns) {
    auto spans_of = [&](std::size_t i) {
        return spans && i < spans->size() ? std::span<const SourceSpan>((*spans)[i])
                                          : std::span<const SourceSpan>();
    };
    // Empty cells at the end of a row are not kept: the row still counts them.
    std::size_t stored = cells.size();
    // Only the tail is trimmed. In a row of three cells "a", "", "" one is stored and three are
    // counted, while an empty cell between two filled ones is kept so that positions hold. A cell
    // with spans also stays, even without text.
    while (stored > 0 && cells[stored - 1].text.empty() && cells[stored - 1].runs.empty() &&
           cells[stored - 1].links.empty() && spans_of(stored - 1).empty())
        --stored;
    const std::size_t row = add_node(TABLE_ROW);
    // A row shorter than the table still counts up to `columns`, and a longer one keeps its own
    // length.
    groups_.push_back({row, kids_.size(), stored, std::max(cells.size(), columns)});
    const std::size_t kids = kids_.size();
    kids_.resize(kids + stored);
    for (std::size_t i = 0; i < stored; ++i) {
        // Each cell's content goes in right after its node, before the next cell opens; adding all
        // the nodes first would give every text to the last.
        kids_[kids + i] = add_node(CELL);
        add_content(cells[i].text, cells[i].runs, cells[i].links, spans_of(i));
    }
}

void Document::write_block(const Block& b, const SourceTree* tree) {
    // Gives null both when there is no tree and when the tree is of another kind, so a mismatch
    // leaves the spans empty instead of failing.
    auto tree_as = [&]<class T>(std::type_identity<T>) {
        return tree ? std::get_if<T>(&tree->value) : nullptr;
    };
    const std::uint8_t kind = std::uint8_t(b.kind());
    switch (b.kind()) {
    case BlockKind::Paragraph:
    case BlockKind::Heading: {
        const Inline& in = b.kind() == BlockKind::Heading ? std::get<Heading>(b.value).content
                                                          : std::get<Paragraph>(b.value).content;
        const std::uint8_t level = b.kind() == BlockKind::Heading ? std::get<Heading>(b.value).level : 0;
        // The kind sits in the low four bits and the level above it, so a level 2 heading adds
        // 0x20. A paragraph passes level 0 and leaves the high bits clear.
        add_node(std::uint8_t(kind | level << 4));
        const auto* spans = tree_as(std::type_identity<SourceTree::InlineSpans>{});
        add_content(in.text, in.runs, in.links,
                    spans ? std::span<const SourceSpan>(spans->spans) : std::span<const SourceSpan>());
        break;
    }
    case BlockKind::Code:
    case BlockKind::Diff:
    case BlockKind::Mermaid: {
        add_node(kind);
        // The three kinds differ only in their tag: each stores one raw text without runs or
        // links, and takes its spans from the same tree kind.
        const std::string_view text =
            b.kind() == BlockKind::Code   ? std::string_view(std::get<Code>(b.value).text)
            : b.kind() == BlockKind::Diff ? std::string_view(std::get<Diff>(b.value).text)
                                          : std::string_view(std::get<Mermaid>(b.value).text);
        const auto* spans = tree_as(std::type_identity<SourceTree::CodeSpans>{});
        add_content(text, {}, {},
                    spans ? std::span<const SourceSpan>(spans->spans) : std::span<const SourceSpan>());
        break;
    }
    case BlockKind::Rule:
        add_node(kind);
        break;
    case BlockKind::Quote: {
        const Blocks& children = std::get<Quote>(b.value).children;
        const std::size_t kids = write_group(kind, children.size());
        const auto* trees = tree_as(std::type_identity<SourceTree::QuoteTrees>{});
        write_blocks(kids, children, trees ? &trees->children : nullptr);
        break;
    }
    case BlockKind::List: {
        const List& l = std::get<List>(b.value);
        // The list's node does not exist yet, but write_group adds it next, so `nodes_.size()` is
        // already its number. An unset start stores nothing, and list_start() then returns
        // nullopt.
        if (l.start)
            list_starts_.push_back({*l.start, nodes_.size()});
        const std::size_t kids = write_group(kind, l.items.size());
        const auto* trees = tree_as(std::type_identity<SourceTree::ListTrees>{});
        for (std::size_t i = 0; i < l.items.size(); ++i) {
            // Each item is a container node of its own, between the list and the item's blocks,
            // which is why reading an item takes two lookups.
            kids_[kids + i] = nodes_.size();
            const std::size_t item_kids = write_group(ITEM, l.items[i].size());
            write_blocks(item_kids, l.items[i],
                         trees && i < trees->items.size() ? &trees->items[i] : nullptr);
        }
        break;
    }
    case BlockKind::Table: {
        const Table& t = std::get<Table>(b.value);
        // Written just before the table's node is added, so the node number and the index of the
        // first alignment are the present sizes.
        tables_.push_back({nodes_.size(), aligns_.size(), t.aligns.size(), t.open});
        aligns_.insert(aligns_.end(), t.aligns.begin(), t.aligns.end());
        // The header is stored as child 0 and body row r as child r + 1, so the group counts one
        // more than the body rows.
        const std::size_t kids = write_group(kind, 1 + t.rows.size());
        const auto* spans = tree_as(std::type_identity<SourceTree::TableSpans>{});
        kids_[kids] = nodes_.size();
        write_cells(t.header, spans ? &spans->header : nullptr, t.columns);
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            kids_[kids + 1 + r] = nodes_.size();
            // Body rows beyond the ones the span tree covers are written without spans.
            write_cells(t.rows[r], spans && r < spans->rows.size() ? &spans->rows[r] : nullptr, t.columns);
        }
        break;
    }
    }
}

// Registers the block about to be written as a root, so it must run before the block's first node
// is added: the root number is the node count at this moment.
void Document::note_start(std::uint64_t start) {
    const std::size_t i = roots_.size();
    // The start can be read back from the last checkpoint only if that checkpoint was made at this
    // very block index and line start. Anything else, including a document without checkpoints,
    // needs an exception.
    const bool derived =
        !checkpoints_.empty() && checkpoints_.back().blocks == i && checkpoints_.back().line_start == start;
    if (!derived)
        start_exceptions_.push_back({i, start});
    roots_.push_back(nodes_.size());
}

void Document::add_block(const Block& block, const SourceTree* tree, std::uint64_t start) {
    note_start(start);
    write_block(block, tree);
}

// Adds a root paragraph or heading from buffers that may be taken over, so the caller must not
// count on `content.text`, `content.runs` or `spans` afterwards.
void Document::add_inline_block(BlockKind kind, std::uint8_t level, Inline& content, Spans& spans,
                                std::uint64_t start) {
    note_start(start);
    add_node(std::uint8_t(std::uint8_t(kind) | (kind == BlockKind::Heading ? level << 4 : 0)));
    // A first piece longer than its pool was sized for is taken whole: its storage is already
    // the document's, and a copy would hold it twice.
    auto take = [this](auto& pool, auto& buffer) {
        // The pool must be empty, as the node's starts are counted from 0 then, and both must
        // share one resource, as moving between resources would copy anyway. Otherwise the
        // buffer's items are appended.
        if (pool.empty() && buffer.capacity() > pool.capacity() &&
            buffer.get_allocator().resource() == resource())
            pool = std::move(buffer);
        else
            pool.insert(pool.end(), buffer.begin(), buffer.end());
    };
    take(text_, content.text);
    take(runs_, content.runs);
    take(spans_, spans);
    // Links are copied one by one even when the text was taken whole, and only after their first
    // index is noted.
    if (!content.links.empty()) {
        node_links_.push_back({nodes_.size() - 1, links_.size()});
        for (const Link& l : content.links)
            links_.push_back(Link{l.start, l.end, std::pmr::string(l.url, resource())});
    }
}

std::size_t Document::add_leaf(BlockKind kind, std::uint8_t level, std::string_view text,
                               std::span<const Run> runs, std::span<const Link> links,
                               std::span<const SourceSpan> spans) {
    // Adds no root: the returned node number is for the caller to list when it closes the
    // surrounding container.
    const std::size_t node =
        add_node(std::uint8_t(std::uint8_t(kind) | (kind == BlockKind::Heading ? level << 4 : 0)));
    add_content(text, runs, links, spans);
    return node;
}

std::size_t Document::add_cell(std::string_view text, std::span<const Run> runs, std::span<const Link> links,
                               std::span<const SourceSpan> spans) {
    // Cells trimmed from a row's end should not be added here; the row's count passed to `close`
    // covers them.
    const std::size_t node = add_node(CELL);
    add_content(text, runs, links, spans);
    return node;
}

// Only sets capacity, so denser text still fits by growing the pools. A source of 5600 bytes
// reserves 466 nodes, 400 spans, 350 child slots, 200 groups, 140 runs, and 100 each of
// checkpoints and roots.
void Document::reserve_for(std::size_t source_bytes) {
    // Source bytes per piece in ordinary card text (headings, lists, tables, code and prose),
    // rounded down so such text fits.
    const std::size_t b = source_bytes;
    text_.reserve(b);
    nodes_.reserve(b / 12);
    spans_.reserve(b / 14);
    kids_.reserve(b / 16);
    groups_.reserve(b / 28);
    runs_.reserve(b / 40);
    checkpoints_.reserve(b / 56);
    roots_.reserve(b / 56);
}

Document::Open Document::open_group(std::uint8_t kind) {
    const std::size_t node = add_node(kind);
    // The child range is a placeholder until `close` fills it in. The group is pushed now, not at
    // closing, because `groups_` has to stay sorted by node number for the binary search.
    groups_.push_back({node, kids_.size(), 0, 0});
    return {node, groups_.size() - 1};
}

Document::Open Document::open_quote() { return open_group(std::uint8_t(BlockKind::Quote)); }

Document::Open Document::open_list(std::optional<std::uint64_t> start) {
    // Stored ahead of open_group, while `nodes_.size()` is still the number the list's node will
    // get.
    if (start)
        list_starts_.push_back({*start, nodes_.size()});
    return open_group(std::uint8_t(BlockKind::List));
}

Document::Open Document::open_item() { return open_group(ITEM); }

Document::Open Document::open_table(std::span<const Align> aligns) {
    // The table begins as not open; set_last_table_open can change that later. As in write_block,
    // the entry comes before the node it names.
    tables_.push_back({nodes_.size(), aligns_.size(), aligns.size(), false});
    aligns_.insert(aligns_.end(), aligns.begin(), aligns.end());
    return open_group(std::uint8_t(BlockKind::Table));
}

Document::Open Document::open_row() { return open_group(TABLE_ROW); }

void Document::close(const Open& open, std::span<const Offset> kids, std::size_t count) {
    // Children are listed when their container closes, so an inner container's list comes
    // before its parent's; a root block's lists still sit together, which append_blocks needs.
    KESTRIN_ASSERT(open.group < groups_.size() && groups_[open.group].node == open.node,
                   "a container was closed twice or out of its document");
    KESTRIN_ASSERT(kids_.size() + kids.size() < Offset::MAX_OFFSET, "a document outgrew its offsets");
    // The count is at least the number of children passed, and can be larger for a row whose empty
    // end cells were left out. `kids_.size()` is read before the insert, so it is the start of
    // this list.
    groups_[open.group] = {open.node, kids_.size(), kids.size(), std::max(count, kids.size())};
    kids_.insert(kids_.end(), kids.begin(), kids.end());
}

void Document::set_last_table_open(bool open) {
    KESTRIN_ASSERT(!tables_.empty(), "no table to mark");
    // Tables are stored in the order they were opened, so this is the one opened last.
    tables_.back().open = open;
}

// Undoes the last root block by cutting each pool back to where the block's node began. A
// paragraph or heading is a single node without a child list, which is why only those two are
// accepted.
void Document::drop_last_block() {
    KESTRIN_ASSERT(!roots_.empty(), "no block to drop");
    const std::size_t n = roots_.back();
    // The mask removes a heading's level, which shares the byte with the kind.
    const BlockKind kind = BlockKind(nodes_[n].kind & 0x0F);
    KESTRIN_ASSERT(kind == BlockKind::Paragraph || kind == BlockKind::Heading,
                   "only a text block is dropped");
    // The starts are read from the node itself, so the pools have to be cut before `nodes_` is.
    text_.resize(nodes_[n].text);
    runs_.resize(nodes_[n].runs);
    spans_.resize(nodes_[n].spans);
    // The last link entry may belong to an earlier block, and is removed only if it names this
    // node.
    if (!node_links_.empty() && node_links_.back().node == n) {
        links_.resize(node_links_.back().first);
        node_links_.pop_back();
    }
    nodes_.resize(n);
    roots_.pop_back();
    // After the pop, `roots_.size()` is the index the dropped block had, so this matches its
    // exception and no other.
    if (!start_exceptions_.empty() && start_exceptions_.back().at == roots_.size())
        start_exceptions_.pop_back();
}

// Copies root blocks `first` up to but not including `last`, moving source positions by `shift`.
// The pools are copied as ranges and every stored index is rebased. `from` has to be another
// document, since its sequences are read while these grow.
void Document::append_blocks(const Document& from, std::size_t first, std::size_t last, std::uint64_t shift) {
    if (first >= last)
        return;
    const std::size_t n0 = from.roots_[first];
    // A root's descendants follow it directly in node order, so the blocks cover the nodes from
    // the first root up to the root after the last one, or to the end.
    const std::size_t n1 = last < from.roots_.size() ? std::size_t(from.roots_[last]) : from.nodes_.size();
    // For the position past the last node this makes one whose starts are the pool sizes, so the
    // final range needs no special case.
    const auto starts = [&](std::size_t n) {
        return n < from.nodes_.size() ? from.nodes_[n]
                                      : Node{0, from.text_.size(), from.runs_.size(), from.spans_.size()};
    };
    const Node a = starts(n0), z = starts(n1);
    // If `n0` is larger than the node count here the subtraction wraps around, and adding it to an
    // old number wraps back: with 3 nodes here and n0 = 10, node 12 becomes 5.
    const std::uint64_t node_shift = nodes_.size() - n0;
    // Noted before anything is appended, as they are the bases for all the copied nodes.
    const std::uint64_t text_at = text_.size(), runs_at = runs_.size(), spans_at = spans_.size();
    for (std::size_t n = n0; n < n1; ++n) {
        const Node& f = from.nodes_[n];
        // An old text start of 40, with the range starting at 30 and 100 bytes already here,
        // becomes 40 - 30 + 100 = 110.
        nodes_.push_back(
            {f.kind, f.text - a.text + text_at, f.runs - a.runs + runs_at, f.spans - a.spans + spans_at});
    }
    text_.append(std::string_view(from.text_).substr(a.text, z.text - a.text));
    runs_.insert(runs_.end(), from.runs_.begin() + a.runs, from.runs_.begin() + z.runs);
    for (std::size_t s = a.spans; s < z.spans; ++s) {
        SourceSpan span = from.spans_[s];
        span.source_start += shift;
        span.source_end += shift;
        spans_.push_back(span);
    }
    for (std::size_t i = first; i < last; ++i) {
        // An exception's `count` is a line start, so it moves with `shift`. Blocks without one
        // take their start from a checkpoint, and none are added here: the caller has to supply it
        // before block_start is asked.
        if (const Change* e = find_by(std::span<const Change>(from.start_exceptions_), i,
                                      [](const Change& c) { return c.at; }))
            start_exceptions_.push_back({roots_.size(), e->count + shift});
        roots_.push_back(from.roots_[i] + node_shift);
    }
    // Containers, with their children's ranges.
    auto in_range = [&](const auto& items, auto node_of) {
        // The side sequences are sorted by node, so two searches cut out the entries from `n0` up
        // to but not including `n1`.
        auto lo = std::lower_bound(items.begin(), items.end(), n0, [&](const auto& x, std::uint64_t k) {
            return std::uint64_t(node_of(x)) < k;
        });
        auto hi = std::lower_bound(lo, items.end(), n1, [&](const auto& x, std::uint64_t k) {
            return std::uint64_t(node_of(x)) < k;
        });
        return std::pair(lo, hi);
    };
    const auto [g0, g1] = in_range(from.groups_, [](const Group& g) { return g.node; });
    if (g0 != g1) {
        // The blocks' child lists lie together, though not in node order: a parser closes an
        // inner container (and lists its children) before its parent.
        std::uint64_t k0 = g0->kids, k1 = k0;
        for (auto g = g0; g != g1; ++g) {
            k0 = std::min<std::uint64_t>(k0, g->kids);
            k1 = std::max<std::uint64_t>(k1, g->kids + g->stored);
        }
        // The whole child range is copied in one piece, and each group then keeps its place within
        // it: a list at k0 + 3 lands at kids_at + 3.
        const std::uint64_t kids_at = kids_.size();
        for (std::uint64_t k = k0; k < k1; ++k)
            kids_.push_back(from.kids_[k] + node_shift);
        for (auto g = g0; g != g1; ++g)
            groups_.push_back({g->node + node_shift, g->kids - k0 + kids_at, g->stored, g->count});
    }
    const auto [t0, t1] = in_range(from.tables_, [](const TableInfo& t) { return t.node; });
    for (auto t = t0; t != t1; ++t) {
        // The alignment index is the pool's size before the insert on the next line, so the two
        // steps can't be swapped.
        tables_.push_back({t->node + node_shift, aligns_.size(), t->align_count, t->open});
        aligns_.insert(aligns_.end(), from.aligns_.begin() + t->aligns,
                       from.aligns_.begin() + t->aligns + t->align_count);
    }
    const auto [s0, s1] = in_range(from.list_starts_, [](const ListStart& l) { return l.node; });
    for (auto l = s0; l != s1; ++l)
        list_starts_.push_back({l->start, l->node + node_shift});
    const auto [l0, l1] = in_range(from.node_links_, [](const NodeLinks& l) { return l.node; });
    if (l0 != l1) {
        // The links end where the first entry after the range begins, or at the end of the pool if
        // there is none.
        const std::uint64_t first_link = l0->first;
        const std::uint64_t end_link =
            l1 != from.node_links_.end() ? std::uint64_t(l1->first) : from.links_.size();
        const std::uint64_t links_at = links_.size();
        for (auto l = l0; l != l1; ++l)
            node_links_.push_back({l->node + node_shift, l->first - first_link + links_at});
        // Start and end are copied as they are, just as add_content stores them; only the URL
        // needs new storage in this document.
        for (std::uint64_t i = first_link; i < end_link; ++i)
            links_.push_back(Link{from.links_[i].start, from.links_[i].end,
                                  std::pmr::string(from.links_[i].url, resource())});
    }
}

// ---- views ----

BlockKind BlockView::kind() const { return BlockKind(doc_->nodes_[node_].kind & 0x0F); }

// The typed readers below go through this check or a similar one, because the side lookups mean
// something only for the right kind of node.
void BlockView::expect(BlockKind k) const {
    KESTRIN_ASSERT(kind() == k, "a block was read as a kind it is not");
}

std::uint8_t BlockView::level() const {
    expect(BlockKind::Heading);
    return doc_->nodes_[node_].kind >> 4;
}

// Headings and paragraphs store their content alike, so a heading passes at once and anything else
// must be a paragraph.
InlineView BlockView::content() const {
    if (kind() != BlockKind::Heading)
        expect(BlockKind::Paragraph);
    return InlineView(*doc_, node_);
}

std::string_view BlockView::text() const {
    const BlockKind k = kind();
    KESTRIN_ASSERT(k == BlockKind::Code || k == BlockKind::Diff || k == BlockKind::Mermaid,
                   "a block was read as a kind it is not");
    return doc_->node_text(node_);
}

// Unlike text(), this gives an empty result for the other kinds, so it can be asked of a block
// before its kind is known.
std::span<const SourceSpan> BlockView::code_spans() const {
    const BlockKind k = kind();
    if (k != BlockKind::Code && k != BlockKind::Diff && k != BlockKind::Mermaid)
        return {};
    return doc_->node_spans(node_);
}

BlockList BlockView::children() const {
    expect(BlockKind::Quote);
    return BlockList(*doc_, doc_->kids(doc_->group(node_)));
}

std::size_t BlockView::item_count() const {
    expect(BlockKind::List);
    return doc_->group(node_).count;
}

BlockList BlockView::item(std::size_t i) const {
    expect(BlockKind::List);
    // The list's child is the item node, and that node's own group holds the blocks. `i` must be
    // below item_count(), as the index is not checked here.
    const std::size_t item = doc_->kids(doc_->group(node_))[i];
    return BlockList(*doc_, doc_->kids(doc_->group(item)));
}

std::optional<std::uint64_t> BlockView::list_start() const {
    expect(BlockKind::List);
    const auto* l = find_by(std::span<const Document::ListStart>(doc_->list_starts_), node_,
                            [](const Document::ListStart& l) { return l.node; });
    return l ? std::optional<std::uint64_t>(l->start) : std::nullopt;
}

std::span<const Align> BlockView::aligns() const {
    expect(BlockKind::Table);
    const Document::TableInfo& t = doc_->table(node_);
    return std::span<const Align>(doc_->aligns_).subspan(t.aligns, t.align_count);
}

// Passes on the stored cells together with the full count, which can be larger when empty cells at
// the end of the row were left out.
CellList BlockView::cells(std::size_t row_node) const {
    const Document::Group& g = doc_->group(row_node);
    return CellList(*doc_, doc_->kids(g), g.count);
}

CellList BlockView::header() const {
    expect(BlockKind::Table);
    return cells(doc_->kids(doc_->group(node_))[0]);
}

std::size_t BlockView::row_count() const {
    expect(BlockKind::Table);
    // The header is one of the group's children and is taken off here.
    return doc_->group(node_).count - 1;
}

CellList BlockView::row(std::size_t r) const {
    expect(BlockKind::Table);
    // Skips the header at child 0, so `r` counts body rows from 0 and must be below row_count().
    return cells(doc_->kids(doc_->group(node_))[r + 1]);
}

bool BlockView::open() const {
    expect(BlockKind::Table);
    return doc_->table(node_).open;
}

} // namespace quarn_kit::markdown
