#version 450
// corpus: result exact groups 2 1 1
layout(local_size_x = 128) in;
layout(std430, binding = 0) buffer Result { uint sum; uint high; uint ored; uint xored; int signed_min; int signed_max; uint hits[16]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x, v = src.values[i];
	atomicAdd(sum, v & 0xffu);
	atomicMax(high, v);
	atomicOr(ored, v & 0xf0f0u);
	atomicXor(xored, v);
	atomicMin(signed_min, int(v));
	atomicMax(signed_max, int(v));
	atomicAdd(hits[v & 15u], 1u);
}
