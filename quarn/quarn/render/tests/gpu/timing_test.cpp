// A frame's GPU timestamps: the begin is written as the frame's first pass starts (a layer's
// pass when the frame has layers) and the end once the frame pass has ended for the last
// time (backdrop blurs end and resume it), so the span covers all of the frame's work. Video
// frame timing: every drawn surface hears of each frame when it is submitted and again, with
// the frame's GPU times, once the GPU is done; a frame beyond the eight measured at once, or
// one whose passes wrote no timestamps, is still reported, without GPU times.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "harness.hpp"
#include "lists.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/native_surface/pipeline/timing.hpp"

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

namespace ns = quarn::native_surface;

// Every report a surface heard, in order.
struct Heard {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ns::FrameTiming> reports;

    ns::NativeSurface surface() {
        ns::NativeSurface::Options o;
        o.timing_observer = [this](const ns::FrameTiming& t) {
            std::lock_guard lock(mutex);
            reports.push_back(t);
            cv.notify_all();
        };
        return ns::NativeSurface(std::move(o));
    }
    // Waits until `n` reports carry a completion.
    bool completed(size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] {
            return size_t(std::count_if(reports.begin(), reports.end(),
                                        [](auto& r) { return r.completed; })) >= n;
        });
    }
    std::vector<ns::FrameTiming> all() {
        std::lock_guard lock(mutex);
        return reports;
    }
};

void push(ns::NativeSurface& s, uint64_t seq) {
    ns::FrameBytes f;
    f.width = f.height = 8;
    f.plane0.assign(8 * 8 * 4, 200);
    ASSERT_TRUE(s.push_bytes(std::move(f), seq).ok());
}

ns::SurfaceDraw draw_of(const ns::NativeSurface& s, F4 r) {
    ns::SurfaceDraw d{s};
    d.rect[0] = r.x;
    d.rect[1] = r.y;
    d.rect[2] = r.z;
    d.rect[3] = r.w;
    return d;
}

// A GPU event the test sets: frames recorded after `hold` wait for it on the GPU.
struct Gate {
    VkEvent event = VK_NULL_HANDLE;
    Gate() {
        VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
        vkCreateEvent(gpu().device->handle, &info, nullptr, &event);
    }
    ~Gate() {
        open();
        gpu().device->poll(true);
        vkDestroyEvent(gpu().device->handle, event, nullptr);
    }
    void hold(quarn::gpu::Encoder& e) const {
        vkCmdWaitEvents(e.cmd, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                        nullptr, 0, nullptr, 0, nullptr);
    }
    void open() const { vkSetEvent(gpu().device->handle, event); }
};

struct SurfaceTiming : ::testing::Test {
    Renderer renderer{gpu().device, Format::Rgba8Unorm};
    GlyphAtlas atlas;
    Offscreen target = Offscreen::with_format(gpu().device, 32, 32, Format::Rgba8Unorm);

    // Prepares and submits one frame of these surfaces; `gate` holds it on the GPU, `own`
    // are the caller's own timestamps.
    void frame(const std::vector<ns::SurfaceDraw>& draws, const Gate* gate = nullptr,
               const PassTimestamps* own = nullptr) {
        renderer.prepare_surfaces(draws, 32, 32);
        renderer.prepare(atlas, {}, 32, 32);
        auto e = gpu().device->encoder();
        if (gate)
            gate->hold(*e);
        renderer.encode_pass(*e, target.texture, {true, {0, 0, 0, 1}}, own);
        renderer.submit(std::move(e));
    }
};

