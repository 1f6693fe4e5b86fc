#pragma once
// The upload staging belt: CPU-visible chunks that buffer and texture uploads are copied
// into at once, recorded as copies, and handed back to the GPU; a chunk comes back for reuse
// when the GPU has run the work that read it. Writes never wait for the GPU.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "quarn/staging/device.hpp"

namespace quarn_staging {

struct Belt;

inline constexpr uint64_t MIN_CHUNK = 131072;
inline constexpr uint64_t EARLY_SUBMIT = 16777216;
inline constexpr size_t POOL_CHUNKS = 8;
inline constexpr uint64_t POOL_CHUNK_MAX = 1048576;
inline constexpr uint64_t POOL_TOTAL = 4194304;

// A cheap handle; copies share one belt.
class Staging {
  public:
    explicit Staging(std::shared_ptr<Device> device);

    void write_buffer(const std::shared_ptr<Target>& dst, uint64_t offset,
                      std::span<const std::byte> data) const;
    // Whole rows of mip 0 from row y, spanning the texture's width; data rows tightly packed.
    void write_texture_rows(const std::shared_ptr<Texture>& dst, uint32_t y,
                            std::span<const std::byte> data) const;
    // Records the pending copies into `encoder` and hands the chunks back on it.
    void flush(Encoder& encoder) const;
    // Records and submits the pending copies on the belt's own encoder "quarn uploads".
    void submit() const;
    // Chunks that never came back.
    uint64_t lost() const { return lost_->load(std::memory_order_relaxed); }

    // For tests and counters: bytes reserved by pending copies, and chunk counts.
    struct Stats {
        uint64_t pending_bytes;
        size_t pending_copies, active_chunks, pooled_chunks;
        uint64_t pooled_bytes;
        uint64_t created_chunks; // over the belt's life
    };
    Stats stats() const;

  private:
    std::shared_ptr<Belt> belt_;
    std::shared_ptr<std::atomic<uint64_t>> lost_;
    std::shared_ptr<std::atomic<bool>> dirty_;
};

} // namespace quarn_staging
