#version 450
// One instanced quad per record: grown by the kind's margin, cut to a band window, turned
// for rotated glyphs, and placed in the target's clip space (y down).
#include "common.glsl"

layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 radii;
layout(location = 2) in vec4 fill;
layout(location = 3) in vec4 border;
layout(location = 4) in vec4 params;
layout(location = 5) in vec4 uv;
layout(location = 6) in vec4 clip;
layout(location = 7) in uvec4 fade;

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
    vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
    float kind = params.y;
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
