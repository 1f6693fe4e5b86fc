#version 450
// The compositor's vertices: one triangle over the whole target (VS_FULL), or two over a
// window (VS_WINDOW) or over its shadow's padded, dropped rectangle (VS_SHADOW), in output
// pixels turned to clip space with y pointing down.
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
    vec2 lo = w.origin;
    vec2 span = w.size;
#else
    vec2 lo = w.origin + w.shadow_offset - vec2(w.pad);
    vec2 span = w.size + 2.0 * vec2(w.pad);
#endif
    vec2 p = lo + CORNERS[gl_VertexIndex] * span;
    gl_Position = vec4(p / w.out_size * 2.0 - 1.0, 0, 1);
#endif
}
