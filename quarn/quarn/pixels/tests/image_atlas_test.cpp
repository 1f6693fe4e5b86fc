/*
 * Checks the shared image, the atlas that packs it and the rect fitting, without a window or
 * renderer. Most atlas tests place images of chosen sizes and compare exact corners and page
 * numbers, so they pin down the shelf order as well as the result. Frames are simulated by calling
 * `end_frame` between placements.
 */
#include "quarn/quarn/pixels/image_atlas.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/el/live.hpp"

namespace quarn::pixels {
namespace {

Pixels image(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 7) {
    Pixels p = Pixels::make();
    p.set(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, fill));
    return p;
}

// Expected placement of an image without mips; `has_mips` takes part in the comparison.
AtlasPlacement at(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint64_t page) {
    return AtlasPlacement{x, y, w, h, page, false};
}

// `copy` is taken before `set`, so seeing the new size, version and dropped chain through it
// proves that both share one state.
TEST(Pixels, SetReplacesContentRaisesVersionAndDropsMips) {
    Pixels p = Pixels::make();
    Pixels q = Pixels::make();
    EXPECT_NE(p.id(), q.id());
    EXPECT_EQ(p.size(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    p.set_mips(std::make_shared<std::vector<MipLevel>>(1));
    Pixels copy = p;
    p.set(2, 3, std::vector<std::uint8_t>(24, 1));
    EXPECT_EQ(copy.size(), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
    EXPECT_EQ(copy.version(), 1u);
    EXPECT_TRUE(copy.with_state([](const PixelState& s) { return s.mips == nullptr; }));
}

// 2 × 2 needs 16 bytes, so 15 must fail. In the second case 2^31 × 2^31 × 4 is 2^64, which would
// wrap to 0 and match the empty vector if the overflow went unnoticed.
TEST(PixelsDeathTest, ByteCountMustMatchTheSize) {
    Pixels p = Pixels::make();
    EXPECT_DEATH(p.set(2, 2, std::vector<std::uint8_t>(15)), "rgba must hold width \\* height pixels");
    // A product that overflows is a mismatch, not a small buffer that happens to match.
    EXPECT_DEATH(p.set(0x80000000u, 0x80000000u, {}), "rgba must hold width \\* height pixels");
}

// Two 500 px images fit side by side, as 1000 is within 1024. Two of 600 px fit neither beside nor
// below each other, so each takes a page.
TEST(ImageAtlas, StandardImagesShareShelvesAndLargeOnesGetTheirOwnPage) {
    ImageAtlas atlas;
    Pixels a = image(500, 500), b = image(500, 500);
    EXPECT_EQ(atlas.place(a, 500, 500), at(0, 0, 500, 500, 0));
    EXPECT_EQ(atlas.place(b, 500, 500), at(500, 0, 500, 500, 0));

    ImageAtlas three;
    Pixels big[3] = {image(600, 600), image(600, 600), image(600, 600)};
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(three.place(big[i], 600, 600), at(0, 0, 600, 600, i));
    // Pages 0 and 1 closed their shelf trying to fit the next image.
    EXPECT_EQ(three.pages()[0].shelf_y, 600u);
    // Page 1 was tried only for the third image, page 2 for none after its own, hence 600 here and
    // 0 there.
    EXPECT_EQ(three.pages()[1].shelf_y, 600u);
    EXPECT_EQ(three.pages()[2].shelf_y, 0u);

    ImageAtlas wide;
    Pixels banner = image(2000, 100);
    EXPECT_EQ(wide.place(banner, 2000, 100), at(0, 0, 2000, 100, 0));
    ASSERT_EQ(wide.pages().size(), 1u);
    EXPECT_EQ(wide.pages()[0].width, 2000u);
    EXPECT_EQ(wide.pages()[0].height, 100u);
    wide.end_frame(); // painted this frame: kept
    EXPECT_EQ(wide.placements(), 1u);
    wide.end_frame(); // not painted: the page goes
    EXPECT_EQ(wide.placements(), 0u);
    EXPECT_TRUE(wide.pages().empty());
}

// Tests the limit from both sides. The drawn size of 10 plays no part, as these images have no
// mips; the 8192 square really takes a page of 256 MiB.
TEST(ImageAtlas, SidesOutsideTheLimitAreNotPlaced) {
    ImageAtlas atlas;
    EXPECT_TRUE(atlas.place(image(8192, 8192, 0), 10, 10).has_value());
    EXPECT_FALSE(atlas.place(image(8193, 1), 10, 10).has_value());
    EXPECT_FALSE(atlas.place(image(0, 10), 10, 10).has_value());
    EXPECT_FALSE(atlas.place(Pixels::make(), 10, 10).has_value());
}

TEST(ImageAtlas, CopiesOnlyWhenTheVersionChangesAndResizingMovesTheSlot) {
    ImageAtlas atlas;
    Pixels p = image(4, 4, 9);
    auto first = atlas.place(p, 4, 4);
    ASSERT_TRUE(first);
    // Points into the atlas's vector, which a later placement may move, so the checks further down
    // fetch the page again.
    const ImagePage& page = atlas.pages()[0];
    EXPECT_TRUE(page.dirty);
    EXPECT_EQ(page.dirty_start, 0u);
    EXPECT_EQ(page.dirty_end, 4u);
    EXPECT_EQ(page.bytes[0], 9);
    atlas.clear_dirty(0);
    atlas.place(p, 4, 4);
    EXPECT_FALSE(atlas.pages()[0].dirty) << "an unchanged image is not copied again";

    p.set(4, 4, std::vector<std::uint8_t>(64, 200));
    EXPECT_EQ(atlas.place(p, 4, 4), first) << "same size: same slot";
    EXPECT_TRUE(atlas.pages()[0].dirty);
    EXPECT_EQ(atlas.pages()[0].bytes[0], 200);

    // The new slot starts at x 4 because the old 4 px wide space stays taken, while the count
    // stays 1 because the old slot itself was erased.
    p.set(5, 5, std::vector<std::uint8_t>(100, 1));
    EXPECT_EQ(atlas.place(p, 5, 5), at(4, 0, 5, 5, 0)) << "a new size takes a new slot";
    EXPECT_EQ(atlas.placements(), 1u);
}

TEST(ImageAtlas, PicksTheSmallestMipLevelThatCoversTheDrawnSize) {
    ImageAtlas atlas;
    Pixels p = image(512, 512);
    auto levels = std::make_shared<std::vector<MipLevel>>();
    // Seven levels, 512 down to 8, so a level too small for the drawn size exists and must be
    // passed over.
    for (std::uint32_t s = 512; s >= 8; s /= 2)
        levels->push_back(MipLevel{std::vector<std::uint8_t>(std::size_t{s} * s * 4, 1), s, s});
    p.set_mips(levels);
    auto placed = atlas.place(p, 10, 10);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->width, 16u);
    EXPECT_TRUE(placed->has_mips);
}

// Images of 1000 px can't share a page, so `b` opens page 1.
TEST(ImageAtlas, IdlePagesAreRecycledAndPageZeroKeepsItsPlacements) {
    ImageAtlas atlas;
    Pixels a = image(1000, 1000), b = image(1000, 1000), c = image(1000, 1000);
    EXPECT_EQ(atlas.place(a, 1, 1)->page, 0u);
    EXPECT_EQ(atlas.place(b, 1, 1)->page, 1u);
    // Two calls are needed: the first only turns this frame's use into last frame's, the second
    // finds the pages unpainted.
    atlas.end_frame();
    atlas.end_frame();
    // Page 0 keeps `a` although it was not painted; page 1 lost `b` and was dropped.
    EXPECT_EQ(atlas.placements(), 1u);
    EXPECT_EQ(atlas.pages().size(), 1u);
    // Page 0 was used neither this frame nor last, so `c` recycles it.
    EXPECT_EQ(atlas.place(c, 1, 1), at(0, 0, 1000, 1000, 0));
    EXPECT_EQ(atlas.placements(), 1u);
}

// The count is read straight after `set`, so the wake has to arrive before `set` returns.
TEST(ImageAtlas, SettingPixelsNotifiesTheSource) {
    Pixels p = Pixels::make();
    int woken = 0;
    auto wake = live::Wake::make(std::make_shared<const std::function<void()>>([&] { ++woken; }));
    auto sub = p.source()->subscribe(wake);
    p.set(1, 1, {1, 2, 3, 4});
    EXPECT_EQ(woken, 1);
}

TEST(Fit, ModesMapTheImageIntoTheRect) {
    struct Case {
        Fit mode;
        float w, h;
        std::uint32_t iw, ih;
        Fitted want;
    };
    // The rect starts at (10, 20) throughout. Contain centres the 100 × 50 result by adding 25 to
    // y; the last two cases have an image or rect side of 0 and must give back the rect unchanged
    // with the full texture.
    const Case cases[] = {
        {Fit::Cover, 100, 100, 200, 100, {10, 20, 100, 100, 0.25f, 0, 0.75f, 1}},
        {Fit::Contain, 100, 100, 200, 100, {10, 45, 100, 50, 0, 0, 1, 1}},
        {Fit::Contain, 100, 50, 3, 1000, {60, 20, 1, 50, 0, 0, 1, 1}},
        {Fit::Stretch, 100, 50, 200, 100, {10, 20, 100, 50, 0, 0, 1, 1}},
        {Fit::Cover, 100, 50, 0, 100, {10, 20, 100, 50, 0, 0, 1, 1}},
        {Fit::Contain, 0, 50, 10, 10, {10, 20, 0, 50, 0, 0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit(c.mode, 10, 20, c.w, c.h, c.iw, c.ih), c.want)
            << int(c.mode) << " " << c.w << "x" << c.h << " image " << c.iw << "x" << c.ih;
}

} // namespace
} // namespace quarn::pixels
