#pragma once
// The parsed form of one Markdown text: root blocks with styled inline text, and the side
// tables that rendering, find and the document cache need (code infos, task marks,
// checkpoints, root line starts, and a source map from rendered text back to the source).
// Offsets are byte offsets into UTF-8 text and always lie on character boundaries.
//
// Offsets are kept in 32 bits (`Offset`): the parser reads at most a few megabytes of source
// and makes text a small multiple of that long, while a long text has millions of runs, spans
// and checkpoints, whose 64-bit offsets would be half zeros.
//
// A parsed document keeps all its strings and sequences in one arena of its own, so building
// one costs a few large allocations instead of one per piece, and freeing it gives back a few
// chunks without visiting its pieces. The pieces use polymorphic allocators: copying a piece
// copies it onto the heap (or into the resource a clone_ function is given), so copies never
// depend on the document. Two rules follow: a piece moved out of a parsed document points into
// its arena and must not outlive it; a piece put into a parsed document's blocks or trees must
// lie in its resource() (clone it there), or its memory is never given back.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn_kit::markdown {

class Arena;

// A byte offset into a source or a rendered text (or a count of the model's pieces), read and
// written as 64 bits and kept in four bytes of alignment one, so a run takes 9 bytes.
class Offset {
  public:
    constexpr Offset() = default;
    constexpr Offset(std::uint64_t at) : at_(std::bit_cast<Bytes>(static_cast<std::uint32_t>(at))) {}
    constexpr operator std::uint64_t() const { return std::bit_cast<std::uint32_t>(at_); }
    constexpr Offset& operator+=(std::uint64_t n) { return *this = *this + n; }
    constexpr Offset& operator-=(std::uint64_t n) { return *this = *this - n; }

  private:
    using Bytes = std::array<unsigned char, 4>;
    Bytes at_{};
};
static_assert(sizeof(Offset) == 4 && alignof(Offset) == 1);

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
