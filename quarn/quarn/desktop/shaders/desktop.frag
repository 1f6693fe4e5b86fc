#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The compositor's fragments, one entry per define: the backdrop copied, a window with
// rounded corners (FS_WINDOW_SHADOW: over its shadow), its shadow's quarter-resolution mask, the
// mask blurred along x then y, and the shadow drawn from the blurred mask. Window texels are
// premultiplied.
layout(set = 0, binding = 0) uniform W {
    vec2 origin;
    vec2 size;
    vec2 out_size;
    vec2 shadow_offset;
    vec2 mask_size;
    float radius;
    float pad;
    float sigma;
    float opacity;
    vec2 reserved;
} w;
layout(set = 0, binding = 1) uniform texture2D source;
// Linear and clamped to the edge for the shadow; with a transparent border for the mask.
layout(set = 0, binding = 2) uniform sampler filtering;
// The window's blurred shadow mask, under the window.
layout(set = 0, binding = 3) uniform texture2D shadow_mask;
layout(location = 0) out vec4 colour;

const float DOWN = 4.0;

// Signed distance from p (window pixels) to the window's rounded rectangle.
float rounded(vec2 p) {
    vec2 half_size = w.size * 0.5;
    float r = min(w.radius, min(half_size.x, half_size.y));
    vec2 d = abs(p - half_size) - half_size + r;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - r;
}

// A texel of the mask; outside the texture adds nothing.
float mask_at(ivec2 q, ivec2 size) {
    return all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size)) ? texelFetch(source, q, 0).r : 0.0;
}

// A Gaussian along one axis, reaching 3σ. The weights exp(-k²/2σ²) are made step by step, from
// the centre out, with two exp() a fragment instead of one a tap: the step from k to k + 1 is
// exp(-(2k + 1)/2σ²), which shrinks by exp(-1/σ²) each time. Texels outside the texture still
// count in the weights' total.
float blur(ivec2 along) {
    float sigma = max(w.sigma, 0.5);
    int radius = int(ceil(3.0 * sigma));
    ivec2 at = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(source, 0);
    float step = exp(-1.0 / (2.0 * sigma * sigma));
    float shrink = step * step;
    float weight = 1.0;
    float sum = mask_at(at, size), total = 1.0;
    for (int k = 1; k <= radius; ++k) {
        weight *= step;
        step *= shrink;
        total += 2.0 * weight;
        sum += weight * (mask_at(at + along * k, size) + mask_at(at - along * k, size));
    }
    return sum / total;
}

// How much of the window covers the pixel whose top-left is q.
float coverage(vec2 q) { return clamp(0.5 - rounded(q + 0.5), 0.0, 1.0); }

// The shadow's alpha at an output pixel, from its blurred mask.
float shadow_at(texture2D mask, vec2 pixel) {
    vec2 uv = ((pixel - w.origin - w.shadow_offset + vec2(w.pad)) / DOWN) / w.mask_size;
    return texture(sampler2D(mask, filtering), uv).r * w.opacity;
}

void main() {
    vec2 pixel = gl_FragCoord.xy;
#if defined(FS_BACKDROP)
    colour = texelFetch(source, ivec2(pixel), 0);
#elif defined(FS_WINDOW) || defined(FS_WINDOW_SHADOW)
    vec2 p = pixel - w.origin;
    colour = texelFetch(source, ivec2(floor(p)), 0) * clamp(0.5 - rounded(p), 0.0, 1.0);
#if defined(FS_WINDOW_SHADOW)
    // The window over its shadow here, then both over what is drawn: the same as the shadow over
    // what is drawn and the window over that, in one blend.
    colour.a += (1.0 - colour.a) * shadow_at(shadow_mask, pixel);
#endif
#elif defined(FS_MASK)
    // The 16 window pixels under the mask texel, four at a time: a gather at the corner four
    // pixels share reads their alphas, (q + (0, 1), q + (1, 1), q + (1, 0), q). The sampler's
    // border is transparent, so pixels outside the window add nothing.
    vec2 base = floor(pixel) * DOWN - vec2(w.pad);
    float sum = 0.0;
    for (int y = 0; y < 4; y += 2)
        for (int x = 0; x < 4; x += 2) {
            vec2 q = base + vec2(x, y);
            vec4 a = textureGather(sampler2D(source, filtering), (q + 1.0) / w.size, 3);
            sum += a.w * coverage(q) + a.z * coverage(q + vec2(1, 0)) + a.x * coverage(q + vec2(0, 1)) +
                   a.y * coverage(q + vec2(1, 1));
        }
    colour = vec4(sum / 16.0);
#elif defined(FS_BLUR_X)
    colour = vec4(blur(ivec2(1, 0)));
#elif defined(FS_BLUR_Y)
    colour = vec4(blur(ivec2(0, 1)));
#elif defined(FS_SHADOW)
    colour = vec4(0, 0, 0, shadow_at(source, pixel));
#endif
}
