#pragma once
// Colour glyphs (emoji and other colour fonts) rendered once per font, variation, glyph and
// size into straight-alpha RGBA images, numbered from 1. Idle images are dropped only when
// the images together pass 16 MiB, and the survivors are then renumbered.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quarn::text::color_glyphs {

inline constexpr std::uint64_t TRIM_BYTES = 16u << 20;

// Straight (not premultiplied) alpha, rows of width × 4 bytes.
struct ColorImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};
using ColorImageRc = std::shared_ptr<const ColorImage>;

struct ColorKey {
    std::uint64_t font_id = 0;
    std::uint64_t variation_key = 0;
    std::uint32_t face_index = 0;
    std::uint32_t glyph = 0;
    std::uint32_t size_bits = 0;
    bool operator==(const ColorKey&) const = default;
};
struct ColorKeyHash {
    std::size_t operator()(const ColorKey& k) const;
};

struct ColorEntry {
    std::uint32_t image = 0; // number, from 1
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool used = false;
};

class ColorGlyphs {
  public:
    // The entry of a key, marked used; none when absent.
    const ColorEntry* use(const ColorKey& key);
    // Adds an image (its byte length must be width × height × 4) as used; gives its entry.
    const ColorEntry& add(const ColorKey& key, std::int32_t left, std::int32_t top, ColorImageRc image);
    // Start of frame: above TRIM_BYTES, idle images go and the rest are renumbered; then every
    // use mark is cleared.
    void trim();

    // Image `number` (from 1), or null.
    const ColorImageRc& image(std::uint32_t number) const;
    const std::vector<ColorImageRc>& images() const { return images_; }
    std::uint64_t total_bytes() const { return total_; }
    std::size_t size() const { return map_.size(); }

  private:
    std::unordered_map<ColorKey, ColorEntry, ColorKeyHash> map_;
    std::vector<ColorImageRc> images_;
    std::uint64_t total_ = 0;
};

} // namespace quarn::text::color_glyphs
