// STL: text and binary solids read, text written. Every solid becomes one
// welded triangle geometry under one unnamed node. No state is kept between
// calls.
#pragma once

#include <core/PelkArray.h>
#include <foundation/PelkMeshStream.h>
#include <math/PelkVector.h>

namespace Pelk {

	class MeshLines;
	class MeshGeometry;

	class MeshStreamSTL : public MeshStream {

		public:

			enum {
				/// in the writer's default solid name
				Version = 20220211,
			};

			MeshStreamSTL();
			~MeshStreamSTL() override;

			bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
			bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override;

			/// One text solid; solid is true when the word "solid" of its first
			/// line is already read. Quiet logs nothing (a first try). Without
			/// solid, only blank lines left set end and give true.
			static bool load_ascii(MeshLines &lines, String &name, Array<Vector3f> &positions, Array<Vector3f> &normals, bool solid, bool quiet, bool *end = nullptr);
			/// One binary solid; header holds the header bytes already read.
			static bool load_binary(Stream &stream, String &name, Array<Vector3f> &positions, Array<Vector3f> &normals, Array<uint32_t> &attributes, const Array<uint8_t> &header);
			/// The geometry of one solid, null on failure.
			static MeshGeometry *create_geometry(const Array<Vector3f> &positions, const Array<Vector3f> &normals);
	};

	extern MeshStreamSTL mesh_stream_stl;

} // namespace Pelk
