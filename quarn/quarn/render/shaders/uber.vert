#version 450
// One instanced quad per record: grown by the kind's margin, cut to a band window, turned
// for rotated glyphs, and placed in the target's clip space (y down).
#include "common.glsl"

layout(location = 0) in vec4 in_rect;
layout(location = 1) in vec4 in_radii;
layout(location = 2) in vec4 in_fill;
layout(location = 3) in vec4 in_border;
layout(location = 4) in vec4 params;
layout(location = 5) in vec4 in_uv;
layout(location = 6) in vec4 clip;
layout(location = 7) in uvec4 fade;

#ifdef SPRINGS
// Built with SPRINGS: each instance follows a node whose x, y and opacity run along spring
// curves sampled at the time in `globals.pad` (whole seconds, fraction).
struct Track {
    vec4 abcd;
    vec2 rates;
    float goal;
    uint kind;
    vec2 start;
    float duration;
    float pad;
};
struct Node {
    Track x;
    Track y;
    Track opacity;
};
layout(std430, set = 1, binding = 0) readonly buffer Nodes { Node nodes[]; };
layout(std430, set = 1, binding = 1) readonly buffer Ids { uint ids[]; };

// The motion engine's exponential, so over-damped coefficients that nearly cancel agree with
// the curve the engine computed.
float engine_exp(float x) {
    if (x < -87.0)
        return 0.0;
    x = min(x, 88.0);
    float v = x * 1.442695;
    float n = trunc(v);
    float f = v - n;
    if (f >= 0.5)
        n += 1.0;
    else if (f <= -0.5)
        n -= 1.0;
    float r = fma(n, -0.69314575, x);
    r = fma(n, -1.4286068e-6, r);
    float r2 = r * r;
    float p = fma(r, 0.008333334, 0.041666668);
    p = fma(r2, 0.0013888889, p);
    float q = fma(r, 0.16666667, 0.5);
    p = fma(r2, p, q);
    return fma(r2, p, r + 1.0) * exp2(n);
}

float sample_track(Track tr) {
    // Whole seconds are subtracted as integers: times days from the epoch keep their fraction.
    float whole = float(int(globals.pad.x) - int(tr.start.x));
    float t = max(whole + (globals.pad.y - tr.start.y), 0.0);
    if (tr.kind == 0u || t >= tr.duration)
        return tr.goal;
    if (tr.kind == 1u) {
        float e = exp(-tr.rates.x * t);
        return tr.goal + e * (tr.abcd.x * cos(tr.rates.y * t) + tr.abcd.y * sin(tr.rates.y * t));
    }
    if (tr.kind == 2u)
        return tr.goal + (tr.abcd.x + tr.abcd.y * t) * exp(-tr.rates.x * t);
    return tr.goal + tr.abcd.x * engine_exp(tr.abcd.z * t) + tr.abcd.y * engine_exp(tr.abcd.w * t);
}
#endif

// Every operation that places a vertex keeps its written order, unfused.
precise gl_Position;

layout(location = 0) out vec2 v_p;
layout(location = 1) flat out vec4 v_rect;
layout(location = 2) flat out vec4 v_radii;
layout(location = 3) flat out vec4 v_fill;
layout(location = 4) flat out vec4 v_border;
layout(location = 5) flat out vec4 v_params;
layout(location = 6) flat out vec4 v_uv;
layout(location = 7) flat out vec4 v_clip;
layout(location = 8) flat out uvec4 v_fade;

void main() {
    vec4 rect = in_rect, radii = in_radii, fill = in_fill, border = in_border, uv = in_uv;
    vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
    float kind = params.y;
#ifdef SPRINGS
    {
        Node node = nodes[ids[gl_InstanceIndex]];
        vec2 offset = vec2(sample_track(node.x), sample_track(node.y));
        float alpha = clamp(sample_track(node.opacity), 0.0, 1.0);
        rect.xy += offset;
        fill *= alpha;
        border *= alpha;
        if (kind > 3.5 && kind < 4.5)
            uv *= alpha; // the gradient's other colour
        if (kind > 4.5 && kind < 6.5)
            radii += vec4(offset, offset); // a stroke's or a triangle's corners
        if (kind > 5.5 && kind < 6.5)
            uv.xy += offset;
    }
#endif
    float margin = 1.0 + 2.0 * params.z;
    if (kind > 0.5 && kind < 1.5)
        margin = 1.0 + 3.0 * params.z;
    else if (kind > 1.5 && kind < 2.5)
        margin = 0.0;
    else if ((kind > 2.5 && kind < 3.5) || (kind > 4.5 && kind < 10.5))
        margin = 1.0;
    vec2 lo = rect.xy - margin;
    vec2 hi = lo + rect.zw + 2.0 * margin;
    // Scope ends are never shaded; effect and backdrop slots are drawn by their own passes
    // (built from this source with BACKDROP for the backdrop blur's panel).
#ifndef BACKDROP
    if (kind > 11.5 || (kind > 8.5 && kind < 9.5))
        hi = lo;
#endif
    if (kind < 1.5 && uv.z < 0.0) {
        vec2 wlo = rect.xy + uv.xy;
        vec2 whi = rect.xy + vec2(-uv.z, uv.w);
        lo = max(lo, wlo);
        hi = max(min(hi, whi), lo);
    }
    precise vec2 p = mix(lo, hi, corner);
    vec2 screen = p;
    if (kind > 1.5 && kind < 2.5 && params.x != 0.0) {
        vec2 c = rect.xy + rect.zw * 0.5;
        float s = sin(params.x), co = cos(params.x);
        vec2 d = p - c;
        screen = c + vec2(co * d.x - s * d.y, s * d.x + co * d.y);
    } else if (kind > 7.5 && kind < 8.5 && border.y != 0.0) {
        // A turned layer composite: its quad turns about the pivot.
        vec2 c = border.zw;
        float s = sin(border.y), co = cos(border.y);
        vec2 d = p - c;
        screen = c + vec2(co * d.x - s * d.y, s * d.x + co * d.y);
    }
    vec2 size = projection.z > 0.0 ? projection.zw : globals.viewport;
    vec2 local = screen - projection.xy;
    gl_Position = vec4(local.x / size.x * 2.0 - 1.0, local.y / size.y * 2.0 - 1.0, 0.0, 1.0);
    v_p = p;
    v_rect = rect;
    v_radii = radii;
    v_fill = fill;
    v_border = border;
    v_params = params;
    v_uv = uv;
    v_clip = clip;
    v_fade = fade;
}
