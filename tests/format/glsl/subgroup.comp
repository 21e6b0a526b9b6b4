#version 450
#extension GL_KHR_shader_subgroup_arithmetic : enable
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Data { uint u[]; } data;
void main() {
	uint i = gl_GlobalInvocationID.x;
	data.u[i] = subgroupInclusiveAdd(data.u[i]) + subgroupMax(data.u[i]);
	data.u[i + 64u] = subgroupExclusiveMin(data.u[i]);
}
