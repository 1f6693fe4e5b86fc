// Picture cursors (decoding, size, scale, hot spot, the cache) and what a window is told to
// show as the pointer moves.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarn/quarn/cursor/image.hpp"
#include "quarn/quarn/cursor/os_cursor.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace cursor_test {

using namespace quarn::cursor;
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A PNG of one colour, or of the given RGBA pixels.
Bytes png(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) {
    auto bytes = quarn::testing::png_bytes({w, h, quarn::testing::Channels::Rgba, rgba, 0});
    EXPECT_TRUE(bytes.ok());
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}
// The colour is read from its top byte down, so 0x00ff00ff becomes 0, 255, 0, 255, opaque green;
// the default is opaque red.
Bytes png(std::uint32_t w, std::uint32_t h, std::uint32_t rgba = 0xff0000ffu) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t i = 0; i < w * h; ++i)
        for (int s = 24; s >= 0; s -= 8)
            px.push_back(std::uint8_t(rgba >> s));
    return png(w, h, std::move(px));
}

// OsCursor::apply uses this equality to decide whether a picture is already showing, so equal
// content in a new buffer must compare equal.
TEST(CursorImage, EqualMeansTheSameBytesAndTheSameHotSpotBits) {
    // Each png() call allocates its own buffer, so `a` and `same` can match only by content, not
    // by pointer.
    const Bytes a = png(4, 4), same = png(4, 4), other = png(4, 4, 0x00ff00ffu);
    struct Case {
        const char* name;
        CursorImage x, y;
        bool equal;
    };
    // The -0 case tells a comparison of bits from one of floats, where 0 == -0 would hold.
    const Case cases[] = {
        {"shared bytes", {a, 1, 2}, {a, 1, 2}, true},
        {"equal content", {a, 1, 2}, {same, 1, 2}, true},
        {"other content", {a, 1, 2}, {other, 1, 2}, false},
        {"another hot spot", {a, 1, 2}, {a, 1, 3}, false},
        {"0 and -0 differ in their bits", {a, 0, 0}, {a, -0.0f, 0}, false},
        {"no bytes", {nullptr, 0, 0}, {a, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.x == c.y, c.equal) << c.name;
    // The right side carries a picture the left side lacks, yet the two are equal because the tag
    // isn't Image.
    EXPECT_EQ(Cursor::of(Cursor::IBeam), (Cursor{Cursor::IBeam, {a, 1, 1}}))
        << "only pictures compare pictures";
    EXPECT_NE(Cursor::of_image({a, 1, 1}), Cursor::of_image({other, 1, 1}));
}

TEST(CursorPixels, SizeAndHotSpotFollowTheScale) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        float hot_x, hot_y, scale;
        std::uint32_t out_w, out_h, out_hot_x, out_hot_y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Sizes are multiplied by scale / 2 and rounded, hot spots by the scale with the fraction
    // dropped. At scale 3, 32×16 becomes 48×24 and a hot spot of 4.5 gives 13.5, kept as 13; at
    // scale 1, 5×3 gives 2.5×1.5, kept as 3×2. A hot spot of 100 at scale 2 would be 200, so it is
    // held to 15 and 7 in a 16×8 picture.
    const Case cases[] = {
        {"drawn for scale 2", 32, 32, 4, 6, 2, 32, 32, 8, 12},
        {"halved at scale 1", 32, 32, 4, 6, 1, 16, 16, 4, 6},
        {"grown at scale 3", 32, 16, 4.5f, 6, 3, 48, 24, 13, 18},
        {"halves round away from zero", 5, 3, 0, 0, 1, 3, 2, 0, 0},
        {"never below one pixel", 1, 1, 0, 0, 1, 1, 1, 0, 0},
        {"a hot spot past the edge stays on the last pixel", 16, 8, 100, 100, 2, 16, 8, 15, 7},
        {"a hot spot before the edge is 0", 16, 8, -3, -1, 2, 16, 8, 0, 0},
        {"no scale means 2", 10, 10, 1, 1, 0, 10, 10, 2, 2},
        {"a negative scale means 2", 10, 10, 1, 1, -1, 10, 10, 2, 2},
        {"NaN means 2", 10, 10, 1, 1, nan, 10, 10, 2, 2},
        {"a NaN hot spot is 0", 10, 10, nan, 1, 2, 10, 10, 0, 2},
    };
    for (const Case& c : cases) {
        auto px = cursor_pixels({png(c.w, c.h), c.hot_x, c.hot_y}, c.scale);
        ASSERT_TRUE(px.ok()) << c.name;
        EXPECT_EQ(px->width, c.out_w) << c.name;
        EXPECT_EQ(px->height, c.out_h) << c.name;
        EXPECT_EQ(px->hot_x, c.out_hot_x) << c.name;
        EXPECT_EQ(px->hot_y, c.out_hot_y) << c.name;
        // Rows are packed without padding, four bytes a pixel.
        EXPECT_EQ(px->rgba.size(), std::size_t(c.out_w) * c.out_h * 4) << c.name;
    }
}

TEST(CursorPixels, PicturesThatCantBeCursorsSayWhy) {
    // A mutable copy, since the buffers png() returns are const and this one has to be cut.
    auto truncated = std::make_shared<std::vector<std::uint8_t>>(*png(8, 8));
    truncated->resize(truncated->size() / 2);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason; // empty: decodes
    };
    // The limit includes 256 itself and holds for each side separately. A null buffer is expected
    // to fail with the same reason as bytes that aren't a picture, not to crash.
    const Case cases[] = {
        {"257 wide", png(257, 10), "257×10 px is over the 256 px limit"},
        {"257 high", png(10, 257), "10×257 px is over the 256 px limit"},
        {"256 square is a cursor", png(256, 256), ""},
        {"not a picture", std::make_shared<const std::vector<std::uint8_t>>(40, std::uint8_t('x')),
         "it isn't a PNG picture"},
        {"no bytes", nullptr, "it isn't a PNG picture"},
        {"cut short", truncated, "?"},
    };
    for (const Case& c : cases) {
        auto px = cursor_pixels({c.bytes, 0, 0}, 2);
        ASSERT_EQ(px.ok(), c.reason.empty()) << c.name;
        // A reason of "?" asks only that the picture fails and leaves the wording open.
        if (!px.ok() && c.reason != "?") {
            EXPECT_EQ(px.error().message, c.reason) << c.name;
        }
    }
}

