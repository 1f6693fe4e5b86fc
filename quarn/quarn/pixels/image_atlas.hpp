#pragma once
// The RGBA pages that the images of a frame are packed into, so the renderer uploads only the
// changed rows of each page and draws all images of one page with that page's texture. Images
// of up to 1024 px a side share 1024 × 1024 pages on shelves; larger ones get a page of their
// own. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quarn/quarn/pixels/pixels.hpp"

namespace quarn::pixels {

inline constexpr std::uint32_t IMAGE_PAGE = 1024;
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 8192;

struct ImagePage {
    std::vector<std::uint8_t> bytes; // width × height × 4; empty when freed
    bool dirty = false;
    std::uint32_t dirty_start = 0, dirty_end = 0; // rows [start, end)
    std::uint32_t width = 0, height = 0;
    std::uint32_t shelf_x = 0, shelf_y = 0, shelf_height = 0;
    bool used_last = false, used_this = false;

    bool standard() const { return width == IMAGE_PAGE && height == IMAGE_PAGE; }
};

struct ImageSlot {
    std::uint64_t page = 0;
    std::uint64_t version = 0;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct AtlasPlacement {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    std::uint64_t page = 0;
    bool has_mips = false;
    bool operator==(const AtlasPlacement&) const = default;
};

class ImageAtlas {
  public:
    // Places (and when its content changed, copies) the image for a frame; none when a side
    // lies outside 1..8192.
    std::optional<AtlasPlacement> place(const Pixels& image, float drawn_w, float drawn_h);
    // Places an RGBA image held elsewhere (a colour glyph): `owner` identifies it for as long as
    // it lives; its content never changes.
    std::optional<AtlasPlacement> place_shared(const std::shared_ptr<const void>& owner, std::uint32_t width,
                                               std::uint32_t height, const std::uint8_t* rgba);
    // Counts the page as painted this frame: its placements stay and its space is not given to
    // other images (a text flight still draws what it captured there).
    void keep(std::uint64_t page);
    // Drops placements of pages not painted this frame and frees what nothing refers to.
    void end_frame();

    const std::vector<ImagePage>& pages() const { return pages_; }
    // The renderer clears a page's dirty band after uploading it.
    void clear_dirty(std::size_t page);
    std::size_t placements() const { return slots_.size(); }

  private:
    struct Key {
        std::uint64_t id = 0;
        std::uint64_t level = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return k.id * 0x9E3779B97F4A7C15ull ^ k.level; }
    };
    std::optional<AtlasPlacement> place_bytes(Key key, std::uint64_t version, std::uint32_t w,
                                              std::uint32_t h, const std::uint8_t* src, bool has_mips);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> fit_on(ImagePage& page, std::uint32_t w,
                                                                  std::uint32_t h) const;

    std::vector<ImagePage> pages_;
    std::unordered_map<Key, ImageSlot, KeyHash> slots_;
    struct Shared {
        std::weak_ptr<const void> owner;
        std::uint64_t id = 0;
    };
    std::unordered_map<const void*, Shared> shared_;
    std::uint64_t next_shared_ = ~std::uint64_t{0};
};

// Where an image of iw × ih lands in a rect by fit mode, and which part of it shows.
enum class Fit : std::uint8_t { Contain = 0, Cover = 1, Stretch = 2 };
struct Fitted {
    float x = 0, y = 0, w = 0, h = 0;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    bool operator==(const Fitted&) const = default;
};
Fitted fit(Fit mode, float x, float y, float w, float h, std::uint32_t iw, std::uint32_t ih);

} // namespace quarn::pixels
