#include "quarn/quarn/text/atlas.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::text::atlas {
namespace {

// A solid w × h coverage buffer.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t v = 255) {
    return std::vector<std::uint8_t>(std::size_t{w} * h, v);
}

std::optional<AtlasSlot> put(Atlas& a, std::uint32_t w, std::uint32_t h) {
    return a.insert(solid(w, h), w, h, 0, 0);
}

// Fills a whole page with one glyph; returns its slot.
AtlasSlot fill_page(Atlas& a) {
    const auto s = put(a, MAX_SIDE, MAX_SIDE);
    EXPECT_TRUE(s);
    return s.value_or(AtlasSlot{});
}

TEST(Atlas, SidesUpTo2046Fit) {
    struct Case {
        std::uint32_t w, h;
        bool fits;
    };
    for (const Case c : {Case{2046, 2046, true}, Case{2047, 1, false}, Case{1, 2047, false},
                         Case{0, 5, false}, Case{5, 0, false}, Case{1, 1, true}}) {
        Atlas a;
        const auto s = put(a, c.w, c.h);
        EXPECT_EQ(s.has_value(), c.fits) << c.w << "x" << c.h;
        if (s) {
            EXPECT_EQ(s->x, 1u);
            EXPECT_EQ(s->y, 1u);
        }
    }
}

TEST(Atlas, ShelvesWrapBelowTheTallestGlyph) {
    Atlas a;
    // 20 glyphs 100 wide fit a shelf (x = 1, 102, …, 1920); the 21st opens the next shelf.
    std::vector<AtlasSlot> slots;
    for (int i = 0; i < 21; ++i)
        slots.push_back(*put(a, 100, i == 5 ? 30 : 10));
    EXPECT_EQ(slots[19].x, 1920u);
    EXPECT_EQ(slots[19].y, 1u);
    EXPECT_EQ(slots[20].x, 1u);
    EXPECT_EQ(slots[20].y, 32u); // one pixel below the 30-pixel glyph
    EXPECT_EQ(a.placements(), 21u);
    EXPECT_EQ(a.page_state(0).area, 100u * 10 * 20 + 100 * 30);
    const auto& rec = a.page_record(0);
    EXPECT_TRUE(rec.dirty);
    EXPECT_EQ(rec.dirty_begin, 0u);
    EXPECT_EQ(rec.dirty_end, 32u + 10 + 1);
}

TEST(Atlas, EveryGlyphSitsInAZeroBorder) {
    Atlas a;
    fill_page(a);
    a.begin_frame(0);
    a.begin_frame(0); // unused for two frames: the page may be wiped
    const std::uint8_t pattern[6] = {1, 2, 3, 4, 5, 6};
    const auto s = a.insert(pattern, 3, 2, -1, 7);
    ASSERT_TRUE(s);
    EXPECT_EQ(a.evictions(), 1u);
    EXPECT_EQ(*s, (AtlasSlot{1, 1, 3, 2, -1, 7, 0}));
    const auto px = a.page_pixels(0);
    auto at = [&](std::uint32_t x, std::uint32_t y) { return px[std::size_t{y} * PAGE_SIDE + x]; };
    // The wipe didn't clear the page: old coverage is still around, but not next to the glyph.
    EXPECT_EQ(at(10, 10), 255);
    for (std::uint32_t x = 0; x <= 4; ++x) {
        EXPECT_EQ(at(x, 0), 0) << x;
        EXPECT_EQ(at(x, 3), 0) << x;
    }
    for (std::uint32_t y = 1; y <= 2; ++y) {
        EXPECT_EQ(at(0, y), 0);
        EXPECT_EQ(at(4, y), 0);
    }
    EXPECT_EQ(at(1, 1), 1);
    EXPECT_EQ(at(3, 2), 6);
}

