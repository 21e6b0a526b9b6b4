// PLY: text, binary little-endian and binary big-endian files read into one
// geometry under one node. The vertex element gives the attributes, the index
// list of the face element the triangles (polygons split as fans); a file
// without faces is a point set. Every element and property of the header is
// kept in order so the ones not used are skipped in the body. No state is kept
// between calls.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <foundation/PelkFormat.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshStream.h>

namespace Pelk {

	class MeshStreamPLY : public MeshStream {

		public:

			/// body encodings
			enum {
				FormatAscii = 0,
				FormatBigEndian,
				FormatLittleEndian,
			};

			enum Element : uint32_t {
				ElementUnknown = 0,
				ElementVertex,
				ElementFace,
			};

			/// One vertex attribute: one or more consecutive scalar properties of one kind.
			struct Property {
				String name;
				Pelk::Format format = FormatUnknown;
				MeshAttribute::Type type = MeshAttribute::TypeUnknown;
				MeshAttribute *attribute = nullptr;
				uint32_t components = 0;
				uint32_t stride = 0;
				uint32_t size = 0;
				uint8_t *data = nullptr;
			};

			/// One property line of the header. Scalar values of the vertex
			/// element name the attribute and component they go to; the index list
			/// of the face element is marked; everything else is skipped.
			struct Value {
				String name;
				bool list = false;
				Pelk::Format format = FormatUnknown;
				Pelk::Format count_format = FormatUnknown;
				uint32_t size = 0;
				uint32_t count_size = 0;
				uint32_t property = Maxu32;
				uint32_t component = 0;
				bool indices = false;
			};

			/// One element line of the header with its property lines.
			struct Record {
				String name;
				Element element = ElementUnknown;
				uint64_t count = 0;
				Array<Value> values;
			};

			struct Header {
				uint32_t format = Maxu32;
				uint32_t num_vertices = Maxu32;
				uint32_t num_faces = Maxu32;
				Array<Property> properties;
				Pelk::Format count_format = FormatUnknown;
				Pelk::Format indices_format = FormatUnknown;
				Array<Record> records;
			};

			MeshStreamPLY();
			~MeshStreamPLY() override;

			bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;

			static MeshAttribute::Type get_type(const char *name);
			static Pelk::Format get_format(const char *name);

			/// The body of the header's elements in their order: vertex values go
			/// into the properties' attributes, faces append triangle indices.
			static bool load_ascii(Stream &stream, Header &header, Array<uint32_t> &indices);
			static bool load_binary(Stream &stream, Header &header, Array<uint32_t> &indices);
	};

	extern MeshStreamPLY mesh_stream_ply;

} // namespace Pelk
