// Tetrahedral solids by an advancing front: the surface triangles of a closed
// geometry are the first front; every open front triangle gets a tetrahedron
// on an existing position near its ideal apex, on a new position along its
// axis, or on the nearest interior neighbour, and the new faces form the next
// generation of the front until no open face remains.
//
// Front triangles and positions are found through a uniform grid over the
// box of the surface: every cell lists the surface triangles whose boxes meet
// it (fixed), the front triangles whose boxes meet it and the positions in it
// with their points. Triangles enter the front lists when they open and leave
// them when a query finds them closed. Visit marks are counters compared for
// equality, so nothing is cleared between queries.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkFunction.h>
#include <math/PelkVector.h>

#include "PelkBounds.h"

namespace Pelk {

	class Mesh;
	class MeshGeometry;
	class MeshAttribute;

	namespace MeshSolid {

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

		/// Fills the closed surface of src with tetrahedra into dest, which must
		/// hold no indices. ratio scales the apex height in mean edge lengths,
		/// threshold the spheres of the emptiness tests. position: the source
		/// attribute, Maxu32 for the first position of set 0.
		bool create(MeshGeometry *dest, const MeshGeometry *src, float32_t ratio, float32_t threshold, const ProgressCallback *func = nullptr, uint32_t position = Maxu32);

		/// Copies the nodes, names, basis, transforms and materials of src into
		/// dest and makes every geometry solid; a geometry that fails is left out
		/// and the result stays true.
		bool create(Mesh *dest, const Mesh *src, float32_t ratio, float32_t threshold, const ProgressCallback *func = nullptr);

	} // namespace MeshSolid

	class MeshGeometrySolid {

		public:

			enum : uint32_t {
				FlagSurface = 1,
				// triangles only: an inside face that no tetrahedron bounds any more
				FlagInside = 2,
				// triangles only: a face that stayed open through a generation
				FlagStalled = 4,
			};

			/// the limit of front generations
			static constexpr uint32_t NumIterations = 1024;

			/// the smallest volume of a tetrahedron over the cube of its longest edge
			/// (a regular one has 0.118)
			static constexpr float64_t VolumeFloor = 1e-4;

			/// up to six triangles or positions of a grid cell, filled from the
			/// first slot: every cell is one, and links the chunks its entries
			/// overflow to from the newest one
			struct GridChunk {
				uint32_t next;
				uint32_t size;
				uint32_t indices[6];
			};

			/// up to four positions of a grid cell with their points, which
			/// never move, linked like GridChunk
			struct GridPoints {
				uint32_t next;
				uint32_t size;
				uint32_t indices[4];
				Vector3f points[4];
			};

			struct Position {
				Vector3f position;
				uint32_t flags;
				// visit mark of the neighbour search
				uint32_t iteration;
				// visit mark of the radius query
				uint32_t intersection;
				ArrayStack<uint32_t, 4> triangles;
				ArrayStack<uint32_t, 4> tetrahedrons;
			};

			struct Triangle {
				// (p1 - p0) x (p2 - p0), not normalised
				Vector3f normal;
				// the sphere through the corners and the prototype apex
				Vector3f center;
				// the prototype apex and its offset from the base point
				Vector3f position;
				Vector3f direction;
				uint32_t flags;
				float32_t radius;
				// the front generation while the triangle is open
				uint32_t iteration;
				uint32_t intersection;
				uint32_t positions[3];
				ArrayStack<uint32_t, 2> tetrahedrons;
			};

			struct Tetrahedron {
				// circumcentre
				Vector3f center;
				uint32_t flags;
				// signed, before the positions were ordered
				float32_t volume;
				float32_t radius;
				uint32_t iteration;
				uint32_t intersection;
				uint32_t positions[4];
				// the base, then (p0, p1, p3), (p1, p2, p3), (p2, p0, p3)
				uint32_t triangles[4];
			};

			MeshGeometrySolid();
			~MeshGeometrySolid();

			MeshGeometrySolid(const MeshGeometrySolid&) = delete;
			MeshGeometrySolid &operator=(const MeshGeometrySolid&) = delete;

			/// Set-up: welded positions and surface triangles from the attribute,
			/// and the welded copy of its indices added to dest_geometry.
			bool create(MeshGeometry *dest_geometry, const MeshAttribute *src_attribute);

			/// The whole generation: set-up, front generations and output.
			bool create(MeshGeometry *dest_geometry, const MeshGeometry *src_geometry, float32_t ratio, float32_t threshold, const MeshSolid::ProgressCallback *func, uint32_t position);

