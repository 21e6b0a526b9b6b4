#version 450
// corpus: result exact
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Result { uint ints[128]; };
layout(std430, binding = 1) readonly buffer Source { uint values[256]; } src;
const uint table[8] = uint[8](3u, 1u, 4u, 1u, 5u, 9u, 2u, 6u);
void main() {
	uint i = gl_GlobalInvocationID.x, v = src.values[i];
	uint local[8];
	for(uint k = 0u; k < 8u; k++) local[k] = table[(k + v) & 7u] * (k + 1u);
	local[v & 7u] += 100u;
	uvec2 pairs[3] = uvec2[3](uvec2(v), uvec2(v >> 4, v >> 8), uvec2(1u, 2u));
	ints[i * 2u] = local[(v >> 3) & 7u] + local[i & 7u];
	ints[i * 2u + 1u] = pairs[i % 3u].x ^ pairs[(i + 1u) % 3u].y;
}
