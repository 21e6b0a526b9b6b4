#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uint ints[256]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x, v = src.values[i];
	float x = float(v & 0xffffu) / 1024.0 - 20.0;
	vec4 unorm = vec4(uvec4(v, v >> 8, v >> 16, v >> 24) & 255u) / 255.0;
	ints[i * 4u + 0u] = uint(int(x)) ^ uint(abs(x)) ^ floatBitsToUint(float(int(v)));
	ints[i * 4u + 1u] = packUnorm4x8(unorm.wzyx) ^ packSnorm2x16(vec2(x / 32.0, -x / 64.0));
	ints[i * 4u + 2u] = packHalf2x16(unpackHalf2x16(v & 0x3fff3fffu) * 2.0);
	ints[i * 4u + 3u] = floatBitsToUint(uintBitsToFloat(v & 0x3fffffffu) * 0.5) + uint(float(v >> 8));
}
