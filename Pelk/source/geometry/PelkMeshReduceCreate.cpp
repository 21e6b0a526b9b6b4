// Set-up of the edge-collapse reducer: welded positions and edges, triangles
// with their per-corner attribute elements, the adjacency lists as slices of
// three shared blocks, and the seam marks.
#include <algorithm>
#include <atomic>
#include <bit>
#include <new>

#include <core/PelkPages.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshOptimizer.h>

#include "PelkMeshReduce.h"

namespace Pelk {

	/*
	 * element operations: unordered lists, removal moves the last entry into the gap
	 */
	uint32_t MeshCollapse::find_edge(const Position &position, const Edge &edge) const {
		const uint32_t p0 = edge.positions[0];
		const uint32_t p1 = edge.positions[1];
		ListItems<Edge> list = edges_of(position);
		for(uint32_t i = 0; i < list.size(); i++) {
			const Edge *e = list[i];
			if((e->positions[0] == p0 && e->positions[1] == p1) || (e->positions[0] == p1 && e->positions[1] == p0)) return i;
		}
		return Maxu32;
	}

	void MeshCollapse::detach(Edge &edge) {
		for(uint32_t i = 0; i < 2; i++) {
			if(edge.positions[i] != Maxu32) position_edges.remove(end_point(edge, i)->edges, number(&edge));
		}
		set_num_triangles(edge, 0);
		edge.positions[0] = Maxu32;
		edge.positions[1] = Maxu32;
	}

	void MeshCollapse::detach(Triangle &triangle, uint32_t released, uint32_t dropped) {
		uint32_t t = number(&triangle);
		for(uint32_t i = 0; i < 3; i++) {
			// a corner seen twice leaves its list once
			uint32_t c = triangle.positions[i];
			if(c != Maxu32 && c != released && !triangle.repeats_corner(i)) position_triangles.remove(positions[c].triangles, t);
		}
		for(uint32_t i = 0; i < 3; i++) {
			if(triangle.edges[i] != Maxu32 && triangle.edges[i] != dropped) remove_triangle(*side(triangle, i), t);
		}
		for(uint32_t i = 0; i < 3; i++) {
			triangle.positions[i] = Maxu32;
			triangle.edges[i] = Maxu32;
		}
	}

	bool MeshCollapse::reserve_triangles(Edge &edge, uint32_t size) {
		if(size <= triangle_capacity(edge)) return true;
		if(size > MaxTriangles) return false;
		// a slice moves its entries itself; the record's are copied before they give way to the slice
		bool spilled = (edge.flags & FlagSpilled) != 0;
		MeshCollapseList list = (spilled) ? triangle_slice(edge) : MeshCollapseList { 0, 0, 0 };
		if(!edge_triangles.reserve(list, size)) return false;
		if(!spilled) memcpy(edge_triangles.data(list), edge.triangle_slots, sizeof(uint32_t) * num_triangles(edge));
		edge.triangle_slots[0] = list.offset;
		edge.triangle_slots[1] = list.slots;
		edge.flags |= FlagSpilled;
		return true;
	}

	void MeshCollapse::add_triangle(Edge &edge, uint32_t triangle) {
		uint32_t num = num_triangles(edge);
		uint32_t *entries = triangle_entries(edge);
		for(uint32_t i = 0; i < num; i++) {
			if(entries[i] == triangle) return;
		}
		PELK_ASSERT(num < triangle_capacity(edge), "MeshCollapse::add_triangle(): no room");
		entries[num] = triangle;
		edge.flags += 1u << TriangleShift;
	}

	void MeshCollapse::remove_triangle(Edge &edge, uint32_t triangle) {
		uint32_t num = num_triangles(edge);
		uint32_t *entries = triangle_entries(edge);
		for(uint32_t i = 0; i < num; i++) {
			if(entries[i] != triangle) continue;
			entries[i] = entries[num - 1];
			edge.flags -= 1u << TriangleShift;
			return;
		}
	}

	bool MeshCollapse::Edge::replace_position(uint32_t old_position, uint32_t new_position) {
		for(uint32_t i = 0; i < 2; i++) {
			if(positions[i] == old_position) {
				positions[i] = new_position;
				return (positions[0] == positions[1]);
			}
		}
		return false;
	}

	uint32_t MeshCollapse::Edge::find_position(uint32_t position) const {
		if(positions[0] == position) return 0;
		if(positions[1] == position) return 1;
		return Maxu32;
	}

