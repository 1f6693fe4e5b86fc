/*
 * Feeds EDN text to edn::parse and checks either the value it gives back or the error text. Three
 * tests walk a table of cases: two compare each result with a value built by the short mochi_test
 * helpers, using same() to compare and show() to print what differs, and one compares whole error
 * messages. The nesting test builds its input with repeat(), so the depths and byte offsets it
 * expects can be worked out by counting brackets.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/import/mochi/edn.hpp"
#include "core/tests/input/mochi_values.hpp"

using namespace mochi_test;
namespace edn = kestrin_core::import::mochi::edn;

namespace {

const double INF = std::numeric_limits<double>::infinity();
// NaN is unequal to itself under ==, so the ##NaN case passes only because same() takes two NaNs
// as equal.
const double QUIET_NAN = std::numeric_limits<double>::quiet_NaN();

// Some inputs are accepted in a loose form on purpose of this table: an integer one past the int64
// range becomes a double, 0x1F and 1/2 stay as strings, a lone surrogate turns into U+FFFD, and
// repeated set items or map keys are all kept in order.
TEST(MochiEdn, ReadsEachForm) {
    struct Case {
        std::string text;
        Value want;
    };
    const Case cases[] = {
        {"nil", nil()},
        {"true", b(true)},
        {"false", b(false)},
        {"42", i(42)},
        {"-7", i(-7)},
        {"+5", i(5)},
        {"42N", i(42)},
        {"1.5M", f(1.5)},
        {"1.", f(1.0)},
        {"2.998E8", f(2.998e8)},
        {"9223372036854775807", i(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", i(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775808", f(9223372036854775808.0)},
        {"1e400", f(INF)},
        {"0x1F", s("0x1F")},
        {"1/2", s("1/2")},
        {"+-5", s("+-5")},
        {"+", s("+")},
        {"-", s("-")},
        {"hello", s("hello")},
        {"a#b:c'd", s("a#b:c'd")},
        {":kw", k("kw")},
        {":db/id", k("db/id")},
        {"::a", k(":a")},
        {":", k("")},
        {R"("a\nb\tc\rd")", s("a\nb\tc\rd")},
        {R"("\"\\\b")", s("\"\\b")},
        {R"("\u00e9")", s("\xC3\xA9")},
        {R"("\u00E9")", s("\xC3\xA9")},
        {R"("\u+041")", s("A")},
        {R"("\ud83d")", s("\xEF\xBF\xBD")},
        {"\"line\nbreak\"", s("line\nbreak")},
        {"\\a", s("a")},
        {"\\newline", s("newline")},
        {"[\\( 1]", l({s("("), i(1)})},
        {"\\\xC3\xA9x", s("\xC3\xA9x")},
        {"[1 [2] (3)]", l({i(1), l({i(2)}), l({i(3)})})},
        {"#{1 1}", l({i(1), i(1)})},
        {"{:a 1 :a 2}", m({{k("a"), i(1)}, {k("a"), i(2)}})},
        {"{:a,1,,:b 2}", m({{k("a"), i(1)}, {k("b"), i(2)}})},
        {"[1 #_2 3]", l({i(1), i(3)})},
        {"[#_ #_ 1 2 3]", l({i(3)})},
        {"; only a comment\n 1 ; and another", i(1)},
        {"\xC2\xA0\xE3\x80\x80 1 \xE2\x80\xA8", i(1)},
        {R"(#inst "2024-03-01T12:00:00Z")", inst(1'709'294'400'000)},
        {R"(#inst "not a date")", s("not a date")},
        {"#inst 5", t("inst", i(5))},
        {R"(#uuid "5a2cbea3")", s("5a2cbea3")},
        {"#point [1 2]", t("point", l({i(1), i(2)}))},
        {"#my/tag #other x", t("my/tag", t("other", s("x")))},
        {"# x", t("", s("x"))},
        {"[##Inf ##-Inf]", l({f(INF), f(-INF)})},
        {"##NaN", f(QUIET_NAN)},
    };
    for (const auto& c : cases) {
        auto got = edn::parse(c.text);
        // ASSERT stops the test here because the next line dereferences got, which needs a value.
        // The streamed error() is evaluated only when the check fails.
        ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message;
        EXPECT_TRUE(same(*got, c.want)) << c.text << " gave " << show(*got) << ", want " << show(c.want);
    }
}

TEST(MochiEdn, SyntaxErrorsNameTheByte) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "unexpected end at byte 0"},
        {"  ; only a comment", "unexpected end at byte 18"},
        {"#_1", "unexpected end at byte 3"},
        {"1 2", "more after the end of the data at byte 2"},
        {"[1", "missing ] at byte 2"},
        {"(1 (2)", "missing ) at byte 6"},
        {"#{", "missing } at byte 2"},
        {"{1 2 3}", "a map with a key and no value at byte 7"},
        {"{1 #_2}", "a map with a key and no value at byte 7"},
        {"{1", "missing } at byte 2"},
        {"{1 2", "missing } at byte 4"},
        {"{1 ]}", "unexpected character at byte 3"},
        {"{1 2 ]}", "unexpected character at byte 5"},
        {"\\", "a character with nothing after it at byte 1"},
        {")", "unexpected character at byte 0"},
        {"[1 }", "unexpected character at byte 3"},
        {"\"abc", "a string that never ends at byte 4"},
        {"\"abc\\", "a string that never ends at byte 5"},
        {"\"\\u12\"", "a short \\u escape at byte 3"},
        {"\"\\u00\xE2\x82\xAC\"", "a short \\u escape at byte 3"},
        {"\"\\uzzzz\"", "a bad \\u escape at byte 3"},
        {"\"\\u+-12\"", "a bad \\u escape at byte 3"},
        {"[1 #_(2]", "unexpected character at byte 7"},
        {"[#_ [1]", "missing ] at byte 7"},
    };
    for (const auto& c : cases) {
        auto got = edn::parse(c.text);
        ASSERT_FALSE(got.ok()) << c.text;
        EXPECT_EQ(got.error().code, base::Code::InvalidParams);
        // The whole message is compared, so changing the prefix or the offset breaks every case.
        EXPECT_EQ(got.error().message, "data.edn isn't valid EDN: " + c.message) << c.text;
    }
}

// Joins n copies of s; n of zero or less gives an empty string. The result is n times the length
// of s, which the offsets expected below rely on.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k)
        out += s;
    return out;
}

TEST(MochiEdn, NestingIsBounded) {
    // 129 nested vectors put the innermost at depth 128: still read.
    auto deepest = edn::parse(repeat("[", 129) + repeat("]", 129));
    ASSERT_TRUE(deepest.ok()) << deepest.error().message;

    // The outermost vector is at depth 0, so the 130th is at depth 129, and its bracket sits at
    // byte 129.
    auto too_deep = edn::parse(repeat("[", 130) + repeat("]", 130));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().message, "data.edn isn't valid EDN: nested too deeply at byte 129");

    // Maps count the same way: the keys and values of the innermost of 128 maps are at
    // depth 128; in a 129th map the key is already too deep.
    EXPECT_TRUE(edn::parse(repeat("{:k ", 128) + "1" + repeat("}", 128)).ok());
    // Each "{:k " takes 4 bytes, so the 129th map opens at byte 128 * 4 = 512 and its key, the
    // first form that is too deep, starts at 513.
    auto deep_map = edn::parse(repeat("{:k ", 129) + "1" + repeat("}", 129));
    ASSERT_FALSE(deep_map.ok());
    EXPECT_EQ(deep_map.error().message, "data.edn isn't valid EDN: nested too deeply at byte 513");

    // Tags use up depth although they have no closing bracket. The 129th "#t " starts at byte 128
    // * 3 = 384, and the error falls just after its name, at 386.
    auto tags = edn::parse(repeat("#t ", 200) + "1");
    ASSERT_FALSE(tags.ok());
    EXPECT_EQ(tags.error().message, "data.edn isn't valid EDN: nested too deeply at byte 386");

    // Discarded forms start their own depth count, but what is open at once stays bounded.
    const std::string discards = repeat("[#_", 100'000) + "1";
    auto discarded = edn::parse(discards);
    ASSERT_FALSE(discarded.ok());
    // Only the reason is checked here, not the byte where the reader gave up.
    EXPECT_NE(discarded.error().message.find("nested too deeply"), std::string::npos);

    // A discard inside a deep form still has room for its own nesting.
    auto shallow_discards = edn::parse(repeat("[", 100) + "#_" + repeat("[", 100) + repeat("]", 200));
    // 200 vectors are open at once here, more than one count would allow, yet it reads because the
    // discarded 100 are counted from their own start.
    EXPECT_TRUE(shallow_discards.ok());
}

// Values outside the int64 range become the nearest double, even with the N suffix: 1e-400 goes to
// zero, -1e400 to minus infinity, and the long run of nines rounds to 1e44.
TEST(MochiEdn, NumberEdgesNeverOverflow) {
    struct Case {
        std::string text;
        Value want;
    };
    const Case cases[] = {
        {"-9223372036854775809", f(-9223372036854775809.0)},
        {"18446744073709551616N", f(18446744073709551616.0)},
        {"1e-400", f(0.0)},
        {"-1e400", f(-INF)},
        {"99999999999999999999999999999999999999999999", f(1e44)},
    };
    for (const auto& c : cases) {
        auto got = edn::parse(c.text);
        ASSERT_TRUE(got.ok()) << c.text;
        EXPECT_TRUE(same(*got, c.want)) << c.text << " gave " << show(*got);
    }
}

} // namespace
