/*
 * Picks and blends colour lanes in one pass: indices may repeat or reorder lanes, and t is not
 * clamped, so a value above 1 extrapolates past b.
 */
#include "quarn/kit/palette/palette.hpp"

#include "base/check.hpp"

namespace quarn_kit::palette {

Lanes mix_selected_channels(std::array<std::size_t, 4> indices, const Lanes& a, const Lanes& b, float t) {
    Lanes out{};
    for (std::size_t k = 0; k < 4; ++k) {
        std::size_t i = indices[k];
        KESTRIN_ASSERT(i <= 3, "a colour has four lanes");
        if (i == 3) {
            out[k] = a[3];
        } else {
            float step = (b[i] - a[i]) * t;
            out[k] = a[i] + step;
        }
    }
    return out;
}

} // namespace quarn_kit::palette