	bool MeshCollapse::Triangle::replace_position(uint32_t old_position, uint32_t new_position) {
		for(uint32_t i = 0; i < 3; i++) {
			if(positions[i] == old_position) {
				positions[i] = new_position;
				return (positions[0] == positions[1] || positions[1] == positions[2] || positions[2] == positions[0]);
			}
		}
		return false;
	}

	bool MeshCollapse::Triangle::replace_edge(uint32_t old_edge, uint32_t new_edge) {
		for(uint32_t i = 0; i < 3; i++) {
			if(edges[i] == old_edge) {
				edges[i] = new_edge;
				return (edges[0] == edges[1] || edges[1] == edges[2] || edges[2] == edges[0]);
			}
		}
		return false;
	}

	uint32_t MeshCollapse::Triangle::find_position(uint32_t position) const {
		for(uint32_t i = 0; i < 3; i++) {
			if(positions[i] == position) return i;
		}
		return Maxu32;
	}

	uint32_t MeshCollapse::Triangle::find_edge(uint32_t edge) const {
		for(uint32_t i = 0; i < 3; i++) {
			if(edges[i] == edge) return i;
		}
		return Maxu32;
	}

	/*
	 * room for the lists
	 */
	void MeshCollapseSlices::clear() {
		for(const Block &block : blocks) AllocatorImpl<16>::freeArray<uint32_t>(block.data, block.size);
		blocks.clear();
		chunks.clear();
		num_created = 0;
		current = 0;
		used = ChunkSize;
		for(Array<uint32_t> &slices : free) slices.clear();
	}

	uint32_t MeshCollapseSlices::add_block(size_t size) {
		size_t num_chunks = (size + ChunkMask) >> ChunkOrder;
		if(num_chunks == 0) num_chunks = 1;
		if(chunks.size() + num_chunks > chunk_limit) return Maxu32;
		uint32_t *data = nullptr;
		if(size) {
			data = AllocatorImpl<16>::allocate<uint32_t>(size);
			if(data == nullptr) return Maxu32;
			blocks.append(Block { data, size });
		}
		uint32_t offset = chunks.size() << ChunkOrder;
		for(size_t i = 0; i < num_chunks; i++) chunks.append(data + (size ? i << ChunkOrder : 0));
		return offset;
	}

	uint32_t MeshCollapseSlices::create(size_t size) {
		uint32_t offset = add_block(size);
		if(offset == Maxu32) return Maxu32;
		if(size) Pages::adviseHuge(data(offset), size * sizeof(uint32_t));
		num_created += size;
		return offset;
	}

	bool MeshCollapseSlices::reserve(MeshCollapseList &list, uint32_t size) {
		if(size <= list.slots) return true;
		if(size > (1u << (NumOrders - 1))) return false;
		// the power of two at or above size
		uint32_t order = (size > 1) ? 32 - (uint32_t)std::countl_zero(size - 1) : 0;
		if(order < MinOrder) order = MinOrder;
		uint32_t offset = Maxu32;
		if(free[order].size()) {
			offset = free[order].back();
			free[order].removeBack();
		} else if((1u << order) > ChunkSize) {
			offset = add_block((size_t)1 << order);
		} else {
			if(used + (1u << order) > ChunkSize) {
				uint32_t block = add_block(ChunkSize);
				if(block == Maxu32) return false;
				current = block;
				used = 0;
			}
			offset = current + used;
			used += 1u << order;
		}
		if(offset == Maxu32) return false;
		uint32_t length = list.entries;
		if(length) {
			const uint32_t *src = data(list);
			uint32_t *dest = data(offset);
			for(uint32_t i = 0; i < length; i++) dest[i] = src[i];
		}
		release(list);
		list = MeshCollapseList { offset, length, 1u << order };
		return true;
	}

	void MeshCollapseSlices::release(MeshCollapseList &list) {
		// a slice of any size serves as the largest power of two it holds
		uint32_t capacity = list.slots;
		if(capacity >= (1u << MinOrder)) {
			uint32_t order = 31 - (uint32_t)std::countl_zero(capacity);
			free[order].append(list.offset);
		}
		list = MeshCollapseList { 0, 0, 0 };
	}

	/*
	 */
	MeshCollapse::MeshCollapse() {}