TEST(CursorPixels, ShrinkingLendsNoColourFromTransparentPixels) {
    // Opaque red beside fully transparent green: the half-covered result is red, not brown.
    const std::vector<std::uint8_t> half =
        resize_rgba(std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 0}, 2, 1, 1, 1);
    // Premultiplied, the green pixel is 0 in every channel, so the average is red 127.5 at alpha
    // 127.5. Dividing the alpha out again restores red to 255, and the alpha rounds to 128.
    // Averaging the straight values would have given 128, 128, 0.
    EXPECT_EQ(half, (std::vector<std::uint8_t>{255, 0, 0, 128}));
    // One colour stays that colour at any size.
    auto grown = cursor_pixels({png(6, 4, 0x3366cc80u), 0, 0}, 3);
    // From 6×4, scale 3 gives 9×6 and scale 1 gives 3×2. The colour is half transparent, so any
    // error in multiplying by alpha and dividing it out again would show in the bytes.
    auto shrunk = cursor_pixels({png(6, 4, 0x3366cc80u), 0, 0}, 1);
    ASSERT_TRUE(grown.ok() && shrunk.ok());
    for (const auto* px : {&*grown, &*shrunk})
        for (std::size_t i = 0; i < px->rgba.size(); i += 4)
            ASSERT_EQ((std::vector<std::uint8_t>(px->rgba.begin() + long(i), px->rgba.begin() + long(i) + 4)),
                      (std::vector<std::uint8_t>{0x33, 0x66, 0xcc, 0x80}))
                << px->width << "×" << px->height << " pixel " << i / 4;
}

