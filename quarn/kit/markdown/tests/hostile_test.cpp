// Texts built to cost the most: the size cap and its message, and inline content whose HTML
// projection once took time in the square of its runs.

#include <gtest/gtest.h>

#include <string>

#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/projection.hpp"
#include "quarn/kit/markdown/tests/dump/records.hpp"
#include "quarn/kit/markdown/tests/invariants.hpp"

namespace md = quarn_kit::markdown;

namespace {

TEST(Hostile, TextPastTheCapIsShownAsItsMessage) {
    const std::string at_cap(md::parser::MAX_SOURCE_BYTES, 'a');
    EXPECT_FALSE(md::parser::too_long(at_cap));
    const std::string past = std::string(10 << 20, '*');
    const auto message = md::parser::too_long(past);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "this text is 10.0 MiB; Markdown is shown up to 2 MiB");
    const md::Document doc = md::parser::parse(past, true);
    EXPECT_EQ(md::projection::to_html(doc), "<p>" + *message + "</p>\n");
    EXPECT_EQ(md::invariants::check(past, doc), std::vector<std::string>{});
}

// A paragraph longer than the arena's chunks: its text, runs and spans are kept whole.
TEST(Hostile, LongParagraphIsKeptWhole) {
    constexpr std::size_t words = 60000;
    std::string source, text;
    for (std::size_t i = 0; i < words; ++i) {
        source += "**a** ";
        text += "a ";
    }
    text.pop_back();
    const md::Document parsed = md::parser::parse(source, false);
    EXPECT_EQ(md::invariants::check(source, parsed), std::vector<std::string>{});
    const md::dump::Records doc = md::dump::records(parsed);
    ASSERT_EQ(doc.blocks.size(), 1u);
    const md::Inline& in = std::get<md::Paragraph>(doc.blocks[0].value).content;
    EXPECT_EQ(std::string_view(in.text), text);
    ASSERT_EQ(in.runs.size(), words);
    for (std::size_t i = 0; i < words; ++i)
        ASSERT_EQ(in.runs[i], (md::Run{2 * i, 2 * i + 1, md::RunStyle::Strong})) << i;
    const auto& spans = std::get<md::SourceTree::InlineSpans>(doc.trees[0].value).spans;
    ASSERT_EQ(spans.size(), 2 * words - 1);
    EXPECT_EQ(spans.back(), (md::SourceSpan{6 * words - 4, 6 * words - 3, 2 * words - 2, 2 * words - 1}));
}

md::Document one_paragraph(md::Inline content) {
    md::Document doc;
    doc.add_block(md::Block{md::Paragraph{std::move(content)}}, nullptr, 0);
    return doc;
}

// A million links in one paragraph: each link's run once searched every link.
TEST(Hostile, ManyLinksAreWrittenOnce) {
    constexpr std::size_t links = 1000000;
    md::Inline in;
    std::string html = "<p>";
    for (std::size_t i = 0; i < links; ++i) {
        if (i) {
            in.text += ' ';
            html += ' ';
        }
        const std::uint64_t at = in.text.size();
        in.text += 'a';
        in.runs.push_back({at, at + 1, md::RunStyle::Link});
        in.links.push_back({at, at + 1, i % 2 ? "/u" : "/v"});
        html += i % 2 ? "<a href=\"/u\">a</a>" : "<a href=\"/v\">a</a>";
    }
    EXPECT_EQ(md::projection::to_html(one_paragraph(std::move(in))), html + "</p>\n");
}

// Emphasis and strong nested 600,000 deep: each position once looked through every open run.
TEST(Hostile, DeepNestingIsWrittenOnce) {
    constexpr std::size_t depth = 600000;
    md::Inline in;
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
        in.text += 'a';
        open += i % 2 ? "<strong>a" : "<em>a";
    }
    for (std::size_t i = depth; i-- > 0;) {
        in.runs.push_back({i, 2 * depth - i, i % 2 ? md::RunStyle::Strong : md::RunStyle::Emphasis});
        in.text += 'b';
        close += i % 2 ? "b</strong>" : "b</em>";
    }
    EXPECT_EQ(md::projection::to_html(one_paragraph(std::move(in))), "<p>" + open + close + "</p>\n");
}

} // namespace
