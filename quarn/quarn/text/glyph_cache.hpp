#pragma once
// From a shaped glyph to a quad: the glyph's subpixel step and darkening, the glyph cache in
// the atlas, colour glyph images, and rasterising on a miss. One per text system.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/round.hpp"
#include "quarn/quarn/text/atlas.hpp"
#include "quarn/quarn/text/color_glyphs.hpp"
#include "quarn/quarn/text/grid_fit.hpp"

namespace quarn::text::font_collection {
struct Face;
}
namespace quarn::text::paragraph {
struct Run;
}

namespace quarn::text::glyph_cache {

using atlas::AtlasSlot;

// Render flags: bit 0 stem darkening, bit 1 curves flattened to lines, bit 2 grid fitting.
inline constexpr std::uint8_t DARKEN = 1;
inline constexpr std::uint8_t FLATTEN = 2;
inline constexpr std::uint8_t GRID_FIT = 4;
inline constexpr std::uint8_t ALL_RENDER_FLAGS = DARKEN | FLATTEN | GRID_FIT;

// Synthesis flags of a run: what its face lacks and is drawn synthetically.
inline constexpr std::uint8_t SYNTHETIC_BOLD = 1;
inline constexpr std::uint8_t SYNTHETIC_SLANT = 2;

struct GlyphQuad {
    float x = 0.0f; // left edge in paint coordinates
    float y = 0.0f; // top edge
    float w = 0.0f;
    float h = 0.0f;
    float u = 0.0f; // atlas x (0 for an image glyph)
    float v = 0.0f; // atlas y plus page × PAGE_SIDE (0 for an image glyph)
    std::uint32_t text_offset = 0;
    std::uint32_t image = 0; // colour glyph image number; 0 for an atlas glyph
    std::uint16_t brush = 0;
    bool operator==(const GlyphQuad&) const = default;
};

// The quad of an atlas slot drawn at a whole-pixel pen x and a baseline y.
inline void set_atlas_quad(GlyphQuad& q, const AtlasSlot& slot, std::int32_t pixel_x, float pen_y,
                           std::uint32_t text_offset, std::uint16_t brush) {
    q.x = static_cast<float>(pixel_x + slot.left);
    q.y = base::round_half_away(pen_y) - static_cast<float>(slot.top);
    q.w = static_cast<float>(slot.w);
    q.h = static_cast<float>(slot.h);
    q.u = static_cast<float>(slot.x);
    q.v = static_cast<float>(slot.y + std::uint32_t{slot.page} * atlas::PAGE_SIDE);
    q.text_offset = text_offset;
    q.image = 0;
    q.brush = brush;
}
inline GlyphQuad atlas_quad(const AtlasSlot& slot, std::int32_t pixel_x, float pen_y,
                            std::uint32_t text_offset, std::uint16_t brush) {
    GlyphQuad q;
    set_atlas_quad(q, slot, pixel_x, pen_y, text_offset, brush);
    return q;
}
// Appends that quad, written in place: one written aside and copied in stalls the copy's
// wide loads on the narrow stores that made it.
inline void push_atlas_quad(std::vector<GlyphQuad>& out, const AtlasSlot& slot, std::int32_t pixel_x,
                            float pen_y, std::uint32_t text_offset, std::uint16_t brush) {
    set_atlas_quad(out.emplace_back(), slot, pixel_x, pen_y, text_offset, brush);
}

// What a glyph of a run needs of its run: the face, size, variation and synthesis.
struct RunFont {
    const font_collection::Face* face = nullptr;
    float size = 0.0f;                // pixels before the paint scale
    std::vector<std::int32_t> coords; // normalized variation coordinates, 2.14
    std::uint64_t variation_key = 0;  // 0 without variations
    std::uint8_t synthesis = 0;
    std::uint16_t brush = 0;
};
RunFont run_font(const paragraph::Run& run);

// Subpixel positioning of a pen x at a pixel size.
struct Subpixel {
    std::int32_t pixel_x = 0;
    std::uint8_t step = 0; // the key byte: offset in 1/60 px
};
std::uint32_t subpixel_steps(float size);
Subpixel subpixel(float size, float pen_x);
// As `subpixel` with the step count (1 to 5) already worked out by `subpixel_steps`.
Subpixel subpixel_in_steps(std::uint32_t steps, float pen_x);

// Stem darkening in pixels for a size. Text of every colour takes the same: the renderer shows
// coverage alike on light and dark grounds, so light text needs no more than dark.
double darkening(float size);

enum class EmitKind : std::uint8_t { Placed, Blank, Other };
struct EmitOutcome {
    EmitKind kind = EmitKind::Other;
    AtlasSlot slot;        // Placed
    std::uint8_t step = 0; // Placed and Blank
};

class Rasterizer;

// What every glyph of a run shares at one paint scale, worked out once for the run: the pixel
// size, the subpixel step count, the darkening and the key fields with their hash.
struct PreparedRun {
    const RunFont* font = nullptr;
    std::uint32_t steps = 5;
    double darkening = 0.0;
    atlas::GlyphKey key; // glyph and step are filled per glyph
    std::uint64_t shared_hash = 0;
    float size() const { return std::bit_cast<float>(key.size_bits); }
};

class GlyphCache {
  public:
    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Resolves one glyph at a pen position (paint coordinates, baseline y) and appends at most
    // one quad.
    EmitOutcome emit(const RunFont& run, std::uint32_t glyph, float pen_x, float pen_y,
                     std::uint32_t text_offset, float scale, std::vector<GlyphQuad>& out);
    // The same for many glyphs of one run: prepare the run once (it keeps a pointer to `run`,
    // and holds while the ink levels and render flags stay), then emit each glyph.
    PreparedRun prepare(const RunFont& run, float scale) const;
    EmitOutcome emit(const PreparedRun& run, std::uint32_t glyph, float pen_x, float pen_y,
                     std::uint32_t text_offset, std::vector<GlyphQuad>& out);
    // Start of frame: atlas upkeep, then the colour image trim.
    void begin_frame(std::uint32_t pinned);

    atlas::Atlas& atlas() { return atlas_; }
    const atlas::Atlas& atlas() const { return atlas_; }
    color_glyphs::ColorGlyphs& color() { return color_; }
    const color_glyphs::ColorGlyphs& color() const { return color_; }
    std::vector<std::uint8_t>& ink_levels() { return ink_; }
    std::uint8_t render_flags() const { return flags_; }
    void set_render_flags(std::uint8_t flags) { flags_ = flags; }
    grid_fit::FitMetricsCache& fit_metrics() { return fit_; }
    Rasterizer& rasterizer() { return *raster_; }

  private:
    atlas::Atlas atlas_;
    color_glyphs::ColorGlyphs color_;
    std::vector<std::uint8_t> ink_;
    std::uint8_t flags_ = ALL_RENDER_FLAGS;
    grid_fit::FitMetricsCache fit_;
    std::unique_ptr<Rasterizer> raster_;
};

} // namespace quarn::text::glyph_cache
