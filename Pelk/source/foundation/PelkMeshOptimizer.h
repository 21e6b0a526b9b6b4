// Exact duplicate finder of the mesh code: sorts a copy of the elements as
// rows of lanes, then compacts equal neighbours. 32-bit float formats compare
// their lanes as floats (+0 equals -0, NaN equals nothing), all others bit by
// bit (half and double floats too: their bits are no 32-bit lanes).
// After create, data holds the distinct elements in ascending order and
// indices maps every input element to its distinct element.
#pragma once

#include <core/PelkArray.h>

#include "PelkFormat.h"

namespace Pelk {

	class MeshOptimizer {

		public:

			MeshOptimizer() {}
			MeshOptimizer(const void *data, uint32_t size, uint32_t stride) { create(data, size, stride, FormatUnknown); }
			~MeshOptimizer();

			MeshOptimizer(const MeshOptimizer&) = delete;
			MeshOptimizer &operator=(const MeshOptimizer&) = delete;

			void clear();

			/// Strides up to 1024 bytes; float formats need a multiple of 4. Unsorted
			/// keeps the distinct elements in order of first occurrence.
			void create(const void *src, uint32_t src_size, uint32_t src_stride, Format format, bool sorted = true);

			/// Number of distinct elements.
			uint32_t getSize() const { return size; }
			uint32_t getStride() const { return stride; }
			const uint8_t *getData() const { return data; }

			uint32_t getNumIndices() const { return indices.size(); }
			const Array<uint32_t> &getIndices() const { return indices; }
			uint32_t operator[](uint32_t index) const { return indices[index]; }

		private:

			/// Many rows of three floats, or of 4 to 16 bytes of integers, sorted
			/// whole; false leaves everything unset.
			bool create_sorted(const uint8_t *rows, uint32_t src_size, uint32_t src_stride, bool floats);

			uint32_t size = 0;
			uint32_t stride = 0;
			uint8_t *data = nullptr;
			Array<uint32_t> indices;

			size_t capacity = 0;
	};

} // namespace Pelk
