/*
 * Adjusts a colour's alpha so that blending in linear light comes close to the result of blending
 * sRGB-encoded values. A per-thread flag, set for the lifetime of a Scope, decides whether
 * for_blend does this or returns the colour as is.
 */
#include "quarn/quarn/theme/blend.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::theme {

namespace {

thread_local bool blend_flag = true;

float encode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f; }
float decode(float y) { return y <= 0.04045f ? y / 12.92f : std::pow((y + 0.055f) / 1.055f, 2.4f); }

} // namespace

bool blends_srgb() { return blend_flag; }

Scope::Scope(bool blend) : previous_(blend_flag) { blend_flag = blend; }
Scope::~Scope() { blend_flag = previous_; }

Color srgb_equivalent(Color c, Color b) {
    if (c.a >= 0.999f || c.a <= 0.0f)
        return c;
    const float cs[3] = {c.r, c.g, c.b};
    const float bs[3] = {b.r, b.g, b.b};
    const float w[3] = {0.2126f, 0.7152f, 0.0722f};
    float den = 0.0f, num = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float authored = c.a * encode(cs[i]);
        float under = (1.0f - c.a) * encode(bs[i]);
        float target = decode(authored + under);
        float d = cs[i] - bs[i];
        float dd = d * d;
        // Weighted least squares over the channels, since one alpha must serve all three. White at
        // 0.5 over black has target 0.214, so alpha becomes 0.214.
        den += w[i] * dd;
        float wd = w[i] * d;
        num += wd * (target - bs[i]);
    }
    Color out = c;
    // A colour equal to its backdrop gives den 0 and keeps its alpha.
    if (den > 1e-9f)
        out.a = std::clamp(num / den, 0.0f, 1.0f);
    return out;
}

Color for_blend(Color c, Color backdrop) { return blend_flag ? c : srgb_equivalent(c, backdrop); }

} // namespace quarn::theme
