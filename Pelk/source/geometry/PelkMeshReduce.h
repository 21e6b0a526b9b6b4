// Edge-collapse reduction of triangle and quadrilateral geometries under a
// plane quadric error (Garland and Heckbert, "Surface Simplification Using
// Quadric Error Metrics", 1997), with the vertex attributes interpolated
// through the collapses and seams kept in place.
//
// MeshCollapse holds welded positions, unique edges and triangles with their
// adjacency lists; every edge carries a 32-bit key of two half floats, the
// scaled error above the scaled neighbourhood length. The reduction runs in
// passes: the filed edges are sorted by key as far as a pass may reach (on long
// lists the others wait unsorted for the next pass), and on large meshes far from the
// target every run of keys within a small factor of error is collapsed in
// edge order (neighbours in memory follow each other), no collapse touching
// the one-ring left by an earlier one of the same pass, so every key read in
// a pass is current without an ordered map.
// Elements are never moved during a reduction: removal takes them out of
// their live lists, so pointers between them stay valid. The adjacency lists
// hold element numbers.
#pragma once

#include <cstddef>
#include <iterator>

#include <core/PelkArray.h>
#include <core/PelkFunction.h>
#include <math/PelkQuadric.h>
#include <math/PelkVector.h>

namespace Pelk {

	class Mesh;
	class MeshGeometry;
	class MeshAttribute;
	class MeshIndices;

	namespace MeshReduce {

		/// Whole percentage; false asks the operation to stop.
		using ProgressCallback = Function<bool(uint32_t)>;

		/// Progress of a whole mesh: geometry i of n adds its own percentage / n.
		struct MeshProgress {
			bool setMeshProgress(uint32_t progress);
			bool setGeometryProgress(uint32_t progress);

			const ProgressCallback *func = nullptr;
			uint32_t old_progress = 0;
			uint32_t mesh_progress = 0;
			uint32_t num_geometries = 0;
		};

		/// Reduces src into the new, empty geometry dest. A ratio of zero or more
		/// keeps border positions; a negative ratio may remove them. The target is
		/// |ratio| times the triangle count, at least 32 triangles; a threshold above
		/// 0 (squared model units) goes on below it while errors stay smaller.
		/// position: the source attribute, Maxu32 for the first position of set 0.
		/// error: the largest deviation in model units (set to 0 first).
		bool collapse(MeshGeometry *dest, const MeshGeometry *src, float32_t ratio, float32_t threshold, const ProgressCallback *func = nullptr, uint32_t position = Maxu32, float32_t *error = nullptr);

		/// Copies the mesh structure into dest and reduces every geometry; a
		/// geometry that fails is left out and the result stays true.
		bool collapse(Mesh *dest, const Mesh *src, float32_t ratio, float32_t threshold, const ProgressCallback *func = nullptr, float32_t *error = nullptr);

	} // namespace MeshReduce

	/// An adjacency list: the numbers of its elements in a slice of a
	/// MeshCollapseSlices store, 12 bytes so that a position takes two cache lines.
	struct MeshCollapseList {
		uint32_t size() const { return entries; }
		uint32_t capacity() const { return slots; }

		// the first entry in its store's offsets
		uint32_t offset;
		uint32_t entries;
		uint32_t slots;
	};

	/// The entries of one kind of adjacency list. An offset addresses its entry
	/// through a table of 2^16-entry chunks. The lists of the set-up are cut from
	/// blocks given whole; lists that outgrow them take slices of power-of-two
	/// capacity cut from further blocks, and every slice a list leaves is kept by
	/// its size for the next list that grows, so growing lists allocate only while
	/// the blocks are filling. No block moves until clear().
	class MeshCollapseSlices {

		public:

			MeshCollapseSlices() {}
			~MeshCollapseSlices() { clear(); }

			MeshCollapseSlices(const MeshCollapseSlices&) = delete;
			MeshCollapseSlices &operator=(const MeshCollapseSlices&) = delete;

			/// Forgets every slice; the lists that used them must be set up again.
			void clear();

			/// A block of size entries in one piece for lists cut by the caller: the offset of its first entry,
			/// Maxu32 when the offsets would pass the chunk limit or the allocation fails.
			uint32_t create(size_t size);

			/// the entries of the blocks given to create()
			size_t created() const { return num_created; }

