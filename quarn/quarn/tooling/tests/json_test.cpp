#include <gtest/gtest.h>

#include "quarn/quarn/tooling/json.hpp"

using namespace quarn::tooling;

TEST(Json, ReadsDocuments) {
    auto v = json::parse(R"( {"a": [1, -2.5e1, true, null, "x\u00e9\ud83d\ude00\n"], "a": {"b": false}} )");
    ASSERT_TRUE(v.ok());
    // The last of repeated members wins.
    ASSERT_TRUE(v->find("a")->object());
    EXPECT_FALSE(*v->find("a")->find("b")->boolean());
    auto arr = json::parse(R"([1, -2.5e1, "x\u00e9\ud83d\ude00\n"])");
    ASSERT_TRUE(arr.ok());
    EXPECT_EQ(*(*arr->array())[1].number(), -25);
    EXPECT_EQ(*(*arr->array())[2].string(), "x\u00e9\U0001F600\n");
}

TEST(Json, RefusesBrokenText) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"[1,]", "expected value at line 1 column 4"},
        {"{\"a\" 1}", "expected ':' at line 1 column 6"},
        {"[1]\n x", "trailing characters at line 2 column 2"},
        {"01", "trailing characters at line 1 column 2"},
        {"1e999", "number out of range at line 1 column 6"},
        {"\"\\ud800\"", "lone surrogate at line 1 column 8"},
        {"\"a\tb\"", "control character in string at line 1 column 3"},
        {"[\"\xff\"]", "invalid UTF-8 in string at line 1 column 5"},
        {"nul", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_FALSE(v.ok()) << c.text;
        EXPECT_EQ(v.error().message, c.error) << c.text;
    }
    EXPECT_FALSE(json::parse(std::string(600, '[') + std::string(600, ']')).ok());
    EXPECT_TRUE(json::parse(std::string(500, '[') + std::string(500, ']')).ok());
}

TEST(Json, NumbersAreShortestWithAPointOnWholes) {
    EXPECT_EQ(json::number_text(2), "2.0");
    EXPECT_EQ(json::number_text(0.1), "0.1");
    EXPECT_EQ(json::number_text(-0.0), "-0.0");
    EXPECT_EQ(json::number_text(1e300), "1e300");
    EXPECT_EQ(json::number_text(1e-7), "1e-7");
    EXPECT_EQ(json::number_text(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(json::quoted("a\"\\\n\x01"), "\"a\\\"\\\\\\n\\u0001\"");
}
