// Sorted grid of cell keys in one buffer of the caller: at word offset o, n
// keys, then from o + a (a = n rounded up to 4) the element indices in key
// order, then from o + 2a two words per key k, the first and one-past-last
// absolute word position of k's run in the index list. Keys that do not
// occur keep their range words. A RadixSort of the caller sorts the pairs.
#pragma once

#include <PelkBase.h>

namespace Pelk {

	class Buffer;
	class Compute;
	class Device;
	class Kernel;
	class RadixSort;

	class SpatialGrid {
	public:
		static constexpr uint32_t IndicesMultiplier = 4;
		enum Indirect : uint32_t {
			IndirectIndices = 0,
			IndirectRanges,
			IndirectSort,			// the radix sort's dispatch record
			NumIndirects,
		};

		// twins of the kernels' records (PelkSpatialGrid.glsl)
		struct IndicesParameters {
			uint32_t indices_offset;		// 4-word units
			uint32_t size;					// 4-word units
		};
		struct RangesParameters {
			uint32_t hashes_offset;			// words
			uint32_t indices_offset;
			uint32_t ranges_offset;
			uint32_t size;					// elements
		};
		struct KeyParameters {
			uint32_t key_mask;				// 2^bits - 1
		};
		struct IndirectParameters {
			uint32_t dispatch_offset;
			uint32_t indices_multiplier;
			uint32_t indices_elements;
			uint32_t ranges_elements;
			uint32_t max_elements;
		};
		struct DispatchParameters {
			uint32_t offset;				// word offset o
			uint32_t size;					// n
			uint32_t padding_0;
			uint32_t padding_1;
		};

		SpatialGrid();
		~SpatialGrid();

		void clear();

		/// The sort must outlive the grid; indirect builds need it created with its indirect flag.
		bool create(const Device *device, RadixSort *sort, uint32_t groups);
		bool isCreated() const;

		uint32_t getGroupSize() const { return group_size; }
		RadixSort *getRadixSort() const { return radix_sort; }

		/// Keys are cell numbers below 2^bits (higher bits are ignored); offset is a multiple of 4.
		bool dispatch(Compute *compute, Buffer *data, uint32_t offset, uint32_t size, uint32_t bits);

		/// Offset and size from the DispatchParameters record at index offset of
		/// dispatch; a size of the sort's maximum or more builds nothing.
		/// max_size bounds the size (0xffffffff: no bound).
		bool dispatchIndirect(Compute *compute, Buffer *data, Buffer *dispatch, uint32_t offset, uint32_t bits, uint32_t max_size = Maxu32);

	private:
		SpatialGrid(const SpatialGrid&) = delete;
		SpatialGrid &operator=(const SpatialGrid&) = delete;

		bool create_kernels(const Device *device);
		bool create_buffers(const Device *device);

		uint32_t group_size = 0;

		RadixSort *radix_sort = nullptr;

		Kernel *indices_kernel = nullptr;
		Kernel *ranges_kernel = nullptr;
		Kernel *indirect_kernel = nullptr;

		Buffer *indices_buffer = nullptr;
		Buffer *ranges_buffer = nullptr;
		Buffer *indirect_buffer = nullptr;
	};

	static_assert(sizeof(SpatialGrid::IndicesParameters) == 8, "SpatialGrid: IndicesParameters are 8 bytes");
	static_assert(sizeof(SpatialGrid::RangesParameters) == 16, "SpatialGrid: RangesParameters are 16 bytes");
	static_assert(sizeof(SpatialGrid::KeyParameters) == 4, "SpatialGrid: KeyParameters are 4 bytes");
	static_assert(sizeof(SpatialGrid::IndirectParameters) == 20, "SpatialGrid: IndirectParameters are 20 bytes");
	static_assert(sizeof(SpatialGrid::DispatchParameters) == 16, "SpatialGrid: DispatchParameters are 16 bytes");

} // namespace Pelk
