#version 450
// A video frame (BGRA, or NV12 in video or full range with the BT.601 or BT.709 matrix) placed,
// turned and mirrored inside its element, with the element's rounded corners and the frame's
// clip. Pictures drawn smaller are averaged over up to 8 × 8 taps in linear light.
#include "clip.glsl"
#include "video_common.glsl"

layout(set = 0, binding = 1) uniform sampler2D plane0;
layout(set = 0, binding = 2) uniform sampler2D plane1;

layout(location = 0) out vec4 out_colour;

vec3 decode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    if (u.color.z > 1.5)
        return c; // the target blends encoded values
    vec3 lin;
    for (int i = 0; i < 3; ++i) {
        float x = c[i];
        if (u.color.z < 0.5)
            lin[i] = x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
        else
            lin[i] = x < 0.081 ? x / 4.5 : pow((x + 0.099) / 1.099, 1.0 / 0.45);
    }
    return lin;
}

vec4 convert(vec4 s, vec2 cbcr) {
    if (u.color.x < 0.5)
        return vec4(decode(s.rgb) * s.a, s.a);
    float y = s.r;
    vec2 c = cbcr - 128.0 / 255.0;
    if (u.color.x < 1.5) {
        y = (y - 16.0 / 255.0) * (255.0 / 219.0);
        c = c * (255.0 / 224.0);
    }
    float kr = 0.299, kb = 0.114;
    if (u.color.y > 0.5) {
        kr = 0.2126;
        kb = 0.0722;
    }
    float r = y + 2.0 * (1.0 - kr) * c.y;
    float b = y + 2.0 * (1.0 - kb) * c.x;
    float g = (y - kr * r - kb * b) / (1.0 - kr - kb);
    return vec4(decode(vec3(r, g, b)), 1.0);
}

// A BGRA plane is bound as a BGRA texture: its samples come back as r, g, b, a.
vec4 sample_at(vec2 uv) {
    return convert(textureLod(plane0, uv, 0.0), textureLod(plane1, uv, 0.0).rg);
}

void main() {
    vec2 p = gl_FragCoord.xy + u.viewport.zw;
    vec2 local = p - u.image.xy;
    vec2 unit = local / u.image.zw;
    if (unit.x < 0.0 || unit.y < 0.0 || unit.x >= 1.0 || unit.y >= 1.0)
        discard;
    if (u.sampling.w > 0.5)
        local.x = u.image.z - local.x;
    mat2 m = mat2(u.orient.x, u.orient.z, u.orient.y, u.orient.w); // rows (a, b) and (c, d)
    vec2 size = vec2(abs(u.orient.x) * u.image.z + abs(u.orient.y) * u.image.w,
                     abs(u.orient.z) * u.image.z + abs(u.orient.w) * u.image.w);
    vec2 buffer_at = m * (local - u.image.zw * 0.5) + size * 0.5;
    vec2 uv = buffer_at / size;

    vec4 colour;
    if (u.sampling.x > 0.5) {
        ivec2 t = ivec2(floor(buffer_at));
        colour = convert(texelFetch(plane0, t, 0), texelFetch(plane1, t / 2, 0).rg);
    } else {
        vec2 ratio = u.sampling.yz / size;
        ivec2 taps = ivec2(clamp(ceil(ratio), vec2(1.0), vec2(8.0)));
        vec4 sum = vec4(0.0);
        for (int y = 0; y < taps.y; ++y)
            for (int x = 0; x < taps.x; ++x)
                sum += sample_at(uv + ((vec2(x, y) + 0.5) / vec2(taps) - 0.5) / size);
        colour = sum / float(taps.x * taps.y);
    }

    vec2 half_node = u.node.zw * 0.5;
    float coverage = clamp(0.5 - sd_rounded(p - u.node.xy - half_node, half_node, max(u.radii, vec4(0.0))), 0.0, 1.0);
    out_colour = colour * coverage * clip_alpha(p, u.clip, u.fade) * u.color.w;
}