// A cache whose cursors are numbered as they are made, with what it made and released.
struct Fixture {
    // Declared before `cache` and so destroyed after it: the cache's destructor still calls the
    // release function, which appends here.
    std::vector<std::uint64_t> released;
    int made = 0;
    ImageCache cache;
    explicit Fixture(CacheLimits limits = CacheLimits())
        : cache([this](std::uint64_t h) { released.push_back(h); }, limits) {}
    std::uint64_t load(const CursorImage& image, float scale = 2) {
        // Counting up before returning makes the first handle 1, which keeps clear of 0, the mark
        // of a failed picture.
        return cache.load(image, scale,
                          [&](const CursorPixels&) -> ImageCache::Made { return std::uint64_t(++made); });
    }
};

TEST(ImageCache, APictureIsMadeOncePerScale) {
    Fixture f;
    const Bytes a = png(8, 8);
    EXPECT_EQ(f.load({a, 1, 1}), 1u);
    EXPECT_EQ(f.load({a, 1, 1}), 1u);
    EXPECT_EQ(f.load({png(8, 8), 1, 1}), 1u) << "equal bytes in another buffer";
    EXPECT_EQ(f.load({a, 1, 1}, 1), 2u) << "another scale";
    EXPECT_EQ(f.load({a, 2, 1}), 3u) << "another hot spot";
    EXPECT_EQ(f.made, 3);
    // Two 8×8 entries of 256 bytes, one for each hot spot at scale 2, and the 4×4 one of 64 made
    // at scale 1: 576 in all. The repeated loads add nothing.
    EXPECT_EQ(f.cache.bytes(), std::size_t(8 * 8 * 4 * 2 + 4 * 4 * 4));
}

TEST(ImageCache, ABrokenPictureIsReportedOnceAndShowsTheArrow) {
    Fixture f;
    const Bytes wide = png(257, 10);
    testing::internal::CaptureStderr();
    // The first load stores handle 0. The later ones find an optional that holds 0, which still
    // counts as a hit, so nothing is decoded or printed again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.load({wide, 0, 0}), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quarn: cursor image (" + std::to_string(wide->size()) +
                  " bytes) shows the arrow instead: 257×10 px is over the 256 px limit\n");
    // The size check fails inside cursor_pixels, before load gets as far as calling `make`.
    EXPECT_EQ(f.made, 0);

    // The window system refusing it is remembered the same way.
    testing::internal::CaptureStderr();
    // This picture decodes, so the failure can come only from `make`, the other way into
    // add_failed.
    const Bytes fine = png(4, 4);
    int tries = 0;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(f.cache.load({fine, 0, 0}, 2,
                               [&](const CursorPixels&) -> ImageCache::Made {
                                   ++tries;
                                   return base::Error::internal("the X server refused the cursor");
                               }),
                  0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quarn: cursor image (" + std::to_string(fine->size()) +
                  " bytes) shows the arrow instead: the X server refused the cursor\n");
    // The second load was answered from the cache without asking `make` again.
    EXPECT_EQ(tries, 1);
}

TEST(ImageCache, TheLeastRecentlyUsedGoesFirst) {
    Fixture f;
    std::vector<CursorImage> images;
    // One more than the default limit of 32 entries. The index goes into the alpha byte, so each
    // picture differs from the others.
    for (std::uint32_t i = 0; i < 33; ++i)
        images.push_back({png(2, 2, 0x01020300u | i), 0, 0});
    for (std::size_t i = 0; i < 32; ++i)
        f.load(images[i]);
    // The loop gave images 0 to 31 the handles 1 to 32. This hit moves handle 1 to the newest
    // place and leaves handle 2 the oldest.
    EXPECT_EQ(f.load(images[0]), 1u) << "used again: now the newest";
    EXPECT_TRUE(f.released.empty());
    // The 33rd entry goes over the limit, so one has to go.
    EXPECT_EQ(f.load(images[32]), 33u);
    EXPECT_EQ(f.released, std::vector<std::uint64_t>{2}) << "the second image was the least recently used";
    EXPECT_EQ(f.cache.size(), 32u);
    EXPECT_EQ(f.cache.find(images[0], 2), std::optional<std::uint64_t>(1));
    EXPECT_EQ(f.cache.find(images[1], 2), std::nullopt);
}