			/// the chunks the offsets may address, kept by clear(): the whole 32-bit range; tests take fewer
			uint32_t chunk_limit = 1u << 16;

			uint32_t *data(uint32_t offset) const { return chunks.get()[offset >> ChunkOrder] + (offset & ChunkMask); }
			uint32_t *data(const MeshCollapseList &list) const { return data(list.offset); }

			/// list gets room for at least size entries; its entries stay in order.
			/// False, the list unchanged, when the offsets would pass the chunk limit or the allocation fails.
			bool reserve(MeshCollapseList &list, uint32_t size);

			/// list's slice goes to the free slices and list is left empty without room
			void release(MeshCollapseList &list);

			/// an unordered list: removal moves the last entry into the gap
			uint32_t find(const MeshCollapseList &list, uint32_t number) const {
				const uint32_t *entries = data(list);
				for(uint32_t i = 0; i < list.entries; i++) {
					if(entries[i] == number) return i;
				}
				return Maxu32;
			}
			/// the list has room for it
			void append(MeshCollapseList &list, uint32_t number) {
				PELK_ASSERT(list.entries < list.slots, "MeshCollapseSlices::append(): no room");
				data(list)[list.entries++] = number;
			}
			bool add(MeshCollapseList &list, uint32_t number) {
				if(find(list, number) != Maxu32) return false;
				append(list, number);
				return true;
			}
			void remove_at(MeshCollapseList &list, uint32_t index) {
				uint32_t *entries = data(list);
				entries[index] = entries[list.entries - 1];
				list.entries--;
			}
			bool remove(MeshCollapseList &list, uint32_t number) {
				uint32_t index = find(list, number);
				if(index == Maxu32) return false;
				remove_at(list, index);
				return true;
			}

		private:

			enum : uint32_t {
				MinOrder = 3,
				NumOrders = 32,
				ChunkOrder = 16,
				ChunkSize = 1u << ChunkOrder,
				ChunkMask = ChunkSize - 1,
			};

			struct Block {
				uint32_t *data;
				size_t size;
			};

			/// a block of size entries (a multiple of the chunk size, or less than one chunk) entered in the table,
			/// Maxu32 and nothing entered when the table is full or the allocation fails
			uint32_t add_block(size_t size);

			Array<Block> blocks;
			Array<uint32_t*> chunks;
			size_t num_created = 0;
			// the chunk being cut and its entries in use
			uint32_t current = 0;
			uint32_t used = ChunkSize;
			Array<uint32_t> free[NumOrders];
	};

	class MeshCollapse {

		public:

			enum Flags : uint32_t {
				FlagNone = 0,
				FlagRemoved = 1,
				FlagFlipped = 2,
				FlagCollapsed = 4,
				FlagBorder = 8,
				FlagSeamMaterial = 16,
				FlagSeamAttribute = 32,
				// positions: every bit from bit 4 up
				FlagSeamMask = 0xfffffff0u,
				// edges (which carry no seam bits): the position test of the forced mode failed since the last update,
				// filed for the next pass (in filed_edges), listed in border_edges (forced mode)
				FlagBlocked = 16,
				FlagFiled = 32,
				FlagListed = 64,
				// edges: the triangle list lies in a slice of edge_triangles
				FlagSpilled = 128,
			};

			/// error key: half(error * quadric_scale) << 16 | half(length * length_scale)
			using Hash = uint32_t;

			struct Edge;
			struct Triangle;

			/// one welded vertex position: what a key reads (quadric, position, flags,
			/// length) and the lists on two cache lines
			struct alignas(64) Position {
				Quadric4x4d quadric;
				Vector3f position;
				uint32_t flags;
				uint32_t index;
				// the edge lengths summed in list order, kept for the neighbourhood sums of the keys
				float32_t length;
				MeshCollapseList edges;
				MeshCollapseList triangles;
			};

			/// two to a cache line: the error is recomputed where it is read, the forced mode's border
			/// slot is kept apart; up to three triangles are listed in the record, more in a slice of
			/// edge_triangles (FlagSpilled), their count in the flags from bit TriangleShift
			struct alignas(32) Edge {
				bool replace_position(uint32_t old_position, uint32_t new_position);
				uint32_t find_position(uint32_t position) const;

