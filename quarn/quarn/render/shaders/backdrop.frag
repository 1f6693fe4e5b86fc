#version 450
// One pass of a backdrop blur's pyramid: reducing a level to the next coarser one (MODE 0)
// or enlarging a coarser result into a finer level (MODE 1). Every read is held inside the
// copied region, so texels outside it never leak in and edges repeat instead of darkening.

layout(constant_id = 0) const int MODE = 0;

layout(set = 0, binding = 0) uniform sampler2D source; // linear filtering
layout(set = 0, binding = 1) uniform sampler2D fine;   // the finer level an enlarging pass blends with

layout(push_constant) uniform Pass {
    vec4 w;      // x: the coarser level's share; yz: the size of the level drawn; w: 1 reading the copy
    vec4 region; // what may be read, in the source's texture coordinates: min xy, max xy
    vec4 map;    // source coordinates = drawn coordinates × xy + zw
    vec4 place;  // unused here
} pass;

layout(location = 0) out vec4 out_colour;

// A read is held inside the region; reading the backdrop copy (w.w = 1), inside the centres of
// its edge texels too: a filtered read at the copy's very edge would take half of the texel
// beyond it, which the copy didn't write. The levels are written two texels past the region.
vec4 at(vec2 uv) {
    vec2 shrink = pass.w.w > 0.5 ? 0.5 / vec2(textureSize(source, 0)) : vec2(0.0);
    vec2 lo = pass.region.xy + shrink;
    return texture(source, clamp(uv, lo, max(pass.region.zw - shrink, lo)));
}

void main() {
    vec2 uv = gl_FragCoord.xy / pass.w.yz;
    vec2 t = 1.0 / vec2(textureSize(source, 0));
    if (MODE == 0) {
        uv = uv * pass.map.xy + pass.map.zw;
        vec4 a = at(uv + t * vec2(-2.0, -2.0));
        vec4 b = at(uv + t * vec2(0.0, -2.0));
        vec4 c = at(uv + t * vec2(2.0, -2.0));
        vec4 d = at(uv + t * vec2(-1.0, -1.0));
        vec4 e = at(uv + t * vec2(1.0, -1.0));
        vec4 f = at(uv + t * vec2(-2.0, 0.0));
        vec4 g = at(uv);
        vec4 h = at(uv + t * vec2(2.0, 0.0));
        vec4 i = at(uv + t * vec2(-1.0, 1.0));
        vec4 j = at(uv + t * vec2(1.0, 1.0));
        vec4 k = at(uv + t * vec2(-2.0, 2.0));
        vec4 l = at(uv + t * vec2(0.0, 2.0));
        vec4 m = at(uv + t * vec2(2.0, 2.0));
        out_colour = (d + e + i + j) * 0.125 + (a + b + g + f + b + c + h + g + f + g + l + k + g + h + m + l) * 0.03125;
    } else {
        vec4 c = (4.0 * at(uv) + 2.0 * (at(uv + vec2(t.x, 0.0)) + at(uv - vec2(t.x, 0.0)) + at(uv + vec2(0.0, t.y)) +
                                        at(uv - vec2(0.0, t.y))) +
                  at(uv + t) + at(uv - t) + at(uv + vec2(t.x, -t.y)) + at(uv + vec2(-t.x, t.y))) /
                 16.0;
        vec4 finer = texture(fine, clamp(uv, pass.region.xy, pass.region.zw));
        out_colour = mix(finer, c, pass.w.x);
    }
}