	MeshCollapse::~MeshCollapse() {
		filed_edges.clear();
		release_attributes();
		release_elements(positions, position_block);
		release_elements(edges, edge_block);
		release_elements(triangles, triangle_block);
		for(Block *block : { &position_block, &edge_block, &triangle_block }) {
			if(block->data) AllocatorImpl<16>::freeArray<uint8_t>(block->data, block->bytes);
			block->data = nullptr;
			block->bytes = 0;
		}
	}

	static_assert(sizeof(MeshCollapse::Position) == 128, "a position is two cache lines");
	static_assert(offsetof(MeshCollapse::Position, length) + sizeof(float32_t) <= 128, "a key's inputs are on the two lines");
	static_assert(sizeof(MeshCollapse::Edge) == 32, "an edge is half a cache line");
	static_assert(sizeof(MeshCollapse::Triangle) == 32, "a triangle is half a cache line");

	uint8_t *MeshCollapse::Block::reserve(size_t size) {
		if(bytes < size) {
			if(data) AllocatorImpl<16>::freeArray<uint8_t>(data, bytes);
			data = AllocatorImpl<16>::allocate<uint8_t>(size);
			bytes = size;
			Pages::adviseHuge(data, size);
		}
		return data + (64 - (uintptr_t)data % 64) % 64;
	}

	template <class Type> void MeshCollapse::release_elements(Array<Type> &elements, Block &block) {
		(void)block;
		for(Type &element : elements) element.~Type();
		elements.init(nullptr, 0, 0);
	}

	template <class Type, class Fill> void MeshCollapse::create_elements(Array<Type> &elements, Block &block, uint32_t size, const Fill &fill) {
		release_elements(elements, block);
		Type *data = reinterpret_cast<Type*>(block.reserve(sizeof(Type) * (size_t)size + 64));
		if(size == 0) return;
		// each element built and filled in one visit: fresh pages are written once
		for(uint32_t i = 0; i < size; i++) fill(*new(data + i) Type, i);
		elements.init(data, size, size);
	}

	void MeshCollapse::release_attributes() {
		// emptied arrays keep their slots: the working copies go with their entries
		for(uint32_t i = 0; i < attributes.size(); i++) {
			delete attributes[i].attribute;
			attributes[i].attribute = nullptr;
		}
		attributes.clear();
	}

	/*
	 */
	namespace {
		// the set-up's walks load this many elements ahead of the random visits they make
		constexpr uint32_t Ahead = 32;
		// a position's list headers and point are on its second line
		const uint8_t *position_line(const MeshCollapse::Position &position) { return reinterpret_cast<const uint8_t*>(&position) + 64; }
		// the first size entries as 32-bit numbers, in one conversion for the index formats
		void read_indices(const MeshIndices &indices, uint32_t *dest, uint32_t size) {
			Format format = indices.getFormat();
			if(format == FormatRu8 || format == FormatRu16 || format == FormatRu32) {
				if(size) indices.getData(dest, FormatRu32, size);
			} else {
				for(uint32_t i = 0; i < size; i++) dest[i] = indices.get(i);
			}
		}
	}

