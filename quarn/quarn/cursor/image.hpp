#pragma once
// Picture cursors: an element's encoded picture becomes pixels at the window's scale, and the
// window system's cursor made from them is kept in a small cache, so that a pointer moving over
// the same element decodes nothing again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/cursor/cursor.hpp"

namespace quarn::cursor {

// Pictures wider or higher than this aren't cursors.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 256;

// A cursor ready for the window system: straight (not premultiplied) RGBA rows, and the hot
// spot in pixels, inside the picture.
struct CursorPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t hot_x = 0;
    std::uint32_t hot_y = 0;
    std::vector<std::uint8_t> rgba;
};

// What `image` shows at `scale` pixels per point (2 when it isn't finite and above 0): the
// picture decoded, at its size times half the scale, the hot spot times the scale. Fails for a
// picture that doesn't decode or is over the size limit.
base::Result<CursorPixels> cursor_pixels(const CursorImage& image, float scale);

// Straight RGBA resized with a triangle filter over premultiplied colour, so that transparent
// pixels lend no colour to their neighbours.
std::vector<std::uint8_t> resize_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t to_width, std::uint32_t to_height);

// The window system's cursors made from pictures, by picture and scale, the least recently used
// dropped first. A handle of 0 is a picture that couldn't be made: it is kept too, so a broken
// picture is decoded and reported only once.
struct CacheLimits {
    std::size_t entries = 32;
    std::size_t bytes = std::size_t(8) << 20; // of pixels, 4 bytes each
};

class ImageCache {
  public:
    using Limits = CacheLimits;
    using Release = std::function<void(std::uint64_t)>;
    using Made = base::Result<std::uint64_t>;

    explicit ImageCache(Release release, Limits limits = Limits())
        : release_(std::move(release)), limits_(limits) {}
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The cursor of `image` at `scale`; on a miss, `make(const CursorPixels&) -> Made` makes it.
    // 0 when it can't be made; the reason is printed on standard error the first time.
    template <class Make>
    std::uint64_t load(const CursorImage& image, float scale, Make&& make) {
        if (const std::optional<std::uint64_t> hit = find(image, scale))
            return *hit;
        base::Result<CursorPixels> px = cursor_pixels(image, scale);
        if (!px)
            return add_failed(image, scale, px.error());
        Made made = make(*px);
        const std::size_t bytes = px->rgba.size();
        if (!made)
            return add_failed(image, scale, made.error());
        return add(image, scale, *made, bytes);
    }
    // The cached cursor, made or failed, now the most recently used; nothing on a miss.
    std::optional<std::uint64_t> find(const CursorImage& image, float scale);
    // Forgets every cursor without releasing it: the connection they were made on is gone.
    void abandon() { entries_.clear(), bytes_ = 0; }

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }

  private:
    struct Entry {
        CursorImage image;
        std::uint32_t scale_bits;
        std::uint64_t handle; // 0: failed
        std::size_t bytes;
    };
    std::uint64_t add_failed(const CursorImage& image, float scale, const base::Error& why);
    std::uint64_t add(const CursorImage& image, float scale, std::uint64_t handle, std::size_t bytes);

    Release release_;
    Limits limits_;
    std::vector<Entry> entries_; // oldest first
    std::size_t bytes_ = 0;
};

// The line a picture that can't be a cursor prints: "quarn: cursor image (N bytes) shows the
// arrow instead: " and the reason.
std::string failure_line(std::size_t bytes, std::string_view reason);

} // namespace quarn::cursor
