// OpenFlight scene files, load only. The big-endian records are read into
// typed tables and a record tree, which then becomes mesh nodes and triangle
// geometries. Every load works on a fresh instance holding the file's state.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkMap.h>
#include <core/PelkString.h>
#include <foundation/PelkMeshStream.h>
#include <math/PelkColor.h>
#include <math/PelkMatrix.h>
#include <math/PelkVector.h>

namespace Pelk {

	class MeshNode;

	class MeshStreamFLT : public MeshStream {

		public:

			enum Opcode : uint32_t {
				OpcodeHeader = 1,
				OpcodeGroup = 2,
				OpcodeLevelOfDetail0 = 3,
				OpcodeObject = 4,
				OpcodeFace = 5,
				OpcodeVertexID = 6,
				OpcodeShortVertex = 7,
				OpcodeVertexColor0 = 8,
				OpcodeVertexColorNormal0 = 9,
				OpcodePushLevel = 10,
				OpcodePopLevel = 11,
				OpcodeTranslate0 = 12,
				OpcodeDegreeOfFreedom0 = 13,
				OpcodeDegreeOfFreedom = 14,
				OpcodeInstanceRef0 = 16,
				OpcodeInstanceDef0 = 17,
				OpcodePushSubface = 19,
				OpcodePopSubface = 20,
				OpcodePushExtension = 21,
				OpcodePopExtension = 22,
				OpcodeContinuation = 23,
				OpcodeComment = 31,
				OpcodeColorPalette = 32,
				OpcodeLongID = 33,
				OpcodeTranslate1 = 40,
				OpcodeRotateAboutPoint0 = 41,
				OpcodeRotateAboutEdge0 = 42,
				OpcodeScale0 = 43,
				OpcodeTranslate2 = 44,
				OpcodeNonUniformScale = 45,
				OpcodeRotateAboutPoint1 = 46,
				OpcodeRotateScaleToPoint1 = 47,
				OpcodePut0 = 48,
				OpcodeMatrix = 49,
				OpcodeVector = 50,
				OpcodeBoundBox0 = 51,
				OpcodeMultiTexture = 52,
				OpcodeTexCoordList = 53,
				OpcodeBinarySeparatingPlane = 55,
				OpcodeReplicate = 60,
				OpcodeInstanceRef = 61,
				OpcodeInstanceDef = 62,
				OpcodeExternalRef = 63,
				OpcodeTexturePalette = 64,
				OpcodeEyePointPalette0 = 65,
				OpcodeMaterialPalette0 = 66,
				OpcodeVertexPalette = 67,
				OpcodeVertexColor = 68,
				OpcodeVertexColorNormal = 69,
				OpcodeVertexColorNormalUV = 70,
				OpcodeVertexColorUV = 71,
				OpcodeVertexList = 72,
				OpcodeLevelOfDetail = 73,
				OpcodeBoundBox = 74,
				OpcodeRotateAboutEdge = 76,
				OpcodeScale1 = 77,
				OpcodeTranslate = 78,
				OpcodeScale = 79,
				OpcodeRotateAboutPoint = 80,
				OpcodeRotateScaleToPoint = 81,
				OpcodePut = 82,
				OpcodeEyepointPalette = 83,
				OpcodeMesh = 84,
				OpcodeLocalVertexPool = 85,
				OpcodeMeshPrimitive = 86,
				OpcodeRoadSegment = 87,
				OpcodeRoadZone = 88,
				OpcodeMorphVertexList = 89,
				OpcodeLinkagePalette = 90,
				OpcodeSound = 91,
				OpcodeRoadPath = 92,
				OpcodeSoundPalatte = 93,
				OpcodeGeneralMatrix = 94,
				OpcodeText = 95,
				OpcodeSwitch = 96,
				OpcodeLineStylePalette = 97,
				OpcodeClipRegion = 98,
				OpcodeExtension = 100,
				OpcodeLightSource = 101,
				OpcodeLightSourcePalette = 102,
				OpcodeBoundSphere = 105,
				OpcodeBoundCylinder = 106,
				OpcodeBoundConvexHull = 107,
				OpcodeBoundVolumeCenter = 108,
				OpcodeBoundVolumeOrientation = 109,
				OpcodeLightPoint = 111,
				OpcodeTextureMappingPalette = 112,
				OpcodeMaterialPalette = 113,
				OpcodeNameTable = 114,
				OpcodeContinuoslyAdaptiveTerrain = 115,
				OpcodeCATData = 116,
				OpcodeBoundHistogram = 119,
				OpcodePushAttribute = 122,
				OpcodePopAttribute = 123,
				OpcodeCurve = 126,
				OpcodeRoadConstruction = 127,
				OpcodeLightPointAppearancePalette = 128,
				OpcodeLightPointAnimationPalette = 129,
				OpcodeIndexedLightPoint = 130,
				OpcodeLightPointSystem = 131,
				OpcodeIndexedString = 132,
				OpcodeShaderPalette = 133,
				OpcodeMaterialHeader = 135,
				OpcodeMaterialAmbient = 136,
				OpcodeMaterialDiffuse = 137,
				OpcodeMaterialSpecular = 138,
				OpcodeMaterialEmissive = 139,
				OpcodeMaterialAlpha = 140,
				OpcodeMaterialLightMap = 141,
				OpcodeMaterialNormalMap = 142,
				OpcodeMaterialBumpMap = 143,
				OpcodeMaterialShadowMap = 145,
				OpcodeMaterialReflectionMap = 147,
				OpcodeExtensionGUIDPalette = 148,
				OpcodeExtensionBoolean = 149,
				OpcodeExtensionInteger = 150,
				OpcodeExtensionFloat = 151,
				OpcodeExtensionDouble = 152,
				OpcodeExtensionString = 153,
				OpcodeExtensionXmlString = 154,
			};

