#version 450
// A backdrop blur's panel: the blurred backdrop inside the record's rounded rectangle, cut
// by its clip and faded by its opacity.
#include "common.glsl"
#include "clip.glsl"

layout(set = 1, binding = 0) uniform sampler2D blurred; // the pyramid's enlarged level 0

layout(push_constant) uniform Pass {
    vec4 w;
    vec4 region;
    vec4 map;
    vec4 place; // the pyramid's window in target pixels: origin xy, extent zw
} pass;

layout(location = 0) in vec2 v_p;
layout(location = 1) flat in vec4 rect;
layout(location = 2) flat in vec4 radii;
layout(location = 3) flat in vec4 fill;
layout(location = 4) flat in vec4 border;
layout(location = 5) flat in vec4 params;
layout(location = 6) flat in vec4 uv;
layout(location = 7) flat in vec4 clip;
layout(location = 8) flat in uvec4 fade;

layout(location = 0) out vec4 out_colour;

void main() {
    vec2 pixel = gl_FragCoord.xy + projection.xy;
    vec2 half_size = rect.zw * 0.5;
    vec2 centre = rect.xy + half_size;
    precise float coverage =
        clamp(0.5 - sd_rounded(v_p - centre, half_size, radii), 0.0, 1.0) * clip_alpha(v_p, clip, fade) * fill.a;
    precise vec4 result = texture(blurred, (pixel - pass.place.xy) / pass.place.zw) * coverage;
    out_colour = result;
}
