// LightWave objects (IFF forms LWO2, LWOB and LWLO) read: one node per layer,
// each with one geometry of positions, texture coordinates, vertex colours,
// primitives, a per-primitive material buffer and one material per surface.
// No state is kept between calls.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkMap.h>
#include <core/PelkPointer.h>
#include <core/PelkString.h>
#include <foundation/PelkMeshStream.h>
#include <math/PelkColor.h>
#include <math/PelkVector.h>

namespace Pelk {

	class MeshGeometry;

	class MeshStreamLWO : public MeshStream {

		public:

			/// Big-endian codes of the four-character tags.
			enum : uint32_t {
				FormatFORM = 0x464f524d,
				FormatLWO2 = 0x4c574f32,
				FormatLWLO = 0x4c574c4f,
				FormatLWOB = 0x4c574f42,

				ChunkLAYR = 0x4c415952,
				ChunkPNTS = 0x504e5453,
				ChunkPOLS = 0x504f4c53,
				ChunkTAGS = 0x54414753,
				ChunkSRFS = 0x53524653,
				ChunkPTAG = 0x50544147,
				ChunkVMAP = 0x564d4150,
				ChunkVMAD = 0x564d4144,
				ChunkCLIP = 0x434c4950,
				ChunkSURF = 0x53555246,

				TypeFACE = 0x46414345,
				TypePTCH = 0x50544348,
				TypeSURF = 0x53555246,
				TypeSMGP = 0x534d4750,
				TypeWGHT = 0x57474854,
				TypeTXUV = 0x54585556,
				TypeRGBA = 0x52474241,
				TypeRGB = 0x52474220,

				SubSTIL = 0x5354494c,
				SubBLOK = 0x424c4f4b,
				SubIMAP = 0x494d4150,
				SubPROC = 0x50524f43,
				SubCHAN = 0x4348414e,
				SubVMAP = 0x564d4150,
				SubIMAG = 0x494d4147,
				SubDTEX = 0x44544558,
				SubSTEX = 0x53544558,
				SubDIFF = 0x44494646,
				SubSPEC = 0x53504543,
				SubCOLR = 0x434f4c52,
				SubTRAN = 0x5452414e,
				SubGLOS = 0x474c4f53,
				SubSMAN = 0x534d414e,
				SubSIDE = 0x53494445,
			};

			enum {
				/// polygons have at most PolygonSize - 1 corners
				PolygonSize = 1024,
			};

			struct VertexMapping {
				String name;
				uint32_t type = 0;
				uint32_t dimension = 0;
				Array<uint32_t> indices;
				Array<float32_t> values;
			};

			struct PolygonMapping {
				String name;
				uint32_t type = 0;
				uint32_t dimension = 0;
				Array<uint32_t> polygons;
				Array<uint32_t> indices;
				Array<float32_t> values;
			};

			struct PolygonTagMapping {
				uint32_t type = 0;
				Array<uint32_t> polygons;
				Array<uint16_t> tags;
			};

			enum SurfaceFlags : uint32_t {
				HasDiffuseClip = 1 << 0,
				HasSpecularClip = 1 << 1,
				HasDiffuseTexture = 1 << 2,
				HasSpecularTexture = 1 << 3,
				HasDiffuseIndensity = 1 << 4,
				HasSpecularIndensity = 1 << 5,
				HasBaseColor = 1 << 6,
				HasTransparency = 1 << 7,
				HasGlossiness = 1 << 8,
				HasSmoothing = 1 << 9,
				HasSidedness = 1 << 10,
			};

			struct Surface {
				String name;
				String source;
				Array<String> mappings;
				Array<uint32_t> textures;
				uint32_t diffuse_clip = Maxu32;
				uint32_t specular_clip = Maxu32;
				String diffuse_texture;
				String specular_texture;
				float32_t diffuse_intensity = 1.0f;
				float32_t specular_intensity = 0.0f;
				Color base_color = Color::white;
				float32_t transparency = 0.0f;
				float32_t glossiness = 64.0f;
				float32_t smoothing = 60.0f;
				uint32_t sidedness = 1;
				uint32_t flags = 0;
			};

			struct Layer {
				String name;
				uint32_t number = 0;
				uint32_t flags = 0;
				int32_t parent = -1;
				Vector3f pivot = Vector3f(0.0f);
				Array<Vector3f> positions;
				Array<uint16_t> vcount;
				Array<uint32_t> indices;
				Array<AutoPtr<VertexMapping>> vertex_mappings;
				Array<AutoPtr<PolygonMapping>> polygon_mappings;
				Array<AutoPtr<PolygonTagMapping>> polygon_tag_mappings;
			};

			/// What the file holds besides its layers is shared by all of them:
			/// tag strings, clips and surfaces.
			struct Object {
				uint32_t format = 0;
				Array<AutoPtr<Layer>> layers;
				Array<String> tag_strings;
				Map<uint32_t, String> clip_texture_names;
				Array<AutoPtr<Surface>> surfaces;
			};

			MeshStreamLWO();
			~MeshStreamLWO() override;

			bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;

			/// New geometry owned by the caller, or null.
			static MeshGeometry *create_geometry(const Object &object, const Layer *layer);

			/// The four characters of a tag, highest byte first.
			static String get_tag_name(uint32_t tag);

		private:

			// readers of a chunk: each subtracts what it consumed from left and
			// clears status when the chunk or the stream ends first
			static uint32_t readux(Stream &stream, size_t &left, bool &status);
			static uint8_t readu8(Stream &stream, size_t &left, bool &status);
			static uint16_t readu16(Stream &stream, size_t &left, bool &status);
			static uint32_t readu32(Stream &stream, size_t &left, bool &status);
			static float32_t readf32(Stream &stream, size_t &left, bool &status);
			static String read_string(Stream &stream, size_t &left, bool &status);

			/// The chunks of the form's left bytes, then the nodes.
			static bool load_chunks(Stream &stream, Mesh &mesh, Object &object, size_t left);
			static bool read_chunk(Stream &stream, Object &object, uint32_t id, size_t size);
			/// False with status still set: the failure is logged.
			static bool read_surface(Stream &stream, Object &object, size_t size, bool &status);
			static bool read_clip(Stream &stream, Object &object, size_t size, bool &status);
			static bool check_layer(const Layer *layer);
	};

	extern MeshStreamLWO mesh_stream_lwo;

} // namespace Pelk
