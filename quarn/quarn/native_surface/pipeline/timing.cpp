/*
 * Turns GPU timestamps into seconds and runs the steps that report finished video frames. A frame
 * leases a pair of queries; once its work is done, its completion step submits a small readback,
 * whose result goes to the finish callback. Steps run when the device is polled, so a detached
 * thread sleeps until a message arrives and then polls until the device is no longer busy. It
 * lives as long as sending ends exist, and a pending timestamp step owns one. Submit an encoder
 * before calling send, or the thread may poll too early and sleep again.
 */
#include "quarn/quarn/native_surface/pipeline/timing.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/check.hpp"
#include "quarn/quarn/gpu/vk.hpp"

namespace quarn::native_surface::pipeline {

namespace {
std::atomic<int> live_threads{0};
}

std::shared_ptr<QueryPool> QueryPool::create(gpu::Device& device) {
    auto queries = device.create_timestamp_queries(QUERIES);
    if (!queries)
        return nullptr;
    auto pool = std::make_shared<QueryPool>();
    pool->queries_ = std::move(queries);
    // Each entry is the even index of a pair: the begin is written at i, the end at i + 1.
    for (uint32_t i = 0; i < QUERIES; i += 2)
        pool->free_.push_back(i);
    return pool;
}

std::shared_ptr<TimingSlot> QueryPool::lease() {
    uint32_t index;
    {
        std::lock_guard lock(mutex_);
        if (free_.empty())
            return nullptr;
        index = free_.back();
        free_.pop_back();
    }
    // The slot holds the pool, so the pool outlives its leases even when the renderer drops it
    // first.
    return std::make_shared<TimingSlot>(shared_from_this(), index);
}

size_t QueryPool::free_pairs() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

TimingSlot::TimingSlot(std::shared_ptr<QueryPool> p, uint32_t i) : pool(std::move(p)), index(i) {}

// Runs when the last holder lets go. The lock is released before the `pool` member is destroyed,
// so the mutex still exists when it is unlocked.
TimingSlot::~TimingSlot() {
    std::lock_guard lock(pool->mutex_);
    pool->free_.push_back(index);
}

std::optional<GpuTimes> gpu_times(std::span<const std::byte> ticks, double seconds_per_tick) {
    if (ticks.size() < 16)
        return std::nullopt;
    // Reads eight bytes, lowest first: E8 03 followed by zeros is 1000.
    auto u64 = [&](size_t at) {
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i)
            v |= uint64_t(ticks[at + i]) << (8 * i);
        return v;
    };
    const uint64_t begin = u64(0), end = u64(8);
    // An end of 0 counts as not written. Equal ticks are valid and give a zero-length span.
    if (end < begin || end == 0)
        return std::nullopt;
    return GpuTimes{double(begin) * seconds_per_tick, double(end) * seconds_per_tick};
}

// Empty messages counted, and the sending ends alive.
struct CompletionSender::Channel {
    std::mutex mutex;
    std::condition_variable wake;
    uint64_t messages = 0;
    uint64_t senders = 0;
    bool ended = false; // the thread has let go of the device
};

// Each object with a channel counts as one sender; copies come through here, while a move hands
// its count on and leaves the source without a channel.
CompletionSender::CompletionSender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
    std::lock_guard lock(channel_->mutex);
    ++channel_->senders;
}

CompletionSender::CompletionSender(const CompletionSender& other) : CompletionSender(other.channel_) {}

