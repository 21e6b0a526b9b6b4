#version 450
layout(location = 0) in vec4 p;
layout(binding = 0) uniform U { layout(row_major) mat4 m; mat3x2 n; vec2 d; };
void main() { gl_Position = m * p + vec4(n * p.xyz, float(d.x), 0.0); }
