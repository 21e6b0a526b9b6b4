// Subdivision of triangle geometries by Loop's scheme and of quadrilateral
// geometries by Catmull and Clark's, one step at a time: every primitive
// becomes four of its kind. Edges carry crease weights that blend edge points
// towards the edge's midpoint and vertices towards the creased curve or the
// corner; every boundary edge is a full crease. The other vertex attributes
// are interpolated at the new points, skin weights and joints are copied and
// material indices follow their primitives.
//
// MeshSubdiv holds the welded positions, the unique edges and the primitives;
// the adjacency lists of each element are views into three shared blocks
// sized from counts taken beforehand, so no element allocates on its own.
#pragma once

#include <core/PelkArray.h>
#include <math/PelkVector.h>

namespace Pelk {

	class Mesh;
	class MeshGeometry;
	class MeshAttribute;
	class MeshIndices;

	namespace MeshRefine {

		/// Subdivides src steps times into dest, which should be a new geometry;
		/// only the last step writes dest. position: the source attribute,
		/// Maxu32 for the first position attribute of set 0. steps 0 leaves dest
		/// as it is. False after the Error line of the failing step.
		bool subdiv(MeshGeometry *dest, const MeshGeometry *src, uint32_t steps, uint32_t position = Maxu32);

		/// Copies the mesh structure into dest and subdivides every geometry; a
		/// geometry that fails is left out and the result stays true.
		bool subdiv(Mesh *dest, const Mesh *src, uint32_t steps);

	} // namespace MeshRefine

	class MeshSubdiv {

		public:

			struct Edge;
			struct Primitive;

			/// one welded source position, the vertex point of the next level
			struct Position {
				Vector3f position;
				uint32_t index;
				Array<Edge*> edges;
				Array<Primitive*> primitives;
			};

			/// one undirected edge, the smaller welded number first
			struct Edge {
				float32_t crease;
				uint32_t index;
				Position *positions[2];
				Array<Primitive*> primitives;
			};

			struct Primitive {
				/// face point (quadrilaterals)
				Vector3f position;
				uint32_t index;
				uint32_t material;
				Position *positions[4];
				// edge k joins corner k and corner (k + 1) % n
				Edge *edges[4];
			};

			MeshSubdiv();
			~MeshSubdiv();

			MeshSubdiv(const MeshSubdiv&) = delete;
			MeshSubdiv &operator=(const MeshSubdiv&) = delete;

			/// Loop's vertex weight of valence k (1 to 63) in 32-bit float: the
			/// share of the mean of the neighbours, 5/8 - (3/8 + cos(2 pi / k) / 4)^2.
			static float32_t get_loop_weight(uint32_t k);

			/// False leaves the element records and their lists below empty
			/// (the steps of subdiv): the rules read only the flat topology.
			void setRecords(bool enabled) { records = enabled; }

			/// Builds the topology; the crease attribute and the material indices
			/// may be null. False for another primitive size or index values
			/// outside the position attribute.
			bool create(const MeshGeometry *src_geometry, const MeshAttribute *src_position_attribute, const MeshAttribute *src_crease_attribute, const MeshIndices *src_material_indices);

			/// Carries the other attributes of the position set to dest_geometry.
			void create_attributes(MeshGeometry *dest_geometry, MeshAttribute *dest_position_attribute, const MeshGeometry *src_geometry, const MeshAttribute *src_position_attribute);

			/// One step of src_geometry into dest_geometry (not cleared first).
			/// position: the attribute number in src_geometry, Maxu32 for the first
			/// position attribute of set 0. steps: the steps still to come, this one
			/// included; their counts are projected before anything is allocated.
			/// bounds: false leaves the bounds out (intermediate steps).
			bool refine(MeshGeometry *dest_geometry, const MeshGeometry *src_geometry, uint32_t position, uint32_t steps = 1, bool bounds = true);

			// the topology of the last geometry, read by the tests

			Array<Position> positions;
			Array<Edge*> position_edges;
			Array<Primitive*> position_primitives;
			Array<Edge> edges;
			Array<Primitive*> edge_primitives;
			Array<Primitive> primitives;
			/// the new points of every primitive in its source parameters: corners,
			/// edge points, then the face point of a quadrilateral (6 or 9 each)
			Array<Vector2f> texcoords;

		private:

			/// the new points of both schemes under their numbers; returns the
			/// largest crease sum of a vertex
			float32_t create_loop_points(MeshAttribute *dest);
			float32_t create_catmull_clark_points(MeshAttribute *dest);
			/// the texcoords of every primitive from the new points
			void create_texcoords(const MeshAttribute *dest_position_attribute, const MeshAttribute *src_position_attribute);

			uint32_t primitive_size = 0;
			uint32_t primitive_count = 0;
			/// the numbers of the first edge point and the first vertex point
			uint32_t edge_base = 0;
			uint32_t vertex_base = 0;
			bool records = true;

			// the flat topology for the point rules, the index lists and the
			// attributes: the welded position of every corner and the edge of every
			// side (n per primitive), both ends of every edge (smaller number in
			// the low half), the welded positions and the face points
			Array<uint32_t> slot_positions;
			Array<uint32_t> slot_edges;
			Array<uint64_t> edge_ends;
			/// the crease weight and the number of sides of every edge
			Array<float32_t> edge_creases;
			Array<uint32_t> edge_sides;
			Array<Vector3f> points;
			Array<Vector3f> face_points;
	};

} // namespace Pelk
