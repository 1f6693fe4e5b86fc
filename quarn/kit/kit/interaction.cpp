/*
 * Runs an element through a list of modifiers and blends one translucent colour over another.
 */
#include "quarn/kit/kit/interaction.hpp"

namespace quarn_kit {

El apply_modifiers(Modifiers modifiers, El e, bool apply) {
    if (!apply)
        return e;
    // Order matters: each modifier receives the element the previous one returned.
    for (Modifier& m : modifiers)
        e = std::move(m)(std::move(e));
    return e;
}

Color composite(Color o, Color f) {
    const float a = o.a + f.a * (1.0f - o.a);
    // Both colours are fully transparent; returning here avoids dividing by zero below.
    if (a <= 0.0f)
        return Color{0, 0, 0, 0};
    const float k = 1.0f - o.a;
    return Color{(o.r * o.a + f.r * f.a * k) / a, (o.g * o.a + f.g * f.a * k) / a,
                 (o.b * o.a + f.b * f.a * k) / a, a};
}

} // namespace quarn_kit
