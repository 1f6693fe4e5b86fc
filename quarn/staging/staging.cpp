/*
 * Copies upload data into mapped chunks, remembers the GPU copies still to be made, and later
 * records them into an encoder along with a request to map the chunks again. A write reserves room
 * in an active chunk, a pooled one or a new one. Flush and submit hand the active chunks to the
 * encoder, and the map callbacks send them back through the channel. The belt's mutex guards the
 * belt's lists and counters; the channel has its own lock, so a callback does not wait for a
 * writer's memcpy. Where both are held, the belt's is taken first.
 */
#include "quarn/staging/staging.hpp"

#include <bit>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "base/check.hpp"

namespace quarn_staging {

uint32_t bytes_per_texel(TexelFormat format) {
    switch (format) {
    case TexelFormat::R8:
    case TexelFormat::Stencil8:
        return 1;
    case TexelFormat::R16:
    case TexelFormat::Rg8:
    case TexelFormat::Depth16:
        return 2;
    case TexelFormat::Rgba8:
    case TexelFormat::Rgba8Srgb:
    case TexelFormat::Bgra8:
    case TexelFormat::Bgra8Srgb:
    case TexelFormat::Rg16:
    case TexelFormat::R32:
    case TexelFormat::Rgb10a2:
    case TexelFormat::Rg11b10:
    case TexelFormat::Depth32:
        return 4;
    case TexelFormat::Rg32:
    case TexelFormat::Rgba16:
    case TexelFormat::R64:
    case TexelFormat::Compressed8:
        return 8;
    case TexelFormat::Rgba32:
    case TexelFormat::Compressed16:
        return 16;
    // These have no single texel size, so they leave the switch and reach the assertion.
    case TexelFormat::Depth24:
    case TexelFormat::Depth24Stencil8:
    case TexelFormat::Depth32Stencil8:
    case TexelFormat::MultiPlanar:
        break;
    }
    KESTRIN_ASSERT(false, "a color format");
    return 0;
}

namespace {

struct Chunk {
    std::unique_ptr<ChunkBuffer> buffer;
    uint64_t size = 0;
    // Bytes handed out so far, alignment gaps included. It only grows while the chunk is active
    // and goes back to 0 in reclaim.
    uint64_t used = 0;
    std::span<std::byte> view; // empty until the first write after mapping
};

// Returned chunks travel back through this; sends never block and the belt drains it
// without blocking. Once the belt is gone, returned chunks are released.
struct Channel {
    std::mutex mutex;
    std::deque<std::unique_ptr<Chunk>> chunks;
    bool open = true;

    // Takes the pointer by reference so that a refused chunk stays with the caller, who then
    // decides how it is released.
    bool send(std::unique_ptr<Chunk>& chunk) {
        std::lock_guard lock(mutex);
        if (!open)
            return false;
        chunks.push_back(std::move(chunk));
        return true;
    }
};

struct BufferCopy {
    // A plain pointer is enough: the chunk stays in the active list for as long as the copy is
    // pending, and both leave together in record_and_recycle.
    ChunkBuffer* src;
    uint64_t src_offset;
    std::shared_ptr<Target> dst;
    uint64_t dst_offset;
    uint64_t size;
};
struct RowsCopy {
    ChunkBuffer* src;
    uint64_t src_offset;
    uint32_t bytes_per_row;
    uint32_t rows;
    std::shared_ptr<Texture> dst;
    uint32_t y;
};

// Owns a handed-back chunk until its mapping ends; a chunk that never comes back is counted.
class Return final : public MapDone {
  public:
    Return(std::unique_ptr<Chunk> chunk, std::shared_ptr<Channel> channel,
           std::shared_ptr<std::atomic<uint64_t>> lost)
        : chunk_(std::move(chunk)), channel_(std::move(channel)), lost_(std::move(lost)) {}
    // A chunk still held here was either never mapped again or failed to map. A successful send
    // moves it out and a closed channel resets it, so neither is counted.
    ~Return() override {
        if (chunk_)
            lost_->fetch_add(1, std::memory_order_relaxed);
    }
    void done(bool ok) override {
        if (ok && chunk_ && !channel_->send(chunk_))
            chunk_.reset(); // the belt is gone: not lost
    }

