#version 450
// One triangle that covers the whole target; the fragment stages work from gl_FragCoord.

void main() {
    vec2 p = vec2(float((gl_VertexIndex * 2) & 2), float(gl_VertexIndex & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
