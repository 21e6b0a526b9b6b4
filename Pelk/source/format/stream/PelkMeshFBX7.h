// FBX 7000 and later, binary or ASCII, loaded into a mesh. The document's
// objects become records keyed by their 64-bit ids, linked along the
// connections, and turn into nodes, geometries (with skins and morph
// targets), materials, light and camera attachments and animations sampled
// at 30 frames per second. Every load runs on a fresh instance.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkBlob.h>
#include <core/PelkMap.h>
#include <core/PelkSet.h>
#include <core/PelkString.h>
#include <format/PelkFbx.h>
#include <foundation/PelkMeshStream.h>
#include <math/PelkMatrix.h>
#include <math/PelkVector.h>

namespace Pelk {

	class MeshNode;
	class MeshGeometry;
	class MeshIndices;
	class MeshMaterial;
	class MeshAttachment;
	struct Color;

	class MeshStreamFBX7 : public MeshStream {

		public:

			enum {
				OrderXYZ = 0,
				OrderXZY,
				OrderYZX,
				OrderYXZ,
				OrderZXY,
				OrderZYX,
			};

			enum : uint32_t {
				FramesPerSecond = 30,
				PolygonSize = 1024,
				NumTargets = 4,
				NumJoints = 4,
				/// frames of one stack at most (9.7 hours)
				MaxFrames = 1u << 20,
			};

			/// The registered instance.
			MeshStreamFBX7();
			/// An unregistered reader for one load.
			explicit MeshStreamFBX7(bool);
			~MeshStreamFBX7() override;

			MeshStream *instance() const override;
			bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;

			/// Local transform of the pivot chain; angles in degrees.
			struct Vectors {
				Vector3d translate = Vector3d(0.0);
				Vector3d rotate = Vector3d(0.0);
				Vector3d scale = Vector3d(1.0);
				Vector3d rotate_offset = Vector3d(0.0);
				Vector3d rotate_pivot = Vector3d(0.0);
				Vector3d rotate_pre = Vector3d(0.0);
				Vector3d rotate_post = Vector3d(0.0);
				Vector3d scale_offset = Vector3d(0.0);
				Vector3d scale_pivot = Vector3d(0.0);
			};

			struct Node : Vectors {
				MeshNode *node = nullptr;
				uint32_t index = Maxu32;
				int32_t order = OrderXYZ;
				Matrix4x3d geometric_transform = Matrix4x3d::identity;
				/// the loaded values, restored before every animation stack
				Vectors rest;
			};

			struct Geometry {
				~Geometry();
				MeshGeometry *geometry = nullptr;
				/// Maxu32 while the geometry is not in the mesh (morph targets)
				uint32_t index = Maxu32;
				/// per-primitive material numbers, added once the materials are known
				MeshIndices *materials = nullptr;
			};

			struct Cluster {
				String name;
				Array<int32_t> indices;
				Array<float64_t> weights;
				Matrix4x3d transform = Matrix4x3d::identity;
				const Node *node = nullptr;
			};

			struct Channel {
				String name;
				Array<float64_t> weights;
				float64_t percent = 0.0;
				const Geometry *geometry = nullptr;
			};

			struct Deformer {
				String name;
				String type;
				Array<const Cluster*> clusters;
				Array<const Channel*> channels;
			};

			struct Material {
				~Material();
				MeshMaterial *material = nullptr;
			};

			struct Video {
				String name;
				String filename;
				Blob blob;
			};

			struct Texture {
				String name;
				String filename;
				String texcoord;
				Vector2d translate = Vector2d(0.0);
				Vector2d scale = Vector2d(1.0);
				const Video *video = nullptr;
			};

			struct Curve {
				float64_t value = 0.0;
				Array<int64_t> times;
				Array<float32_t> values;
			};

			struct Target {
				Array<String> names;
				const Curve *curves[NumTargets] = {};
				float64_t *values[NumTargets] = {};
			};

