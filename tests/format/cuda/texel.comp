#version 450
layout(local_size_x = 64) in;
layout(binding = 0) uniform samplerBuffer f;
layout(binding = 1) uniform usamplerBuffer u;
layout(std430, binding = 2) buffer O { vec4 o[]; };
void main() { int i = int(gl_GlobalInvocationID.x); o[i] = texelFetch(f, i) + vec4(texelFetch(u, i * 2)); }