	bool MeshCollapse::create(const MeshGeometry *src_geometry, const MeshAttribute *src_position_attribute, const MeshIndices *src_material_indices) {

		const MeshIndices *src_position_indices = src_position_attribute->getIndices();
		uint32_t num_src_positions = src_position_attribute->getSize();

		// nothing of an earlier set-up is left pointing into the blocks reused below
		release_elements(positions, position_block);
		release_elements(edges, edge_block);
		release_elements(triangles, triangle_block);
		position_edges.clear();
		position_triangles.clear();
		edge_triangles.clear();
		// (a reduction that stopped early may leave removals unlisted)
		removed_positions.clear();
		removed_edges.clear();
		removed_triangles.clear();

		// welding of positions: ascending by x, then y, then z, large sets in order of first
		// occurrence (by coordinates, the neighbours of a curved surface lie far apart)
		// the weld is dropped once the corners and positions are taken from it
		uint32_t num_positions = 0;
		uint32_t primitive_size = src_position_indices->getPrimitiveSize();
		uint32_t num_primitives = 0;
		uint32_t num_slots = 0;
		uint32_t num_triangles = 0;
		// the welded corners and the edge of every pair slot live in the block of
		// the positions' triangle lists (two entries per triangle corner) until those are filled
		uint32_t *corners = nullptr;
		uint32_t *edge_numbers = nullptr;
		{
			MeshOptimizer position_optimizer;
			position_optimizer.create(src_position_attribute->getData(), num_src_positions, 12, FormatRGBf32, num_src_positions < LargePositions);
			num_positions = position_optimizer.getSize();

			// primitive size
			if(primitive_size != 3 && primitive_size != 4) {
				Log::printf(Log::Error, "MeshCollapse::create(): unknown primitive size %u\n", primitive_size);
				return false;
			}
			num_primitives = src_position_indices->getSize() / primitive_size;
			num_slots = num_primitives * primitive_size;
			if(src_material_indices && src_material_indices->getSize() < num_primitives) return false;
			num_triangles = (primitive_size == 3) ? num_primitives : num_primitives * 2;
			if((uint64_t)num_triangles * 6 > 0x7fffffffu) {
				Log::printf(Log::Error, "MeshCollapse::create(): too many primitives %u\n", num_primitives);
				return false;
			}
			// the first offset of a store is 0
			if(position_triangles.create((size_t)num_triangles * 6) != 0) {
				Log::printf(Log::Error, "MeshCollapse::create(): can't allocate %zu list entries\n", (size_t)num_triangles * 6);
				return false;
			}
			static_assert(sizeof(uint32_t) * 6 >= sizeof(uint32_t) * 3 * 2, "a triangle's corners and pair edges fit its list entries");
			corners = position_triangles.data(0);
			edge_numbers = corners + num_slots;

			// welded corners; an index outside the positions is refused, never used as an address
			read_indices(*src_position_indices, corners, num_slots);
			for(uint32_t i = 0; i < num_slots; i++) {
				uint32_t index = corners[i];
				if(index >= num_src_positions) return false;
				corners[i] = position_optimizer[index];
			}

			// positions
			const uint8_t *unique_positions = position_optimizer.getData();
			position_indices.resize(num_positions);
			create_elements(positions, position_block, num_positions, [&](Position &p, uint32_t i) {
				memcpy(&p.position, unique_positions + (size_t)i * 12, 12);
				p.quadric.set(0.0);
				p.flags = FlagNone;
				p.index = i;
				p.length = 0.0f;
				p.edges = MeshCollapseList { 0, 0, 0 };
				p.triangles = MeshCollapseList { 0, 0, 0 };
				position_indices[i] = i;
			});
		}

		// edge pairs as (smaller, larger) with the larger number in the high half
		uint32_t pairs_per_primitive = (primitive_size == 3) ? 3 : 6;
		static const uint32_t triangle_pairs[6][2] = { { 0, 1 }, { 1, 2 }, { 2, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } };
		static const uint32_t quadrilateral_pairs[6][2] = { { 0, 1 }, { 1, 2 }, { 2, 0 }, { 2, 3 }, { 3, 0 }, { 0, 2 } };
		const uint32_t (*pair_corners)[2] = (primitive_size == 3) ? triangle_pairs : quadrilateral_pairs;
		uint32_t num_pairs = num_primitives * pairs_per_primitive;

		// welding of edges: ascending by (larger, smaller), equal pairs by slot
		// a counting sort of the pair slots by the larger number, each bucket then
		// sorted by (smaller, slot), and the runs of equal pairs built as edges in
		// that order; the run lengths are the triangle counts of the edges, whose
		// lists take two entries per pair slot
		// the longest edge and the edge counts of the positions come with them
		float32_t max_length2 = 0.0f;
		Array<uint32_t> counter(num_positions, 0u);
		// the ends of the positions' edge lists, written to their headers with the triangle lists
		Array<uint32_t> edge_cursors(num_positions);
		uint32_t num_edges = 0;
		{
			// (smaller, slot) of every pair slot, in the block of the triangles until
			// those are built: 8 bytes a pair slot, at most 48 of the 128 bytes of a
			// quadrilateral's two triangles
			static_assert(sizeof(Triangle) * 2 >= sizeof(uint64_t) * 6, "the sort fits the triangles' block");
			uint64_t *sorted = reinterpret_cast<uint64_t*>(triangle_block.reserve(sizeof(Triangle) * (size_t)num_triangles + 64));
			// visits every pair slot in order with its smaller and larger number
			auto for_pairs = [&](auto &&visit) {
				auto ordered = [&](uint32_t k, uint32_t a, uint32_t b) {
					if(a > b) { uint32_t t = a; a = b; b = t; }
					visit(k, a, b);
				};
				if(primitive_size == 3) {
					for(uint32_t i = 0; i < num_primitives; i++) {
						const uint32_t *c = corners + (size_t)i * 3;
						ordered(i * 3 + 0, c[0], c[1]);
						ordered(i * 3 + 1, c[1], c[2]);
						ordered(i * 3 + 2, c[2], c[0]);
					}
					return;
				}
				for(uint32_t i = 0, k = 0; i < num_primitives; i++) {
					const uint32_t *c = corners + (size_t)i * primitive_size;
					for(uint32_t j = 0; j < pairs_per_primitive; j++, k++) {
						uint32_t a = c[pair_corners[j][0]], b = c[pair_corners[j][1]];
						if(a > b) { uint32_t t = a; a = b; b = t; }
						visit(k, a, b);
					}
				}
			};
			// bucket b ends at ends[b] and starts where bucket b - 1 ends
			Array<uint32_t> ends(num_positions + 1, 0u);
			uint32_t *starts = ends.get() + 1;
			for_pairs([&](uint32_t, uint32_t, uint32_t b) { starts[b]++; });
			for(uint32_t i = 0; i < num_positions; i++) ends[i + 1] += ends[i];
			for_pairs([&](uint32_t k, uint32_t a, uint32_t b) { sorted[ends[b]++] = ((uint64_t)a << 32) | k; });
			// the slots are distinct: any sort of a bucket gives the one order
			for(uint32_t b = 0, begin = 0; b < num_positions; b++) {
				uint32_t end = ends[b];
				if(end - begin > 32) {
					std::sort(sorted + begin, sorted + end);
				} else {
					for(uint32_t i = begin + 1; i < end; i++) {
						uint64_t key = sorted[i];
						uint32_t j = i;
						for(; j > begin && sorted[j - 1] > key; j--) sorted[j] = sorted[j - 1];
						sorted[j] = key;
					}
				}
				begin = end;
			}

			// the runs counted in one sequential walk, so that the edges' block has
			// their size, with the edge counts of their end points
			// (and the room of the triangle lists that do not fit an edge's record: two entries a pair slot)
			uint32_t num_runs = 0;
			size_t num_spilled = 0;
			uint32_t max_run = 0;
			for(uint32_t b = 0, i = 0; b < num_positions; b++) {
				uint32_t end = ends[b];
				uint32_t run = 0;
				auto end_run = [&]() {
					if(run > InlineTriangles) num_spilled += (size_t)run * 2;
					max_run = std::max(max_run, run);
				};
				for(uint32_t last = Maxu32; i < end; i++) {
					uint32_t a = (uint32_t)(sorted[i] >> 32);
					if(a != last) {
						end_run();
						run = 0;
						num_runs++;
						counter[a]++;
						counter[b]++;
					}
					run++;
					last = a;
				}
				end_run();
			}
			// an edge takes four entries in the edge lists of its end points
			if((uint64_t)num_runs * 4 > 0x7fffffffu || max_run > MaxTriangles) {
				Log::printf(Log::Error, "MeshCollapse::create(): too many primitives %u\n", num_primitives);
				return false;
			}
			// edge lists of positions, filled in this walk in edge order: slices with
			// room for twice the count, each written at its end
			uint32_t *cursors = edge_cursors.get();
			size_t offset = 0;
			for(uint32_t i = 0; i < num_positions; i++) {
				cursors[i] = (uint32_t)offset;
				offset += (size_t)counter[i] * 2;
			}
			if(position_edges.create(offset) != 0) {
				Log::printf(Log::Error, "MeshCollapse::create(): can't allocate %zu list entries\n", offset);
				return false;
			}
			uint32_t *edge_entries = position_edges.data(0);
			Edge *edge_data = reinterpret_cast<Edge*>(edge_block.reserve(sizeof(Edge) * (size_t)num_runs + 64));
			// triangle lists of edges, filled in this walk: an edge's run of pair
			// slots is its triangles in ascending order, a welded triangle's slots
			// of one edge next to each other; a run of more pair slots than the
			// record holds takes two entries a pair slot in the store
			if(edge_triangles.create(num_spilled) != 0) {
				Log::printf(Log::Error, "MeshCollapse::create(): can't allocate %zu list entries\n", num_spilled);
				return false;
			}
			uint32_t spilled = 0;
			uint64_t last = 0;
			for(uint32_t b = 0, i = 0; b < num_positions; b++) {
				for(uint32_t end = ends[b]; i < end; i++) {
					if(i + Ahead < num_pairs) {
						uint64_t ahead = sorted[i + Ahead];
						__builtin_prefetch(edge_numbers + (uint32_t)ahead, 1);
						__builtin_prefetch(position_line(positions[(uint32_t)(ahead >> 32)]));
						__builtin_prefetch(cursors + (uint32_t)(ahead >> 32), 1);
					}
					uint32_t a = (uint32_t)(sorted[i] >> 32);
					uint32_t slot = (uint32_t)sorted[i];
					uint64_t pair = ((uint64_t)b << 32) | a;
					if(i == 0 || pair != last) {
						last = pair;
						Edge &e = *new(edge_data + num_edges) Edge;
						e.flags = FlagNone;
						e.index = num_edges;
						e.positions[0] = a;
						e.positions[1] = b;
						uint32_t run = 1;
						while(i + run < end && (uint32_t)(sorted[i + run] >> 32) == a) run++;
						if(run > InlineTriangles) {
							e.flags = FlagSpilled;
							e.triangle_slots[0] = spilled;
							e.triangle_slots[1] = run * 2;
							spilled += run * 2;
						}
						float32_t l = length2(positions[b].position - positions[a].position);
						e.length = std::sqrt(l);
						if(l > max_length2) max_length2 = l;
						edge_entries[cursors[a]++] = num_edges;
						if(a != b) edge_entries[cursors[b]++] = num_edges;
						num_edges++;
					}
					Edge &e = edge_data[num_edges - 1];
					uint32_t triangle = (primitive_size == 3) ? slot / 3 : (slot / 6) * 2 + ((slot % 6 >= 3) ? 1 : 0);
					uint32_t *entries = triangle_entries(e);
					uint32_t count = MeshCollapse::num_triangles(e);
					if(count == 0 || entries[count - 1] != triangle) {
						entries[count] = triangle;
						e.flags += 1u << TriangleShift;
					}
					edge_numbers[slot] = num_edges - 1;
				}
			}
			PELK_ASSERT(num_edges == num_runs, "MeshCollapse::create(): invalid edge count");
			edges.init(edge_data, num_edges, num_edges);
		}
		edge_indices.resize(num_edges);
		for(uint32_t i = 0; i < num_edges; i++) edge_indices[i] = i;
		// the forced mode sizes them
		border_costs.clear();
		border_slots.clear();

		// scales: infinite without edges
		quadric_scale = 1.0 / (float64_t)max_length2;
		length_scale = 1.0f / std::sqrt(max_length2);

		// carried attributes, chosen before the triangles take their corner slices
		release_attributes();
		bool merged = (num_positions != num_src_positions);
		uint32_t num_seams = 0;
		for(uint32_t i = 0; i < src_geometry->getNumAttributes(); i++) {
			const MeshAttribute *attribute = src_geometry->getAttribute(i);
			if(attribute == src_position_attribute) continue;
			if(attribute->getIndex() != src_position_attribute->getIndex()) continue;
			if(!attribute->isVertex()) continue;
			const MeshIndices *indices = attribute->getIndices();
			if(indices && indices->getPrimitiveSize() != primitive_size) {
				Log::printf(Log::Error, "MeshCollapse::create(): invalid attribute primitive size %d\n", (int32_t)indices->getPrimitiveSize());
				continue;
			}
			Attribute &a = attributes.append();
			a.flags = 0;
			a.src_attribute = attribute;
			a.src_indices = indices;
			a.attribute = nullptr;
			a.interpolates.clear();
			if(attribute->isTexCoord() || attribute->isColor()) {
				if(indices != src_position_indices || merged) {
					// seams after the 27th share the highest bit
					a.flags = FlagSeamAttribute << ((num_seams < 26) ? num_seams : 26);
					num_seams++;
				}
			}
		}
		uint32_t num_attributes = attributes.size();

		// triangles; the planes are written by the reduction, for live triangles only
		triangle_indices.resize(num_triangles);
		triangle_materials.resize(num_triangles);
		planes.resize(num_triangles);
		triangle_attributes.resize(num_triangles * 3 * num_attributes);
		// both are read at random by every collapse
		Pages::adviseHuge(planes.get(), sizeof(Vector4d) * (size_t)planes.size());
		Pages::adviseHuge(triangle_attributes.get(), sizeof(uint32_t) * (size_t)triangle_attributes.size());
		create_elements(triangles, triangle_block, num_triangles, [&](Triangle &t, uint32_t i) {
			static const uint32_t quadrilateral_corners[2][3] = { { 0, 1, 2 }, { 2, 3, 0 } };
			uint32_t primitive = (primitive_size == 3) ? i : i / 2;
			const uint32_t *c = corners + (size_t)primitive * primitive_size;
			const uint32_t *e = edge_numbers + (size_t)primitive * pairs_per_primitive;
			t.flags = FlagNone;
			t.index = i;
			triangle_materials[i] = (src_material_indices) ? src_material_indices->get(primitive) : Maxu32;
			triangle_indices[i] = i;
			if(primitive_size == 3) {
				for(uint32_t j = 0; j < 3; j++) {
					t.positions[j] = c[j];
					t.edges[j] = e[j];
				}
			} else {
				uint32_t k = i & 1;
				for(uint32_t j = 0; j < 3; j++) {
					t.positions[j] = c[quadrilateral_corners[k][j]];
					t.edges[j] = e[k * 3 + j];
				}
			}
		});

		// a triangle of three distinct corners is listed in each of them, a welded one once
		auto distinct = [](const Triangle &t) { return t.positions[0] != t.positions[1] && t.positions[1] != t.positions[2] && t.positions[2] != t.positions[0]; };

		// triangle lists of positions: the corners of a quadrilateral's diagonal are in both halves
		Array<uint32_t> edge_counter = std::move(counter);
		counter.resize(num_positions, 0u);
		if(primitive_size == 3) {
			for(uint32_t i = 0; i < num_slots; i++) counter[corners[i]]++;
		} else {
			for(uint32_t i = 0; i < num_slots; i++) counter[corners[i]] += ((i & 1) == 0) ? 2 : 1;
		}
		// the counts sum to three per triangle: the block holds lists from here on
		corners = nullptr;
		edge_numbers = nullptr;
		std::atomic_signal_fence(std::memory_order_seq_cst);
		// each list written at its end, a compact array of ends instead of the
		// positions' headers, which take both lists in one walk once all are written
		Array<uint32_t> cursors(num_positions);
		size_t offset = 0;
		for(uint32_t i = 0; i < num_positions; i++) {
			cursors[i] = (uint32_t)offset;
			offset += (size_t)counter[i] * 2;
		}
		uint32_t *triangle_entries = position_triangles.data(0);
		for(uint32_t i = 0; i < num_triangles; i++) {
			if(i + Ahead < num_triangles) {
				for(uint32_t p : triangles[i + Ahead].positions) __builtin_prefetch(cursors.get() + p, 1);
			}
			if(i + Ahead / 2 < num_triangles) {
				for(uint32_t p : triangles[i + Ahead / 2].positions) __builtin_prefetch(triangle_entries + cursors[p], 1);
			}
			const Triangle &t = triangles[i];
			if(distinct(t)) {
				for(uint32_t j = 0; j < 3; j++) triangle_entries[cursors[t.positions[j]]++] = i;
			} else {
				// a corner on the position of an earlier one is listed there already
				for(uint32_t j = 0; j < 3; j++) {
					if(!t.repeats_corner(j)) triangle_entries[cursors[t.positions[j]]++] = i;
				}
			}
		}
		size_t edge_offset = 0;
		offset = 0;
		for(uint32_t i = 0; i < num_positions; i++) {
			Position &p = positions[i];
			if(edge_counter[i]) p.edges = MeshCollapseList { (uint32_t)edge_offset, edge_cursors[i] - (uint32_t)edge_offset, edge_counter[i] * 2 };
			if(counter[i]) p.triangles = MeshCollapseList { (uint32_t)offset, cursors[i] - (uint32_t)offset, counter[i] * 2 };
			edge_offset += (size_t)edge_counter[i] * 2;
			offset += (size_t)counter[i] * 2;
		}

		// working copies and corner elements; attributes of one index list read it
		// once (a list of aligned 32-bit numbers in place), and a weld's numbers
		// are taken as the elements are placed
		ArrayStack<uint32_t, 1024> elements;
		const uint32_t *values = nullptr;
		const MeshIndices *read_source = nullptr;
		uint32_t read_max = 0;
		for(uint32_t i = 0; i < num_attributes; i++) {
			Attribute &a = attributes[i];
			const MeshAttribute *src = a.src_attribute;
			uint32_t size = src->getSize();
			if(a.src_indices) {
				if(a.src_indices->getSize() < num_slots) return false;
				if(a.src_indices != read_source) {
					const void *data = a.src_indices->getData();
					if(a.src_indices->getFormat() == FormatRu32 && a.src_indices->getStride() == sizeof(uint32_t) && (uintptr_t)data % alignof(uint32_t) == 0) {
						values = static_cast<const uint32_t*>(data);
					} else {
						elements.resize(num_slots);
						read_indices(*a.src_indices, elements.get(), num_slots);
						values = elements.get();
					}
					read_max = 0;
					for(uint32_t j = 0; j < num_slots; j++) read_max = std::max(read_max, values[j]);
					read_source = a.src_indices;
				}
				if(num_slots && read_max >= size) return false;
			} else {
				if(num_slots > size) return false;
				elements.resize(num_slots);
				for(uint32_t j = 0; j < num_slots; j++) elements[j] = j;
				values = elements.get();
				read_source = nullptr;
			}
			a.attribute = new MeshAttribute(src->getType(), src->getFormat(), src->getName().get(), 0);
			MeshOptimizer optimizer;
			if(a.flags) {
				// only equal elements matter here (the output numbers them by use): first-occurrence order
				optimizer.create(src->getData(), size, src->getStride(), FormatUnknown, false);
				a.attribute->setSize(optimizer.getSize(), true);
				a.attribute->setData(optimizer.getData(), optimizer.getSize(), optimizer.getStride());
			} else {
				a.attribute->setSize(size, true);
				a.attribute->setData(src->getData(), size, src->getStride());
			}
			auto place = [&](auto &&map) {
				if(num_primitives == 0) return;
				uint32_t *rows = triangle_attributes.get() + (size_t)i * 3;
				size_t row_size = (size_t)num_attributes * 3;
				for(uint32_t j = 0; j < num_primitives; j++) {
					const uint32_t *e = values + (size_t)j * primitive_size;
					if(primitive_size == 3) {
						uint32_t *r = rows + (size_t)j * row_size;
						r[0] = map(e[0]); r[1] = map(e[1]); r[2] = map(e[2]);
					} else {
						uint32_t *r0 = rows + (size_t)j * 2 * row_size;
						uint32_t *r1 = r0 + row_size;
						r0[0] = map(e[0]); r0[1] = map(e[1]); r0[2] = map(e[2]);
						r1[0] = map(e[2]); r1[1] = map(e[3]); r1[2] = map(e[0]);
					}
				}
			};
			if(a.flags) place([&](uint32_t e) { return optimizer[e]; });
			else place([](uint32_t e) { return e; });
		}

		// seam marks: every triangle of a position against the first one, in its
		// first corner; the lists hold the triangles in ascending order, so one
		// walk over the triangles meets each position's first triangle first
		// nothing is marked without materials and seam attributes
		ArrayStack<uint32_t, 32> marked;
		for(uint32_t k = 0; k < num_attributes; k++) {
			if(attributes[k].flags) marked.append(k);
		}
		const bool materials = (src_material_indices != nullptr);
		if(materials || marked.size()) {
			const uint32_t *rows = triangle_attributes.get();
			const size_t row_size = (size_t)num_attributes * 3;
			Array<uint32_t> first_corners(num_positions, Maxu32);
			for(uint32_t i = 0; i < num_triangles; i++) {
				if(i + Ahead < num_triangles) {
					for(uint32_t p : triangles[i + Ahead].positions) __builtin_prefetch(first_corners.get() + p, 1);
				}
				const Triangle &t = triangles[i];
				for(uint32_t j = 0; j < 3; j++) {
					if(t.repeats_corner(j)) continue;
					uint32_t n = t.positions[j];
					uint32_t &first = first_corners[n];
					if(first == Maxu32) {
						first = i * 3 + j;
						continue;
					}
					// the elements of this corner and of the first against each other
					size_t row = (size_t)i * row_size + j, row0 = (size_t)(first / 3) * row_size + first % 3;
					uint32_t flags = 0;
					if(materials && triangle_materials[i] != triangle_materials[first / 3]) flags |= FlagSeamMaterial;
					for(uint32_t k : marked) {
						if(rows[row + k * 3] != rows[row0 + k * 3]) flags |= attributes[k].flags;
					}
					if(flags) positions[n].flags |= flags;
				}
			}
		}

		return true;
	}

} // namespace Pelk
