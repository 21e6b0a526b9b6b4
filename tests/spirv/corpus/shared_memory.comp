#version 450
// corpus: result exact groups 4 1 1
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uint ints[260]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
shared uint partial[64];
void main() {
	uint l = gl_LocalInvocationID.x, i = gl_GlobalInvocationID.x;
	partial[l] = src.values[i] & 0xffffu;
	barrier();
	for(uint stride = 32u; stride > 0u; stride >>= 1) {
		if(l < stride) partial[l] += partial[l + stride];
		barrier();
	}
	ints[i] = partial[0] + l;
	if(l == 0u) ints[256u + gl_WorkGroupID.x] = partial[0];
}
