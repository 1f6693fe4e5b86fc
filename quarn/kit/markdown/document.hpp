#pragma once
// The parsed form of one Markdown text: root blocks with styled inline text, and the side
// tables that rendering, find and the document cache need (code infos, task marks,
// checkpoints, root line starts, and a source map from rendered text back to the source).
// Offsets are byte offsets into UTF-8 text and always lie on character boundaries.
//
// Offsets are kept in 24 bits (`Offset`): the parser reads at most a few megabytes of source
// and makes text a small multiple of that long, while a long text has millions of runs, spans
// and checkpoints, whose 64-bit offsets would be mostly zeros.
//
// A document keeps its blocks flat: a table of small nodes and shared pools of text, runs and
// spans, all in one arena of its own, so a short paragraph costs tens of bytes, building one
// costs a few large allocations, and freeing it gives back a few chunks without visiting its
// pieces. It is read through views (BlockList, BlockView, InlineView, CellList, Links).
//
// The parser writes the table as it reads, a node at a time. The block records below (Block,
// SourceTree and their parts) are for blocks made whole before they are added (a provisional
// table, a message, tests); they use polymorphic allocators, and copying one copies it onto
// the heap (or into the resource a clone_ function is given).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarn_kit::markdown {

class Arena;

// A byte offset into a source or a rendered text (or a count of the model's pieces), read and
// written as 64 bits and kept in three bytes of alignment one, so a run takes 7 bytes. Values
// must stay below MAX_OFFSET: the parser's size cap sees to that.
class Offset {
  public:
    static constexpr std::uint64_t MAX_OFFSET = std::uint64_t(1) << 24;
    constexpr Offset() = default;
    constexpr Offset(std::uint64_t at)
        : at_{static_cast<unsigned char>(at), static_cast<unsigned char>(at >> 8),
              static_cast<unsigned char>(at >> 16)} {}
    constexpr operator std::uint64_t() const {
        return std::uint64_t(at_[0]) | std::uint64_t(at_[1]) << 8 | std::uint64_t(at_[2]) << 16;
    }
    constexpr Offset& operator+=(std::uint64_t n) { return *this = *this + n; }
    constexpr Offset& operator-=(std::uint64_t n) { return *this = *this - n; }

  private:
    std::array<unsigned char, 3> at_{};
};
static_assert(sizeof(Offset) == 3 && alignof(Offset) == 1);

enum class RunStyle : std::uint8_t { Code = 0, CodePad = 1, Strong = 2, Emphasis = 3, Strike = 4, Link = 5 };

// Left alignment is drawn like none, so the two are one value.
enum class Align : std::uint8_t { None = 0, Center = 1, Right = 2 };

struct Run {
    Offset start = 0;
    Offset end = 0;
    RunStyle style = RunStyle::Code;
    bool operator==(const Run&) const = default;
};

struct Link {
    Offset start = 0;
    Offset end = 0;
    std::pmr::string url;
    bool operator==(const Link&) const = default;
};

// The text of a paragraph, heading or table cell. Soft and hard breaks are both "\n"; an inline
// code span is framed by two U+202F on each side.
struct Inline {
    std::pmr::string text;
    std::pmr::vector<Run> runs;
    std::pmr::vector<Link> links;
    bool operator==(const Inline&) const = default;
};

struct Block;
using Blocks = std::pmr::vector<Block>;
using Row = std::pmr::vector<Inline>;

struct Paragraph {
    Inline content;
};
struct Heading {
    std::uint8_t level = 1; // 1..4: source levels 5 and 6 are drawn as 4
    Inline content;
};
struct Code {
    std::pmr::string text; // without its final line break
};
struct List {
    std::pmr::vector<Blocks> items;
    std::optional<std::uint64_t> start; // ordered lists only
};
struct Quote {
    Blocks children;
};
struct Rule {};
struct Table {
    std::pmr::vector<Align> aligns;
    Row header;
    std::pmr::vector<Row> rows;
    bool open = false; // the last row is still being typed
    // Rows (the header too) shorter than this end in empty cells up to it: a reader pads them.
    std::size_t columns = 0;
};
struct Diff {
    std::pmr::string text;
};
struct Mermaid {
    std::pmr::string text;
};

