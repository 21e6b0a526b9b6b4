#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { int ints[128]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
int classify(int v) {
	int r = 0;
	switch(v) {
		case -1: r = 100; break;
		case 0:
		case 1: r = 7; break;
		case 3: r = 30;
		case 4: r += 4; break;
		case 9: return -9;
		default: r = v * 2;
	}
	return r;
}
void main() {
	uint i = gl_GlobalInvocationID.x;
	int v = int(src.values[i] % 12u) - 1;
	ints[i * 2u] = classify(v);
	switch(src.values[i] & 3u) {
		case 0u: ints[i * 2u + 1u] = 11; break;
		case 2u: ints[i * 2u + 1u] = 22; break;
		default: ints[i * 2u + 1u] = int(i);
	}
}
