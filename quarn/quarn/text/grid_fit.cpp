#include "quarn/quarn/text/grid_fit.hpp"

#include "base/hash.hpp"

namespace quarn::text::grid_fit {

double GridFitMap::apply(double y) const { return y; }
std::optional<GridFitMetrics> grid_fit_metrics(FT_FaceRec_*, std::span<const std::int32_t>) { return {}; }
std::optional<double> char_outline_top(FT_FaceRec_*, double, std::span<const std::int32_t>, char32_t) {
    return {};
}
std::optional<GridFitMap> grid_fit_map(const GridFitMetrics&, double, double) { return {}; }
double zone_limit(const char*) { return 0; }

std::size_t FitKeyHash::operator()(const FitKey& k) const {
    base::SipHasher h;
    h.write_u64(k.font_id);
    h.write_u32(k.face_index);
    h.write_u64(k.variation_key);
    return static_cast<std::size_t>(h.finish());
}

} // namespace quarn::text::grid_fit