enum class BlockKind : std::uint8_t {
    Paragraph = 0,
    Heading = 1,
    Code = 2,
    List = 3,
    Quote = 4,
    Rule = 5,
    Table = 6,
    Diff = 7,
    Mermaid = 8,
};

struct Block {
    std::variant<Paragraph, Heading, Code, List, Quote, Rule, Table, Diff, Mermaid> value;
    BlockKind kind() const { return BlockKind(value.index()); }
};

struct CodeInfo {
    std::shared_ptr<const std::string> language; // first info word; none for indented code
    Offset text_len = 0;
    Offset complete_len = 0; // bytes made of finished lines
};

struct TaskMark {
    static constexpr std::uint8_t UNCHECKED = 0, CHECKED = 1, NONE = 2;
    std::uint8_t state = NONE;
    Offset offset = 0; // source offset of "[", or 0 without a box
    bool operator==(const TaskMark&) const = default;
};

// Where the document cache may restart a parse of grown text.
struct Checkpoint {
    Offset line_start = 0;
    Offset blocks = 0;
    Offset code = 0;
    Offset tasks = 0;
    bool operator==(const Checkpoint&) const = default;
};

// A span maps byte for byte when both lengths agree, else its whole source to its whole text.
struct SourceSpan {
    Offset source_start = 0;
    Offset source_end = 0;
    Offset text_start = 0;
    Offset text_end = 0;
    bool length_preserving() const { return source_end - source_start == text_end - text_start; }
    bool operator==(const SourceSpan&) const = default;
};
using Spans = std::pmr::vector<SourceSpan>;

struct SourceTree;
using SourceTrees = std::pmr::vector<SourceTree>;

enum class TreeKind : std::uint8_t { Inline, Code, List, Quote, Table, Rule };

// Mirrors one block: spans for text, child trees for containers, one span list per cell.
struct SourceTree {
    struct InlineSpans {
        Spans spans;
    };
    struct CodeSpans {
        Spans spans;
    };
    struct ListTrees {
        std::pmr::vector<SourceTrees> items;
    };
    struct QuoteTrees {
        SourceTrees children;
    };
    struct TableSpans {
        std::pmr::vector<Spans> header;
        std::pmr::vector<std::pmr::vector<Spans>> rows;
    };
    struct RuleTree {};
    std::variant<InlineSpans, CodeSpans, ListTrees, QuoteTrees, TableSpans, RuleTree> value;

    TreeKind kind() const { return TreeKind(value.index()); }
    // The tree with `offset` added to the source bounds of every span at every depth, copied
    // into `to`.
    SourceTree shifted(std::uint64_t offset,
                       std::pmr::memory_resource* to = std::pmr::get_default_resource()) const;
};

class BlockList;
class BlockView;
class InlineView;
class CellList;

class Document {
  public:
    // An empty document whose pieces live on the heap.
    Document();
    // An empty document with an arena of its own, whose first chunk is about `arena_bytes`.
    explicit Document(std::size_t arena_bytes);
    Document(Document&&) noexcept;
    Document& operator=(Document&& other) noexcept;
    // A deep copy in an arena of its own.
    Document(const Document& other);
    Document& operator=(const Document& other);
    ~Document();

    // Where the document's pieces are allocated: its arena, or the heap without one.
    std::pmr::memory_resource* resource() const;

    // The root blocks with their source maps, read through views.
    BlockList root() const;
    // The line start of root block `i`.
    std::uint64_t block_start(std::size_t i) const;
    std::size_t checkpoint_count() const { return checkpoints_.size(); }
    Checkpoint checkpoint(std::size_t i) const;

