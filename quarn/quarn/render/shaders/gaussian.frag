#version 450
// One pass of a layer blur: a separable Gaussian along one axis (MODE 0), an exact area
// reduction (MODE 2) or an enlargement (MODE 3). Texels outside the source's used size read
// as transparent, whatever size the texture was rounded up to.

layout(constant_id = 0) const int MODE = 0;
// Additive groups may hold values above 1: each texel is clamped before it is filtered.
layout(constant_id = 1) const bool ADDITIVE = false;

layout(set = 0, binding = 0) uniform sampler2D source; // linear filtering
layout(set = 0, binding = 1) uniform Uniforms {
    vec4 unused_config;  // the same as the push constants below
    vec4 unused_mapping;
    vec4 taps[128]; // x offset in texels, y weight
};
// Loop bounds come from push constants: lavapipe specialises shaders on uniform values that
// steer loops and reads them wrongly from a uniform buffer updated in the same submission.
layout(push_constant) uniform Pass {
    vec4 config;  // source width and height in texels, axis (z > 0.5 vertical), tap count
    vec4 mapping; // source texels per target texel
};

layout(location = 0) out vec4 out_colour;

vec4 texel(ivec2 t) {
    if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, ivec2(config.xy))))
        return vec4(0.0);
    vec4 c = texelFetch(source, t, 0);
    return ADDITIVE ? clamp(c, 0.0, 1.0) : c;
}

// Bilinear at q (texel centres at k + 0.5) with a transparent border.
vec4 sample_at(vec2 q) {
    vec2 size = config.xy;
    if (ADDITIVE) {
        vec2 a = q - 0.5;
        vec2 base = floor(a);
        vec2 f = a - base;
        ivec2 t = ivec2(base);
        return mix(mix(texel(t), texel(t + ivec2(1, 0)), f.x), mix(texel(t + ivec2(0, 1)), texel(t + ivec2(1, 1)), f.x),
                   f.y);
    }
    vec2 c = clamp(q, vec2(0.5), size - 0.5);
    vec2 w = clamp(q + 0.5, 0.0, 1.0) * clamp(size + 0.5 - q, 0.0, 1.0);
    return texture(source, c / vec2(textureSize(source, 0))) * (w.x * w.y);
}

void main() {
    vec2 p = gl_FragCoord.xy;
    if (MODE == 2) {
        // Every source texel under the footprint, weighted by how much of it is covered.
        vec2 lo = (p - 0.5) * mapping.xy;
        vec2 hi = (p + 0.5) * mapping.xy;
        ivec2 a = ivec2(floor(lo));
        ivec2 b = ivec2(ceil(hi));
        vec4 sum = vec4(0.0);
        for (int y = a.y; y < b.y; ++y) {
            float oy = min(hi.y, float(y + 1)) - max(lo.y, float(y));
            for (int x = a.x; x < b.x; ++x) {
                float ox = min(hi.x, float(x + 1)) - max(lo.x, float(x));
                sum += texel(ivec2(x, y)) * (ox * oy);
            }
        }
        out_colour = sum / (mapping.x * mapping.y);
    } else if (MODE == 3) {
        out_colour = sample_at(p * mapping.xy);
    } else {
        vec2 axis = config.z > 0.5 ? vec2(0.0, 1.0) : vec2(1.0, 0.0);
        int n = int(config.w);
        vec4 colour = sample_at(p) * taps[0].y;
        for (int i = 1; i < n; ++i)
            colour += (sample_at(p + taps[i].x * axis) + sample_at(p - taps[i].x * axis)) * taps[i].y;
        out_colour = colour;
    }
}
