// COLLADA 1.4.1 documents (extension only, no magic), loaded and saved on the
// XML tree. Every call works on a fresh instance: the tables of one load
// (elements by id, converted geometries, materials, lights, cameras,
// controllers and animations) start empty and die with it.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkMap.h>
#include <core/PelkString.h>
#include <format/PelkXml.h>
#include <foundation/PelkMeshStream.h>
#include <math/PelkMatrix.h>
#include <math/PelkVector.h>

namespace Pelk {

	class MeshNode;
	class MeshGeometry;
	class MeshAttribute;
	class MeshMaterial;
	class MeshAttachment;

	class MeshStreamDAE : public MeshStream {
	public:
		enum : uint32_t {
			Version = 20230520,
			Digits32 = 6,
			Digits64 = 12,
			Wrap = 128,
			NumMaterialParameters = 11,
			NumCameraParameters = 7,
			NumLightParameters = 5,
		};

		// reader constants
		enum : uint32_t {
			FramesPerSecond = 30,
			PolygonSize = 1024,
			NumJoints = 4,
		};

		/// The registered object.
		explicit MeshStreamDAE(const char *name);
		/// An object for one call.
		MeshStreamDAE();
		~MeshStreamDAE() override;

		MeshStream *instance() const override;

		bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
		bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override;

		/// A COLLADA element name and the mesh model's parameter type.
		struct Parameter {
			const char *name;
			const char *type;
			/// profile of an extra technique also searched, or null
			const char *profile;
		};
		// filled by the start-up unit, after the mesh model's names exist
		static Parameter material_parameters[NumMaterialParameters];
		static Parameter camera_parameters[NumCameraParameters];
		static const Parameter light_parameters[NumLightParameters];

		/// One transform element of a node, or a morph weight record.
		struct Transform {
			String sid;
			String type;
			float64_t data[16] = {};
		};

		struct Instance {
			String url;
			const Xml *xml = nullptr;
		};

		struct Node {
			String id;
			String sid;
			Matrix4x3d transform = Matrix4x3d::identity;
			uint32_t parent = Maxu32;
			Array<uint32_t> children;
			Array<Transform> transforms;
			Array<Transform> controllers;
			Array<Instance> node_instances;
			Array<Instance> geometry_instances;
			Array<Instance> controller_instances;
			Array<Instance> light_instances;
			Array<Instance> camera_instances;
		};

		/// A source read through its accessor: count × components values.
		template <class T> struct Accessor {
			String type;
			Array<String> types;
			Array<String> names;
			Array<T> data;
			uint32_t components = 0;
		};

		struct Controller {
			String type;
			String source;
			String target;
			Vector4f morph = Vector4f(0.0f);
		};

		struct Animation {
			String id;
			String name;
			String element;
			Transform *target = nullptr;
			float64_t min_time = 3.4028234663852886e38;
			float64_t max_time = -3.4028234663852886e38;
			Accessor<float64_t> input;
			Accessor<float64_t> output;
			Accessor<float64_t> in_tangent;
			Accessor<float64_t> out_tangent;
			Accessor<String> interpolation;
		};

		static bool is_url(const String &url);
		static Matrix4x3d get_transform(const Transform &transform);
		static Matrix4x3d get_transform(const Node &node);

	private:

		// document and scene graph (PelkMeshDAE.cpp)
		bool load_references(const Xml *xml);
		const Xml *get_reference(const String &url) const;
		const Xml *get_identifier(const Xml *scope, const String &sid) const;
		bool load_nodes(const Xml *node, uint32_t index, MeshNode *parent, Mesh &mesh);
		MeshNode *get_node(const String &url);
		void create_nodes(Mesh &mesh);
		void create_node(MeshNode *node, MeshNode *parent, Mesh &mesh, uint32_t depth);

		// geometries (PelkMeshDAEGeometry.cpp)
		template <class T> bool load_source(const Xml *source, Accessor<T> &accessor);
		MeshAttribute *get_attribute(const String &url, const String &semantic);
		MeshGeometry *get_geometry(const String &url, bool morph);
		MeshGeometry *keep_geometry(const String &id, MeshGeometry *geometry);

		// controllers (PelkMeshDAEController.cpp)
		MeshGeometry *get_controller(const String &url);
		bool load_skin(const Xml *skin, MeshGeometry *geometry, Controller &controller);
		bool load_morph(const Xml *morph, MeshGeometry *geometry, Controller &controller);

		// animations (PelkMeshDAEAnimation.cpp)
		bool load_animations(const Xml *animations, uint32_t depth);
		bool load_animation(const Xml *xml, const Xml *channel);
		void set_animation(const Animation &animation, float64_t time);
		bool create_animation(Array<const Animation*> &animations, const char *name, Mesh &mesh, uint32_t num_nodes);

		// materials, lights and cameras (PelkMeshDAEMaterial.cpp)
		MeshMaterial *get_material(const String &url);
		bool load_material(const Xml *instance, MeshGeometry *geometry);
		MeshAttachment *get_light(const String &url);
		MeshAttachment *get_camera(const String &url);
		bool load_attachment(const Xml *extra, MeshAttachment *attachment);

		// writer (PelkMeshDAEWrite.cpp)
		Xml *create_source(Xml *parent, const String &id, const String &name, const String &type, uint32_t count, const char **names, uint32_t components) const;
		void save_geometry(Xml *mesh, const String &id, const Array<const MeshAttribute*> &mesh_attributes, const MeshGeometry *mesh_geometry, bool morph) const;
		void save_node(Xml *xml, const MeshNode *mesh_node, Map<String, const MeshMaterial*> &materials, bool animation) const;
		void save_material(Xml *materials, Xml *effects, Xml *images, const String &id, const MeshMaterial *material);
		template <class T> void save_animation(Xml *xml, Xml *clip, const String &id, const String &target, const Map<float64_t, T> &keys, const char **names, uint32_t components) const;
		void save_animation(Xml *xml, const Array<Vector3d> &values, uint32_t components) const;
		void save_animation(Xml *xml, const Array<float32_t> &values, uint32_t components) const;
		void save_animation(Xml *xml, const Array<Vector3f> &values, uint32_t components) const;
		void save_animation(Xml *xml, const Array<Vector4f> &values, uint32_t components) const;

		Xml root;
		String up_axis;
		float64_t meter = 1.0;
		Map<String, const Xml*> references;
		Map<String, Controller> controllers;
		Map<String, Animation> animations;
		Map<String, MeshMaterial*> materials;
		Map<String, MeshGeometry*> geometries;
		Map<String, MeshAttribute*> attributes;
		Map<String, MeshAttachment*> cameras;
		Map<String, MeshAttachment*> lights;
		Array<MeshNode*> mesh_nodes;
		Array<Node> nodes;
		Array<String> node_ids;
		Array<String> node_types;
		Array<String> geometry_ids;
		Array<String> geometry_types;
		Map<String, String> image_ids;

		// controller ids being converted, refused on re-entry
		Map<String, bool> pending_controllers;
		// mesh nodes made by instance_node copies during one load
		uint64_t num_copies = 0;
		uint64_t max_copies = 0;
		// elements of the document, bounding what one load may expand to
		uint64_t num_elements = 0;
	};

	extern MeshStreamDAE mesh_stream_dae;

} // namespace Pelk
