// Writing JSON: number forms, string escapes, member order by path, the pretty layout, and
// round trips through the reader.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/json/json.hpp"

namespace kestrin_core::json {
namespace {

std::string number_text(double d) {
    std::string out;
    append_number(out, d);
    return out;
}

// Plain digits are used from 0.00001 up to just below 1e16, and an exponent outside that range:
// 9999999999999998.0 is written out, 1e16 becomes `1e+16`, and 9.99e-6 keeps its exponent. Whole
// floats in plain form end in `.0` so that they read back as floats. NaN and the infinities have
// no JSON form and become `null`.
TEST(JsonWrite, NumberForms) {
    struct Case {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {5.0, "5.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.0, "-3.0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {1.5e17, "1.5e+17"},
        {1e100, "1e+100"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {9.99e-6, "9.99e-6"},
        {1.5e-7, "1.5e-7"},
        {1e-300, "1e-300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_text(c.value), c.text) << c.text;

    // Both calls go to one string, which also shows that the function appends and leaves what is
    // already there. The two values are the ends of the integer range that the reader keeps exact.
    std::string ints;
    append_integer(ints, std::numeric_limits<std::int64_t>::min());
    ints += ' ';
    append_integer(ints, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(ints, "-9223372036854775808 18446744073709551615");
}

TEST(JsonWrite, FloatsReadBackBitForBit) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rng();
        double d;
        // Random bit patterns, rather than random values, spread the test over the whole exponent
        // range, including subnormals and both signs.
        std::memcpy(&d, &bits, sizeof d);
        // NaN and infinity are written as `null` and can't come back. They take one exponent
        // pattern in 2048, so only about ten of the 20000 draws are lost.
        if (!std::isfinite(d))
            continue;
        std::string text = number_text(d);
        auto v = parse(text);
        ASSERT_TRUE(v) << text;
        // A whole number written without `.0` or an exponent would come back as an integer here,
        // even though its value was right.
        ASSERT_TRUE(v->is_float()) << text;
        double back = *v->as_f64();
        // Bytes are compared because `==` treats -0.0 and 0.0 as equal and would miss a lost sign.
        ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    }
}

TEST(JsonWrite, StringEscapes) {
    struct Case {
        std::string_view raw;
        std::string_view text;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"tab\there \"q\" caf\xc3\xa9", "\"tab\\there \\\"q\\\" caf\xc3\xa9\""},
        {"back\\slash/solidus", "\"back\\\\slash/solidus\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string_view("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7f \xe2\x80\xa8 \xf0\x9f\x98\x80", "\"\x7f \xe2\x80\xa8 \xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_string(out, c.raw);
        EXPECT_EQ(out, c.text) << c.text;
        // Reading the result back shows that the reader undoes the writer's escapes, which
        // comparing text alone would not.
        auto back = parse(out);
        ASSERT_TRUE(back) << out;
        EXPECT_EQ(*back->as_string(), c.raw);
    }
}

// An aggregate, filled by position in the tests below, so reordering the members would change what
// those initialisers mean.
struct WrittenDeck {
    std::string id;
    std::optional<std::string> parent_id;
    std::vector<std::string> tags;
    double stability = 0;
    std::int64_t created_at = 0;
};

// One encoder serves both to_text and to_value, with Out as the receiver. The order of the member
// calls is the order of the keys in direct text, so moving a line here changes the expected
// strings below.
template <class Out>
void json_encode(Out& out, const WrittenDeck& d) {
    out.begin_object();
    out.member("id", d.id);
    // An empty optional is written as `null`; the member is not left out.
    out.member("parent_id", d.parent_id);
    out.member("tags", d.tags);
    out.member("stability", d.stability);
    out.member("created_at", d.created_at);
    out.end_object();
}

TEST(JsonWrite, TextKeepsFieldOrderAndValuesSortKeys) {
    // The stability of 5 is a double and must be written as `5.0`, while created_at is an integer
    // and gets no fraction.
    std::vector<WrittenDeck> decks = {{"d1", std::nullopt, {}, 5, -1}, {"d2", "d1", {"a", "b"}, 0.25, 7}};
    EXPECT_EQ(to_text(decks),
              R"([{"id":"d1","parent_id":null,"tags":[],"stability":5.0,"created_at":-1},)"
              R"({"id":"d2","parent_id":"d1","tags":["a","b"],"stability":0.25,"created_at":7}])");
    EXPECT_EQ(to_text(to_value(decks)),
              R"([{"created_at":-1,"id":"d1","parent_id":null,"stability":5.0,"tags":[]},)"
              R"({"created_at":7,"id":"d2","parent_id":"d1","stability":0.25,"tags":["a","b"]}])");

    // Members written through a Writer after a whole value keep their places.
    std::string out;
    Writer w(out);
    w.begin_object();
    // The nested deck was turned into a Value first, so its own keys are sorted. The outer keys
    // are written straight away and keep call order, which puts `z` ahead of `a`.
    w.member("z", to_value(decks[0]));
    w.key("a");
    w.begin_array();
    w.null();
    w.boolean(true);
    w.number(std::nan(""));
    w.integer(std::uint64_t{18446744073709551615u});
    w.end_array();
    w.end_object();
    EXPECT_EQ(out, R"({"z":{"created_at":-1,"id":"d1","parent_id":null,"stability":5.0,"tags":[]},)"
                   R"("a":[null,true,null,18446744073709551615]})");
}

// Pretty text indents by two spaces per level and puts each member or element on its own line.
// Empty arrays and objects stay closed up as `[]` and `{}`, and no newline follows the last
// bracket.
TEST(JsonWrite, PrettyLayout) {
    std::vector<WrittenDeck> one = {{"d1", std::nullopt, {}, 1.5, 3}};
    EXPECT_EQ(to_text(one, Layout::Pretty), "[\n"
                                            "  {\n"
                                            "    \"id\": \"d1\",\n"
                                            "    \"parent_id\": null,\n"
                                            "    \"tags\": [],\n"
                                            "    \"stability\": 1.5,\n"
                                            "    \"created_at\": 3\n"
                                            "  }\n"
                                            "]");

    std::string ack;
    Writer w(ack, Layout::Pretty);
    w.begin_object();
    w.member("ok", true);
    w.end_object();
    EXPECT_EQ(ack, "{\n  \"ok\": true\n}");

    auto v = parse(R"({"b":{"c":[1,{}],"d":{}},"a":[]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_text(*v, Layout::Pretty), "{\n"
                                           "  \"a\": [],\n"
                                           "  \"b\": {\n"
                                           "    \"c\": [\n"
                                           "      1,\n"
                                           "      {}\n"
                                           "    ],\n"
                                           "    \"d\": {}\n"
                                           "  }\n"
                                           "}");
    EXPECT_EQ(to_text(Value(Object{}), Layout::Pretty), "{}");
    EXPECT_EQ(to_text(Value("x"), Layout::Pretty), "\"x\"");
}

// Two things must survive in both layouts: the value, and the exact text when it is written a
// second time. The text comparison would show a change of form, such as `-0.0` losing its sign,
// even if value equality didn't.
TEST(JsonWrite, RoundTrips) {
    const std::string_view texts[] = {
        R"({"a":[1,-2,3.5,-0.0,1e+300,"\u0001\"\\"],"b":{"":null,"c":true},"d":18446744073709551615})",
        R"([[],{},[[]],"caf\u00e9 \ud83d\ude00"])",
        "\"\\u2028\"",
    };
    for (auto text : texts) {
        auto v = parse(text);
        ASSERT_TRUE(v) << text;
        for (Layout layout : {Layout::Compact, Layout::Pretty}) {
            std::string written = to_text(*v, layout);
            auto again = parse(written);
            ASSERT_TRUE(again) << written;
            EXPECT_EQ(*again, *v) << written;
            EXPECT_EQ(to_text(*again, layout), written);
        }
    }
}

// Keys go in as m, b, z, a and m again, through both insert_or_assign and operator[]. The second m
// replaces the value in place and adds no member, so iteration gives `abmz`.
TEST(JsonValue, ObjectsStaySortedWhateverTheInsertionOrder) {
    Object o;
    o.insert_or_assign("m", 1);
    o["b"] = "x";
    o.insert_or_assign("z", Value());
    o["a"] = Array{Value(1), Value(2.5)};
    o.insert_or_assign("m", 2);
    std::string keys;
    for (const auto& m : o)
        keys += m.key;
    EXPECT_EQ(keys, "abmz");
    EXPECT_EQ(o.find("m")->as_i64(), 2);
    EXPECT_EQ(o.find("missing"), nullptr);
    EXPECT_TRUE(o.erase("b"));
    EXPECT_FALSE(o.erase("b"));
    EXPECT_EQ(to_text(Value(o)), R"({"a":[1,2.5],"m":2,"z":null})");

    // A repeated key in an initialiser list behaves like one in parsed text: the last value, 3, is
    // kept.
    Object built{{"y", 1}, {"x", 2}, {"y", 3}};
    EXPECT_EQ(to_text(Value(built)), R"({"x":2,"y":3})");

    // Integers compare by value whether they were built signed or unsigned. The accessors give
    // nullopt when the value doesn't fit: 1 << 63 is one more than the largest i64. A float is not
    // turned into an integer even when it is whole, as 2.0 shows, but an integer can be read as a
    // double.
    EXPECT_EQ(Value(std::uint64_t{5}), Value(5));
    EXPECT_EQ(Value(5).as_u64(), 5u);
    EXPECT_EQ(Value(-5).as_u64(), std::nullopt);
    EXPECT_EQ(Value(std::uint64_t{1} << 63).as_i64(), std::nullopt);
    EXPECT_EQ(Value(2.0).as_i64(), std::nullopt);
    EXPECT_EQ(Value(2).as_f64(), 2.0);
}

} // namespace
} // namespace kestrin_core::json
