#pragma once
// A ring of GPU buffers the frame loop copies its offscreen target into; copies are collected
// a few frames later, oldest first, so the loop waits only when all are in flight. A collected
// frame's rows stay in their buffer until the outputs have copied them out on their own
// threads; a buffer still held that way is skipped, and the ring grows a little rather than
// wait for it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quarn/quarn/record/rows.hpp"
#include "quarn/quarn/tooling/frame_tag.hpp"

namespace quarn::gpu {
class Device;
class Encoder;
} // namespace quarn::gpu

namespace quarn::render {
class Offscreen;
}

namespace quarn::record {

struct ReadFrame {
    tooling::FrameTag tag;
    Rows pixels; // RGBA rows, still in the ring's buffer
};

class Readback {
  public:
    // Copies in flight at most.
    static constexpr std::size_t SLOTS = 3;
    // Buffers at most: those in flight and those whose rows wait in the writers' queue
    // (six PNG jobs) with one to spare; past that the loop waits for the writers.
    static constexpr std::size_t MAX_BUFFERS = SLOTS + 7;

    // A ring for copies of `target`. Rows it hands out keep their buffer alive; they must be
    // gone before the device is.
    Readback(gpu::Device& device, const render::Offscreen& target);

    // With every slot in flight, waits for the oldest copy and returns it.
    std::optional<ReadFrame> make_room(gpu::Device& device);
    // Records a copy of the whole target into a free buffer, waiting for the writers to let
    // one go when all are held.
    void submit(gpu::Encoder& encoder, const render::Offscreen& target, tooling::FrameTag tag);
    // After the encoder went to the GPU: asks for the new copies' mappings.
    void submitted();
    // The finished copies at the front, without waiting.
    std::vector<ReadFrame> ready(gpu::Device& device);
    // Every pending copy, waiting for each.
    std::vector<ReadFrame> flush(gpu::Device& device);

    std::size_t pending() const { return pending_.size(); }
    // Buffers made so far; for tests.
    std::size_t buffers() const { return slots_.size(); }

  private:
    struct Slot {
        std::shared_ptr<void> buffer; // a gpu::Buffer
        std::shared_ptr<std::atomic<bool>> ready;
    };
    struct Entry {
        tooling::FrameTag tag;
        std::size_t slot;
        bool map_requested;
    };
    // Which buffers handed-out rows still read, shared with those rows.
    struct Held {
        std::mutex mutex;
        std::condition_variable released;
        std::vector<bool> held; // per slot
    };
    std::optional<ReadFrame> take(gpu::Device& device, bool wait);
    std::size_t free_slot();
    void add_buffer();

    gpu::Device* device_;
    std::vector<Slot> slots_;
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
    std::deque<Entry> pending_;
    std::uint32_t width_, height_, padded_row_;
};

} // namespace quarn::record