			enum : uint32_t {
				GroupForwardAnimation = 0x40000000,
				GroupSwingAnimation = 0x20000000,
				GroupBackwardAnimation = 0x02000000,
				/// first format revision with the longer group, level of detail and external reference records
				Version1580 = 1580,
			};

			struct Header {
				String id;
				String date;
				String comment;
				uint32_t flags = 0;
				uint32_t version = 0;
				uint32_t multiplier = 0;
				uint32_t vertex_unit = 0;
				uint32_t tex_white = 0;
				uint32_t projection = 0;
				Vector2d southwest = Vector2d(0.0);
				Vector2d northeast = Vector2d(0.0);
				Vector2d origin = Vector2d(0.0);
				uint32_t earth_model = 0;
			};

			struct EyePointPalette {
				Vector3d rotation_center = Vector3d(0.0);
				Vector3f rotation_angles = Vector3f(0.0f);
				Matrix4x4f rotation_matrix = Matrix4x4f::identity;
				float32_t fov = 0.0f;
				float32_t scale = 0.0f;
				float32_t znear = 0.0f;
				float32_t zfar = 0.0f;
			};

			struct VertexPalette {
				uint32_t flags = 0;
				uint32_t opcode = 0;
				uint32_t name_index = 0;
				uint32_t color_value = 0;
				uint32_t color_index = 0;
				Vector3d position = Vector3d(0.0);
				Vector2f texcoord = Vector2f(0.0f);
				Vector3f normal = Vector3f(0.0f, 0.0f, 1.0f);
			};

			struct TexturePalette {
				String name;
				uint32_t index = 0;
				int32_t location[2] = { 0, 0 };
			};

			struct MaterialPalette {
				String name;
				uint32_t index = 0;
				uint32_t flags = 0;
				Color ambient_color = Color(0.0f, 1.0f);
				Color diffuse_color = Color(0.0f, 1.0f);
				Color specular_color = Color(0.0f, 1.0f);
				Color emissive_color = Color(0.0f, 1.0f);
				float32_t shininess_value = 0.0f;
				float32_t alpha_value = 0.0f;
			};

			struct LightSourcePalette {
				String name;
				uint32_t index = 0;
				uint32_t type = 0;
				Color ambient_color = Color(0.0f, 1.0f);
				Color diffuse_color = Color(0.0f, 1.0f);
				Color specular_color = Color(0.0f, 1.0f);
				float32_t spot_dropoff = 0.0f;
				float32_t spot_cutoff = 0.0f;
				float32_t spot_yaw = 0.0f;
				float32_t spot_pitch = 0.0f;
				Vector3f attenuation = Vector3f(0.0f);
				uint32_t modeling = 0;
			};

