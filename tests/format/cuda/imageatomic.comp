#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, r32ui) uniform uimage2D counts;
layout(binding = 1) uniform texture2D t;
layout(binding = 2) uniform sampler s;
void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy); uint v = uint(texelFetch(sampler2D(t, s), p, 0).x * 255.0); imageAtomicAdd(counts, ivec2(int(v), 0), 1u); }
