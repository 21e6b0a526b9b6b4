#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0) uniform texture3D t;
layout(binding = 1) uniform sampler s;
layout(std430, binding = 2) buffer O { vec4 o[]; };
void main() { o[gl_LocalInvocationIndex] = textureLod(sampler3D(t, s), vec3(gl_LocalInvocationID) / 4.0, 0.0); }
