/*
 * Checks how an edit model is written as HTML: fixed models against exact strings, paragraphs with
 * very many marks, and random models that are written, read back by the importer and compared with
 * themselves. The models come from model_of, which adds the soft breaks and then syncs the
 * invariants; write_html or marks_overlapping then gets them with a byte range. The random test
 * holds only while writer and importer agree, so a change to either can break it, and random_model
 * keeps to shapes that survive the round trip.
 */
#include <gtest/gtest.h>

#include <random>

#include "invariants.hpp"
#include "quarn/quarn/edit/html_export.hpp"
#include "quarn/quarn/edit/html_import.hpp"

namespace quarn::edit::html_export {
namespace {

using model::Block;
using model::BlockKind;
using model::MarkKind;
using model::MarkSpan;
using testing::span;

using testing::C;
using testing::ol;
using testing::P;
using testing::Q;
using testing::ul;

TextEdit model_of(std::string_view text, std::vector<Block> blocks, std::vector<MarkSpan> marks = {},
                  std::vector<std::uint32_t> breaks = {}) {
    auto e = TextEdit::from_parts(text, std::move(marks), std::move(blocks));
    // from_parts is given no soft breaks, so they are set on the finished model, and
    // sync_invariants has to come after them to see them.
    e.line_breaks = std::move(breaks);
    e.sync_invariants();
    return e;
}

TEST(HtmlExport, Cases) {
    struct Case {
        const char* name;
        // The number of a list block is its depth, counted from zero, so ol(2) alone opens three
        // ol elements. After ul(0) the same block opens a ul for the level between and an ol for
        // its own.
        TextEdit edit;
        // Byte offsets into the text, with end excluded and newlines counted: "a\nb" is 0 to 3. An
        // end past the text is clipped, as 99 is for "ab".
        std::uint64_t start, end;
        const char* html;
    };
    // A soft break is the index of the line that continues the one before it, so {1} on "a\nb"
    // gives one paragraph with a br and no breaks give two. If the range leaves out the line
    // before, the soft line opens a paragraph of its own.
    const Case cases[] = {
        {"two paragraphs", model_of("a\nb", {P, P}), 0, 3, "<p>a</p><p>b</p>"},
        {"soft line break", model_of("a\nb", {P, P}, {}, {1}), 0, 3, "<p>a<br>b</p>"},
        {"nested bullets", model_of("a\nb", {ul(0), ul(1)}), 0, 3, "<ul><li>a</li><ul><li>b</li></ul></ul>"},
        {"list type change", model_of("a\nb", {ol(0), ul(0)}), 0, 3,
         "<ol><li>a</li></ol><ul><li>b</li></ul>"},
        {"depth jump", model_of("a", {ol(2)}), 0, 1, "<ol><ol><ol><li>a</li></ol></ol></ol>"},
        {"levels between take the parent's type", model_of("a\nb", {ul(0), ol(2)}), 0, 3,
         "<ul><li>a</li><ul><ol><li>b</li></ol></ul></ul>"},
        {"list item with soft line", model_of("a\nb\nc", {ul(0), ul(0), ul(0)}, {}, {1}), 0, 5,
         "<ul><li>a<br>b</li><li>c</li></ul>"},
        {"code lines", model_of("x<\ny", {C, C}), 0, 4, "<pre><code>x&lt;\ny</code></pre>"},
        {"quotes", model_of("q\nr\ns", {Q, Q, Q}, {}, {2}), 0, 5,
         "<blockquote>q</blockquote><blockquote>r<br>s</blockquote>"},
        {"nested marks written per piece",
         model_of("abcd", {P}, {span(MarkKind::Bold, 0, 4), span(MarkKind::Italic, 2, 4)}), 0, 4,
         "<p><strong>ab</strong><strong><em>cd</em></strong></p>"},
        {"link outside bold",
         model_of("ab", {P}, {span(MarkKind::Bold, 0, 2), span(MarkKind::Link, 0, 2, "h?a=1&b")}), 0, 2,
         "<p><a href=\"h?a=1&amp;b\"><strong>ab</strong></a></p>"},
        {"every inline mark",
         model_of(
             "abcdef", {P},
             {span(MarkKind::Underline, 0, 1), span(MarkKind::Strike, 1, 2), span(MarkKind::Code, 2, 3)}),
         0, 6, "<p><u>a</u><s>b</s><code>c</code>def</p>"},
        {"pill", model_of("a word b", {P}, {span(MarkKind::Pill, 2, 6, "v\"1")}), 0, 8,
         "<p>a <span data-pill=\"v&quot;1\">word</span> b</p>"},
        {"pill cut by the range is text", model_of("a word b", {P}, {span(MarkKind::Pill, 2, 6, "v")}), 3, 8,
         "<p>ord b</p>"},
        {"range starting inside a soft paragraph", model_of("ab\ncd", {P, P}, {}, {1}), 4, 5, "<p>d</p>"},
        {"range starting at a soft paragraph", model_of("ab\ncd", {P, P}, {}, {1}), 3, 5, "<p>cd</p>"},
        {"range ending on a newline", model_of("ab\ncd", {P, P}), 0, 3, "<p>ab</p>"},
        {"empty range, plain blocks", model_of("ab", {P}), 1, 1, ""},
        {"empty range at an empty list item", model_of("a\n\nb", {P, ul(0), P}), 2, 2, "<ul><li></li></ul>"},
        {"escapes", model_of("<&>\"'", {P}), 0, 5, "<p>&lt;&amp;&gt;&quot;'</p>"},
        {"range clipped to the text", model_of("ab", {P}), 1, 99, "<p>b</p>"},
    };
    // An empty range gives an empty string in a plain paragraph, but at an empty list item it
    // still gives the list with that item.
    for (const auto& c : cases)
        EXPECT_EQ(write_html(c.edit, c.start, c.end).view(), c.html) << c.name;
}

// Ranges that only touch don't overlap. Bytes 1 to 4 meet the bold at byte 1 and the italic at
// byte 3, while 2 to 3 starts where the bold ends and stops where the italic begins, which leaves
// the pill alone, and pills are left out.
TEST(HtmlExport, MarksOverlappingSkipsPills) {
    auto e =
        model_of("abcdef", {P},
                 {span(MarkKind::Bold, 0, 2), span(MarkKind::Pill, 2, 4, "p"), span(MarkKind::Italic, 3, 6)});
    const auto found = marks_overlapping(e, 1, 4);
    // Stops on a wrong count, since the lines below index the result.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->kind, MarkKind::Bold);
    EXPECT_EQ(found[1]->kind, MarkKind::Italic);
    EXPECT_TRUE(marks_overlapping(e, 2, 3).empty());
}

// Paragraphs with hundreds of thousands of marks: each case once took minutes to write.
TEST(HtmlExport, ManyMarksInOneParagraph) {
    struct Case {
        const char* name;
        std::size_t words;
        std::vector<MarkKind> cycle; // the mark of word i is cycle[i % size]
        // Adds one bold mark from the first to the last byte, so the words carry two marks and the
        // spaces one.
        bool bold_over_all;
    };
    const Case cases[] = {
        {"alternating bold, italic and underline words",
         300000,
         {MarkKind::Bold, MarkKind::Italic, MarkKind::Underline},
         false},
        {"a link on every word", 100000, {MarkKind::Link}, false},
        {"italic words inside one bold run", 100000, {MarkKind::Italic}, true},
    };
    // Indexed by the value of MarkKind, so the order must match that of the enum, and a kind
    // without an entry must be handled before the lookup, as links are.
    const char* start[] = {"<strong>", "<em>", "<u>"};
    const char* end[] = {"</strong>", "</em>", "</u>"};
    for (const auto& c : cases) {
        std::string text;
        std::vector<MarkSpan> marks;
        std::string inner;
        for (std::size_t i = 0; i < c.words; ++i) {
            if (i) {
                text += ' ';
                // The italic marks start and end at the words, so under the bold run a space is a
                // piece of its own and gets its own strong element.
                inner += c.bold_over_all ? "<strong> </strong>" : " ";
            }
            const auto k = c.cycle[i % c.cycle.size()];
            const std::string href = "/" + std::to_string(i);
            // The mark is made before its letter is added, so text.size() is where the word
            // starts: word 3 follows "w w w " and takes bytes 6 to 7.
            marks.push_back(span(k, text.size(), text.size() + 1, k == MarkKind::Link ? href : ""));
            text += 'w';
            if (k == MarkKind::Link)
                inner += "<a href=\"" + href + "\">w</a>";
            else if (c.bold_over_all)
                inner += "<strong><em>w</em></strong>";
            else
                inner += std::string(start[static_cast<int>(k)]) + "w" + end[static_cast<int>(k)];
        }
        // The end of the run is known only now, so the mark that starts first is pushed last and
        // the marks reach model_of out of order.
        if (c.bold_over_all)
            marks.push_back(span(MarkKind::Bold, 0, text.size()));
        const auto e = model_of(text, {P}, marks);
        // If the model had joined or dropped marks, the writer would have less to do than the case
        // intends, so the count is checked first.
        ASSERT_EQ(e.marks.size(), marks.size()) << c.name;
        EXPECT_EQ(write_html(e, 0, text.size()).view(), "<p>" + inner + "</p>") << c.name;
    }
}

// A bold run over many paragraphs, each with an italic word: every paragraph is written
// apart, and the run must not be searched again for each of them.
TEST(HtmlExport, OneMarkOverManyParagraphs) {
    constexpr std::size_t paragraphs = 100000;
    std::string text, html;
    std::vector<MarkSpan> marks;
    for (std::size_t i = 0; i < paragraphs; ++i) {
        if (i)
            text += '\n';
        marks.push_back(span(MarkKind::Italic, text.size() + 2, text.size() + 3));
        text += "ab";
        text += 'c';
        html += "<p><strong>ab</strong><strong><em>c</em></strong></p>";
    }
    // The run covers the newlines too and is handed over as one mark, though the expected HTML
    // closes and reopens it in each paragraph.
    marks.push_back(span(MarkKind::Bold, 0, text.size()));
    const auto e = model_of(text, std::vector<Block>(paragraphs, P), marks);
    EXPECT_EQ(write_html(e, 0, text.size()).view(), html);
}

// Random models within what HTML can carry: no white-space runs or leading spaces, no
// control characters, marks off newlines, soft breaks only inside a block of one kind,
// never an empty soft line, never an empty code line at the start or end of a code run.
TextEdit random_model(std::mt19937& rng) {
    // Gives 0 to n - 1, so n must not be zero. The mark offsets pass the size plus one, which lets
    // a mark reach the end of the text.
    auto below = [&](std::uint64_t n) { return rng() % n; };
    // Characters of one to four bytes, the ones with a meaning in HTML, a no-break space that must
    // not be folded, and text that looks like an entity and must come back as it was. The literal
    // with the no-break space is split because "b" would be read as part of the hex escape.
    const std::string_view words[] = {"a",
                                      "bc",
                                      "\xC3\xA9",
                                      "\xE2\x82\xAC",
                                      "\xF0\x9F\x98\x80",
                                      "<",
                                      "&",
                                      ">",
                                      "\"",
                                      "'",
                                      "n\xC2\xA0"
                                      "b",
                                      "x&amp;y"};
    const int paragraphs = 1 + static_cast<int>(below(8));
    std::string text;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> breaks;
    for (int p = 0; p < paragraphs; ++p) {
        // Depth stays within 0 to 3, the deepest level the importer gives.
        Block b{static_cast<BlockKind>(below(5)), static_cast<std::uint8_t>(below(4))};
        const bool soft = p > 0 && b.kind != BlockKind::Code && below(3) == 0;
        // A soft line takes over the block it continues. Code lines have no soft breaks, so after
        // code it becomes a default block instead.
        if (soft)
            b = blocks.back().kind == BlockKind::Code ? Block{} : blocks.back();
        std::string line;
        // Soft and code lines get one to three words and so are not empty; other lines may have
        // none, which gives empty paragraphs and list items.
        const auto n = (soft || b.kind == BlockKind::Code) ? 1 + below(3) : below(4);
        for (std::uint64_t w = 0; w < n; ++w) {
            if (w)
                line += " ";
            line += words[below(std::size(words))];
        }
        if (soft && blocks.back().kind == BlockKind::Code)
            breaks.clear();
        if (p)
            text += "\n";
        text += line;
        if (soft && blocks.back() == b && blocks.back().kind != BlockKind::Code)
            breaks.push_back(static_cast<std::uint32_t>(p));
        blocks.push_back(b);
    }
    std::vector<MarkSpan> marks;
    for (int i = 0; i < 5; ++i) {
        // Offsets may come in either order or fall inside a character. That does no harm to the
        // comparison, which uses the model that model_of returns and not these numbers.
        const auto s = below(text.size() + 1), e = below(text.size() + 1);
        const auto k = static_cast<MarkKind>(below(model::MARK_KIND_COUNT));
        std::string v = k == MarkKind::Link   ? (below(2) ? "https://a?x=1&y" : "/b")
                        : k == MarkKind::Pill ? "p\"&1"
                                              : "";
        // Marks stop at newlines: HTML carries them per paragraph.
        std::uint64_t from = std::min(s, e);
        const std::uint64_t to = std::max(s, e);
        // Cuts the range at newlines: 0 to 5 over "ab\ncd" gives 0 to 2 and 3 to 5. When from is
        // itself at a newline the piece is empty, so no mark is added and the loop steps over it.
        while (from < to) {
            auto nl = text.find('\n', from);
            const std::uint64_t piece_end = std::min<std::uint64_t>(nl == std::string::npos ? to : nl, to);
            if (piece_end > from)
                marks.push_back({k, v, from, piece_end});
            from = piece_end + 1;
        }
    }
    return model_of(text, blocks, marks, breaks);
}

// Reports an empty code line that opens a run of several, or that is the last line of the text.
// The importer drops a newline at those two places, but keeps an empty code line that another
// block follows.
bool starts_or_ends_code_run_empty(const TextEdit& e) {
    const auto ps = e.paragraphs();
    for (std::size_t i = 0; i < ps.size(); ++i) {
        if (ps[i].kind != BlockKind::Code || ps[i].start != ps[i].end)
            continue;
        const bool first = i == 0 || ps[i - 1].kind != BlockKind::Code;
        const bool last = i + 1 == ps.size();
        if ((first && i + 1 < ps.size() && ps[i + 1].kind == BlockKind::Code) || last)
            return true;
    }
    return false;
}

TEST(HtmlExport, ImportOfExportGivesTheModelBack) {
    // A fixed seed makes the rounds the same on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    int checked = 0;
    for (int round = 0; round < 2000; ++round) {
        const auto m = random_model(rng);
        if (starts_or_ends_code_run_empty(m))
            continue;
        ++checked;
        const auto html = write_html(m, 0, m.text().size());
        const auto back = html_import::parse_html(html.view());
        // Text comes first because blocks and breaks count its lines and marks are offsets into
        // it; a difference there would make the later ones hard to read.
        ASSERT_EQ(back.text(), m.text()) << html.view();
        ASSERT_EQ(back.blocks, m.blocks) << html.view();
        ASSERT_EQ(back.line_breaks, m.line_breaks) << html.view();
        ASSERT_EQ(back.marks, m.marks) << html.view();
    }
    // Guards against a test that passes because nearly all rounds were skipped.
    EXPECT_GT(checked, 1000);
}

} // namespace
} // namespace quarn::edit::html_export