  private:
    std::unique_ptr<Chunk> chunk_;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<std::atomic<uint64_t>> lost_;
};

// Works for any non-zero step, not just powers of two: align_up(20, 8) is 27 / 8 * 8 = 24.
uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

} // namespace

struct Belt {
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    std::vector<std::unique_ptr<Chunk>> active;
    std::vector<std::unique_ptr<Chunk>> pool;
    std::vector<std::variant<BufferCopy, RowsCopy>> pending;
    std::shared_ptr<Device> device;
    uint64_t pending_bytes = 0;
    uint64_t created = 0;
    std::mutex mutex;

    // Callbacks may outlive the belt because they share the channel. Closing it under its lock
    // means a late send either lands before the clear or is refused.
    ~Belt() {
        std::lock_guard lock(channel->mutex);
        channel->open = false;
        channel->chunks.clear();
    }

    void reclaim() {
        std::deque<std::unique_ptr<Chunk>> back;
        {
            // Only the swap happens under the channel's lock; sorting and freeing the chunks is
            // done after it is released.
            std::lock_guard lock(channel->mutex);
            back.swap(channel->chunks);
        }
        for (auto& chunk : back) {
            chunk->used = 0;
            uint64_t pooled = 0;
            for (const auto& c : pool)
                pooled += c->size;
            // A chunk that breaks one of the caps stays in the local deque and is freed when this
            // function returns.
            if (chunk->size <= POOL_CHUNK_MAX && pool.size() < POOL_CHUNKS &&
                chunk->size + pooled <= POOL_TOTAL)
                pool.push_back(std::move(chunk));
        }
    }

    // Reserves `need` bytes at `align` and returns the chunk and the offset.
    std::pair<Chunk*, uint64_t> reserve(uint64_t need, uint64_t align) {
        Chunk* chunk = nullptr;
        // First fit: earlier chunks are tried again on each write, so a small write can still fill
        // the tail of a chunk that a larger one skipped.
        for (auto& c : active) {
            if (align_up(c->used, align) + need <= c->size) {
                chunk = c.get();
                break;
            }
        }
        // Returned chunks are collected only when no active one has room, so until then they wait
        // in the channel and do not show in the pool's counts.
        if (!chunk) {
            reclaim();
            for (size_t i = 0; i < pool.size(); ++i) {
                if (pool[i]->size >= need) {
                    // Swapping with the last entry makes the removal cheap; the pool's order does
                    // not matter. A pooled chunk has used at 0, so comparing its size with need is
                    // enough.
                    std::swap(pool[i], pool.back());
                    active.push_back(std::move(pool.back()));
                    pool.pop_back();
                    chunk = active.back().get();
                    break;
                }
            }
        }
        if (!chunk) {
            auto fresh = std::make_unique<Chunk>();
            // A need of 200000 gives a chunk of 262144; 131072 or less gives MIN_CHUNK.
            fresh->size = std::max(MIN_CHUNK, std::bit_ceil(need));
            fresh->buffer = device->create_chunk(fresh->size);
            ++created;
            active.push_back(std::move(fresh));
            chunk = active.back().get();
        }
        const uint64_t offset = align_up(chunk->used, align);
        chunk->used = offset + need;
        // The view is fetched once per mapping and kept, since record_and_recycle empties it
        // before the chunk is unmapped.
        if (chunk->view.empty()) {
            chunk->view = chunk->buffer->mapped();
            KESTRIN_ASSERT(chunk->view.size() >= chunk->size, "a mapped staging chunk");
        }
        return {chunk, offset};
    }

    void record_and_recycle(Encoder& encoder, const std::shared_ptr<std::atomic<uint64_t>>& lost) {
        for (const auto& copy : pending) {
            if (const auto* b = std::get_if<BufferCopy>(&copy))
                encoder.copy_buffer(*b->src, b->src_offset, b->dst, b->dst_offset, b->size);
            else {
                const auto& r = std::get<RowsCopy>(copy);
                encoder.copy_rows(*r.src, r.src_offset, r.bytes_per_row, r.rows, r.dst, r.y);
            }
        }
        pending.clear();
        pending_bytes = 0;
        // Runs after the copies are recorded, as those read the chunk pointers. Each view is
        // dropped before unmapping so that no later write can use stale memory.
        for (auto& chunk : active) {
            chunk->view = {};
            chunk->buffer->unmap();
            // Taken before the chunk is moved into the callback, because the order in which
            // arguments are evaluated is not fixed. The buffer itself stays where it is on the
            // heap.
            ChunkBuffer& buffer = *chunk->buffer;
            encoder.map_on_submit(buffer, std::make_unique<Return>(std::move(chunk), channel, lost));
        }
        active.clear();
    }

