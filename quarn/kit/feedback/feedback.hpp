#pragma once
// An indeterminate loading indicator: twelve dots on a 4 × 4 grid (the corners left out)
// whose opacities pulse out of step.

#include <optional>

#include "quarn/kit/kit/kit.hpp"
#include "quarn/quarn/el/el.hpp"

namespace quarn_kit::feedback {

struct Spinner {
    std::optional<quarn::color::Color> color{}; // none: the kit's `legacy_text_base`
    float size = 16.0f;                         // the square's side, points

    quarn::el::El build(const kit::Kit& kit) &&;
};

// Dot i's pulse: seconds per cycle and before the first.
double dot_period(unsigned i);
double dot_delay(unsigned i);

} // namespace quarn_kit::feedback