TEST_F(SurfaceTiming, EachDrawnSurfaceHearsOfEveryFrameSubmittedThenCompletedWithGpuTimes) {
    Heard a, b, hidden;
    auto sa = a.surface(), sb = b.surface(), sh = hidden.surface();
    for (uint64_t seq = 1; seq <= 3; ++seq) {
        push(sa, seq);
        push(sb, 100 + seq);
        push(sh, seq);
        // The third surface is listed but zero wide: never drawn, never reported.
        frame({draw_of(sa, {0, 0, 16, 16}), draw_of(sb, {16, 0, 16, 16}), draw_of(sh, {0, 16, 0, 16})});
    }
    ASSERT_TRUE(a.completed(3));
    ASSERT_TRUE(b.completed(3));
    for (auto* heard : {&a, &b}) {
        const auto reports = heard->all();
        ASSERT_EQ(reports.size(), 6u);
        std::map<uint64_t, std::vector<ns::FrameTiming>> by_frame;
        for (const auto& r : reports)
            by_frame[r.seq].push_back(r);
        ASSERT_EQ(by_frame.size(), 3u);
        for (const auto& [seq, two] : by_frame) {
            ASSERT_EQ(two.size(), 2u) << seq;
            EXPECT_FALSE(two[0].completed) << "submitted first: " << seq;
            EXPECT_FALSE(two[0].gpu_start);
            ASSERT_TRUE(two[1].completed) << seq;
            EXPECT_EQ(two[1].submitted, two[0].submitted);
            EXPECT_GE(*two[1].completed, two[1].submitted);
            ASSERT_TRUE(two[1].gpu_start && two[1].gpu_end) << "lavapipe writes timestamps: " << seq;
            EXPECT_GE(*two[1].gpu_end, *two[1].gpu_start);
        }
    }
    EXPECT_EQ(sa.frames_submitted(), 3u);
    EXPECT_EQ(sa.frames_completed(), 3u);
    EXPECT_TRUE(hidden.all().empty());
}

TEST_F(SurfaceTiming, TheNinthFrameInFlightGetsNoPairAndIsStillReported) {
    Heard heard;
    auto s = heard.surface();
    Gate gate;
    for (uint64_t seq = 1; seq <= 9; ++seq) {
        push(s, seq);
        frame({draw_of(s, {0, 0, 32, 32})}, &gate);
    }
    EXPECT_EQ(renderer.free_timing_pairs(), 0u) << "eight frames measured at once";
    EXPECT_EQ(s.frames_submitted(), 9u);
    EXPECT_EQ(s.frames_completed(), 0u) << "all nine held on the GPU";
    gate.open();
    ASSERT_TRUE(heard.completed(9));
    for (const auto& r : heard.all()) {
        if (r.completed) {
            EXPECT_EQ(bool(r.gpu_start), r.seq != 9) << r.seq;
        }
    }
    // Once they are read back the pairs return: the next frame is measured again.
    push(s, 10);
    frame({draw_of(s, {0, 0, 32, 32})});
    ASSERT_TRUE(heard.completed(10));
    EXPECT_TRUE(heard.all().back().gpu_start);
    frame({});
    EXPECT_EQ(renderer.free_timing_pairs(), 8u);
}

TEST_F(SurfaceTiming, AFrameWhosePassesWroteNoTimestampsTakesThePlainStep) {
    // The caller's own timestamps take the frame's passes: the leased pair goes unwritten.
    Heard heard;
    auto s = heard.surface();
    push(s, 1);
    auto own = gpu().device->create_timestamp_queries(2);
    const PassTimestamps timing{own, 0, 1};
    frame({draw_of(s, {0, 0, 32, 32})}, nullptr, &timing);
    ASSERT_TRUE(heard.completed(1));
    EXPECT_FALSE(heard.all().back().gpu_start);
    EXPECT_EQ(renderer.free_timing_pairs(), 7u) << "held until the next prepare";
    frame({});
    EXPECT_EQ(renderer.free_timing_pairs(), 8u);
    // No draw drawn: nothing reported, and nothing waits for the completion thread.
    frame({});
    EXPECT_EQ(s.frames_submitted(), 1u);
}

TEST_F(SurfaceTiming, TheCompletionThreadEndsWithTheRendererOnceItsStepsHaveRun) {
    using quarn::native_surface::pipeline::completion_threads;
    for (int i = 0; i < 1000 && completion_threads() > 1; ++i) // this fixture's renderer has none yet
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int before = completion_threads();
    Heard heard;
    auto s = heard.surface();
    {
        Renderer r(gpu().device, Format::Rgba8Unorm);
        push(s, 1);
        const auto draws = std::vector{draw_of(s, {0, 0, 32, 32})};
        r.prepare_surfaces(draws, 32, 32);
        EXPECT_EQ(completion_threads(), before + 1);
        r.prepare(atlas, {}, 32, 32);
        auto e = gpu().device->encoder();
        r.draw(*e, target.texture, {0, 0, 0, 1});
        r.submit(std::move(e));
    }
    ASSERT_TRUE(heard.completed(1)) << "a pending step still runs";
    for (int i = 0; i < 1000 && completion_threads() > before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(completion_threads(), before);
}

} // namespace frame_timestamps
