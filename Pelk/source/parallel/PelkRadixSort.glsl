// Stable radix sort of u32 keys with one u32 value each: a region of up to
// 4g keys sorted bit by bit inside one group; larger regions sorted 4 bits
// per pass: chunks of 4g keys split by the pass's bits into data_buffer, the
// digit starts and counts of every 2g keys, their prefix scan (another
// object's kernels), and the stable scatter back. A selector macro picks the
// kernel, MODE_SINGLE or MODE_MULTIPLE where its parameters come from, and
// KERNEL_SORT or KERNEL_ORDER whether values are read or generated.
#version 430 core

layout(local_size_x = GROUP_SIZE) in;

// host twins: Pelk::RadixSort records
struct SortParameters {
	uint src_keys_offset;
	uint src_data_offset;
	uint dest_keys_offset;
	uint dest_data_offset;
	uint group;
	uint size;
};
struct UpdateParameters {
	uint src_keys_offset;
	uint src_data_offset;
	uint dest_keys_offset;
	uint dest_data_offset;
	uint update_offset;
	uint groups;
	uint group;
	uint size;
};
struct DispatchParameters {
	uint keys_offset;
	uint data_offset;
	uint size;
	uint padding;
};

#if defined(LOCAL_SHADER) || defined(GLOBAL_SHADER) || defined(OFFSET_SHADER) || defined(REORDER_SHADER)

	layout(std140, binding = 0) uniform RadixParameters {
		uint radix_offset;
		uint radix_count;
	};

	#if defined(LOCAL_SHADER) || defined(GLOBAL_SHADER)
		#define PARAMETERS SortParameters
	#else
		#define PARAMETERS UpdateParameters
	#endif
	#if defined(MODE_SINGLE)
		layout(std140, binding = 1) uniform ParametersBlock { PARAMETERS parameters; };
	#else
		layout(std430, binding = 1) readonly buffer ParametersBuffer { PARAMETERS parameters_buffer[]; };
	#endif

	shared PARAMETERS region;

	// the region's record and the group's index within the region
	uint load_region(uint t) {
		#if defined(MODE_SINGLE)
			if(t == 0u) region = parameters;
			barrier();
			return gl_WorkGroupID.x;
		#else
			if(t == 0u) region = parameters_buffer[gl_WorkGroupID.x];
			barrier();
			return gl_WorkGroupID.x - region.group;
		#endif
	}

#endif

