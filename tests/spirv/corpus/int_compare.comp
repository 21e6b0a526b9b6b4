#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uvec4 ints[64]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
void main() {
	uint i = gl_GlobalInvocationID.x;
	uvec4 a = uvec4(src.values[i], src.values[i + 64u], src.values[i + 128u], src.values[i + 192u]) & 0xffu;
	uvec4 b = a.yzwx;
	bvec4 less = lessThan(a, b), equal_ = equal(a & 3u, b & 3u);
	uvec4 picked = mix(b, a, less);
	uint flags = (any(less) ? 1u : 0u) | (all(equal_) ? 2u : 0u) | (any(notEqual(a, b)) ? 4u : 0u);
	ints[i] = picked + uvec4(flags, greaterThanEqual(ivec4(a) - 128, ivec4(0)));
}
