#version 450
#extension GL_KHR_shader_subgroup_arithmetic : enable
layout(local_size_x = 64) in;
layout(binding = 0) uniform Params { mat4 m; uint count; };
layout(std430, binding = 1) readonly buffer In { vec4 values[]; };
layout(std430, binding = 2) buffer Out { vec4 results[]; };
layout(binding = 3, rgba32f) uniform writeonly image2D img;
void main() { uint i = gl_GlobalInvocationID.x; if(i >= count) return; vec4 v = m * values[i]; results[i] = v + vec4(subgroupAdd(v.x)); imageStore(img, ivec2(i, 0), v.wzyx); }
