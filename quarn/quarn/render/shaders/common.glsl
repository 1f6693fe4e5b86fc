// Bindings and the instance words shared by the uber program's two stages.

layout(set = 0, binding = 0) uniform Globals {
    vec2 viewport;
    vec2 pad;
    vec4 flags; // x: 1.0 when image texels must be sRGB-encoded (target not sRGB)
} globals;

layout(set = 0, binding = 3) uniform Projection {
    vec4 projection; // origin xy, size zw (zero size: the viewport)
};