			/// One hierarchy record.
			struct Node {
				String id;
				String comment;
				uint32_t opcode = 0;
				/// position in the table of its kind
				uint32_t index = 0;
				uint32_t level = 0;
				Matrix4x4f transform = Matrix4x4f::identity;
				/// node numbers
				Array<uint32_t> children;
				/// the distinct opcodes of the children
				Array<uint32_t> opcodes;
			};

			struct GroupNode {
				uint32_t flags = 0;
				int32_t priority = 0;
				uint32_t effect_indices = 0;
				int32_t significance = 0;
				uint32_t layer_code = 0;
				uint32_t loop_count = 0;
				float32_t loop_duration = 0.0f;
				float32_t frame_duration = 0.0f;
				Vector3d bound_min = Vector3d(0.0);
				Vector3d bound_max = Vector3d(0.0);
				float64_t bound_radius = 0.0;
				Vector3d bound_center = Vector3d(0.0);
				Vector3d bound_angles = Vector3d(0.0);
			};

			struct SwitchNode {
				uint32_t current_mask = 0;
				uint32_t num_masks = 0;
				uint32_t num_words = 0;
				Array<uint32_t> masks;
				Map<uint32_t, String> names;
			};

			struct LevelOfDetailNode {
				uint32_t flags = 0;
				float64_t switch_in = 0.0;
				float64_t switch_out = 0.0;
				uint32_t effect_indices = 0;
				Vector3d center_position = Vector3d(0.0);
				float64_t transition_range = 0.0;
				float64_t significant_size = 0.0;
			};

			struct DegreeOfFreedomNode {
				uint32_t flags = 0;
				Vector3d origin = Vector3d(0.0);
				Vector3d point_on_x = Vector3d(0.0);
				Vector3d point_in_xy = Vector3d(0.0);
				/// minimum, maximum, current, increment
				Vector4d coordinate_x = Vector4d(0.0), coordinate_y = Vector4d(0.0), coordinate_z = Vector4d(0.0);
				Vector4d rotation_x = Vector4d(0.0), rotation_y = Vector4d(0.0), rotation_z = Vector4d(0.0);
				Vector4d scale_x = Vector4d(0.0), scale_y = Vector4d(0.0), scale_z = Vector4d(0.0);
			};

			struct ObjectNode {
				uint32_t flags = 0;
				int32_t priority = 0;
				uint32_t transparency = 0;
				uint32_t effect_indices = 0;
				int32_t significance = 0;
			};

			struct Texture {
				uint32_t layer_index = 0;
				uint32_t texture_index = 0;
				uint32_t mapping_index = 0;
				uint32_t effect_mode = 0;
				uint32_t layer_data = 0;
			};

			struct MultiTexture {
				uint32_t layers_mask = 0;
				Array<Texture> textures;
			};

			struct FaceNode {
				uint32_t flags = 0;
				uint32_t draw_mode = 0;
				uint32_t light_mode = 0;
				uint32_t color_code = 0;
				int32_t priority = 0;
				uint32_t tex_white = 0;
				uint32_t name_indices = 0;
				uint32_t billboard = 0;
				/// detail texture in the high 16 bits, texture pattern in the low 16 bits
				uint32_t texture_indices = 0;
				uint32_t material_index = 0;
				uint32_t transparency = 0;
				Color primary_color = Color(0.0f, 1.0f);
				Color alternate_color = Color(0.0f, 1.0f);
				uint32_t mapping_index = 0;
				uint32_t primary_index = 0;
				uint32_t alternate_index = 0;
				uint32_t shader_index = 0;
				MultiTexture textures;
			};

			struct TexCoords {
				uint32_t layer_index = 0;
				/// position of the first pair in vertex_texcoords
				uint32_t base_texcoord = 0;
			};

			struct VertexListNode {
				/// position of the first offset in vertex_offsets
				uint32_t base_vertex = 0;
				uint32_t num_vertices = 0;
				uint32_t texcoords_mask = 0;
				Array<TexCoords> texcoords;
			};

