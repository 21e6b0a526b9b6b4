#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform texture2D t;
layout(binding = 1) uniform sampler s;
layout(std430, binding = 2) buffer O { vec4 o[]; };
void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy); o[p.y * 8 + p.x] = texture(sampler2D(t, s), vec2(p) / 8.0) + texelFetch(sampler2D(t, s), p, 1); }