CompletionSender& CompletionSender::operator=(const CompletionSender& other) {
    if (this != &other) {
        // The copy is counted before the old channel is released, so the count cannot touch zero
        // in between when both share a channel.
        CompletionSender copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CompletionSender& CompletionSender::operator=(CompletionSender&& other) noexcept {
    if (this != &other) {
        release();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

CompletionSender::~CompletionSender() { release(); }

void CompletionSender::release() {
    if (!channel_)
        return;
    {
        std::lock_guard lock(channel_->mutex);
        --channel_->senders;
    }
    // The thread must recheck its condition here: the last sender leaving is what ends it.
    channel_->wake.notify_all();
    channel_.reset();
}

// Waits for the thread to end, so it blocks while any other sender remains, such as one in a
// pending step. It needs an end that still has its channel and must not run on the completion
// thread, which would wait for itself.
void CompletionSender::close() {
    auto channel = channel_;
    release();
    std::unique_lock lock(channel->mutex);
    channel->wake.wait(lock, [&] { return channel->ended; });
}

void CompletionSender::send() const {
    {
        std::lock_guard lock(channel_->mutex);
        ++channel_->messages;
    }
    channel_->wake.notify_all();
}

CompletionSender start_completion_thread(std::shared_ptr<gpu::Device> device) {
    auto channel = std::make_shared<CompletionSender::Channel>();
    // Counted before the thread starts, or the thread could find no senders and end at once.
    CompletionSender first(channel);
    live_threads.fetch_add(1);
    try {
        std::thread([channel = std::move(channel), device = std::move(device)]() mutable {
            pthread_setname_np(pthread_self(), COMPLETION_THREAD);
            for (;;) {
                {
                    std::unique_lock lock(channel->mutex);
                    channel->wake.wait(lock, [&] { return channel->messages > 0 || channel->senders == 0; });
                    // Messages are checked before leaving, so one sent just before the last sender
                    // went is still served.
                    if (channel->messages == 0)
                        break;
                    // Several sends fold into one round; a send after this point starts another.
                    channel->messages = 0;
                }
                // Drains what was in flight; the steps that run may submit more (a readback)
                // and send again, which the next round picks up.
                gpu::Device::Poll state;
                while ((state = device->poll(false)) == gpu::Device::Poll::Busy)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // No further work will finish on a lost device, so the thread ends even with
                // senders left; `ended` still releases close().
                if (state == gpu::Device::Poll::Lost)
                    break;
            }
            // The order matters to close(): when it returns, the device handle is gone and
            // completion_threads() no longer counts this thread.
            device.reset();
            live_threads.fetch_sub(1);
            {
                std::lock_guard lock(channel->mutex);
                channel->ended = true;
            }
            channel->wake.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        KESTRIN_FAIL("video completion thread");
    }
    return first;
}

int completion_threads() { return live_threads.load(); }

void attach_plain_completion(gpu::Encoder& encoder, Finish finish) {
    encoder.on_done.push_back([finish = std::move(finish)] { finish(std::nullopt, Clock::now()); });
}

void attach_timestamp_completion(gpu::Encoder& encoder, CompletionSender sender,
                                 std::shared_ptr<TimingSlot> slot, Finish finish) {
    auto device = encoder.device->shared_from_this();
    // Vulkan gives the period in nanoseconds per tick; with a period of 1, tick 3000 becomes
    // 0.000003 seconds.
    const double period = device->timestamp_period() * 1e-9;
    auto resolved =
        device->create_buffer(16, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                              false); // "video timestamps"
    auto readback =
        device->create_buffer(16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true); // "video timestamp readback"
    encoder.on_done.push_back([device, sender = std::move(sender), slot = std::move(slot),
                               finish = std::move(finish), resolved = std::move(resolved),
                               readback = std::move(readback), period]() mutable {
        // Taken before the readback is submitted, so the reported instant does not include the
        // readback's own delay.
        const auto completed = Clock::now();
        auto e = device->encoder();
        e->resolve_queries(slot->pool->queries(), slot->index, 2, resolved, 0);
        e->copy(resolved, 0, readback, 0, 16);
        // The slot travels with the readback so its pair cannot be leased and overwritten before
        // the ticks are read. It is let go before `finish` runs.
        e->read_after(readback, [slot = std::move(slot), finish = std::move(finish), completed,
                                 period](std::span<const std::byte> ticks) mutable {
            const auto times = gpu_times(ticks, period);
            slot.reset();
            finish(times, completed);
        });
        device->submit_encoder(std::move(e));
        sender.send();
        // Let go of the device while this step's sending end still keeps the completion thread
        // (and its handle) alive: the last handle must never be dropped inside a poll.
        device.reset();
    });
}

} // namespace quarn::native_surface::pipeline
