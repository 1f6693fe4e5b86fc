#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Premultiplied colour to straight: divided by alpha, a transparent texel left at zero.
layout(set = 0, binding = 0) uniform texture2D composition;
layout(location = 0) out vec4 colour;
void main() {
    vec4 t = texelFetch(composition, ivec2(gl_FragCoord.xy), 0);
    colour = t.a > 0.0 ? vec4(t.rgb / t.a, t.a) : vec4(0.0);
}
