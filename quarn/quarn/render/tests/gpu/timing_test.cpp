// A frame's GPU timestamps: the begin is written as the frame's first pass starts (a layer's
// pass when the frame has layers) and the end once the frame pass has ended for the last
// time (backdrop blurs end and resume it), so the span covers all of the frame's work.

#include <gtest/gtest.h>

#include <cstring>

#include "harness.hpp"
#include "lists.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace frame_timestamps {

using namespace harness;
using quarn::gpu::Format;

constexpr uint32_t SIDE = 128;

std::pair<uint64_t, uint64_t> read_pair(const std::shared_ptr<quarn::gpu::QuerySet>& set) {
    auto& d = gpu().device;
    auto resolved =
        d->create_buffer(16, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false);
    auto readback = d->create_buffer(16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    std::pair<uint64_t, uint64_t> out{};
    auto e = d->encoder();
    e->resolve_queries(set, 0, 2, resolved, 0);
    e->copy(resolved, 0, readback, 0, 16);
    e->read_after(readback, [&](std::span<const std::byte> bytes) {
        std::memcpy(&out.first, bytes.data(), 8);
        std::memcpy(&out.second, bytes.data() + 8, 8);
    });
    d->submit_encoder(std::move(e));
    d->poll(true);
    return out;
}

TEST(FrameTimestamps, SpanEveryPassOfTheFrame) {
    struct Case {
        const char* name;
        List list;
        uint32_t passes; // at least
    } cases[] = {
        {"plain", List{}, 1},
        {"a group at half opacity", List{}, 2},
        {"a frosted panel", List{}, 2},
    };
    for (auto& c : cases)
        c.list.add(harness::rect({8, 8, 64, 64}, harness::colour(0.8f, 0.2f, 0.2f)));
    cases[1]
        .list.begin({16, 16, 64, 64}, {0.5f, 0, 0, false})
        .add(harness::rect({16, 16, 48, 48}, harness::colour(0, 0, 1)))
        .add(harness::rect({32, 32, 48, 48}, harness::colour(0, 1, 0)))
        .end();
    Instance panel = harness::rect({32, 32, 64, 64}, {0, 0, 0, 1}, 8);
    panel.params = {8, float(BackdropBlur), 0, 1};
    cases[2].list.add(panel).add(harness::rect({40, 40, 16, 16}, harness::colour(1, 1, 1)));

    auto& d = gpu().device;
    ASSERT_TRUE(d->timestamps) << "lavapipe writes timestamps";
    auto set = d->create_timestamp_queries(2);
    for (auto& c : cases) {
        Renderer renderer(d, Format::Rgba8Unorm);
        GlyphAtlas atlas;
        renderer.prepare(atlas, c.list.l, SIDE, SIDE);
        auto target = Offscreen::with_format(d, SIDE, SIDE, Format::Rgba8Unorm);
        auto e = d->encoder();
        const PassTimestamps timing{set, 0, 1};
        renderer.encode_pass(*e, target.texture, {true, {0, 0, 0, 1}}, &timing);
        EXPECT_GE(e->passes, c.passes) << c.name;
        // The begin before any pass began, the end after the last one ended.
        EXPECT_EQ(e->timestamps, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, e->passes}}))
            << c.name;
        renderer.submit(std::move(e));
        d->poll(true);
        const auto [begin, end] = read_pair(set);
        EXPECT_GT(begin, 0u) << c.name;
        EXPECT_GE(end, begin) << c.name;
    }
}

} // namespace frame_timestamps
