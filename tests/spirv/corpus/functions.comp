#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uint ints[192]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void swap_if(inout uint a, inout uint b) { if(a > b) { uint t = a; a = b; b = t; } }
void split(uint v, out uint high, out uint low) { high = v >> 16; low = v & 0xffffu; }
uint mix3(uint a, uint b, uint c) { a -= c; a ^= (c << 4) | (c >> 28); c += b; return a + c; }
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint a = src.values[i], b = src.values[255u - i], high, low;
	swap_if(a, b);
	split(a ^ b, high, low);
	ints[i * 3u + 0u] = a;
	ints[i * 3u + 1u] = mix3(b, high, low);
	ints[i * 3u + 2u] = mix3(mix3(a, b, 3u), low, high);
}
