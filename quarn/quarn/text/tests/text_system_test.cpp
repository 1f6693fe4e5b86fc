/*
 * Checks how a text system picks, loads and orders font families, using real fonts set up for the
 * tests. Tests that build a TextSystem set up their fonts first, since its constructor already
 * looks for system fonts. The thread's chosen families outlast the test that sets them, but a
 * system built directly uses the families it is given, so the other tests don't depend on that
 * choice.
 */
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/text_system.hpp"

#include <gtest/gtest.h>

namespace quarn::text::text_system {
namespace {

using Font = TextStyle::Font;

struct Fonts {
    Fonts() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
};

TEST(TextSystem, InterIsBuiltInAtThreeWeights) {
    Fonts f;
    TextSystem sys({}, default_families());
    TextStyle style;
    for (float w : {400.0f, 500.0f, 600.0f}) {
        const auto c = sys.resolved_font(style, Font::Sans, w, false);
        ASSERT_TRUE(c) << w;
        EXPECT_EQ(c->face->family, "Inter");
        EXPECT_EQ(c->face->weight, w);
        EXPECT_FALSE(c->synthetic_bold);
    }
    // 800 is above the heaviest built-in weight, so the 600 face is the expected answer, and the
    // italic is made by slanting it.
    const auto bold = sys.resolved_font(style, Font::Sans, 800, true);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->face->weight, 600);
    EXPECT_TRUE(bold->synthetic_slant);
}

TEST(TextSystem, FamiliesFollowTheThreadsChoiceOnce) {
    Fonts f;
    TextSystem sys({}, default_families());
    // The count belongs to the thread and not to sys, so the test measures from whatever it is now
    // instead of from 0.
    const std::uint64_t g = chosen_generation();
    choose_families("DejaVu Sans", "DejaVu Sans Mono");
    choose_families("DejaVu Sans", "DejaVu Sans Mono");
    EXPECT_EQ(chosen_generation(), g + 1);
    EXPECT_TRUE(sys.families_behind());
    EXPECT_TRUE(sys.follow_chosen());
    // The first call caught up with the thread's count, so there is nothing left to follow.
    EXPECT_FALSE(sys.follow_chosen());
    EXPECT_EQ(sys.families().sans, "DejaVu Sans");
    TextStyle style;
    // A cached layout is needed here to tell the two calls below apart: setting the same pair
    // keeps it, and a real change drops it.
    sys.layout_rich("cached", {}, style, std::nullopt, 1);
    EXPECT_FALSE(sys.set_families("DejaVu Sans", "DejaVu Sans Mono"));
    EXPECT_EQ(sys.cached_layouts(), 1u);
    EXPECT_TRUE(sys.set_families("Inter", "Inter"));
    EXPECT_EQ(sys.cached_layouts(), 0u);
}

TEST(TextSystem, ScriptAndMathFallbacksLoadOnce) {
    Fonts f;
    TextSystem sys({}, default_families());
    EXPECT_EQ(sys.loaded_scripts(), 0u);
    EXPECT_FALSE(sys.math_families());
    const std::size_t faces = sys.collection().face_count();
    sys.load_fallbacks("\u05e9\u05dc\u05d5\u05dd");
    EXPECT_EQ(sys.loaded_scripts(), 1u);
    const std::size_t after_hebrew = sys.collection().face_count();
    EXPECT_GT(after_hebrew, faces);
    // Other Hebrew letters, but the script's bit is already set, so no more faces may appear.
    sys.load_fallbacks("\u05d0\u05d1");
    EXPECT_EQ(sys.collection().face_count(), after_hebrew);
    sys.load_fallbacks("x \u2211 y");
    ASSERT_TRUE(sys.math_families());
    EXPECT_EQ(*sys.math_families(), std::vector<std::string>{"Noto Sans Math"});
    // Thai has no font here: the bit is still set, so it isn't searched again.
    sys.load_fallbacks("\u0e01");
    // Hebrew is row 0 of the script table and Thai is row 4, which gives the bits 1 and 16.
    EXPECT_EQ(sys.loaded_scripts(), 1u | 16u);
}

TEST(TextSystem, SpecialRunsForEmojiAndMathLetters) {
    EXPECT_TRUE(special_runs("plain ascii").empty());
    EXPECT_EQ(special_runs("a\u211Db"), (std::vector<SpecialRun>{{1, 4, false}}));
    // Offsets are in bytes: the heart and the variation selector after it take three each, so the
    // run is 0 to 6.
    EXPECT_EQ(special_runs("\u2764\ufe0f!"), (std::vector<SpecialRun>{{0, 6, true}}));
    EXPECT_EQ(special_runs("\u2764\ufe0f\u2764\ufe0f \U0001D400\U0001D401"),
              (std::vector<SpecialRun>{{0, 12, true}, {13, 21, false}}));
}

TEST(TextSystem, StacksPutTheChosenListFirstThenSystemFamilies) {
    Fonts f;
    TextSystem sys({}, {"Inter, sans-serif", "ui-monospace"});
    const auto sans = sys.stack_names(Font::Sans);
    ASSERT_GE(sans.size(), 2u);
    EXPECT_EQ(sans[0], "Inter");
    EXPECT_EQ(sans[1], "DejaVu Sans"); // sans-serif, in the configuration's order
    // Filled by the call for the sans stack above: with ui-monospace in either chosen list,
    // parsing any list loads these first.
    ASSERT_TRUE(sys.mono_fallbacks());
    EXPECT_EQ(sys.mono_fallbacks()->front(), "DejaVu Sans Mono");
    EXPECT_EQ(sys.mono_stack_names().front(), "DejaVu Sans Mono");
    // A named family stays at the head of the names even when it isn't registered; only stack_ids
    // drops it.
    const auto named = sys.stack_names(Font::Named, "Nowhere Sans");
    EXPECT_EQ(named.front(), "Nowhere Sans");
    EXPECT_EQ(sys.emoji_family(), std::optional<std::string>("Noto Color Emoji"));
}

TEST(TextSystem, FilePatternProfileFindsFilesByName) {
    // A system laid out like the one the patterns were written for, with stand-in files.
    static const auto dir = quarn::testing::fonts::use_fonts({
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "Menlo.ttc"},
        {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", "ArialHB.ttc"},
        {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", "DroidSansFallback.ttf"},
    });
    TextSystem sys({}, {"Inter", "ui-monospace"}, FontProfile::FilePatterns);
    // The files' own names aren't the system names, so no system family is known.
    EXPECT_TRUE(sys.system_families().empty());
    EXPECT_TRUE(sys.collection().family_id("DejaVu Sans Mono")); // registered as "menlo"
    EXPECT_TRUE(sys.collection().family_id("Droid Sans Fallback"));
    // Its file is in the directory, but only the Hebrew row's patterns match it, so it waits for a
    // Hebrew text.
    EXPECT_FALSE(sys.collection().family_id("Noto Sans Hebrew"));
    sys.load_fallbacks("\u05d0");
    EXPECT_TRUE(sys.collection().family_id("Noto Sans Hebrew"));
    // No ".SF NS Mono" or "Menlo" family: ui-monospace parses to nothing and the sans list follows.
    EXPECT_EQ(sys.mono_stack_names().front(), "Inter");
}

} // namespace
} // namespace quarn::text::text_system
