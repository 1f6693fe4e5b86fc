// The thin layer's timestamps and completions on lavapipe (validation on): a pass's
// timestamps read back in order, a query never written reads 0, closures and reads run on
// whichever thread polls, an unsubmitted encoder's reader hears back, and encoders recorded
// on two threads at once don't share a command pool.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/testing/gpu/device.hpp"

namespace {

using namespace quarn;

const std::shared_ptr<gpu::Device>& device() { return quarn::testing::gpu::default_gpu().device; }

std::shared_ptr<gpu::Texture> target() {
    return device()->create_texture(8, 8, gpu::Format::Rgba8Unorm, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
}

uint64_t u64(std::span<const std::byte> bytes, size_t at) {
    uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

// Reads queries [0, 4) of `set` back, waiting for the GPU.
std::vector<uint64_t> read_queries(const std::shared_ptr<gpu::QuerySet>& set) {
    auto& d = device();
    auto resolved =
        d->create_buffer(32, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false);
    auto readback = d->create_buffer(32, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    std::memset(readback->mapped, 0xff, 32);
    std::vector<uint64_t> out;
    auto e = d->encoder();
    e->resolve_queries(set, 0, 4, resolved, 0);
    e->copy(resolved, 0, readback, 0, 32);
    e->read_after(readback, [&](std::span<const std::byte> bytes) {
        for (size_t i = 0; i < bytes.size(); i += 8)
            out.push_back(u64(bytes, i));
    });
    d->submit_encoder(std::move(e));
    d->poll(true);
    return out;
}

TEST(Timestamps, APassesBeginAndEndReadBackInOrderAndAnUnwrittenQueryReadsZero) {
    auto& d = device();
    ASSERT_TRUE(d->timestamps) << "lavapipe writes timestamps";
    EXPECT_GT(d->timestamp_period(), 0.0);
    auto set = d->create_timestamp_queries(4);
    ASSERT_TRUE(set);
    auto e = d->encoder();
    e->reset_queries(set, 0, 4);
    e->time_next_pass(set, 0);
    const float clear[4] = {0, 0, 0, 1};
    e->begin_pass(target(), clear);
    e->end_pass();
    e->begin_pass(target(), clear); // not timed: the first pass took the begin
    e->end_pass();
    e->write_timestamp(set, 1);
    // Query 2 is reset and never written; query 3 neither.
    EXPECT_EQ(e->timestamps, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 2}}));
    d->submit_encoder(std::move(e));
    d->poll(true);
    const auto q = read_queries(set);
    ASSERT_EQ(q.size(), 4u);
    EXPECT_GT(q[0], 0u);
    EXPECT_GE(q[1], q[0]);
    EXPECT_EQ(q[2], 0u);
    EXPECT_EQ(q[3], 0u);
}

TEST(Completions, RunOnTheThreadThatPollsAndPollSaysWhenTheQueueIsEmpty) {
    auto& d = device();
    d->poll(true);
    auto buffer = d->create_buffer(16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    std::memset(buffer->mapped, 0, 16);
    // The GPU work waits for an event the test sets once another thread is polling, so the
    // completions can only run there.
    VkEventCreateInfo event_info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    VkEvent event;
    ASSERT_EQ(vkCreateEvent(d->handle, &event_info, nullptr, &event), VK_SUCCESS);
    std::thread::id done_on{}, read_on{};
    std::vector<std::byte> seen;
    auto e = d->encoder();
    vkCmdWaitEvents(e->cmd, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, nullptr,
                    0, nullptr, 0, nullptr);
    vkCmdFillBuffer(e->cmd, buffer->handle, 0, 16, 0x01020304);
    e->transfers = true;
    e->read_after(buffer, [&](std::span<const std::byte> bytes) {
        read_on = std::this_thread::get_id();
        seen.assign(bytes.begin(), bytes.end());
    });
    e->on_done.push_back([&] { done_on = std::this_thread::get_id(); });
    d->submit_encoder(std::move(e));
    EXPECT_EQ(d->poll(false), gpu::Device::Poll::Busy);
    std::thread poller([&] {
        while (d->poll(false) != gpu::Device::Poll::Idle)
            std::this_thread::yield();
    });
    const auto poller_id = poller.get_id();
    vkSetEvent(d->handle, event);
    poller.join();
    vkDestroyEvent(d->handle, event, nullptr);
    EXPECT_EQ(read_on, poller_id);
    EXPECT_EQ(done_on, poller_id);
    ASSERT_EQ(seen.size(), 16u);
    uint32_t word;
    std::memcpy(&word, seen.data() + 12, 4);
    EXPECT_EQ(word, 0x01020304u) << "read after the GPU wrote it";
    EXPECT_EQ(d->poll(false), gpu::Device::Poll::Idle);
}

TEST(Completions, AnUnsubmittedEncodersReaderHearsBackEmpty) {
    auto& d = device();
    auto buffer = d->create_buffer(16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    int calls = 0;
    size_t size = 99;
    {
        auto e = d->encoder();
        e->read_after(buffer, [&](std::span<const std::byte> bytes) {
            ++calls;
            size = bytes.size();
        });
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(size, 0u);
}

TEST(Completions, EncodersRecordAndCompleteOnTwoThreadsAtOnce) {
    // The completion thread records and submits while the main thread records a frame; with
    // one command pool for both, the validation layer stops the program.
    auto& d = device();
    std::atomic<int> done{0};
    auto work = [&] {
        auto buffer = d->create_buffer(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
        for (int i = 0; i < 200; ++i) {
            auto e = d->encoder();
            vkCmdFillBuffer(e->cmd, buffer->handle, 0, 256, uint32_t(i));
            e->keep(buffer);
            e->on_done.push_back([&] { done.fetch_add(1); });
            d->submit_encoder(std::move(e));
            d->poll(false);
        }
    };
    std::thread other(work);
    work();
    other.join();
    d->poll(true);
    EXPECT_EQ(done.load(), 400);
}

} // namespace
