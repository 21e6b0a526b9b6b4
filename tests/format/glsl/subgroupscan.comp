#version 450
#extension GL_KHR_shader_subgroup_arithmetic : enable
layout(local_size_x = 32) in;
layout(std430, binding = 0) buffer B { int s[64]; uint u[]; };
void main() {
	uint i = gl_SubgroupInvocationID;
	s[i] = subgroupInclusiveAdd(s[i]) * subgroupMul(s[i]);
	u[i] = subgroupExclusiveAdd(u[i]) + subgroupMin(u[i]) + gl_SubgroupSize;
}