    // ---- building: the parser and the cache ----
    // Appends a root block from its record and source tree (none: unmapped), which starts at
    // line start `start`.
    void add_block(const Block& block, const SourceTree* tree, std::uint64_t start);
    // Appends a root paragraph or heading straight from the parser's buffers, taking their
    // storage when it lies in resource() and the document has no text yet, so a long paragraph
    // is never held twice.
    void add_inline_block(BlockKind kind, std::uint8_t level, Inline& content, Spans& spans,
                          std::uint64_t start);
    // Takes the last root block away; it must be a paragraph or heading.
    void drop_last_block();
    void add_checkpoint(const Checkpoint& c);
    // Appends root blocks [first, last) of `from`, its source offsets moved by `shift`, and
    // nothing of its side tables.
    void append_blocks(const Document& from, std::size_t first, std::size_t last, std::uint64_t shift);

    // ---- building in document order: the parser ----
    // Nodes are written as the text is read, with no record between: a container's node when
    // it opens, a text block's when it is finished, and a container's list of children when it
    // closes. A root block is begun before its first node.
    void begin_root(std::uint64_t start) { note_start(start); }
    // Sizes the pools once for what card text of `source_bytes` usually makes, so they seldom
    // grow (each growth copies a pool and leaves its old storage behind in the arena).
    void reserve_for(std::size_t source_bytes);
    // A paragraph, heading, code, diff, mermaid or rule block's node; returns it.
    std::size_t add_leaf(BlockKind kind, std::uint8_t level, std::string_view text, std::span<const Run> runs,
                         std::span<const Link> links, std::span<const SourceSpan> spans);
    // A table cell's node, in the open row; returns it.
    std::size_t add_cell(std::string_view text, std::span<const Run> runs, std::span<const Link> links,
                         std::span<const SourceSpan> spans);
    // An open container: its node, and its entry among the containers.
    struct Open {
        std::size_t node = 0;
        std::size_t group = 0;
    };
    Open open_quote();
    Open open_list(std::optional<std::uint64_t> start);
    Open open_item();
    // The table's open flag is set when it closes (set_last_table_open).
    Open open_table(std::span<const Align> aligns);
    Open open_row();
    // Closes a container with the nodes of its children (a row's kept cells), which report
    // `count` of them when that is more (a row's empty cells past the kept ones).
    void close(const Open& open, std::span<const Offset> kids, std::size_t count = 0);
    void set_last_table_open(bool open);

  private:
    friend class BlockList;
    friend class BlockView;
    friend class InlineView;
    friend class CellList;

    // One node per block, list item, table row and kept table cell, in pre-order. A node's
    // text, runs and spans begin at its offsets into the pools and end where the next node's
    // begin; a container's ranges are empty. Kind: a BlockKind, or ITEM, TABLE_ROW or CELL;
    // a heading's level sits in the high bits.
    struct Node {
        std::uint8_t kind = 0;
        Offset text = 0;
        Offset runs = 0;
        Offset spans = 0;
    };
    static constexpr std::uint8_t ITEM = 9, TABLE_ROW = 10, CELL = 11;
    // A container's children: nodes kids_[kids, kids + stored). A table row reports `count`
    // cells; the ones past `stored` are empty and not kept (md4c pads every row to the
    // header's width, so a wide table of short rows would otherwise keep far more cells
    // than its source has bytes).
    struct Group {
        Offset node = 0;
        Offset kids = 0;
        Offset stored = 0;
        Offset count = 0;
    };
    struct TableInfo {
        Offset node = 0;
        Offset aligns = 0;
        Offset align_count = 0;
        bool open = false;
    };
    struct ListStart {
        std::uint64_t start = 0;
        Offset node = 0;
    };
    // Where the links of one node begin in links_ (rare, so kept apart).
    struct NodeLinks {
        Offset node = 0;
        Offset first = 0;
    };
    // A checkpoint's code and task counts change seldom: each change is kept with the index
    // of the checkpoint it starts at.
    struct Change {
        Offset at = 0;
        Offset count = 0;
    };
    struct Mark {
        Offset line_start = 0;
        Offset blocks = 0;
    };

