// OpenFlight stream.
#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshFLT.h"

namespace Pelk {

	namespace {

		// Moves past bytes the loader does not use. The size is compared with end - offset, not
		// offset + size with end, so a huge size cannot wrap the sum and pass. A failed status
		// makes the call do nothing, which lets callers chain reads and skips and test the flag
		// once at the end.
		void skip(Stream &stream, size_t size, bool &status) {
			if(size == 0 || !status) return;
			size_t offset = stream.tell(), end = stream.getSize();
			if(offset > end || size > end - offset || !stream.seekCur((int64_t)size)) status = false;
		}

		// a fixed-size text field, taken whole
		String read_text(Stream &stream, uint32_t size, bool &status) {
			// The size is checked against the bytes left in the stream before the buffer is
			// allocated, so a bad length fails here and does not cause a large allocation. Size 0
			// is valid and gives a String of length 0.
			if(!status) return String();
			size_t offset = stream.tell(), end = stream.getSize();
			if(offset > end || size > end - offset) {
				status = false;
				return String();
			}
			Array<char> data(size);
			if(size && stream.read(data.get(), size) != size) {
				status = false;
				return String();
			}
			return String(data.get(), size);
		}

		// The components go through named locals because C++ leaves the evaluation order of
		// function arguments open. Reading inside the constructor call could swap x and y. The
		// vector readers below follow the same rule.
		Vector2d read_vector2d(Stream &stream, bool &status) {
			float64_t x = stream.readf64b(&status);
			float64_t y = stream.readf64b(&status);
			return Vector2d(x, y);
		}

		Vector3d read_vector3d(Stream &stream, bool &status) {
			float64_t x = stream.readf64b(&status);
			float64_t y = stream.readf64b(&status);
			float64_t z = stream.readf64b(&status);
			return Vector3d(x, y, z);
		}

		Vector4d read_vector4d(Stream &stream, bool &status) {
			float64_t x = stream.readf64b(&status);
			float64_t y = stream.readf64b(&status);
			float64_t z = stream.readf64b(&status);
			float64_t w = stream.readf64b(&status);
			return Vector4d(x, y, z, w);
		}

		Vector3f read_vector3f(Stream &stream, bool &status) {
			float32_t x = stream.readf32b(&status);
			float32_t y = stream.readf32b(&status);
			float32_t z = stream.readf32b(&status);
			return Vector3f(x, y, z);
		}

		// Consumes 64 bytes, sixteen big-endian floats in file order.
		Matrix4x4f read_matrix4x4f(Stream &stream, bool &status) {
			float32_t m[16];
			for(float32_t &v : m) v = stream.readf32b(&status);
			return Matrix4x4f(m, 16, true);
		}

		// four bytes in file order: red, green, blue, alpha
		Color read_packed(Stream &stream, bool &status) {
			uint8_t c[4] = { 0, 0, 0, 0 };
			for(uint8_t &v : c) v = stream.readu8(&status);
			return Color(c[0], c[1], c[2], c[3]);
		}

		// size f32 components, alpha 1 when there are three
		Color read_color(Stream &stream, uint32_t size, bool &status) {
			// The size must not exceed 4, the length of c. Callers pass 3 for material colors and
			// 4 for light colors, so only the three-component form keeps the preset alpha of 1.
			float32_t c[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
			for(uint32_t i = 0; i < size; i++) c[i] = stream.readf32b(&status);
			return Color(c, 4);
		}

		// bit 31 is layer 1 ... bit 25 layer 7
		constexpr uint32_t NumLayers = 7;
		// Layers are counted from 0 here, so the first layer is 0 and tests bit 31. A mask of
		// 0xA0000000 has bits 31 and 29 set, which means layers 0 and 2.
		inline bool has_layer(uint32_t mask, uint32_t layer) { return ((mask >> (31 - layer)) & 1u) != 0; }

	} // namespace

	/*
	 */
	MeshStreamFLT::MeshStreamFLT() {

	}

	// The argument is ignored and only selects this overload, which hands FormatFLT to the base
	// class. The default constructor is the one instance() uses.
	MeshStreamFLT::MeshStreamFLT(const char*) : MeshStream(FormatFLT) {

	}

	MeshStreamFLT::~MeshStreamFLT() {

	}

	// Returns a new object that the caller must release. load() appends to member arrays and does
	// not clear them first, so one object should serve one file.
	MeshStream *MeshStreamFLT::instance() const {
		return new MeshStreamFLT();
	}

	// Ancillary records carry no target of their own and apply to the node created last. This test
	// must come before nodes.back().index is used on a typed array, because the index only has
	// meaning in the array that belongs to the node's opcode.
	bool MeshStreamFLT::is_last(uint32_t opcode) const {
		return (nodes.size() && nodes.back().opcode == opcode);
	}

	/*
	 */
	void MeshStreamFLT::read_header(Stream &stream, uint32_t, bool &status) {
		// Field order and skip sizes mirror the record layout, so a field cannot be added or moved
		// without adjusting the skips around it. The reads cover 268 bytes. load() then seeks to
		// the end of the record, so a longer header is accepted, unlike the other records, which
		// must be consumed exactly. The version stored here decides the layout of group, level of
		// detail and external records later.
		header.id = read_text(stream, 8, status);
		header.version = stream.readu32b(&status);
		skip(stream, 4, status);
		header.date = read_text(stream, 32, status);
		skip(stream, 8, status);
		header.multiplier = stream.readu16b(&status);
		header.vertex_unit = stream.readu8(&status);
		header.tex_white = stream.readu8(&status);
		header.flags = stream.readu32b(&status);
		skip(stream, 24, status);
		header.projection = stream.readu32b(&status);
		skip(stream, 92, status);
		header.southwest = read_vector2d(stream, status);
		header.northeast = read_vector2d(stream, status);
		header.origin = read_vector2d(stream, status);
		skip(stream, 32, status);
		header.earth_model = stream.readu32b(&status);
	}

