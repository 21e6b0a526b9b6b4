#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, r32ui) uniform uimage2D a;
layout(binding = 1, rgba32i) uniform iimage2D b;
layout(binding = 2, rgba16f) uniform image2DArray c;
void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy); imageStore(a, p, imageLoad(a, p) + 1u); imageStore(b, p, imageLoad(b, p) * 2); imageStore(c, ivec3(p, 2), imageLoad(c, ivec3(p, 0))); }
