// The native binary mesh file (magic "mesh"): the whole document in eleven
// sections, the structure first (header, hints, node, geometry and animation
// records), then the data (index buffers, attributes, joints, materials,
// animation keys, attachments). Little-endian numbers, u32e counts, and a u32e
// echo of its own position after every record. The registered object serves
// every call and keeps no state.
#pragma once

#include <math/PelkColor.h>
#include <math/PelkQuaternion.h>
#include <foundation/PelkMeshStream.h>

namespace Pelk {

	class Blob;
	class MeshNode;
	class MeshGeometry;
	class MeshMaterial;
	class MeshAttachment;
	class MeshJoint;
	class MeshTransform;

	class MeshStreamMESH : public MeshStream {
	public:

		static constexpr uint32_t Magic = 0x6873656D;

		enum : uint32_t {
			/// oldest readable layout
			Version_00 = 20200409,
			/// the geometry's joint inverse transform
			Version_01 = 20210112,
			/// the geometry's two parent links
			Version_02 = 20211028,
			/// the geometry's visibility range and error
			Version_03 = 20230725,
			/// the layout string of texture parameters
			Version_04 = 20230801,
			/// the reserve hints after the header
			Version_05 = 20240605,
			/// delta-coded attributes
			Version_06 = 20250120,
			Version = Version_06,
		};

		/// transform codes
		enum : uint8_t {
			MatrixUnknown = 0,
			MatrixIdentity,
			MatrixTranslate,
			MatrixRotate,
		};

		/// rotation codes
		enum : uint8_t {
			QuaternionUnknown = 0,
			QuaternionIdentity,
		};

		/// precision of node transforms and translation keys
		enum : uint32_t {
			FormatUnknown = 0,
			Format64Bit,
			Format32Bit,
			NumFormats,
		};

		struct Header {
			uint32_t version = 0;
			uint32_t format = FormatUnknown;
			uint32_t axes[3] = { 0, 0, 0 };
		};

		MeshStreamMESH();

		Mesh::Basis getBasis() const override;

		bool info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
		bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
		bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override;

		/// Reads the header and the structure records and builds the skeleton:
		/// every node, geometry and animation, with empty contents.
		static bool create(Stream &stream, Header &header, Mesh &mesh, Mesh::Flags flags);
		static bool check_version(uint32_t version);

		// fields; the readers clear status on a short read, the writers return
		// whether every byte went out

		static Vector2f read_vector2f(Stream &stream, bool &status);
		static Vector3f read_vector3f(Stream &stream, bool &status);
		static Vector3d read_vector3d(Stream &stream, bool &status);
		static Vector4f read_vector4f(Stream &stream, bool &status);
		static Color read_color(Stream &stream, bool &status);
		static BoundBoxf read_bound_boxf(Stream &stream, bool &status);
		static BoundSpheref read_bound_spheref(Stream &stream, bool &status);
		/// codes above 3 (1 for rotations) clear status
		static Matrix3x2f read_matrix3x2f(Stream &stream, bool &status);
		static Matrix4x3f read_matrix4x3f(Stream &stream, bool &status);
		static Matrix4x3d read_matrix4x3d(Stream &stream, bool &status);
		static Quaternionf read_quaternionf(Stream &stream, bool &status);

		static bool write_vector2f(Stream &stream, const Vector2f &v);
		static bool write_vector3f(Stream &stream, const Vector3f &v);
		static bool write_vector3d(Stream &stream, const Vector3d &v);
		static bool write_vector4f(Stream &stream, const Vector4f &v);
		static bool write_color(Stream &stream, const Color &c);
		static bool write_bound_boxf(Stream &stream, const BoundBoxf &bb);
		static bool write_bound_spheref(Stream &stream, const BoundSpheref &bs);
		static bool write_matrix3x2f(Stream &stream, const Matrix3x2f &m);
		static bool write_matrix4x3f(Stream &stream, const Matrix4x3f &m);
		static bool write_matrix4x3d(Stream &stream, const Matrix4x3d &m);
		static bool write_quaternionf(Stream &stream, const Quaternionf &q);

	private:

		/// What one load keeps between the sections.
		struct Reader;
		/// What one save keeps between the sections.
		struct Writer;

		/// Whether count records of at least size bytes each, on top of the
		/// bytes still owed by records announced earlier, fit in what is left.
		static bool check_bytes(Stream &stream, uint64_t pending, uint64_t count, uint64_t size);
		/// MeshGeometry::validate, but a joint without a node and a geometry
		/// without index buffers and attributes pass.
		static bool check_geometry(const MeshGeometry *geometry);
		/// Index buffers the codes can't hold.
		static bool check_indices(const MeshIndices *indices);

		// index buffers, attributes and joints (PelkMeshMESHData.cpp)
		static bool write_indices(Writer &writer, const MeshIndices *indices, uint32_t position);
		static bool write_attribute(Writer &writer, const MeshGeometry *geometry, const MeshAttribute *attribute, uint32_t position);
		static bool write_joint(Writer &writer, const MeshGeometry *geometry, const MeshJoint *joint, uint32_t position);
		static bool read_indices(Reader &reader, MeshGeometry *geometry, uint32_t position);
		static bool read_attribute(Reader &reader, MeshGeometry *geometry, uint32_t position);
		static bool read_joint(Reader &reader, MeshGeometry *geometry, uint32_t position);

		// materials, animation keys and attachments (PelkMeshMESHMaterial.cpp)
		static bool write_material(Writer &writer, const MeshGeometry *geometry, const MeshMaterial *material);
		static bool write_texture(Writer &writer, const MeshMaterial *material, uint32_t index);
		static bool write_transform(Writer &writer, const MeshTransform &transform, uint32_t position);
		static bool write_attachment(Writer &writer, const MeshAttachment *attachment, uint32_t position);
		static bool read_material(Reader &reader, MeshGeometry *geometry, uint32_t position);
		static bool read_parameter(Reader &reader, MeshMaterial *material);
		static bool read_transform(Reader &reader, MeshTransform &transform, uint32_t position);
		static bool read_attachment(Reader &reader, MeshAttachment *attachment, uint32_t position);
	};

	extern MeshStreamMESH mesh_stream_mesh;

} // namespace Pelk