			struct Layer {
				String name;
				Array<Target*> targets;
			};

			struct Animation {
				String name;
				Array<Layer*> layers;
			};

			struct Attribute {
				~Attribute();
				MeshAttachment *attachment = nullptr;
			};

			struct ClusterPosition {
				uint32_t count = 0;
				uint32_t joints[NumJoints] = {};
				float32_t weights[NumJoints] = {};
			};

			// properties of a P record: 0 name, 1 type, 2 sub-type, 3 flags, 4 and on values
			static const Fbx *get_properties(const Fbx *fbx);
			static String get_property_string(const Fbx *fbx);
			static int64_t get_property_numberi(const Fbx *fbx);
			static float64_t get_property_numberf(const Fbx *fbx);
			static Vector3d get_property_vector3d(const Fbx *fbx);
			static Color get_property_color(const Fbx *fbx);

			/// Object names: "name\0\1class" (binary) or "class::name" (text).
			static String get_name(const String &text);
			static String get_class(const String &text);

			static Matrix4x3d get_rotate(const Vector3d &angles, int32_t order);
			static Matrix4x3d get_transform(const Vectors &node, int32_t order);
			static Matrix4x3d get_transform(const Node &node) { return get_transform(node, node.order); }
			static float64_t get_value(const Curve *curve, int64_t time);
			static float64_t get_seconds(int64_t time);

			// geometry
			Geometry *load_geometry(const Fbx *fbx);
			Geometry *load_mesh(const Fbx *fbx);
			Geometry *load_line(const Fbx *fbx);
			Geometry *load_shape(const Fbx *fbx);
			void create_skin(MeshGeometry *geometry, const Deformer *deformer);
			void create_shape(MeshGeometry *geometry, const Deformer *deformer);

		private:

			struct Connection {
				int64_t child = 0;
				int64_t parent = 0;
				String property;
			};

			void load_settings(const Fbx *fbx, Mesh &mesh);
			Node *load_node(const Fbx *fbx);
			Deformer *load_deformer(const Fbx *fbx);
			Cluster *load_cluster(const Fbx *fbx);
			Channel *load_channel(const Fbx *fbx);
			Material *load_material(const Fbx *fbx);
			Texture *load_texture(const Fbx *fbx);
			Video *load_video(const Fbx *fbx);
			Animation *load_animation(const Fbx *fbx);
			Layer *load_layer(const Fbx *fbx);
			Target *load_target(const Fbx *fbx);
			Curve *load_curve(const Fbx *fbx);
			Attribute *load_attribute(const Fbx *fbx);
			void set_texture(MeshMaterial *material, const char *type, const Texture *texture);

			void load_objects(const Fbx *objects, Mesh &mesh);
			void load_connections(const Fbx *connections, Array<Connection> &deformer_list, Array<Connection> &texture_list, Array<Connection> &material_list);
			void bind_target(Node *node, Target *target, const String &property);
			void create_materials(Mesh &mesh, const Array<Connection> &material_list);
			void create_animations(Mesh &mesh);

			template <class Type> static void delete_records(Map<int64_t, Type*> &map);

			Fbx root;
			String prefix;
			int32_t version = 0;
			Set<String> texture_names;
			Map<int64_t, Node*> nodes;
			Map<int64_t, Geometry*> geometries;
			Map<int64_t, Deformer*> deformers;
			Map<int64_t, Cluster*> clusters;
			Map<int64_t, Channel*> channels;
			Map<int64_t, Material*> materials;
			Map<int64_t, Texture*> textures;
			Map<int64_t, Video*> videos;
			Map<int64_t, Animation*> animations;
			Map<int64_t, Layer*> layers;
			Map<int64_t, Target*> targets;
			Map<int64_t, Curve*> curves;
			Map<int64_t, Attribute*> attributes;
	};

	extern MeshStreamFBX7 mesh_stream_fbx7;

} // namespace Pelk
