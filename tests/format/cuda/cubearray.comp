#version 450
layout(local_size_x = 16) in;
layout(binding = 0) uniform textureCubeArray t;
layout(binding = 1) uniform texture2DArray a;
layout(binding = 2) uniform sampler s;
layout(std430, binding = 3) buffer O { vec4 o[]; };
void main() { float x = float(gl_GlobalInvocationID.x); o[gl_GlobalInvocationID.x] = textureLod(samplerCubeArray(t, s), vec4(x, 1.0, -1.0, 2.0), 1.0) + textureLod(sampler2DArray(a, s), vec3(x, 0.5, 3.0), 0.0); }
