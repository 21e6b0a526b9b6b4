// USD stages (text layers, crate layers and usdz packages), loaded into the
// mesh model through the Usd layer tree and saved as text layers. Every call
// works on a fresh instance: the tables of one load (nodes, geometries,
// materials, skeletons and animations by prim) start empty and die with it.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkMap.h>
#include <core/PelkString.h>
#include <format/PelkArchive.h>
#include <format/PelkUsd.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshStream.h>
#include <geometry/PelkBounds.h>
#include <math/PelkMatrix.h>
#include <math/PelkVector.h>

namespace Pelk {

	class MeshNode;
	class MeshGeometry;
	class MeshMaterial;
	class MeshAttachment;

	class MeshStreamUSD : public MeshStream {
	public:
		enum : uint32_t {
			Version = 20230706,
		};

		// reader constants
		enum : uint32_t {
			FramesPerSecond = 24,
			PolygonSize = 1024,
		};

		/// The registered object.
		MeshStreamUSD(const InitializerList<const char*> &names, const InitializerList<uint32_t> &magics);
		/// An object for one call.
		MeshStreamUSD();
		~MeshStreamUSD() override;

		MeshStream *instance() const override;

		bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
		bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override;

		struct Joint {
			/// joint path as written in "joints"
			String name;
			/// world-space bind transform
			Matrix4x3f bind_transform = Matrix4x3f::identity;
			MeshNode *node = nullptr;
		};

		struct Skeleton {
			Array<Joint> joints;
			Map<String, uint32_t> joint_names;
			/// the SkelRoot's node
			MeshNode *root = nullptr;
			/// the node the skeleton hangs under once its Skeleton prim was loaded
			MeshNode *node = nullptr;
		};

		struct Animation {
			String name;
			/// seconds per time code
			float64_t ifps = 0.0;
			float64_t min_time = 0.0;
			float64_t max_time = 0.0;
			Skeleton *skeleton = nullptr;
			Array<String> joint_names;
			Array<float64_t> translate_times;
			Array<float64_t> translate_samples;
			Array<float64_t> rotate_times;
			Array<float32_t> rotate_samples;
			Array<float64_t> scale_times;
			Array<float32_t> scale_samples;
		};

		/// An animated-node record: local transforms at sample times (time codes, ascending).
		struct Node {
			Array<float64_t> times;
			Array<Matrix4x3d> transforms;
			MeshNode *node = nullptr;
		};

		/// A geometry record; geometry is null for a prim that failed.
		struct Geometry {
			Skeleton *skeleton = nullptr;
			MeshGeometry *geometry = nullptr;
			MeshNode *node = nullptr;
		};

		// load and scene graph, meshes

		/// Nodes one load may create before instancers stop cloning.
		static constexpr uint64_t MaxNodes = 10000000;
		static uint64_t max_nodes;

		/// One transform operation by the prefix of its name and its value count.
		static Matrix4x3d get_transform(const String &name, const Array<float64_t> &values);
		/// A USD matrix (16 values, rows, translation last) as an engine matrix.
		static Matrix4x3d get_matrix(const float64_t *values);
		/// The box of an "extent" attribute; the empty box on failure.
		static BoundBoxf get_bound_box(const Usd *attribute);

		// materials, skeletons, lights and cameras

		// save

		/// Declarations and formats written per attribute type; null: not written.
		static const char *const attribute_names[MeshAttribute::NumTypes];
		static const Pelk::Format attribute_formats[MeshAttribute::NumTypes];

		static void save_scalarf(String &dest, float32_t value);
		static void save_scalard(String &dest, float64_t value);
		static void save_vector2f(String &dest, const Vector2f &value);
		static void save_vector3f(String &dest, const Vector3f &value);
		static void save_vector3d(String &dest, const Vector3d &value);
		static void save_vector4f(String &dest, const Vector4f &value);
		static void save_vector4d(String &dest, const Vector4d &value);
		static void save_matrix4x3f(String &dest, const Matrix4x3f &value);
		static void save_matrix4x3d(String &dest, const Matrix4x3d &value);

	private:

		// load and scene graph, meshes (PelkMeshUSD.cpp, PelkMeshUSDGeometry.cpp)
		void load_node(const Usd *usd, Mesh &mesh, MeshNode *parent);
		Matrix4x3d load_xform(const Usd *usd);
		bool load_xform(const Usd *usd, Node &node);
		MeshNode *load_xform(const Usd *usd, Mesh &mesh, MeshNode *parent);
		MeshNode *load_scope(const Usd *usd, Mesh &mesh, MeshNode *parent);
		MeshNode *load_instancer(const Usd *usd, Mesh &mesh, MeshNode *parent);
		void load_instances(const Usd *usd, Mesh &mesh, MeshNode *node, const Array<String> &prototypes);
		MeshNode *load_mesh(const Usd *usd, Mesh &mesh, MeshNode *parent);
		MeshNode *load_primitive(const Usd *usd, Mesh &mesh, MeshNode *parent);

		// materials, skeletons, lights and cameras (PelkMeshUSDMaterial.cpp,
		// PelkMeshUSDSkeleton.cpp, PelkMeshUSDLight.cpp)
		MeshMaterial *get_material(const Usd *usd);
		/// A texture shader's file and layout into the parameter of the type.
		void load_texture(const Usd *shader, MeshMaterial *material, const char *type);
		MeshNode *load_skelroot(const Usd *usd, Mesh &mesh, MeshNode *parent);
		MeshNode *load_skeleton(const Usd *usd, Mesh &mesh, MeshNode *parent);
		MeshNode *load_animation(const Usd *usd, Mesh &mesh, MeshNode *parent);
		bool create_animation(const Animation *animation, Mesh &mesh);
		MeshNode *load_light(const Usd *usd, Mesh &mesh, MeshNode *parent);
		MeshNode *load_camera(const Usd *usd, Mesh &mesh, MeshNode *parent);

		// save (PelkMeshUSDSave.cpp): prim names are decided by the parent, which
		// keeps them unique among the siblings
		bool save_node(Stream &stream, const MeshNode *node, const String &name, const String &indent);
		bool save_geometry(Stream &stream, const MeshGeometry *geometry, const String &name, const String &indent);
		bool save_transform(Stream &stream, const Matrix4x3d &transform, const String &indent);
		bool save_transform(Stream &stream, const Matrix4x3f &transform, const String &indent);
		/// class prim names of the shared geometries, by geometry index
		Array<String> geometry_names;

		Usd root;
		String prefix;
		Archive archive;
		Map<uint64_t, Node> nodes;
		Map<uint64_t, Geometry> geometries;
		Map<uint64_t, MeshMaterial*> materials;
		Skeleton *skeleton = nullptr;
		Map<String, Skeleton*> skeletons;
		Array<Animation*> animations;
		Array<uint32_t> geometry_counter;

		// load and scene graph, meshes: the mesh's node count before this load
		uint32_t first_node = 0;
	};

	extern MeshStreamUSD mesh_stream_usd;

} // namespace Pelk
