#version 450
// corpus: result float
layout(local_size_x = 32) in;
layout(std430, binding = 0) buffer Result { float floats[256]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x;
	float x = float(src.values[i] & 4095u) / 256.0 - 8.0;
	float y = abs(x) + 0.25;
	floats[i * 8u + 0u] = sqrt(y) + inversesqrt(y);
	floats[i * 8u + 1u] = floor(x) + fract(x) * 2.0 + ceil(x * 0.5);
	floats[i * 8u + 2u] = clamp(x, -2.0, 3.0) + mix(x, y, 0.25);
	floats[i * 8u + 3u] = step(0.5, x) + smoothstep(-1.0, 1.0, x);
	floats[i * 8u + 4u] = sign(x) * min(x, y) + max(-x, 1.0);
	floats[i * 8u + 5u] = trunc(x) + round(x * 3.0) + roundEven(x * 2.0);
	floats[i * 8u + 6u] = exp2(x * 0.5) + log2(y);
	floats[i * 8u + 7u] = sin(x) + cos(y) * 0.5;
}
