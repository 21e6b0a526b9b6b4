// The element block of MeshAttribute and MeshIndices: data of capacity bytes
// from the Allocator, holding size elements of stride bytes.
#pragma once

#include <cstring>

#include <core/PelkAllocator.h>
#include <core/PelkLog.h>

namespace Pelk {

	/// Frees the block and empties it.
	inline void mesh_block_release(uint8_t *&data, size_t &capacity, uint32_t &size) {
		Allocator::free(data, capacity);
		data = nullptr;
		capacity = 0;
		size = 0;
	}

	/// Takes a new block of bytes (null for none); false when it can't be allocated.
	inline bool mesh_block_allocate(uint8_t *&data, size_t &capacity, size_t bytes) {
		data = (bytes) ? (uint8_t*)Allocator::allocate(bytes) : nullptr;
		capacity = (data) ? bytes : 0;
		return (data || !bytes);
	}

	/// Resizes the block to s elements, keeping the leading ones unless discard
	/// and zeroing the added ones when clear; on a failed allocation the block
	/// stays as it was and the error names the caller's function.
	inline void mesh_block_resize(uint8_t *&data, size_t &capacity, uint32_t &size, uint32_t stride, uint32_t s, bool discard, bool clear, const char *function) {
		if(s == size) return;
		uint8_t *old_data = data;
		size_t old_capacity = capacity;
		uint32_t old_size = size;
		size_t bytes = (size_t)s * stride;
		if(!mesh_block_allocate(data, capacity, bytes)) {
			Log::printf(Log::Error, "%s(): can't allocate %zu bytes\n", function, bytes);
			data = old_data;
			capacity = old_capacity;
			return;
		}
		uint32_t num = (old_size < s) ? old_size : s;
		if(!discard && num) memcpy(data, old_data, (size_t)num * stride);
		if(clear && s > old_size) memset(data + (size_t)old_size * stride, 0, (size_t)(s - old_size) * stride);
		Allocator::free(old_data, old_capacity);
		size = s;
	}

} // namespace Pelk
