// Edge-collapse reduction of triangle and quadrilateral geometries under a
// plane quadric error (Garland and Heckbert, "Surface Simplification Using
// Quadric Error Metrics", 1997), with the vertex attributes interpolated
// through the collapses and seams kept in place.
//
// MeshCollapse holds welded positions, unique edges and triangles with their
// adjacency lists; every edge carries a 32-bit key of two half floats, the
// scaled error above the scaled neighbourhood length. The reduction runs in
// passes: the filed edges are sorted by key, and on large meshes far from the
// target every run of keys within a small factor of error is collapsed in
// edge order (neighbours in memory follow each other), no collapse touching
// the one-ring left by an earlier one of the same pass, so every key read in
// a pass is current without an ordered map.
// Elements are never moved during a reduction: removal takes them out of
// their live lists, so pointers between them stay valid.
#pragma once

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

	/// Room for the adjacency lists that outgrow their slices: chunks of
	/// power-of-two capacity cut from blocks that never move, and every slice a
	/// list leaves is kept by its size for the next list that grows, so growing
	/// lists allocate only while the blocks are filling.
	template <class Type> class MeshCollapseSlices {

		public:

			MeshCollapseSlices() {}
			~MeshCollapseSlices() { clear(); }

			MeshCollapseSlices(const MeshCollapseSlices&) = delete;
			MeshCollapseSlices &operator=(const MeshCollapseSlices&) = delete;

			/// Forgets every slice; the lists that used them must be set up again.
			void clear();

			/// list gets room for at least size entries; its entries stay in order
			void reserve(Array<Type*> &list, uint32_t size);

			/// list's slice goes to the free slices and list is left without storage
			void release(Array<Type*> &list);

		private:

			enum {
				MinOrder = 3,
				NumOrders = 32,
				BlockSize = 1u << 16,
			};

			struct Block {
				Type **data;
				uint32_t size;
			};

			Array<Block> blocks;
			// the block being cut and its entries in use
			Type **current = nullptr;
			uint32_t used = BlockSize;
			Array<Type**> free[NumOrders];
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
				// edges (which carry no seam bits): the position test of the forced mode failed since the last update
				FlagBlocked = 16,
			};

			/// error key: half(error * quadric_scale) << 16 | half(length * length_scale)
			using Hash = uint32_t;

			struct Edge;
			struct Triangle;

			/// one welded vertex position
			struct Position {
				void remove();
				bool add_edge(Edge *edge);
				bool remove_edge(Edge *edge);
				uint32_t find_edge(const Edge *edge) const;
				bool add_triangle(Triangle *triangle);
				bool remove_triangle(Triangle *triangle);

				Quadric4x4d quadric;
				Vector3f position;
				uint32_t flags;
				uint32_t index;
				// the edge lengths summed in list order, kept for the neighbourhood sums of the keys
				float32_t length;
				Array<Edge*> edges;
				Array<Triangle*> triangles;
			};

			struct Edge {
				void remove();
				bool replace_position(Position *old_position, Position *new_position);
				uint32_t find_position(const Position *position) const;
				uint32_t find_triangle(const Triangle *triangle) const;
				bool add_triangle(Triangle *triangle);
				bool remove_triangle(Triangle *triangle);

				uint32_t flags;
				uint32_t index;
				float64_t error;
				// of the current end points, kept for the neighbourhood sums of the keys
				float32_t length;
				Hash hash;
				// 0 while filed (in filed_edges), Maxu32 otherwise
				uint32_t number;
				// forced mode: the slot in border_edges (its cached cost is in border_costs)
				uint32_t border_number;
				// positions[1] survives a collapse
				Position *positions[2];
				Array<Triangle*> triangles;
			};

			struct Triangle {
				void remove();
				bool replace_position(Position *old_position, Position *new_position);
				bool replace_edge(Edge *old_edge, Edge *new_edge);
				uint32_t find_position(const Position *position) const;
				uint32_t find_edge(const Edge *edge) const;

				Position *positions[3];
				// edge k joins corner k and corner (k + 1) % 3
				Edge *edges[3];
				uint32_t flags;
				uint32_t index;
				uint32_t material;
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

			/// the element of a carried attribute at a corner of a triangle
			uint32_t &element(const Triangle &triangle, uint32_t corner, uint32_t attribute) { return triangle_attributes[(number(&triangle) * (uint32_t)attributes.size() + attribute) * 3 + corner]; }
			uint32_t element(const Triangle &triangle, uint32_t corner, uint32_t attribute) const { return triangle_attributes[(number(&triangle) * (uint32_t)attributes.size() + attribute) * 3 + corner]; }
			/// the corner of triangle holding old_element takes new_element
			bool replace_attribute(const Triangle &triangle, uint32_t old_element, uint32_t new_element, uint32_t attribute);

			/// removed * 100 / divisor with a 64-bit product: 10^7 triangles do not wrap
			static uint32_t get_progress(uint32_t removed, uint32_t divisor) { return (uint32_t)((uint64_t)removed * 100 / divisor); }

			/// Stable sort of keys by their high 32 bits (a pass order: key << 32 | edge).
			static void sort_keys(Array<uint64_t> &keys, Array<uint64_t> &scratch);

			/// Splits sorted pass keys into runs whose error halves lie within two
			/// binades of the run's first and orders each run by edge number.
			static void order_runs(uint64_t *keys, uint32_t size, Array<uint64_t> &scratch);

			/// Whether a pass over num_keys keys, num_needed of them wanted below the
			/// target, takes its runs in edge order: only for meshes of at least 16384
			/// positions and while at least 1/16 of the keys are wanted; otherwise the
			/// strict key order.
			static bool in_runs(uint32_t num_positions, uint32_t num_needed, uint32_t num_keys);

			// the working data, read by the consistency checks of the tests

			Array<Position> positions;
			Array<uint32_t> position_indices;
			Array<Edge*> position_edges;
			Array<Triangle*> position_triangles;
			Array<Edge> edges;
			Array<uint32_t> edge_indices;
			Array<Triangle*> edge_triangles;
			float64_t quadric_scale = 1.0;
			float32_t length_scale = 1.0f;
			Array<Triangle> triangles;
			Array<uint32_t> triangle_indices;
			/// per triangle: unit normal and offset, the plane quadric being its outer product
			Array<Vector4d> planes;
			/// per triangle: the three corners of every carried attribute
			Array<uint32_t> triangle_attributes;
			Array<Attribute> attributes;
			/// the candidates of the next pass, each edge at most once
			Array<uint32_t> filed_edges;
			/// forced mode: the live edges with one triangle
			Array<uint32_t> border_edges;
			/// forced mode: the cached border cost of each edge (negative: unknown)
			Array<float64_t> border_costs;

		private:

			/// A block of elements starting on a cache line; the elements are built
			/// and destroyed here, and the array only refers to them.
			struct Block {
				uint8_t *data = nullptr;
				size_t bytes = 0;
			};
			Block position_block;
			Block edge_block;
			Block triangle_block;

			template <class Type, class Fill> void create_elements(Array<Type> &elements, Block &block, uint32_t size, const Fill &fill);
			template <class Type> void release_elements(Array<Type> &elements, Block &block);

			MeshCollapseSlices<Edge> edge_slices;
			MeshCollapseSlices<Triangle> triangle_slices;
			// the sorted pass and the last pass that touched each position's one-ring
			Array<uint64_t> pass_keys;
			Array<uint64_t> pass_scratch;
			Array<uint32_t> position_passes;

			/// position.length from the current lists and edge lengths
			static void update_length(Position &position);

			template <class Type> void remove(Array<Type> &elements, Array<uint32_t> &indices, Type &element);

			void release_attributes();

			void update_edge(Edge &edge);
			void add_edge(Edge &edge);
			bool check_edge(const Edge &edge) const;
			bool check_edge(const Edge &edge, const Vector3f &position) const;
			bool check_triangle(const Triangle &triangle, const Position *position, const Vector3f &p3) const;
			/// false when the end points share a neighbour outside the edge's triangles:
			/// the collapse would leave an edge of three or more triangles
			bool check_link(const Edge &edge) const;
			/// the collapse position, the orientation test around the removed end and the link test
			bool choose_position(Edge &edge, Vector3f &position) const;
			void collapse_edge(Edge &edge, const Vector3f &position, float32_t *error);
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

} // namespace Pelk
