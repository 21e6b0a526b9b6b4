// Exact duplicate finding: hashing, then sorting the distinct rows only; many
// rows of three floats or of integers up to 16 bytes are sorted whole instead
// (see create_sorted).
//
// Every element is looked up in an open-addressing table of first
// occurrences (triangular probing over a power-of-two table), which numbers
// the distinct rows in order of first occurrence. The distinct rows are then
// copied out and sorted as rows of lanes (rows of three floats and integer
// rows of 4 to 16 bytes by their digits, see PelkMeshOptimizerKeys.h, all
// others in place with the library's quick sort), and the per-element numbers
// are renamed to sorted positions. Float lanes hash +0 and -0 alike and
// compare by ==; a row with a NaN lane never equals anything, so it skips the
// table. Both sorts order float lanes totally (-0 as +0, NaN after every
// number), so the order of distinct rows does not depend on the sort.
//
// The same finder welds the attributes of a geometry (one row per corner made
// of all its vertex attributes) and reduces a single attribute; equal
// materials are merged by a sort-and-look-back pass.
#include <core/PelkAllocator.h>
#include <core/PelkLog.h>
#include <core/PelkSort.h>

#include "PelkMeshGeometry.h"
#include "PelkMeshMaterial.h"
#include "PelkMeshOptimizer.h"
#include "PelkMeshOptimizerKeys.h"

namespace Pelk {

	/*****************************************************************************\
	 *
	 * MeshOptimizer
	 *
	\*****************************************************************************/

	namespace {

		using namespace MeshOptimizerKeys;

		/// Rows longer than this cannot be sorted.
		constexpr uint32_t MaxStride = 1024;

		template <class Lane> inline int32_t compare_lane(Lane a, Lane b) {
			return (int32_t)(a > b) - (int32_t)(a < b);
		}
		/// NaN orders after every number and equals another NaN in the sort only.
		template <> inline int32_t compare_lane<float32_t>(float32_t a, float32_t b) {
			if(a < b) return -1;
			if(a > b) return 1;
			if(a == b) return 0;
			return (int32_t)(a != a) - (int32_t)(b != b);
		}

		template <class Lane> inline int32_t compare_row(const Lane *r0, const Lane *r1, uint32_t count) {
			for(uint32_t i = 0; i < count; i++) {
				int32_t ret = compare_lane(r0[i], r1[i]);
				if(ret != 0) return ret;
			}
			return 0;
		}

		/// Rows of Count lanes (0: count lanes known at run time).
		template <class Lane, uint32_t Count> void sort_rows(uint8_t *data, uint32_t *order, uint32_t size, uint32_t stride) {
			if constexpr(Count != 0) {
				quickSort<Lane, uint32_t>((void*)data, order, size, stride, [](const Lane *r0, const Lane *r1) -> int32_t {
					return compare_row(r0, r1, Count);
				});
			} else {
				const uint32_t count = stride / (uint32_t)sizeof(Lane);
				quickSort<Lane, uint32_t>((void*)data, order, size, stride, [count](const Lane *r0, const Lane *r1) -> int32_t {
					return compare_row(r0, r1, count);
				});
			}
		}

		template <class Lane> void sort_rows(uint8_t *data, uint32_t *order, uint32_t size, uint32_t stride) {
			switch(stride / sizeof(Lane)) {
				case 1: sort_rows<Lane, 1>(data, order, size, stride); break;
				case 2: sort_rows<Lane, 2>(data, order, size, stride); break;
				case 3: sort_rows<Lane, 3>(data, order, size, stride); break;
				case 4: sort_rows<Lane, 4>(data, order, size, stride); break;
				default: sort_rows<Lane, 0>(data, order, size, stride); break;
			}
		}

		/// Float rows: every lane equal by ==, so +0 equals -0 and NaN nothing.
		inline bool equal_floats(const uint8_t *r0, const uint8_t *r1, uint32_t count) {
			const float32_t *f0 = (const float32_t*)r0;
			const float32_t *f1 = (const float32_t*)r1;
			for(uint32_t i = 0; i < count; i++) {
				if(!(f0[i] == f1[i])) return false;
			}
			return true;
		}

