#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uint ints[256]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint a = src.values[i], b = src.values[(i + 1u) & 255u] | 1u;
	int c = int(a), d = int(b >> 16) - 30000;
	ints[i * 4u + 0u] = a + b * 3u - (a >> 5);
	ints[i * 4u + 1u] = a / b + a % (b & 0xffffu | 1u);
	ints[i * 4u + 2u] = uint(c / (d == 0 ? 1 : d) + abs(c) % 97 - (c >> 3));
	ints[i * 4u + 3u] = (a & b) ^ (a | ~b) ^ (a << (b & 31u));
}
