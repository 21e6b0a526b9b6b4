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

#elif defined(CLEAR_SHADER) || defined(CLEAR_COUNT_SHADER)

	#if defined(CLEAR_SHADER)
		layout(std430, binding = 0) writeonly buffer IndirectBuffer { uvec4 indirect_buffer[]; };
	#else
		layout(std140, binding = 0) uniform ClearParameters { uint count_offset; };
		layout(std430, binding = 1) writeonly buffer IndirectBuffer { uvec4 indirect_buffer[]; };
		layout(std430, binding = 2) writeonly buffer MultipleBuffer { uvec4 multiple_buffer[]; };
		layout(std430, binding = 3) readonly buffer CountBuffer { uint count_buffer[]; };
	#endif

	void main() {
		uint t = gl_GlobalInvocationID.x;
		if(t < NUM_INDIRECTS) indirect_buffer[t] = uvec4(0u, 1u, 1u, 0u);
		#if defined(CLEAR_COUNT_SHADER)
			if(t == 0u) multiple_buffer[0] = uvec4(count_buffer[count_offset], 1u, 1u, 0u);
		#endif
	}

#elif defined(SINGLE_SHADER) || defined(MULTIPLE_SHADER) || defined(MULTIPLE_COUNT_SHADER)

	layout(std140, binding = 0) uniform IndirectParameters {
		uint count_offset;
		uint dispatch_offset;
		uint data_buffer_size;		// elements
		uint scan_buffer_size;		// records
		uint update_buffer_size;	// offset_buffer elements
		uint sort_elements;
		uint update_elements;
		uint max_elements;
	};
	layout(std430, binding = 1) buffer DispatchBuffer { DispatchParameters dispatch_buffer[]; };
	layout(std430, binding = 2) writeonly buffer LocalBuffer { SortParameters local_buffer[]; };
	layout(std430, binding = 3) writeonly buffer GlobalBuffer { SortParameters global_buffer[]; };
	layout(std430, binding = 4) writeonly buffer UpdateParametersBuffer { UpdateParameters update_parameters[]; };

	// the values follow the keys when the record asks so
	DispatchParameters resolve(uint index) {
		DispatchParameters record = dispatch_buffer[index];
		if(record.data_offset == 0xffffffffu) {
			record.data_offset = record.keys_offset + ((record.size + 3u) & ~3u);
			dispatch_buffer[index].data_offset = record.data_offset;
		}
		return record;
	}

	#if defined(SINGLE_SHADER)

		layout(std430, binding = 5) writeonly buffer IndirectBuffer { uvec4 indirect_buffer[]; };
		layout(std430, binding = 6) writeonly buffer ScanBuffer { uvec2 scan_buffer[]; };

		void main() {
			DispatchParameters record = resolve(dispatch_offset);
			uint size = record.size;
			uint k = record.keys_offset;
			uint v = record.data_offset;
			uint A = (size + 3u) & ~3u;
			uint n = (size + sort_elements - 1u) / sort_elements;
			uint m = (size + update_elements - 1u) / update_elements;
			uvec4 entries[3] = uvec4[3](uvec4(0u), uvec4(0u), uvec4(0u));
			uvec2 scan = uvec2(0u);
			if(size <= sort_elements) {
				local_buffer[0] = SortParameters(k / 4u, v / 4u, 0u, 0u, 0u, size);
				entries[0] = uvec4(1u);
			} else if(size <= max_elements && A * 2u <= data_buffer_size && m * 16u <= update_buffer_size) {
				// a region past the work buffers is left alone
				global_buffer[0] = SortParameters(k / 4u, v / 4u, 0u, A / 4u, 0u, size);
				update_parameters[0] = UpdateParameters(0u, A / 2u, k, v, 0u, m, 0u, size);
				entries[1] = uvec4(n, 1u, 1u, 0u);
				entries[2] = uvec4(m, 1u, 1u, 0u);
				scan = uvec2(0u, m * 16u);
			}
			indirect_buffer[0] = entries[0];
			indirect_buffer[1] = entries[1];
			indirect_buffer[2] = entries[2];
			scan_buffer[0] = scan;
		}

	#else

		// x of entry k at 4k; entry 0's w counts offset_buffer entries, entry
		// 1's w data_buffer words, entry 2's w locks the reservations
		layout(std430, binding = 5) coherent buffer IndirectBuffer { uint indirect_buffer[]; };
		layout(std430, binding = 6) writeonly buffer ScanBuffer { uvec4 scan_buffer[]; };
		#if defined(MULTIPLE_COUNT_SHADER)
			layout(std430, binding = 7) readonly buffer CountBuffer { uint count_buffer[]; };
		#endif

		shared SortParameters sort_region;
		shared UpdateParameters update_region;
		shared uint sort_groups;
		shared uint update_groups;

		uint counter(uint index) {
			return atomicAdd(indirect_buffer[index], 0u);
		}

		void main() {
			uint t = gl_LocalInvocationID.x;
			#if defined(MULTIPLE_COUNT_SHADER)
				uint count = count_buffer[count_offset];
			#else
				uint count = count_offset;
			#endif
			uint r = gl_WorkGroupID.x;
			if(t == 0u) {
				sort_groups = 0u;
				update_groups = 0u;
				if(r < count) {
					DispatchParameters record = resolve(dispatch_offset + r);
					uint size = record.size;
					uint k = record.keys_offset;
					uint v = record.data_offset;
					// the record buffers hold one sort record per 4g words of data_buffer, two update records each
					uint sort_capacity = data_buffer_size / (sort_elements * 2u);
					if(size != 0u && size <= sort_elements) {
						uint old = counter(0u);
						[[loop]] while(old < sort_capacity) {
							uint seen = atomicCompSwap(indirect_buffer[0], old, old + 1u);
							if(seen == old) {
								local_buffer[old] = SortParameters(k / 4u, v / 4u, 0u, 0u, old, size);
								break;
							}
							old = seen;
						}
					} else if(size > sort_elements && size <= max_elements) {
						uint A = (size + 3u) & ~3u;
						uint n = (size + sort_elements - 1u) / sort_elements;
						uint m = (size + update_elements - 1u) / update_elements;
						// five counters reserved together: all of them or none, nothing to return
						[[loop]] while(atomicCompSwap(indirect_buffer[11], 0u, 1u) != 0u) { }
						uint gi = counter(4u), ui = counter(8u), us = counter(3u), ds = counter(7u), si = counter(12u);
						bool fits = (gi + n <= sort_capacity && ui + m <= sort_capacity * 2u && us + m * 16u <= update_buffer_size && ds + A * 2u <= data_buffer_size && si < scan_buffer_size);
						if(fits) {
							atomicAdd(indirect_buffer[4], n);
							atomicAdd(indirect_buffer[8], m);
							atomicAdd(indirect_buffer[3], m * 16u);
							atomicAdd(indirect_buffer[7], A * 2u);
							atomicAdd(indirect_buffer[12], 1u);
						}
						atomicExchange(indirect_buffer[11], 0u);
						if(fits) {
							sort_region = SortParameters(k / 4u, v / 4u, ds / 4u, (ds + A) / 4u, gi, size);
							update_region = UpdateParameters(ds / 2u, (ds + A) / 2u, k, v, us, m, ui, size);
							sort_groups = n;
							update_groups = m;
							scan_buffer[si] = uvec4(us, m * 16u, 0u, 0u);
						}
					}
				}
			}
			barrier();
			uint n = sort_groups;
			uint m = update_groups;
			[[loop]] for(uint i = t; i < n; i += GROUP_SIZE) global_buffer[sort_region.group + i] = sort_region;
			[[loop]] for(uint i = t; i < m; i += GROUP_SIZE) update_parameters[update_region.group + i] = update_region;
		}

	#endif

#endif
