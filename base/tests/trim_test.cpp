#include <gtest/gtest.h>

#include <string_view>

#include "base/trim.hpp"

namespace {

struct Case {
    std::string_view in, ascii, white;
};

TEST(Trim, AsciiKeepsUnicodeSpaceAndWhiteSpaceTakesIt) {
    const Case cases[] = {
        {"", "", ""},
        {" \t\n\v\f\r", "", ""},
        {"  a b  ", "a b", "a b"},
        {"\va\f", "a", "a"},
        // No-break space and the ideographic space are White_Space, not ASCII space.
        {"\xC2\xA0x\xE3\x80\x80", "\xC2\xA0x\xE3\x80\x80", "x"},
        {" \xE3\x80\x80 ", "\xE3\x80\x80", ""},
        // An é at either end is text, not a space to step over.
        {"\xC3\xA9 \xC3\xA9", "\xC3\xA9 \xC3\xA9", "\xC3\xA9 \xC3\xA9"},
        // A sequence cut short stays, with the space before it.
        {" a \xE2\x82", "a \xE2\x82", "a \xE2\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::trim_ascii_space(c.in), c.ascii) << c.in;
        EXPECT_EQ(base::trim_white_space(c.in), c.white) << c.in;
    }
}

} // namespace
