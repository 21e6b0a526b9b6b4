#version 450
// corpus: result float needs fp64
layout(local_size_x = 32) in;
layout(std430, binding = 0) buffer Result { float floats[64]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x;
	double x = double(src.values[i]) / 4294967296.0, y = double(src.values[i + 32u] & 0xffffu) + 0.5;
	double z = x * y + 1.0 / y - sqrt(y);
	floats[i * 2u] = float(z);
	floats[i * 2u + 1u] = float(floor(y * 0.3) + fract(x * 1000.0));
}
