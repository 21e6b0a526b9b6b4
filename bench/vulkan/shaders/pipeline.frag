#version 450
layout(location = 0) flat in vec4 in_color;
layout(location = 0) out vec4 frag_color;
// the benchmark changes this constant to make code the driver has never seen
void main() { frag_color = in_color * 0.25; }
