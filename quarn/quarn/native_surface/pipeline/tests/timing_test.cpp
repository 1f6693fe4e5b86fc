// Video frame timing on lavapipe (validation on): the tick counts a readback turns into GPU
// times, the eight leased query pairs, the plain and timestamp completion steps run by the
// completion thread, and that thread ending once nothing can wake it any more.

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/native_surface/pipeline/timing.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"

namespace {

using namespace quarn;
using namespace quarn::native_surface::pipeline;

const std::shared_ptr<gpu::Device>& device() { return quarn::testing::gpu::default_gpu().device; }

std::array<std::byte, 16> ticks(uint64_t begin, uint64_t end) {
    std::array<std::byte, 16> out;
    for (size_t i = 0; i < 8; ++i) {
        out[i] = std::byte(begin >> (8 * i));
        out[8 + i] = std::byte(end >> (8 * i));
    }
    return out;
}

TEST(GpuTimes, AreValidOnlyWhenTheEndWasWrittenAndFollowsTheBegin) {
    struct Case {
        uint64_t begin, end;
        bool valid;
    } cases[] = {
        {1'000, 3'000, true}, {0, 7, true}, {5, 5, true}, {uint64_t(1) << 40, (uint64_t(1) << 40) + 1, true},
        {0, 0, false},     // never written
        {9, 0, false},     // the end never written
        {300, 200, false}, // out of order
    };
    for (const Case& c : cases) {
        const auto t = ticks(c.begin, c.end);
        const auto times = gpu_times(t, 1e-9);
        ASSERT_EQ(times.has_value(), c.valid) << c.begin << " " << c.end;
        if (c.valid) {
            EXPECT_EQ(*times, (GpuTimes{double(c.begin) * 1e-9, double(c.end) * 1e-9})) << c.begin;
        }
    }
    const auto t = ticks(1, 2);
    EXPECT_EQ(gpu_times(std::span(t).first(15), 1e-9), std::nullopt) << "a short read";
}

TEST(QueryPool, LeasesEightPairsAndTakesEachBackWhenItsLastHolderLetsGo) {
    auto pool = QueryPool::create(*device());
    ASSERT_TRUE(pool) << "lavapipe writes timestamps";
    std::vector<std::shared_ptr<TimingSlot>> slots;
    std::set<uint32_t> indices;
    for (int i = 0; i < 8; ++i) {
        auto slot = pool->lease();
        ASSERT_TRUE(slot);
        indices.insert(slot->index);
        slots.push_back(std::move(slot));
    }
    EXPECT_EQ(indices, (std::set<uint32_t>{0, 2, 4, 6, 8, 10, 12, 14}));
    EXPECT_FALSE(pool->lease()) << "a ninth frame gets no pair";
    // A slot held by the renderer and a readback returns only when both let go.
    const uint32_t index = slots[3]->index;
    auto readback = slots[3];
    slots[3].reset();
    EXPECT_EQ(pool->free_pairs(), 0u);
    readback.reset();
    EXPECT_EQ(pool->free_pairs(), 1u);
    auto again = pool->lease();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->index, index);
}

// What the completion steps handed on, and where.
struct Heard {
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    std::optional<GpuTimes> times;
    Clock::time_point completed;
    std::string thread;

    Finish finish() {
        return [this](std::optional<GpuTimes> t, Clock::time_point at) {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard lock(mutex);
            ++calls;
            times = t;
            completed = at;
            thread = name;
            cv.notify_all();
        };
    }
    bool wait(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= n; });
    }
};

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// An encoder with one pass into a small target; the pass writes the slot's begin and end
// when asked.
std::unique_ptr<gpu::Encoder> frame(const TimingSlot* slot, bool begin, bool end) {
    auto& d = device();
    auto e = d->encoder();
    const auto& set = slot ? slot->pool->queries() : nullptr;
    if (slot) {
        e->reset_queries(set, slot->index, 2);
        if (begin)
            e->time_next_pass(set, slot->index);
    }
    const float clear[4] = {0, 0, 0, 1};
    e->begin_pass(d->create_texture(16, 16, gpu::Format::Rgba8Unorm, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT),
                  clear);
    e->end_pass();
    if (slot && end)
        e->write_timestamp(set, slot->index + 1);
    return e;
}

