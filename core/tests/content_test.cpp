#include "core/model/content.hpp"
#include "core/sort.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrin_core::model;
using Texts = std::vector<std::string>;

namespace {

TEST(Sides, SplitAtSeparatorLines) {
    struct Case {
        std::string content;
        Texts sides;
    };
    const Case cases[] = {
        {"", {""}},
        {"q\n---\na", {"q", "a"}},
        {"q\r\n---\r\na", {"q", "a"}},
        {"q\n---\na\n---\nmore", {"q", "a", "more"}},
        {"---", {"", ""}},
        {"---\n", {"", ""}},
        {"q\n---\n---\na", {"q", "", "a"}},
        // Not separators: they stay in the side as text.
        {" ---", {" ---"}},
        {"--- ", {"--- "}},
        {"----", {"----"}},
        {"q\n-- -\na", {"q\n-- -\na"}},
        // Carriage returns before the line feed do not stop a separator.
        {"q\n---\r\r\r\na", {"q", "a"}},
        {"q\n---\r", {"q", ""}},
        // Blank lines around a side go; inner blank lines and indentation stay.
        {"\n\n  q\n\n\n  more  \n \t\n---\n\n a\n", {"  q\n\n\n  more  ", " a"}},
        {"q\n---\n  \t \n\t\n", {"q", ""}},
        {"q\n---\n\xC2\xA0\xE3\x80\x80\n", {"q", ""}},
        // A carriage return inside a line stays.
        {"a\rb\n---\nc", {"a\rb", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sides(c.content), c.sides) << testing::PrintToString(c.content);
}

TEST(TrimBlankLines, KeepsTheTextBetweenTheFirstAndLastNonBlankLine) {
    struct Case {
        std::string text, trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {"\n\n", ""},
        {" \t\n\v\f\n", ""},
        {"a", "a"},
        {"a\n", "a"},
        {"\r\na\r\n\r\nb\r\n\r\n", "a\n\nb"},
        {"  a  \n\n  b\t", "  a  \n\n  b\t"},
        // Only a carriage return right before a line feed ends a line.
        {"a\r", "a\r"},
        // U+2003 EM SPACE and U+2028 LINE SEPARATOR are blank; U+200B ZERO WIDTH SPACE is not.
        {"\xE2\x80\x83\n\xE2\x80\xA8\nx", "x"},
        {"\xE2\x80\x8B\nx", "\xE2\x80\x8B\nx"},
        {"\xE1\x9A\x80\xC2\x85\xE2\x81\x9F\xE2\x80\xAF\nx", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_blank_lines(c.text), c.trimmed) << testing::PrintToString(c.text);
}

TEST(NormalizeTag, TrimsDropsLeadingHashesAndLowerCases) {
    struct Case {
        std::string tag, normalized;
    };
    const Case cases[] = {
        {"", ""},
        {"Vocab", "vocab"},
        {"  #Vocab  ", "vocab"},
        {"###Vocab", "vocab"},
        {"##", ""},
        {" # ", ""},
        {"# #tag", "#tag"},         // only the first run of "#" goes
        {"c#", "c#"},               // a "#" inside or at the end stays
        {"Two Words", "two words"}, // inner spaces stay
        {"\xE3\x80\x80#Tag\xC2\xA0", "tag"},
        {"\xC3\x84PFEL", "\xC3\xA4pfel"},                                         // ÄPFEL → äpfel
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"}, // ΟΔΟΣ → οδος, final sigma
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                 // ΣΑ → σα, not final
        {"\xC4\xB0", "i\xCC\x87"},                                                // İ → i + combining dot
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                         // fullwidth Ａ → ａ
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_tag(c.tag), c.normalized) << testing::PrintToString(c.tag);
}

TEST(NormalizeTags, SortedByBytesWithoutDuplicatesOrEmptyTags) {
    struct Case {
        Texts tags, normalized;
    };
    const Case cases[] = {
        {{}, {}},
        {{" #Vocab ", "vocab", "VOCAB", "##"}, {"vocab"}},
        {{"b", "a", "10", "2", "B"}, {"10", "2", "a", "b"}},
        {{"z", "\xC3\xA9t\xC3\xA9", "e"}, {"e", "z", "\xC3\xA9t\xC3\xA9"}}, // é after z
        {{"#", " ", ""}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_tags(c.tags), c.normalized) << testing::PrintToString(c.tags);
}

TEST(StripMarkers, RemovesMarkdownMarkersAnywhere) {
    struct Case {
        std::string text, stripped;
    };
    const Case cases[] = {
        {"", ""},
        {"# **Title** _x_ `code` ~~s~~ > quote", " Title x code s  quote"},
        {"#*_`~>", ""},
        {"- [link](url) 1. <b>", "- [link](url) 1. <b"},
        {"café Ñandú ö", "café Ñandú ö"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestrin_core::sort::strip_markers(c.text), c.stripped) << c.text;
}

TEST(TrimWhitespace, TrimsUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"Spanish", "Spanish"},
        {"  Spanish \t\n", "Spanish"},
        {"\xc2\xa0Spanish\xe3\x80\x80", "Spanish"},         // no-break space, ideographic space
        {"\xe2\x80\x83Two words\xe2\x80\xa8", "Two words"}, // em space, line separator
        {"\xe2\x80\x8bZero\xe2\x80\x8b",
         "\xe2\x80\x8bZero\xe2\x80\x8b"}, // zero width space is no white space
        {"   ", ""},
        {" \n ", ""},
        {"", ""},
        {"\xc3\x89", "\xc3\x89"},
        {"\xe1\x9a\x80\xc2\x85x\xe2\x81\x9f\xe2\x80\xaf", "x"}, // ogham, next line, math, narrow no-break
        {"\xffx ", "\xffx"},                                    // a stray byte is no white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_whitespace(c.in), c.out) << c.in;
}

TEST(AsciiCase, LowersOnlyAToZ) {
    EXPECT_EQ(ascii_lower("Data.EDN \xc3\x89"), "data.edn \xc3\x89");
    EXPECT_TRUE(ascii_iequal("EDN", "edn"));
    EXPECT_FALSE(ascii_iequal("\xc3\x89", "\xc3\xa9")); // no Unicode folding
    EXPECT_FALSE(ascii_iequal("edn", "edn "));
}

} // namespace
