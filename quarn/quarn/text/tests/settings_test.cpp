/*
 * Checks how font variation and feature strings are parsed, how the optical size mode changes the
 * variations, and how tracking is read from a `trak` table and applied. The settings tests pass
 * literal strings and compare the parsed entries. The tracking tests mostly build table bytes with
 * trak_table, hand them to trak::parse and look at the points it returns. No state is shared, so
 * the tests can run in any order.
 */
#include "quarn/quarn/text/settings.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/text/trak.hpp"

namespace quarn::text {
namespace {

using settings::tag;
using settings::Variation;
using Mode = el_text::TextStyle::OpticalSize;

// "wide" is not a number and "ab" is not a four-letter tag, so these two entries go while the
// three around them stay in their order.
TEST(FontSettings, ABadVariationEntryDropsOnlyItself) {
    EXPECT_EQ(settings::parse_variation_settings(
                  "\"wght\" 450, \"wdth\" wide, 'opsz' 14.5, \"ab\" 1, \"GRAD\" -20"),
              (std::vector<Variation>{{tag("wght"), 450}, {tag("opsz"), 14.5f}, {tag("GRAD"), -20}}));
    EXPECT_TRUE(settings::parse_variation_settings("").empty());
}

// A bare tag means 1, and on and off mean 1 and 0. The three-letter tag and the negative value are
// dropped, leaving 5 of the 7 entries.
TEST(FontSettings, FeatureValues) {
    const auto f = settings::parse_feature_settings(
        "\"tnum\", \"liga\" 0, \"ss01\" on, \"calt\" off, \"salt\" 3, \"bad\" 1, \"kern\" -1");
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[0], (settings::Feature{tag("tnum"), 1}));
    EXPECT_EQ(f[1], (settings::Feature{tag("liga"), 0}));
    EXPECT_EQ(f[2], (settings::Feature{tag("ss01"), 1}));
    EXPECT_EQ(f[3], (settings::Feature{tag("calt"), 0}));
    EXPECT_EQ(f[4], (settings::Feature{tag("salt"), 3}));
}

TEST(OpticalSize, FollowsTheModes) {
    struct Case {
        Mode mode;
        float fixed;
        std::string variations;
        float size;
        std::vector<Variation> want;
    };
    // Auto adds the text size as opsz unless the string sets one or the size is 0 or infinite. Off
    // adds nothing. Fixed removes every opsz of the string and appends its own value, so 9 and 10
    // give way to 18 at the end; with -1 the string's entry still goes and nothing replaces it.
    const Case cases[] = {
        {Mode::Auto, 0, "", 13, {{tag("opsz"), 13}}},
        {Mode::Auto, 0, "\"opsz\" 20", 13, {{tag("opsz"), 20}}},
        {Mode::Auto, 0, "", 0, {}},
        {Mode::Auto, 0, "", INFINITY, {}},
        {Mode::Off, 0, "\"wght\" 500", 13, {{tag("wght"), 500}}},
        {Mode::Fixed,
         18,
         "\"opsz\" 9, \"wght\" 500, \"opsz\" 10",
         13,
         {{tag("wght"), 500}, {tag("opsz"), 18}}},
        {Mode::Fixed, -1, "\"opsz\" 9", 13, {}},
    };
    for (const Case& c : cases) {
        el_text::TextStyle s;
        s.optical_size = c.mode;
        s.optical_size_value = c.fixed;
        s.variations = c.variations;
        EXPECT_EQ(settings::variations_with_optical_size(s, c.size), c.want) << c.variations << " " << c.size;
    }
}

// A `trak` table with the given tracks, each with one value per size.
std::vector<std::uint8_t> trak_table(const std::vector<float>& sizes,
                                     const std::vector<std::pair<float, std::vector<std::int16_t>>>& tracks) {
    std::vector<std::uint8_t> b(12, 0);
    // put16 overwrites a place in the zeroed header while push16 appends; both write the high byte
    // first, as font tables require.
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        b[at] = v >> 8;
        b[at + 1] = v & 0xff;
    };
    auto push16 = [&](std::uint16_t v) {
        b.push_back(v >> 8);
        b.push_back(v & 0xff);
    };
    auto push32 = [&](std::uint32_t v) {
        push16(v >> 16);
        push16(v & 0xffff);
    };
    put16(0, 1);
    put16(6, 12); // horizontal data at 12
    push16(static_cast<std::uint16_t>(tracks.size()));
    push16(static_cast<std::uint16_t>(sizes.size()));
    // The 12-byte header is followed by 8 bytes of track data and 8 per track. With three tracks
    // and two sizes, the sizes start at 44 and the values at 52, 56 and 60. The pushes below must
    // keep this order or the offsets point elsewhere.
    const std::size_t size_table = 12 + 8 + tracks.size() * 8;
    push32(static_cast<std::uint32_t>(size_table));
    std::size_t values = size_table + sizes.size() * 4;
    for (const auto& [v, vals] : tracks) {
        // The cast goes through a signed integer because converting a negative float straight to
        // unsigned is undefined. Track -1 becomes -65536, stored as ffff0000.
        push32(static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536)));
        push16(256);
        push16(static_cast<std::uint16_t>(values));
        values += vals.size() * 2;
    }
    // Sizes are converted to unsigned directly, so they must not be negative.
    for (float s : sizes)
        push32(static_cast<std::uint32_t>(s * 65536));
    for (const auto& [v, vals] : tracks)
        for (std::int16_t x : vals)
            push16(static_cast<std::uint16_t>(x));
    return b;
}