	void MeshStreamFLT::read_color_palette(Stream &stream, uint32_t size, bool &status) {
		constexpr uint32_t NumColors = 1024;
		// The table has 1024 entries whatever the record size is, 4096 bytes in all. Bytes beyond
		// that are skipped so the length check in load() still matches, while a shorter record
		// reads too far and is rejected by that same check.
		color_palette.resize(NumColors);
		for(uint32_t i = 0; i < NumColors && status; i++) color_palette[i] = read_packed(stream, status);
		if(size > NumColors * 4) skip(stream, size - NumColors * 4, status);
	}

	void MeshStreamFLT::read_eyepoint_palette(Stream &stream, uint32_t size, bool &status) {
		// One eyepoint is 24 + 12 + 64 + 16 bytes of fields plus 156 skipped, which makes 272.
		// With the 4 leading bytes, ten of them take 2724 bytes, and only a record larger than
		// that has a tail to skip.
		constexpr uint32_t NumEyepoints = 10, EyepointSize = 272;
		skip(stream, 4, status);
		eyepoint_palette.resize(NumEyepoints);
		for(uint32_t i = 0; i < NumEyepoints && status; i++) {
			EyePointPalette &eyepoint = eyepoint_palette[i];
			eyepoint.rotation_center = read_vector3d(stream, status);
			eyepoint.rotation_angles = read_vector3f(stream, status);
			eyepoint.rotation_matrix = read_matrix4x4f(stream, status);
			eyepoint.fov = stream.readf32b(&status);
			eyepoint.scale = stream.readf32b(&status);
			eyepoint.znear = stream.readf32b(&status);
			eyepoint.zfar = stream.readf32b(&status);
			skip(stream, 156, status);
		}
		if(size > 4 + NumEyepoints * EyepointSize) skip(stream, size - 4 - NumEyepoints * EyepointSize, status);
	}

	void MeshStreamFLT::read_texture_palette(Stream &stream, uint32_t, bool &status) {
		TexturePalette texture;
		texture.name = read_text(stream, 200, status);
		texture.index = stream.readu32b(&status);
		texture.location[0] = stream.readi32b(&status);
		texture.location[1] = stream.readi32b(&status);
		// Stored under the index from the file, not by arrival order, because faces refer to
		// textures by that number. A record that failed halfway is not stored.
		if(status) texture_palette.append(texture.index, texture);
	}

	void MeshStreamFLT::read_material_palette(Stream &stream, uint32_t, bool &status) {
		MaterialPalette material;
		material.index = stream.readu32b(&status);
		material.name = read_text(stream, 12, status);
		material.flags = stream.readu32b(&status);
		material.ambient_color = read_color(stream, 3, status);
		material.diffuse_color = read_color(stream, 3, status);
		material.specular_color = read_color(stream, 3, status);
		material.emissive_color = read_color(stream, 3, status);
		material.shininess_value = stream.readf32b(&status);
		material.alpha_value = stream.readf32b(&status);
		skip(stream, 4, status);
		// Keyed by the file's own index, as with textures, so gaps in the numbering need no filler
		// entries.
		if(status) material_palette.append(material.index, material);
	}

	void MeshStreamFLT::read_light_source_palette(Stream &stream, uint32_t, bool &status) {
		LightSourcePalette light;
		light.index = stream.readu32b(&status);
		skip(stream, 8, status);
		light.name = read_text(stream, 20, status);
		skip(stream, 4, status);
		light.ambient_color = read_color(stream, 4, status);
		light.diffuse_color = read_color(stream, 4, status);
		light.specular_color = read_color(stream, 4, status);
		light.type = stream.readu32b(&status);
		skip(stream, 40, status);
		light.spot_dropoff = stream.readf32b(&status);
		light.spot_cutoff = stream.readf32b(&status);
		light.spot_yaw = stream.readf32b(&status);
		light.spot_pitch = stream.readf32b(&status);
		light.attenuation = read_vector3f(stream, status);
		light.modeling = stream.readu32b(&status);
		skip(stream, 76, status);
		if(status) light_source_palette.append(light.index, light);
	}

	void MeshStreamFLT::read_vertex_palette(Stream &stream, uint32_t, bool &status) {
		// Vertex lists refer to vertices by byte offset from the start of this record. The 4 bytes
		// of opcode and length have already been read, so the start lies 4 bytes back. This must
		// run before the vertex records that follow, since read_vertex() subtracts the value.
		vertex_offset = stream.tell() - 4;
		skip(stream, 4, status);
	}

