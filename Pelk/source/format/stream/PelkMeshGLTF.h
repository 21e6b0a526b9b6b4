// glTF 1.0 and 2.0, as JSON text with side files or as one binary file
// (magic "glTF"); written as glTF 2.0. Every call works on a fresh instance,
// which holds all the reader's state for that call.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkBlob.h>
#include <core/PelkMap.h>
#include <core/PelkString.h>
#include <format/PelkJson.h>
#include <foundation/PelkMeshStream.h>
#include <math/PelkMatrix.h>
#include <math/PelkQuaternion.h>

namespace Pelk {

	class MeshNode;
	class MeshGeometry;
	class MeshMaterial;
	class MeshAttachment;

	class MeshStreamGLTF : public MeshStream {
	public:
		enum : uint32_t {
			GL_POINTS = 0,
			GL_LINES,
			GL_LINE_LOOP,
			GL_LINE_STRIP,
			GL_TRIANGLES,
			GL_TRIANGLE_STRIP,
			GL_TRIANGLE_FAN,
			GL_QUADS,
			GL_BYTE = 5120,
			GL_UNSIGNED_BYTE,
			GL_SHORT,
			GL_UNSIGNED_SHORT,
			GL_INT,
			GL_UNSIGNED_INT,
			GL_FLOAT,
			GL_HALF_FLOAT = 5131,
			GL_ARRAY_BUFFER = 34962,
			GL_ELEMENT_ARRAY_BUFFER = 34963,
			ChunkTypeJson = 0x4E4F534Au,
			ChunkTypeBinary = 0x004E4942u,
			FramesPerSecond = 30,
			Version = 20230520,
		};

		/// The registered object.
		MeshStreamGLTF();
		/// An object for one call.
		explicit MeshStreamGLTF(bool);
		~MeshStreamGLTF() override;

		MeshStream *instance() const override;
		Mesh::Basis getBasis() const override;

		bool info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
		bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
		// defined beside the writer
		bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override;

		/// The reader's record of one glTF node, beside its MeshNode.
		struct Node {
			enum : uint32_t {
				HasTranslate = 1 << 0,
				HasRotate = 1 << 1,
				HasScale = 1 << 2,
				HasMorph = 1 << 3,
			};
			String name;
			String joint;
			uint32_t flags = 0;
			uint32_t index = Maxu32;
			uint32_t parent = Maxu32;
			Array<uint32_t> children;
			Array<const Json*> meshes;
			Array<const Json*> skins;
			Matrix4x3d transform = Matrix4x3d::identity;
			Vector3d translate = Vector3d(0.0);
			Quaterniond rotate = Quaterniond(0.0, 0.0, 0.0, 1.0);
			Vector3d scale = Vector3d(1.0);
			/// weights driven by an animation, the first four used
			float64_t morph[16] = {};
		};

		/// One animation channel.
		struct Animation {
			String interpolation;
			Array<float64_t> input;
			Array<float32_t> output;
			uint32_t components = 0;
			float64_t *target = nullptr;
			uint32_t flags = 0;
		};

	private:

		// load (PelkMeshGLTF.cpp)
		bool load_glb(Stream &stream);
		bool load_buffers(const String &name);
		const Json *get_reference(const char *scope, const Json *reference, uint32_t *index = nullptr) const;
		const Json *get_reference(const char *extension, const char *scope, const Json *reference, uint32_t *index = nullptr) const;
		const Json *find_reference(const Json *collection, const Json *reference, uint32_t *index) const;
		bool load_nodes(const Json *reference, uint32_t parent, MeshNode *parent_node, Mesh &mesh);
		bool load_node(const Json *node, uint32_t index, const String &key, uint32_t parent, MeshNode *parent_node, Mesh &mesh);
		void place_geometries(Mesh &mesh);

		// geometries (PelkMeshGLTFReadGeometry.cpp)
		struct Primitive;
		MeshGeometry *get_geometry(const Json *mesh);
		MeshIndices *get_indices(const Json *accessor);
		MeshAttribute *get_attribute(const Json *accessor, MeshAttribute::Type type);
		template <class T> bool load_accessor(const Json *accessor, Array<T> &values);
		bool get_view(const char *func, const Json *accessor, uint32_t &buffer, uint64_t &offset, uint32_t &stride);
		bool load_draco(const Json *extension, Primitive &primitive, Mesh &draco);

		// materials, cameras and lights (PelkMeshGLTFReadMaterial.cpp)
		MeshMaterial *get_material(const Json *material);
		bool load_material(const Json *value, MeshMaterial *material, const char *type, const char *layout);
		String get_texture(Blob &image);
		MeshAttachment *get_camera(const Json *reference);
		MeshAttachment *get_light(const Json *reference);

		// skins and animations (PelkMeshGLTFReadAnimation.cpp)
		bool load_skin(const Json *skin, MeshGeometry *geometry);
		bool load_animation(const Json *animation, const Json *channel, Animation &record);
		void set_animation(const Animation &record, float64_t time);
		bool load_animations(Mesh &mesh);
		bool create_animation(Mesh &mesh, const Json *animation, Array<Animation> &records, float64_t min, float64_t max);

		// the document is older than 2.0
		bool is_version_1() const;

		Json root;
		String name;
		String prefix;
		uint32_t version_major = 0;
		uint32_t version_minor = 0;
		bool has_version = false;
		Array<Blob*> buffers;
		Map<const Json*, MeshMaterial*> materials;
		Map<const Json*, MeshGeometry*> geometries;
		Map<const Json*, MeshAttribute*> attributes;
		Map<const Json*, MeshIndices*> indices;
		Map<const Json*, MeshAttachment*> cameras;
		Map<const Json*, MeshAttachment*> lights;
		// by index in "nodes": each node is loaded once per load
		Array<uint8_t> loaded_nodes;
		// further geometries of a glTF mesh placed with a second skin
		struct Skinned {
			const Json *mesh = nullptr;
			const Json *skin = nullptr;
			MeshGeometry *geometry = nullptr;
			bool owned = false;
		};
		Array<Skinned> skinned;
		Array<MeshNode*> mesh_nodes;
		Array<Node> nodes;
	};

	extern MeshStreamGLTF mesh_stream_gltf;

} // namespace Pelk
