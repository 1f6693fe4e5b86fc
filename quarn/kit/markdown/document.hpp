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
// A parsed document keeps all its strings and sequences in one arena of its own, so building
// one costs a few large allocations instead of one per piece, and freeing it gives back a few
// chunks without visiting its pieces. The pieces use polymorphic allocators: copying a piece
// copies it onto the heap (or into the resource a clone_ function is given), so copies never
// depend on the document. Two rules follow: a piece moved out of a parsed document points into
// its arena and must not outlive it; a piece put into a parsed document's blocks or trees must
// lie in its resource() (clone it there), or its memory is never given back.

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

  private:
    // Declared first so that it is freed after every piece that points into it.
    std::unique_ptr<Arena> arena_;

  public:
    Blocks blocks;
    std::pmr::vector<CodeInfo> code;              // one per Code block, in pre-order
    std::pmr::vector<TaskMark> tasks;             // one per list item, in source order
    std::pmr::vector<Checkpoint> checkpoints;     // one per top-level block start
    std::pmr::vector<std::uint64_t> block_starts; // line start of each root block
    SourceTrees trees;                            // one per root block
};

// ---- reading a document ----
// Renderers, find, the projection and the cache read a document through these views, never
// its records, so the records may be kept in whatever form costs least. A view points into
// the document it came from and must not outlive it.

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

// The text of a paragraph, heading or cell, with its source map (empty where it has none).
// A default view is an empty text.
class InlineView {
  public:
    InlineView() = default;
    InlineView(const Inline& in, std::span<const SourceSpan> spans) : in_(&in), spans_(spans) {}
    std::string_view text() const { return in_ ? std::string_view(in_->text) : std::string_view(); }
    std::span<const Run> runs() const {
        return in_ ? std::span<const Run>(in_->runs) : std::span<const Run>();
    }
    Links links() const { return in_ ? Links(in_->links) : Links(); }
    std::span<const SourceSpan> spans() const { return spans_; }

  private:
    const Inline* in_ = nullptr;
    std::span<const SourceSpan> spans_;
};

// The cells of a table's header or of one of its rows.
class CellList {
  public:
    CellList() = default;
    CellList(std::span<const Inline> cells, std::span<const Spans> spans) : cells_(cells), spans_(spans) {}
    std::size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    InlineView operator[](std::size_t i) const {
        return {cells_[i],
                i < spans_.size() ? std::span<const SourceSpan>(spans_[i]) : std::span<const SourceSpan>()};
    }
    IndexIterator<CellList> begin() const { return {this, 0}; }
    IndexIterator<CellList> end() const { return {this, size()}; }

  private:
    std::span<const Inline> cells_;
    std::span<const Spans> spans_;
};

class BlockView;

// The blocks of the root, a quote or a list item.
class BlockList {
  public:
    BlockList() = default;
    BlockList(std::span<const Block> blocks, std::span<const SourceTree> trees)
        : blocks_(blocks), trees_(trees) {}
    std::size_t size() const { return blocks_.size(); }
    bool empty() const { return blocks_.empty(); }
    BlockView operator[](std::size_t i) const;
    IndexIterator<BlockList> begin() const { return {this, 0}; }
    IndexIterator<BlockList> end() const { return {this, size()}; }

  private:
    std::span<const Block> blocks_;
    std::span<const SourceTree> trees_;
};

// One block. Each reader below is for the kinds it names; on another kind it stops the
// program.
class BlockView {
  public:
    // A view of a block record and its source tree (none: unmapped).
    BlockView(const Block& block, const SourceTree* tree) : block_(&block), tree_(tree) {}
    BlockKind kind() const { return block_->kind(); }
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
    const Block* block_;
    const SourceTree* tree_;
};

inline BlockView BlockList::operator[](std::size_t i) const {
    return BlockView(blocks_[i], i < trees_.size() ? &trees_[i] : nullptr);
}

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