	void MeshStreamFLT::read_vertex(Stream &stream, uint32_t opcode, uint32_t, bool &status) {
		// Start of the whole vertex record, including its opcode and length, because that is what
		// list offsets point to.
		size_t position = stream.tell() - 4;
		VertexPalette vertex;
		vertex.opcode = opcode;
		vertex.name_index = stream.readu16b(&status);
		vertex.flags = stream.readu16b(&status);
		vertex.position = read_vector3d(stream, status);
		// The four vertex opcodes share one layout with optional parts: a normal adds 12 bytes
		// here and 4 trailing bytes at the end, a texture coordinate adds 8. The body is 36 bytes
		// with neither, 44 with a coordinate, 52 with a normal and 60 with both.
		bool normal = (opcode == OpcodeVertexColorNormal || opcode == OpcodeVertexColorNormalUV);
		bool texcoord = (opcode == OpcodeVertexColorNormalUV || opcode == OpcodeVertexColorUV);
		if(normal) vertex.normal = read_vector3f(stream, status);
		if(texcoord) {
			float32_t u = stream.readf32b(&status);
			float32_t v = stream.readf32b(&status);
			vertex.texcoord = Vector2f(u, v);
		}
		vertex.color_value = stream.readu32b(&status);
		vertex.color_index = stream.readu32b(&status);
		if(normal) skip(stream, 4, status);
		// The key is the byte offset inside the palette. With the palette record at 1000 and 8
		// bytes long, the first vertex at 1008 gets key 8. If it is a plain color vertex of 40
		// bytes, the next one gets key 48.
		if(status) vertex_palette.append((uint32_t)(position - vertex_offset), vertex);
	}

	void MeshStreamFLT::read_group(Stream &stream, uint32_t, bool &status) {
		GroupNode group;
		String id = read_text(stream, 8, status);
		group.priority = stream.readi16b(&status);
		skip(stream, 2, status);
		group.flags = stream.readu32b(&status);
		group.effect_indices = stream.readu32b(&status);
		group.significance = stream.readi16b(&status);
		group.layer_code = stream.readu8(&status);
		skip(stream, 5, status);
		// Older files end the record before the loop fields. Reading them regardless would consume
		// 12 bytes too many and fail the length check in load().
		if(header.version >= Version1580) {
			group.loop_count = stream.readu32b(&status);
			group.loop_duration = stream.readf32b(&status);
			group.frame_duration = stream.readf32b(&status);
		}
		// Nothing is stored until every field has been read, so a failed record leaves neither a
		// group nor a node behind. The typed entry is appended first and the node then keeps its
		// position, size() - 1. The other node readers work in the same way.
		if(!status) return;
		groups.append(group);
		create_node(OpcodeGroup, groups.size() - 1, id.get());
	}

	void MeshStreamFLT::read_switch(Stream &stream, uint32_t size, bool &status) {
		SwitchNode node;
		String id = read_text(stream, 8, status);
		skip(stream, 4, status);
		node.current_mask = stream.readu32b(&status);
		node.num_masks = stream.readu32b(&status);
		node.num_words = stream.readu32b(&status);
		if(!status) return;
		// the masks must lie in the record
		uint64_t num = (uint64_t)node.num_masks * node.num_words;
		// The fixed fields take 24 bytes, and testing size < 24 first keeps size - 24 from
		// wrapping. The product is formed in 64 bits, so two large counts cannot wrap to a small
		// number. A record body of 40 bytes has room for (40 - 24) / 4 = 4 mask words.
		if(size < 24 || num > (size - 24) / 4) {
			status = false;
			return;
		}
		node.masks.resize((uint32_t)num);
		for(uint32_t &mask : node.masks) mask = stream.readu32b(&status);
		if(!status) return;
		switches.append(node);
		create_node(OpcodeSwitch, switches.size() - 1, id.get());
	}

	void MeshStreamFLT::read_lod(Stream &stream, uint32_t, bool &status) {
		LevelOfDetailNode lod;
		String id = read_text(stream, 8, status);
		skip(stream, 4, status);
		lod.switch_in = stream.readf64b(&status);
		lod.switch_out = stream.readf64b(&status);
		lod.effect_indices = stream.readu32b(&status);
		lod.flags = stream.readu32b(&status);
		lod.center_position = read_vector3d(stream, status);
		lod.transition_range = stream.readf64b(&status);
		if(header.version >= Version1580) lod.significant_size = stream.readf64b(&status);
		if(!status) return;
		lods.append(lod);
		create_node(OpcodeLevelOfDetail, lods.size() - 1, id.get());
	}

	void MeshStreamFLT::read_dof(Stream &stream, uint32_t, bool &status) {
		DegreeOfFreedomNode dof;
		String id = read_text(stream, 8, status);
		skip(stream, 4, status);
		dof.origin = read_vector3d(stream, status);
		dof.point_on_x = read_vector3d(stream, status);
		dof.point_in_xy = read_vector3d(stream, status);
		// The file gives translation, rotation and scale in that order, each with z before y
		// before x. The pointer table holds this order, so rearranging it would put values in the
		// wrong fields without any read error.
		Vector4d *ranges[] = { &dof.coordinate_z, &dof.coordinate_y, &dof.coordinate_x, &dof.rotation_z, &dof.rotation_y, &dof.rotation_x, &dof.scale_z, &dof.scale_y, &dof.scale_x };
		for(Vector4d *range : ranges) *range = read_vector4d(stream, status);
		dof.flags = stream.readu32b(&status);
		skip(stream, 4, status);
		if(!status) return;
		dofs.append(dof);
		create_node(OpcodeDegreeOfFreedom, dofs.size() - 1, id.get());
	}

	void MeshStreamFLT::read_object(Stream &stream, uint32_t, bool &status) {
		ObjectNode object;
		String id = read_text(stream, 8, status);
		object.flags = stream.readu32b(&status);
		object.priority = stream.readi16b(&status);
		object.transparency = stream.readu16b(&status);
		object.effect_indices = stream.readu32b(&status);
		object.significance = stream.readi16b(&status);
		skip(stream, 2, status);
		if(!status) return;
		objects.append(object);
		create_node(OpcodeObject, objects.size() - 1, id.get());
	}

