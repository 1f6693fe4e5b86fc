/*
 * Holds an image behind a mutex that all copies of one `Pixels` share. Each `set` raises the
 * version, by which a reader can tell that its own copy is stale, and then notifies the live
 * source.
 */
#include "quarn/quarn/pixels/pixels.hpp"

#include <atomic>

#include "base/check.hpp"
#include "quarn/quarn/el/live.hpp"

namespace quarn::pixels {

namespace {
std::atomic<std::uint64_t> next_id{1};
} // namespace

Pixels Pixels::make() {
    Pixels p;
    p.inner_ = std::make_shared<Inner>();
    p.source_ = std::make_shared<live::Source>();
    p.id_ = next_id.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void Pixels::set(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) const {
    std::uint64_t want = 0;
    bool overflow = __builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &want) ||
                    __builtin_mul_overflow(want, std::uint64_t{4}, &want);
    KESTRIN_ASSERT(!overflow && want == rgba.size(), "rgba must hold width * height pixels");
    // Declared outside the locked block, so the old buffer is freed after the mutex is released.
    // The notification also comes after it, so a woken reader can lock the image.
    std::vector<std::uint8_t> old;
    {
        std::lock_guard lock(inner_->mutex);
        PixelState& s = inner_->state;
        s.width = width;
        s.height = height;
        old = std::exchange(s.rgba, std::move(rgba));
        ++s.version;
        s.mips.reset();
    }
    source_->notify();
}

// Neither raises the version nor notifies, so installing a chain wakes nobody by itself.
void Pixels::set_mips(MipChain mips) const {
    std::lock_guard lock(inner_->mutex);
    inner_->state.mips = std::move(mips);
}

std::pair<std::uint32_t, std::uint32_t> Pixels::size() const {
    std::lock_guard lock(inner_->mutex);
    return {inner_->state.width, inner_->state.height};
}

std::uint64_t Pixels::version() const {
    std::lock_guard lock(inner_->mutex);
    return inner_->state.version;
}

} // namespace quarn::pixels
