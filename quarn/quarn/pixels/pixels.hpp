#pragma once
// A shared RGBA image that the application (or the text system, for colour glyphs) fills and
// elements show. Copies of a `Pixels` share one image; `set` may run on any thread, and
// notifies the image's live source so that windows showing it draw again.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace quarn::live {
class Source;
} // namespace quarn::live

namespace quarn::pixels {

// One level of an optional mip chain, level 0 the largest.
struct MipLevel {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using MipChain = std::shared_ptr<const std::vector<MipLevel>>;

// What sits behind the mutex.
struct PixelState {
    std::vector<std::uint8_t> rgba; // rows packed, 4 bytes a pixel
    std::uint64_t version = 0;
    MipChain mips;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class Pixels {
  public:
    // An empty 0 × 0 image with a fresh id.
    static Pixels make();

    // Replaces the content; `rgba` must hold exactly width × height pixels.
    void set(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) const;
    // Installs a mip chain for the current content (dropped by the next `set`).
    void set_mips(MipChain mips) const;

    std::pair<std::uint32_t, std::uint32_t> size() const;
    std::uint64_t version() const;
    std::uint64_t id() const { return id_; }
    const std::shared_ptr<live::Source>& source() const { return source_; }

    // Runs `f(const PixelState&)` under the image's mutex.
    template <class F>
    decltype(auto) with_state(F&& f) const {
        std::lock_guard lock(inner_->mutex);
        return f(static_cast<const PixelState&>(inner_->state));
    }

    bool operator==(const Pixels& o) const { return inner_ == o.inner_; }

  private:
    struct Inner {
        std::mutex mutex;
        PixelState state;
    };
    Pixels() = default;

    std::shared_ptr<Inner> inner_;
    std::shared_ptr<live::Source> source_;
    std::uint64_t id_ = 0;
};

} // namespace quarn::pixels