	void MeshStreamFLT::read_face(Stream &stream, uint32_t, bool &status) {
		FaceNode face;
		String id = read_text(stream, 8, status);
		face.color_code = stream.readu32b(&status);
		face.priority = stream.readi16b(&status);
		face.draw_mode = stream.readu8(&status);
		face.tex_white = stream.readu8(&status);
		face.name_indices = stream.readu32b(&status);
		// The single skipped bytes and pairs keep the following fields aligned with the record.
		// All reads and skips together make 76 bytes, and a wrong skip either shifts every later
		// field or fails the length check in load().
		skip(stream, 1, status);
		face.billboard = stream.readu8(&status);
		face.texture_indices = stream.readu32b(&status);
		face.material_index = stream.readu16b(&status);
		skip(stream, 8, status);
		face.transparency = stream.readu16b(&status);
		skip(stream, 2, status);
		face.flags = stream.readu32b(&status);
		face.light_mode = stream.readu8(&status);
		skip(stream, 7, status);
		face.primary_color = read_packed(stream, status);
		face.alternate_color = read_packed(stream, status);
		face.mapping_index = stream.readu16b(&status);
		skip(stream, 2, status);
		face.primary_index = stream.readu32b(&status);
		face.alternate_index = stream.readu32b(&status);
		skip(stream, 2, status);
		face.shader_index = stream.readu16b(&status);
		if(!status) return;
		faces.append(face);
		create_node(OpcodeFace, faces.size() - 1, id.get());
	}

	void MeshStreamFLT::read_vertex_list(Stream &stream, uint32_t size, bool &status) {
		VertexListNode list;
		// All lists share one offset array, and each list owns the range that starts at
		// base_vertex and holds num_vertices entries. A body of 16 bytes gives 4 vertices. With 18
		// bytes the last 2 stay unread and load() rejects the record.
		list.base_vertex = vertex_offsets.size();
		list.num_vertices = size / 4;
		for(uint32_t i = 0; i < list.num_vertices && status; i++) vertex_offsets.append(stream.readu32b(&status));
		if(!status) return;
		vertex_lists.append(list);
		create_node(OpcodeVertexList, vertex_lists.size() - 1, nullptr);
	}

	void MeshStreamFLT::read_external(Stream &stream, uint32_t, bool &status) {
		ExternalReferenceNode external;
		external.name = read_text(stream, 200, status);
		skip(stream, 4, status);
		external.flags = stream.readu32b(&status);
		// The tail after the flags is 4 bytes from Version1580 on and 2 bytes before it.
		skip(stream, (header.version >= Version1580) ? 4 : 2, status);
		if(!status) return;
		externals.append(external);
		create_node(OpcodeExternalRef, externals.size() - 1, nullptr);
	}

	void MeshStreamFLT::read_id(Stream &stream, uint32_t size, bool &status) {
		String id = read_text(stream, size, status);
		// Replaces the 8-character id given by create_node() with the full one, so the record has
		// to follow its node directly. Before the first node it is read and dropped.
		if(status && nodes.size()) nodes.back().id = id;
	}

	void MeshStreamFLT::read_comment(Stream &stream, uint32_t size, bool &status) {
		String comment = read_text(stream, size, status);
		if(!status) return;
		// A comment that arrives before any node exists belongs to the file as a whole.
		if(nodes.size()) nodes.back().comment = comment;
		else header.comment = comment;
	}

	void MeshStreamFLT::read_matrix(Stream &stream, uint32_t, bool &status) {
		Matrix4x4f transform = read_matrix4x4f(stream, status);
		if(status && nodes.size()) nodes.back().transform = transform;
	}

	void MeshStreamFLT::read_bound_box(Stream &stream, uint32_t, bool &status) {
		skip(stream, 4, status);
		Vector3d bound_min = read_vector3d(stream, status);
		Vector3d bound_max = read_vector3d(stream, status);
		// The values are read before the test, so the bytes are consumed even when the last node
		// is not a group. The same holds for the sphere, center and angles readers below.
		if(status && is_last(OpcodeGroup)) {
			GroupNode &group = groups[nodes.back().index];
			group.bound_min = bound_min;
			group.bound_max = bound_max;
		}
	}

	void MeshStreamFLT::read_bound_sphere(Stream &stream, uint32_t, bool &status) {
		skip(stream, 4, status);
		float64_t radius = stream.readf64b(&status);
		if(status && is_last(OpcodeGroup)) groups[nodes.back().index].bound_radius = radius;
	}

	void MeshStreamFLT::read_bound_center(Stream &stream, uint32_t, bool &status) {
		skip(stream, 4, status);
		Vector3d center = read_vector3d(stream, status);
		if(status && is_last(OpcodeGroup)) groups[nodes.back().index].bound_center = center;
	}

	void MeshStreamFLT::read_bound_angles(Stream &stream, uint32_t, bool &status) {
		skip(stream, 4, status);
		Vector3d angles = read_vector3d(stream, status);
		if(status && is_last(OpcodeGroup)) groups[nodes.back().index].bound_angles = angles;
	}