		inline bool has_nan(const uint8_t *row, uint32_t count) {
			const float32_t *f = (const float32_t*)row;
			bool ret = false;
			for(uint32_t i = 0; i < count; i++) ret |= (f[i] != f[i]);
			return ret;
		}

		inline uint32_t load_word(const uint8_t *src) {
			uint32_t ret;
			memcpy(&ret, src, 4);
			return ret;
		}

		inline uint64_t mix_word(uint64_t hash, uint32_t word) {
			return (((hash << 5) | (hash >> 59)) ^ word) * 0x9e3779b97f4a7c15ull;
		}

		/// Rows of Words 32-bit words (0: stride known at run time); Floats hashes -0 as +0.
		template <bool Floats, uint32_t Words> inline uint64_t hash_row(const uint8_t *row, uint32_t stride) {
			uint64_t ret = stride;
			const uint32_t words = (Words) ? Words : stride / 4;
			for(uint32_t i = 0; i < words; i++) {
				uint32_t word = load_word(row + i * 4);
				if constexpr(Floats) word = (word == 0x80000000u) ? 0u : word;
				ret = mix_word(ret, word);
			}
			if constexpr(Words == 0) {
				for(uint32_t i = words * 4; i < stride; i++) ret = mix_word(ret, row[i]);
			}
			return ret ^ (ret >> 29);
		}

		template <bool Floats, uint32_t Words> inline bool equal_rows(const uint8_t *r0, const uint8_t *r1, uint32_t stride) {
			if constexpr(Floats) return equal_floats(r0, r1, (Words) ? Words : stride / 4);
			else return (memcmp(r0, r1, (Words) ? Words * 4 : stride) == 0);
		}

		template <uint32_t Lanes> void sort_digit_rows(uint8_t *data, uint32_t *order, const uint8_t *src, const uint32_t *first, uint32_t size, uint32_t stride, RowDigits digits) {
			using Key = RowKey<Lanes>;
			Array<Key> keys(size), temp(size);
			for(uint32_t i = 0; i < size; i++) {
				Key &key = keys[i];
				make_key(key, src + (size_t)first[i] * stride, digits);
				key.id = i;
			}
			const Key *sorted = sort_keys<Lanes>(keys.get(), temp.get(), size);
			for(uint32_t i = 0; i < size; i++) {
				order[i] = sorted[i].id;
				memcpy(data + (size_t)i * stride, src + (size_t)first[sorted[i].id] * stride, stride);
			}
		}

		/// The radix sort where it orders as the row comparisons do: rows of
		/// three float lanes (equal digits only for rows with NaN lanes, kept in
		/// first-occurrence order), and integer rows of 4, 8, 12 or 16 bytes
		/// (distinct rows, so no equal digits). False leaves the rows unsorted.
		bool sort_rows_by_digits(uint8_t *data, uint32_t *order, const uint8_t *src, const uint32_t *first, uint32_t size, uint32_t stride, bool floats) {
			if(size < 256) return false;
			if(floats) {
				if(stride != 12) return false;
				sort_digit_rows<3>(data, order, src, first, size, stride, DigitsFloat);
				return true;
			}
			switch(stride) {
				case 4: sort_digit_rows<1>(data, order, src, first, size, stride, DigitsInt32); return true;
				case 8: sort_digit_rows<2>(data, order, src, first, size, stride, DigitsInt64); return true;
				case 12: sort_digit_rows<3>(data, order, src, first, size, stride, DigitsInt32); return true;
				case 16: sort_digit_rows<4>(data, order, src, first, size, stride, DigitsInt64); return true;
				default: return false;
			}
		}

