#pragma once
// A ring of three GPU buffers the frame loop copies its offscreen target into; copies are
// collected a few frames later, oldest first, so the loop waits only when all are in flight.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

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
    std::vector<std::uint8_t> pixels; // packed RGBA rows
};

class Readback {
  public:
    static constexpr std::size_t SLOTS = 3;

    // A ring for copies of `target`.
    Readback(gpu::Device& device, const render::Offscreen& target);

    // With every slot in flight, waits for the oldest copy and returns it.
    std::optional<ReadFrame> make_room(gpu::Device& device);
    // Records a copy of the whole target into the next slot.
    void submit(gpu::Encoder& encoder, const render::Offscreen& target, tooling::FrameTag tag);
    // After the encoder went to the GPU: asks for the new copies' mappings.
    void submitted();
    // The finished copies at the front, without waiting.
    std::vector<ReadFrame> ready(gpu::Device& device);
    // Every pending copy, waiting for each.
    std::vector<ReadFrame> flush(gpu::Device& device);

    std::size_t pending() const { return pending_.size(); }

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
    std::optional<ReadFrame> take(gpu::Device& device, bool wait);

    std::vector<Slot> slots_;
    std::deque<Entry> pending_;
    std::size_t next_ = 0;
    std::uint32_t width_, height_, padded_row_;
};

} // namespace quarn::record