			/// Prototype apexes of the open triangles of the generation, whose
			/// numbers replace indices; closed ones leave the front.
			uint32_t create_prototypes(uint32_t iteration, float32_t ratio, Array<uint32_t> &indices);

			/// The grid over the positions that are triangle corners, with cells
			/// of about the mean edge length, holding them and the front triangles.
			void create_grid();

			/// Whether the segment from position to position + direction crosses
			/// the inside of the triangle; touching ends or edges does not count.
			static bool get_intersection(const Vector3f &v0, const Vector3f &v1, const Vector3f &v2, const Vector3f &normal, const Vector3f &position, const Vector3f &direction);
			/// Whether the tetrahedron on the triangle with the apex at position is
			/// refused: not on the open side of the triangle above the volume floor,
			/// on a side face that is not open towards it, or with its inside met by
			/// a front face; position_index is the apex's position number, Maxu32
			/// for a point that is no position yet.
			bool get_intersection(uint32_t triangle_index, const Vector3f &position, uint32_t position_index);
			/// Appends the unvisited front corners within radius of position and
			/// returns the length of indices.
			uint32_t get_intersection(const Vector3f &position, float32_t radius, Array<uint32_t> &indices);

			/// the first triangle on the three positions; the triangle lists of
			/// the positions hold ascending indices
			uint32_t find_triangle(uint32_t p0, uint32_t p1, uint32_t p2) const;
			/// the triangles on both positions, ascending
			void get_edge_triangles(uint32_t p0, uint32_t p1, Array<uint32_t> &indices) const;
			/// find_triangle(p0, p1, p2) from the triangles on p0 and p1
			uint32_t find_edge_triangle(const Array<uint32_t> &edge, uint32_t p2) const;
			/// Attaches the tetrahedron to the triangle, made when it is new.
			uint32_t add_triangle(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t tetrahedron_index, uint32_t iteration);

			uint32_t find_tetrahedron(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) const;
			/// The tetrahedron on triangle t0 with the apex p3, ordered to a
			/// non-negative volume; an existing one with these positions is returned.
			uint32_t add_tetrahedron(uint32_t t0, uint32_t p3, uint32_t iteration);
			/// The same on a new position at the point.
			uint32_t add_tetrahedron(uint32_t t0, const Vector3f &position, uint32_t iteration);

			/// The nearest reachable position with a tetrahedron, index when none.
			uint32_t get_position(uint32_t index, uint32_t iteration);

			/// Whether the triangle bounds the part still to be filled: a surface
			/// face without a tetrahedron or an inside face with one.
			bool is_front(uint32_t index) const {
				const Triangle &t = triangles[index];
				if(t.tetrahedrons.size() == 0) return ((t.flags & FlagInside) == 0);
				return (t.tetrahedrons.size() == 1 && index >= num_surface_triangles);
			}

			/// Takes the tetrahedron out; its faces return to the front in the
			/// generation iteration.
			void remove_tetrahedron(uint32_t index, uint32_t iteration);

			/// Puts a tetrahedron taken out back, the last one taken out first.
			void restore_tetrahedron(uint32_t index, uint32_t iteration);

			// the working data, read by the tests

			uint32_t intersection = 0;
			Array<Position> positions;
			Array<Triangle> triangles;
			Array<Tetrahedron> tetrahedrons;
			// the grid: its box, cells per unit and per axis, the cells of front
			// triangles and of positions, and the overflow chunks with a list
			// of those free
			BoundBoxf grid_bound;
			Vector3f grid_scale;
			uint32_t grid_size[3] = { 0, 0, 0 };
			Array<GridChunk> grid_triangles;
			Array<GridPoints> grid_positions;
			Array<GridPoints> grid_point_chunks;
			// the surface triangles of every cell, which stay: cell i lists
			// grid_surface from grid_surface_cells[i] to grid_surface_cells[i + 1]
			Array<uint32_t> grid_surface_cells;
			Array<uint32_t> grid_surface;
			Array<GridChunk> grid_chunks;
			uint32_t grid_free = Maxu32;
			// the summed edge lengths of the triangles in their corner order,
			// kept by the set-up and add_triangle
			Array<float64_t> perimeters;
			// the triangles of the set-up come first
			uint32_t num_surface_triangles = 0;
			// the volume of the tetrahedra taken out again
			float64_t removed_volume = 0.0;

