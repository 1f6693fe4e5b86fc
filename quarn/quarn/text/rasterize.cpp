#include "quarn/quarn/text/rasterize.hpp"

namespace quarn::text::glyph_cache {

struct Rasterizer::State {};

Rasterizer::Rasterizer() : s_(std::make_unique<State>()) {}
Rasterizer::~Rasterizer() = default;
FT_FaceRec_* Rasterizer::face(const font_collection::Face&) { return nullptr; }
OutlineResult Rasterizer::outline_glyph(const GlyphRequest&, atlas::Atlas&, grid_fit::FitMetricsCache&,
                                        atlas::AtlasSlot&) {
    return OutlineResult::Failed;
}
std::vector<std::uint8_t> Rasterizer::coverage(const GlyphRequest&, grid_fit::FitMetricsCache&,
                                               std::uint32_t&, std::uint32_t&, std::int32_t&, std::int32_t&) {
    return {};
}
std::optional<ColorGlyph> Rasterizer::color_glyph(const GlyphRequest&) { return {}; }

} // namespace quarn::text::glyph_cache