    struct Range {
        std::uint64_t begin, end;
    };
    Range text_range(std::size_t node) const;
    Range run_range(std::size_t node) const;
    Range span_range(std::size_t node) const;
    std::string_view node_text(std::size_t node) const;
    std::span<const Run> node_runs(std::size_t node) const;
    std::span<const SourceSpan> node_spans(std::size_t node) const;
    std::span<const Link> node_links(std::size_t node) const;
    const Group& group(std::size_t node) const;
    const TableInfo& table(std::size_t node) const;
    std::span<const Offset> kids(const Group& g) const;

    std::size_t add_node(std::uint8_t kind);
    Open open_group(std::uint8_t kind);
    void add_content(std::string_view text, std::span<const Run> runs, std::span<const Link> links,
                     std::span<const SourceSpan> spans);
    void write_block(const Block& block, const SourceTree* tree);
    std::size_t write_group(std::uint8_t kind, std::size_t count);
    void write_blocks(std::size_t kids, const Blocks& blocks, const SourceTrees* trees);
    void write_cells(const std::pmr::vector<Inline>& cells, const std::pmr::vector<Spans>* spans,
                     std::size_t columns);
    // Adds root block's entry, keeping its line start when no checkpoint gives it.
    void note_start(std::uint64_t start);

    // Declared first so that it is freed after every piece that points into it.
    std::unique_ptr<Arena> arena_;

    std::pmr::vector<Node> nodes_;
    std::pmr::vector<Offset> roots_; // the node of each root block
    std::pmr::vector<Offset> kids_;  // every container's children, one range each
    std::pmr::vector<Group> groups_; // by node
    std::pmr::string text_;
    std::pmr::vector<Run> runs_;
    std::pmr::vector<SourceSpan> spans_;
    std::pmr::vector<Link> links_;
    std::pmr::vector<NodeLinks> node_links_; // by node
    std::pmr::vector<TableInfo> tables_;     // by node
    std::pmr::vector<Align> aligns_;
    std::pmr::vector<ListStart> list_starts_; // by node; ordered lists only
    std::pmr::vector<Mark> checkpoints_;
    std::pmr::vector<Change> code_changes_, task_changes_;
    // A root block's line start is that of the last checkpoint counting it as next; the few
    // that differ are kept here, by block.
    std::pmr::vector<Change> start_exceptions_;

  public:
    std::pmr::vector<CodeInfo> code;  // one per Code block, in pre-order
    std::pmr::vector<TaskMark> tasks; // one per list item, in source order
};

// ---- reading a document ----
// Renderers, find, the projection and the cache read a document through these views, never
// its storage. A view points into the document it came from and must not outlive it.

// Walks anything with size() and operator[] by index; the items are made on the fly.
template <class List>
class IndexIterator {
  public:
    using value_type = decltype(std::declval<const List&>()[0]);
    using difference_type = std::ptrdiff_t;
    IndexIterator() = default;
    IndexIterator(const List* list, std::size_t at) : list_(list), at_(at) {}
    value_type operator*() const { return (*list_)[at_]; }
    IndexIterator& operator++() {
        ++at_;
        return *this;
    }
    IndexIterator operator++(int) {
        IndexIterator was = *this;
        ++at_;
        return was;
    }
    bool operator==(const IndexIterator& other) const { return at_ == other.at_; }

  private:
    const List* list_ = nullptr;
    std::size_t at_ = 0;
};

struct LinkView {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string_view url;
};

class Links {
  public:
    Links() = default;
    explicit Links(std::span<const Link> links) : links_(links) {}
    std::size_t size() const { return links_.size(); }
    bool empty() const { return links_.empty(); }
    LinkView operator[](std::size_t i) const { return {links_[i].start, links_[i].end, links_[i].url}; }
    IndexIterator<Links> begin() const { return {this, 0}; }
    IndexIterator<Links> end() const { return {this, size()}; }

  private:
    std::span<const Link> links_;
};

// The text of a paragraph, heading or cell, with its source map. A default view is an empty
// text.
class InlineView {
  public:
    InlineView() = default;
    InlineView(const Document& doc, std::size_t node) : doc_(&doc), node_(node) {}
    std::string_view text() const { return doc_ ? doc_->node_text(node_) : std::string_view(); }
    std::span<const Run> runs() const { return doc_ ? doc_->node_runs(node_) : std::span<const Run>(); }
    Links links() const { return doc_ ? Links(doc_->node_links(node_)) : Links(); }
    std::span<const SourceSpan> spans() const {
        return doc_ ? doc_->node_spans(node_) : std::span<const SourceSpan>();
    }