		/// Numbers the distinct rows of src in order of first occurrence: ids receives
		/// one number per element, first the element of every number; returns the count.
		template <bool Floats, uint32_t Words> uint32_t number_rows(const uint8_t *src, uint32_t size, uint32_t stride, uint32_t *ids, uint32_t *first, uint32_t *table, uint32_t mask) {
			uint32_t ret = 0;
			const uint32_t lanes = stride / 4;
			// the first slots of the rows ahead, whose table entries are loaded early
			constexpr uint32_t Ahead = 16;
			uint32_t slots[Ahead];
			auto first_slot = [&](uint32_t i) { return (uint32_t)hash_row<Floats, Words>(src + (size_t)i * stride, stride) & mask; };
			for(uint32_t i = 0; i < Ahead && i < size; i++) {
				slots[i] = first_slot(i);
				__builtin_prefetch(table + slots[i]);
			}
			for(uint32_t i = 0; i < size; i++) {
				const uint8_t *row = src + (size_t)i * stride;
				uint32_t slot = slots[i % Ahead];
				if(i + Ahead < size) {
					uint32_t ahead = first_slot(i + Ahead);
					slots[i % Ahead] = ahead;
					__builtin_prefetch(table + ahead);
				}
				if(Floats && has_nan(row, (Words) ? Words : lanes)) {
					first[ret] = i;
					ids[i] = ret++;
					continue;
				}
				for(uint32_t probe = 1;; probe++) {
					uint32_t element = table[slot];
					if(element == Maxu32) {
						table[slot] = i;
						first[ret] = i;
						ids[i] = ret++;
						break;
					}
					if(equal_rows<Floats, Words>(row, src + (size_t)element * stride, stride)) {
						ids[i] = ids[element];
						break;
					}
					slot = (slot + probe) & mask;
				}
			}
			return ret;
		}

		template <bool Floats> uint32_t number_rows(const uint8_t *src, uint32_t size, uint32_t stride, uint32_t *ids, uint32_t *first, uint32_t *table, uint32_t mask) {
			switch(stride) {
				case 4: return number_rows<Floats, 1>(src, size, stride, ids, first, table, mask);
				case 8: return number_rows<Floats, 2>(src, size, stride, ids, first, table, mask);
				case 12: return number_rows<Floats, 3>(src, size, stride, ids, first, table, mask);
				case 16: return number_rows<Floats, 4>(src, size, stride, ids, first, table, mask);
				case 24: return number_rows<Floats, 6>(src, size, stride, ids, first, table, mask);
				case 32: return number_rows<Floats, 8>(src, size, stride, ids, first, table, mask);
				default: return number_rows<Floats, 0>(src, size, stride, ids, first, table, mask);
			}
		}

	} // namespace

	MeshOptimizer::~MeshOptimizer() {
		clear();
	}

	void MeshOptimizer::clear() {
		AllocatorImpl<16>::free(data, capacity);
		data = nullptr;
		capacity = 0;
		size = 0;
		stride = 0;
		indices.release();
	}

	void MeshOptimizer::create(const void *src, uint32_t src_size, uint32_t src_stride, Format format, bool sorted) {
		clear();
		if(src_size == 0) return;
		// half and double float rows read as 32-bit floats would compare wrongly: bit by bit instead
		const bool floats = (isFloatFormat(format) && isf32Format(format) && src_stride % 4 == 0);
		if(src_stride == 0 || src_stride > MaxStride) {
			Log::printf(Log::Error, "MeshOptimizer::create(): unsupported stride %u\n", src_stride);
			return;
		}
		const uint8_t *rows = (const uint8_t*)src;

		// many rows of three floats, or of integers up to 16 bytes: every row
		// sorted, equal neighbours merged
		if(sorted && create_sorted(rows, src_size, src_stride, floats)) return;

		// 1. distinct rows numbered by first occurrence, at a load factor of at most 4/5
		uint32_t buckets = 16;
		while(buckets < (uint64_t)src_size + src_size / 4 && buckets < 0x80000000u) buckets *= 2;
		ArrayStack<uint32_t, 2048> table(buckets, Maxu32);
		ArrayStack<uint32_t, 1024> first(src_size);
		indices.resize(src_size);
		uint32_t *ids = indices.get();
		if(floats) size = number_rows<true>(rows, src_size, src_stride, ids, first.get(), table.get(), buckets - 1);
		else size = number_rows<false>(rows, src_size, src_stride, ids, first.get(), table.get(), buckets - 1);
		table.release();

		// 2. the distinct rows copied out and sorted, carrying their numbers along
		capacity = (size_t)size * src_stride;
		data = (uint8_t*)AllocatorImpl<16>::allocate(capacity);
		if(data == nullptr) {
			Log::printf(Log::Error, "MeshOptimizer::create(): can't allocate %u elements\n", size);
			capacity = 0;
			size = 0;
			indices.release();
			return;
		}
		stride = src_stride;
		// the distinct rows in first-occurrence order
		auto copy_distinct = [&]() {
			for(uint32_t i = 0; i < size; i++) memcpy(data + (size_t)i * stride, rows + (size_t)first[i] * stride, stride);
		};
		if(!sorted) {
			copy_distinct();
			return;
		}
		ArrayStack<uint32_t, 1024> order(size);
		if(!sort_rows_by_digits(data, order.get(), rows, first.get(), size, stride, floats)) {
			copy_distinct();
			for(uint32_t i = 0; i < size; i++) order[i] = i;
			if(floats) sort_rows<float32_t>(data, order.get(), size, stride);
			else if(stride % 8 == 0) sort_rows<int64_t>(data, order.get(), size, stride);
			else if(stride % 4 == 0) sort_rows<int32_t>(data, order.get(), size, stride);
			else if(stride % 2 == 0) sort_rows<int16_t>(data, order.get(), size, stride);
			else sort_rows<int8_t>(data, order.get(), size, stride);
		}

		// 3. first-occurrence numbers renamed to sorted positions
		ArrayStack<uint32_t, 1024> rank(size);
		for(uint32_t i = 0; i < size; i++) rank[order[i]] = i;
		for(uint32_t i = 0; i < src_size; i++) ids[i] = rank[ids[i]];
	}

