// Wavefront OBJ text with its MTL material libraries. The reader gathers the
// faces of each object first and builds one geometry per object afterwards;
// the writer flattens the nodes into one list of vertices with running
// offsets. No state is kept between calls.
#pragma once

#include <core/PelkMap.h>
#include <foundation/PelkMeshStream.h>

namespace Pelk {

	class MeshMaterial;

	class MeshStreamOBJ : public MeshStream {

		public:

			enum {
				Version = 20180714,
				/// fraction digits of written numbers
				Digits = 6,
				/// faces of this many corners and more are dropped
				PolygonSize = 1024,
			};

			/// One face corner, 0-based; Maxu32 for none.
			struct Index {
				uint32_t position;
				uint32_t normal;
				uint32_t texcoord;
			};

			struct Face {
				/// the object's corner count after this face
				uint32_t index;
				/// positions in the object's group and material names, Maxu32 for none
				uint32_t group;
				uint32_t material;
			};

			struct Object {
				String name;
				Array<Index> indices;
				Array<Face> faces;
				Array<String> groups;
				Array<String> materials;
				uint32_t group = Maxu32;
				uint32_t material = Maxu32;
			};

			/// Materials by name, owned by the map's user.
			using Materials = Map<String, MeshMaterial*>;

			MeshStreamOBJ();
			~MeshStreamOBJ() override;

			bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
			bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override;

			/// Reads the library named in the model file through the model file
			/// check; a material of a name already present replaces it.
			static bool load_materials(const String &model, const String &name, Materials &materials);
	};

	extern MeshStreamOBJ mesh_stream_obj;

} // namespace Pelk
