/*
 * Checks the analysis that decides whether a font's composition (ccmp) lookups can touch a given
 * set of glyphs, which is what makes it sound to shape without them. The first test shapes a
 * corpus with and without the feature and demands identical output wherever a face calls
 * composition idle. The second takes text that composition does change and expects it to be
 * reported as reached. The third feeds truncated and overwritten GSUB tables to out_of_reach, with
 * lookup and glyph sets collected once from the intact font.
 */
#include "quarn/quarn/text/gsub_reach.hpp"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <random>
#include <string>
#include <vector>

#include "quarn/quarn/text/builtin_fonts.hpp"
#include "quarn/quarn/text/font_collection.hpp"

namespace quarn::text::gsub_reach {
namespace {

using font_collection::Face;
using font_collection::FontCollection;

struct Shaped {
    std::vector<hb_glyph_info_t> info;
    std::vector<hb_glyph_position_t> pos;
};

// Direction, script and language are set by hand, so two calls differ only in the ccmp setting.
// HarfBuzz applies ccmp by default, so passing false for without_composition leaves it on. The
// feature range 0 to ~0u covers the whole buffer.
Shaped shape(const Face& face, std::string_view text, bool without_composition) {
    hb_font_t* font = face.shaping_font(26 * 64, {}, false);
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buf, hb_language_get_default());
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    std::vector<hb_feature_t> features = {{HB_TAG('t', 'r', 'a', 'k'), 0, 0, ~0u}};
    if (without_composition)
        features.push_back({HB_TAG('c', 'c', 'm', 'p'), 0, 0, ~0u});
    hb_shape(font, buf, features.data(), static_cast<unsigned>(features.size()));
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    // The info and position arrays belong to the buffer, so they are copied out before it is
    // destroyed.
    Shaped out{{info, info + n}, {pos, pos + n}};
    hb_buffer_destroy(buf);
    return out;
}

// Glyph, cluster and position of every glyph, for comparing two shapings.
std::vector<std::array<std::int64_t, 6>> flat(const Shaped& s) {
    // HarfBuzz's structs have no equality operator, hence plain arrays. 64-bit elements hold both
    // the unsigned glyph and cluster numbers and the signed positions without narrowing.
    std::vector<std::array<std::int64_t, 6>> out;
    for (std::size_t i = 0; i < s.info.size(); ++i)
        out.push_back({s.info[i].codepoint, s.info[i].cluster, s.pos[i].x_advance, s.pos[i].y_advance,
                       s.pos[i].x_offset, s.pos[i].y_offset});
    return out;
}

// A family with fewer weights answers several requests with the same face, so repeats are dropped
// by pointer. The first entry is the first family's match at weight 400. The pointers come from
// the collection, which must outlive them.
std::vector<const Face*> faces_of(FontCollection& fonts) {
    std::vector<const Face*> out;
    for (auto id : fonts.family_ids())
        for (float weight : {400.0f, 500.0f, 600.0f})
            if (auto c = fonts.match(id, weight, false))
                if (std::find(out.begin(), out.end(), c->face) == out.end())
                    out.push_back(c->face);
    return out;
}

// The same tracking setting that shape() passes, so composition_idle judges the features the text
// is really shaped with.
const hb_feature_t TRACKING_OFF[] = {{HB_TAG('t', 'r', 'a', 'k'), 0, 0, ~0u}};

// Where a font shows its composition lookups can't reach ASCII text, leaving them out changes no
// glyph, cluster or position of any ASCII text: prose, every printable character, and the
// sequences the contextual alternates and kerning act on.
TEST(GsubReach, LeavingOutIdleCompositionChangesNoGlyph) {
    FontCollection fonts;
    for (const auto& data : builtin_fonts::inter())
        fonts.register_data(data, font_collection::next_blob_id());
    fonts.register_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    fonts.register_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");

    std::string printable;
    for (char c = 0x20; c < 0x7f; ++c)
        printable += c;
    std::vector<std::string> corpus = {
        printable,
        "The interval grows after each good answer, and shrinks when you forget a fact.",
        "-> --> <- <-> => >= <= != 1->2 a -> 3 x->y 10:30 3x4 1/2 #1 @me AV To Ty WA LT fi fl ffi",
        "\"Quoted\" 'single' (paren) [bracket] {brace} a-b a--b a---b ... !? ?! ;: *_~`^|\\",
        "line one\nline two\r\nthree\tfour  five   six",
        "",
    };
    // A fixed seed with a plain remainder gives the same strings on every platform; the standard
    // distributions may differ between libraries.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        std::string s;
        for (int k = 0; k < 24; ++k)
            s += printable[random() % printable.size()];
        corpus.push_back(s);
    }
    int idle_faces = 0;
    for (const Face* face : faces_of(fonts)) {
        if (!face->composition_idle(HB_SCRIPT_LATIN, TRACKING_OFF))
            continue;
        ++idle_faces;
        for (const std::string& text : corpus)
            ASSERT_EQ(flat(shape(*face, text, false)), flat(shape(*face, text, true)))
                << face->family << ": \"" << text << '"';
    }
    // Faces that aren't idle are skipped above, so without this count the test could pass having
    // compared nothing.
    EXPECT_GE(idle_faces, 3) << "Inter's three weights leave composition idle for ASCII";
}

