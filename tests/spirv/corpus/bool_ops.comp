#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uint ints[64]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x, v = src.values[i];
	bvec3 a = bvec3(v & 1u, v & 2u, v & 4u), b = bvec3(v & 8u, v & 16u, v & 32u);
	bvec3 c = bvec3(a.x && b.x, a.y || b.y, a.z ^^ b.z);
	bvec3 d = not(c);
	uvec3 bits = uvec3(c) + uvec3(d) * 2u + uvec3(equal(a, b)) * 4u;
	ints[i] = bits.x | (bits.y << 4) | (bits.z << 8) | (any(c) ? 0x1000u : 0u) | (all(d) ? 0x2000u : 0u);
}
