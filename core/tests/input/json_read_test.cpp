// Parsing JSON text into values: the accepted forms and the reader's exact messages.

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"

namespace kestrin_core::json {
namespace {

// The text parsed and written back compactly, or the failure message.
std::string outcome(std::string_view text) {
    auto v = parse(text);
    if (!v)
        return "error: " + v.error().message;
    return to_text(*v);
}

TEST(JsonRead, ValuesAndMessages) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        // Accepted forms, written back compactly with sorted keys.
        {" null ", "null"},
        {"[true,false]", "[true,false]"},
        {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
        {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
        {"-0", "-0.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"\"\\u00e9\\ud83d\\ude00\"", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
        // Empty and truncated input.
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"[1,2", "error: EOF while parsing a list at line 1 column 4"},
        {"{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
        {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
        {"tru", "error: EOF while parsing a value at line 1 column 3"},
        // Syntax.
        {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
        {"{1:2}", "error: key must be a string at line 1 column 2"},
        {"[1,]", "error: trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "error: trailing comma at line 1 column 8"},
        {"nul1", "error: expected ident at line 1 column 4"},
        {"x", "error: expected value at line 1 column 1"},
        {"1 2", "error: trailing characters at line 1 column 3"},
        {"[\n1,\n  x]", "error: expected value at line 3 column 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

} // namespace
} // namespace kestrin_core::json
