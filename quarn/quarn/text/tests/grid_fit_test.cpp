/*
 * Checks the piecewise vertical map that moves x-height and cap-height edges onto pixel rows, and
 * the font data behind it. The map tests feed hand-made metrics to grid_fit_map and compare its
 * edges, targets and slopes with figures worked out beforehand. Later tests cover the zone limit
 * chosen by font name, the metrics measured from font files, and the cache that avoids measuring a
 * face twice. Faces turns a file into a FreeType face by registering it in a collection, matching
 * it and passing the match to the rasterizer.
 */
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/grid_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/quarn/text/font_collection.hpp"
#include "quarn/quarn/text/rasterize.hpp"
#include "quarn/quarn/text/tests/font_fixture.hpp"

namespace quarn::text::grid_fit {
namespace {

constexpr double ANY = std::numeric_limits<double>::quiet_NaN();

// Expected map values; NaN: not checked.
struct Expect {
    double zone_top = ANY, x_edge = ANY, x_target = ANY, cap_zone_start = ANY, cap_zone_target = ANY,
           cap_edge = ANY, cap_target = ANY, low = ANY, mid = ANY, high = ANY;
};

// NaN compares unequal even to itself, so only isnan can tell that a value isn't to be checked.
// The tolerance is half a unit in the sixth decimal because the expected slopes are written to six
// decimals.
void check(double want, double got, const char* what, const std::string& name) {
    if (!std::isnan(want)) {
        EXPECT_NEAR(got, want, 5e-7) << name << ": " << what;
    }
}

TEST(GridFitMap, TargetsSlopesAndRefusals) {
    struct Case {
        std::string name;
        GridFitMetrics m;
        double size;
        std::optional<Expect> want;
    };
    // The first case traced: 1100 of 2048 units at size 12 is 6.4453125, sent to 7, and 1480 is
    // 8.671875, sent to 9. With no limit the zone is half the gap between them, 190 units or
    // 1.11328125. The low slope is (7 - 1.11328125) / (6.4453125 - 1.11328125) = 1.104029. The
    // equally tall zone under the cap edge moves unscaled, and the high slope brings 2000 units,
    // 11.71875, back to its own height. A limit of 79 units cuts the zone to 0.462890625.
    const Case cases[] = {
        {"darkened pair wins",
         {2048, 1100, 1480, 2000, 0},
         12,
         Expect{1.11328125, 6.4453125, 7, 7.55859375, 7.88671875, 8.671875, 9, 1.104029, 0.796491, 0.892308}},
        {"zone bounded at 79 units",
         {2048, 1100, 1480, 2000, 79},
         12,
         Expect{0.462890625, 6.4453125, 7, 8.208984375, 8.537109375, 8.671875, 9, 1.092720, 0.871539,
                0.892308}},
        {"plain pair distorts less",
         {2048, 1040, 1360, 2000, 0},
         18,
         Expect{ANY, ANY, 9, ANY, ANY, ANY, 12, 0.981818, 1.133333, 0.991667}},
        {"cap left unsnapped",
         {2048, 1200, 1500, 2000, 0},
         16,
         Expect{ANY, ANY, 10, 10.546875, 10.546875, 11.71875, 11.71875, ANY, 0.466667, 1}},
        {"tall lower case squeezed", {2048, 1320, 1440, 2000, 0}, 12, std::nullopt},
        {"x equals cap", {2048, 1300, 1300, 2000, 0}, 12, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto g = grid_fit_map(c.m, c.size, 0);
        // Fatal on a mismatch, so below this line both optionals are filled or both are empty.
        ASSERT_EQ(g.has_value(), c.want.has_value()) << c.name;
        if (!g)
            continue;
        const Expect& w = *c.want;
        check(w.zone_top, g->zone_top, "zone_top", c.name);
        check(w.x_edge, g->x_edge, "x_edge", c.name);
        check(w.x_target, g->x_target, "x_target", c.name);
        check(w.cap_zone_start, g->cap_zone_start, "cap_zone_start", c.name);
        check(w.cap_zone_target, g->cap_zone_target, "cap_zone_target", c.name);
        check(w.cap_edge, g->cap_edge, "cap_edge", c.name);
        check(w.cap_target, g->cap_target, "cap_target", c.name);
        check(w.low, g->low_scale, "low_scale", c.name);
        check(w.mid, g->mid_scale, "mid_scale", c.name);
        check(w.high, g->high_scale, "high_scale", c.name);
        // The pieces meet where the map says they do.
        EXPECT_NEAR(g->apply(g->x_edge), g->x_target, 1e-12) << c.name;
        EXPECT_NEAR(g->apply(g->cap_edge), g->cap_target, 1e-12) << c.name;
    }
}

TEST(GridFitMap, OnlyWholeSizesFromSevenToEighteen) {
    const GridFitMetrics m{2048, 1100, 1480, 2000, 0};
    for (double s : {7.0, 18.0, 13.0})
        EXPECT_TRUE(grid_fit_map(m, s, 0)) << s;
    // NaN compares false with both bounds, so a check that only turned away sizes below 7 or above
    // 18 would let it through.
    for (double s : {6.0, 19.0, 12.5, std::nan("")})
        EXPECT_FALSE(grid_fit_map(m, s, 0)) << s;
}

TEST(GridFitMap, DarkeningShiftsEdgesAndTargets) {
    const GridFitMetrics m{2048, 1100, 1480, 2000, 0};
    const auto plain = grid_fit_map(m, 12, 0), dark = grid_fit_map(m, 12, 0.2);
    ASSERT_TRUE(plain && dark);
    EXPECT_NEAR(dark->x_edge, plain->x_edge + 0.2, 1e-12);
    // Edge and target shift in opposite directions: 6.4453125 becomes 6.6453125, while 7 becomes
    // 6.8.
    EXPECT_NEAR(dark->x_target, plain->x_target - 0.2, 1e-12);
    EXPECT_NEAR(dark->zone_top, plain->zone_top + 0.2, 1e-12);
    // Points below the zone never move; the map is continuous and rising.
    EXPECT_EQ(dark->apply(-3.0), -3.0);
    double prev = dark->apply(0);
    for (double y = 0.01; y < 14; y += 0.01) {
        EXPECT_GE(dark->apply(y), prev) << y;
        prev = dark->apply(y);
    }
}

TEST(GridFit, ZoneLimitFromThePostScriptName) {
    struct Case {
        std::string_view name;
        double limit;
    };
    // The dotted names match by prefix: .SFNSText qualifies, .SFN is a letter short. Helvetica
    // must be the whole name, as Helvetica-Bold gets 0, which means no limit.
    for (const Case c : {Case{".SFNS-Regular", 79}, Case{".SFNSText", 79}, Case{"Helvetica", 85},
                         Case{"Helvetica-Bold", 0}, Case{".SFN", 0}, Case{"", 0}})
        EXPECT_EQ(zone_limit(c.name), c.limit) << c.name;
}

// Faces of font files, opened through a collection as the text system opens them.
struct Faces {
    font_collection::FontCollection fonts;
    glyph_cache::Rasterizer raster;
    FT_FaceRec_* open(const std::string& path) {
        const std::size_t before = fonts.face_count();
        fonts.register_file(path);
        EXPECT_GT(fonts.face_count(), before) << path;
        auto ids = fonts.family_ids();
        // Picks the face with the highest blob id, which relies on later registrations getting
        // higher ids. With no match at all the caller gets null.
        for (auto id : ids)
            if (auto c = fonts.match(id, 400, false); c && c->face->blob_id == last_blob())
                return raster.face(*c->face);
        return nullptr;
    }
    std::uint64_t last_blob() {
        std::uint64_t best = 0;
        for (auto id : fonts.family_ids())
            if (auto c = fonts.match(id, 400, false))
                best = std::max(best, c->face->blob_id);
        return best;
    }
};

TEST(GridFitMetrics, ReadFromTheFontWithItsZoneLimit) {
    struct Case {
        std::string file;
        std::optional<GridFitMetrics> want;
    };
    const Case cases[] = {
        {test::fixture("zone_limit_79.ttf"), GridFitMetrics{2048, 1100, 1480, 1480, 79}},
        {test::fixture("zone_limit_85.ttf"), GridFitMetrics{2048, 1100, 1480, 1480, 85}},
        {test::fixture("zone_limit_none.ttf"), GridFitMetrics{2048, 1100, 1480, 1480, 0}},
        // Its only character map is the symbol one: o and X are found at U+F06F and U+F058.
        {test::fixture("symbol_cmap.ttf"), GridFitMetrics{2048, 1100, 1480, 1480, 0}},
        // Outlines only in CFF form are never fitted.
        {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::nullopt},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", GridFitMetrics{2048, 1147, 1493, 2524, 0}},
    };
    for (const Case& c : cases) {
        // A new collection for each case, so no earlier file can hold the highest blob id.
        Faces f;
        FT_FaceRec_* face = f.open(c.file);
        ASSERT_TRUE(face) << c.file;
        EXPECT_EQ(grid_fit_metrics(face, {}), c.want) << c.file;
    }
}

TEST(FitMetricsCache, AFaceBeyondTheLimitEmptiesIt) {
    FitMetricsCache cache;
    int measured = 0;
    auto measure = [&] {
        ++measured;
        return std::optional<GridFitMetrics>{};
    };
    for (std::uint64_t i = 0; i < FIT_CACHE_LIMIT; ++i)
        cache.get({i, 0, 0}, measure);
    EXPECT_EQ(cache.size(), FIT_CACHE_LIMIT);
    cache.get({7, 0, 0}, measure); // cached, absent result included: no emptying, no measuring
    EXPECT_EQ(cache.size(), FIT_CACHE_LIMIT);
    // One call per distinct key, which also pins FIT_CACHE_LIMIT to 256.
    EXPECT_EQ(measured, 256);
    cache.get({1000, 0, 0}, measure);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains({1000, 0, 0}));
    EXPECT_FALSE(cache.contains({7, 0, 0}));
}

} // namespace
} // namespace quarn::text::grid_fit
