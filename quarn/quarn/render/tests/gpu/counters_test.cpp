// What `prepare` uploads and how it batches, read from the renderer's counters.

#include <gtest/gtest.h>

#include <utility>

#include "harness.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace {

using namespace harness;

// Draws lists of small rects into a 64 × 64 target and checks the counters after each frame. The
// fixture keeps one renderer and atlas through a test, so a frame's upload is measured against
// what the frames before it left on the GPU, and the order of frames matters. Uploaded bytes and
// runs describe the latest prepare, while pipelines and staging chunks add up over the renderer's
// life. Rects from index 256 on lie below the target but are uploaded all the same.
std::vector<Instance> rects(size_t n) {
    std::vector<Instance> l(n);
    for (size_t i = 0; i < n; ++i) {
        l[i].rect = {float(i % 16) * 4, float(i / 16) * 4, 3, 3};
        l[i].fill = {0.1f, 0.2f, 0.3f, 1};
    }
    return l;
}

struct Counting : ::testing::Test {
    Renderer renderer{gpu().device, quarn::gpu::Format::Rgba8Unorm};
    GlyphAtlas atlas;
    // The format must be one the renderer already knows, from its constructor or set_format; the
    // death test at the end shows what drawing to another does.
    void frame(const std::vector<Instance>& l, quarn::gpu::Format format = quarn::gpu::Format::Rgba8Unorm) {
        renderer.prepare(atlas, l, 64, 64);
        auto e = gpu().device->encoder();
        auto target = Offscreen::with_format(gpu().device, 64, 64, format);
        renderer.draw(*e, target.texture, {});
        renderer.submit(std::move(e));
        gpu().device->poll(true);
    }
};

TEST_F(Counting, OnlyChangedInstancesUpload) {
    auto l = rects(200);
    frame(l);
    // 200 × 128 + 24 = 25,624 bytes: an instance takes 128.
    EXPECT_EQ(renderer.counters().uploaded_bytes, 200u * 128 + 8 + 16) << "instances, viewport and flags";
    frame(l);
    EXPECT_EQ(renderer.counters().uploaded_bytes, 0u) << "an identical frame";
    l[70].fill.x = 0.9f;
    frame(l);
    // An instance is the smallest piece sent: one changed float costs all 128 bytes.
    EXPECT_EQ(renderer.counters().uploaded_bytes, 128u) << "one colour";
    EXPECT_EQ(renderer.counters().instance_runs, 1u);
    // Copied out, because later frames prepare again before the comparison at the end, which shows
    // that colours alone never move a batch.
    const auto before = std::vector<Batch>(renderer.batches().begin(), renderer.batches().end());

    l[10].fill.y = 0.5f;
    l[110].fill.y = 0.5f;
    frame(l);
    EXPECT_EQ(renderer.counters().instance_runs, 2u) << "100 apart";
    EXPECT_EQ(renderer.counters().uploaded_bytes, 256u);
    l[10].fill.y = 0.6f;
    l[40].fill.y = 0.6f;
    frame(l);
    EXPECT_EQ(renderer.counters().instance_runs, 1u) << "30 apart";
    // Close changes are joined into one run, unchanged instances between them included: 10 to 40
    // is 31 instances, 3,968 bytes.
    EXPECT_EQ(renderer.counters().uploaded_bytes, 31u * 128);
    EXPECT_EQ(std::vector<Batch>(renderer.batches().begin(), renderer.batches().end()), before);
}

