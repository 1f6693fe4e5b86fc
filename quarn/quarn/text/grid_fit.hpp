#pragma once
// Vertical grid fitting at small whole-pixel sizes: the x-height and cap height of a TrueType
// font are carried to whole pixels by a continuous five-piece map of y. x never moves.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

struct FT_FaceRec_;

namespace quarn::text::grid_fit {

struct GridFitMetrics {
    double units_per_em = 0;
    double x_top = 0;      // top of U+006F's outline, font units
    double cap_top = 0;    // top of U+0058's outline
    double y_max = 0;      // head.yMax
    double zone_limit = 0; // bound on the baseline zone, font units; 0: none
    bool operator==(const GridFitMetrics&) const = default;
};

// Pixels, y up from the baseline.
struct GridFitMap {
    double zone_top = 0;
    double x_edge = 0;
    double x_target = 0;
    double cap_zone_start = 0;
    double cap_zone_target = 0;
    double cap_edge = 0;
    double cap_target = 0;
    double low_scale = 0;
    double mid_scale = 0;
    double high_scale = 0;

    double apply(double y) const;
};

// The font's fit metrics at normalized variation coordinates (2.14); none when the face can't
// be fitted (no glyf or head table, no outline for o or X).
std::optional<GridFitMetrics> grid_fit_metrics(FT_FaceRec_* face, std::span<const std::int32_t> coords);
// The highest point of a character's unhinted outline, in font units.
std::optional<double> char_outline_top(FT_FaceRec_* face, double units_per_em,
                                       std::span<const std::int32_t> coords, char32_t c);
// The map for a whole pixel size from 7 to 18 and a darkening in pixels; none otherwise.
std::optional<GridFitMap> grid_fit_map(const GridFitMetrics& m, double size, double darkening);
// The zone limit a PostScript name asks for.
double zone_limit(std::string_view postscript_name);

struct FitKey {
    std::uint64_t font_id = 0;
    std::uint32_t face_index = 0;
    std::uint64_t variation_key = 0;
    bool operator==(const FitKey&) const = default;
};
struct FitKeyHash {
    std::size_t operator()(const FitKey& k) const;
};

inline constexpr std::size_t FIT_CACHE_LIMIT = 256;

// Metrics per face and variation instance, absent results included; emptied whole when a new
// key arrives at the limit.
class FitMetricsCache {
  public:
    template <class Measure>
    const std::optional<GridFitMetrics>& get(const FitKey& key, Measure&& measure) {
        if (auto it = map_.find(key); it != map_.end())
            return it->second;
        if (map_.size() >= FIT_CACHE_LIMIT)
            map_.clear();
        return map_.emplace(key, measure()).first->second;
    }
    std::size_t size() const { return map_.size(); }
    bool contains(const FitKey& key) const { return map_.count(key) != 0; }

  private:
    std::unordered_map<FitKey, std::optional<GridFitMetrics>, FitKeyHash> map_;
};

} // namespace quarn::text::grid_fit

namespace quarn::text {
using grid_fit::char_outline_top;
using grid_fit::grid_fit_map;
using grid_fit::grid_fit_metrics;
} // namespace quarn::text