			struct ExternalReferenceNode {
				String name;
				uint32_t flags = 0;
			};

			/// An unregistered instance.
			MeshStreamFLT();
			/// The registered object; name is the format's registered name.
			explicit MeshStreamFLT(const char *name);
			~MeshStreamFLT() override;

			MeshStream *instance() const override;

			bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;

			// record readers: size is the payload size; status is cleared when a read or skip fails

			void read_header(Stream &stream, uint32_t size, bool &status);
			void read_color_palette(Stream &stream, uint32_t size, bool &status);
			void read_eyepoint_palette(Stream &stream, uint32_t size, bool &status);
			void read_texture_palette(Stream &stream, uint32_t size, bool &status);
			void read_material_palette(Stream &stream, uint32_t size, bool &status);
			void read_light_source_palette(Stream &stream, uint32_t size, bool &status);
			void read_vertex_palette(Stream &stream, uint32_t size, bool &status);
			void read_vertex(Stream &stream, uint32_t opcode, uint32_t size, bool &status);
			void read_group(Stream &stream, uint32_t size, bool &status);
			void read_switch(Stream &stream, uint32_t size, bool &status);
			void read_lod(Stream &stream, uint32_t size, bool &status);
			void read_dof(Stream &stream, uint32_t size, bool &status);
			void read_object(Stream &stream, uint32_t size, bool &status);
			void read_face(Stream &stream, uint32_t size, bool &status);
			void read_vertex_list(Stream &stream, uint32_t size, bool &status);
			void read_external(Stream &stream, uint32_t size, bool &status);
			void read_id(Stream &stream, uint32_t size, bool &status);
			void read_comment(Stream &stream, uint32_t size, bool &status);
			void read_matrix(Stream &stream, uint32_t size, bool &status);
			void read_bound_box(Stream &stream, uint32_t size, bool &status);
			void read_bound_sphere(Stream &stream, uint32_t size, bool &status);
			void read_bound_center(Stream &stream, uint32_t size, bool &status);
			void read_bound_angles(Stream &stream, uint32_t size, bool &status);
			void read_indexed_string(Stream &stream, uint32_t size, bool &status);
			void read_multi_texture(Stream &stream, uint32_t size, bool &status);
			void read_texcoord_list(Stream &stream, uint32_t size, bool &status);

			/// Appends a record node below the node last made one level up.
			void create_node(uint32_t opcode, uint32_t index, const char *id);
			/// Converts record node index and its subtree below parent.
			void create_node(uint32_t index, MeshNode *parent, Mesh &mesh);
			/// The triangles of the face children of record node index, on node.
			void create_geometry(uint32_t index, MeshNode *node, Mesh &mesh);

			uint32_t level = 0;
			uint32_t subface = 0;
			/// per level, the node made last at it (Maxu32: none)
			Array<uint32_t> levels;
			Header header;
			Array<Color> color_palette;
			Array<EyePointPalette> eyepoint_palette;
			/// by byte offset in the vertex palette
			Map<uint32_t, VertexPalette> vertex_palette;
			/// by pattern index
			Map<uint32_t, TexturePalette> texture_palette;
			Map<uint32_t, MaterialPalette> material_palette;
			Map<uint32_t, LightSourcePalette> light_source_palette;
			/// every hierarchy record in file order
			Array<Node> nodes;
			Array<GroupNode> groups;
			Array<SwitchNode> switches;
			Array<LevelOfDetailNode> lods;
			Array<DegreeOfFreedomNode> dofs;
			Array<ObjectNode> objects;
			Array<FaceNode> faces;
			Array<VertexListNode> vertex_lists;
			Array<ExternalReferenceNode> externals;
			/// file position of the vertex palette record
			size_t vertex_offset = 0;
			/// every vertex list entry, concatenated
			Array<uint32_t> vertex_offsets;
			/// every texture coordinate of the UV lists, concatenated
			Array<Vector2f> vertex_texcoords;

		private:

			bool is_last(uint32_t opcode) const;
			void create_geometry(const Array<uint32_t> &children, MeshNode *node, Mesh &mesh);
	};

	extern MeshStreamFLT mesh_stream_flt;

} // namespace Pelk