TEST(ImageCache, PixelBytesAreCappedButTheNewestStays) {
    // Room for 2048 bytes, exactly two 16×16 pictures; 32 entries are far more than this test
    // uses, so only the bytes can force anything out.
    Fixture f({32, 2 * 16 * 16 * 4});
    f.load({png(16, 16), 0, 0});
    f.load({png(16, 16, 0x00ff00ffu), 0, 0});
    // Reaching the limit exactly drops nothing.
    EXPECT_TRUE(f.released.empty());
    // A third picture makes 3072 bytes; dropping the oldest brings it back to 2048.
    f.load({png(16, 16, 0x0000ffffu), 0, 0});
    EXPECT_EQ(f.released, std::vector<std::uint64_t>{1});
    f.load({png(64, 64), 0, 0}); // alone over the limit
    // The 64×64 picture takes 16384 bytes, so both older ones go, oldest first. It stays although
    // it is over the limit by itself, because its handle has just been returned to the caller.
    EXPECT_EQ(f.released, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(f.cache.size(), 1u);
    EXPECT_EQ(f.cache.bytes(), std::size_t(64 * 64 * 4));
}

TEST(ImageCache, DroppingReleasesEveryCursorUnlessTheConnectionWentFirst) {
    // Outside the block, so that it outlives the cache and can be checked after the destructor has
    // run.
    std::vector<std::uint64_t> released;
    {
        ImageCache cache([&](std::uint64_t h) { released.push_back(h); });
        std::uint64_t next = 0;
        auto make = [&](const CursorPixels&) -> ImageCache::Made { return ++next; };
        cache.load({png(2, 2), 0, 0}, 2, make);
        cache.load({png(3, 3), 0, 0}, 2, make);
        // Handles 1 and 2 are forgotten here without a call to the release function. The cache
        // remains usable, and handle 3, made afterwards, is the only one its destructor releases.
        cache.abandon();
        cache.load({png(4, 4), 0, 0}, 2, make);
    }
    EXPECT_EQ(released, std::vector<std::uint64_t>{3});
}

TEST(OsCursor, TheWindowHearsOnlyOfChanges) {
    const CursorImage a{png(8, 8), 1, 1}, b{png(8, 8, 0x00ff00ffu), 1, 1};
    const Cursor arrow = Cursor::of(Cursor::Arrow), hand = Cursor::of(Cursor::PointingHand),
                 text = Cursor::of(Cursor::IBeam), picture = Cursor::of_image(a);
    struct Step {
        const char* name;
        Cursor c;
        bool active;
        float scale;
        // What apply must return for this step; nullopt means the window is told nothing.
        std::optional<Cursor> set;
    };
    // The steps share one OsCursor, so each expectation depends on those before it and the order
    // matters. For example, the picture is given at scale 1, then equal bytes return nothing, then
    // scale 2 gives it again. Leaving replaces it with the arrow, which is why coming back has to
    // give the picture once more.
    const Step steps[] = {
        {"over a window that never showed a cursor: no change", hand, false, 1, std::nullopt},
        {"entering", hand, true, 1, hand},
        {"a neighbour with the same cursor", hand, true, 1, std::nullopt},
        {"text", text, true, 1, text},
        {"leaving shows the arrow", text, false, 1, arrow},
        {"still outside", hand, false, 1, std::nullopt},
        {"entering onto the arrow", arrow, true, 1, arrow},
        {"a picture", picture, true, 1, picture},
        {"the same picture from other bytes", Cursor::of_image({png(8, 8), 1, 1}), true, 1, std::nullopt},
        {"the same picture at another scale", picture, true, 2, picture},
        {"another picture", Cursor::of_image(b), true, 2, Cursor::of_image(b)},
        {"a picture outside the window", picture, false, 2, arrow},
        {"back to the picture", picture, true, 2, picture},
        {"an element that asks for nothing", Cursor::of(Cursor::None), true, 2, arrow},
        {"text after a picture", text, true, 2, text},
    };
    OsCursor os;
    for (const Step& s : steps)
        EXPECT_EQ(os.apply(s.c, s.active, s.scale), s.set) << s.name;
    // The last step was text inside the window, and the remembered state must agree with what was
    // last handed out.
    EXPECT_TRUE(os.shown());
    EXPECT_EQ(os.current(), text);
}

} // namespace cursor_test
