#pragma once
// The glyph rasteriser: FreeType faces opened from the collection's font data, outlines
// prepared in f64 and filled by FreeType's smooth rasteriser into the atlas, and colour glyphs
// rendered to RGBA images.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quarn/quarn/text/atlas.hpp"
#include "quarn/quarn/text/color_glyphs.hpp"
#include "quarn/quarn/text/grid_fit.hpp"

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct FT_Outline_;

namespace quarn::text::font_collection {
struct Face;
}

namespace quarn::text::glyph_cache {

struct GlyphRequest {
    const font_collection::Face* face = nullptr;
    std::span<const std::int32_t> coords; // normalized, 2.14
    std::uint64_t variation_key = 0;
    std::uint32_t glyph = 0;
    float size = 0.0f;      // pixels
    float offset = 0.0f;    // subpixel x offset in pixels
    double darkening = 0.0; // pixels
    std::uint8_t synthesis = 0;
    std::uint8_t render_flags = 0;
};

enum class OutlineResult : std::uint8_t { Blank = 0, Placed = 1, Failed = 2 };

struct ColorGlyph {
    std::int32_t left = 0;
    std::int32_t top = 0;
    color_glyphs::ColorImageRc image;
};

// Sets a FreeType face to normalized variation coordinates (2.14); none: the default instance.
void set_variation(FT_FaceRec_* face, std::span<const std::int32_t> coords);

// Fills `mask` (w × h bytes, rows packed) with the outline's 8-bit coverage by FreeType's smooth
// rasteriser, adding to what it holds; false when FreeType refuses the outline.
bool fill_coverage(FT_LibraryRec_* lib, FT_Outline_& outline, std::uint8_t* mask, std::uint32_t w,
                   std::uint32_t h);

class Rasterizer {
  public:
    Rasterizer();
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // The FreeType face of a collection face (opened once), or null.
    FT_FaceRec_* face(const font_collection::Face& face);
    // The glyph's coverage placed in the atlas. `fit` supplies grid-fit metrics.
    OutlineResult outline_glyph(const GlyphRequest& req, atlas::Atlas& atlas, grid_fit::FitMetricsCache& fit,
                                atlas::AtlasSlot& slot);
    // The glyph's w × h coverage with its offsets from the pen; empty when it covers nothing.
    // `failed`: the face or the glyph could not be read, or the mask would not fit a page.
    std::vector<std::uint8_t> coverage(const GlyphRequest& req, grid_fit::FitMetricsCache& fit,
                                       std::uint32_t& w, std::uint32_t& h, std::int32_t& left,
                                       std::int32_t& top, bool& failed);
    // A colour glyph as a straight-alpha image at the pixel size; none when the face has no
    // colour data for it.
    std::optional<ColorGlyph> color_glyph(const GlyphRequest& req);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace quarn::text::glyph_cache