	namespace {

		// All rows sorted by digits, stably, so every run of equal rows starts at
		// its first occurrence and runs follow the order of the distinct rows.
		// Integer rows equal when their digits do; float rows with NaN lanes equal
		// nothing and stay runs of one. This is the order of the hashing path,
		// whose small sets tie rows with NaN lanes differently: false sends those
		// to it.
		/// The distinct rows into data (of capacity bytes), their count and the
		/// number of every row; false sets nothing.
		template <uint32_t Lanes> bool weld_sorted(const uint8_t *rows, uint32_t src_size, uint32_t src_stride, RowDigits digits, uint8_t *&data, size_t &capacity, uint32_t &size, Array<uint32_t> &indices) {
			using Key = RowKey<Lanes>;
			const bool floats = (digits == DigitsFloat);
			Array<Key> keys(src_size), temp(src_size);
			for(uint32_t i = 0; i < src_size; i++) {
				make_key(keys[i], rows + (size_t)i * src_stride, digits);
				keys[i].id = i;
			}
			const Key *sorted = sort_keys<Lanes>(keys.get(), temp.get(), src_size);
			auto has_nan = [floats](const Key &key) {
				bool ret = false;
				for(uint32_t k = 0; k < Lanes; k++) ret |= (key.lanes[k] == Maxu32);
				return (floats && ret);
			};
			auto same = [](const Key &k0, const Key &k1) {
				bool ret = true;
				for(uint32_t k = 0; k < Lanes; k++) ret &= (k0.lanes[k] == k1.lanes[k]);
				return ret;
			};
			auto starts_run = [&](uint32_t i) {
				return (i == 0 || has_nan(sorted[i]) || !same(sorted[i - 1], sorted[i]));
			};
			uint32_t num_distinct = 0;
			bool ties = false;
			for(uint32_t i = 0; i < src_size; i++) {
				if(!starts_run(i)) continue;
				num_distinct++;
				if(i && has_nan(sorted[i])) ties |= same(sorted[i - 1], sorted[i]);
			}
			if(ties && num_distinct < 256) return false;

			capacity = (size_t)num_distinct * src_stride;
			data = (uint8_t*)AllocatorImpl<16>::allocate(capacity);
			if(data == nullptr) {
				Log::printf(Log::Error, "MeshOptimizer::create(): can't allocate %u elements\n", num_distinct);
				capacity = 0;
				return true;
			}
			size = num_distinct;
			indices.resize(src_size);
			uint32_t *ids = indices.get();
			uint32_t distinct = 0;
			for(uint32_t i = 0; i < src_size; i++) {
				uint32_t id = sorted[i].id;
				if(starts_run(i)) {
					if(i) distinct++;
					memcpy(data + (size_t)distinct * src_stride, rows + (size_t)id * src_stride, src_stride);
				}
				ids[id] = distinct;
			}
			return true;
		}

	} // namespace