TEST_F(Counting, AListChangedEveryFrameReusesItsUploadChunks) {
    // 10,000 instances are 1.28 MB: in one piece they would need a chunk too big to keep, so
    // every changed frame would make a fresh one.
    auto l = rects(10'000);
    std::uint64_t settled = 0;
    for (int n = 0; n < 6; ++n) {
        // n / 8 differs from frame to frame, so every instance counts as changed each time.
        for (auto& i : l)
            i.fill.x = float(n) / 8;
        frame(l);
        EXPECT_EQ(renderer.counters().uploaded_bytes, 10'000u * 128 + (n == 0 ? 8 + 16 : 0)) << n;
        // Three frames are allowed for warming up; frames 3 to 5 must then manage with the chunks
        // already made.
        if (n == 2)
            settled = renderer.staging_chunks_created();
    }
    EXPECT_EQ(renderer.staging_chunks_created(), settled) << "frames after the first few make no chunks";
}

TEST_F(Counting, CapacityGrowsByPowersOfTwo) {
    frame(rects(10));
    EXPECT_EQ(renderer.counters().capacity, 256u);
    frame(rects(257));
    EXPECT_EQ(renderer.counters().capacity, 512u);
    // The ten instances that did not change are sent too, since the new buffer starts without
    // them; the viewport and flags are not.
    EXPECT_EQ(renderer.counters().uploaded_bytes, 257u * 128) << "everything again into the new buffer";
}

TEST_F(Counting, GlyphPagesSplitBatches) {
    auto l = rects(5);
    // An image (kind 7) names its page in params.x, a glyph (kind 2) in params.z, where 0 is the
    // main page.
    auto image = [](uint32_t page) {
        Instance i;
        i.params = {float(page), 7, 0, 0};
        return i;
    };
    auto glyph = [](uint32_t page) {
        Instance i;
        i.params = {0, 2, float(page), 1};
        return i;
    };
    l[1] = image(3);
    l[2] = glyph(0);
    l[3] = image(3);
    frame(l);
    // A batch reads as first index, end index, whether its page is a glyph overflow page, and the
    // page. The plain rect at index 4 needs no page, so it stays in the image batch.
    EXPECT_EQ(std::vector<Batch>(renderer.batches().begin(), renderer.batches().end()),
              (std::vector<Batch>{{0, 1, false, 0}, {1, 5, false, 3}}))
        << "a main-page glyph fits the image batch";
    l[2] = glyph(2);
    frame(l);
    // Glyph page 2 is overflow index 1, as page 0 is the main one. It takes the place of image
    // page 3, so the images after it need a third and a fourth batch.
    EXPECT_EQ(std::vector<Batch>(renderer.batches().begin(), renderer.batches().end()),
              (std::vector<Batch>{{0, 1, false, 0}, {1, 2, false, 3}, {2, 3, true, 1}, {3, 5, false, 3}}));
}

TEST_F(Counting, ALostChunkUploadsEverythingAgain) {
    // Marks rows 0 to 3 only, so the full page counted at the end can come only from the loss.
    atlas.main.dirty = true;
    atlas.main.dirty_begin = 0;
    atlas.main.dirty_end = 4;
    auto l = rects(100);
    frame(l);
    // A frame recorded but never submitted: its chunk never comes back.
    l[5].fill.x = 1;
    renderer.prepare(atlas, l, 64, 64);
    {
        // The inner scope destroys the encoder without a submit, and that is what loses the chunk.
        auto e = gpu().device->encoder();
        auto target = Offscreen::with_format(gpu().device, 64, 64, quarn::gpu::Format::Rgba8Unorm);
        renderer.draw(*e, target.texture, {});
    }
    EXPECT_EQ(renderer.staging_lost(), 1u);
    // The list equals the one just prepared, yet all of it is sent: the lost copy never reached
    // the GPU, so the record of what is there no longer holds.
    frame(l);
    EXPECT_EQ(renderer.counters().uploaded_bytes, 100u * 128 + 8 + 16 + GLYPH_PAGE * GLYPH_PAGE)
        << "instances, globals and the whole glyph page";
}

TEST_F(Counting, PipelinesAreBuiltForTheKindsAndFormatsDrawn) {
    using quarn::gpu::Format;
    EXPECT_EQ(renderer.counters().pipelines_built, 0u) << "nothing drawn yet";
    auto l = rects(4);
    frame(l);
    EXPECT_EQ(renderer.counters().pipelines_built, 1u) << "rounded rects";
    l[1].params.y = 2;  // a glyph
    l[2].params.y = 9;  // a scope's end
    l[3].params.y = 12; // an effect slot
    frame(l);
    EXPECT_EQ(renderer.counters().pipelines_built, 2u) << "glyphs; the records that draw nothing need none";
    frame(l);
    EXPECT_EQ(renderer.counters().pipelines_built, 2u) << "the same kinds again";
    renderer.set_format(Format::Rgba8Srgb);
    EXPECT_EQ(renderer.counters().pipelines_built, 2u) << "switching builds nothing until a draw";
    frame(l, Format::Rgba8Srgb);
    renderer.set_format(Format::Rgba8Unorm);
    frame(l);
    // Two kinds in two formats make 4; the return to the first format finds its two still there.
    EXPECT_EQ(renderer.counters().pipelines_built, 4u) << "A → B → A builds B's kinds only";
}

TEST_F(Counting, PipelinesBuiltAheadAreTakenNotBuiltAgain) {
    using quarn::gpu::Format;
    const std::pair<Format, int> ahead[] = {
        {Format::Rgba8Unorm, RoundedRect}, {Format::Rgba8Unorm, GLYPH},       {Format::Rgba8Unorm, SHADOW},
        {Format::Rgba8Unorm, ScopeEnd},    {Format::Rgba8Unorm, RoundedRect},
    };
    renderer.build_ahead(ahead);
    EXPECT_EQ(renderer.ahead_unused(), 3u) << "a scope's end needs none; the same one twice is built once";
    auto l = rects(4);
    l[1].params.y = float(GLYPH);
    // Uses the rect and glyph pipelines, so the unused count falls from 3 to 1, and the shadow's
    // is not counted as built until a frame draws one.
    frame(l);
    // Each taken when built, waited for while being built, or built by the frame while it
    // waited its turn: once either way.
    EXPECT_EQ(renderer.counters().pipelines_built, 2u);
    EXPECT_EQ(renderer.ahead_unused(), 1u) << "the shadow's, for a frame to come";
    l[2].params.y = float(SHADOW);
    frame(l);
    EXPECT_EQ(renderer.counters().pipelines_built, 3u);
    EXPECT_EQ(renderer.ahead_unused(), 0u);
}

TEST(CountingDeath, DrawingAnUnaddedFormat) {
    // This style runs the test binary afresh for the child instead of going on from a bare fork,
    // which matters when GPU threads may already be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Renderer renderer(gpu().device, quarn::gpu::Format::Rgba8Unorm);
            GlyphAtlas atlas;
            renderer.prepare(atlas, {}, 8, 8);
            auto target = Offscreen::with_format(gpu().device, 8, 8, quarn::gpu::Format::Rgba8Srgb);
            auto e = gpu().device->encoder();
            renderer.draw(*e, target.texture, {});
        },
        "Renderer::add_format first");
}

} // namespace