				uint32_t flags;
				uint32_t index;
				// of the current end points, kept for the neighbourhood sums of the keys
				float32_t length;
				// by number, Maxu32 once removed; positions[1] survives a collapse
				uint32_t positions[2];
				// the triangles, or the slice's first entry and capacity once spilled
				uint32_t triangle_slots[3];
			};
			static constexpr uint32_t TriangleShift = 8;
			/// the most triangles an edge lists (the count's bits)
			static constexpr uint32_t MaxTriangles = (1u << (32 - TriangleShift)) - 1;
			static constexpr uint32_t InlineTriangles = 3;

			/// two to a cache line: its corners and edges by number (Maxu32 once detached)
			struct alignas(32) Triangle {
				bool replace_position(uint32_t old_position, uint32_t new_position);
				bool replace_edge(uint32_t old_edge, uint32_t new_edge);
				uint32_t find_position(uint32_t position) const;
				/// whether corner k lies on an earlier corner's position (a triangle that degenerated)
				bool repeats_corner(uint32_t k) const { return (k > 0 && positions[k] == positions[0]) || (k > 1 && positions[k] == positions[1]); }
				uint32_t find_edge(uint32_t edge) const;

				uint32_t positions[3];
				// edge k joins corner k and corner (k + 1) % 3
				uint32_t edges[3];
				uint32_t flags;
				uint32_t index;
			};

			/// one carried vertex attribute
			struct Attribute {
				uint32_t flags = 0;
				const MeshAttribute *src_attribute = nullptr;
				const MeshIndices *src_indices = nullptr;
				// the working copy, owned
				MeshAttribute *attribute = nullptr;
				Array<uint32_t> interpolates;
			};

			MeshCollapse();
			~MeshCollapse();

			MeshCollapse(const MeshCollapse&) = delete;
			MeshCollapse &operator=(const MeshCollapse&) = delete;

			/// Builds the welded positions, edges, triangles, adjacency and seam
			/// marks; false for another primitive size or index values outside
			/// their attributes.
			bool create(const MeshGeometry *src_geometry, const MeshAttribute *src_position_attribute, const MeshIndices *src_material_indices);

			/// Reduces src_geometry and appends the result to dest_geometry.
			bool reduce(MeshGeometry *dest_geometry, const MeshGeometry *src_geometry, float32_t ratio, float32_t threshold, const MeshReduce::ProgressCallback *func, uint32_t position, float32_t *error);

			uint32_t number(const Position *position) const { return (uint32_t)(position - positions.get()); }
			uint32_t number(const Edge *edge) const { return (uint32_t)(edge - edges.get()); }
			uint32_t number(const Triangle *triangle) const { return (uint32_t)(triangle - triangles.get()); }
			/// the number of an edge's end that is not end (the ends' numbers xor that end's)
			uint32_t far_number(const Edge &edge, const Position *end) const { return edge.positions[0] ^ edge.positions[1] ^ number(end); }
			/// an edge's end k and the end that is not end as elements
			Position *end_point(const Edge &edge, uint32_t k) const { return const_cast<Position*>(positions.get()) + edge.positions[k]; }
			Position *far_point(const Edge &edge, const Position *end) const { return const_cast<Position*>(positions.get()) + far_number(edge, end); }
			/// the error of an edge's key, from its ends as the last update left them
			float64_t get_error(const Edge &edge) const;

			/// a triangle's corner k and edge k as elements
			Position *corner(const Triangle &triangle, uint32_t k) const { return const_cast<Position*>(positions.get()) + triangle.positions[k]; }
			Edge *side(const Triangle &triangle, uint32_t k) const { return const_cast<Edge*>(edges.get()) + triangle.edges[k]; }