		private:

			/// the cell range of the box, clamped to the grid
			void get_grid_cells(const BoundBoxf &bound, uint32_t min[3], uint32_t max[3]) const;
			/// adds the index to the lists of the cells from min to max
			void add_grid_entry(Array<GridChunk> &cells, uint32_t index, const uint32_t min[3], const uint32_t max[3]);
			/// a front triangle or a position into the grid, if there is one;
			/// the cell lists of front triangles let closed ones go as they are met
			void add_grid_triangle(uint32_t index);
			void add_grid_position(uint32_t index);

			/// whether the tetrahedron on the triangle with the apex lies on its
			/// open side above the volume floor
			bool is_solid(uint32_t triangle_index, const Vector3f &apex) const;
			static bool is_solid_corners(const Vector3f &p0, const Vector3f &p1, const Vector3f &p2, const Vector3f &apex);

			/// the summed edge lengths of the triangle in its corner order
			float64_t get_perimeter(uint32_t index) const;

			/// whether every edge of the surface triangles is shared by an even number of them
			bool has_even_edges() const;

			/// whether the point lies on a front or surface triangle, not at a corner
			bool is_touched(uint32_t triangle_index, const Vector3f &point, uint32_t position_index) const;

			/// whether an existing face is open towards the point
			bool is_open_towards(uint32_t triangle_index, const Vector3f &point) const;

			/// Fills the pockets of a front that no generation advances: each one
			/// from a corner or a new point that sees all its faces, else its inside
			/// faces give their tetrahedra back; false when nothing changed.
			bool close_pockets(uint32_t iteration);

			/// fills the pockets that can be, the faces of the others go to failed
			bool fill_pockets(uint32_t iteration, Array<uint32_t> &failed);

			/// a new position that the faces around it take where they see it
			bool add_kernel_point(const Array<uint32_t> &faces, uint32_t iteration);

			/// the distinct corners of the faces, ascending
			void get_corners(const Array<uint32_t> &faces, Array<uint32_t> &corners) const;
			bool is_corner_of(uint32_t face, uint32_t corner) const;

			/// fills one pocket from a corner that sees all its faces
			bool close_from_corner(const Array<uint32_t> &faces, uint32_t iteration);

			/// fills one pocket from a corner or a new point
			bool close_pocket(const Array<uint32_t> &faces, uint32_t iteration);

			/// the open faces that do not refuse it join a new position at apex;
			/// false when none does
			bool add_fan(const Array<uint32_t> &faces, const Vector3f &apex, uint32_t iteration);

			/// the point of the most depth on the open side of the faces and that
			/// depth; -1e300 without faces or with a flat one
			float64_t get_kernel_point(const Array<uint32_t> &faces, Vector3f &apex) const;

			/// appends the open faces that share edges with the faces, and theirs
			void get_pocket(Array<uint32_t> &faces) const;

			/// fills the pocket from a new point, taking out the tetrahedra behind
			/// the inside faces that do not see it (with one_side, those on the
			/// side of the first such face only, then trying the corners); when it
			/// fails, the tetrahedra taken out are put back
			bool fill_cavity(const Array<uint32_t> &pocket, uint32_t iteration, bool one_side);

			/// the open faces joined to the seeds over shared edges, each once
			void collect_pocket(const Array<uint32_t> &seeds, Array<uint32_t> &faces);

			/// fills the pocket with the tetrahedra joining its faces to one new
			/// point that all of them see, taking out the tetrahedra behind the
			/// inside faces that do not; false, with everything put back, when
			/// no such point is found
			bool fill_star(const Array<uint32_t> &pocket, uint32_t iteration);

			/// turns the normal of an inside face into its tetrahedron
			void orient_inside(uint32_t face);

			/// whether a side face of the tetrahedron on the triangle with the
			/// apex already bounds two tetrahedra
			bool is_closed(uint32_t triangle_index, uint32_t apex) const;
			/// the same from the triangles on its edges, as get_edge_triangles gives them
			bool is_closed(const Array<uint32_t> edges[3], uint32_t apex) const;

			/// whether an interior tetrahedron near point, or a position within
			/// radius of center other than the triangle's corners and skip, rejects it
			bool is_rejected(uint32_t triangle_index, const Vector3f &point, const Vector3f &center, float32_t radius, float32_t threshold, uint32_t skip, Array<uint32_t> &list);
	};

} // namespace Pelk
