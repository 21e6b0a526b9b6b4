// Bitonic sort of u32 keys with one u32 value each, two elements per
// invocation: a region of up to 2g keys in one group; a larger one padded to
// a power of two c in data_buffer (keys, then values), sorted in chunks of
// 2g of alternating direction, merged level by level (strides of 2g and
// more on data_buffer, smaller ones in shared memory) and written back.
// A selector macro picks the kernel, MODE_SINGLE or MODE_MULTIPLE where its
// parameters come from, KERNEL_SORT or KERNEL_ORDER whether values are read
// or generated.
#version 430 core

layout(local_size_x = GROUP_SIZE) in;

// host twins: Pelk::BitonicSort records
struct SortParameters {
	uint src_keys_offset;
	uint src_data_offset;
	uint dest_keys_offset;
	uint dest_data_offset;
	uint group;
	uint size;
};
struct MergeParameters {
	uint src_keys_offset;
	uint src_data_offset;
	uint dest_keys_offset;
	uint dest_data_offset;
	uint offset;
	uint stride;
	uint group;
	uint size;
};
struct DispatchParameters {
	uint keys_offset;
	uint data_offset;
	uint size;
	uint padding;
};

#if defined(LOCAL_SHADER) || defined(GLOBAL_SHADER) || defined(LOCAL_MERGE_SHADER) || defined(FINAL_MERGE_SHADER) || defined(GLOBAL_MERGE_SHADER)

	#if defined(LOCAL_SHADER) || defined(GLOBAL_SHADER)
		#define PARAMETERS SortParameters
	#else
		#define PARAMETERS MergeParameters
	#endif
	#if defined(MODE_SINGLE)
		layout(std140, binding = 0) uniform ParametersBlock { PARAMETERS parameters; };
	#else
		layout(std430, binding = 0) readonly buffer ParametersBuffer { PARAMETERS parameters_buffer[]; };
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

	// the pair of invocation j at stride s, exchanged with the flag set
	uvec2 pair_of(uint j, uint s, bool flag) {
		uint i0 = j * 2u - (j & (s - 1u));
		uint i1 = i0 + s;
		return (flag) ? uvec2(i1, i0) : uvec2(i0, i1);
	}

#endif

#if defined(GLOBAL_MERGE_SHADER)

	layout(std430, binding = 1) coherent buffer DataBuffer { uint data_buffer[]; };

	void main() {
		uint t = gl_LocalInvocationID.x;
		uint group = load_region(t);
		uint u = group * GROUP_SIZE + t;
		uvec2 pair = pair_of(u, region.stride, (u & (region.offset >> 1u)) != 0u);
		uint keys = region.src_keys_offset * 2u;
		uint values = region.src_data_offset * 2u;
		uint key0 = data_buffer[keys + pair.x];
		uint key1 = data_buffer[keys + pair.y];
		uint value0 = data_buffer[values + pair.x];
		uint value1 = data_buffer[values + pair.y];
		if(key0 > key1) {
			data_buffer[keys + pair.x] = key1;
			data_buffer[keys + pair.y] = key0;
			data_buffer[values + pair.x] = value1;
			data_buffer[values + pair.y] = value0;
		} else {
			data_buffer[keys + pair.x] = key0;
			data_buffer[keys + pair.y] = key1;
			data_buffer[values + pair.x] = value0;
			data_buffer[values + pair.y] = value1;
		}
	}

