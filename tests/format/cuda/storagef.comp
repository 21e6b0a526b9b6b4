#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba32f) uniform image2D a;
layout(binding = 1, rg16f) uniform image2D b;
layout(binding = 2, rgba8) uniform image2D c;
layout(binding = 3, r32f) uniform image3D d;
void main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy); vec4 v = imageLoad(a, p) + imageLoad(b, p); imageStore(c, p, v); imageStore(d, ivec3(p, 1), v * imageLoad(c, p)); imageStore(b, p, v); }
