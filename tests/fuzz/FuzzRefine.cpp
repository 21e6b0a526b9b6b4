// Subdivision of a small geometry made from any bytes: the header picks the
// primitive type (triangles, quadrilaterals, lines, points), the lists
// present (materials, texcoords with their own list, colours, joints, a
// crease attribute), one or two steps and the counts; then come the
// coordinates (one byte each, with NaN and infinity), the index values, the
// crease weights (NaN, infinity and negative ones among them) and the crease
// position pairs, a list of any length with values also past the positions.
// A step that succeeds must give a geometry whose every index addresses its
// attribute, and crease pairs that address the new positions.
#include <cmath>
#include <cstdint>
#include <limits>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshRefine.h>

#include "FuzzLog.h"

using namespace Pelk;

namespace {

	struct Reader {
		const uint8_t *data;
		size_t size;
		/// the next byte, or the fallback once the input is used up
		uint8_t next(uint8_t fallback) {
			if(size == 0) return fallback;
			size--;
			return *data++;
		}
	};

	float coordinate(uint8_t byte) {
		if(byte == 0x7f) return std::numeric_limits<float>::quiet_NaN();
		if(byte == 0x80) return std::numeric_limits<float>::infinity();
		return (float)(int8_t)byte * 0.125f;
	}

	float weight(uint8_t byte) {
		if(byte == 0xff) return std::numeric_limits<float>::quiet_NaN();
		if(byte == 0xfe) return std::numeric_limits<float>::infinity();
		return (float)byte / 64.0f - 1.0f;
	}

	MeshIndices *make_indices(MeshIndices::Type type, Reader &reader, uint32_t count) {
		MeshIndices *indices = new MeshIndices(type, FormatRu16, count);
		for(uint32_t i = 0; i < count; i++) indices->set(i, reader.next((uint8_t)i));
		return indices;
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size < 5) return 0;
	static const MeshIndices::Type types[4] = { MeshIndices::TypeTriangle, MeshIndices::TypeQuadrilateral, MeshIndices::TypeLine, MeshIndices::TypePoint };
	MeshIndices::Type type = types[data[0] & 3];
	bool materials = (data[0] & 0x04) != 0;
	bool texcoords = (data[0] & 0x08) != 0;
	bool colors = (data[0] & 0x10) != 0;
	bool joints = (data[0] & 0x20) != 0;
	bool creases = (data[0] & 0x40) != 0;
	uint32_t steps = 1 + (data[0] >> 7);
	uint32_t num_positions = 1 + data[1] % 64;
	uint32_t num_primitives = data[2] % 48;
	uint32_t num_creases = data[3] % 32;
	uint32_t num_crease_indices = data[4] % 80;
	Reader reader = { data + 5, size - 5 };

	MeshGeometry geometry;
	MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_positions, "position", 0);
	for(uint32_t i = 0; i < num_positions; i++) {
		float c[3];
		for(uint32_t j = 0; j < 3; j++) c[j] = coordinate(reader.next((uint8_t)(i * 3 + j)));
		position->set(i, Vector3f(c[0], c[1], c[2]));
	}
	uint32_t count = num_primitives * MeshIndices::getPrimitiveSize(type);
	MeshIndices *position_indices = make_indices(type, reader, count);
	geometry.addAttribute(position, position_indices);
	if(materials) geometry.addIndices(make_indices(MeshIndices::TypeMaterial, reader, num_primitives));
	if(colors) {
		MeshAttribute *color = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAu8n, num_positions, "color", 0);
		for(uint32_t i = 0; i < num_positions; i++) color->set(i, (uint32_t)i * 0x01020304u);
		geometry.addAttribute(color, position_indices);
	}
	if(joints) {
		MeshAttribute *joint = new MeshAttribute(MeshAttribute::TypeJoints, FormatRGBAu8, num_positions, "joints", 0);
		for(uint32_t i = 0; i < num_positions; i++) joint->set(i, (uint32_t)i);
		geometry.addAttribute(joint, position_indices);
	}
	if(texcoords) {
		uint32_t elements = 1 + num_positions % 17;
		MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, elements, "texcoord", 0);
		for(uint32_t i = 0; i < elements; i++) texcoord->set(i, Vector2f((float)(i % 5), (float)i));
		geometry.addAttribute(texcoord, make_indices(type, reader, count));
	}
	if(creases) {
		MeshAttribute *crease = new MeshAttribute(MeshAttribute::TypeCrease, FormatRf32, num_creases, "crease", 0);
		for(uint32_t i = 0; i < num_creases; i++) crease->set(i, weight(reader.next(0x80)));
		geometry.addAttribute(crease, make_indices(MeshIndices::TypeEdge, reader, num_crease_indices));
	}

	MeshGeometry dest;
	if(!MeshRefine::subdiv(&dest, &geometry, steps)) return 0;

	// every index addresses its attribute; crease pairs address the positions
	const MeshAttribute *dest_position = dest.getAttribute(MeshAttribute::TypePosition, 0);
	if(dest_position == nullptr || dest_position->getIndices() == nullptr) __builtin_trap();
	for(const MeshAttribute *attribute : dest.getAttributes()) {
		const MeshIndices *indices = attribute->getIndices();
		if(indices == nullptr || !dest.hasIndices(indices)) __builtin_trap();
		uint32_t limit = (attribute->isCrease()) ? dest_position->getSize() : attribute->getSize();
		if(attribute->isCrease() && indices->getSize() != attribute->getSize() * 2) __builtin_trap();
		for(uint32_t i = 0; i < indices->getSize(); i++) {
			if(indices->get(i) >= limit) __builtin_trap();
		}
	}
	return 0;
}
