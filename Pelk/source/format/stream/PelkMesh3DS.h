// 3DS: triangle meshes, their material library and the keyframer's node
// hierarchy with its first keys read. Load only; no state is kept between
// calls.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <foundation/PelkMeshStream.h>
#include <math/PelkColor.h>
#include <math/PelkVector.h>

namespace Pelk {

	class MeshStream3DS : public MeshStream {

		public:

			enum Chunk : uint16_t {
				ChunkMain = 0x4D4D,
				ChunkEditor = 0x3D3D,
				ChunkObject = 0x4000,
				ChunkTriMesh = 0x4100,
				ChunkVertices = 0x4110,
				ChunkTriangles = 0x4120,
				ChunkMaterials = 0x4130,
				ChunkTexCoords = 0x4140,
				ChunkSmoothGroups = 0x4150,
				ChunkTransform = 0x4160,
				ChunkMaterial = 0xAFFF,
				ChunkMatName = 0xA000,
				ChunkAmbient = 0xA010,
				ChunkDiffuse = 0xA020,
				ChunkSpecular = 0xA030,
				ChunkShininess = 0xA040,
				ChunkTransparency = 0xA050,
				ChunkDoubleSided = 0xA081,
				ChunkDiffuseMap = 0xA200,
				ChunkSpecularMap = 0xA204,
				ChunkFilename = 0xA300,
				ChunkColor24 = 0x0011,
				ChunkLinColor24 = 0x0012,
				ChunkPercentage = 0x0030,
				ChunkKeyFrame = 0xB000,
				ChunkAmbientNode = 0xB001,
				ChunkObjectNode = 0xB002,
				ChunkCameraNode = 0xB003,
				ChunkCameraTargetNode = 0xB004,
				ChunkLightNode = 0xB005,
				ChunkLightTargetNode = 0xB006,
				ChunkSpotLightNode = 0xB007,
				ChunkNodeHeader = 0xB010,
				ChunkInstanceName = 0xB011,
				ChunkPivotPoint = 0xB013,
				ChunkPositionTrack = 0xB020,
				ChunkRotationTrack = 0xB021,
				ChunkScalingTrack = 0xB022,
			};

			/// One keyframer node chunk, in file order.
			struct Node {
				String name;
				String instance;
				Vector3f pivot = Vector3f(0.0f);
				Array<Vector3f> positions;
				/// x, y, z: axis, w: angle in degrees
				Array<Vector4f> rotations;
				Array<Vector3f> scalings;
				uint32_t flags = 0;
				/// record number, -1 for none
				int32_t parent = -1;
			};

			MeshStream3DS();
			~MeshStream3DS() override;

			bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;

			// Sub-chunk walks over the data of a chunk of chunk_size bytes whose
			// header is read; status is cleared by a short read or a sub-chunk
			// claiming more than remains.

			/// The text of the last ChunkFilename, empty when none.
			static String read_name(Stream &stream, uint32_t chunk_size, bool &status);
			/// The last ChunkColor24 or ChunkLinColor24 over color; alpha stays.
			static Color read_color(Stream &stream, uint32_t chunk_size, const Color &color, bool &status);
			/// The last ChunkPercentage × 0.01, else value.
			static float32_t read_scalar(Stream &stream, uint32_t chunk_size, float32_t value, bool &status);
			/// Reads and drops the spline header of one track key.
			static void read_spline_tcb(Stream &stream, bool &status);
	};

	extern MeshStream3DS mesh_stream_3ds;

} // namespace Pelk
