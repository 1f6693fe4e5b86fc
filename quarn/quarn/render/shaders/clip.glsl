// Clip maths shared by every program drawn into a frame: rounded and continuous corners,
// soft edge fades and the packed clip radii.

const float CONTINUOUS_K = 1.52866483;
const float PI = 3.14159265;

vec4 unpack_clip_radii(uint w) {
    if (w == 0u)
        return vec4(0.0);
    if (((w >> 29) & 3u) != 3u)
        return vec4(uintBitsToFloat(w));
    float unit = (w & (1u << 28)) != 0u ? 2.0 : 0.5;
    vec4 r = vec4(float(w & 127u), float((w >> 7) & 127u), float((w >> 14) & 127u), float((w >> 21) & 127u)) * unit;
    if ((w & 0x80000000u) != 0u)
        r = -r;
    return r;
}

// The curve that leaves each edge K·r from the corner.
float sd_continuous(vec2 p, vec2 half_size, float r) {
    float e = CONTINUOUS_K * r;
    vec2 q = half_size - abs(p);
    vec2 v = vec2(e, e) - q;
    if (v.x <= 0.0 || v.y <= 0.0)
        return max(-q.x, -q.y);
    float u = atan(v.y, v.x) * 4.0 / PI - 1.0;
    float u2 = u * u;
    return length(v) - e * (1.14602295 + u2 * (-0.37573161 + u2 * (0.30796609 - 0.07724354 * u2)));
}

// p relative to the centre, y down; radii top-left, top-right, bottom-right, bottom-left.
float sd_rounded(vec2 p, vec2 half_size, vec4 radii) {
    float r;
    if (p.x > 0.0 && p.y > 0.0)
        r = radii.z;
    else if (p.x > 0.0)
        r = radii.y;
    else if (p.y > 0.0)
        r = radii.w;
    else
        r = radii.x;
    float shorter = min(half_size.x, half_size.y);
    if (r < 0.0)
        return sd_continuous(p, half_size, min(-r, shorter));
    r = min(r, shorter);
    vec2 q = abs(p) - half_size + r;
    return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
}

float ramp(float d, float fade) {
    if (fade <= 0.0)
        return clamp(d + 0.5, 0.0, 1.0);
    float x = clamp(d / fade, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

float side_alpha(float hard, float f, float o) {
    if (o >= 1.0)
        return ramp(hard, 0.0);
    if (o > 0.0)
        return min(ramp(hard, 0.0), ramp(hard + o * f, f));
    return ramp(hard, f);
}

float clip_alpha(vec2 p, vec4 clip, uvec4 fade) {
    vec2 lt = unpackHalf2x16(fade.x);
    vec2 rb = unpackHalf2x16(fade.y);
    vec4 o = unpackUnorm4x8(fade.z);
    vec4 hard = vec4(p.x - clip.x, p.y - clip.y, clip.z - p.x, clip.w - p.y);
    float a = side_alpha(hard.x, lt.x, o.x) * side_alpha(hard.y, lt.y, o.y) * side_alpha(hard.z, rb.x, o.z) *
              side_alpha(hard.w, rb.y, o.w);
    if (fade.w != 0u) {
        vec2 half_size = (clip.zw - clip.xy) * 0.5;
        vec2 centre = clip.xy + half_size;
        a *= clamp(0.5 - sd_rounded(p - centre, half_size, unpack_clip_radii(fade.w)), 0.0, 1.0);
    }
    return a;
}
