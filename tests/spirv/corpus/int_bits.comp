#version 450
// corpus: result exact
layout(local_size_x = 32) in;
layout(std430, binding = 0) buffer Result { uint ints[192]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint a = src.values[i];
	int s = int(a);
	ints[i * 6u + 0u] = uint(bitCount(a));
	ints[i * 6u + 1u] = uint(findLSB(a));
	ints[i * 6u + 2u] = uint(findMSB(a | 0x100u)) + uint(findMSB(s | 0x100)) * 256u;
	ints[i * 6u + 3u] = bitfieldExtract(a, int(i % 16u), 9);
	ints[i * 6u + 4u] = bitfieldInsert(a, ~a, 4, int(i % 20u));
	ints[i * 6u + 5u] = bitfieldReverse(a) ^ uint(bitfieldExtract(s, 3, 12));
}