#if defined(LOCAL_SHADER) || defined(GLOBAL_SHADER)

	#if defined(LOCAL_SHADER)
		layout(std430, binding = 2) buffer DataBuffer { uvec4 data_buffer[]; };
		#define SOURCE data_buffer
	#else
		layout(std430, binding = 2) writeonly buffer DestBuffer { uvec4 dest_buffer[]; };
		layout(std430, binding = 3) readonly buffer SourceBuffer { uvec4 source_buffer[]; };
		#define SOURCE source_buffer
	#endif

	#if SUBGROUP_SIZE * SUBGROUP_SIZE >= GROUP_SIZE
		#pragma subgroup_size(SUBGROUP_SIZE)
	#endif

	shared uint scan_shared[GROUP_SIZE * 2u];
	shared uint exchange_shared[GROUP_SIZE * 4u];
	shared uint zeros_shared;

	// exclusive prefix of value over the group
	uint group_scan(uint value, uint t) {
		#if SUBGROUP_SIZE * SUBGROUP_SIZE >= GROUP_SIZE
			[[branch]] if(gl_SubgroupSize == SUBGROUP_SIZE) {
				uint prefix = subgroupExclusiveAdd(value);
				if(gl_SubgroupInvocationID == SUBGROUP_SIZE - 1u || t == GROUP_SIZE - 1u) scan_shared[SUBGROUP_SIZE + gl_SubgroupID] = prefix + value;
				barrier();
				if(t < SUBGROUP_SIZE) {
					uint total = (t < gl_NumSubgroups) ? scan_shared[SUBGROUP_SIZE + t] : 0u;
					scan_shared[t] = subgroupExclusiveAdd(total);
				}
				barrier();
				return prefix + scan_shared[gl_SubgroupID];
			}
		#endif
		uint id = t + GROUP_SIZE;
		scan_shared[t] = 0u;
		scan_shared[id] = value;
		[[loop]] for(uint offset = 1u; offset < GROUP_SIZE; offset <<= 1u) {
			barrier();
			uint sum = scan_shared[id] + scan_shared[id - offset];
			barrier();
			scan_shared[id] = sum;
		}
		barrier();
		return scan_shared[id] - value;
	}

	// position p of the group lives at slot GROUP_SIZE * (p % 4) + p / 4
	uvec4 exchange(uvec4 value, uvec4 position, uint t) {
		exchange_shared[GROUP_SIZE * (position.x & 3u) + (position.x >> 2u)] = value.x;
		exchange_shared[GROUP_SIZE * (position.y & 3u) + (position.y >> 2u)] = value.y;
		exchange_shared[GROUP_SIZE * (position.z & 3u) + (position.z >> 2u)] = value.z;
		exchange_shared[GROUP_SIZE * (position.w & 3u) + (position.w >> 2u)] = value.w;
		barrier();
		uvec4 ret = uvec4(exchange_shared[t], exchange_shared[GROUP_SIZE + t], exchange_shared[GROUP_SIZE * 2u + t], exchange_shared[GROUP_SIZE * 3u + t]);
		barrier();
		return ret;
	}

	void main() {
		uint t = gl_LocalInvocationID.x;
		uint group = load_region(t);
		uint index = group * GROUP_SIZE + t;
		uint first = index * 4u;
		uint size = region.size;
		uvec4 keys = uvec4(0xffffffffu);
		uvec4 values = uvec4(0u);
		if(first < size) {
			keys = SOURCE[region.src_keys_offset + index];
			#if defined(KERNEL_ORDER)
				values = uvec4(first, first + 1u, first + 2u, first + 3u);
			#else
				values = SOURCE[region.src_data_offset + index];
			#endif
			// lanes past the region sort last
			if(first + 1u >= size) keys.y = 0xffffffffu;
			if(first + 2u >= size) keys.z = 0xffffffffu;
			if(first + 3u >= size) keys.w = 0xffffffffu;
		}
		// a stable split of the group's 4g keys by each bit, zeros first
		uint end = radix_offset + radix_count;
		[[loop]] for(uint bit = radix_offset; bit < end; bit++) {
			uvec4 flags = uvec4(1u) - ((keys >> bit) & 1u);
			uvec4 sums = uvec4(flags.x, flags.x + flags.y, flags.x + flags.y + flags.z, flags.x + flags.y + flags.z + flags.w);
			uint prefix = group_scan(sums.w, t);
			if(t == GROUP_SIZE - 1u) zeros_shared = prefix + sums.w;
			barrier();
			uint zeros = zeros_shared;
			uvec4 before = uvec4(prefix) + sums - flags;
			uvec4 lanes = uvec4(t * 4u) + uvec4(0u, 1u, 2u, 3u);
			uvec4 position = before * flags + (uvec4(zeros) + lanes - before) * (uvec4(1u) - flags);
			keys = exchange(keys, position, t);
			values = exchange(values, position, t);
		}
		#if defined(LOCAL_SHADER)
			// only lanes inside the region are stored: the next region may start right after it
			uint keys_base = region.src_keys_offset + index;
			uint values_base = region.src_data_offset + index;
			if(first + 3u < size) {
				data_buffer[keys_base] = keys;
				data_buffer[values_base] = values;
			} else if(first < size) {
				data_buffer[keys_base].x = keys.x;
				data_buffer[values_base].x = values.x;
				if(first + 1u < size) { data_buffer[keys_base].y = keys.y; data_buffer[values_base].y = values.y; }
				if(first + 2u < size) { data_buffer[keys_base].z = keys.z; data_buffer[values_base].z = values.z; }
			}
		#else
			if(first < size) {
				dest_buffer[region.dest_keys_offset + index] = keys;
				dest_buffer[region.dest_data_offset + index] = values;
			}
		#endif
	}