			/// a list's entries as elements
			template <class Type> struct ListItems {
				struct Iterator {
					using iterator_category = std::forward_iterator_tag;
					using value_type = Type*;
					using difference_type = ptrdiff_t;
					using pointer = Type**;
					using reference = Type*;
					Type *operator*() const { return base + *entry; }
					Iterator &operator++() { ++entry; return *this; }
					Iterator operator++(int) { Iterator ret = *this; ++entry; return ret; }
					bool operator==(const Iterator &iterator) const { return entry == iterator.entry; }
					bool operator!=(const Iterator &iterator) const { return entry != iterator.entry; }
					const uint32_t *entry;
					Type *base;
				};
				Iterator begin() const { return Iterator { data, base }; }
				Iterator end() const { return Iterator { data + num, base }; }
				uint32_t size() const { return num; }
				Type *operator[](uint32_t i) const { return base + data[i]; }
				/// the slot of element, Maxu32 when it is not listed
				uint32_t find(const Type *element) const {
					for(uint32_t i = 0; i < num; i++) {
						if(base + data[i] == element) return i;
					}
					return Maxu32;
				}
				const uint32_t *data;
				uint32_t num;
				Type *base;
			};
			ListItems<Edge> edges_of(const Position &position) const { return { position_edges.data(position.edges), position.edges.entries, const_cast<Edge*>(edges.get()) }; }
			ListItems<Triangle> triangles_of(const Position &position) const { return { position_triangles.data(position.triangles), position.triangles.entries, const_cast<Triangle*>(triangles.get()) }; }
			ListItems<Triangle> triangles_of(const Edge &edge) const { return { triangle_entries(edge), num_triangles(edge), const_cast<Triangle*>(triangles.get()) }; }

			/// an edge's triangle list: its count and entries (in the record or the slice)
			static uint32_t num_triangles(const Edge &edge) { return edge.flags >> TriangleShift; }
			uint32_t *triangle_entries(const Edge &edge) const { return (edge.flags & FlagSpilled) ? edge_triangles.data(edge.triangle_slots[0]) : const_cast<uint32_t*>(edge.triangle_slots); }
			/// the room of an edge's list, entries in the record and the slice's capacity
			static uint32_t triangle_capacity(const Edge &edge) { return (edge.flags & FlagSpilled) ? edge.triangle_slots[1] : InlineTriangles; }
			/// the slice of a spilled list, as the store's lists are
			static MeshCollapseList triangle_slice(const Edge &edge) { return MeshCollapseList { edge.triangle_slots[0], num_triangles(edge), edge.triangle_slots[1] }; }

			/// the element of a carried attribute at a corner of a triangle
			uint32_t &element(const Triangle &triangle, uint32_t corner, uint32_t attribute) { return triangle_attributes[(number(&triangle) * (uint32_t)attributes.size() + attribute) * 3 + corner]; }
			uint32_t element(const Triangle &triangle, uint32_t corner, uint32_t attribute) const { return triangle_attributes[(number(&triangle) * (uint32_t)attributes.size() + attribute) * 3 + corner]; }

			/// removed * 100 / divisor with a 64-bit product: 10^7 triangles do not wrap
			static uint32_t get_progress(uint32_t removed, uint32_t divisor) { return (uint32_t)((uint64_t)removed * 100 / divisor); }

			/// The half bits that an edge key takes of a value: those of float16_t
			/// (truncated, saturating to infinity), NaN of either sign as infinity.
			static uint32_t get_key_half(float32_t value);
			/// An edge key's bits: get_key_half(error) << 16 | get_key_half(length).
			static uint32_t get_key(float32_t error, float32_t length);

			/// Stable sort of keys by their high 32 bits (a pass order: key << 32 | edge).
			static void sort_keys(Array<uint64_t> &keys, Array<uint64_t> &scratch);

			/// The part of a pass order that the walk may reach: keys keeps, sorted as sort_keys() sorts
			/// them, at least its num_wanted lowest keys; from 65536 keys on, the keys past the values of
			/// the top ten key bits that hold those go to rest as edge numbers in their order (unless
			/// that would leave less than a quarter out), otherwise all are sorted and rest is empty.
			static void sort_lowest(Array<uint64_t> &keys, Array<uint64_t> &scratch, Array<uint32_t> &rest, uint32_t num_wanted);

			/// Splits sorted pass keys into runs whose error halves lie within two
			/// binades of the run's first and orders each run by edge number.
			static void order_runs(uint64_t *keys, uint32_t size, Array<uint64_t> &scratch);

			/// Whether a pass over num_keys keys, num_needed of them wanted below the
			/// target, takes its runs in edge order: only for meshes of at least
			/// LargePositions positions and while at least 1/16 of the keys are wanted;
			/// otherwise the strict key order.
			static bool in_runs(uint32_t num_positions, uint32_t num_needed, uint32_t num_keys);

