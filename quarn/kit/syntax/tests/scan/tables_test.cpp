/*
 * Checks the lookup of languages by name, the merging and the limit of the span sink, and the
 * keyword tables. The sink is tested twice, with spans pushed by hand and then with a long JSON
 * text, so the limit is also seen from inside a real scan. The keyword test sends each table word
 * through `scanned`, which scans it, applies the boundary rule and writes the spans as text, so a
 * word has to come out of its scanner correctly and not merely stand in its table.
 */
#include <set>

#include <gtest/gtest.h>

#include "quarn/kit/syntax/scan/keywords.hpp"
#include "quarn/kit/syntax/tests/scan/spans_text.hpp"

namespace quarn_kit::syntax::scan {
namespace {

// Names are compared whole after folding case, with no trimming: `file.rs`, ` rust`, `rust ` and
// `shellscripts` each contain a known name and still give `Plain`. `Plain` is also the answer for
// names of languages such as `cpp` and `rb`.
TEST(LanguageNames, MatchWholeNamesIgnoringAsciiCase) {
    struct Case {
        std::string_view name;
        Language language;
    };
    const Case cases[] = {
        {"JSON", Language::Json},      {"Json", Language::Json},
        {"json5", Language::Json},     {"jsx", Language::JavaScript},
        {"CJS", Language::JavaScript}, {"mts", Language::TypeScript},
        {"tsx", Language::Tsx},        {"rs", Language::Rust},
        {"Swift", Language::Swift},    {"golang", Language::Go},
        {"pyi", Language::Python},     {"python3", Language::Python},
        {"css", Language::Css},        {"shellscript", Language::Shell},
        {"zsh", Language::Shell},      {"svg", Language::Markup},
        {"XHTML", Language::Markup},   {"postgresql", Language::Sql},
        {"yml", Language::Yaml},       {"patch", Language::Diff},
        {"c", Language::Plain},        {"cpp", Language::Plain},
        {"rb", Language::Plain},       {"file.rs", Language::Plain},
        {" rust", Language::Plain},    {"rust ", Language::Plain},
        {"", Language::Plain},         {"shellscripts", Language::Plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(language_from_name(c.name), c.language) << '"' << c.name << '"';
}

// A span ends just before its `end`, so two are adjacent when the new start equals the last end:
// 0..1 and 1..2 become 0..2, while 3..4 leaves byte 2 uncovered and stays apart.
TEST(SpanSink, MergesAdjacentSpansOfOneKind) {
    SpanSink sink;
    sink.push(0, 1, TokenKind::Punctuation);
    sink.push(1, 2, TokenKind::Punctuation); // adjacent, same kind: one span
    sink.push(3, 4, TokenKind::Punctuation); // a gap: a new span
    sink.push(4, 6, TokenKind::Number);      // adjacent, another kind: a new span
    sink.push(6, 6, TokenKind::Number);      // empty: nothing
    sink.push(7, 5, TokenKind::Number);      // reversed: nothing
    const TokenSpan expected[] = {
        {0, 2, TokenKind::Punctuation}, {3, 4, TokenKind::Punctuation}, {4, 6, TokenKind::Number}};
    ASSERT_EQ(sink.spans.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(sink.spans[i], expected[i]) << i;
    EXPECT_FALSE(sink.full);
}

TEST(SpanSink, StopsAtTheSpanLimit) {
    SpanSink sink;
    // Each span covers one byte and skips the next, 0..1, 2..3, 4..5, so none of them merge and
    // every push takes a slot.
    for (std::size_t i = 0; i < MAX_SPANS; ++i)
        sink.push(2 * i, 2 * i + 1, TokenKind::Keyword);
    ASSERT_EQ(sink.spans.size(), MAX_SPANS);
    // Holding `MAX_SPANS` spans isn't yet full: the flag is set by the first span that is turned
    // away.
    EXPECT_FALSE(sink.full);
    std::uint32_t last_end = sink.spans.back().end;
    sink.push(last_end, last_end + 3, TokenKind::Keyword); // continues the last span: still merges
    EXPECT_EQ(sink.spans.back().end, last_end + 3);
    EXPECT_FALSE(sink.full);
    sink.push(last_end + 3, last_end + 4, TokenKind::Number); // would be span 8193
    EXPECT_TRUE(sink.full);
    // This span adjoins the last one and has its kind, so it would merge if the sink weren't full.
    // Accepting it would leave a hole in the result where the refused Number span was.
    sink.push(last_end + 3, last_end + 9, TokenKind::Keyword); // nothing changes once full
    EXPECT_EQ(sink.spans.size(), MAX_SPANS);
    EXPECT_EQ(sink.spans.back().end, last_end + 3);
}

TEST(SpanSink, LongTextKeepsTheFirst8192Spans) {
    std::string code;
    for (int i = 0; i < 6000; ++i)
        code += "1,"; // 12,000 alternating Number and Punctuation spans
    // The text has no gaps, but neighbouring bytes differ in kind, so nothing merges and span i
    // covers exactly byte i. The 8,192nd span therefore ends at offset 8,192, with 3,808 bytes
    // left over.
    SpanSink sink;
    scan(Language::Json, code, 0, code.size(), sink, 0);
    EXPECT_TRUE(sink.full);
    ASSERT_EQ(sink.spans.size(), MAX_SPANS);
    EXPECT_EQ(sink.spans.back().end, MAX_SPANS);
    for (std::size_t i = 0; i < sink.spans.size(); ++i)
        ASSERT_EQ(sink.spans[i].start, i) << i;
}

// Every keyword table word for word: alone, each word gets its table's kind, and each table
// holds exactly its words.
TEST(KeywordTables, EveryWordScansAsItsKind) {
    struct Table {
        const char* name;
        keywords::Table words;
        // Written by hand, so adding or removing a word in a table means changing its count here
        // too.
        std::size_t count;
        // The language the words are scanned as. The TypeScript types go through `Tsx`, which
        // shows that it knows them as well.
        Language language;
        TokenKind kind;
    };
    const Table tables[] = {
        {"JavaScript keywords", keywords::JAVASCRIPT, 40, Language::JavaScript, TokenKind::Keyword},
        {"JavaScript literals", keywords::JAVASCRIPT_LITERALS, 6, Language::JavaScript, TokenKind::Number},
        {"TypeScript keywords", keywords::TYPESCRIPT, 19, Language::TypeScript, TokenKind::Keyword},
        {"TypeScript types", keywords::TYPESCRIPT_TYPES, 9, Language::Tsx, TokenKind::Type},
        {"JSON literals", keywords::JSON_LITERALS, 3, Language::Json, TokenKind::Number},
        {"Rust keywords", keywords::RUST, 38, Language::Rust, TokenKind::Keyword},
        {"Rust types", keywords::RUST_TYPES, 17, Language::Rust, TokenKind::Type},
        {"Rust literals", keywords::RUST_LITERALS, 2, Language::Rust, TokenKind::Number},
        {"Swift keywords", keywords::SWIFT, 68, Language::Swift, TokenKind::Keyword},
        {"Swift literals", keywords::SWIFT_LITERALS, 3, Language::Swift, TokenKind::Number},
        {"Go keywords", keywords::GO, 25, Language::Go, TokenKind::Keyword},
        {"Go types", keywords::GO_TYPES, 22, Language::Go, TokenKind::Type},
        {"Go literals", keywords::GO_LITERALS, 4, Language::Go, TokenKind::Number},
        {"SQL keywords", keywords::SQL, 108, Language::Sql, TokenKind::Keyword},
        {"SQL types", keywords::SQL_TYPES, 30, Language::Sql, TokenKind::Type},
        {"shell keywords", keywords::SHELL, 26, Language::Shell, TokenKind::Keyword},
        {"Python keywords", keywords::PYTHON, 34, Language::Python, TokenKind::Keyword},
        {"Python types", keywords::PYTHON_TYPES, 14, Language::Python, TokenKind::Type},
    };
    for (const Table& t : tables) {
        EXPECT_EQ(t.words.size(), t.count) << t.name;
        // Replacing one word by a repeat of another would keep the count right, so repeats are
        // looked for separately.
        std::set<std::string_view> distinct(t.words.begin(), t.words.end());
        EXPECT_EQ(distinct.size(), t.words.size()) << t.name << " repeats a word";
        for (std::string_view word : t.words) {
            // The whole word must come back as a single span, as in `Keyword "fn"`. A word that
            // the scanner splits, leaves without a span or gives another kind fails here.
            std::string expected = std::string(token_kind_name(t.kind)) + " \"" + std::string(word) + "\"";
            EXPECT_EQ(testing::scanned(t.language, word), expected) << t.name;
        }
    }
    // SQL words match in any letter case.
    for (std::string_view word : {"SELECT", "Select", "VarChar", "TIMESTAMPTZ"})
        EXPECT_NE(testing::scanned(Language::Sql, word), "") << word;
}

} // namespace
} // namespace quarn_kit::syntax::scan