#elif defined(LOCAL_SHADER) || defined(GLOBAL_SHADER) || defined(LOCAL_MERGE_SHADER) || defined(FINAL_MERGE_SHADER)

	#if defined(LOCAL_SHADER) || defined(LOCAL_MERGE_SHADER)
		layout(std430, binding = 1) buffer DataBuffer { uvec2 data_buffer[]; };
		#define SOURCE data_buffer
		#define TARGET data_buffer
	#else
		layout(std430, binding = 1) writeonly buffer DestBuffer { uvec2 dest_buffer[]; };
		layout(std430, binding = 2) readonly buffer SourceBuffer { uvec2 source_buffer[]; };
		#define SOURCE source_buffer
		#define TARGET dest_buffer
	#endif

	shared uint keys_shared[GROUP_SIZE * 2u];
	shared uint values_shared[GROUP_SIZE * 2u];

	void exchange(uint j, uint s, bool flag) {
		uvec2 pair = pair_of(j, s, flag);
		uint key0 = keys_shared[pair.x];
		uint key1 = keys_shared[pair.y];
		if(key0 > key1) {
			keys_shared[pair.x] = key1;
			keys_shared[pair.y] = key0;
			uint value = values_shared[pair.x];
			values_shared[pair.x] = values_shared[pair.y];
			values_shared[pair.y] = value;
		}
		barrier();
	}

	void main() {
		uint t = gl_LocalInvocationID.x;
		uint group = load_region(t);
		uint u = group * GROUP_SIZE + t;
		uint size = region.size;
		uvec2 keys = uvec2(0xffffffffu);
		uvec2 values = uvec2(0u);
		#if defined(LOCAL_SHADER) || defined(GLOBAL_SHADER)
			if(u * 2u < size) {
				keys = SOURCE[region.src_keys_offset + u];
				#if defined(KERNEL_ORDER)
					values = uvec2(u * 2u, u * 2u + 1u);
				#else
					values = SOURCE[region.src_data_offset + u];
				#endif
				if(u * 2u + 1u >= size) keys.y = 0xffffffffu;
			}
		#else
			keys = SOURCE[region.src_keys_offset + u];
			values = SOURCE[region.src_data_offset + u];
		#endif
		keys_shared[t * 2u] = keys.x;
		keys_shared[t * 2u + 1u] = keys.y;
		values_shared[t * 2u] = values.x;
		values_shared[t * 2u + 1u] = values.y;
		barrier();
		#if defined(LOCAL_SHADER)
			uint n = min(size, GROUP_SIZE * 2u);
			uint c = 1u;
			[[loop]] for(uint offset = 2u; offset < n; offset <<= 1u) {
				[[loop]] for(uint s = offset >> 1u; s > 0u; s >>= 1u) exchange(t, s, (t & (offset >> 1u)) == 0u);
			}
			[[loop]] while(c < n) c <<= 1u;
			[[loop]] for(uint s = c >> 1u; s > 0u; s >>= 1u) exchange(t, s, false);
		#elif defined(GLOBAL_SHADER)
			[[loop]] for(uint offset = 2u; offset < GROUP_SIZE * 2u; offset <<= 1u) {
				[[loop]] for(uint s = offset >> 1u; s > 0u; s >>= 1u) exchange(t, s, (t & (offset >> 1u)) == 0u);
			}
			// even groups descending, odd ones ascending: each two form a bitonic sequence
			[[loop]] for(uint s = GROUP_SIZE; s > 0u; s >>= 1u) exchange(t, s, (group & 1u) == 0u);
		#else
			bool flag = (u & (region.offset >> 1u)) != 0u;
			[[loop]] for(uint s = GROUP_SIZE; s > 0u; s >>= 1u) exchange(t, s, flag);
		#endif
		keys = uvec2(keys_shared[t * 2u], keys_shared[t * 2u + 1u]);
		values = uvec2(values_shared[t * 2u], values_shared[t * 2u + 1u]);
		#if defined(LOCAL_SHADER) || defined(FINAL_MERGE_SHADER)
			// only elements inside the region are stored: the next region may start right after it
			#if defined(LOCAL_SHADER)
				uint keys_base = region.src_keys_offset + u;
				uint values_base = region.src_data_offset + u;
			#else
				uint keys_base = region.dest_keys_offset + u;
				uint values_base = region.dest_data_offset + u;
			#endif
			if(u * 2u + 1u < size) {
				TARGET[keys_base] = keys;
				TARGET[values_base] = values;
			} else if(u * 2u < size) {
				TARGET[keys_base].x = keys.x;
				TARGET[values_base].x = values.x;
			}
		#elif defined(GLOBAL_SHADER)
			dest_buffer[region.dest_keys_offset + u] = keys;
			dest_buffer[region.dest_data_offset + u] = values;
		#else
			data_buffer[region.src_keys_offset + u] = keys;
			data_buffer[region.src_data_offset + u] = values;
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
		indirect_buffer[0] = uvec4(0u, 1u, 1u, 0u);
		#if defined(CLEAR_COUNT_SHADER)
			multiple_buffer[0] = uvec4(count_buffer[count_offset], 1u, 1u, 0u);
		#endif
	}

#elif defined(SINGLE_SHADER) || defined(MULTIPLE_SHADER) || defined(MULTIPLE_COUNT_SHADER)

	layout(std140, binding = 0) uniform IndirectParameters {
		uint count_offset;
		uint dispatch_offset;
		uint local_buffer_size;
		uint sort_elements;
	};
	layout(std430, binding = 1) buffer DispatchBuffer { DispatchParameters dispatch_buffer[]; };
	layout(std430, binding = 2) writeonly buffer LocalBuffer { SortParameters local_buffer[]; };

	// the values follow the keys when the record asks so
	DispatchParameters resolve(uint index) {
		DispatchParameters record = dispatch_buffer[index];
		if(record.data_offset == 0xffffffffu) {
			record.data_offset = record.keys_offset + ((record.size + 1u) & ~1u);
			dispatch_buffer[index].data_offset = record.data_offset;
		}
		return record;
	}

	#if defined(SINGLE_SHADER)

		layout(std430, binding = 3) writeonly buffer IndirectBuffer { uvec4 indirect_buffer[]; };

		void main() {
			DispatchParameters record = resolve(dispatch_offset);
			local_buffer[0] = SortParameters(record.keys_offset / 2u, record.data_offset / 2u, 0u, 0u, 0u, record.size);
			indirect_buffer[0] = uvec4((record.size + sort_elements - 1u) / sort_elements, 1u, 1u, 0u);
		}

	#else

		layout(std430, binding = 3) coherent buffer IndirectBuffer { uint indirect_buffer[]; };
		#if defined(MULTIPLE_COUNT_SHADER)
			layout(std430, binding = 4) readonly buffer CountBuffer { uint count_buffer[]; };
		#endif

		shared SortParameters region;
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
				if(r < count) {
					DispatchParameters record = resolve(dispatch_offset + r);
					uint groups = (record.size + sort_elements - 1u) / sort_elements;
					// the slots are reserved only when all of them fit
					uint old = indirect_buffer[0];
					[[loop]] while(groups != 0u && old <= local_buffer_size && groups <= local_buffer_size - old) {
						uint seen = atomicCompSwap(indirect_buffer[0], old, old + groups);
						if(seen == old) {
							region = SortParameters(record.keys_offset / 2u, record.data_offset / 2u, 0u, 0u, old, record.size);
							region_groups = groups;
							break;
						}
						old = seen;
					}
				}
			}
			barrier();
			uint groups = region_groups;
			[[loop]] for(uint i = t; i < groups; i += GROUP_SIZE) local_buffer[region.group + i] = region;
		}

	#endif

#endif
