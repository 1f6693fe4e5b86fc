#version 450
// Every instance kind in one fragment program, built once per kind with KIND defined to it: a
// rasteriser on the CPU runs every branch of a program for every pixel, masked, so the other
// kinds' branches would cost as much as the kind's own.
#include "common.glsl"
#include "clip.glsl"

layout(set = 0, binding = 1) uniform sampler2D atlas;  // glyph coverage in red
layout(set = 0, binding = 2) uniform sampler2D images; // RGBA image page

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

float cov(float d, float soft) { return clamp(0.5 - d / (2.0 * soft), 0.0, 1.0); }

float erf_approx(float x) {
    float a = abs(x);
    float r = 1.0 + 0.278393 * a + 0.230389 * a * a + 0.078108 * a * a * a * a;
    float r2 = r * r;
    return sign(x) * (1.0 - 1.0 / (r2 * r2));
}

float shadow_row(float x, float y, vec2 half_size, float sigma, float corner) {
    float delta = min(half_size.y - corner - abs(y), 0.0);
    float curved = half_size.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
    float k = 0.70710678 / sigma;
    return 0.5 * erf_approx((x + curved) * k) - 0.5 * erf_approx((x - curved) * k);
}

float shadow(vec2 p, vec2 half_size, float sigma, float corner) {
    if (abs(p.x) <= half_size.x - 6.0 * sigma && abs(p.y) <= half_size.y - corner - 6.0 * sigma)
        return 0.99863125;
    float lo = p.y - half_size.y;
    float hi = p.y + half_size.y;
    float start = clamp(-3.0 * sigma, lo, hi);
    float end = clamp(3.0 * sigma, lo, hi);
    float step_size = (end - start) / 4.0;
    float sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        float y = start + step_size / 2.0 + float(k) * step_size;
        float g = exp(-(y * y) / (2.0 * sigma * sigma)) / (2.50662827 * sigma);
        sum += shadow_row(p.x, p.y - y, half_size, sigma, corner) * g * step_size;
    }
    return sum;
}

float atlas_texel(ivec2 t) {
    ivec2 size = textureSize(atlas, 0);
    return texelFetch(atlas, clamp(t, ivec2(0), size - 1), 0).r;
}

float glyph_coverage(vec2 pixel, bool rotated) {
    if (uv.z > 0.0 || rotated) {
        vec2 sample_point = rotated ? v_p : pixel;
        vec2 span = uv.z > 0.0 ? uv.zw : rect.zw;
        vec2 local = (sample_point - rect.xy) * span / rect.zw - 0.5;
        vec2 base = floor(local);
        vec2 f = local - base;
        ivec2 t = ivec2(uv.xy + base);
        float a = atlas_texel(t), b = atlas_texel(t + ivec2(1, 0));
        float c = atlas_texel(t + ivec2(0, 1)), d = atlas_texel(t + ivec2(1, 1));
        return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
    }
    return atlas_texel(ivec2(uv.xy + floor(pixel - rect.xy)));
}