TEST(CompletionSteps, ATimedFrameIsReportedWithItsGpuTimesOnTheCompletionThread) {
    // Each case: whether the pass wrote its begin and its end; only both give GPU times.
    struct Case {
        bool begin, end, times;
    } cases[] = {{true, true, true}, {false, true, true}, {true, false, false}, {false, false, false}};
    auto& d = device();
    auto pool = QueryPool::create(*d);
    ASSERT_TRUE(pool);
    for (const Case& c : cases) {
        auto sender = start_completion_thread(d);
        auto slot = pool->lease();
        ASSERT_TRUE(slot);
        Heard heard;
        auto e = frame(slot.get(), c.begin, c.end);
        const auto submitted = Clock::now();
        attach_timestamp_completion(*e, sender, slot, heard.finish());
        slot.reset(); // the renderer's next prepare
        d->submit_encoder(std::move(e));
        sender.send();
        ASSERT_TRUE(heard.wait(1));
        EXPECT_EQ(heard.calls, 1);
        EXPECT_GE(heard.completed, submitted);
        ASSERT_EQ(heard.times.has_value(), c.times) << c.begin << c.end;
        if (c.times) {
            EXPECT_GE(heard.times->end, heard.times->start);
            EXPECT_GT(heard.times->end, 0.0);
        }
        EXPECT_TRUE(eventually([&] { return pool->free_pairs() == 8; })) << "the pair came back";
        sender.close();
    }
}

TEST(CompletionSteps, APlainStepReportsWithoutGpuTimes) {
    auto& d = device();
    auto sender = start_completion_thread(d);
    Heard heard;
    auto e = frame(nullptr, false, false);
    attach_plain_completion(*e, heard.finish());
    const auto submitted = Clock::now();
    d->submit_encoder(std::move(e));
    sender.send();
    ASSERT_TRUE(heard.wait(1));
    EXPECT_FALSE(heard.times);
    EXPECT_GE(heard.completed, submitted);
    sender.close();
    EXPECT_EQ(completion_threads(), 0);
}

TEST(CompletionThread, PollsUntilTheQueueIsEmptyAndEndsOnceEverySenderIsGone) {
    auto& d = device();
    ASSERT_EQ(completion_threads(), 0) << "earlier tests closed theirs";
    auto pool = QueryPool::create(*d);
    Heard heard;
    {
        auto sender = start_completion_thread(d);
        EXPECT_EQ(completion_threads(), 1);
        // GPU work held back by an event: the step stays pending after the renderer's sender
        // is gone, and its own sender keeps the thread alive until it has run.
        VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
        VkEvent event;
        ASSERT_EQ(vkCreateEvent(d->handle, &info, nullptr, &event), VK_SUCCESS);
        auto slot = pool->lease();
        auto e = frame(slot.get(), true, true);
        vkCmdWaitEvents(e->cmd, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                        nullptr, 0, nullptr, 0, nullptr);
        attach_timestamp_completion(*e, sender, std::move(slot), heard.finish());
        d->submit_encoder(std::move(e));
        sender.send();
        { auto renderer_gone = std::move(sender); }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(completion_threads(), 1) << "a pending step still holds a sender";
        EXPECT_EQ(heard.calls, 0);
        vkSetEvent(d->handle, event);
        ASSERT_TRUE(heard.wait(1));
        EXPECT_TRUE(heard.times);
        EXPECT_EQ(heard.thread, COMPLETION_THREAD) << "the thread polled it, nobody else did";
        d->poll(true);
        vkDestroyEvent(d->handle, event, nullptr);
    }
    EXPECT_TRUE(eventually([] { return completion_threads() == 0; }));
}

} // namespace