// Text that does reach the composition lookups (a j with a combining acute) is reported as
// reached, and leaving them out would indeed change its glyphs.
TEST(GsubReach, GlyphsTheLookupsComposeAreReached) {
    FontCollection fonts;
    fonts.register_data(builtin_fonts::inter().front(), font_collection::next_blob_id());
    const Face* face = faces_of(fonts).front();
    ASSERT_TRUE(face->composition_idle(HB_SCRIPT_LATIN, TRACKING_OFF));
    // No precomposed j with acute exists, so the shaper leaves the pair to the font's lookups.
    const std::string accented = "j\xCC\x81";
    // The same face was just found idle for ASCII, so it is the combining mark that brings the
    // lookups into play.
    EXPECT_NE(flat(shape(*face, accented, false)), flat(shape(*face, accented, true)));

    hb_set_t* lookups = hb_set_create();
    const hb_tag_t composition[] = {HB_TAG('c', 'c', 'm', 'p'), HB_TAG_NONE};
    // Null scripts and languages mean all of them, and the feature list has to end with
    // HB_TAG_NONE.
    hb_ot_layout_collect_lookups(face->face, HB_OT_TAG_GSUB, nullptr, nullptr, composition, lookups);
    hb_set_t* glyphs = hb_set_create();
    for (char32_t c : {U'j', U'\u0301'}) {
        hb_codepoint_t g = 0;
        ASSERT_TRUE(hb_font_get_nominal_glyph(face->font, c, &g));
        hb_set_add(glyphs, g);
    }
    EXPECT_FALSE(out_of_reach(face->face, lookups, glyphs));
    hb_set_destroy(glyphs);
    hb_set_destroy(lookups);
}

// A damaged table (cut short anywhere, or with bytes overwritten) is read without running past
// its end; what can't be read is never called out of reach.
TEST(GsubReach, DamagedTablesAreReadSafely) {
    FontCollection fonts;
    fonts.register_data(builtin_fonts::inter().front(), font_collection::next_blob_id());
    const Face* face = faces_of(fonts).front();
    hb_blob_t* gsub = hb_face_reference_table(face->face, HB_OT_TAG_GSUB);
    unsigned length = 0;
    const char* data = hb_blob_get_data(gsub, &length);
    // Copied so that the blob can be released here and each damaged variant can start from intact
    // bytes.
    const std::string table(data, length);
    hb_blob_destroy(gsub);

    hb_set_t* all = hb_set_create();
    hb_ot_layout_collect_lookups(face->face, HB_OT_TAG_GSUB, nullptr, nullptr, nullptr, all);
    hb_set_t* composition = hb_set_create();
    const hb_tag_t ccmp[] = {HB_TAG('c', 'c', 'm', 'p'), HB_TAG_NONE};
    hb_ot_layout_collect_lookups(face->face, HB_OT_TAG_GSUB, nullptr, nullptr, ccmp, composition);
    hb_set_t* glyphs = hb_set_create();
    for (char32_t c = 0x20; c < 0x7f; ++c) {
        hb_codepoint_t g = 0;
        if (hb_font_get_nominal_glyph(face->font, c, &g))
            hb_set_add(glyphs, g);
    }
    // Builds a face whose only table is the given GSUB bytes. The builder keeps its own reference
    // to the blob, so the local one can go at once. Lookup indices still come from the intact
    // font, so in a damaged table they may name lookups that can no longer be read.
    auto verdict = [&](const std::string& bytes, const hb_set_t* lookups) {
        hb_face_t* built = hb_face_builder_create();
        hb_blob_t* blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                         HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
        hb_face_builder_add_table(built, HB_OT_TAG_GSUB, blob);
        hb_blob_destroy(blob);
        const bool out = out_of_reach(built, lookups, glyphs);
        hb_face_destroy(built);
        return out;
    };
    ASSERT_TRUE(verdict(table, composition)) << "the whole table is read";
    EXPECT_FALSE(verdict(table, all)) << "ligatures and contextual alternates do reach ASCII";
    // A GSUB header takes at least 10 bytes, a 4-byte version and three 2-byte offsets, so each of
    // these cuts falls inside it and the answer must be false.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{9}})
        EXPECT_FALSE(verdict(table.substr(0, cut), composition)) << "header cut at " << cut;
    // The step is odd, so cuts alternate between even and odd (10, 107, 204) and the two lookup
    // sets take turns. The verdict is ignored, since a cut may leave everything the lookups need
    // intact.
    for (std::size_t cut = 10; cut < table.size(); cut += 97)
        verdict(table.substr(0, cut), cut % 2 ? all : composition);
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        // The length stays the same, so this exercises wrong offsets and counts inside a table of
        // full size.
        std::string damaged = table;
        for (int k = 0; k < 8; ++k)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        verdict(damaged, i % 2 ? all : composition); // must neither crash nor read outside the table
    }
    hb_set_destroy(glyphs);
    hb_set_destroy(composition);
    hb_set_destroy(all);
}

} // namespace
} // namespace quarn::text::gsub_reach
