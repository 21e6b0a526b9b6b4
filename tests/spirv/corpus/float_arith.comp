#version 450
// corpus: result float
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { float floats[256]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x;
	float x = float(src.values[i] & 1023u) / 64.0 - 8.0;
	float y = float(src.values[i] >> 22) / 16.0 + 0.5;
	floats[i * 4u + 0u] = x + y * 3.0 - x * x;
	floats[i * 4u + 1u] = x / y;
	floats[i * 4u + 2u] = -x * 0.25 + y / 7.0;
	floats[i * 4u + 3u] = mod(x, y) + (x - y) * (x + y);
}
