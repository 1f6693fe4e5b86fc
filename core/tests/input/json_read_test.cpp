// Parsing JSON text into values: the accepted forms and the reader's exact messages.

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"

namespace kestrin_core::json {
namespace {

// The text parsed and written back compactly, or the failure message.
std::string outcome(std::string_view text) {
    auto v = parse(text);
    // Failures and parsed values come back in the same string type, so a table row can expect
    // either one. The two can't be confused, because JSON text never starts with an `e`.
    if (!v)
        return "error: " + v.error().message;
    return to_text(*v);
}

// The members own their text because some rows are built at run time, such as `"1" +
// std::string(400, '0')`. A view of that temporary would dangle as soon as the array was
// initialised.
struct ReadCase {
    // Literals reach this member as C strings, so a raw NUL byte would cut the input short. The
    // U+0000 row therefore spells it as an escape.
    std::string text;
    std::string expected;
};

// EXPECT carries on after a mismatch, so one run reports every failing row. The input is printed
// beside it, as the rows have no names.
void check_reads(std::span<const ReadCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(JsonRead, AcceptsJsonAndKeepsTheLastOfARepeatedKey) {
    const ReadCase cases[] = {
        {" \t\r\n null \n", "null"},
        {"[true,false,[],{}]", "[true,false,[],{}]"},
        {"{\"b\":1,\"a\":{\"d\":[1],\"c\":2}}", "{\"a\":{\"c\":2,\"d\":[1]},\"b\":1}"},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
        // Keys sort by bytes: upper case before lower case, shorter prefix first.
        {"{\"ab\":0,\"a\":1,\"B\":2,\"\xc3\xa9\":3}", "{\"B\":2,\"a\":1,\"ab\":0,\"\xc3\xa9\":3}"},
        {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\""},
        {"\"\\u00e9\\u20AC\\ud83d\\ude00\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f\""},
        {"\"\\u0000\"", "\"\\u0000\""},
    };
    check_reads(cases);
}

// Range is judged on the whole number, not on its digits or its exponent alone. A 1 with 400 zeros
// and `e-800` is 1e-400 and reads as zero, while `0.001e400` is 1e397 and is refused. The range
// error normally points at the last byte of the number, column 5 for `1e400`. With an enormous
// exponent it comes at the tenth exponent digit, which is column 12 in `1e99999999999`. A float
// keeps its `.0` when written, so `3.0` doesn't turn into the integer `3`.
TEST(JsonRead, Numbers) {
    const ReadCase cases[] = {
        {"0", "0"},
        {"-12", "-12"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        // Integers beyond i64 below zero and beyond u64 above it are read as floats.
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        // -0 has no integer form.
        {"-0", "-0.0"},
        {"2.5", "2.5"},
        {"3.0", "3.0"},
        {"1E5", "100000.0"},
        {"1e+2", "100.0"},
        {"25e-1", "2.5"},
        {"0.1", "0.1"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"4.9e-324", "5e-324"},
        // Tiny magnitudes read as zero; huge ones are refused.
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {"0e99999999999", "0.0"},
        {"1e-99999999999", "0.0"},
        {"1e400", "error: number out of range at line 1 column 5"},
        {"[1.8e308]", "error: number out of range at line 1 column 8"},
        {"1e99999999999", "error: number out of range at line 1 column 12"},
        {"1" + std::string(400, '0'), "error: number out of range at line 1 column 401"},
        {"0." + std::string(400, '0') + "1", "0.0"},
        {"-0." + std::string(400, '0') + "1", "-0.0"},
        {"1" + std::string(400, '0') + "e-800", "0.0"},
        {"0.00001e-400", "0.0"},
        {"0.001e400", "error: number out of range at line 1 column 9"},
        // Malformed numbers.
        {"01", "error: invalid number at line 1 column 2"},
        {"-a", "error: invalid number at line 1 column 2"},
        {"1.x", "error: invalid number at line 1 column 3"},
        {"1ex", "error: invalid number at line 1 column 3"},
        {".5", "error: expected value at line 1 column 1"},
        {"+1", "error: expected value at line 1 column 1"},
        {"-", "error: EOF while parsing a value at line 1 column 1"},
        {"1.", "error: EOF while parsing a value at line 1 column 2"},
        {"1e", "error: EOF while parsing a value at line 1 column 2"},
        {"1e-", "error: EOF while parsing a value at line 1 column 3"},
    };
    check_reads(cases);
}

TEST(JsonRead, TruncatedInput) {
    const ReadCase cases[] = {
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"  \n ", "error: EOF while parsing a value at line 2 column 1"},
        {"[", "error: EOF while parsing a list at line 1 column 1"},
        {"[1,2", "error: EOF while parsing a list at line 1 column 4"},
        {"[1,", "error: EOF while parsing a value at line 1 column 3"},
        {"{", "error: EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "error: EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "error: EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1,", "error: EOF while parsing a value at line 1 column 7"},
        {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
        {"\"abc\\", "error: EOF while parsing a string at line 1 column 5"},
        {"\"\\u12", "error: EOF while parsing a string at line 1 column 5"},
        {"\"\\ud800", "error: EOF while parsing a string at line 1 column 7"},
        {"\"\\ud800\\", "error: EOF while parsing a string at line 1 column 8"},
        {"tru", "error: EOF while parsing a value at line 1 column 3"},
        {"n", "error: EOF while parsing a value at line 1 column 1"},
    };
    check_reads(cases);
}

// The column is that of the byte that could not be accepted. In `[1, ]` that is the bracket at
// column 5, not the comma before it. Literals are matched byte by byte, so `trUe` fails at column
// 3. After the top-level value only whitespace may follow, and `1 2` is refused at the `2`.
TEST(JsonRead, SyntaxErrors) {
    const ReadCase cases[] = {
        {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "error: expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
        {"{1:2}", "error: key must be a string at line 1 column 2"},
        {"{,}", "error: key must be a string at line 1 column 2"},
        {"[,1]", "error: expected value at line 1 column 2"},
        {"[1,]", "error: trailing comma at line 1 column 4"},
        {"[1, ]", "error: trailing comma at line 1 column 5"},
        {"{\"a\":1,}", "error: trailing comma at line 1 column 8"},
        {"nul1", "error: expected ident at line 1 column 4"},
        {"trUe", "error: expected ident at line 1 column 3"},
        {"x", "error: expected value at line 1 column 1"},
        {"]", "error: expected value at line 1 column 1"},
        {"1 2", "error: trailing characters at line 1 column 3"},
        {"{} x", "error: trailing characters at line 1 column 4"},
        {"[\n1,\n  x]", "error: expected value at line 3 column 3"},
        {"[1]\n\n]", "error: trailing characters at line 3 column 1"},
    };
    check_reads(cases);
}

TEST(JsonRead, BadStrings) {
    const ReadCase cases[] = {
        {"\"\\x\"", "error: invalid escape at line 1 column 3"},
        {"\"\\U0041\"", "error: invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "error: invalid escape at line 1 column 7"},
        {"\"a\x01\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        // Surrogates: a low one alone, a high one without its low one.
        {"\"\\udc00\"", "error: lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "error: lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800\\ud800\"", "error: lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800\"", "error: unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800x\"", "error: unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "error: unexpected end of hex escape at line 1 column 9"},
        // Invalid UTF-8 is reported once the string is closed.
        {"\"\xff\"", "error: invalid unicode code point at line 1 column 3"},
        {"[\"ab\xc3\"]", "error: invalid unicode code point at line 1 column 6"},
        {"\"\xc0\xaf\"", "error: invalid unicode code point at line 1 column 4"},         // overlong
        {"\"\xed\xa0\x80\"", "error: invalid unicode code point at line 1 column 5"},     // surrogate
        {"\"\xf4\x90\x80\x80\"", "error: invalid unicode code point at line 1 column 6"}, // > U+10FFFF
        {"{\"k\xe2\x82\":1}", "error: invalid unicode code point at line 1 column 6"},
        // A control character after bad UTF-8 is met first.
        {"\"\xff\x01\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    };
    check_reads(cases);
}

TEST(JsonRead, NestingLimit) {
    // Wraps the inner text in the given number of arrays, so an input with depth 3 and nothing
    // inside is `[[[]]]`.
    auto nested = [](int depth, std::string_view inner) {
        std::string s(depth, '[');
        s += inner;
        s.append(depth, ']');
        return s;
    };
    EXPECT_EQ(outcome(nested(127, "")), nested(127, ""));
    // 127 levels are accepted and the 128th opening bracket is refused where it stands, at column
    // 128.
    EXPECT_EQ(outcome(nested(128, "")), "error: recursion limit exceeded at line 1 column 128");
    // The same column as for 128 levels shows that reading stops at the limit. If the reader went
    // on down through 100000 levels first, it could exhaust the stack.
    EXPECT_EQ(outcome(nested(100000, "")), "error: recursion limit exceeded at line 1 column 128");

    std::string objects;
    // Each turn adds the five bytes `{"a":`, which the column sum below depends on.
    for (int i = 0; i < 127; ++i)
        objects += "{\"a\":";
    std::string closed = objects + "1" + std::string(127, '}');
    EXPECT_EQ(outcome(closed), closed);
    // Objects and arrays share one depth count: 127 objects use it up, so the array inside them is
    // level 128. Its bracket follows 127 * 5 = 635 bytes and is therefore at column 636.
    EXPECT_EQ(outcome(objects + "[1]" + std::string(127, '}')),
              "error: recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));

    // Siblings do not add up: only depth counts.
    std::string wide = "[" + nested(126, "") + "," + nested(126, "") + "]";
    // The outer array and 126 inside it make exactly 127 levels, twice over. If closing an array
    // didn't give its level back, the second half would be refused.
    EXPECT_EQ(outcome(wide), wide);
}

} // namespace
} // namespace kestrin_core::json
