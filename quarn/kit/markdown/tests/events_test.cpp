// Source ranges recovered for md4c's events: exact text, block starts, fences, breaks, code
// spans, task markers, anchor-less blocks and table rows; and entity decoding.

#include <gtest/gtest.h>

#include "quarn/kit/markdown/events.hpp"

namespace {

namespace md = quarn_kit::markdown;
using md::events::Kind;
using md::events::Tag;
using namespace std::literals;

// The source slices of every event of this kind and tag.
std::vector<std::string> slices(std::string_view text, Kind kind, Tag tag = Tag::None) {
    md::events::Stream stream(text);
    std::vector<std::string> out;
    for (const auto& ev : stream.events())
        if (ev.kind == kind && ev.tag == tag)
            out.push_back(std::string(text.substr(ev.start, ev.end - ev.start)));
    return out;
}

std::vector<std::uint64_t> starts(std::string_view text, Tag tag) {
    md::events::Stream stream(text);
    std::vector<std::uint64_t> out;
    for (const auto& ev : stream.events())
        if (ev.kind == Kind::Start && ev.tag == tag)
            out.push_back(ev.start);
    return out;
}

TEST(Events, TextCodeAndBreaksCoverTheirSource) {
    struct Case {
        std::string_view markdown;
        Kind kind;
        std::vector<std::string> slices;
    };
    const Case cases[] = {
        {"a *b* \\* &amp;", Kind::Text, {"a ", "b", " ", "*", " ", "&amp;"}},
        {"a `` x` `` b", Kind::Code, {"`` x` ``"}},
        {"`a\nb` c", Kind::Code, {"`a\nb`"}},
        {"a  \nb\\\nc", Kind::HardBreak, {"  \n", "\\\n"}},
        {"a\r\nb", Kind::SoftBreak, {"\r\n"}},
        {"- [x] done", Kind::TaskMarker, {"[x]"}},
        {"x\0y"sv, Kind::Text, {"x", std::string(1, '\0'), "y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slices(c.markdown, c.kind), c.slices) << c.markdown;
}

TEST(Events, FencedCodeCoversBothFences) {
    struct Case {
        std::string_view markdown;
        std::string_view block;
    };
    const Case cases[] = {
        {"```js\nlet a\n```\n", "```js\nlet a\n```"},
        {"text\n\n~~~\n\n  x\n~~~~\nafter", "~~~\n\n  x\n~~~~"},
        {"> ```\n> a\n> ```", "```\n> a\n> ```"},
        {"```\n```", "```\n```"},
        {"```\nopen", "```\nopen"},
        {"- ```\n  a\n  ```", "```\n  a\n  ```"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slices(c.markdown, Kind::Start, Tag::CodeBlock),
                  std::vector<std::string>{std::string(c.block)})
            << c.markdown;
}

// Blocks with no text of their own are placed by the lines around them.
TEST(Events, BlocksWithoutTextFindTheirLines) {
    struct Case {
        std::string_view markdown;
        Tag tag;
        std::vector<std::uint64_t> starts;
    };
    const Case cases[] = {
        {"a\n\n***\n\n- - -", Tag::None, {3, 8}},
        {"-\n-\n- x", Tag::Item, {0, 2, 4}},
        {"# a\n#\n## b", Tag::Heading, {0, 4, 6}},
        {"Foo\n---\n***", Tag::None, {8}},
        {">\n> a", Tag::Quote, {0}},
        {"| a | b |\n| --- | --- |\n|  |  |\n| c | d |", Tag::TableRow, {24, 32}},
        {"| | |\n| --- | --- |\n| c | d |", Tag::TableHead, {0}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> got;
        if (c.tag == Tag::None) {
            md::events::Stream stream(c.markdown);
            for (const auto& ev : stream.events())
                if (ev.kind == Kind::Rule)
                    got.push_back(ev.start);
        } else {
            got = starts(c.markdown, c.tag);
        }
        EXPECT_EQ(got, c.starts) << c.markdown;
    }
}

TEST(Events, DestinationsAndInfoStringsAreDecoded) {
    md::events::Stream stream("[a](/x&amp;y \"t\")\n\n```c&#43;&#43; z\n```\n");
    std::vector<std::string> texts;
    for (const auto& ev : stream.events())
        if (ev.kind == Kind::Start && (ev.tag == Tag::Link || ev.tag == Tag::CodeBlock))
            texts.push_back(std::string(ev.text));
    EXPECT_EQ(texts, (std::vector<std::string>{"/x&y", "c++ z"}));
}

} // namespace
