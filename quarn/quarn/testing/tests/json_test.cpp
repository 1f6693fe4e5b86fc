// JSON strings as probes print them: what must be escaped is, and nothing else changes.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/testing/json.hpp"

namespace {

TEST(JsonString, EscapesQuotesBackslashesAndControlCharactersOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\path)", R"("C:\\path")"},
        {"tab\tline\nend\x01\x1f", R"("tab\u0009line\u000aend\u0001\u001f")"},
        {"\x7f and caf\xc3\xa9", "\"\x7f and caf\xc3\xa9\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quarn::testing::json_string(c.in), c.out) << c.in;
}

} // namespace
