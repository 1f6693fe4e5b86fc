#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The compositor's fragments, one entry per define: the backdrop copied, a window with
// rounded corners, its shadow's quarter-resolution mask, the mask blurred along x then y, and
// the shadow drawn from the blurred mask. Window texels are premultiplied.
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
layout(set = 0, binding = 2) uniform sampler linear;
layout(location = 0) out vec4 colour;

const float DOWN = 4.0;

// Signed distance from p (window pixels) to the window's rounded rectangle.
float rounded(vec2 p) {
    vec2 half_size = w.size * 0.5;
    float r = min(w.radius, min(half_size.x, half_size.y));
    vec2 d = abs(p - half_size) - half_size + r;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - r;
}

float blur(vec2 along) {
    float sigma = max(w.sigma, 0.5);
    int radius = int(ceil(3.0 * sigma));
    ivec2 at = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(source, 0);
    float sum = 0.0, total = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        float weight = exp(-float(k * k) / (2.0 * sigma * sigma));
        ivec2 q = at + ivec2(along) * k;
        total += weight;
        // Outside the texture adds nothing but still counts.
        if (all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size)))
            sum += weight * texelFetch(source, q, 0).r;
    }
    return sum / total;
}

void main() {
    vec2 pixel = gl_FragCoord.xy;
#if defined(FS_BACKDROP)
    colour = texelFetch(source, ivec2(pixel), 0);
#elif defined(FS_WINDOW)
    vec2 p = pixel - w.origin;
    colour = texelFetch(source, ivec2(floor(p)), 0) * clamp(0.5 - rounded(p), 0.0, 1.0);
#elif defined(FS_MASK)
    vec2 base = floor(pixel) * DOWN - vec2(w.pad);
    float sum = 0.0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            vec2 q = base + vec2(x, y);
            if (all(greaterThanEqual(q, vec2(0))) && all(lessThan(q, w.size)))
                sum += texelFetch(source, ivec2(q), 0).a * clamp(0.5 - rounded(q + 0.5), 0.0, 1.0);
        }
    colour = vec4(sum / 16.0);
#elif defined(FS_BLUR_X)
    colour = vec4(blur(vec2(1, 0)));
#elif defined(FS_BLUR_Y)
    colour = vec4(blur(vec2(0, 1)));
#elif defined(FS_SHADOW)
    vec2 uv = ((pixel - w.origin - w.shadow_offset + vec2(w.pad)) / DOWN) / w.mask_size;
    colour = vec4(0, 0, 0, texture(sampler2D(source, linear), uv).r * w.opacity);
#endif
}