	void MeshStreamFLT::read_indexed_string(Stream &stream, uint32_t size, bool &status) {
		// Keeps size - 4 below from wrapping to a huge text length.
		if(size < 4) {
			status = false;
			return;
		}
		uint32_t index = stream.readu32b(&status);
		String name = read_text(stream, size - 4, status);
		if(status && is_last(OpcodeSwitch)) switches[nodes.back().index].names.append(index, name);
	}

	void MeshStreamFLT::read_multi_texture(Stream &stream, uint32_t, bool &status) {
		MultiTexture textures;
		textures.layers_mask = stream.readu32b(&status);
		for(uint32_t layer = 0; layer < NumLayers && status; layer++) {
			// Only layers set in the mask have data, 8 bytes each, so layer_index must be stored
			// with the entry. A mask with layers 0 and 2 gives two entries, and entry 1 describes
			// layer 2.
			if(!has_layer(textures.layers_mask, layer)) continue;
			Texture &texture = textures.textures.append();
			texture.layer_index = layer;
			texture.texture_index = stream.readu16b(&status);
			texture.effect_mode = stream.readu16b(&status);
			texture.mapping_index = stream.readu16b(&status);
			texture.layer_data = stream.readu16b(&status);
		}
		if(status && is_last(OpcodeFace)) faces[nodes.back().index].textures = textures;
	}

	void MeshStreamFLT::read_texcoord_list(Stream &stream, uint32_t size, bool &status) {
		// The body has no vertex count of its own. It comes from the preceding vertex list, so
		// without that list the record cannot be split and is skipped whole.
		if(!is_last(OpcodeVertexList)) {
			skip(stream, size, status);
			return;
		}
		VertexListNode &list = vertex_lists[nodes.back().index];
		list.texcoords_mask = stream.readu32b(&status);
		for(uint32_t layer = 0; layer < NumLayers && status; layer++) {
			if(!has_layer(list.texcoords_mask, layer)) continue;
			// the pairs must lie in the record
			if(stream.tell() + (size_t)list.num_vertices * 8 > stream.getSize()) {
				status = false;
				return;
			}
			TexCoords &texcoords = list.texcoords.append();
			texcoords.layer_index = layer;
			// Coordinates of all lists and layers share one array, and this marks where the
			// current layer starts. For 4 vertices and 2 layers the body is 4 + 2 * 4 * 8 = 68
			// bytes, with all pairs of the first layer before those of the second.
			texcoords.base_texcoord = vertex_texcoords.size();
			for(uint32_t i = 0; i < list.num_vertices && status; i++) {
				float32_t u = stream.readf32b(&status);
				float32_t v = stream.readf32b(&status);
				vertex_texcoords.append(Vector2f(u, v));
			}
		}
	}

	/*
	 */
	void MeshStreamFLT::create_node(uint32_t opcode, uint32_t index, const char *id) {
		while(levels.size() <= level) levels.append(Maxu32);
		// levels[n] holds the number of the latest node at depth n, with Maxu32 where there has
		// been none, so the parent of a new node is levels[level - 1]. Group 0, push, object 1,
		// push, face 2 makes 1 a child of 0 and 2 a child of 1. A node with no parent entry
		// becomes a top-level node.
		uint32_t number = nodes.size();
		if(level > 0 && levels[level - 1] != Maxu32) {
			// This reference must not be used past the append to nodes below, which may move the
			// array. The new number is therefore taken from size() in advance.
			Node &parent = nodes[levels[level - 1]];
			parent.children.append(number);
			// Keeps each child opcode once, so that the conversion can tell from a size of 1 that
			// all children are of one kind.
			if(parent.opcodes.findIndex(opcode) == Maxu32) parent.opcodes.append(opcode);
		}
		levels[level] = number;
		Node &node = nodes.append();
		// The callers that pass an id read it as an 8-byte field, so exactly 8 characters are
		// available here. Vertex lists and external references pass null and keep the default id.
		if(id) node.id = String(id, 8);
		node.opcode = opcode;
		node.index = index;
		node.level = level;
	}

	/*
	 */
	bool MeshStreamFLT::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		bool status = true;
		// The header end is computed from this position and not from 0, so the data may begin
		// anywhere in the stream.
		size_t start = stream.tell();
		uint32_t opcode = stream.readu16b(&status);
		if(!status) {
			Log::print(Log::Error, "MeshStreamFLT::load(): can't read opcode\n");
			return false;
		}
		if(opcode != OpcodeHeader) {
			Log::printf(Log::Error, "MeshStreamFLT::load(): invalid opcode %u\n", opcode);
			return false;
		}
		uint32_t length = stream.readu16b(&status);
		if(!status) {
			Log::print(Log::Error, "MeshStreamFLT::load(): can't read length\n");
			return false;
		}
		if(length >= 4) read_header(stream, length - 4, status);
		// The record length includes the 4 bytes of opcode and length, so start + length is the
		// first byte of the next record. The seek also passes any header bytes that read_header()
		// did not read.
		if(length < 4 || !status || !stream.seek(start + length)) {
			Log::print(Log::Error, "MeshStreamFLT::load(): can't read header\n");
			return false;
		}