TEST(Atlas, AFullPageStillTakesAShortGlyphInTheSecondPass) {
    Atlas a;
    ASSERT_EQ(put(a, 2000, 2000)->page, 0);
    // Too tall for what is left of page 0: page 0 is marked full and page 1 is made for it.
    ASSERT_EQ(put(a, MAX_SIDE, MAX_SIDE)->page, 1);
    EXPECT_TRUE(a.page_state(0).full);
    // Page 1 can't take it either; page 0, full or not, still has room below its glyph.
    const auto s = put(a, 40, 40);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->page, 0);
    EXPECT_EQ(s->y, 2002u);
    EXPECT_EQ(a.evictions(), 0u);
}

TEST(Atlas, MakingRoom) {
    // Page 0 full and used last frame: a new page is made rather than wiping it.
    {
        Atlas a;
        fill_page(a);
        a.begin_frame(0);
        const auto s = put(a, 10, 10);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->page, 1);
        EXPECT_EQ(a.evictions(), 0u);
        EXPECT_EQ(a.stamp_counter(), 2u);
    }
    // Idle for two frames: the oldest page is wiped, and its glyphs leave the map.
    {
        Atlas a;
        a.glyphs.put(GlyphKey{.glyph = 1}, fill_page(a));
        a.glyphs.put(GlyphKey{.glyph = 2}, std::nullopt);
        a.begin_frame(0);
        a.begin_frame(0);
        const auto s = put(a, 10, 10);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->page, 0);
        EXPECT_EQ(a.evictions(), 1u);
        EXPECT_EQ(a.page_state(0).stamp, 2u);
        EXPECT_FALSE(a.glyphs.contains(GlyphKey{.glyph = 1}));
        EXPECT_TRUE(a.glyphs.contains(GlyphKey{.glyph = 2})); // blanks live on no page
    }
    // Every page used this frame and 7 extra pages: refused, and placed the next frame.
    {
        Atlas a;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(fill_page(a).page, i);
        EXPECT_FALSE(put(a, 10, 10));
        a.begin_frame(0);
        const auto s = put(a, 10, 10);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->page, 0);
    }
}

TEST(Atlas, PinnedPagesAreNeverWiped) {
    Atlas a;
    a.icons[IconKey{9, 16}] = fill_page(a); // page 0, the oldest
    fill_page(a);                           // page 1
    a.begin_frame(0);
    a.begin_frame(0);
    a.begin_frame(1); // page 0 still shows in a retained layer
    EXPECT_TRUE(a.page_state(0).used_now);
    const auto s = put(a, MAX_SIDE, MAX_SIDE);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->page, 1);
    EXPECT_TRUE(a.icons.count(IconKey{9, 16}));
}

TEST(Atlas, ShrinksToTheBudgetAfterAQuietFrame) {
    // Four full pages drawn in one frame, then a frame that draws nothing: the budget falls to
    // two pages. The oldest full page below the budget is wiped, every unpinned page from 2 on
    // is wiped, and empty pages are dropped from the end until a pinned one stops it.
    struct Case {
        std::uint32_t pinned;
        std::string_view empty; // per page left: 'E' empty, '.' holding glyphs
    };
    for (const Case c : {Case{0, "E."}, Case{1, ".E"}, Case{1u << 3, "E.E."}, Case{1u << 2, "E.."}}) {
        Atlas a;
        for (int i = 0; i < 4; ++i)
            fill_page(a);
        a.begin_frame(0); // the frame drew 4 pages: budget 8, nothing changes
        EXPECT_EQ(a.page_count(), 4u);
        EXPECT_EQ(a.evictions(), 0u);
        a.begin_frame(c.pinned);
        std::string empty;
        for (std::size_t p = 0; p < a.page_count(); ++p)
            empty += a.page_state(p).empty() ? 'E' : '.';
        EXPECT_EQ(empty, c.empty) << c.pinned;
    }
}

