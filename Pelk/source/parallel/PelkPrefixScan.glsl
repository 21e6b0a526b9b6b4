// Exclusive prefix sums of u32 values, four per invocation. One source for
// every kernel of the scan; a selector macro picks the kernel, MODE_SINGLE
// or MODE_MULTIPLE where its parameters come from.
#version 430 core

layout(local_size_x = GROUP_SIZE) in;

// host twins: Pelk::PrefixScan records
struct ScanParameters {
	uint data_offset;
	uint update_offset;
	uint group;
	uint size;
};
struct DispatchParameters {
	uint offset;
	uint size;
	uint padding_0;
	uint padding_1;
};

#if defined(LOCAL_SHADER) || defined(GLOBAL_SHADER) || defined(UPDATE_SHADER)

	#if defined(MODE_SINGLE)
		layout(std140, binding = 0) uniform ScanParametersBlock { ScanParameters parameters; };
		layout(std430, binding = 1) buffer DataBuffer { uvec4 data_buffer[]; };
		#if defined(GLOBAL_SHADER) || defined(UPDATE_SHADER)
			layout(std430, binding = 2) buffer UpdateBuffer { uint update_buffer[]; };
		#endif
	#else
		layout(std430, binding = 0) readonly buffer ParametersBuffer { ScanParameters parameters_buffer[]; };
		layout(std430, binding = 1) buffer DataBuffer { uvec4 data_buffer[]; };
		#if defined(GLOBAL_SHADER) || defined(UPDATE_SHADER)
			layout(std430, binding = 2) buffer UpdateBuffer { uint update_buffer[]; };
		#endif
	#endif

	shared ScanParameters region;
	shared uint scan_shared[GROUP_SIZE * 2u];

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

	#if defined(LOCAL_SHADER) || defined(GLOBAL_SHADER)

		#if SUBGROUP_SIZE * SUBGROUP_SIZE >= GROUP_SIZE
			#pragma subgroup_size(SUBGROUP_SIZE)
		#endif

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

		void main() {
			uint t = gl_LocalInvocationID.x;
			uint group = load_region(t);
			uint index = group * GROUP_SIZE + t;
			uint first = index * 4u;
			uint size = region.size;
			uvec4 value = uvec4(0u);
			if(first < size) {
				value = data_buffer[region.data_offset + index];
				// lanes past the region count as 0
				if(first + 1u >= size) value.y = 0u;
				if(first + 2u >= size) value.z = 0u;
				if(first + 3u >= size) value.w = 0u;
			}
			uvec4 sums = uvec4(value.x, value.x + value.y, value.x + value.y + value.z, value.x + value.y + value.z + value.w);
			uint prefix = group_scan(sums.w, t);
			uvec4 result = uvec4(prefix) + sums - value;
			#if defined(GLOBAL_SHADER)
				if(t == GROUP_SIZE - 1u) update_buffer[region.update_offset + group] = prefix + sums.w;
			#endif
			// only lanes inside the region are stored: the next region may start right after it
			if(first + 3u < size) {
				data_buffer[region.data_offset + index] = result;
			} else if(first < size) {
				uint base = region.data_offset + index;
				data_buffer[base].x = result.x;
				if(first + 1u < size) data_buffer[base].y = result.y;
				if(first + 2u < size) data_buffer[base].z = result.z;
			}
		}

	#else

		shared uint group_offset;

		void main() {
			uint t = gl_LocalInvocationID.x;
			uint group = load_region(t);
			if(t == 0u) group_offset = update_buffer[region.update_offset + group];
			barrier();
			uint index = group * GROUP_SIZE + t;
			uint first = index * 4u;
			uint size = region.size;
			uint base = region.data_offset + index;
			if(first + 3u < size) {
				data_buffer[base] += uvec4(group_offset);
			} else if(first < size) {
				data_buffer[base].x += group_offset;
				if(first + 1u < size) data_buffer[base].y += group_offset;
				if(first + 2u < size) data_buffer[base].z += group_offset;
			}
		}

	#endif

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
		uint update_buffer_size;
		uint scan_elements;
		uint max_elements;
	};
	layout(std430, binding = 1) readonly buffer DispatchBuffer { DispatchParameters dispatch_buffer[]; };
	layout(std430, binding = 2) writeonly buffer LocalBuffer { ScanParameters local_buffer[]; };
	layout(std430, binding = 3) writeonly buffer GlobalBuffer { ScanParameters global_buffer[]; };
	layout(std430, binding = 4) writeonly buffer UpdateParametersBuffer { ScanParameters update_parameters[]; };

	#if defined(SINGLE_SHADER)

		layout(std430, binding = 5) writeonly buffer IndirectBuffer { uvec4 indirect_buffer[]; };

		void main() {
			DispatchParameters record = dispatch_buffer[dispatch_offset];
			uvec4 local_entry = uvec4(0u);
			uvec4 global_entry = uvec4(0u);
			uvec4 update_entry = uvec4(0u);
			uint groups = (record.size + scan_elements - 1u) / scan_elements;
			if(record.size <= scan_elements) {
				local_buffer[0] = ScanParameters(record.offset / 4u, 0u, 0u, record.size);
				local_entry = uvec4(1u);
			} else if(record.size <= max_elements && groups <= update_buffer_size) {
				global_buffer[0] = ScanParameters(record.offset / 4u, 0u, 0u, record.size);
				update_parameters[0] = ScanParameters(0u, 0u, 0u, groups);
				global_entry = uvec4(groups, 1u, 1u, 0u);
				update_entry = uvec4(1u);
			}
			indirect_buffer[0] = local_entry;
			indirect_buffer[1] = global_entry;
			indirect_buffer[2] = update_entry;
		}

	#else

		// x of entry k at 4k; entry 0's w counts the update_buffer entries
		layout(std430, binding = 5) coherent buffer IndirectBuffer { uint indirect_buffer[]; };
		#if defined(MULTIPLE_COUNT_SHADER)
			layout(std430, binding = 6) readonly buffer CountBuffer { uint count_buffer[]; };
		#endif

		// adds num to the counter when the sum stays within limit: the slot, or ~0u
		uint reserve(uint index, uint num, uint limit) {
			uint old = indirect_buffer[index];
			[[loop]] while(true) {
				if(old > limit || num > limit - old) return 0xffffffffu;
				uint seen = atomicCompSwap(indirect_buffer[index], old, old + num);
				if(seen == old) return old;
				old = seen;
			}
			return 0xffffffffu;
		}

		shared ScanParameters region;
		shared uint region_groups;

		void main() {
			uint t = gl_LocalInvocationID.x;
			#if defined(MULTIPLE_COUNT_SHADER)
				uint count = count_buffer[count_offset];
			#else
				uint count = count_offset;
			#endif
			uint r = gl_WorkGroupID.x;
			if(t == 0u) {
				region_groups = 0u;
				DispatchParameters record = dispatch_buffer[dispatch_offset + r];
				if(r < count && record.size != 0u) {
					// every record buffer holds update_buffer_size records
					if(record.size <= scan_elements) {
						uint slot = reserve(0u, 1u, update_buffer_size);
						if(slot != 0xffffffffu) local_buffer[slot] = ScanParameters(record.offset / 4u, 0u, slot, record.size);
					} else if(record.size <= max_elements) {
						uint groups = (record.size + scan_elements - 1u) / scan_elements;
						uint rounded = (groups + 3u) & ~3u;
						// the update entries grow fastest of the three counters: when they fit, so do the records
						uint base = reserve(3u, rounded, update_buffer_size);
						if(base != 0xffffffffu) {
							uint first = atomicAdd(indirect_buffer[4], groups);
							uint u = atomicAdd(indirect_buffer[8], 1u);
							update_parameters[u] = ScanParameters(base / 4u, 0u, u, groups);
							region = ScanParameters(record.offset / 4u, base, first, record.size);
							region_groups = groups;
						}
					}
				}
			}
			barrier();
			uint groups = region_groups;
			[[loop]] for(uint i = t; i < groups; i += GROUP_SIZE) {
				global_buffer[region.group + i] = region;
			}
		}

	#endif

#endif
