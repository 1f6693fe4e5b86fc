#include "quarn/quarn/text/line_breaks.hpp"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <string>
#include <vector>

namespace quarn::text::line_breaks {
namespace {

std::vector<std::uint8_t> by_icu(const std::string& s) {
    UErrorCode err = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &err);
    UBreakIterator* it = ubrk_open(UBRK_LINE, "", nullptr, 0, &err);
    ubrk_setUText(it, ut, &err);
    EXPECT_TRUE(U_SUCCESS(err));
    std::vector<std::uint8_t> out(s.size() + 1, 0);
    for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it))
        out[static_cast<std::size_t>(b)] = 1;
    ubrk_close(it);
    utext_close(ut);
    return out;
}

// Every text of up to six characters drawn from lower and upper case letters, digits, spaces and
// line feeds (one of each class the shortcut reads) breaks where ICU breaks it.
TEST(LineBreaks, PlainTextBreaksWhereTheFullRulesDo) {
    const std::string alphabet = "aZ9 \n";
    std::size_t checked = 0;
    for (std::size_t len = 0; len <= 6; ++len) {
        std::size_t n = 1;
        for (std::size_t i = 0; i < len; ++i)
            n *= alphabet.size();
        for (std::size_t k = 0; k < n; ++k) {
            std::string s;
            for (std::size_t i = 0, x = k; i < len; ++i, x /= alphabet.size())
                s += alphabet[x % alphabet.size()];
            std::vector<std::uint8_t> marks(s.size() + 1, 0);
            ASSERT_TRUE(mark_plain(s, marks)) << s;
            ASSERT_EQ(marks, by_icu(s)) << '"' << s << '"';
            ++checked;
        }
    }
    EXPECT_EQ(checked, 19531u);
    const std::string prose = "review the card\n\nafter 20 days  AND forget  it ";
    std::vector<std::uint8_t> marks(prose.size() + 1, 0);
    ASSERT_TRUE(mark_plain(prose, marks));
    EXPECT_EQ(marks, by_icu(prose));
}

TEST(LineBreaks, AnythingElseIsLeftToTheFullRules) {
    for (const std::string s :
         {"end.", "a-b", "tab\there", "cr\r\n", "caf\xC3\xA9", "(a)", "x\xE2\x80\x8By"}) {
        std::vector<std::uint8_t> marks(s.size() + 1, 7);
        EXPECT_FALSE(mark_plain(s, marks)) << s;
        EXPECT_EQ(marks, std::vector<std::uint8_t>(s.size() + 1, 7)) << s;
    }
}

} // namespace
} // namespace quarn::text::line_breaks
