/*
 * Feeds repaired valid, malformed and truncated UTF-8 and compares the result byte for byte, then
 * checks that the output is itself valid.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace utf8 = base::utf8;

namespace {

TEST(Utf8, RepairedReplacesEachByteThatStartsNoSequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string_view name;
        std::string in, out;
    };
    // Replacement goes by byte, not by sequence: the surrogate ED A0 80 gives three U+FFFD, and E2
    // 82 before z gives two while the z survives. Valid sequences pass through unchanged.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii", "deck/one.zip", "deck/one.zip"},
        {"valid multibyte", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + fffd + "b"},
        {"latin-1 byte", "caf\xE9", "caf" + fffd},
        {"overlong", "\xC0\xAF", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"cut short at the end", "x\xE2\x82", "x" + fffd + fffd},
        {"cut short by ascii", "\xE2\x82z", fffd + fffd + "z"},
        {"never a lead", "\xF8\xFF", fffd + fffd},
    };
    for (const auto& c : cases) {
        auto got = utf8::repaired(c.in);
        EXPECT_EQ(got, c.out) << c.name;
        EXPECT_TRUE(utf8::is_valid(got)) << c.name;
    }
}

} // namespace