		while(stream.isAvailable()) {
			size_t position = stream.tell();
			opcode = stream.readu16b(&status);
			length = stream.readu16b(&status);
			if(!status) {
				Log::print(Log::Error, "MeshStreamFLT::load(): can't read opcode\n");
				return false;
			}
			// A length below 4 cannot cover the record's own opcode and length, and length - 4
			// would wrap.
			if(length < 4) {
				Log::printf(Log::Error, "MeshStreamFLT::load(): can't read %u opcode %u(%u) %u\n", opcode, 4u, length, header.version);
				return false;
			}
			uint32_t size = length - 4;
			switch(opcode) {
				case OpcodeGroup: read_group(stream, size, status); break;
				case OpcodeObject: read_object(stream, size, status); break;
				case OpcodeFace: read_face(stream, size, status); break;
				// Push and pop records read no body. If one carries extra bytes, the length check
				// after the switch refuses it.
				case OpcodePushLevel: level++; break;
				case OpcodePopLevel:
				case OpcodePopSubface: {
					// a pop without its push is refused before it wraps the level
					uint32_t &value = (opcode == OpcodePopLevel) ? level : subface;
					if(value == 0) {
						Log::printf(Log::Error, "MeshStreamFLT::load(): invalid hierarchy %u %u\n", level, subface);
						return false;
					}
					// The reference lets both kinds of pop share this code. Only level shapes the
					// tree, while subface is merely counted so that pushes and pops can be
					// matched.
					value--;
					break;
				}
				case OpcodeDegreeOfFreedom: read_dof(stream, size, status); break;
				case OpcodePushSubface: subface++; break;
				case OpcodeComment: read_comment(stream, size, status); break;
				case OpcodeColorPalette: read_color_palette(stream, size, status); break;
				case OpcodeLongID: read_id(stream, size, status); break;
				case OpcodeMatrix: read_matrix(stream, size, status); break;
				case OpcodeMultiTexture: read_multi_texture(stream, size, status); break;
				case OpcodeTexCoordList: read_texcoord_list(stream, size, status); break;
				case OpcodeExternalRef: read_external(stream, size, status); break;
				case OpcodeTexturePalette: read_texture_palette(stream, size, status); break;
				case OpcodeVertexPalette: read_vertex_palette(stream, size, status); break;
				case OpcodeVertexColor:
				case OpcodeVertexColorNormal:
				case OpcodeVertexColorNormalUV:
				case OpcodeVertexColorUV: read_vertex(stream, opcode, size, status); break;
				case OpcodeVertexList: read_vertex_list(stream, size, status); break;
				case OpcodeLevelOfDetail: read_lod(stream, size, status); break;
				case OpcodeBoundBox: read_bound_box(stream, size, status); break;
				case OpcodeEyepointPalette: read_eyepoint_palette(stream, size, status); break;
				case OpcodeSwitch: read_switch(stream, size, status); break;
				case OpcodeLightSourcePalette: read_light_source_palette(stream, size, status); break;
				case OpcodeBoundSphere: read_bound_sphere(stream, size, status); break;
				case OpcodeBoundVolumeCenter: read_bound_center(stream, size, status); break;
				case OpcodeBoundVolumeOrientation: read_bound_angles(stream, size, status); break;
				case OpcodeMaterialPalette: read_material_palette(stream, size, status); break;
				case OpcodeIndexedString: read_indexed_string(stream, size, status); break;
				default:
					// An unknown record is logged but does not stop the load, since its length is
					// enough to step over it.
					Log::printf(Log::Error, "MeshStreamFLT::load(): unknown opcode %u\n", opcode);
					skip(stream, size, status);
					break;
			}
			if(!status) {
				Log::printf(Log::Error, "MeshStreamFLT::load(): can't read %u opcode %u\n", opcode, header.version);
				return false;
			}
			// Each reader must end exactly at the end of its record. This catches records whose
			// size does not fit the layout expected for the version, before the next opcode is
			// read from the wrong place. A reader that may leave bytes unread has to skip them
			// itself.
			size_t consumed = stream.tell() - position;
			if(consumed != length) {
				Log::printf(Log::Error, "MeshStreamFLT::load(): can't read %u opcode %u(%u) %u\n", opcode, (uint32_t)consumed, length, header.version);
				return false;
			}
		}

		// Every push must have met its pop by the end of the stream, otherwise the file is cut
		// short or damaged and no mesh nodes are built.
		if(level != 0 || subface != 0) {
			Log::printf(Log::Error, "MeshStreamFLT::load(): invalid hierarchy %u %u\n", level, subface);
			return false;
		}

		// A file that holds only a header and palettes loads successfully and adds nothing to the
		// mesh.
		if(nodes.size() == 0) return true;
		uint32_t first = nodes[0].opcode;
		if(first != OpcodeFace && first != OpcodeObject) {
			create_node(0, nullptr, mesh);
			return true;
		}

		// faces and objects at the top have no node to hold their geometry:
		// an unnamed root takes the run of top-level faces and objects that starts the tree
		Array<bool> child(nodes.size(), false);
		// Nodes have no parent link, so top-level nodes are found as those that no other node
		// lists as a child.
		for(const Node &node : nodes) {
			for(uint32_t i : node.children) child[i] = true;
		}
		Array<uint32_t> run;
		for(uint32_t i = 0; i < nodes.size(); i++) {
			if(child[i]) continue;
			// Children are passed over, and the first top-level node of another kind ends the run.
			// With object, face, group at the top, the run holds the object and the face.
			if(nodes[i].opcode != OpcodeFace && nodes[i].opcode != OpcodeObject) break;
			run.append(i);
		}
		MeshNode *root = new MeshNode(&mesh, nullptr, nullptr);
		// The faces of the run are merged into one geometry, where objects are ignored. The loop
		// below then gives each object a geometry of its own under the same root.
		create_geometry(run, root, mesh);
		for(uint32_t i : run) {
			if(nodes[i].opcode == OpcodeObject) create_geometry(i, root, mesh);
		}
		return true;
	}

