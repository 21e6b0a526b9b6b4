// The kernels of the counting sort the device test and the public-layer
// benchmark run: counts, their exclusive scan and a stable reorder.
#pragma once

namespace NorvaneTestVK {

	// a counting sort of 8-bit keys in three passes: counts, their exclusive
	// scan, and a stable reorder (one invocation per key value, in key order);
	// each word holds its key in the low byte and its input position above it
	inline const char *const count_src =
		"layout(local_size_x = 64) in;\n"
		"layout(std140, binding = 0) uniform Parameters { uint num_keys; };\n"
		"layout(std430, binding = 1) readonly buffer Keys { uint keys[]; };\n"
		"layout(std430, binding = 2) buffer Counts { uint counts[]; };\n"
		"void main() {\n"
		"	uint i = gl_GlobalInvocationID.x;\n"
		"	if(i < num_keys) atomicAdd(counts[keys[i] & 255u], 1u);\n"
		"}\n";
	inline const char *const scan_src =
		"layout(local_size_x = 1) in;\n"
		"layout(std140, binding = 0) uniform Parameters { uint num_values; };\n"
		"layout(std430, binding = 1) readonly buffer Counts { uint counts[]; };\n"
		"layout(std430, binding = 2) buffer Offsets { uint offsets[]; };\n"
		"void main() {\n"
		"	uint sum = 0u;\n"
		"	for(uint i = 0u; i < num_values; i++) {\n"
		"		offsets[i] = sum;\n"
		"		sum += counts[i];\n"
		"	}\n"
		"}\n";
	inline const char *const reorder_src =
		"layout(local_size_x = 64) in;\n"
		"layout(std140, binding = 0) uniform Parameters { uint num_keys; };\n"
		"layout(std430, binding = 1) readonly buffer Keys { uint keys[]; };\n"
		"layout(std430, binding = 2) readonly buffer Offsets { uint offsets[]; };\n"
		"layout(std430, binding = 3) buffer Sorted { uint sorted[]; };\n"
		"void main() {\n"
		"	uint value = gl_GlobalInvocationID.x;\n"
		"	if(value >= 256u) return;\n"
		"	uint offset = offsets[value];\n"
		"	for(uint i = 0u; i < num_keys; i++) {\n"
		"		uint key = keys[i];\n"
		"		if((key & 255u) == value) {\n"
		"			sorted[offset] = key;\n"
		"			offset++;\n"
		"		}\n"
		"	}\n"
		"}\n";

} // namespace NorvaneTestVK
