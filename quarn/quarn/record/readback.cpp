#include "quarn/quarn/record/readback.hpp"

#include <algorithm>

#include "base/check.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/renderer.hpp"

namespace quarn::record {
namespace {

// Sets the slot's flag once the GPU has run the encoder holding the copy.
class OnMapped final : public quarn_staging::MapDone {
  public:
    explicit OnMapped(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    void done(bool ok) override {
        KESTRIN_ASSERT(ok, "map readback");
        flag_->store(true, std::memory_order_release);
    }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace

Readback::Readback(gpu::Device& device, const render::Offscreen& target)
    : device_(&device), width_(target.width), height_(target.height), padded_row_(target.padded_row) {
    for (std::size_t i = 0; i < SLOTS; ++i)
        add_buffer();
}

void Readback::add_buffer() {
    slots_.push_back(
        {device_->create_buffer(std::uint64_t(padded_row_) * height_, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true),
         std::make_shared<std::atomic<bool>>(false)});
    std::lock_guard lock(held_->mutex);
    held_->held.push_back(false);
}

std::optional<ReadFrame> Readback::make_room(gpu::Device& device) {
    if (pending_.size() < SLOTS)
        return std::nullopt;
    return take(device, true);
}

std::size_t Readback::free_slot() {
    const auto in_flight = [&](std::size_t s) {
        return std::any_of(pending_.begin(), pending_.end(), [&](const Entry& e) { return e.slot == s; });
    };
    std::unique_lock lock(held_->mutex);
    while (true) {
        for (std::size_t s = 0; s < slots_.size(); ++s)
            if (!held_->held[s] && !in_flight(s))
                return s;
        if (slots_.size() < MAX_BUFFERS) {
            lock.unlock();
            add_buffer();
            return slots_.size() - 1;
        }
        // Every buffer is in flight or read by a writer that has yet to copy it out.
        held_->released.wait(lock);
    }
}

void Readback::submit(gpu::Encoder& encoder, const render::Offscreen& target, tooling::FrameTag tag) {
    KESTRIN_ASSERT(pending_.size() < SLOTS, "Readback::make_room first");
    const std::size_t s = free_slot();
    Slot& slot = slots_[s];
    // The target's own copy, aimed at this slot's buffer.
    render::Offscreen into = target;
    into.readback = slot.buffer;
    into.copy_to(encoder);
    slot.ready->store(false, std::memory_order_relaxed);
    encoder.maps.push_back(std::make_unique<OnMapped>(slot.ready));
    pending_.push_back({tag, s, false});
}

void Readback::submitted() {
    for (Entry& e : pending_) {
        if (e.map_requested)
            continue;
        // Our buffers stay mapped; the "mapping" completes when the copy's encoder has run.
        e.map_requested = true;
    }
}

std::optional<ReadFrame> Readback::take(gpu::Device& device, bool wait) {
    if (pending_.empty())
        return std::nullopt;
    Entry& front = pending_.front();
    KESTRIN_ASSERT(front.map_requested, "Readback::submitted after submitting the copy");
    Slot& slot = slots_[front.slot];
    if (!slot.ready->load(std::memory_order_acquire)) {
        if (!wait)
            return std::nullopt;
        device.poll(true);
        // A blocking poll runs every completion; a flag still clear means the copy never ran.
        KESTRIN_ASSERT(slot.ready->load(std::memory_order_acquire), "poll");
    }
    auto buffer = std::static_pointer_cast<gpu::Buffer>(slot.buffer);
    KESTRIN_ASSERT(buffer->mapped, "mapped range");
    KESTRIN_ASSERT(buffer->size >= std::uint64_t(padded_row_) * height_, "readback buffer size");
    {
        std::lock_guard lock(held_->mutex);
        held_->held[front.slot] = true;
    }
    // The rows keep the buffer and, once their last copy is gone, let the slot go.
    std::shared_ptr<const void> keep(buffer.get(), [buffer, held = held_, s = front.slot](const void*) {
        std::lock_guard lock(held->mutex);
        held->held[s] = false;
        held->released.notify_all();
    });
    ReadFrame frame{front.tag, Rows(std::move(keep), static_cast<const std::uint8_t*>(buffer->mapped), width_,
                                    height_, padded_row_)};
    slot.ready->store(false, std::memory_order_relaxed);
    pending_.pop_front();
    return frame;
}

std::vector<ReadFrame> Readback::ready(gpu::Device& device) {
    device.poll(false);
    std::vector<ReadFrame> out;
    while (auto f = take(device, false))
        out.push_back(std::move(*f));
    return out;
}

std::vector<ReadFrame> Readback::flush(gpu::Device& device) {
    std::vector<ReadFrame> out;
    while (auto f = take(device, true))
        out.push_back(std::move(*f));
    return out;
}

} // namespace quarn::record
