// Source ranges recovered for md4c's events: exact text, block starts, fences, breaks, code
// spans, task markers, anchor-less blocks and table rows; and entity decoding.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "base/test_support/files.hpp"
#include "quarn/kit/markdown/events.hpp"
#include "quarn/kit/markdown/tests/corpus.hpp"

namespace {

namespace md = quarn_kit::markdown;
using md::events::Kind;
using md::events::Tag;
using namespace std::literals;

// The source slices of every event of this kind and tag.
std::vector<std::string> slices(std::string_view text, Kind kind, Tag tag = Tag::None) {
    md::events::Stream stream(text);
    std::vector<std::string> out;
    // The end offset is exclusive, so end minus start is the length of the slice.
    for (const auto& ev : stream.events())
        if (ev.kind == kind && ev.tag == tag)
            out.push_back(std::string(text.substr(ev.start, ev.end - ev.start)));
    return out;
}

std::vector<std::uint64_t> starts(std::string_view text, Tag tag) {
    md::events::Stream stream(text);
    std::vector<std::uint64_t> out;
    // Only start events count, so each block gives one offset although its end event may carry the
    // same tag.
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
    // Text slices leave out the backslash of an escape, which also begins a new event, but cover
    // an entity as written: all of &amp; rather than the one character it stands for. Code slices
    // include their backticks, a hard break includes its two spaces or backslash, and \r\n is one
    // soft break. The sv suffix keeps the text after the NUL, where a plain literal would end.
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
    // The range runs from the opening fence to the end of the closing one, without the newline
    // after it. A quote's "> " or an item's indent is left out before the first fence but kept on
    // later lines, as they lie inside the slice. A fence that is never closed runs to the end of
    // the text.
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
        // Tag::None stands for rules in these cases: they are found by their kind, which starts()
        // doesn't look for.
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
    // A link's text is its destination without the title, and a code block's is the whole info
    // string, not just the language. &#43; is a plus sign, so the expected info string is "c++ z".
    md::events::Stream stream("[a](/x&amp;y \"t\")\n\n```c&#43;&#43; z\n```\n");
    std::vector<std::string> texts;
    for (const auto& ev : stream.events())
        if (ev.kind == Kind::Start && (ev.tag == Tag::Link || ev.tag == Tag::CodeBlock))
            texts.push_back(std::string(ev.text));
    EXPECT_EQ(texts, (std::vector<std::string>{"/x&y", "c++ z"}));
}

// Events go to the sink while md4c reads, each once nothing later can change it. Handed on one
// by one at the earliest, they must be the events of the text read whole: every CommonMark
// example, the sample cards and the fuzzer's finds, alone and joined into one long text.
TEST(Events, HandedOnEarlyTheyAreTheWholeReadsEvents) {
    namespace fs = std::filesystem;
    std::vector<std::string> texts;
    for (const char* file : {"spec", "extensions", "regression"})
        for (const auto& e : md::corpus::read(QUARN_COMMONMARK_DIR, file))
            texts.push_back(e.markdown);
    for (const char* dir : {"cards", "fuzz_found"})
        for (const auto& entry : fs::directory_iterator(fs::path(QUARN_MARKDOWN_TESTS_DIR) / dir))
            texts.push_back(base::test_support::read_file(entry.path()));
    std::string joined;
    for (const auto& t : texts)
        joined += t + "\n";
    // Added after the loop above, so the long text holds each of the others once and not itself.
    texts.push_back(joined);

    // Flattens every event into one string, so two reads compare as plain lists and a mismatch
    // prints readably. The text is copied, so nothing depends on it outliving the call.
    struct Lines final : md::events::Sink {
        std::vector<std::string> lines;
        void event(const md::events::Event& ev) override {
            std::string line =
                std::to_string(int(ev.kind)) + " " + std::to_string(int(ev.tag)) + " " +
                std::to_string(ev.level) + std::to_string(ev.checked) + std::to_string(ev.fenced) + " " +
                (ev.list_start ? std::to_string(*ev.list_start) : "-") + " " + std::to_string(ev.start) +
                "-" + std::to_string(ev.end) + " [" + std::string(ev.text) + "]";
            for (md::Align a : ev.aligns)
                line += " " + std::to_string(int(a));
            lines.push_back(std::move(line));
        }
    };
    for (const auto& text : texts) {
        // Each read gets its own storage, so the second can't disturb what the first one left.
        md::events::Storage early_storage, whole_storage;
        Lines early, whole;
        // The last argument sets how early events are handed on: 1 is the earliest, and the
        // largest size holds them back until the text is read.
        md::events::read(text, early_storage, early, 1);
        md::events::read(text, whole_storage, whole, std::numeric_limits<std::size_t>::max());
        // Stops at the first text that differs and shows only its first 200 bytes, as the joined
        // text is long.
        ASSERT_EQ(early.lines, whole.lines) << text.substr(0, 200);
    }
    // The joined text is always in the list, so at least eight must come from the files; otherwise
    // the loop could pass having compared almost nothing.
    EXPECT_GE(texts.size(), 9u);
}

} // namespace
