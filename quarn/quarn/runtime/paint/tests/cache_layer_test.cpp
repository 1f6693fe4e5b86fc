// The cache-layer finisher over instance lists, with the renderer's report of what it drew
// played by the test: recorded, cut back to its composite once the renderer holds the content,
// replayed stretched at a new scale; what changes the content hash and what does not.

#include <gtest/gtest.h>

#include <vector>

#include "quarn/quarn/runtime/paint/cache_layer.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime::cache_layer;
using render::F4;
using render::Instance;

Instance box(F4 rect, F4 fill, int kind = render::RoundedRect) {
    Instance i;
    i.rect = rect;
    i.fill = fill;
    i.params = F4{0, float(kind), 0, 0};
    return i;
}

// A root at (x, y), 100 × 40, holding two boxes; its layer opened at index 1 of the list.
struct Frame {
    std::vector<Instance> list;
    std::vector<render::PaintSlot> slots;
    CacheLayer layer;

    Frame(float x, float y, F4 colour = F4{1, 0, 0, 1}) {
        list.push_back(box(F4{0, 0, 10, 10}, F4{0, 0, 0, 1})); // something before the layer
        list.push_back(Instance::begin_layer(F4{x, y, 100, 40}, render::NO_CLIP, render::LayerStyle{}));
        list.push_back(box(F4{x + 4.25f, y + 4, 50, 20}, colour));
        list.push_back(box(F4{x + 60, y + 4, 30, 30}, F4{0, 0, 1, 1}));
        layer.key = 42;
        layer.origin[0] = x;
        layer.origin[1] = y;
        layer.size[0] = 100;
        layer.size[1] = 40;
        layer.start_count = 1;
    }
    std::vector<int> kinds() const {
        std::vector<int> k;
        for (const Instance& i : list)
            k.push_back(i.kind());
        return k;
    }
    void finish(CacheMaps& maps, std::uint64_t generation = 1) {
        std::uint64_t count = list.size();
        runtime::cache_layer::finish(maps, {list, slots, nullptr}, layer, 1, 0, count, generation);
    }
};

TEST(CacheLayer, RecordedThenCutBackToItsCompositeThenKeptWhenTheRootMoves) {
    CacheMaps maps;
    Frame first(20, 30);
    first.finish(maps);
    ASSERT_EQ(first.kinds(), (std::vector<int>{0, render::LAYER, 0, 0, render::ScopeEnd}))
        << "recorded: the instances stay inside the composite for the renderer to draw";
    const Instance& c = first.list[1];
    EXPECT_EQ(c.params.w, 1.0f) << "the cached-layer mark";
    EXPECT_EQ(composite_key(c), 42u);
    ASSERT_TRUE(maps.entries.contains(42));
    const CacheEntry& e = maps.entries.at(42);
    EXPECT_EQ(composite_hash(c), e.content_hash);
    EXPECT_EQ(e.cached_count, 3u) << "the begin record and the two boxes";
    EXPECT_EQ(e.epoch, 1u);
    // Padded content relative to the origin: the root's own rect and each box grown by a pixel.
    EXPECT_EQ(e.bounds, (F4{0, 0, 100, 40}));
    EXPECT_EQ(c.rect, (F4{20, 30, 100, 40}));

    // The renderer drew the texture; the same content next frame is not drawn again.
    maps.note_rendered(42, e.content_hash);
    Frame second(20, 30);
    second.finish(maps);
    EXPECT_EQ(second.kinds(), (std::vector<int>{0, render::LAYER, render::ScopeEnd}));
    EXPECT_EQ(composite_hash(second.list[1]), e.content_hash);

    // Moved by whole and fractional pixels, the content keeps its hash.
    Frame moved(57.5f, 12.25f);
    moved.finish(maps);
    EXPECT_EQ(moved.kinds(), (std::vector<int>{0, render::LAYER, render::ScopeEnd}));
    EXPECT_EQ(composite_hash(moved.list[1]), e.content_hash);
    EXPECT_EQ(moved.list[1].rect, (F4{57, 12, 101, 41})) << "min floored, max ceiled";
}

TEST(CacheLayer, WhatChangesTheContentHash) {
    CacheMaps maps;
    Frame base(20, 30);
    const std::uint64_t h = content_hash(base.list, 1, base.layer);
    struct Case {
        const char* what;
        void (*change)(Frame&);
        bool changes;
    };
    const Case cases[] = {
        {"a colour", [](Frame& f) { f.list[2].fill.y = 0.5f; }, true},
        {"the sRGB encoding", [](Frame& f) { f.layer.srgb = 1; }, true},
        {"the glyph mode", [](Frame& f) { f.layer.glyph_mode = 1; }, true},
        {"the root's content value", [](Frame& f) { f.layer.head = 7; }, true},
        {"a box moved by a 1/64 px", [](Frame& f) { f.list[2].rect.x += 1.0f / 64; }, true},
        {"a box moved by less than half a 1/64 px", [](Frame& f) { f.list[2].rect.x += 1.0f / 256; }, false},
        {"the tag", [](Frame& f) { f.layer.tag = 9; }, false},
    };
    for (const Case& c : cases) {
        Frame f(20, 30);
        c.change(f);
        EXPECT_EQ(content_hash(f.list, 1, f.layer) != h, c.changes) << c.what;
    }
}