TEST(Tracking, ChoosesTheTrackTowardZero) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, std::vector<std::int16_t>>> tracks;
        std::vector<float> want; // tracking at 12 and 26
    };
    // Between tracks -1 and +1 the mean is taken per size: (-40 + 80) / 2 is 20 and (-60 + 40) / 2
    // is -10.
    const Case cases[] = {
        {"-1 0 +1 uses 0", {{-1, {-40, -60}}, {0, {20, -10}}, {1, {80, 40}}}, {20, -10}},
        {"-1 +1 uses the mean", {{-1, {-40, -60}}, {1, {80, 40}}}, {20, -10}},
        {"0.5 1 uses 0.5", {{0.5f, {5, 6}}, {1, {80, 40}}}, {5, 6}},
        {"one track", {{-1, {-40, -60}}}, {-40, -60}},
    };
    for (const Case& c : cases) {
        const auto bytes = trak_table({12, 26}, c.tracks);
        const auto t = trak::parse(bytes, true, 1000);
        ASSERT_TRUE(t) << c.name;
        ASSERT_EQ(t->points.size(), 2u) << c.name;
        EXPECT_FLOAT_EQ(t->points[0].tracking, c.want[0]) << c.name;
        EXPECT_FLOAT_EQ(t->points[1].tracking, c.want[1]) << c.name;
    }
}

TEST(Tracking, MalformedTablesGiveNone) {
    const auto good = trak_table({12}, {{0, {5}}});
    EXPECT_TRUE(trak::parse(good, true, 1000));
    EXPECT_FALSE(trak::parse(good, false, 1000)); // no STAT
    EXPECT_FALSE(trak::parse(good, true, 0));
    // The full table has 34 bytes. The cuts leave nothing, part of the header, the header alone,
    // no track entry, and a track entry one byte short.
    for (std::size_t n : {0u, 7u, 12u, 20u, 27u})
        EXPECT_FALSE(trak::parse(std::span(good).first(n), true, 1000)) << n;
    EXPECT_FALSE(trak::parse(trak_table({12}, {}), true, 1000));
}

TEST(Tracking, InterpolatesAndCorrectsToThePointSize) {
    // Between the points the value falls by 30 over 14 sizes, so at 19, halfway, it is 5. Outside
    // them the nearest point's value holds: 20 at 8 and -10 at 40.
    trak::TrakTable t{{{12, 20}, {26, -10}}, 1000};
    EXPECT_FLOAT_EQ(trak::value_at(t, 8), 20);
    EXPECT_FLOAT_EQ(trak::value_at(t, 19), 5);
    EXPECT_FLOAT_EQ(trak::value_at(t, 40), -10);
    // 13 pt shaped at 26 px: b·(trunc(d) − round(e))/upem.
    const float d = trak::value_at(t, 13); // 17.857…
    // 17.857 is cut to 17 and the value at 26 is -10, which gives 26 * 27 / 1000 = 0.702. With the
    // flag false the first term counts as 0, leaving 0.26.
    EXPECT_FLOAT_EQ(trak::tracking(&t, true, 26, 13), 26.0f * (std::trunc(d) - (-10.0f)) / 1000.0f);
    EXPECT_FLOAT_EQ(trak::tracking(&t, false, 26, 13), 26.0f * 10.0f / 1000.0f);
    EXPECT_EQ(trak::tracking(nullptr, true, 26, 13), 0.0f);
    const std::uint8_t ten[10] = {0, 1, 0, 0, 0xff, 0xfe, 0, 0, 9, 9};
    EXPECT_EQ(trak::collect_track_values(ten, 4), (std::vector<float>{1, -2}));
}

} // namespace
} // namespace quarn::text
