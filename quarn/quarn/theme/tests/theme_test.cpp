/*
 * Checks what Theme::from_json makes of a document and how its colours come back under either
 * setting of the blend flag. The parsing tests compare error messages or stored members; the
 * blending tests set the thread's flag with scopes and watch try_color and for_blend follow it.
 * Scopes are held in named locals, so the flag is back at its start value when a test ends and the
 * next one on that thread can rely on it.
 */
#include "quarn/quarn/theme/theme.hpp"

#include "quarn/motion/tests/count_allocations.hpp"

#include <gtest/gtest.h>
#include <thread>

using quarn::color::hex;
using quarn::theme::Color;
using quarn::theme::Theme;

namespace {

// A failed parse is recorded without stopping the test; the caller carries on with a default
// Theme.
Theme parse_ok(std::string_view text, bool dark = false) {
    auto t = Theme::from_json(text, dark);
    EXPECT_TRUE(t) << (t ? "" : t.error().message);
    return t ? std::move(*t) : Theme{};
}

} // namespace

TEST(ThemeParse, FailuresUseTheirTemplates) {
    struct Case {
        std::string_view text;
        bool dark;
        std::string_view error;
    };
    // The first text breaks off after its 12th character, hence column 12. In the fifth both
    // tokens are bad, and b is reported because tokens are visited in ascending order, not as
    // written. A palette entry that is no string (red: 3) counts as unknown, while a string that
    // is no colour gives the bad hex message.
    const Case cases[] = {
        {R"({"light": {})", false, "theme: EOF while parsing an object at line 1 column 12"},
        {R"({"light": {}})", true, "theme: no \"dark\" section"},
        {R"({"dark": [], "light": {}})", true, "theme: no \"dark\" section"},
        {R"({"light": {"a": "#fff", "b": "red"}})", false, "theme: unknown colour \"red\" (token b)"},
        {R"({"light": {"z": "nope", "b": "x\"y"}})", false, "theme: unknown colour \"x\\\"y\" (token b)"},
        {R"({"palette": {"red": 3}, "light": {"b": "red"}})", false,
         "theme: unknown colour \"red\" (token b)"},
        {R"({"palette": {"red": "#ff00"}, "light": {"b": "red"}})", false,
         "theme: bad hex \"#ff00\" for \"red\" (token b)"},
    };
    for (const auto& c : cases) {
        auto t = Theme::from_json(c.text, c.dark);
        // Fatal, since the next line reads error(), which a successful result does not have.
        ASSERT_FALSE(t) << c.text;
        EXPECT_EQ(t.error().message, c.error) << c.text;
    }
}

TEST(ThemeParse, SectionsPaletteNumbersAndName) {
    // Palette entries junk and n give no colour, but no token refers to them, so they are dropped
    // without failing the parse.
    Theme t = parse_ok(R"({
        "name": "Test",
        "palette": {"red": "#ff0000", "a": "#00ff00", "extra": "#0000ff", "junk": "zz", "n": 1},
        "light": {"a": "#ffffff", "b": "red", "skip": 5, "nil": null},
        "dark": {"a": "#000000"},
        "numbers": {"radius": 6, "track": -0.16, "word": "x"}
    })");
    EXPECT_EQ(t.name, "Test");
    EXPECT_FALSE(t.dark);
    EXPECT_EQ(t.colors.at("a"), *hex("#ffffff")); // the section wins over the palette
    EXPECT_EQ(t.colors.at("b"), *hex("#ff0000"));
    EXPECT_EQ(t.colors.at("extra"), *hex("#0000ff"));
    EXPECT_EQ(t.colors.at("red"), *hex("#ff0000"));
    EXPECT_FALSE(t.colors.contains("junk"));
    EXPECT_FALSE(t.colors.contains("skip"));
    EXPECT_FALSE(t.colors.contains("nil"));
    EXPECT_EQ(t.numbers.size(), 2u);
    EXPECT_EQ(t.numbers.at("radius"), 6.0f);
    EXPECT_EQ(t.numbers.at("track"), -0.16f);
    EXPECT_FALSE(t.backdrop);

    Theme d = parse_ok(R"({"name": 3, "light": {}, "dark": {"a": "#000000"}})", true);
    EXPECT_EQ(d.name, "theme");
    EXPECT_TRUE(d.dark);
    EXPECT_EQ(d.try_color("a"), *hex("#000000"));
    EXPECT_EQ(d.try_color("A"), std::nullopt);
}

