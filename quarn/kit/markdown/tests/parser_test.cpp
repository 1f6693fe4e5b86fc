// The parser's document: blocks, inline text and runs, side tables, and the rules for text
// that is still being typed.

#include <gtest/gtest.h>

#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/projection.hpp"
#include "quarn/kit/markdown/tests/dump/json.hpp"
#include "quarn/kit/markdown/tests/dump/records.hpp"
#include "quarn/kit/markdown/tests/invariants.hpp"

namespace {

namespace md = quarn_kit::markdown;
using md::BlockKind;

// The inline content of a heading or a paragraph. Other kinds make std::get throw, which fails the
// test that asked.
const md::Inline& content(const md::Block& b) {
    if (auto* h = std::get_if<md::Heading>(&b.value))
        return h->content;
    return std::get<md::Paragraph>(b.value).content;
}

// A parse, and its blocks and side tables read back through the views.
struct Parsed : md::dump::Records {
    // Kept for tests that need the document itself, to render, copy or view it.
    md::Document doc;
};

// Parses and checks the invariants, so each test using it covers them too. They are checked
// against the readable form of the text, because that is what the parser's offsets refer to.
// ADD_FAILURE doesn't stop the test, so all broken promises are listed.
Parsed parse_checked(std::string_view text, bool autolinks = false) {
    md::Document doc = md::parser::parse(text, autolinks);
    for (const auto& e : md::invariants::check(md::parser::readable(text), doc))
        ADD_FAILURE() << e << "\n" << text;
    // The records must be read before the document is moved into the result.
    md::dump::Records records = md::dump::records(doc);
    return Parsed{std::move(records), std::move(doc)};
}

TEST(Parser, BlocksAndTheirText) {
    struct Case {
        std::string_view markdown;
        std::string_view html;
    };
    // A paragraph left without text, by raw tags or an image with no alt text, gives no block. A
    // hard break reads like a plain newline. Character references with impossible code points
    // become U+FFFD, while an unknown name stays as typed and its ampersand is escaped on output.
    const Case cases[] = {
        {"", ""},
        {"###### six\n", "<h4>six</h4>\n"},
        {"a\nb", "<p>a\nb</p>\n"},
        {"a  \nb", "<p>a\nb</p>\n"},
        {"<span></span>\n", ""},
        {"![](x)\n", ""},
        {"a ![alt *em*](x) b", "<p>a alt <em>em</em> b</p>\n"},
        {"**a [b](u)**", "<p><strong>a <a href=\"u\">b</a></strong></p>\n"},
        {"<div>\nx\n</div>\n\ny", "<p>y</p>\n"},
        {"~~gone~~", "<p><del>gone</del></p>\n"},
        {"    code\n", "<pre><code>code\n</code></pre>\n"},
        {"&copy; &#0; &#x110000; &bogus;", "<p>\u00A9 \uFFFD \uFFFD &amp;bogus;</p>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md::projection::to_html(parse_checked(c.markdown).doc), c.html) << c.markdown;
}

TEST(Parser, EmptyInputHasNothing) {
    const Parsed doc = parse_checked("");
    EXPECT_TRUE(doc.blocks.empty());
    EXPECT_TRUE(doc.checkpoints.empty());
}

// A dropped block still leaves its checkpoint, so the cache can restart there.
TEST(Parser, CheckpointsAndRootLineStarts) {
    // The heading takes bytes 0 to 3 and a blank line follows, so the raw HTML starts at 5, the
    // list at 21, the fence at 30 and the rule at 40.
    const Parsed doc = parse_checked("# h\n\n<div>\nx\n</div>\n\n- a\n- b\n\n```\nc\n```\n***\n");
    // Each entry holds the line start and the numbers of blocks, code infos and task marks before
    // it. The raw HTML adds no block, so the count is 1 at both 5 and 21. The two plain list items
    // still count as task marks, hence the 2 at offset 30.
    std::pmr::vector<md::Checkpoint> want = {
        {0, 0, 0, 0}, {5, 1, 0, 0}, {21, 1, 0, 0}, {30, 2, 0, 2}, {40, 3, 1, 2}};
    EXPECT_EQ(doc.checkpoints, want);
    // Offset 5 is missing here, unlike in the checkpoints, because no block came out of the raw
    // HTML.
    EXPECT_EQ(doc.block_starts, (std::pmr::vector<std::uint64_t>{0, 21, 30, 40}));
}

TEST(Parser, InlineCodeIsPaddedAndTheTrailingPadIsTrimmed) {
    // U+202F takes three bytes in UTF-8, so a pad is six bytes long. After "a " it covers 2 to 8,
    // the code 8 to 9 and the closing pad 9 to 15.
    const std::string pad = "\u202F\u202F";
    const Parsed doc = parse_checked("a `b` c\n\nend `x`");
    const md::Inline& mid = content(doc.blocks[0]);
    EXPECT_EQ(std::string_view(mid.text), "a " + pad + "b" + pad + " c");
    std::pmr::vector<md::Run> runs = {
        {2, 8, md::RunStyle::CodePad}, {8, 9, md::RunStyle::Code}, {9, 15, md::RunStyle::CodePad}};
    EXPECT_EQ(mid.runs, runs);
    // The code ends the paragraph, so only the opening pad is left: 4 to 10 after "end ", then the
    // code at 10 to 11.
    const md::Inline& end = content(doc.blocks[1]);
    EXPECT_EQ(std::string_view(end.text), "end " + pad + "x");
    std::pmr::vector<md::Run> end_runs = {{4, 10, md::RunStyle::CodePad}, {10, 11, md::RunStyle::Code}};
    EXPECT_EQ(end.runs, end_runs);
}

TEST(Parser, StrongAroundALinkListsTheLinkRunFirst) {
    const Parsed doc = parse_checked("**see [it](http://x.org)**");
    const md::Inline& in = content(doc.blocks[0]);
    // Runs are compared in order. The link comes first although the strong run starts earlier, and
    // the link entry repeats the run's range, 4 to 6.
    std::pmr::vector<md::Run> runs = {{4, 6, md::RunStyle::Link}, {0, 6, md::RunStyle::Strong}};
    EXPECT_EQ(in.runs, runs);
    ASSERT_EQ(in.links.size(), 1u);
    EXPECT_EQ(in.links[0], (md::Link{4, 6, "http://x.org"}));
}

// Code spans map back to their source even where the text differs from it.
TEST(Parser, CodeSpanSourceMap) {
    struct Case {
        std::string_view markdown;
        // Each span reads as source start, source end, text start, text end.
        md::Spans spans; // of the first block (header cell 1 for tables)
    };
    const std::uint64_t c = 6; // text offset of the code, after the opening pad
    // With double backticks, the space next to each delimiter is stripped, so the code starts at
    // source byte 3. A CRLF is two source bytes for one space, and an escaped pipe in a table cell
    // is two bytes for one pipe; each gets a span of its own, as its lengths differ.
    const Case cases[] = {
        {"`ab`", {{1, 3, c, c + 2}}},
        {"`` a`b ``", {{3, 6, c, c + 3}}},
        {"`ab\r\ncd`", {{1, 3, c, c + 2}, {3, 5, c + 2, c + 3}, {5, 7, c + 3, c + 5}}},
        // A lone "\n" read as a space would claim to map byte for byte; it stays unmapped.
        {"`ab\ncd`", {{1, 3, c, c + 2}, {4, 6, c + 3, c + 5}}},
        {"| `a\\|b` | x |\n| --- | --- |\n", {{3, 4, c, c + 1}, {4, 6, c + 1, c + 2}, {6, 7, c + 2, c + 3}}},
    };
    for (const auto& cs : cases) {
        const Parsed doc = parse_checked(cs.markdown);
        // ASSERT leaves the test here, because the lines below index the first tree.
        ASSERT_EQ(doc.trees.size(), 1u) << cs.markdown;
        const md::Spans* spans = nullptr;
        if (auto* t = std::get_if<md::SourceTree::TableSpans>(&doc.trees[0].value))
            spans = &t->header[0];
        else
            spans = &std::get<md::SourceTree::InlineSpans>(doc.trees[0].value).spans;
        EXPECT_EQ(*spans, cs.spans) << cs.markdown;
    }
}

TEST(Parser, PlainTextMapsAsOneSpanPerUnescapedRun) {
    const Parsed doc = parse_checked("ab\ncd \\* e");
    // The newline stays a newline in plain text, so the first span runs across it up to the
    // backslash at byte 6. The escaped star at 7 starts the second span, while the text goes on at
    // 6 without a gap.
    md::Spans want = {{0, 6, 0, 6}, {7, 10, 6, 9}}; // the backslash maps to nothing
    EXPECT_EQ(std::get<md::SourceTree::InlineSpans>(doc.trees[0].value).spans, want);
}

// Each NUL reads as U+FFFD (3 bytes); a run of them maps as one span, in text and in code.
TEST(Parser, NulRunsMapAsOneSpan) {
    using namespace std::literals;
    struct Case {
        std::string_view markdown;
        md::Spans spans; // of the first block
    };
    // The sv suffix keeps the length; a plain C string would end at the first NUL. In the first
    // case three NULs at 1 to 4 become nine text bytes, 1 to 10. In the third, the character
    // reference sits between the NULs and maps five bytes to one, so the runs on its sides stay
    // apart.
    const Case cases[] = {
        {"a\0\0\0b"sv, {{0, 1, 0, 1}, {1, 4, 1, 10}, {4, 5, 10, 11}}},
        {"\0a\0"sv, {{0, 1, 0, 3}, {1, 2, 3, 4}, {2, 3, 4, 7}}},
        {"\0&amp;\0\0"sv, {{0, 1, 0, 3}, {1, 6, 3, 4}, {6, 8, 4, 10}}},
        {"```\n\0\0x\n```"sv, {{4, 6, 0, 6}, {6, 7, 6, 7}}},
    };
    for (const auto& c : cases) {
        const Parsed doc = parse_checked(c.markdown);
        ASSERT_EQ(doc.trees.size(), 1u);
        const auto& tree = doc.trees[0].value;
        // Fenced code keeps its spans in another kind of tree than a paragraph does.
        const md::Spans& spans = std::holds_alternative<md::SourceTree::CodeSpans>(tree)
                                     ? std::get<md::SourceTree::CodeSpans>(tree).spans
                                     : std::get<md::SourceTree::InlineSpans>(tree).spans;
        EXPECT_EQ(spans, c.spans) << testing::PrintToString(std::string(c.markdown));
    }
}

TEST(Parser, FencedCodeCompletenessAndKinds) {
    struct Case {
        std::string_view markdown;
        BlockKind kind;
        std::optional<std::string> language; // of the CodeInfo, when there is one
        std::uint64_t text_len, complete_len;
    };
    // "let a = 1\nfoo" is 13 bytes. While the fence is open, "foo" may still grow, so only the 9
    // bytes before the newline are complete; the closing fence makes it 13. A single unfinished
    // line has 0 complete bytes. Mermaid stays code until its fence is closed, but a diff is a
    // diff from the start. Indented code counts as complete even when its last line has no
    // newline.
    const Case cases[] = {
        {"```rust\nlet a = 1\nfoo", BlockKind::Code, "rust", 13, 9},
        {"```rust\nlet a = 1\nfoo\n```", BlockKind::Code, "rust", 13, 13},
        {"```rust\nlet a = 1\n", BlockKind::Code, "rust", 9, 9},
        {"```\nabc", BlockKind::Code, std::nullopt, 3, 0},
        {"```mermaid\ngraph\n", BlockKind::Code, "mermaid", 5, 5},
        {"```mermaid\ngraph\n```", BlockKind::Mermaid, std::nullopt, 0, 0},
        {"```Diff\n+a\n", BlockKind::Diff, std::nullopt, 0, 0},
        {"~~~ PATCH x\n-a\n~~~", BlockKind::Diff, std::nullopt, 0, 0},
        {"```c++,ignore\nx\n```", BlockKind::Code, "c++", 1, 1},
        {"> ```\n> a\n> b", BlockKind::Code, std::nullopt, 3, 1},
        {"> ```\n> a\n> ```", BlockKind::Code, std::nullopt, 1, 1},
        {"    a\n    b", BlockKind::Code, std::nullopt, 3, 3},
    };
    for (const auto& c : cases) {
        const Parsed doc = parse_checked(c.markdown);
        ASSERT_EQ(doc.blocks.size(), 1u) << c.markdown;
        const md::Block* b = &doc.blocks[0];
        // The quoted cases are about the code inside the quote.
        if (auto* q = std::get_if<md::Quote>(&b->value))
            b = &q->children.at(0);
        EXPECT_EQ(b->kind(), c.kind) << c.markdown;
        // Diffs and diagrams have no code info, so the language and lengths given for them in the
        // table are not compared.
        if (c.kind != BlockKind::Code) {
            EXPECT_TRUE(doc.code.empty()) << c.markdown;
            continue;
        }
        ASSERT_EQ(doc.code.size(), 1u) << c.markdown;
        const md::CodeInfo& info = doc.code[0];
        EXPECT_EQ(info.language ? std::optional<std::string>(*info.language) : std::nullopt, c.language)
            << c.markdown;
        EXPECT_EQ(info.text_len, c.text_len) << c.markdown;
        EXPECT_EQ(info.complete_len, c.complete_len) << c.markdown;
    }
}

TEST(Parser, TaskMarksInStartOrder) {
    const Parsed doc = parse_checked("- [x] done\n  - plain\n- [ ] todo\n\n1. one\n");
    // State 1 is a ticked box, 0 an empty one and 2 an item without a box, whose offset is 0. The
    // nested item comes right after its parent. The first line is 11 bytes and the second 10, so
    // the third item starts at 21 and its box at 23.
    std::pmr::vector<md::TaskMark> want = {{1, 2}, {2, 0}, {0, 23}, {2, 0}};
    EXPECT_EQ(doc.tasks, want);
    // The box is not part of the item's text.
    EXPECT_EQ(content(std::get<md::List>(doc.blocks[0].value).items[0][0]).text, "done");
}

// A table is open while its last row is the unfinished last line.
TEST(Parser, TableOpenFlag) {
    struct Case {
        std::string_view markdown;
        bool open;
    };
    // A newline finishes the last row. A table that ends in its delimiter row has no body row yet
    // and is not open, even without a newline.
    const Case cases[] = {
        {"| a | b |\n| --- | --- |\n| 1 | 2 |", true},
        {"| a | b |\n| --- | --- |\n| 1 | 2 |\n", false},
        {"| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter", false},
        {"| a | b |\n| --- | --- |", false},
    };
    for (const auto& c : cases) {
        const Parsed doc = parse_checked(c.markdown);
        ASSERT_EQ(doc.blocks.at(0).kind(), BlockKind::Table) << c.markdown;
        EXPECT_EQ(std::get<md::Table>(doc.blocks[0].value).open, c.open) << c.markdown;
    }
}

// Rows are as wide as the header whatever was typed: empty cells inside a row and those that
// pad it out read alike.
TEST(Parser, ShortRowsReadAsWideAsTheHeader) {
    const Parsed doc = parse_checked("| a | | c |\n|---|---|---|\n| x |\n| | y |\n|  |\n| 1 | 2 | 3 | 4 |");
    const md::BlockView table = doc.doc.root()[0];
    auto texts = [](md::CellList cells) {
        std::vector<std::string> out;
        // The prefix shows whether a cell has source spans. An empty cell has none, whether it was
        // typed or added as padding, and the expected texts below rely on that.
        for (const md::InlineView c : cells)
            out.emplace_back(c.spans().empty() ? "" : "mapped:").append(c.text());
        return out;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(table.header()), (Texts{"mapped:a", "", "mapped:c"}));
    ASSERT_EQ(table.row_count(), 4u);
    EXPECT_EQ(texts(table.row(0)), (Texts{"mapped:x", "", ""}));
    EXPECT_EQ(texts(table.row(1)), (Texts{"", "mapped:y", ""}));
    EXPECT_EQ(texts(table.row(2)), (Texts{"", "", ""}));
    // The fourth cell is beyond the header and is dropped.
    EXPECT_EQ(texts(table.row(3)), (Texts{"mapped:1", "mapped:2", "mapped:3"}));
}

// A trailing paragraph of pipe cells is shown as a table before its delimiter row exists.
TEST(Parser, ProvisionalTables) {
    struct Case {
        std::string_view markdown;
        std::pmr::vector<md::Align> aligns; // empty: stays a paragraph
        std::vector<std::string> header;
    };
    using A = md::Align;
    // The delimiter row may be unfinished: the typed parts already give alignments, while a lone
    // "|:" leaves all three columns at None. A second line that can't begin a delimiter row, or a
    // finished one with too few columns and a row after it, leaves a paragraph. So does a single
    // cell. An escaped pipe stays inside its cell, and a number sign there makes no heading.
    const Case cases[] = {
        {"| a | *b* |", {A::None, A::None}, {"a", "b"}},
        {"| a | b |\n| :-: | -:", {A::Center, A::Right}, {"a", "b"}},
        {"| a | b | c |\n|:", {A::None, A::None, A::None}, {"a", "b", "c"}},
        {"| a | b |\n| x", {}, {}},
        {"| a | b |\n| - |\n| c |", {}, {}},
        {"| a |", {}, {}},
        {"text\n\n| a \\| b | c |", {A::None, A::None}, {"a | b", "c"}},
        {"| # a | b |", {A::None, A::None}, {"# a", "b"}},
    };
    for (const auto& c : cases) {
        const Parsed doc = parse_checked(c.markdown);
        // Only the trailing paragraph can turn into a table, so the last block is the one to look
        // at.
        const md::Block& last = doc.blocks.back();
        if (c.aligns.empty()) {
            EXPECT_EQ(last.kind(), BlockKind::Paragraph) << c.markdown;
            continue;
        }
        ASSERT_EQ(last.kind(), BlockKind::Table) << c.markdown;
        const md::Table& t = std::get<md::Table>(last.value);
        EXPECT_EQ(t.aligns, c.aligns) << c.markdown;
        // More input can still change the table, so it is open, and it has no body rows.
        EXPECT_TRUE(t.open && t.rows.empty()) << c.markdown;
        std::vector<std::string> header;
        for (const auto& cell : t.header)
            header.emplace_back(cell.text);
        EXPECT_EQ(header, c.header) << c.markdown;
    }
}

TEST(Parser, ProvisionalTableCellsMapToTheirSource) {
    const Parsed doc = parse_checked("| a | *bc* |");
    auto& tree = std::get<md::SourceTree::TableSpans>(doc.trees[0].value);
    // Text offsets start at 0 in each cell, while source offsets count from the start of the
    // document. The letters of the second cell are at 7 to 9, behind the star at 6.
    EXPECT_EQ(tree.header[0], (md::Spans{{2, 3, 0, 1}}));
    EXPECT_EQ(tree.header[1], (md::Spans{{7, 9, 0, 2}}));
    EXPECT_EQ(std::get<md::Table>(doc.blocks[0].value).header[1].runs,
              (std::pmr::vector<md::Run>{{0, 2, md::RunStyle::Emphasis}}));
}

TEST(Parser, RowSplitting) {
    struct Case {
        std::string_view line;
        std::vector<std::pair<std::string, std::uint64_t>> cells;
    };
    // Offsets include the base of 10 passed below: in the first line "a" is at index 2 and gives
    // 12, "b" at 6 gives 16. Outer pipes are optional and escapes are kept as typed, so the cell
    // text still matches its source. An empty cell gets the offset of the pipe that ends it, 3 and
    // 6 in the last line.
    const Case cases[] = {
        {"| a | b |", {{"a", 12}, {"b", 16}}}, {"a|b", {{"a", 10}, {"b", 12}}},
        {"| a \\| b |", {{"a \\| b", 12}}},    {"| a \\x |", {{"a \\x", 12}}},
        {"|  |  |", {{"", 13}, {"", 16}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::uint64_t>> got;
        for (auto& cell : md::parser::split_row(c.line, 10))
            got.push_back({cell.text, cell.offset});
        EXPECT_EQ(got, c.cells) << c.line;
    }
}

TEST(Parser, FenceClosing) {
    struct Case {
        std::string_view block;
        bool closed;
    };
    // The closing fence needs at least as many marks as the opening one, and spaces may follow it.
    // An opening line alone is not closed, but a fence without any code can be. Fences inside a
    // quote are recognised behind its marker.
    const Case cases[] = {
        {"```\na\n```", true},       {"```\na\n``", false}, {"````\na\n```", false},
        {"```\na\n`````", true},     {"```", false},        {"~~~\na\n~~~  ", true},
        {"> ```\n> a\n> ```", true}, {"```\na\n", false},   {"```js\n```", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md::parser::fence_closed(c.block), c.closed) << c.block;
    // The function answers the negative question: true means that the line is ruled out. A line
    // without a leading pipe is ruled out even when its cells look like delimiters.
    EXPECT_FALSE(md::parser::not_delimiter_row("| :-: | -- |"));
    EXPECT_TRUE(md::parser::not_delimiter_row(":-: | --"));
    EXPECT_TRUE(md::parser::not_delimiter_row("| a |"));
}

// Bytes that are no UTF-8 each read as one "?", so offsets still index the caller's text.
TEST(Parser, InvalidUtf8ReadsAsSubstitutes) {
    // Covers a lead byte without its continuation, two bytes that never occur in UTF-8, and
    // characters cut short inside code and inside strong text.
    std::string text = "a\xC3 b\xFF\xFE `c\xE2\x82` **\xF0\x9F\x98**";
    const Parsed doc = parse_checked(text);
    EXPECT_EQ(md::parser::readable(text).size(), text.size());
    // The lone lead byte gives one mark and the pair after "b" gives two, which makes seven bytes
    // in all.
    EXPECT_EQ(content(doc.blocks.at(0)).text.substr(0, 7), "a? b?? ");
    auto& spans = std::get<md::SourceTree::InlineSpans>(doc.trees[0].value).spans;
    EXPECT_EQ(spans.front().source_start, 0u);
}

// Nesting far past what anyone types neither exhausts the stack nor loses text: deeper
// quotes and lists read as their parent's content.
TEST(Parser, DeepNestingIsBounded) {
    // One case each for quotes, bullet lists and numbered lists, as each kind nests by its own
    // marker.
    for (std::string_view unit : {"> ", "- ", "1. "}) {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += unit;
        text += "deep";
        const Parsed doc = parse_checked(text);
        std::size_t depth = 0;
        const md::Blocks* level = &doc.blocks;
        // Goes down as long as a level holds a single quote or list, counting one step for each,
        // and stops at the paragraph. For a list it follows the first item.
        while (level->size() == 1) {
            const md::Block& b = level->front();
            if (auto* q = std::get_if<md::Quote>(&b.value))
                level = &q->children;
            else if (auto* l = std::get_if<md::List>(&b.value))
                level = &l->items.front();
            else
                break;
            ++depth;
        }
        EXPECT_LE(depth, 2 * md::MAX_NESTING + 1) << unit;
        ASSERT_EQ(level->size(), 1u) << unit;
        // The markers beyond the limit must not show up in the text.
        EXPECT_EQ(content(level->front()).text, "deep") << unit;
        // Copying and dumping also go through the deep tree, and the copy must give the same JSON
        // as the records read from the original.
        const md::Document copy = doc.doc;
        EXPECT_EQ(md::dump::document_json(copy), md::dump::records_json(doc)) << unit;
    }
}

// The parser reuses its working buffers from block to block: nothing of one block (a list's
// start, a table's columns, a code language, runs and links) may reach the next. Two texts
// parsed apart must give the blocks, trees, code infos and tasks of the two parsed together.
TEST(Parser, NothingCarriesOverFromOneBlockToTheNext) {
    struct Case {
        std::string_view first, second;
    };
    // The two halves must not merge across the blank line, or they would have no separate blocks
    // to compare. Where a list meets a list, one has bullets and the other numbers, since equal
    // markers would continue the same list.
    const Case cases[] = {
        {"7. a\n8. b", "- c"},
        {"| a | b |\n| - | -: |\n| 1 | 2 |\n| 3 |", "| c |\n| :-: |\n| 4 |"},
        {"| a | b |\n| --- | --- |", "x"},
        {"> q\n> - x", "- [x] y\n  > z"},
        {"```rust\nfn\n```", "    code"},
        {"```mermaid\ngraph\n```", "```\nplain\n```"},
        {"Some *em* `code` [l](https://a.example/x) www.b.com", "plain"},
        {"# **h** [l](u)", "## h2"},
        {"- a\n  - b\n    1. c", "> d\n> > e\n\n1) f"},
        {"- [ ] a\n- [x] b", "3. c\n4. [ ] d"},
    };
    // Takes its argument by value, so clearing leaves the caller's records alone. Checkpoints and
    // block starts are left out because the expected records below don't fill them in.
    auto body = [](md::dump::Records doc) {
        doc.checkpoints.clear();
        doc.block_starts.clear();
        return md::dump::records_json(doc);
    };
    for (const auto& c : cases) {
        std::string joined = std::string(c.first) + "\n\n" + std::string(c.second);
        // The second text begins after the first and two newlines. "7. a\n8. b" is 9 bytes, so the
        // source offsets of "- c" move by 11.
        std::uint64_t shift = c.first.size() + 2;
        // Autolinks are on so that the bare web address in one of the cases becomes a link too.
        Parsed first = parse_checked(c.first, true);
        Parsed second = parse_checked(c.second, true);
        md::dump::Records want;
        want.blocks = md::clone_blocks(first.blocks);
        for (auto& b : second.blocks)
            want.blocks.push_back(std::move(b));
        want.trees = md::clone_trees(first.trees);
        // Only source offsets depend on what comes before, so the trees of the second text are
        // shifted while its blocks are taken over unchanged.
        for (const auto& t : second.trees)
            want.trees.push_back(t.shifted(shift));
        want.code = first.code;
        // Code infos need no shift, as their lengths are counted within their own block.
        want.code.insert(want.code.end(), second.code.begin(), second.code.end());
        want.tasks = first.tasks;
        for (md::TaskMark t : second.tasks) {
            // A mark without a box must keep offset 0, which the invariants check demands, so only
            // real boxes move.
            if (t.state != md::TaskMark::NONE)
                t.offset += shift;
            want.tasks.push_back(t);
        }
        EXPECT_EQ(body(parse_checked(joined, true)), body(std::move(want))) << joined;
    }
}

} // namespace
