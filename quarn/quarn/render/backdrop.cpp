/*
 * Works out, without touching the GPU, where a backdrop blur reads and what each of its passes
 * needs. A radius becomes two pyramid levels and a weight; a record's rectangle, widened by the
 * blur's reach, becomes a region with an aligned origin and a needed side. Once the caller has
 * settled one pyramid size for its records, passes() turns each plan into the uniforms of its
 * passes, so plans come first, then sizes, then passes.
 */
#include "quarn/quarn/render/backdrop.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/render/num.hpp"

namespace quarn::render::backdrop {

namespace {

// At least one step even for 0: 0 gives 64, 65 gives 128.
uint32_t round_up(uint32_t v) { return std::max<uint32_t>(1, (v + SIDE_STEP - 1) / SIDE_STEP) * SIDE_STEP; }

// NaN and negative radii blur as little as the first level does.
float sanitised(float radius) { return num::max(radius, 0.0f); }

} // namespace

// Blends by squared radius. A radius of 30 stops at hi = 4 (39.15) with lo = 3 (19.51), so the
// weight is (900 − 381) / (1533 − 381), about 0.45.
Levels levels(float radius) {
    const float r = num::clamp(radius, LEVEL_RADII.front(), LEVEL_RADII.back());
    int hi = 1;
    while (hi < LEVELS - 1 && r > LEVEL_RADII[size_t(hi)])
        ++hi;
    const int lo = hi - 1;
    const float a = LEVEL_RADII[size_t(lo)] * LEVEL_RADII[size_t(lo)];
    const float b = LEVEL_RADII[size_t(hi)] * LEVEL_RADII[size_t(hi)];
    return {lo, hi, std::clamp((r * r - a) / (b - a), 0.0f, 1.0f), r};
}

std::optional<Plan> plan(const Instance& record, uint32_t viewport_w, uint32_t viewport_h) {
    const float radius = sanitised(record.params.x);
    const Levels lv = levels(radius);
    // The reduction reaches about three radii out; the region holds all it reads.
    const float margin = num::min(radius, LEVEL_RADII[size_t(lv.hi)]) * 3 + 2;
    const float vw = float(viewport_w), vh = float(viewport_h);
    const F4 r{num::clamp(record.rect.x - margin, 0, vw), num::clamp(record.rect.y - margin, 0, vh),
               num::clamp(record.rect.x + record.rect.z + margin, 0, vw),
               num::clamp(record.rect.y + record.rect.w + margin, 0, vh)};
    // Written as negated comparisons so that a NaN edge also counts as empty.
    if (!(r.z > r.x) || !(r.w > r.y))
        return std::nullopt;
    // Aligned to the coarsest level's texels, so a panel that moves doesn't shimmer.
    const uint32_t step = 2u << lv.hi;
    // One texel of level k spans 2 << k window pixels; the division snaps the origin down to a
    // multiple of that.
    const uint32_t ox = num::to_u32(r.x) / step * step, oy = num::to_u32(r.y) / step * step;
    const auto need = [](float end, uint32_t origin) {
        return round_up(num::to_u32(std::ceil((end - float(origin)) / 2)));
    };
    return Plan{r, lv, ox, oy, need(r.z, ox), need(r.w, oy)};
}

uint32_t pyramid_side(uint32_t need, uint32_t current, uint32_t viewport) {
    // With a viewport side of 1920 the limit is 960 + 64 = 1024: a current side of 2048 drops to
    // 1024, or to the need if that is larger.
    const uint32_t most = round_up((viewport + 1) / 2) + SIDE_STEP;
    return std::max(need, std::min(current, most));
}

std::array<Pass, LEVELS + 1> passes(const Plan& plan, uint32_t side_w, uint32_t side_h, uint32_t viewport_w,
                                    uint32_t viewport_h) {
    const float ox = float(plan.origin_x), oy = float(plan.origin_y);
    const float ew = 2.0f * float(side_w), eh = 2.0f * float(side_h);
    const float vw = float(std::max(viewport_w, 1u)), vh = float(std::max(viewport_h, 1u));
    const F4 place{ox, oy, ew, eh};
    const F4& r = plan.region;
    std::array<Pass, LEVELS + 1> out;
    for (int k = 0; k < LEVELS; ++k) {
        // The weight goes to the first enlarging pass, the one that reads level hi.
        const float w = k == plan.levels.hi - 1 ? plan.levels.weight : 1.0f;
        out[size_t(k)] = Pass{F4{w, float(std::max(side_w >> k, 1u)), float(std::max(side_h >> k, 1u)), 0},
                              F4{(r.x - ox) / ew, (r.y - oy) / eh, (r.z - ox) / ew, (r.w - oy) / eh},
                              F4{1, 1, 0, 0}, place};
    }
    // The source here is the window-sized copy, so coordinates are divided by the viewport, not by
    // the pyramid's extent.
    out[LEVELS] = Pass{F4{1, float(side_w), float(side_h), 1}, F4{r.x / vw, r.y / vh, r.z / vw, r.w / vh},
                       F4{ew / vw, eh / vh, ox / vw, oy / vh}, place};
    return out;
}

} // namespace quarn::render::backdrop