// 0 tells the renderer "no content", so a content that hashes to 0 is stored and sent as 1. The
// last box's last fade word is the last word hashed; it is chosen bit by bit, lowest first, so
// that the hash comes out 0 (the hash's multiplier is odd, so bit k of the hash times its
// inverse depends only on bits 0..k of that word).
TEST(CacheLayer, AContentThatHashesToZeroIsStoredAndSentAsOne) {
    constexpr std::uint64_t C = 0x517cc1b727220a95ULL;
    std::uint64_t inverse = C;
    for (int k = 0; k < 6; ++k)
        inverse *= 2 - C * inverse;
    Frame f(20, 30);
    Instance& last = f.list.back();
    std::uint64_t word = 0;
    for (int k = 0; k < 64; ++k) {
        last.fade.z = static_cast<std::uint32_t>(word);
        last.fade.w = static_cast<std::uint32_t>(word >> 32);
        if ((content_hash(f.list, 1, f.layer) * inverse) >> k & 1)
            word |= std::uint64_t{1} << k;
    }
    last.fade.z = static_cast<std::uint32_t>(word);
    last.fade.w = static_cast<std::uint32_t>(word >> 32);
    ASSERT_EQ(content_hash(f.list, 1, f.layer), 1u);
    last.fade.z ^= 1;
    ASSERT_GT(content_hash(f.list, 1, f.layer), 1u) << "one bit off, an ordinary hash";
    last.fade.z ^= 1;

    CacheMaps maps;
    f.finish(maps);
    EXPECT_EQ(maps.entries.at(42).content_hash, 1u);
    EXPECT_EQ(composite_hash(f.list[1]), 1u);
}

// The cap is on the padded content: 4,096 device px is cached, one more is drawn as an
// ordinary layer and its entry is gone.
TEST(CacheLayer, ALayerWiderThan4096IsDrawnUncachedAndForgotten) {
    for (const float width : {4096.0f, 4097.0f}) {
        CacheMaps maps;
        maps.entries[42] = CacheEntry{};
        maps.note_rendered(42, 5);
        std::vector<Instance> list{Instance::begin_layer(F4{0, 0, width, 20}, render::NO_CLIP, {}),
                                   box(F4{0, 0, width, 20}, F4{1, 0, 0, 1}, render::GLYPH)};
        std::vector<render::PaintSlot> slots;
        CacheLayer layer;
        layer.key = 42;
        layer.size[0] = width;
        layer.size[1] = 20;
        std::uint64_t count = list.size();
        finish(maps, {list, slots, nullptr}, layer, 0, 0, count, 1);
        const bool cached = width <= MAX_SIDE;
        EXPECT_EQ(list.front().params.w == 1.0f, cached) << width;
        EXPECT_EQ(maps.entries.contains(42), cached) << width;
        EXPECT_EQ(maps.rendered.contains(42), cached) << width;
        if (cached) {
            EXPECT_EQ(list.front().rect.z, 4096.0f);
        }
    }
}

// Recorded at raster scale 2 and shown at 2.5: the texture is stretched by 1.25 about the
// root's origin.
TEST(CacheLayer, AReplayAtAnotherScaleStretchesTheTexture) {
    CacheMaps maps;
    Frame rec(20, 30);
    rec.layer.record_scale = rec.layer.scale = 2;
    rec.finish(maps);
    const CacheEntry& e = maps.entries.at(42);

    std::vector<Instance> list{Instance::begin_layer(F4{20, 30, 125, 50}, render::NO_CLIP, {})};
    std::vector<render::PaintSlot> slots;
    CacheLayer replay = rec.layer;
    replay.replayed = true;
    replay.scale = 2.5f;
    replay.seen_scale = 2.5f;
    replay.time = 3;
    replay.cached_count = e.cached_count;
    std::uint64_t count = 1;
    finish(maps, {list, slots, nullptr}, replay, 0, 0, count, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].kind(), render::ScopeEnd);
    EXPECT_EQ(list[0].rect, (F4{20, 30, 125, 50}));
    EXPECT_EQ(composite_hash(list[0]), e.content_hash);
    EXPECT_EQ(count, 1 + e.cached_count) << "the replayed count is the recorded one";
    EXPECT_EQ(e.seen_scale, 2.5f);
    EXPECT_EQ(e.time, 3.0);
}

TEST(CacheLayer, AnEmptyLayerVanishesWithItsEntry) {
    CacheMaps maps;
    maps.entries[42] = CacheEntry{};
    Frame f(20, 30);
    f.list.resize(2); // the begin record alone
    f.finish(maps);
    EXPECT_EQ(f.kinds(), (std::vector<int>{0}));
    EXPECT_FALSE(maps.entries.contains(42));
}

TEST(CacheLayer, EvictionKeepsOnlyKeysStillInTheScene) {
    CacheMaps maps;
    for (std::uint64_t k : {1u, 2u, 3u}) {
        maps.entries[k] = CacheEntry{};
        maps.note_rendered(k, k);
    }
    maps.evict(true, [](std::uint64_t k) { return k != 2; });
    EXPECT_TRUE(maps.entries.contains(1) && maps.entries.contains(3) && !maps.entries.contains(2));
    EXPECT_FALSE(maps.rendered.contains(2));
    maps.evict(false, [](std::uint64_t) { return true; });
    EXPECT_TRUE(maps.entries.empty() && maps.rendered.empty()) << "no cache root left";

    // Each runtime's map of what the renderer holds is keyed with random keys of its own.
    const CacheMaps other;
    EXPECT_NE(maps.rendered.hash_function().k0, other.rendered.hash_function().k0);
}

} // namespace
