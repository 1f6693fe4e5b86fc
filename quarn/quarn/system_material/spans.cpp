#include "quarn/quarn/system_material/spans.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::system_material {

namespace {

// The renderer's continuous corner leaves each edge K·r from the corner (see the clip shader).
constexpr float CONTINUOUS_K = 1.52866483f;
constexpr float PI = 3.14159265f;

// Signed distance from the corner curve for a point q pixels inside both edges of the corner;
// negative inside. Written step for step as the clip shader computes it, so the window's
// outline and its drawn content round the same way.
float corner_distance(float qx, float qy, float r, bool continuous) {
    if (continuous) {
        float e = CONTINUOUS_K * r;
        float vx = e - qx;
        float vy = e - qy;
        if (vx <= 0.0f || vy <= 0.0f)
            return std::max(-qx, -qy);
        float u = std::atan2(vy, vx) * 4.0f / PI - 1.0f;
        float u2 = u * u;
        float len = std::sqrt(vx * vx + vy * vy);
        float poly = 0.30796609f - 0.07724354f * u2;
        poly = -0.37573161f + u2 * poly;
        poly = 1.14602295f + u2 * poly;
        return len - e * poly;
    }
    float ax = r - qx;
    float ay = r - qy;
    float inner = std::min(std::max(ax, ay), 0.0f);
    float ox = std::max(ax, 0.0f);
    float oy = std::max(ay, 0.0f);
    return inner + std::sqrt(ox * ox + oy * oy) - r;
}

} // namespace

void rounded_spans(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, float radius,
                   bool continuous, std::vector<Span>& out) {
    if (width == 0 || height == 0)
        return;
    float shorter = static_cast<float>(std::min(width, height)) * 0.5f;
    float r = std::isfinite(radius) ? std::clamp(radius, 0.0f, shorter) : 0.0f;
    // How far the curve reaches along each edge, in whole rows.
    float reach = continuous ? CONTINUOUS_K * r : r;
    std::uint32_t band = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(reach)), height / 2);
    std::uint32_t half_width = (width + 1) / 2;
    if (r <= 0.0f)
        band = 0;

    // The inset of each corner row: the first pixel whose centre lies inside. Inside both
    // edges the distance falls as x grows, so a binary search finds it.
    std::vector<std::uint32_t> insets(band);
    for (std::uint32_t row = 0; row < band; ++row) {
        float qy = static_cast<float>(row) + 0.5f;
        std::uint32_t lo = 0, hi = half_width;
        while (lo < hi) {
            std::uint32_t mid = lo + (hi - lo) / 2;
            float qx = static_cast<float>(mid) + 0.5f;
            if (corner_distance(qx, qy, r, continuous) <= 0.0f)
                hi = mid;
            else
                lo = mid + 1;
        }
        insets[row] = lo;
    }

    auto emit = [&](std::uint32_t first, std::uint32_t rows, std::uint32_t inset) {
        if (rows == 0 || 2 * inset >= width)
            return;
        out.push_back({x + static_cast<std::int32_t>(inset), y + static_cast<std::int32_t>(first),
                       width - 2 * inset, rows});
    };
    // Top corners, rows of one inset merged.
    for (std::uint32_t row = 0; row < band;) {
        std::uint32_t end = row + 1;
        while (end < band && insets[end] == insets[row])
            ++end;
        emit(row, end - row, insets[row]);
        row = end;
    }
    emit(band, height - 2 * band, 0);
    // Bottom corners mirror the top ones.
    for (std::uint32_t row = band; row > 0;) {
        std::uint32_t start = row - 1;
        while (start > 0 && insets[start - 1] == insets[row - 1])
            --start;
        emit(height - row, row - start, insets[row - 1]);
        row = start;
    }
}

} // namespace quarn::system_material