	/*
	 */
	void MeshStreamFLT::create_node(uint32_t index, MeshNode *parent, Mesh &mesh) {
		// One pending record node with the mesh node that its result hangs from.
		struct Task {
			uint32_t index;
			MeshNode *parent;
		};
		// an explicit stack: the record tree may be as deep as the file has pushes
		Array<Task> stack;
		stack.append({ index, parent });
		Array<uint32_t> next;
		while(stack.size()) {
			Task task = stack.back();
			stack.removeBack();
			const Node &node = nodes[task.index];
			// The faces of a node were already merged into a geometry when that node was visited,
			// so nothing is left to do for them here.
			if(node.opcode == OpcodeFace) continue;
			if(node.opcode == OpcodeObject) {
				// An object gets no mesh node. Its faces become one geometry attached to the mesh
				// node above it.
				create_geometry(task.index, task.parent, mesh);
				continue;
			}
			MeshNode *mesh_node = new MeshNode(&mesh, task.parent, node.id.get());
			next.clear();
			// True means the node keeps all its children and its direct faces. The branches below
			// clear it when they choose children themselves through next.
			bool all = true;
			if(node.opcode == OpcodeGroup) {
				const GroupNode &group = groups[node.index];
				if(group.flags & (GroupForwardAnimation | GroupSwingAnimation | GroupBackwardAnimation)) {
					// An animated group shows one still frame: the first child when the forward or
					// swing flag is set, the last when only the backward flag is. Without children
					// the new node is deleted, and next stays empty, so nothing refers to it
					// afterwards.
					all = false;
					if(node.children.size() == 0) delete mesh_node;
					else if(group.flags & (GroupForwardAnimation | GroupSwingAnimation)) next.append(node.children[0]);
					else next.append(node.children.back());
				} else if(node.opcodes.size() == 1 && node.opcodes[0] == OpcodeLevelOfDetail) {
					all = false;
					float64_t switch_out = 0.0;
					uint32_t selected = Maxu32;
					for(uint32_t i : node.children) {
						const LevelOfDetailNode &lod = lods[nodes[i].index];
						// Picks the level with the smallest switch_out, and on a tie the earlier
						// one, because the comparison is strict. Values of 100, 0 and 500 select
						// the second child. Indexing lods is valid here because the branch
						// requires every child to be a level of detail.
						if(selected == Maxu32 || lod.switch_out < switch_out) {
							switch_out = lod.switch_out;
							selected = i;
						}
					}
					if(selected == Maxu32) delete mesh_node;
					else next.append(selected);
				}
			} else if(node.opcode == OpcodeLevelOfDetail) {
				// A level with switch_out above 0 keeps its mesh node, but its children are not
				// expanded.
				if(lods[node.index].switch_out > 0.0) all = false;
			} else if(node.opcode == OpcodeSwitch) {
				all = false;
				// Each mask is num_words words long and gives one bit per child. With current_mask
				// 2 and num_words 2, child 40 is found in word 2 * 2 + 40 / 32 = 5 at bit 40 % 32
				// = 8.
				const SwitchNode &node_switch = switches[node.index];
				for(uint32_t i = 0; i < node.children.size(); i++) {
					// mask words the record lacks count as 0
					uint64_t word = (uint64_t)node_switch.current_mask * node_switch.num_words + i / 32;
					uint32_t mask = (word < node_switch.masks.size()) ? node_switch.masks[(uint32_t)word] : 0;
					if((mask >> (i % 32)) & 1u) next.append(node.children[i]);
				}
			}
			if(all) {
				for(uint32_t i : node.children) {
					// One direct face is enough to trigger the call, which gathers every face
					// child itself. Without the break each face would add the same geometry again.
					if(nodes[i].opcode == OpcodeFace) {
						create_geometry(task.index, mesh_node, mesh);
						break;
					}
				}
				next.append(node.children);
			}
			// Pushed from last to first, so the stack returns the children in file order. For
			// children 3 and 5, 5 is pushed first and 3 is handled first.
			for(uint32_t i = next.size(); i > 0; i--) stack.append({ next[i - 1], mesh_node });
		}
	}

	void MeshStreamFLT::create_geometry(uint32_t index, MeshNode *node, Mesh &mesh) {
		Array<uint32_t> children = nodes[index].children;
		create_geometry(children, node, mesh);
	}

