// Where bare addresses start and end, which punctuation stays outside, which hosts count.

#include <gtest/gtest.h>

#include "quarn/kit/markdown/autolink.hpp"
#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/tests/dump/records.hpp"

namespace {

namespace md = quarn_kit::markdown;

struct Found {
    std::string shown;
    std::string url;
    bool operator==(const Found&) const = default;
};

// Scans the whole text and copies each result into owned strings, cutting the shown part out by
// its byte offsets, so a wrong start or end shows up as wrong text.
std::vector<Found> scan(std::string_view text) {
    std::vector<md::Link> links;
    md::autolink::scan_links(text, 0, text.size(), links);
    std::vector<Found> out;
    for (const auto& l : links)
        out.push_back({std::string(text.substr(l.start, l.end - l.start)), std::string(l.url)});
    return out;
}

TEST(Autolink, ScanFindsAddressesAndLeavesTrailingPunctuation) {
    struct Case {
        std::string_view text;
        std::vector<Found> links;
    };
    const Case cases[] = {
        {"see www.example.com.", {{"www.example.com", "http://www.example.com"}}},
        {"WWW.EXAMPLE.COM", {}},
        {"HTTPS://Example.com/A", {{"HTTPS://Example.com/A", "HTTPS://Example.com/A"}}},
        {"(see https://en.wikipedia.org/wiki/Foo_(bar))",
         {{"https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"}}},
        {"http://a.com/x&amp;", {{"http://a.com/x", "http://a.com/x"}}},
        {"http://a.com/x;", {{"http://a.com/x", "http://a.com/x"}}},
        {"http://a.com/&;", {{"http://a.com/&", "http://a.com/&"}}},
        {"[x](http://a.com)", {}},
        {"xhttp://a.com", {}},
        {"xhttp://http://a.com", {}},
        {"http://", {}},
        {"http://-a.com", {}},
        {"www.localhost", {}},
        {"http://a.b_c.com", {}},
        {"http://a_b.c.d", {{"http://a_b.c.d", "http://a_b.c.d"}}},
        {"http://a.com:x", {}},
        {"http://a.com:8080/p", {{"http://a.com:8080/p", "http://a.com:8080/p"}}},
        {"http://a..com", {}},
        {"http://a.com<b>", {{"http://a.com", "http://a.com"}}},
        {"http://a.com\u00A0b", {{"http://a.com", "http://a.com"}}},
        {"*http://a.com* _www.b.org_ ~http://c.net~",
         {{"http://a.com", "http://a.com"},
          {"www.b.org", "http://www.b.org"},
          {"http://c.net", "http://c.net"}}},
        {"http://a.com?!:,'\"", {{"http://a.com", "http://a.com"}}},
        {"http://a.com/]", {{"http://a.com/", "http://a.com/"}}},
        {"http://a.com/[x]", {{"http://a.com/[x]", "http://a.com/[x]"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.text), c.links) << c.text;
}

// Code, image text and existing links are never scanned; the byte before a link counts even
// when it belongs to a skipped range.
TEST(Autolink, InlinePassSkipsCodeImagesAndLinks) {
    struct Case {
        std::string_view markdown;
        std::vector<std::string> linked;
    };
    // In the fourth case the backtick closing the code touches the address and prevents the link.
    // The last case has a scanned link ahead of a written one, so the two kinds must come out
    // merged in text order.
    const Case cases[] = {
        {"`http://a.com` http://b.com", {"http://b.com"}},
        {"![http://a.com](x) http://b.com", {"http://b.com"}},
        {"[http://a.com](http://z.org) and www.b.com", {"http://z.org", "http://www.b.com"}},
        {"`x`http://a.com", {}},
        {"http://a.com [b](http://z.org)", {"http://a.com", "http://z.org"}},
    };
    for (const auto& c : cases) {
        const md::dump::Records doc = md::dump::records(md::parser::parse(c.markdown, true));
        // Stops the test here on a wrong block count, before the first block is read.
        ASSERT_EQ(doc.blocks.size(), 1u) << c.markdown;
        const md::Inline& in = std::get<md::Paragraph>(doc.blocks[0].value).content;
        std::vector<std::string> urls;
        for (const auto& l : in.links)
            urls.emplace_back(l.url);
        EXPECT_EQ(urls, c.linked) << c.markdown;
        // Link runs list the same ranges as the links, in text order.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> runs, links;
        for (const auto& r : in.runs)
            if (r.style == md::RunStyle::Link)
                runs.push_back({r.start, r.end});
        for (const auto& l : in.links)
            links.push_back({l.start, l.end});
        // Neither list is sorted first, so this checks their order as well as their ranges.
        EXPECT_EQ(runs, links) << c.markdown;
    }
}

// The address is one that links when autolinks are on, so an empty list can only come from the
// flag.
TEST(Autolink, OffWhenTheParserIsAskedForNone) {
    const md::dump::Records doc = md::dump::records(md::parser::parse("see www.example.com", false));
    EXPECT_TRUE(std::get<md::Paragraph>(doc.blocks[0].value).content.links.empty());
}

} // namespace
