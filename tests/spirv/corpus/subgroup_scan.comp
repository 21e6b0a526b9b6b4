#version 450
#extension GL_KHR_shader_subgroup_arithmetic : require
// corpus: result exact needs subgroup
layout(local_size_x = 128) in;
layout(std430, binding = 0) buffer Result { uint ints[512]; };
void main() {
	uint i = gl_GlobalInvocationID.x;
	ints[i * 4u + 0u] = subgroupInclusiveAdd(1u) - gl_SubgroupInvocationID;
	ints[i * 4u + 1u] = subgroupExclusiveAdd(1u) - gl_SubgroupInvocationID;
	ints[i * 4u + 2u] = subgroupAdd(1u) - gl_SubgroupSize;
	ints[i * 4u + 3u] = subgroupMax(gl_SubgroupInvocationID) + 1u - gl_SubgroupSize;
}