    void submit_own(const std::shared_ptr<std::atomic<uint64_t>>& lost) {
        if (pending.empty())
            return;
        auto encoder = device->create_encoder("quarn uploads");
        record_and_recycle(*encoder, lost);
        device->submit(std::move(encoder));
    }
};

Staging::Staging(std::shared_ptr<Device> device)
    : belt_(std::make_shared<Belt>()), lost_(std::make_shared<std::atomic<uint64_t>>(0)),
      dirty_(std::make_shared<std::atomic<bool>>(false)) {
    belt_->device = std::move(device);
}

void Staging::write_buffer(const std::shared_ptr<Target>& dst, uint64_t offset,
                           std::span<const std::byte> data) const {
    if (data.empty())
        return;
    const uint64_t need = align_up(data.size(), 4);
    std::lock_guard lock(belt_->mutex);
    // Counts reservations, not alignment gaps. With nothing pending submit_own does nothing, so a
    // single write above the limit is still staged whole in one chunk.
    if (belt_->pending_bytes + need > EARLY_SUBMIT)
        belt_->submit_own(lost_);
    auto [chunk, at] = belt_->reserve(need, 8);
    std::memcpy(chunk->view.data() + at, data.data(), data.size());
    belt_->pending_bytes += need;
    dirty_->store(true, std::memory_order_release);
    // The copy keeps the data's own length; only the reservation is rounded up to 4.
    belt_->pending.emplace_back(BufferCopy{chunk->buffer.get(), at, dst, offset, data.size()});
}

void Staging::write_texture_rows(const std::shared_ptr<Texture>& dst, uint32_t y,
                                 std::span<const std::byte> data) const {
    // Widened before multiplying so that a wide texture with large texels cannot overflow 32 bits.
    const uint64_t row_bytes = uint64_t(dst->width()) * bytes_per_texel(dst->format());
    if (row_bytes == 0)
        return;
    const uint64_t rows = data.size() / row_bytes;
    if (rows == 0)
        return;
    // Rows are staged at a pitch that is a multiple of 256: 100 bytes become 256, and 1600 become
    // 1792.
    const uint64_t padded = align_up(row_bytes, 256);
    const uint64_t need = padded * rows;
    std::lock_guard lock(belt_->mutex);
    if (belt_->pending_bytes + need > EARLY_SUBMIT)
        belt_->submit_own(lost_);
    auto [chunk, at] = belt_->reserve(need, 256);
    if (row_bytes == padded)
        std::memcpy(chunk->view.data() + at, data.data(), rows * row_bytes);
    else
        for (uint64_t i = 0; i < rows; ++i)
            std::memcpy(chunk->view.data() + at + i * padded, data.data() + i * row_bytes, row_bytes);
    belt_->pending_bytes += need;
    dirty_->store(true, std::memory_order_release);
    belt_->pending.emplace_back(RowsCopy{chunk->buffer.get(), at, static_cast<uint32_t>(padded),
                                         static_cast<uint32_t>(rows), dst, y});
}

void Staging::flush(Encoder& encoder) const {
    // Lets a frame without uploads return without touching the mutex. Writers set the flag under
    // the lock, so a write still in progress may be missed here and is picked up by the next call.
    if (!dirty_->load(std::memory_order_acquire))
        return;
    std::lock_guard lock(belt_->mutex);
    if (!belt_->pending.empty() || !belt_->active.empty())
        belt_->record_and_recycle(encoder, lost_);
    // Cleared while the lock is still held; otherwise a write landing in between could have its
    // flag wiped and its copy left behind.
    dirty_->store(false, std::memory_order_release);
}

void Staging::submit() const {
    if (!dirty_->load(std::memory_order_acquire))
        return;
    std::lock_guard lock(belt_->mutex);
    belt_->submit_own(lost_);
    dirty_->store(false, std::memory_order_release);
}

Staging::Stats Staging::stats() const {
    std::lock_guard lock(belt_->mutex);
    Stats s{belt_->pending_bytes, belt_->pending.size(), belt_->active.size(), belt_->pool.size(), 0,
            belt_->created};
    for (const auto& c : belt_->pool)
        s.pooled_bytes += c->size;
    return s;
}

} // namespace quarn_staging
