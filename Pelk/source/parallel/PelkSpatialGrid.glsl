// Sorted grid of cell keys: the indices kernel writes the element indices
// beside the keys, a RadixSort orders both, and the ranges kernel writes for
// every key that occurs the first and one-past-last absolute word position
// of its run in the index list. The indirect kernel turns a dispatch record
// written on the GPU into the other kernels' records and group counts.
#version 430 core

layout(local_size_x = GROUP_SIZE) in;

// host twins: Pelk::SpatialGrid records
struct IndicesParameters {
	uint indices_offset;		// 4-word units
	uint size;					// 4-word units
};
struct RangesParameters {
	uint hashes_offset;			// words
	uint indices_offset;
	uint ranges_offset;
	uint size;					// elements
};
struct DispatchParameters {
	uint offset;
	uint size;
	uint padding_0;
	uint padding_1;
};

#if defined(INDICES_SHADER)

	layout(std140, binding = 0) uniform IndicesBlock { IndicesParameters parameters; };
	layout(std430, binding = 1) writeonly buffer DataBuffer { uvec4 data_buffer[]; };

	void main() {
		uint i = gl_GlobalInvocationID.x;
		if(i < parameters.size) data_buffer[parameters.indices_offset + i] = uvec4(0u, 1u, 2u, 3u) + i * 4u;
	}

#elif defined(RANGES_SHADER)

	layout(std140, binding = 0) uniform RangesBlock { RangesParameters parameters; };
	// the sort's key: only the sorted bits index the ranges
	layout(std140, binding = 1) uniform KeyParameters { uint key_mask; };
	layout(std430, binding = 2) buffer DataBuffer { uint data_buffer[]; };

	shared uint keys[GROUP_SIZE + 1u];

	void main() {
		uint i = gl_GlobalInvocationID.x;
		uint l = gl_LocalInvocationIndex;
		uint n = parameters.size;
		uint key = (i < n) ? (data_buffer[parameters.hashes_offset + i] & key_mask) * 2u : 0u;
		keys[l + 1u] = key;
		if(l == 0u && i > 0u && i < n) keys[0] = (data_buffer[parameters.hashes_offset + i - 1u] & key_mask) * 2u;
		barrier();
		if(i >= n) return;
		uint ranges = parameters.ranges_offset;
		uint position = parameters.indices_offset + i;
		if(i == 0u) {
			data_buffer[ranges + key] = position;
		} else {
			uint previous = keys[l];
			if(previous != key) {
				data_buffer[ranges + key] = position;
				data_buffer[ranges + previous + 1u] = position;
			}
		}
		if(i + 1u == n) data_buffer[ranges + key + 1u] = position + 1u;
	}

#elif defined(INDIRECT_SHADER)

	layout(std140, binding = 0) uniform IndirectParameters {
		uint dispatch_offset;
		uint indices_multiplier;
		uint indices_elements;
		uint ranges_elements;
		uint max_elements;
	};
	layout(std430, binding = 1) readonly buffer DispatchBuffer { DispatchParameters dispatch_buffer[]; };
	layout(std430, binding = 2) writeonly buffer IndicesBuffer { IndicesParameters indices_buffer; };
	layout(std430, binding = 3) writeonly buffer RangesBuffer { RangesParameters ranges_buffer; };
	layout(std430, binding = 4) writeonly buffer IndirectBuffer { uvec4 indirect_buffer[]; };

	void main() {
		DispatchParameters record = dispatch_buffer[dispatch_offset];
		uint o = record.offset;
		uint n = record.size;
		uvec4 entries[3] = uvec4[3](uvec4(0u), uvec4(0u), uvec4(0u));
		if(n < max_elements) {
			uint a = (n + 3u) & ~3u;
			indices_buffer = IndicesParameters((o + a + indices_multiplier - 1u) / indices_multiplier, (n + indices_multiplier - 1u) / indices_multiplier);
			ranges_buffer = RangesParameters(o, o + a, o + 2u * a, n);
			entries[0] = uvec4((n + indices_elements - 1u) / indices_elements, 1u, 1u, 0u);
			entries[1] = uvec4((n + ranges_elements - 1u) / ranges_elements, 1u, 1u, 0u);
			entries[2] = uvec4(o, o + a, n, 0u);
		}
		indirect_buffer[0] = entries[0];
		indirect_buffer[1] = entries[1];
		indirect_buffer[2] = entries[2];
	}

#endif