#elif defined(OFFSET_SHADER) || defined(REORDER_SHADER)

	#if defined(OFFSET_SHADER)
		layout(std430, binding = 2) writeonly buffer OffsetBuffer { uint offset_buffer[]; };
		layout(std430, binding = 3) writeonly buffer ReorderBuffer { uint reorder_buffer[]; };
		layout(std430, binding = 4) readonly buffer DataBuffer { uvec2 data_buffer[]; };
	#else
		layout(std430, binding = 2) writeonly buffer DestBuffer { uint dest_buffer[]; };
		layout(std430, binding = 3) readonly buffer DataBuffer { uvec2 data_buffer[]; };
		layout(std430, binding = 4) readonly buffer OffsetBuffer { uint offset_buffer[]; };
		layout(std430, binding = 5) readonly buffer ReorderBuffer { uint reorder_buffer[]; };
	#endif

	shared uint digit_shared[GROUP_SIZE * 2u];
	shared uint start_shared[16];
	shared uint count_shared[16];

	void main() {
		uint t = gl_LocalInvocationID.x;
		uint group = load_region(t);
		uint first = (group * GROUP_SIZE + t) * 2u;
		uint size = region.size;
		// the digit of the pass's bits alone: higher key bits never reach it
		uint mask = (1u << radix_count) - 1u;
		uvec2 keys = uvec2(0xffffffffu);
		if(first < size) keys = data_buffer[region.src_keys_offset + group * GROUP_SIZE + t];
		if(first + 1u >= size) keys.y = 0xffffffffu;
		uvec2 digits = (keys >> radix_offset) & mask;
		uint p = t * 2u;
		digit_shared[p] = digits.x;
		digit_shared[p + 1u] = digits.y;
		// groups narrower than the 16 digits take several each
		[[loop]] for(uint d = t; d < 16u; d += GROUP_SIZE) {
			start_shared[d] = 0u;
			count_shared[d] = 0u;
		}
		barrier();
		// each 2g keys are in digit order: a digit starts where it differs from the key before
		if(p > 0u && digit_shared[p - 1u] != digits.x) start_shared[digits.x] = p;
		if(digits.x != digits.y) start_shared[digits.y] = p + 1u;
		barrier();
		#if defined(OFFSET_SHADER)
			uint last = GROUP_SIZE * 2u - 1u;
			if(p > 0u && digit_shared[p - 1u] != digits.x) count_shared[digit_shared[p - 1u]] = p - start_shared[digit_shared[p - 1u]];
			if(digits.x != digits.y) count_shared[digits.x] = p + 1u - start_shared[digits.x];
			if(p + 1u == last) count_shared[digits.y] = last + 1u - start_shared[digits.y];
			barrier();
			[[loop]] for(uint d = t; d < 16u; d += GROUP_SIZE) {
				offset_buffer[region.update_offset + group * 16u + d] = start_shared[d];
				reorder_buffer[region.update_offset + region.groups * d + group] = count_shared[d];
			}
		#else
			uvec2 values = uvec2(0u);
			if(first < size) values = data_buffer[region.src_data_offset + group * GROUP_SIZE + t];
			[[loop]] for(uint d = t; d < 16u; d += GROUP_SIZE) count_shared[d] = reorder_buffer[region.update_offset + region.groups * d + group];
			barrier();
			if(first < size) {
				uint index = count_shared[digits.x] + p - start_shared[digits.x];
				dest_buffer[region.dest_keys_offset + index] = keys.x;
				dest_buffer[region.dest_data_offset + index] = values.x;
			}
			if(first + 1u < size) {
				uint index = count_shared[digits.y] + p + 1u - start_shared[digits.y];
				dest_buffer[region.dest_keys_offset + index] = keys.y;
				dest_buffer[region.dest_data_offset + index] = values.y;
			}
		#endif
	}

#endif
