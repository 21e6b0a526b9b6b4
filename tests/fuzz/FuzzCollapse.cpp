// Edge-collapse reduction of a geometry made from any bytes: the header picks
// the primitive type (triangles, quadrilaterals, lines, points), the lists
// present (materials, texcoords with their own list, colours sharing the
// position list, seam attributes), the mode, the ratio and the threshold;
// then come the coordinates (one byte each, with NaN and infinity) and the
// index values, used as they are, also past their attributes. A reduction
// that succeeds must give a geometry whose every index addresses its
// attribute.
#include <cmath>
#include <cstdint>
#include <limits>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshReduce.h>

#include "FuzzLog.h"

using namespace Pelk;

namespace {

	float coordinate(uint8_t byte) {
		if(byte == 0x7f) return std::numeric_limits<float>::quiet_NaN();
		if(byte == 0x80) return std::numeric_limits<float>::infinity();
		return (float)(int8_t)byte * 0.125f;
	}

	MeshIndices *make_indices(MeshIndices::Type type, const uint8_t *&data, size_t &size, uint32_t count) {
		MeshIndices *indices = new MeshIndices(type, FormatRu16, count);
		for(uint32_t i = 0; i < count; i++) {
			uint32_t value = (size) ? *data : i;
			if(size) {
				data++;
				size--;
			}
			indices->set(i, value);
		}
		return indices;
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size < 6) return 0;
	static const MeshIndices::Type types[4] = { MeshIndices::TypeTriangle, MeshIndices::TypeQuadrilateral, MeshIndices::TypeLine, MeshIndices::TypePoint };
	MeshIndices::Type type = types[data[0] & 3];
	bool materials = (data[0] & 0x04) != 0;
	bool texcoords = (data[0] & 0x08) != 0;
	bool colors = (data[0] & 0x10) != 0;
	bool forced = (data[0] & 0x20) != 0;
	bool refuse = (data[0] & 0x40) != 0;
	uint32_t num_positions = 1 + data[1] % 128;
	uint32_t num_primitives = data[2] % 160;
	uint32_t num_seams = data[3] % 32;
	float ratio = (float)data[4] / 255.0f * ((forced) ? -1.0f : 1.0f);
	float threshold = (data[5] & 0x80) ? (float)(data[5] & 0x7f) * 1e-3f : 0.0f;
	data += 6;
	size -= 6;

	MeshGeometry geometry;
	MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_positions, "position", 0);
	for(uint32_t i = 0; i < num_positions; i++) {
		float c[3];
		for(uint32_t j = 0; j < 3; j++) {
			c[j] = coordinate((size) ? *data : (uint8_t)(i * 3 + j));
			if(size) {
				data++;
				size--;
			}
		}
		position->set(i, Vector3f(c[0], c[1], c[2]));
	}
	uint32_t count = num_primitives * MeshIndices::getPrimitiveSize(type);
	MeshIndices *position_indices = make_indices(type, data, size, count);
	geometry.addAttribute(position, position_indices);
	if(materials) geometry.addIndices(make_indices(MeshIndices::TypeMaterial, data, size, num_primitives));
	if(colors) {
		MeshAttribute *color = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAu8n, num_positions, "color", 0);
		for(uint32_t i = 0; i < num_positions; i++) color->set(i, (uint32_t)i * 0x01020304u);
		geometry.addAttribute(color, position_indices);
	}
	uint32_t num_texcoords = (texcoords) ? 1 + num_seams : 0;
	for(uint32_t k = 0; k < num_texcoords; k++) {
		uint32_t elements = 1 + (k * 7 + num_positions) % 96;
		MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, elements, "texcoord", 0);
		for(uint32_t i = 0; i < elements; i++) texcoord->set(i, Vector2f((float)(i % 5), (float)k));
		geometry.addAttribute(texcoord, make_indices(type, data, size, count));
	}

	MeshReduce::ProgressCallback func([refuse](uint32_t progress) { return !(refuse && progress > 50); });
	MeshGeometry dest;
	float error = 0.0f;
	if(!MeshReduce::collapse(&dest, &geometry, ratio, threshold, &func, Maxu32, &error)) return 0;

	// every index of the result addresses its attribute
	for(const MeshAttribute *attribute : dest.getAttributes()) {
		const MeshIndices *indices = attribute->getIndices();
		if(indices == nullptr || !dest.hasIndices(indices)) __builtin_trap();
		for(uint32_t i = 0; i < indices->getSize(); i++) {
			if(indices->get(i) >= attribute->getSize()) __builtin_trap();
		}
	}
	if(!(error >= 0.0f) && !std::isnan(error)) __builtin_trap();
	return 0;
}
