// The uniform block of one native surface's draw, shared by the video program's two stages.

layout(set = 0, binding = 0) uniform Node {
    vec4 viewport; // target width and height; the target's origin in the window
    vec4 node;     // the element's rect: x, y, width, height
    vec4 image;    // the placed picture: x, y, width, height
    vec4 radii;    // the element's corners: top-left, top-right, bottom-right, bottom-left
    vec4 clip;     // min x, min y, max x, max y
    uvec4 fade;    // the instance record's packed soft-clip words
    vec4 color;    // frame kind, BT.709 matrix, transfer (2: leave encoded), opacity
    vec4 sampling; // pixel-exact, buffer width and height, mirrored
    vec4 orient;   // the orientation matrix a, b, c, d
} u;
