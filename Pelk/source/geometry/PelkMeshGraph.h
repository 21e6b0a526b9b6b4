// Level-of-detail cluster graph of a triangle or quadrilateral geometry.
//
// Level 0 cuts the geometry into clusters of bounded size (one per primitive
// island); every coarser level halves the clusters of a large level, groups
// neighbours in records of up to four, merges each record into one geometry
// and reduces it with the edge-collapse reducer in its border-keeping mode.
// A merged geometry becomes the parent of the clusters it was made from, so a
// cluster has one or two parents. A final pass forces every geometry under
// the size limits, errors are carried upward and the geometries are handed
// over coarsest level first.
//
// With a task pool, finishing the clusters of level 0, halving and reducing a
// level run as one task per cluster; each task touches only its own cluster
// and its own result slots, and the calling thread waits before it reads
// them, so the result does not depend on the pool.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkFunction.h>
#include <core/PelkMap.h>
#include <math/PelkVector.h>

namespace Pelk {

	class Async;
	class Mesh;
	class MeshGeometry;
	class MeshAttribute;
	class MeshIndices;

	namespace MeshGraph {

		/// Whole percentage; false asks the operation to stop.
		using ProgressCallback = Function<bool(uint32_t)>;

		/// Progress of a whole mesh: geometry i of n adds its own percentage / n.
		struct MeshProgress {
			MeshProgress(const ProgressCallback *f, uint32_t num) : func(f), num_geometries(num) {}

			bool setMeshProgress(uint32_t progress);
			bool setGeometryProgress(uint32_t progress);

			const ProgressCallback *func = nullptr;
			uint32_t old_progress = 0;
			uint32_t mesh_progress = 0;
			uint32_t num_geometries = 0;
		};

		/// Copies the structure of src into dest and replaces every geometry by
		/// its cluster hierarchy, coarsest level first; only the first root keeps
		/// the name, transform, joints and materials and is attached to nodes.
		/// A geometry that fails (or whose callback refuses) is left out; geometries
		/// that already have children are skipped. Always true. The geometries of
		/// src get their primitives reordered into islands.
		bool create(Mesh *dest, Mesh *src, uint32_t max_attributes, uint32_t max_primitives, const ProgressCallback *func = nullptr, Async *async = nullptr);

		/// Appends the hierarchy of src to dest, coarsest level first; the caller
		/// owns the geometries. False after an Error line, nothing appended.
		bool create(Array<MeshGeometry*> &dest, MeshGeometry *src, uint32_t max_attributes, uint32_t max_primitives, const ProgressCallback *func = nullptr, Async *async = nullptr);

	} // namespace MeshGraph

	class MeshGeometryGraph {

		public:

			/// One solid index list of a geometry and the vertex attributes that use it.
			struct GeometryIndices {
				const MeshIndices *indices = nullptr;
				Array<const MeshAttribute*> attributes;
				// per vertex of the first attribute: its number in the cluster being built
				Array<uint32_t> attribute_indices;
				// per vertex: the cluster that numbered it last, Maxu32 for none
				Array<uint32_t> attribute_split;
			};

			using Connections = Map<uint32_t, uint32_t>;

			/// Builds the hierarchy of geometry (modified: islands are made) and
			/// appends it to geometries, coarsest level first.
			bool create(Array<MeshGeometry*> &geometries, MeshGeometry *geometry, uint32_t max_attributes, uint32_t max_primitives, const MeshGraph::ProgressCallback *func, Async *async);

			// building blocks, constant

			/// The geometry's solid index lists with their vertex attributes.
			bool get_indices(Array<GeometryIndices> &indices, const MeshGeometry *geometry) const;
			/// One new cluster per primitive island of the island list at
			/// position island (Maxu32: the first one), in island order.
			bool split_islands(Array<MeshGeometry*> &dest_geometries, const MeshGeometry *src_geometry, uint32_t island, Async *async) const;
			/// Per cluster: the other clusters sharing positions, by shared occurrences.
			bool create_connections(Array<Connections> &connections, const Array<MeshGeometry*> &geometries) const;
			/// Records of up to four neighbouring clusters covering every cluster once.
			bool create_islands(Array<Vector4u> &islands, const Array<MeshGeometry*> &geometries, const Array<Connections> &connections) const;

			/// Cuts one cluster in two along its principal axis.
			bool split_geometry(MeshGeometry **dest_geometries, const MeshGeometry *src_geometry) const;
			/// The halves of geometry k at 2k and 2k + 1.
			bool split_geometries(Array<MeshGeometry*> &dest_geometries, const Array<MeshGeometry*> &src_geometries, Async *async) const;

			/// One merged geometry per non-void record, appended in record order.
			bool merge_geometries(Array<MeshGeometry*> &dest_geometries, const Array<MeshGeometry*> &src_geometries, const Array<Vector4u> &islands) const;
			/// Replaces the geometry at index by its reduced copy.
			bool collapse_geometry(Array<MeshGeometry*> &geometries, uint32_t index, uint32_t max_attributes, uint32_t max_primitives) const;
			/// Reduces every geometry of the level; those that fail stay as they are.
			bool collapse_geometries(Array<MeshGeometry*> &geometries, uint32_t max_attributes, uint32_t max_primitives, Async *async) const;
			/// Reduces a geometry over either limit until it holds both (eight tries
			/// at most), keeping its identity, links and bounds; false after an
			/// Error line.
			bool limit_geometry(MeshGeometry *geometry, uint32_t max_attributes, uint32_t max_primitives) const;
			/// Orders the level along a Morton curve of the box centres.
			bool sort_geometries(Array<MeshGeometry*> &geometries) const;

			/// offset + 9 * ((90 * (1 - numerator / denominator)^4) / 9), passed on
			/// only when it rises; false when the callback refused.
			bool set_progress(const MeshGraph::ProgressCallback *func, uint32_t numerator, uint32_t denominator, uint32_t offset);

			/// The percentage set_progress reports.
			static uint32_t get_progress(uint32_t numerator, uint32_t denominator, uint32_t offset);
			/// Bit i of x, y and z at bits 3i, 3i + 1 and 3i + 2 (10 bits each).
			static uint32_t get_morton(uint32_t x, uint32_t y, uint32_t z);
			/// The Morton key of a box centre inside the union box.
			static uint32_t get_morton(const Vector3f &center, const Vector3f &min, float32_t scale);

			/// The geometry's first position attribute, or null.
			static const MeshAttribute *find_position(const MeshGeometry *geometry);

			uint32_t old_progress = 0;
	};

} // namespace Pelk
