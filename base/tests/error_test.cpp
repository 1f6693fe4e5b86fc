#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/error.hpp"

namespace {

using base::Code;
using base::Error;

// Every code has its own text, and the text reads back as the same code: a code added to the
// enumeration without its text, or with another code's, fails here.
TEST(ErrorCodes, EachCodeHasOneTextThatReadsBack) {
    std::set<std::string_view> seen;
    for (int i = 0; i < static_cast<int>(Code::Unknown); ++i) {
        const auto code = static_cast<Code>(i);
        const std::string_view text = base::code_text(code);
        EXPECT_FALSE(text.empty()) << i;
        EXPECT_TRUE(seen.insert(text).second) << text;
        EXPECT_EQ(base::code_of(text), code) << text;
    }
    EXPECT_EQ(base::code_text(Code::NotFound), "not_found");
}

TEST(ErrorCodes, AnUnknownCodeKeepsItsText) {
    struct Case {
        std::string_view text;
        Code code;
        std::string_view wire;
    };
    const Case cases[] = {
        {"timeout", Code::Timeout, "timeout"}, {"new_code", Code::Unknown, "new_code"},
        {"Timeout", Code::Unknown, "Timeout"}, {"", Code::Unknown, ""},
        {"unknown", Code::Unknown, "unknown"},
    };
    for (const auto& c : cases) {
        const Error e = Error::from_wire(c.text, "m");
        EXPECT_TRUE(e.code == c.code) << c.text;
        EXPECT_EQ(e.wire_code(), c.wire) << c.text;
        EXPECT_EQ(e.message, "m");
    }
    EXPECT_NE(Error::from_wire("a", "m"), Error::from_wire("b", "m"));
}

} // namespace