TEST(Atlas, BudgetIsTwoPagesPlusOnePerTwoMiPixelsDrawn) {
    struct Case {
        std::uint32_t mi_pixels; // drawn in the frame, in units of 2²¹ pixels
        std::size_t pages_left;
    };
    for (const Case c : {Case{0, 2}, Case{1, 3}, Case{3, 5}, Case{5, 7}, Case{6, 8}, Case{40, 8}}) {
        Atlas a;
        for (int i = 0; i < 8; ++i)
            fill_page(a);
        a.begin_frame(0);
        // Draws of cached slots count towards the frame's area: 1024 × 2048 is 2²¹ pixels.
        for (std::uint32_t i = 0; i < c.mi_pixels; ++i)
            a.mark_used(AtlasSlot{1, 1, 1024, 2048, 0, 0, 0});
        a.begin_frame(0);
        EXPECT_EQ(a.page_count(), c.pages_left) << c.mi_pixels;
    }
}

TEST(Atlas, InvalidateKeepsSlotsAndUploadsEveryPageWhole) {
    Atlas a;
    const auto s = put(a, 10, 10);
    fill_page(a);
    a.glyphs.put(GlyphKey{.glyph = 3}, s);
    a.layers[1] = 2;
    a.pages().main.dirty = false;
    a.invalidate();
    ASSERT_TRUE(a.glyphs.find(GlyphKey{.glyph = 3}));
    EXPECT_EQ(*a.glyphs.find(GlyphKey{.glyph = 3}), s);
    EXPECT_TRUE(a.layers.empty());
    for (std::size_t p = 0; p < a.page_count(); ++p) {
        EXPECT_TRUE(a.page_record(p).dirty);
        EXPECT_EQ(a.page_record(p).dirty_begin, 0u);
        EXPECT_EQ(a.page_record(p).dirty_end, PAGE_SIDE);
    }
    EXPECT_EQ(a.stamp_counter(), 2u); // one page made, nothing wiped
}

} // namespace
} // namespace quarn::text::atlas

namespace quarn::text::atlas {
namespace {

// Keys that differ in one field each, several thousand of them so the index grows and probe
// runs form; a wipe of one page drops exactly that page's glyphs and keeps every other findable.
TEST(GlyphTable, FindsEveryKeyAcrossGrowthReplacementAndAWipe) {
    GlyphTable t;
    std::vector<GlyphKey> keys;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        GlyphKey k{.font_id = 7, .glyph = i % 1000, .size_bits = 0x41500000};
        if (i >= 1000)
            k.step = static_cast<std::uint8_t>(20 * (i / 1000));
        keys.push_back(k);
    }
    keys.push_back(GlyphKey{.font_id = 8});
    keys.push_back(GlyphKey{.face_index = 1});
    keys.push_back(GlyphKey{.variation_key = 1});
    keys.push_back(GlyphKey{.darkening_bits = 1});
    keys.push_back(GlyphKey{.render_flags = 1});
    keys.push_back(GlyphKey{.synthesis = 1});
    auto slot_of = [](std::size_t i) -> std::optional<AtlasSlot> {
        if (i % 5 == 0)
            return std::nullopt; // blank
        return AtlasSlot{.x = static_cast<std::uint32_t>(i), .page = static_cast<std::uint16_t>(i % 3)};
    };
    for (std::size_t i = 0; i < keys.size(); ++i)
        t.put(keys[i], AtlasSlot{.page = 9}); // replaced below
    for (std::size_t i = 0; i < keys.size(); ++i)
        t.put(keys[i], slot_of(i));
    ASSERT_EQ(t.size(), keys.size());
    EXPECT_FALSE(t.contains(GlyphKey{}));

    const std::size_t gone =
        t.erase_if([](const GlyphTable::Entry& e) { return e.slot && e.slot->page == 1; });
    std::size_t on_page_1 = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto* found = t.find(keys[i]);
        const auto want = slot_of(i);
        if (want && want->page == 1) {
            ++on_page_1;
            EXPECT_FALSE(found) << i;
        } else {
            ASSERT_TRUE(found) << i;
            EXPECT_EQ(*found, want) << i;
        }
    }
    EXPECT_EQ(gone, on_page_1);
    EXPECT_EQ(t.size(), keys.size() - gone);
}

} // namespace
} // namespace quarn::text::atlas