float srgb_encode(float v) {
    v = clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

float srgb_decode(float v) {
    v = clamp(v, 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

// Glyph coverage for a target that blends in linear light, as blending in gamma-encoded sRGB
// would show it over a ground of the opposite lightness. Blended linearly, the edge pixels of
// light text on a dark ground look brighter than their coverage and those of dark text on a
// light ground paler, so the same text reads heavier in a dark theme than in a light one.
float gamma_coverage(float a, vec4 colour) {
    if (colour.a <= 0.0)
        return a;
    float lf = clamp(dot(colour.rgb / colour.a, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);
    float ef = srgb_encode(lf);
    float eb = 1.0 - ef;
    float lb = srgb_decode(eb);
    float d = lf - lb;
    if (abs(d) < 0.02) // a mid grey: both blends agree
        return a;
    return clamp((srgb_decode(a * ef + (1.0 - a) * eb) - lb) / d, 0.0, 1.0);
}

vec4 image_texel(ivec2 t) {
    ivec2 lo = ivec2(uv.xy);
    ivec2 hi = ivec2(uv.xy + uv.zw) - 1;
    vec4 c = texelFetch(images, clamp(t, lo, hi), 0);
    bool premultiplied = params.z > 0.5;
    if (globals.flags.x > 0.5) {
        if (c.a <= 0.0)
            return vec4(0.0);
        vec3 lin = premultiplied ? c.rgb / c.a : c.rgb;
        return vec4(vec3(srgb_encode(lin.r), srgb_encode(lin.g), srgb_encode(lin.b)) * c.a, c.a);
    }
    return premultiplied ? c : vec4(c.rgb * c.a, c.a);
}

float cross2(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }

// Coverage of the antialiased edge s→e, positive towards `opposite`.
float soft_edge(vec2 pixel, vec2 s, vec2 e, vec2 opposite) {
    vec2 edge = e - s;
    float len = max(length(edge), 0.000001);
    float d = cross2(edge, pixel - s) / len;
    if (cross2(edge, opposite - s) < 0.0)
        d = -d;
    float t = dot(pixel - s, edge) / (len * len);
    if (t < 0.0 || t > 1.0)
        return d >= 0.0 ? 1.0 : 0.0;
    return clamp(d + 0.5, 0.0, 1.0);
}

// Whether this triangle owns the pixel on a hard inner edge; two triangles sharing the
// edge order its end points the same way, so exactly one of them owns any pixel.
bool owns(vec2 pixel, vec2 s, vec2 e, vec2 opposite) {
    vec2 first = s, second = e;
    if (e.x < s.x || (e.x == s.x && e.y < s.y)) {
        first = e;
        second = s;
    }
    vec2 edge = second - first;
    float side = cross2(edge, opposite - first);
    float v = cross2(edge, pixel - first);
    return side > 0.0 ? v >= 0.0 : v < 0.0;
}

float dash(float s, float total, float dash_len, float gap, float phase) {
    float nominal = dash_len + gap;
    float k = max(total, 0.001) / (max(floor(total / nominal + 0.5), 1.0) * nominal);
    float period = nominal * k;
    float dl = dash_len * k;
    float a = s + phase * k - dl / 2.0;
    float m = a - period * floor(a / period + 0.5);
    return clamp(dl / 2.0 - abs(m) + 0.5, 0.0, 1.0);
}

// Position of the pixel along the ring's centre line, clockwise from where the top edge
// leaves the top-left corner, and the line's whole length.
vec2 ring_arc(vec2 p, float bw) {
    float w = rect.z, h = rect.w;
    float hb = bw / 2.0;
    float shorter = min(w, h) * 0.5;
    vec4 rc = max(min(abs(radii), vec4(shorter)) - hb, vec4(0.0));
    vec4 e = rc + hb;
    vec4 arc = rc * 1.5707964;
    float top = max(w - bw - rc.x - rc.y, 0.0);
    float right = max(h - bw - rc.y - rc.z, 0.0);
    float bottom = max(w - bw - rc.z - rc.w, 0.0);
    float left = max(h - bw - rc.w - rc.x, 0.0);
    float tr_start = top;
    float right_start = tr_start + arc.y;
    float br_start = right_start + right;
    float bottom_start = br_start + arc.z;
    float bl_start = bottom_start + bottom;
    float left_start = bl_start + arc.w;
    float tl_start = left_start + left;
    float total = tl_start + arc.x;

    vec2 q = p - rect.xy;
    vec2 c = q - vec2(w, h) * 0.5;
    float s;
    if (c.x > 0.0 && c.y > 0.0) { // bottom-right
        vec2 centre = vec2(w - e.z, h - e.z);
        if (q.x > centre.x && q.y > centre.y)
            s = br_start + clamp(atan(q.y - centre.y, q.x - centre.x), 0.0, PI / 2.0) * rc.z;
        else if (w - q.x < h - q.y)
            s = right_start + (q.y - e.y);
        else
            s = bottom_start + (w - e.z - q.x);
    } else if (c.x > 0.0) { // top-right
        vec2 centre = vec2(w - e.y, e.y);
        if (q.x > centre.x && q.y < centre.y)
            s = tr_start + clamp(atan(q.y - centre.y, q.x - centre.x) + PI / 2.0, 0.0, PI / 2.0) * rc.y;
        else if (q.y < w - q.x)
            s = q.x - e.x;
        else
            s = right_start + (q.y - e.y);
    } else if (c.y > 0.0) { // bottom-left
        vec2 centre = vec2(e.w, h - e.w);
        if (q.x < centre.x && q.y > centre.y)
            s = bl_start + clamp(atan(q.y - centre.y, q.x - centre.x) - PI / 2.0, 0.0, PI / 2.0) * rc.w;
        else if (h - q.y < q.x)
            s = bottom_start + (w - e.z - q.x);
        else
            s = left_start + (h - e.w - q.y);
    } else { // top-left
        vec2 centre = vec2(e.x, e.x);
        if (q.x < centre.x && q.y < centre.y) {
            float a = atan(q.y - centre.y, q.x - centre.x); // in (-pi, -pi/2)
            s = tl_start + clamp(a + PI, 0.0, PI / 2.0) * rc.x;
        } else if (q.y < q.x)
            s = q.x - e.x;
        else
            s = left_start + (h - e.w - q.y);
    }
    return vec2(s, total);
}

// A layer texel, transparent outside the layer's used size.
vec4 layer_texel(ivec2 t, ivec2 size) {
    if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, size)))
        return vec4(0.0);
    return texelFetch(images, t, 0);
}

vec4 layer_bilinear(vec2 at, ivec2 size) {
    vec2 base = floor(at);
    vec2 f = at - base;
    ivec2 t = ivec2(base);
    return mix(mix(layer_texel(t, size), layer_texel(t + ivec2(1, 0), size), f.x),
               mix(layer_texel(t + ivec2(0, 1), size), layer_texel(t + ivec2(1, 1), size), f.x), f.y);
}

// A finished layer composited from its texture (bound as `images`), rect being its target.
vec4 layer_composite(vec2 pixel) {
    vec2 q = pixel - rect.xy;
    vec4 c;
    if (border.y != 0.0) {
        vec2 pivot = border.zw;
        float s = sin(border.y), co = cos(border.y);
        vec2 d = pixel - pivot;
        vec2 back = pivot + vec2(co * d.x + s * d.y, co * d.y - s * d.x) - rect.xy;
        c = layer_bilinear(back - 0.5, ivec2(rect.zw));
    } else {
        if (q.x < 0.0 || q.y < 0.0 || q.x >= rect.z || q.y >= rect.w)
            discard;
        if (uv.z > 0.0) {
            vec2 at = clamp(q * uv.zw / rect.zw - 0.5, vec2(0.0), uv.zw - 1.0);
            vec2 base = floor(at);
            vec2 f = at - base;
            ivec2 t = ivec2(base);
            ivec2 hi = ivec2(uv.zw) - 1;
            c = mix(mix(texelFetch(images, t, 0), texelFetch(images, min(t + ivec2(1, 0), hi), 0), f.x),
                    mix(texelFetch(images, min(t + ivec2(0, 1), hi), 0), texelFetch(images, min(t + ivec2(1, 1), hi), 0),
                        f.x),
                    f.y);
        } else {
            c = texelFetch(images, ivec2(floor(q)), 0);
        }
    }
    if (params.x == 1.0)
        c = clamp(c, 0.0, 1.0);
    return c * fill.a * clip_alpha(pixel, clip, fade);
}

void main() {
    const float kind = float(KIND); // params.y of each instance drawn
    vec2 pixel = gl_FragCoord.xy + projection.xy;
    if (kind == 8.0) {
        out_colour = layer_composite(pixel);
        return;
    }
    if (kind > 11.5 || (kind > 7.5 && kind < 9.5))
        discard;
    vec2 p = v_p;
    vec2 half_size = rect.zw * 0.5;
    vec2 centre = rect.xy + half_size;
    float soft = max(params.z, 0.5);
    float d = sd_rounded(p - centre, half_size, radii);
    vec2 clip_point = p;
    // Precise: every operation that feeds the colour keeps its written order, unfused.
    precise vec4 colour = vec4(0.0);

    if (kind < 0.5) {
        float bw = params.x;
        if (bw > 0.0) {
            float inner = cov(d + bw, soft);
            colour = fill * inner + border * (cov(d, soft) - inner);
        } else {
            colour = fill * cov(d, soft);
        }
    } else if (kind < 1.5) {
        float sigma = max(params.z, 0.01);
        float corner = min(abs(radii.x), min(half_size.x, half_size.y));
        colour = fill * shadow(p - centre, half_size, sigma, corner);
        if (uv.z > 0.0) {
            vec2 hole_half = uv.zw * 0.5;
            vec2 hole_centre = rect.xy + uv.xy + hole_half;
            colour *= clamp(0.5 + sd_rounded(p - hole_centre, hole_half, vec4(radii.w)), 0.0, 1.0);
        }
    } else if (kind < 2.5) {
        bool rotated = params.x != 0.0;
        if (rotated)
            clip_point = pixel;
        float a = pow(glyph_coverage(pixel, rotated), params.w);
        colour = fill * (globals.flags.x > 0.5 ? a : gamma_coverage(a, fill));
    } else if (kind < 3.5) {
        float c = clamp(0.5 - d, 0.0, 1.0);
        float spread = params.x;
        vec2 inner_half = max(half_size - spread, vec2(0.0));
        vec2 q = p - centre - uv.xy;
        float lit;
        if (params.z < 0.3) {
            lit = clamp(0.5 - sd_rounded(q, inner_half, sign(radii) * max(abs(radii) - spread, vec4(0.0))), 0.0,
                        1.0);
        } else {
            float corner = max(min(abs(radii.x) - spread, min(inner_half.x, inner_half.y)), 0.0);
            lit = shadow(q, inner_half, params.z, corner);
        }
        colour = fill * c * (1.0 - clamp(lit, 0.0, 1.0));
    } else if (kind < 4.5) {
        float t = clamp((p.y - rect.y) / max(rect.w, 1.0), 0.0, 1.0);
        float bw = params.x;
        if (bw > 0.0) {
            float inner = cov(d + bw, soft);
            colour = fill * inner + mix(border, uv, t) * (cov(d, soft) - inner);
        } else {
            colour = mix(fill, uv, t) * cov(d, soft);
        }
    } else if (kind < 5.5) {
        vec2 a = radii.xy, b = radii.zw;
        float w = max(params.x, 0.5);
        float weight = min(2.0 * params.x, 1.0);
        bool round_caps = params.z > 0.5;
        float len = length(b - a);
        float dist;
        if (len < 0.0001) {
            dist = round_caps ? length(pixel - a) - w : 1e9;
        } else {
            vec2 dir = (b - a) / len;
            float along = dot(pixel - a, dir);
            if (round_caps) {
                dist = length(pixel - a - dir * clamp(along, 0.0, len)) - w;
            } else {
                vec2 q = vec2(abs(along - len / 2.0) - len / 2.0, abs(cross2(dir, pixel - a)) - w);
                dist = min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0)));
            }
        }
        colour = fill * clamp(0.5 - dist, 0.0, 1.0) * weight;
    } else if (kind < 6.5) {
        vec2 a = radii.xy, b = radii.zw, c = uv.xy;
        uint mask = uint(params.x + 0.5);
        float coverage = 1.0;
        if ((mask & 1u) != 0u)
            coverage *= soft_edge(pixel, a, b, c);
        else if (!owns(pixel, a, b, c))
            coverage = 0.0;
        if ((mask & 2u) != 0u)
            coverage *= soft_edge(pixel, b, c, a);
        else if (!owns(pixel, b, c, a))
            coverage = 0.0;
        if ((mask & 4u) != 0u)
            coverage *= soft_edge(pixel, c, a, b);
        else if (!owns(pixel, c, a, b))
            coverage = 0.0;
        colour = fill * coverage;
    } else if (kind < 7.5) {
        vec2 local = (p - rect.xy) * uv.zw / rect.zw - 0.5;
        vec2 base = floor(local);
        vec2 f = local - base;
        ivec2 t = ivec2(uv.xy + base);
        vec4 texel = mix(mix(image_texel(t), image_texel(t + ivec2(1, 0)), f.x),
                         mix(image_texel(t + ivec2(0, 1)), image_texel(t + ivec2(1, 1)), f.x), f.y);
        colour = texel * fill.a * clamp(0.5 - d, 0.0, 1.0);
    } else if (kind < 10.5) {
        float bw = params.x;
        float ring = cov(d, soft) - cov(d + bw, soft);
        float t = clamp((p.y - rect.y) / max(rect.w, 1.0), 0.0, 1.0);
        vec2 arc = ring_arc(p, bw);
        colour = mix(fill, border, t) * ring * dash(arc.x, arc.y, uv.x, uv.y, uv.z);
    } else {
        float t0 = params.x, t1 = params.w;
        bool lower_open = t0 >= 1.5;
        bool upper_open = t1 >= 1.5;
        if (lower_open)
            t0 -= 2.0;
        if (upper_open)
            t1 -= 2.0;
        float t = uv.z > 0.0 ? length((p - rect.xy - uv.xy) / uv.zw) : 0.5 + dot(p - centre, uv.xy);
        if ((lower_open && t < t0) || (upper_open && t >= t1)) {
            colour = vec4(0.0);
        } else {
            float u = t1 <= t0 + 0.000001 ? (t >= t0 ? 1.0 : 0.0) : clamp((t - t0) / (t1 - t0), 0.0, 1.0);
            colour = mix(fill, border, u) * cov(d, soft);
        }
    }
    precise vec4 result = colour * clip_alpha(clip_point, clip, fade);
    out_colour = result;
}