	void MeshStreamFLT::create_geometry(const Array<uint32_t> &children, MeshNode *node, Mesh &mesh) {
		// Distinct texture patterns in order of first use. The position in this array is the slot
		// number, and the materials are added in the same order at the end.
		Array<uint32_t> textures;
		// Maps a palette byte offset to its number in the new vertex arrays, so a vertex used by
		// several faces is stored once. It covers the whole call, not just one face.
		Map<uint32_t, uint32_t> numbers;
		Array<Vector3f> positions;
		Array<Vector2f> texcoords;
		Array<Vector3f> normals;
		Array<uint32_t> indices;
		Array<uint32_t> slots;
		Array<uint32_t> corners;
		bool has_texcoord = false, has_normal = false;
		Vector2f texcoord(0.0f);
		Vector3f normal(0.0f, 0.0f, 1.0f);
		for(uint32_t child : children) {
			const Node &face_node = nodes[child];
			if(face_node.opcode != OpcodeFace) continue;
			// The pattern index is the low 16 bits. For 0x00020005 it is 5. A pattern that is not
			// in the palette leaves the slot at Maxu32.
			uint32_t pattern = faces[face_node.index].texture_indices & 0xffffu;
			uint32_t slot = Maxu32;
			if(texture_palette.find(pattern)) {
				slot = textures.findIndex(pattern);
				if(slot == Maxu32) {
					slot = textures.size();
					textures.append(pattern);
				}
			}
			for(uint32_t list_number : face_node.children) {
				const Node &list_node = nodes[list_number];
				if(list_node.opcode != OpcodeVertexList) continue;
				const VertexListNode &list = vertex_lists[list_node.index];
				corners.clear();
				for(uint32_t i = 0; i < list.num_vertices; i++) {
					uint32_t offset = vertex_offsets[list.base_vertex + i];
					auto it = numbers.find(offset);
					if(it) {
						corners.append(it->data);
						continue;
					}
					auto vertex = vertex_palette.find(offset);
					if(!vertex) {
						// The missing corner is logged and left out, and the polygon goes on with
						// the corners it has.
						Log::printf(Log::Error, "MeshStreamFLT::create_geometry(): can't find %u vertex\n", offset);
						continue;
					}
					const VertexPalette &v = vertex->data;
					uint32_t number = positions.size();
					numbers.append(offset, number);
					positions.append(Vector3f((float32_t)v.position.x, (float32_t)v.position.y, (float32_t)v.position.z));
					if(v.opcode == OpcodeVertexColorNormalUV || v.opcode == OpcodeVertexColorUV) {
						texcoord = v.texcoord;
						has_texcoord = true;
					}
					if(v.opcode == OpcodeVertexColorNormal || v.opcode == OpcodeVertexColorNormalUV) {
						normal = v.normal;
						has_normal = true;
					}
					// The three vertex arrays must grow together, as one number indexes them all.
					// A vertex without a coordinate or normal repeats the last one seen, or the
					// initial (0, 0) and (0, 0, 1) when there has been none.
					texcoords.append(texcoord);
					normals.append(normal);
					corners.append(number);
				}
				// Splits the polygon into a fan around its first corner, which suits convex
				// shapes. Five corners a b c d e give abc, acd and ade. Fewer than three corners
				// give nothing. One slot is stored per triangle, so slots is a third as long as
				// indices.
				for(uint32_t k = 2; k < corners.size(); k++) {
					indices.append(corners[0]);
					indices.append(corners[k - 1]);
					indices.append(corners[k]);
					slots.append(slot);
				}
			}
		}
		// Leaves before anything is allocated, so a node without a usable polygon gets no
		// geometry.
		if(indices.size() == 0) return;

		MeshGeometry *geometry = new MeshGeometry();
		uint32_t num_vertices = positions.size();
		// With 65534 vertices the highest index is 65533, which fits 16 bits. The index array
		// itself is 32-bit, so setData() is told FormatRu32 as the source format in both cases.
		MeshIndices *triangles = new MeshIndices(MeshIndices::TypeTriangle, (num_vertices <= 65534) ? FormatRu16 : FormatRu32);
		triangles->setData(indices.get(), FormatRu32, indices.size());
		geometry->addIndices(triangles);
		MeshAttribute *position_attribute = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_vertices);
		position_attribute->setData(positions.get(), num_vertices, sizeof(Vector3f));
		geometry->addAttribute(position_attribute, triangles);
		// The attribute is added only if some vertex really had a coordinate, so the filler values
		// alone never produce one. Normals follow the same rule.
		if(has_texcoord) {
			MeshAttribute *texcoord_attribute = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, num_vertices);
			texcoord_attribute->setData(texcoords.get(), num_vertices, sizeof(Vector2f));
			geometry->addAttribute(texcoord_attribute, triangles);
		}
		if(has_normal) {
			MeshAttribute *normal_attribute = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, num_vertices);
			normal_attribute->setData(normals.get(), num_vertices, sizeof(Vector3f));
			geometry->addAttribute(normal_attribute, triangles);
		}
		// Material indices are written only when there is something to choose between. With a
		// single texture the geometry has one material and no index per triangle.
		if(textures.size() >= 2) {
			// faces without a palette texture take the 16-bit "none"
			for(uint32_t &slot : slots) {
				if(slot == Maxu32) slot = 0xffffu;
			}
			MeshIndices *material_indices = new MeshIndices(MeshIndices::TypeMaterial, FormatRu16);
			material_indices->setData(slots.get(), FormatRu32, slots.size());
			geometry->addIndices(material_indices);
		}
		for(uint32_t pattern : textures) {
			// Passing get() builds the name from a plain C string, so it ends at the first zero
			// byte and not after the full 200 bytes of the field.
			String name = texture_palette.find(pattern)->data.name.get();
			for(uint32_t i = 0; i < name.size(); i++) {
				// Turns backslash separators into forward slashes, so textures\wall.rgb becomes
				// textures/wall.rgb.
				if(name[i] == '\\') name[i] = '/';
			}
			MeshMaterial *material = new MeshMaterial();
			material->addParameter(MeshMaterial::TypeDiffuse, name);
			geometry->addMaterial(material);
		}
		// The geometry still belongs to this method until addGeometry(), so a failed check has to
		// delete it here. Only this geometry is lost, and the load goes on.
		if(!geometry->validate()) {
			Log::print(Log::Error, "MeshStreamFLT::create_geometry(): can't validate geometry\n");
			delete geometry;
			return;
		}
		mesh.addGeometry(geometry, node);
	}

} // namespace Pelk
