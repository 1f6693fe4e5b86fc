#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/import/mochi/transit.hpp"
#include "core/tests/input/mochi_values.hpp"

using namespace mochi_test;
namespace transit = kestrin_core::import::mochi::transit;

namespace {

// "^0", "^1", ... as the cache writes its references.
std::string ref(std::size_t index) {
    std::string out = "^";
    if (index >= 44)
        out += static_cast<char>('0' + index / 44);
    out += static_cast<char>('0' + index % 44);
    return out;
}

TEST(MochiTransit, Decodes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        Value want;
    };
    const Case cases[] = {
        {"null", nil()},
        {"[true,false]", l({b(true), b(false)})},
        {"-1", i(-1)},
        {"18446744073709551615", f(18446744073709551615.0)},
        {"2.0", f(2.0)},
        {R"(["^ ","~:decks",[]])", m({{k("decks"), l()}})},
        {R"(["^ ","~:name","a",["^ ","^0","b"]])",
         m({{k("name"), s("a")}, {m({{k("name"), s("b")}}), nil()}})},
        {R"([["^ ","~:name",1,"~:id",2],["^ ","^0",3,"^1",4]])",
         l({m({{k("name"), i(1)}, {k("id"), i(2)}}), m({{k("name"), i(3)}, {k("id"), i(4)}})})},
        // Keys of three bytes or less are not cached, so "~:four" still takes index 0.
        {R"([["^ ","abc",1,"~:four",2],"^0"])", l({m({{s("abc"), i(1)}, {k("four"), i(2)}}), k("four")})},
        {R"([["^ ","~:aaaa",1,"~:bbbb",2],"^5"])", l({m({{k("aaaa"), i(1)}, {k("bbbb"), i(2)}}), s("")})},
        // Only "~d", "~f" and "~n" read numbers: "~z" is one more unknown letter.
        {R"(["~~a","~^a","~`a","~i12x","~zNaN","~zINF","~u123","~$sym","~rhttp://x","~cz","~"])",
         l({s("~a"), s("^a"), s("`a"), s("12x"), s("NaN"), s("INF"), s("123"), s("sym"), s("http://x"),
            s("z"), s("~")})},
        {R"(["~i-12","~d1.5","~f2","~n9223372036854775808","~dINF","~d-Infinity","~dx","~?t","~?f","~_x"])",
         l({i(-12), f(1.5), f(2.0), f(9223372036854775808.0), f(inf), f(-inf), s("x"), b(true), b(false),
            nil()})},
        {R"(["~t2024-03-01T12:00:00Z","~t1709294400000","~tnever","~m5","~mx"])",
         l({inst(1'709'294'400'000), inst(1'709'294'400'000), s("never"), inst(5), s("x")})},
        {R"(["~#set",[1,1]])", l({i(1), i(1)})},
        {R"(["~#list",[]])", l()},
        {R"(["~#'","~:q"])", k("q")},
        {R"(["~#cmap",[1,2,3]])", m({{i(1), i(2)}})},
        {R"(["~#cmap",5])", m()},
        {R"(["~#point",[1,2]])", t("point", l({i(1), i(2)}))},
        {R"({"~#point":[1,2]})", t("point", l({i(1), i(2)}))},
        {R"({"~#set":[1]})", l({i(1)})},
        {R"(["~#point"])", l({s("~#point")})},
        {R"(["a","~#point"])", l({s("a"), s("~#point")})},
        {R"(["^ ","~#point",1])", m({{s("point"), i(1)}})},
        {R"({"~#point":1,"x":2})", m({{s("x"), i(2)}, {s("point"), i(1)}})},
        {R"({"b":1,"a":2})", m({{s("a"), i(2)}, {s("b"), i(1)}})},
        {R"({"a":1,"a":2})", m({{s("a"), i(2)}})},
        {R"(["^ ","~:a"])", m({{k("a"), nil()}})},
        {R"(["^ ",1,2,["x"],3])", m({{i(1), i(2)}, {l({s("x")}), i(3)}})},
        {R"(["~:kw",1])", l({k("kw"), i(1)})},
    };
    for (const auto& c : cases) {
        auto got = transit::parse(c.text);
        ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message;
        EXPECT_TRUE(same(*got, c.want)) << c.text << " gave " << show(*got) << ", want " << show(c.want);
    }
}

TEST(MochiTransit, CacheRollsOverAfterItsSize) {
    // 1,936 cached keywords fill the cache; the next one empties it and takes index 0.
    std::string text = "[";
    for (std::size_t n = 0; n <= transit::CACHE_SIZE; ++n)
        text += "\"~:key" + std::to_string(n) + "\",";
    text += "\"" + ref(0) + "\",\"" + ref(1) + "\",\"" + ref(43 * 44 + 43) + "\"]";
    auto got = transit::parse(text);
    ASSERT_TRUE(got.ok());
    const auto items = got->as_list();
    ASSERT_EQ(items.size(), transit::CACHE_SIZE + 4);
    EXPECT_EQ(items[transit::CACHE_SIZE + 1], k("key1936"));
    EXPECT_EQ(items[transit::CACHE_SIZE + 2], s(""));
    EXPECT_EQ(items[transit::CACHE_SIZE + 3], s(""));

    // Before the rollover, the last index still names its string.
    std::string full = "[";
    for (std::size_t n = 0; n < transit::CACHE_SIZE; ++n)
        full += "\"~:key" + std::to_string(n) + "\",";
    full += "\"" + ref(transit::CACHE_SIZE - 1) + "\"]";
    auto last = transit::parse(full);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->as_list().back(), k("key1935"));
}

// The writers count a string's length in UTF-16 code units: a short key of non-ASCII text
// is not cached even when its bytes number more than 3, and one of astral characters is.
TEST(MochiTransit, CacheCountsUtf16Units) {
    struct Case {
        std::string text;
        Value want;
    };
    const Case cases[] = {
        // "~:été" is 7 bytes but 5 units; "~:é" 4 bytes, 3 units: not cached.
        {R"([["^ ","~:é",1,"~:été",2,"~:four",3],"^0","^1"])",
         l({m({{k("é"), i(1)}, {k("été"), i(2)}, {k("four"), i(3)}}), k("été"), k("four")})},
        {R"([["^ ","~:é",1,"~:four",2],"^0"])", l({m({{k("é"), i(1)}, {k("four"), i(2)}}), k("four")})},
        // One astral character is two units: "a😀" as a key is 3 units, "~:😀" is 4.
        {R"([["^ ","a😀",1,"~:😀",2],"^0"])", l({m({{s("a😀"), i(1)}, {k("😀"), i(2)}}), k("😀")})},
        {R"([["^ ","ab😀",1],"^0"])", l({m({{s("ab😀"), i(1)}}), s("ab😀")})},
        // Written escaped, the key is the same text once decoded.
        {R"([["^ ","\u00e9t\u00e9",1,"~:four",2],"^0"])",
         l({m({{s("été"), i(1)}, {k("four"), i(2)}}), k("four")})},
    };
    for (const auto& c : cases) {
        auto got = transit::parse(c.text);
        ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message;
        EXPECT_TRUE(same(*got, c.want)) << c.text << " gave " << show(*got) << ", want " << show(c.want);
    }
}

TEST(MochiTransit, ReferencesUnfoldWithinABudget) {
    // One long key, then short references to it: each would copy the whole key.
    const std::string key = "~:" + std::string(1 << 20, 'k');
    auto doc = [&](int refs) {
        std::string text = "[[\"^ \",\"" + key + "\",1]";
        for (int n = 0; n < refs; ++n)
            text += ",\"^0\"";
        return text + "]";
    };
    auto within = transit::parse(doc(8));
    ASSERT_TRUE(within.ok()) << within.error().message;
    EXPECT_EQ(within->as_list().size(), 9u);
    EXPECT_EQ(within->as_list()[8], k(key.substr(2)));

    auto beyond = transit::parse(doc(100));
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(),
              kestrin_core::Error::invalid_params(
                  "data.json is too large to read: its cached keys unfold to many times its size"));
}

TEST(MochiTransit, OnlyJsonErrorsFail) {
    const std::string texts[] = {"", "[1,", "{\"a\" 1}", "[1] 2",
                                 std::string(128, '[') + std::string(128, ']')};
    for (const std::string& text : texts) {
        auto got = transit::parse(text);
        ASSERT_FALSE(got.ok()) << text;
        EXPECT_EQ(got.error().code, base::Code::InvalidParams);
        EXPECT_EQ(got.error().message.rfind("data.json isn't JSON: ", 0), 0u) << got.error().message;
    }
    auto deepest = transit::parse(std::string(127, '[') + std::string(127, ']'));
    EXPECT_TRUE(deepest.ok());
    // Every tag nesting the JSON allows decodes.
    std::string tags;
    for (int n = 0; n < 126; ++n)
        tags += "[\"~#t\",";
    tags += "1" + std::string(126, ']');
    EXPECT_TRUE(transit::parse(tags).ok());
}

} // namespace
