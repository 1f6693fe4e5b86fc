#version 450
#extension GL_EXT_samplerless_texture_functions : require
// The compositor's fragments, one entry per define: the backdrop copied, a window with
// rounded corners (FS_WINDOW_SHADOW: over its shadow), the window's inside, where it covers
// every pixel whole (FS_WINDOW_INSIDE; FS_WINDOW_INSIDE_SHADOW: over its shadow), its shadow's quarter-resolution mask (of its
// coverage alone when it is opaque: FS_MASK_OPAQUE), the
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

// The mask and its horizontal blur are kept four rows to a texel, one row a channel, so one
// fetch reads four rows: texel (x, j) holds rows 4j to 4j + 3 of column x. Rows past the
// mask's last are 0. The vertical blur writes the mask as it is, one row a texel.

// A texel of the four-row mask; outside the texture adds nothing.
vec4 rows_at(ivec2 q, ivec2 size) {
    return all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size)) ? texelFetch(source, q, 0) : vec4(0.0);
}

// The Gaussian's reach: 3σ, σ at least half a texel.
float blur_sigma() { return max(w.sigma, 0.5); }
int blur_radius(float sigma) { return int(ceil(3.0 * sigma)); }

// The weights exp(-k²/2σ²) are made step by step rather than with an exp() a tap: the step
// from k to k + 1 is exp(-(2k + 1)/2σ²), which shrinks by exp(-1/σ²) each time.
// Their total from -radius to radius; texels outside the texture count in it too.
float blur_total(float sigma, int radius) {
    float step = exp(-1.0 / (2.0 * sigma * sigma));
    float shrink = step * step;
    float weight = 1.0, total = 1.0;
    for (int k = 1; k <= radius; ++k) {
        weight *= step;
        step *= shrink;
        total += 2.0 * weight;
    }
    return total;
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
#elif defined(FS_WINDOW_INSIDE) || defined(FS_WINDOW_INSIDE_SHADOW)
    colour = texelFetch(source, ivec2(floor(pixel - w.origin)), 0);
#if defined(FS_WINDOW_INSIDE_SHADOW)
    colour.a += (1.0 - colour.a) * shadow_at(shadow_mask, pixel);
#endif
#elif defined(FS_WINDOW) || defined(FS_WINDOW_SHADOW)
    vec2 p = pixel - w.origin;
    colour = texelFetch(source, ivec2(floor(p)), 0) * clamp(0.5 - rounded(p), 0.0, 1.0);
#if defined(FS_WINDOW_SHADOW)
    // The window over its shadow here, then both over what is drawn: the same as the shadow over
    // what is drawn and the window over that, in one blend.
    colour.a += (1.0 - colour.a) * shadow_at(shadow_mask, pixel);
#endif
#elif defined(FS_MASK_OPAQUE)
    // An opaque window's mask is its coverage alone: pixels outside the window cover nothing.
    ivec2 at = ivec2(pixel);
    for (int c = 0; c < 4; ++c) {
        int row = at.y * 4 + c;
        vec2 base = vec2(at.x, row) * DOWN - vec2(w.pad);
        float sum = 0.0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                sum += coverage(base + vec2(x, y));
        colour[c] = row < int(w.mask_size.y) ? sum / 16.0 : 0.0;
    }
#elif defined(FS_MASK)
    // Rows 4j to 4j + 3 of the mask. Each mask texel is the 16 window pixels under it, four at
    // a time: a gather at the corner four pixels share reads their alphas, (q + (0, 1),
    // q + (1, 1), q + (1, 0), q). The sampler's border is transparent, so pixels outside the
    // window add nothing.
    ivec2 at = ivec2(pixel);
    for (int c = 0; c < 4; ++c) {
        int row = at.y * 4 + c;
        vec2 base = vec2(at.x, row) * DOWN - vec2(w.pad);
        float sum = 0.0;
        for (int y = 0; y < 4; y += 2)
            for (int x = 0; x < 4; x += 2) {
                vec2 q = base + vec2(x, y);
                vec4 a = textureGather(sampler2D(source, filtering), (q + 1.0) / w.size, 3);
                sum += a.w * coverage(q) + a.z * coverage(q + vec2(1, 0)) + a.x * coverage(q + vec2(0, 1)) +
                       a.y * coverage(q + vec2(1, 1));
            }
        colour[c] = row < int(w.mask_size.y) ? sum / 16.0 : 0.0;
    }
#elif defined(FS_BLUR_X)
    // Along x, four rows at once, from the centre out.
    float sigma = blur_sigma();
    int radius = blur_radius(sigma);
    ivec2 at = ivec2(pixel);
    ivec2 size = textureSize(source, 0);
    float step = exp(-1.0 / (2.0 * sigma * sigma));
    float shrink = step * step;
    float weight = 1.0;
    vec4 sum = rows_at(at, size);
    for (int k = 1; k <= radius; ++k) {
        weight *= step;
        step *= shrink;
        sum += weight * (rows_at(at + ivec2(k, 0), size) + rows_at(at - ivec2(k, 0), size));
    }
    colour = sum / blur_total(sigma, radius);
#elif defined(FS_BLUR_Y)
    // Along y, from the four-row texels that hold rows y - radius to y + radius, top down: k is
    // the row's offset from y, starting up to 3 rows above the reach, whose rows weigh 0.
    float sigma = blur_sigma();
    int radius = blur_radius(sigma);
    ivec2 at = ivec2(pixel);
    ivec2 size = textureSize(source, 0);
    int first = (at.y - radius) >> 2; // rounds down
    int k = first * 4 - at.y;
    float spread = 1.0 / (2.0 * sigma * sigma);
    float weight = exp(-float(k * k) * spread);
    float step = exp(-float(2 * k + 1) * spread);
    float shrink = exp(-2.0 * spread);
    float sum = 0.0;
    int blocks = (2 * radius + 7) / 4;
    for (int b = 0; b < blocks; ++b) {
        vec4 rows = rows_at(ivec2(at.x, first + b), size);
        for (int c = 0; c < 4; ++c) {
            sum += abs(k) <= radius ? weight * rows[c] : 0.0;
            weight *= step;
            step *= shrink;
            ++k;
        }
    }
    colour = vec4(sum / blur_total(sigma, radius));
#elif defined(FS_SHADOW)
    colour = vec4(0, 0, 0, shadow_at(source, pixel));
#endif
}
