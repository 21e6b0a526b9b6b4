#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba8) uniform writeonly image2D target;
layout(binding = 1, r32ui) uniform uimage2D counts;
layout(std430, binding = 2) buffer Counter { uint count; int values[]; } counter;
shared float tile[64];
void main() {
	uvec2 p = gl_GlobalInvocationID.xy;
	tile[gl_LocalInvocationIndex] = float(p.x);
	barrier();
	float sum = 0.0;
	int k = 0;
	while(k < 8) { sum += tile[k]; k++; }
	do { sum *= 0.5; k--; } while(k > 4);
	uint n = atomicAdd(counter.count, 1u);
	imageAtomicAdd(counts, ivec2(p), 1u);
	counter.values[n] = int(sum) ^ 3;
	imageStore(target, ivec2(p), vec4(sum, 0.0, 0.0, 1.0));
}