TEST(ThemeParse, OnlyTheExactSrgbModeGivesABackdrop) {
    struct Case {
        std::string_view blend;
        bool backdrop;
    };
    const Case cases[] = {
        {R"({"mode": "srgb", "over": "bg"})", true},
        {R"({"mode": "SRGB", "over": "bg"})", false},
        {R"({"mode": "linear", "over": "bg"})", false},
        {R"({"mode": "srgb", "over": "missing"})", false},
        {R"({"mode": "srgb"})", false},
        {R"({"mode": "srgb", "over": 1})", false},
        {R"("srgb")", false},
    };
    for (const auto& c : cases) {
        std::string doc = std::string(R"({"light": {"bg": "#ffffff", "t": "#00000080"}, "blend": )") +
                          std::string(c.blend) + "}";
        Theme t = parse_ok(doc);
        EXPECT_EQ(t.backdrop.has_value(), c.backdrop) << c.blend;
    }
}

TEST(ThemeBlend, SrgbEquivalentWorkedValues) {
    Color white = *hex("#ffffff");
    Color half_black{0.0f, 0.0f, 0.0f, 0.5f};
    // Half black over white gives 0.5 in sRGB, which is about 0.214 in linear light. Black adds no
    // light, so white must keep 0.214 of its weight and alpha becomes 1 - 0.214 = 0.786.
    Color eq = quarn::theme::srgb_equivalent(half_black, white);
    EXPECT_NEAR(eq.a, 0.786f, 0.001f);
    EXPECT_EQ(eq.r, 0.0f);

    const Color unchanged[] = {*hex("#00000000"), *hex("#123456ff"), Color{0.2f, 0.3f, 0.4f, 0.9995f}};
    for (Color c : unchanged)
        EXPECT_EQ(quarn::theme::srgb_equivalent(c, white), c);
    // A colour equal to its backdrop looks the same at any alpha, so the authored 0.4 is expected
    // back.
    Color same{1.0f, 1.0f, 1.0f, 0.4f};
    EXPECT_EQ(quarn::theme::srgb_equivalent(same, white), same);
}

TEST(ThemeBlend, ScopesNestAndLookupsFollowThem) {
    Theme t = parse_ok(R"({"light": {"bg": "#ffffff", "t": "#00000080", "o": "#123456ff"},
                           "blend": {"mode": "srgb", "over": "bg"}})");
    Color stored = t.colors.at("t");
    EXPECT_TRUE(quarn::theme::blends_srgb());
    EXPECT_EQ(t.try_color("t"), stored);
    {
        // The flag is false from here, true in the inner block and false again after it: a scope
        // restores what it found, not the start value.
        auto outer = quarn::theme::scope(false);
        EXPECT_NE(t.try_color("t"), stored);
        // 128/255 is a shade above a half, so a shade above 0.786.
        EXPECT_NEAR(t.try_color("t")->a, 0.7878f, 0.0005f);
        EXPECT_EQ(t.try_color("o"), t.colors.at("o"));
        {
            auto inner = quarn::theme::scope(true);
            EXPECT_EQ(t.try_color("t"), stored);
            EXPECT_EQ(quarn::theme::for_blend(stored, t.colors.at("bg")), stored);
        }
        EXPECT_FALSE(quarn::theme::blends_srgb());
        EXPECT_NEAR(quarn::theme::for_blend(stored, t.colors.at("bg")).a, 0.7878f, 0.0005f);
    }
    EXPECT_TRUE(quarn::theme::blends_srgb());
}

TEST(ThemeBlend, TheFlagBelongsToOneThread) {
    auto off = quarn::theme::scope(false);
    // Starts at false so that a true can come from nowhere but the new thread, whose flag this
    // thread's scope must not touch.
    bool other = false;
    std::thread([&] { other = quarn::theme::blends_srgb(); }).join();
    EXPECT_TRUE(other);
    EXPECT_FALSE(quarn::theme::blends_srgb());
}

TEST(ThemeDeathTest, AMissingColourNamesSimilarTokens) {
    // The tail of red-12 is 12, which six tokens contain, as many as the message lists; x-1 does
    // not. For purple- the closing dash is dropped before the tail is cut, otherwise the tail
    // would be empty and match every token.
    Theme t = parse_ok(R"({"name": "Mer\"dane", "light": {
        "gray-1": "#000", "gray-2": "#000", "blue-12": "#000", "v2-alpha-light-12": "#000",
        "a-12": "#000", "b-12": "#000", "c-12": "#000", "z-12": "#000", "x-1": "#000"}})");
    EXPECT_DEATH(t.color("red-12"),
                 "theme \"Mer\\\\\"dane\" has no colour \"red-12\"; similar: "
                 "\\[\"a-12\", \"b-12\", \"blue-12\", \"c-12\", \"v2-alpha-light-12\", \"z-12\"\\]");
    EXPECT_DEATH(t.color("purple-"), "has no colour \"purple-\"; similar: \\[\\]");
    EXPECT_DEATH(t.color("nothing"), "has no colour \"nothing\"; similar: \\[\\]");
}

TEST(ThemeLookup, AllocatesNothing) {
    Theme t =
        parse_ok(R"({"light": {"bg": "#ffffff", "a-rather-long-token-name-past-small-strings": "#00000080"},
                           "blend": {"mode": "srgb", "over": "bg"}})");
    // Declared outside the block so the results can be checked after it. The long names would not
    // fit a string's inline buffer, so a lookup that built a std::string key would show up in the
    // count.
    std::optional<Color> found, converted, missing;
    {
        quarn_motion::alloc_counter::CountAllocations count;
        found = t.try_color("a-rather-long-token-name-past-small-strings");
        missing = t.try_color("another-long-token-name-that-is-not-there");
        auto linear = quarn::theme::scope(false);
        converted = t.try_color("a-rather-long-token-name-past-small-strings");
    }
    EXPECT_EQ(quarn_motion::alloc_counter::allocations.load(), 0);
    EXPECT_TRUE(found && converted && !missing);
}