  private:
    const Document* doc_ = nullptr;
    std::size_t node_ = 0;
};

// The cells of a table's header or of one of its rows.
class CellList {
  public:
    CellList() = default;
    CellList(const Document& doc, std::span<const Offset> cells, std::size_t count)
        : doc_(&doc), cells_(cells), count_(count) {}
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    InlineView operator[](std::size_t i) const {
        return i < cells_.size() ? InlineView(*doc_, cells_[i]) : InlineView();
    }
    IndexIterator<CellList> begin() const { return {this, 0}; }
    IndexIterator<CellList> end() const { return {this, size()}; }

  private:
    const Document* doc_ = nullptr;
    std::span<const Offset> cells_;
    std::size_t count_ = 0;
};

// The blocks of the root, a quote or a list item.
class BlockList {
  public:
    BlockList() = default;
    BlockList(const Document& doc, std::span<const Offset> nodes) : doc_(&doc), nodes_(nodes) {}
    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    BlockView operator[](std::size_t i) const;
    IndexIterator<BlockList> begin() const { return {this, 0}; }
    IndexIterator<BlockList> end() const { return {this, size()}; }

  private:
    const Document* doc_ = nullptr;
    std::span<const Offset> nodes_;
};

// One block. Each reader below is for the kinds it names; on another kind it stops the
// program.
class BlockView {
  public:
    BlockView(const Document& doc, std::size_t node) : doc_(&doc), node_(node) {}
    BlockKind kind() const;
    std::uint8_t level() const;                      // Heading: 1..4
    InlineView content() const;                      // Paragraph, Heading
    std::string_view text() const;                   // Code, Diff, Mermaid: without the final line break
    std::span<const SourceSpan> code_spans() const;  // Code, Diff, Mermaid
    BlockList children() const;                      // Quote
    std::size_t item_count() const;                  // List
    BlockList item(std::size_t i) const;             // List
    std::optional<std::uint64_t> list_start() const; // List: ordered lists only
    std::span<const Align> aligns() const;           // Table
    CellList header() const;                         // Table
    std::size_t row_count() const;                   // Table
    CellList row(std::size_t r) const;               // Table
    bool open() const;                               // Table: the last row is still being typed

  private:
    void expect(BlockKind k) const;
    CellList cells(std::size_t row_node) const;
    const Document* doc_;
    std::size_t node_;
};

inline BlockView BlockList::operator[](std::size_t i) const { return BlockView(*doc_, nodes_[i]); }

// Deep copies for the cache, which joins a kept prefix with a newly parsed tail, into the
// given resource (the heap by default). A copied CodeInfo shares its language.
Blocks clone_blocks(const Blocks& blocks, std::pmr::memory_resource* to = std::pmr::get_default_resource());
std::pmr::vector<Inline> clone_inlines(const std::pmr::vector<Inline>& inlines,
                                       std::pmr::memory_resource* to = std::pmr::get_default_resource());
std::pmr::vector<Link> clone_links(const std::pmr::vector<Link>& links,
                                   std::pmr::memory_resource* to = std::pmr::get_default_resource());
std::pmr::vector<Row> clone_rows(const std::pmr::vector<Row>& rows,
                                 std::pmr::memory_resource* to = std::pmr::get_default_resource());
SourceTrees clone_trees(const SourceTrees& trees,
                        std::pmr::memory_resource* to = std::pmr::get_default_resource());
Inline clone_inline(const Inline& in, std::pmr::memory_resource* to = std::pmr::get_default_resource());

// Containers nest at most this deep; deeper quotes and lists are read as their parent's
// content, so copying, shifting and freeing a document never recurse far.
inline constexpr std::size_t MAX_NESTING = 32;

} // namespace quarn_kit::markdown
