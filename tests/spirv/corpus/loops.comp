#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uint ints[192]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint a = src.values[i], sum = 0u;
	for(uint k = 0u; k < (a & 15u); k++) {
		if((k & 3u) == 2u) continue;
		sum += k * a;
	}
	uint n = a, steps = 0u;
	while(n != 1u && steps < 200u) {
		n = ((n & 1u) == 0u) ? n >> 1 : (n >> 2) * 3u + 1u;
		steps++;
	}
	uint m = a, count = 0u;
	do {
		m >>= 3;
		count++;
		if(count == 7u) break;
	} while(m != 0u);
	ints[i * 3u + 0u] = sum;
	ints[i * 3u + 1u] = steps;
	ints[i * 3u + 2u] = count + m;
}