			/// Positions from which the working set outgrows the caches: the walk loads ahead and
			/// takes runs in edge order, and create() numbers a source of as many position elements
			/// in order of first occurrence (neighbours in the source stay near in memory) instead
			/// of by their coordinates.
			static constexpr uint32_t LargePositions = 16384;

			// the working data, read by the consistency checks of the tests

			Array<Position> positions;
			Array<uint32_t> position_indices;
			Array<Edge> edges;
			Array<uint32_t> edge_indices;
			Array<Triangle> triangles;
			Array<uint32_t> triangle_indices;
			/// the elements removed from the live lists above since the last flush_removed(), in removal order
			Array<uint32_t> removed_positions;
			Array<uint32_t> removed_edges;
			Array<uint32_t> removed_triangles;
			/// the live lists brought up to date
			void flush_removed() {
				unlist(positions, position_indices, removed_positions);
				unlist(edges, edge_indices, removed_edges);
				unlist(triangles, triangle_indices, removed_triangles);
			}
			uint32_t num_live_triangles() const { return triangle_indices.size() - removed_triangles.size(); }
			/// per triangle: its material, Maxu32 without material indices
			Array<uint32_t> triangle_materials;
			/// the adjacency lists' entries: element numbers
			MeshCollapseSlices position_edges;
			MeshCollapseSlices position_triangles;
			MeshCollapseSlices edge_triangles;
			float64_t quadric_scale = 1.0;
			float32_t length_scale = 1.0f;
			/// per triangle: unit normal and offset, the plane quadric being its outer product
			Array<Vector4d> planes;
			/// per triangle: the three corners of every carried attribute
			Array<uint32_t> triangle_attributes;
			Array<Attribute> attributes;
			/// the candidates of the next pass, each edge at most once
			Array<uint32_t> filed_edges;
			/// per edge: the high half of its pass key, Maxu32 once removed (a key's halves never
			/// reach 0xffff); apart from the records, so that the key build reads little
			Array<uint32_t> edge_keys;
			/// forced mode: the live edges with one triangle
			Array<uint32_t> border_edges;
			/// forced mode, per edge: its slot in border_edges while it is listed
			Array<uint32_t> border_slots;
			/// forced mode: the cached border cost of each border edge (negative: unknown; the
			/// other edges' entries are stale until they become border edges)
			Array<float64_t> border_costs;

		private:

			/// A block of elements starting on a cache line; the elements are built
			/// and destroyed here, and the array only refers to them.
			struct Block {
				uint8_t *data = nullptr;
				size_t bytes = 0;
				/// the block's first cache line, the block grown to size bytes when smaller (64 of them for the alignment)
				uint8_t *reserve(size_t size);
			};
			Block position_block;
			Block edge_block;
			Block triangle_block;

			template <class Type, class Fill> void create_elements(Array<Type> &elements, Block &block, uint32_t size, const Fill &fill);
			template <class Type> void release_elements(Array<Type> &elements, Block &block);

			// the sorted pass and the last pass that touched each position's one-ring
			Array<uint64_t> pass_keys;
			Array<uint64_t> pass_scratch;
			Array<uint32_t> pass_rest;
			Array<uint32_t> position_passes;

			/// position.length from the current lists and edge lengths
			void update_length(Position &position);

			/// the slot of the edge joining edge's end points in position's list, Maxu32 when there is none
			uint32_t find_edge(const Position &position, const Edge &edge) const;
			/// room for size triangles in edge's list, its entries in order (false, the list unchanged,
			/// when it can't grow)
			bool reserve_triangles(Edge &edge, uint32_t size);
			/// triangle at the end of edge's list unless it is listed (the list has room)
			void add_triangle(Edge &edge, uint32_t triangle);
			/// triangle out of edge's list, the last entry filling its slot
			void remove_triangle(Edge &edge, uint32_t triangle);
			/// the first num entries stay listed
			static void set_num_triangles(Edge &edge, uint32_t num) { edge.flags = (edge.flags & ((1u << TriangleShift) - 1)) | (num << TriangleShift); }

			/// an edge or triangle leaves the lists of its elements and forgets them
			void detach(Edge &edge);
			/// (released: a corner whose list is released next and is left as it is; dropped: an edge whose
			/// list is dropped or was left already, also left as it is)
			void detach(Triangle &triangle, uint32_t released = Maxu32, uint32_t dropped = Maxu32);

