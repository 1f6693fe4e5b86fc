#version 450
// The compositor's vertices: one triangle over the whole target (VS_FULL), two over a window
// (VS_WINDOW), or eight over the part of its shadow's padded, dropped rectangle that lies
// outside the window (VS_SHADOW), as far as the shadow reaches: four bands around it, since the
// window draws the shadow under itself. A window can be drawn in two parts: the squares its rounded corners cut into
// (VS_CORNERS), and the rest, its inside (VS_INSIDE), where it covers every pixel whole. Positions are output pixels turned to clip space with y pointing down.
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

const vec2 CORNERS[6] = vec2[](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));

void main() {
#if defined(VS_FULL)
    const vec2 full[3] = vec2[](vec2(-1, -1), vec2(3, -1), vec2(-1, 3));
    gl_Position = vec4(full[gl_VertexIndex], 0, 1);
#else
#if defined(VS_WINDOW)
    vec2 p = w.origin + CORNERS[gl_VertexIndex] * w.size;
#elif defined(VS_CORNERS) || defined(VS_INSIDE)
    // Only pixels within c of two edges at once can be partly covered: c is the corners' radius
    // rounded up. The composer splits a window only when the squares don't overlap.
    vec2 half_size = w.size * 0.5;
    float c = ceil(min(w.radius, min(half_size.x, half_size.y)));
    vec2 lo, hi;
    int part = gl_VertexIndex / 6;
#if defined(VS_CORNERS)
    lo = vec2((part & 1) != 0 ? w.size.x - c : 0.0, (part & 2) != 0 ? w.size.y - c : 0.0);
    hi = lo + vec2(c);
#else
    // The full-width band between the corners' rows, then the strips above and below it.
    if (part == 0) {
        lo = vec2(0.0, c);
        hi = w.size - vec2(0.0, c);
    } else if (part == 1) {
        lo = vec2(c, 0.0);
        hi = vec2(w.size.x - c, c);
    } else {
        lo = vec2(c, w.size.y - c);
        hi = vec2(w.size.x - c, w.size.y);
    }
#endif
    vec2 corner = CORNERS[gl_VertexIndex % 6];
    vec2 p = w.origin + vec2(corner.x == 0.0 ? lo.x : hi.x, corner.y == 0.0 ? lo.y : hi.y);
#else
    // The shadow's rectangle holds the window's (its pad is over three times its drop), so the
    // bands are: above the window, below it, and left and right of it between the two. Edges
    // the bands share with each other or with the window are the same numbers, so every pixel
    // is drawn once.
    //
    // The blurred mask is 0 past the blur's radius (in mask texels) from the mask texels the
    // window touches, so the shadow is 0 from 4 × (radius + 2) pixels out, one texel for the
    // edge's texel and one that filtering reads: the bands stop there when that is inside the pad.
    float reach = 4.0 * (ceil(3.0 * max(w.sigma, 0.5)) + 2.0);
    float out_by = min(w.pad, reach);
    if (out_by < abs(w.shadow_offset.x) || out_by < abs(w.shadow_offset.y))
        out_by = w.pad;
    vec2 s0 = w.origin + w.shadow_offset - vec2(out_by);
    vec2 s1 = s0 + (w.size + 2.0 * vec2(out_by));
    vec2 r0 = w.origin;
    vec2 r1 = w.origin + w.size;
    vec2 lo, hi;
    int band = gl_VertexIndex / 6;
    if (band == 0) {
        lo = s0;
        hi = vec2(s1.x, r0.y);
    } else if (band == 1) {
        lo = vec2(s0.x, r1.y);
        hi = s1;
    } else if (band == 2) {
        lo = vec2(s0.x, r0.y);
        hi = vec2(r0.x, r1.y);
    } else {
        lo = vec2(r1.x, r0.y);
        hi = vec2(s1.x, r1.y);
    }
    vec2 corner = CORNERS[gl_VertexIndex % 6];
    vec2 p = vec2(corner.x == 0.0 ? lo.x : hi.x, corner.y == 0.0 ? lo.y : hi.y);
#endif
    gl_Position = vec4(p / w.out_size * 2.0 - 1.0, 0, 1);
#endif
}
