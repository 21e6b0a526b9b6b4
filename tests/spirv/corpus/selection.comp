#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uint ints[128]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
uint counter = 0u;
bool check(uint v) { counter++; return (v & 1u) != 0u; }
void main() {
	uint i = gl_GlobalInvocationID.x, v = src.values[i], r;
	if(v < 0x40000000u) {
		if((v & 2u) != 0u) r = 1u; else r = 2u;
	} else if(v < 0x80000000u) {
		r = ((v & 4u) != 0u) ? 3u : 4u;
	} else {
		r = 5u;
		if((v & 8u) == 0u) r += 10u;
	}
	bool both = check(v) && check(v >> 1);
	bool either = check(v >> 2) || check(v >> 3);
	ints[i * 2u] = r;
	ints[i * 2u + 1u] = (both ? 1u : 0u) | (either ? 2u : 0u) | (counter << 2);
}
