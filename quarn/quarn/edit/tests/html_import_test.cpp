/*
 * Checks how HTML, broken HTML included, becomes an edit model, and tests entity decoding,
 * attribute lookup and the choice of allowed links on their own. The main table compares text,
 * blocks, marks and soft breaks, and runs the shared invariant check on each result. Two further
 * tests push parse_html to its limit on open elements and through megabytes of unmatched tags. The
 * tests share no state, so a failing row points at one rule.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "invariants.hpp"
#include "quarn/quarn/edit/html_import.hpp"

namespace quarn::edit::html_import {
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

struct Case {
    // Only a pointer, so a row built from a std::string needs that string to outlive the table.
    const char* html;
    std::string text;
    // One block per line of text. There is at least one: empty input gives an empty text with a
    // single plain block.
    std::vector<Block> blocks;
    // Byte offsets in the decoded text, not in the HTML. For "one two" in bold with "two" also in
    // italic, bold is 0 to 7 and italic 4 to 7.
    std::vector<MarkSpan> marks = {};
    // Indexes of lines that continue the line before. Two br elements between "a" and "b" give
    // three lines and {1, 2}; a br at the end of a paragraph adds no line, and one inside pre
    // starts a new code line without a soft break.
    std::vector<std::uint32_t> breaks = {};
};

TEST(HtmlImport, Cases) {
    // Five lists deep, to show that depth stops at 3: the fourth and the fifth item both get it.
    const std::string nested =
        "<ul><li>a<ul><li>b<ul><li>c<ul><li>d<ul><li>e</li></ul></li></ul></li></ul></li></ul></li></ul>";
    // White space outside pre folds to one space and vanishes between list items, while a no-break
    // space stays. An inner style can switch a mark off, which cuts bold over "abc" into 0 to 1
    // and 2 to 3. An inner link replaces the outer one, which resumes after it. A refused link
    // keeps its text and loses only the mark, and its address is judged after entities are
    // decoded, so a colon written as a number still counts.
    const Case cases[] = {
        {"", "", {P}},
        {"<p>a</p><p>b</p>", "a\nb", {P, P}},
        {"<p></p><p>b</p>", "\nb", {P, P}},
        {"<ul>\n  <li>one</li>\n  <li>two</li>\n</ul>", "one\ntwo", {ul(0), ul(0)}},
        {"<ol>\n  <li>one</li>\n  <li>two</li>\n</ol>", "one\ntwo", {ol(0), ol(0)}},
        {nested.c_str(), "a\nb\nc\nd\ne", {ul(0), ul(1), ul(2), ul(3), ul(3)}},
        {"<pre>\nx\ny\n</pre>", "x\ny", {C, C}},
        {"<pre>a\r\n\tb\r</pre><p>c</p>", "a\n\tb\n\nc", {C, C, C, P}},
        {"<blockquote><p>q</p><ul><li>i</li></ul></blockquote>", "q\ni", {Q, ul(0)}},
        {"<ul><li><blockquote>in list</blockquote></li></ul>", "in list", {ul(0)}},
        {"a &amp; b &nbsp; c", "a & b \xC2\xA0 c", {P}},
        {"&#x1F600;&#128512;&#x+41;",
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
         "&#x+41;",
         {P}},
        {"&#xD800; &unknown; &amp no-semicolon &#x110000;",
         "\xEF\xBF\xBD &unknown; & no-semicolon \xEF\xBF\xBD",
         {P}},
        {"x&#0;y", "x\xEF\xBF\xBDy", {P}},
        // A ">" inside a quoted value ends no tag, as for the sanitiser and browsers.
        {"<a title=\"1>2\" href=\"/p\">t</a>", "t", {P}, {span(MarkKind::Link, 0, 1, "/p")}},
        {"bad \xFF\xC0 bytes", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes", {P}},
        {"<b>one <i>two</i></b>", "one two", {P}, {span(MarkKind::Bold, 0, 7), span(MarkKind::Italic, 4, 7)}},
        {"<b>a<span style=\"font-weight: normal\">b</span>c</b>",
         "abc",
         {P},
         {span(MarkKind::Bold, 0, 1), span(MarkKind::Bold, 2, 3)}},
        {"<span style='font-weight:650;font-style:oblique;text-decoration:underline line-through'>s</span>",
         "s",
         {P},
         {span(MarkKind::Bold, 0, 1), span(MarkKind::Italic, 0, 1), span(MarkKind::Underline, 0, 1),
          span(MarkKind::Strike, 0, 1)}},
        {"<u>a<span style=\"text-decoration:none\">b</span></u>",
         "ab",
         {P},
         {span(MarkKind::Underline, 0, 1)}},
        {"<a href=\"javascript:alert(1)\">js</a> <a href=\"/path\">p</a> <a href=\" HTTPS://X \">h</a>",
         "js p h",
         {P},
         {span(MarkKind::Link, 3, 4, "/path"), span(MarkKind::Link, 5, 6, "HTTPS://X")}},
        {"<a href=\"java&#x0000000000003a;script:x\">hidden</a>", "hidden", {P}},
        {"<a href=\"a\">x<a href=\"b\">y</a>z</a>",
         "xyz",
         {P},
         {span(MarkKind::Link, 0, 1, "a"), span(MarkKind::Link, 1, 2, "b"), span(MarkKind::Link, 2, 3, "a")}},
        {"<span data-pill=\"t&amp;1\">tag</span>", "tag", {P}, {span(MarkKind::Pill, 0, 3, "t&1")}},
        {"a<br>b", "a\nb", {P, P}, {}, {1}},
        {"a<br>\n  b", "a\nb", {P, P}, {}, {1}},
        {"a<br><br>b", "a\n\nb", {P, P, P}, {}, {1, 2}},
        {"<p>a<br></p><p>b</p>", "a\nb", {P, P}},
        {"<li>x<br>y</li>", "x\ny", {P, P}, {}, {1}},
        {"<ul><li>x<br>y</li></ul>", "x\ny", {ul(0), ul(0)}, {}, {1}},
        {"<pre>a<br>b</pre>", "a\nb", {C, C}},
        {"<b>bold\nspan</b>", "bold span", {P}, {span(MarkKind::Bold, 0, 9)}},
        {"<p><b>a</b></p><p><b>b</b></p>",
         "a\nb",
         {P, P},
         {span(MarkKind::Bold, 0, 1), span(MarkKind::Bold, 2, 3)}},
        {"text  and\t\tspaces ", "text and spaces ", {P}},
        {"a <b", "a <b", {P}},
        {"a < b &amp;  c", "a < b &  c", {P}},
        {"<script>x</script>after", "after", {P}},
        {"<SCRIPT>x</sCrIpT >after", "after", {P}},
        {"<script>never closed", "", {P}},
        {"<style/>kept", "kept", {P}},
        {"<!-- c -->a<!-- open", "a", {P}},
        {"<!DOCTYPE html><?xml?>a", "a", {P}},
        {"<h2>Title</h2>body", "Title\nbody", {P, P}, {span(MarkKind::Bold, 0, 5)}},
        {"<b/>x", "x", {P}},
        {"<img src=x>a<hr>b", "ab", {P}},
        {"</b>a</p>", "a", {P}},
        {"<code>c</code><pre><code>p</code></pre>", "c\np", {P, C}, {span(MarkKind::Code, 0, 1)}},
    };
    for (const auto& c : cases) {
        const auto e = parse_html(c.html);
        EXPECT_EQ(e.text(), c.text) << c.html;
        EXPECT_EQ(e.blocks, c.blocks) << c.html;
        EXPECT_EQ(e.marks, c.marks) << c.html;
        EXPECT_EQ(e.line_breaks, c.breaks) << c.html;
        // The check returns a description of what is broken, so an empty string means that the
        // model holds together.
        EXPECT_EQ(testing::broken_invariant(e), "") << c.html;
        // An import is rich even when it has no marks, as for plain or empty input.
        EXPECT_TRUE(e.rich);
    }
}

// The spans are never closed, so they add up: 511 of them and the b make 512 open elements, and
// the bold still counts. With one span more the b is over the limit and leaves no mark.
TEST(HtmlImport, OpenElementsStopAt512) {
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<span>";
        return s + "<b>x</b>";
    };
    EXPECT_EQ(parse_html(nested(511)).marks.size(), 1u);
    EXPECT_TRUE(parse_html(nested(512)).marks.empty()) << "the 513th element is ignored";
}

// A name per number, none of them one the import knows: "n-a", "n-b", ..., "n-ba", ...
std::string distinct_name(std::size_t n) {
    std::string s;
    do {
        // Writes n in base 26 with the lowest digit last: 26 gives "a", then 1 gives "b" in front,
        // so "ba". The loop runs once even for 0, which gives "a".
        s.insert(s.begin(), static_cast<char>('a' + n % 26));
        n /= 26;
    } while (n);
    // The prefix matters: without it number 1 would be "b", which the import reads as bold.
    return "n-" + s;
}

// Tag soup as long as the sanitiser lets through, with a new element name in every piece:
// each case once took minutes to import.
TEST(HtmlImport, TagSoupAtTheSanitiserCut) {
    struct Case {
        const char* name;
        std::string (*piece)(const std::string& name);
        // What one piece must leave in the model: the number of "x" letters in the text and the
        // number of bold marks.
        std::size_t letters_per_piece, bold_per_piece;
    };
    const Case cases[] = {
        {"end tags of names never opened", [](const std::string& n) { return "</" + n + ">"; }, 0, 0},
        {"elements opened and closed", [](const std::string& n) { return "<" + n + ">x</" + n + ">"; }, 1, 0},
        {"elements never closed", [](const std::string& n) { return "<" + n + ">x"; }, 1, 0},
        {"bold words between stray end tags", [](const std::string& n) { return "<b>x</b></" + n + "> "; }, 1,
         1},
    };
    for (const auto& c : cases) {
        std::string html;
        std::size_t pieces = 0;
        // The size is tested before a piece is added, so the input ends at 4 MiB or less than one
        // piece beyond it.
        while (html.size() < 4 * 1024 * 1024)
            html += c.piece(distinct_name(pieces++));
        const auto e = parse_html(html);
        // Elements over the open limit are ignored but their text is not, so in the case that
        // never closes anything each "x" must still arrive. A tag name that leaked into the text
        // would also upset the count.
        EXPECT_EQ(static_cast<std::size_t>(std::count(e.text().begin(), e.text().end(), 'x')),
                  pieces * c.letters_per_piece)
            << c.name;
        // The space after each stray end tag lies outside the bold, so the marks are 0 to 1, 2 to
        // 3 and so on, and don't join into one.
        EXPECT_EQ(e.marks.size(), pieces * c.bold_per_piece) << c.name;
    }
}

TEST(HtmlImport, DecodeEntities) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Names are matched by case, so a spelling that isn't listed stays as text. Digits end at the
    // first character that can't belong to the number, and a number that is no valid character,
    // zero included, becomes U+FFFD; 150 is read as the en dash, as browsers do. An old name may
    // be the start of a longer word: "notit" gives the not sign and then "it".
    const Case cases[] = {
        {"plain", "plain"},
        {"&lt;&GT;&quot;&apos;&copy;&bull;&mdash;&ndash;&hellip;",
         "<>\"'\xC2\xA9\xE2\x80\xA2\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA6"},
        {"&AmP;&Lt;", "&AmP;\xE2\x89\xAA"},
        {"&Tab;&NewLine;&colon;&rarr;&lpar;", "\t\n:\xE2\x86\x92("},
        // Numbers and the old names take no ";", as browsers read them.
        {"&#65;&#x41;&#X41;&#65x&amp &lt3", "AAAAx& <3"},
        {"&#;&#x;&#+65;&# 65;", "&#;&#x;&#+65;&# 65;"},
        {"&#99999999999999999999;&#xD800;&#0;&#150;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x80\x93"},
        {"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;&amp;", "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;&"},
        {"&a&amp;&notit;", "&a&\xC2\xACit;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_entities(c.in).view(), c.out) << c.in;
}

TEST(HtmlImport, FindAttribute) {
    struct Case {
        const char* attrs;
        const char* name;
        // No value means that the attribute is missing, has no "=", or has a quote that never
        // closes. An empty string means that it is there with an empty value.
        std::optional<std::string> value;
    };
    // Entities in a value are decoded a little differently from those in text: an old name without
    // ";" that is followed by "=" stays as written, so "&copy=2" in a query keeps its parameter
    // name.
    const Case cases[] = {
        {" href=\"a&amp;b\" class=x", "href", "a&b"},
        {" HREF='q' ", "href", "q"},
        // Read as a browser reads them: an unquoted value keeps its "/", an "=" with nothing
        // after it is an empty value, an open quote ends the reading.
        {" disabled href = x/y", "href", "x/y"},
        {" data-pill=\"\"", "data-pill", ""},
        {" href", "href", std::nullopt},
        {" href=", "href", ""},
        {" href=  ", "href", ""},
        {" title=\"unclosed", "title", std::nullopt},
        {" x=1 @ href=2", "href", "2"},
        {" title=\"a>b\" href=c", "href", "c"},
        {" href=\"?a=1&copy=2&amp;b\"", "href", "?a=1&copy=2&b"},
    };
    for (const auto& c : cases) {
        const auto v = find_attribute(c.attrs, c.name);
        // Presence is compared first, so that both sides are known to hold a value before either
        // is read.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.attrs;
        if (v) {
            EXPECT_EQ(v->view(), *c.value) << c.attrs;
        }
    }
}

TEST(HtmlImport, LinkAllowed) {
    // A colon ends a scheme only if no slash comes before it, so "/a:b" is a path. The schemes
    // http, https, mailto and tel pass, in capitals too; others fail, as do an empty scheme, a
    // blank address and a scheme with a space or control character inside.
    const std::pair<const char*, bool> cases[] = {
        {"https://x", true},
        {"HTTP://x", true},
        {"mailto:a@b", true},
        {"tel:1", true},
        {"page.html", true},
        {"/a:b", true},
        {"#frag", true},
        {"?q=1", true},
        {"", false},
        {" \t ", false},
        {"javascript:x", false},
        {"java script:x", false},
        {"vbscript:x", false},
        {"data:text/html,x", false},
        {":x", false},
        {"ftp://x", false},
        {"java\x01script:x", false},
    };
    for (const auto& [href, ok] : cases)
        EXPECT_EQ(link_allowed(href), ok) << href;
}

} // namespace
} // namespace quarn::edit::html_import
