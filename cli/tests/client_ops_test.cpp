#include <gtest/gtest.h>

#include "cli/client_ops.hpp"

namespace {

TEST(ClientOps, TrimsUnicodeWhiteSpaceAtBothEnds) {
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
        {"", ""},
        {"\xc3\x89", "\xc3\x89"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kestrin::trim_unicode_space(c.in), c.out) << c.in;
}

} // namespace