	bool MeshOptimizer::create_sorted(const uint8_t *rows, uint32_t src_size, uint32_t src_stride, bool floats) {
		if(src_size < 4096) return false;
		bool ret = false;
		if(floats) ret = (src_stride == 12 && weld_sorted<3>(rows, src_size, src_stride, DigitsFloat, data, capacity, size, indices));
		else if(src_stride == 4) ret = weld_sorted<1>(rows, src_size, src_stride, DigitsInt32, data, capacity, size, indices);
		else if(src_stride == 8) ret = weld_sorted<2>(rows, src_size, src_stride, DigitsInt64, data, capacity, size, indices);
		else if(src_stride == 12) ret = weld_sorted<3>(rows, src_size, src_stride, DigitsInt32, data, capacity, size, indices);
		else if(src_stride == 16) ret = weld_sorted<4>(rows, src_size, src_stride, DigitsInt64, data, capacity, size, indices);
		if(ret && data) stride = src_stride;
		return ret;
	}

	/*****************************************************************************\
	 *
	 * MeshAttribute::optimizeAttribute
	 *
	\*****************************************************************************/

	MeshAttribute *MeshAttribute::optimizeAttribute(MeshIndices *dest) const {
		PELK_ASSERT(dest, "MeshAttribute::optimizeAttribute(): indices is null");
		MeshOptimizer optimizer;
		optimizer.create(data, size, stride, format);
		if(optimizer.getNumIndices() != size) {
			Log::printf(Log::Error, "MeshAttribute::optimizeAttribute(): can't optimize %s attribute\n", getFormatName());
			return nullptr;
		}
		MeshAttribute *ret = new MeshAttribute(this, Maxu32);
		ret->setSize(optimizer.getSize(), true, false);
		if(optimizer.getSize()) ret->setData(optimizer.getData(), optimizer.getSize(), stride);
		dest->create(MeshIndices::TypePoint, FormatRu32, size);
		if(size) dest->setData(optimizer.getIndices().get(), FormatRu32, size, 1);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * MeshGeometry::optimizeAttributes
	 *
	\*****************************************************************************/

	bool MeshGeometry::optimizeAttributes(uint32_t material) {
		const char *func = "MeshGeometry::optimizeAttributes(): ";

		// 1. the vertex attributes, their common index type and corner count
		struct Column {
			MeshAttribute::Type type;
			Format format;
			uint32_t index;
			uint32_t stride;
			uint32_t offset;
			String name;
		};
		ArrayStack<MeshAttribute*, 128> considered;
		const MeshIndices *common = nullptr;
		uint32_t corners = 0;
		uint32_t row_size = 0;
		for(MeshAttribute *attribute : attributes) {
			if(!attribute->isVertex()) continue;
			uint32_t count = attribute->size;
			if(attribute->indices) {
				if(common == nullptr) {
					common = attribute->indices;
					corners = common->getSize();
				} else if(attribute->indices->getType() != common->getType()) {
					Log::printf(Log::Error, "%sinvalid indices type %s and %s\n", func, attribute->indices->getTypeName(), common->getTypeName());
					return false;
				}
				count = attribute->indices->getSize();
			} else if(common == nullptr) {
				Log::printf(Log::Error, "%scan't find indices\n", func);
				return false;
			}
			if(count != corners) {
				Log::printf(Log::Error, "%sinvalid indices size %u and %u\n", func, count, corners);
				return false;
			}
			row_size += attribute->stride;
			considered.append(attribute);
		}
		if(considered.size() == 0 || common == nullptr) {
			Log::printf(Log::Error, "%scan't find indices\n", func);
			return false;
		}
		if(row_size == 0 || row_size > MaxStride) {
			Log::printf(Log::Error, "%sinvalid vertex size %u\n", func, row_size);
			return false;
		}
		// the gathers below read every element an index names
		for(const MeshAttribute *attribute : considered) {
			if(attribute->indices == nullptr || attribute->indices->getSize() == 0) continue;
			uint32_t max = attribute->indices->getMaxIndex();
			if(max >= attribute->size) {
				Log::printf(Log::Error, "%sinvalid %s indices value %u for %u elements\n", func, attribute->indices->getTypeName(), max, attribute->size);
				return false;
			}
		}

		// 2. the corners of the primitives of one material
		Array<uint32_t> selection;
		bool selected = false;
		const MeshIndices *material_indices = (material != Maxu32) ? getIndices(MeshIndices::TypeMaterial) : nullptr;
		if(material_indices) {
			uint32_t primitive = common->getPrimitiveSize();
			if(primitive == 0) {
				Log::printf(Log::Error, "%scan't select %s primitives\n", func, common->getTypeName());
				return false;
			}
			uint32_t num_primitives = corners / primitive;
			if(material_indices->getSize() < num_primitives) num_primitives = material_indices->getSize();
			for(uint32_t p = 0; p < num_primitives; p++) {
				if(material_indices->get(p) != material) continue;
				for(uint32_t k = 0; k < primitive; k++) selection.append(p * primitive + k);
			}
			if(selection.size() == 0) {
				Log::printf(Log::Error, "%sinvalid material index %u\n", func, material);
				return false;
			}
			selected = (selection.size() != corners);
		}
		const uint32_t num_corners = (selected) ? selection.size() : corners;

		// 3. the element of every distinct index buffer per corner; a corner of
		// an attribute without indices names its own element
		Array<const MeshIndices*> sources;
		Array<uint32_t> column_sources;
		column_sources.reserve(considered.size());
		for(const MeshAttribute *attribute : considered) {
			uint32_t source = sources.findIndex(attribute->indices);
			if(source == Maxu32) {
				source = sources.size();
				sources.append(attribute->indices);
			}
			column_sources.append(source);
		}
		const uint32_t num_sources = sources.size();
		if((uint64_t)num_corners * row_size > 0xffffffffu) {
			Log::printf(Log::Error, "%sinvalid vertex size %u\n", func, row_size);
			return false;
		}
		// the element of a source at a corner
		auto element = [&](uint32_t source, uint32_t c) {
			const MeshIndices *i = sources[source];
			uint32_t corner = (selected) ? selection[c] : c;
			return (i) ? i->get(corner) : corner;
		};

		// 4. the distinct element combinations, then the distinct rows of all
		// vertex attributes among them, bit by bit: equal combinations give equal
		// rows, and both weld in order of first use, so the vertices are numbered
		// as one weld of a row per corner would number them; combinations as
		// long as the rows are not worth welding first
		const bool combine = (num_sources * 4 < row_size);
		MeshOptimizer combinations;
		if(combine) {
			Array<uint32_t> elements(num_corners * num_sources);
			Array<uint32_t> values;
			for(uint32_t source = 0; source < num_sources; source++) {
				// no corners: no element array to point into
				uint32_t *dest = (num_corners) ? elements.get() + source : nullptr;
				if(sources[source] && !selected) {
					values.resize(num_corners);
					sources[source]->getData(values.get(), FormatRu32, num_corners);
					for(uint32_t c = 0; c < num_corners; c++) dest[(size_t)c * num_sources] = values[c];
				} else {
					for(uint32_t c = 0; c < num_corners; c++) dest[(size_t)c * num_sources] = element(source, c);
				}
			}
			values.release();
			combinations.create(elements.get(), num_corners, num_sources * 4, FormatUnknown, false);
			if(combinations.getNumIndices() != num_corners) return false;
		}
		const uint32_t num_combinations = (combine) ? combinations.getSize() : num_corners;
		const uint32_t *combination_elements = (const uint32_t*)combinations.getData();

		Array<uint8_t> rows(num_combinations * row_size);
		Array<Column> columns;
		columns.reserve(considered.size());
		Array<uint32_t> gather(num_combinations);
		uint32_t offset = 0;
		for(uint32_t a = 0; a < considered.size(); a++) {
			const MeshAttribute *attribute = considered[a];
			const uint32_t source = column_sources[a];
			uint8_t *dest = (num_combinations) ? rows.get() + offset : nullptr;
			if(combine || selected) {
				// a column of the same source as the one before reuses its gather
				if(a == 0 || column_sources[a - 1] != source) {
					for(uint32_t k = 0; k < num_combinations; k++) gather[k] = (combine) ? combination_elements[(size_t)k * num_sources + source] : element(source, k);
				}
				attribute->getData(dest, gather, row_size);
			} else if(attribute->indices) {
				// a row per corner: the typed gather through the attribute's own indices
				attribute->getData(dest, attribute->indices, row_size);
			} else {
				attribute->getData(dest, num_corners, row_size);
			}
			Column &column = columns.append();
			column.type = attribute->type;
			column.format = attribute->format;
			column.index = attribute->index;
			column.stride = attribute->stride;
			column.offset = offset;
			column.name = attribute->name;
			offset += attribute->stride;
		}
		gather.release();
		const MeshIndices::Type type = common->getType();

		MeshOptimizer optimizer;
		optimizer.create(rows.get(), num_combinations, row_size, FormatUnknown, false);
		rows.release();
		if(optimizer.getNumIndices() != num_combinations) return false;
		Array<uint32_t> corner_vertices(num_corners);
		for(uint32_t c = 0; c < num_corners; c++) corner_vertices[c] = optimizer[(combine) ? combinations[c] : c];
		combinations.clear();

		// 5. the old attributes and buffers go; joints and materials lose their references to them
		clearAttributes();
		for(uint32_t i = indices.size(); i-- > 0;) {
			MeshIndices *buffer = indices[i];
			if(material == Maxu32 && buffer->isMaterial()) continue;
			removeIndices(buffer);
			delete buffer;
		}

		// 6. one shared buffer
		const uint32_t num_vertices = optimizer.getSize();
		MeshIndices *shared = new MeshIndices(type, (num_vertices < 0xffff) ? FormatRu16 : FormatRu32, num_corners);
		if(num_corners) shared->setData(corner_vertices.get(), FormatRu32, num_corners, 1);
		addIndices(shared, true);

		// 7. the attributes again, one element per distinct vertex
		for(const Column &column : columns) {
			MeshAttribute *attribute = new MeshAttribute(column.type, column.format, column.name.get(), column.index);
			if(num_vertices) attribute->setData(optimizer.getData() + column.offset, num_vertices, row_size);
			addAttribute(attribute, shared, true);
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * MeshGeometry::optimizeMaterials
	 *
	\*****************************************************************************/

	void MeshGeometry::optimizeMaterials() {
		const uint32_t num_materials = materials.size();
		if(num_materials == 0) return;
		if(num_materials > 1) {
			quickSort(materials.get(), num_materials, [](const MeshMaterial *m0, const MeshMaterial *m1) -> int32_t {
				return m0->compare(m1);
			});
		}

		// old material position -> new position
		ArrayStack<uint32_t, 1024> table(num_materials, Maxu32);
		uint32_t u = 0;
		for(uint32_t i = 0; i < num_materials; i++) {
			MeshMaterial *m = materials[i];
			PELK_ASSERT(m->index < num_materials, "MeshGeometry::optimizeMaterials(): invalid material index");
			uint32_t match = Maxu32;
			uint32_t back = (u < 7) ? u : 7;
			for(uint32_t k = 1; k <= back; k++) {
				if(materials[u - k]->compare(m) == 0) {
					match = u - k;
					break;
				}
			}
			if(match != Maxu32) {
				if(m->index < num_materials) table[m->index] = match;
				// detached first: its destruction must not touch the array
				m->geometry = nullptr;
				delete m;
			} else {
				materials[u] = m;
				if(m->index < num_materials) table[m->index] = u;
				m->index = u++;
			}
		}
		materials.resize(u);

		for(MeshIndices *i : indices) {
			if(!i->isMaterial()) continue;
			for(uint32_t k = 0; k < i->getSize(); k++) {
				uint32_t value = i->get(k);
				if(value < num_materials && table[value] != Maxu32) i->set(k, table[value]);
			}
		}
	}

} // namespace Pelk