			/// element flagged removed and out of its live list, the last entry filling its slot
			template <class Type> static void remove(Array<Type> &elements, Array<uint32_t> &indices, Type &element);
			/// element flagged removed; its live list loses it at the next flush_removed()
			template <class Type> void defer_remove(Array<uint32_t> &removed, Type &element);
			/// element out of its live list, the last entry filling its slot
			template <class Type> static void unlink(Array<Type> &elements, Array<uint32_t> &indices, Type &element);
			/// the logged removals unlinked in order, the lists left as remove() would have left them
			template <class Type> static void unlist(Array<Type> &elements, Array<uint32_t> &indices, Array<uint32_t> &removed);

			void release_attributes();

			void update_edge(Edge &edge);
			void add_edge(Edge &edge);
			bool check_edge(const Edge &edge) const;
			bool check_edge(const Edge &edge, const Vector3f &position) const;
			/// false when the end points share a neighbour outside the edge's triangles:
			/// the collapse would leave an edge of three or more triangles
			bool check_link(const Edge &edge) const;
			/// the collapse position, the orientation test around the removed end and the link test
			bool choose_position(Edge &edge, Vector3f &position) const;
			/// false when a list can't grow: the collapse is left half done
			bool collapse_edge(Edge &edge, const Vector3f &position, float32_t *error);
			/// forced mode: border list membership after a change, the cost forgotten
			void update_border(Edge &edge);
			void remove_border(Edge &edge);
			/// (error + 1) * (1 - |cosine|) against the straightest border neighbour, infinite when none qualifies or the move flips a triangle
			float64_t get_border_cost(Edge &edge);
			/// the quadrics, borders, errors and keys around a survivor
			void update_neighbourhood(Position *centre, bool forced);

			void interpolate_edge(const Edge &edge, const Vector3f &position);
			void create_attributes(MeshGeometry *dest_geometry);
	};

	/// a few stores, inlined where elements are removed
	template <class Type> inline void MeshCollapse::remove(Array<Type> &elements, Array<uint32_t> &indices, Type &element) {
		PELK_ASSERT((element.flags & FlagRemoved) == 0, "MeshCollapse::remove(): is already collapsed");
		element.flags |= FlagRemoved;
		unlink(elements, indices, element);
	}

	template <class Type> inline void MeshCollapse::unlink(Array<Type> &elements, Array<uint32_t> &indices, Type &element) {
		uint32_t index = element.index;
		PELK_ASSERT(index < indices.size(), "MeshCollapse::remove(): invalid index");
		PELK_ASSERT(&elements[indices[index]] == &element, "MeshCollapse::remove(): invalid pointer");
		element.index = Maxu32;
		// the last one fills the gap (itself when it is the one removed)
		uint32_t end = indices.size() - 1;
		uint32_t last = indices.get()[end];
		indices.get()[index] = last;
		indices.removeBack();
		if(index < end) {
			PELK_ASSERT(last < elements.size(), "MeshCollapse::remove(): invalid index");
			elements.get()[last].index = index;
		}
	}

	/// a collapse's removals touch only the records at hand: the live lists' slots, scattered,
	/// are written later in one run
	template <class Type> inline void MeshCollapse::defer_remove(Array<uint32_t> &removed, Type &element) {
		PELK_ASSERT((element.flags & FlagRemoved) == 0, "MeshCollapse::remove(): is already collapsed");
		element.flags |= FlagRemoved;
		removed.append(number(&element));
	}

	template <class Type> inline void MeshCollapse::unlist(Array<Type> &elements, Array<uint32_t> &indices, Array<uint32_t> &removed) {
		const uint32_t *numbers = removed.get();
		for(uint32_t i = 0; i < removed.size(); i++) {
			// the removed records, and the last live ones that will fill their slots
			if(i + 16 < removed.size() && indices.size() > 16) {
				__builtin_prefetch(&elements[numbers[i + 16]]);
				__builtin_prefetch(&elements[indices[indices.size() - 17]], 1);
			}
			unlink(elements, indices, elements[numbers[i]]);
		}
		removed.clear();
	}

} // namespace Pelk
