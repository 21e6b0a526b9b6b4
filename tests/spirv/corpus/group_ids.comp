#version 450
// corpus: result exact groups 2 3 1
layout(local_size_x = 4, local_size_y = 2, local_size_z = 2) in;
layout(std430, binding = 0) buffer Result { uvec4 ints[96]; };
void main() {
	uvec3 g = gl_GlobalInvocationID, n = gl_NumWorkGroups * gl_WorkGroupSize;
	uint index = g.x + n.x * (g.y + n.y * g.z);
	ints[index] = uvec4(gl_LocalInvocationIndex, gl_WorkGroupID.x * 16u + gl_WorkGroupID.y, gl_LocalInvocationID.x + gl_LocalInvocationID.y * 8u + gl_LocalInvocationID.z * 64u, n.x * n.y * n.z);
}
