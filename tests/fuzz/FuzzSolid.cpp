// Tetrahedral solid of a geometry made from any bytes: the header picks
// triangles or quadrilaterals, a refusing progress callback, the ratio and
// the threshold; then come the coordinates (one byte each, with NaN and
// infinity) and the index values, used as they are, also past their
// attribute. At most 24 triangles, open or closed, in a box of at most
// eight mean edge lengths across (the generation's collision queries make a
// few dozen tangled triangles take many seconds here). A solid that succeeds
// must give a geometry whose every index addresses the new positions and
// whose tetrahedra all have a positive volume.
#include <cmath>
#include <cstdint>
#include <limits>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshSolid.h>
#include <geometry/PelkTetrahedron.h>

#include "FuzzLog.h"

using namespace Pelk;

namespace {

	float coordinate(uint8_t byte) {
		if(byte == 0x7f) return std::numeric_limits<float>::quiet_NaN();
		if(byte == 0x80) return std::numeric_limits<float>::infinity();
		return (float)(int8_t)byte * 0.125f;
	}

	uint8_t next(const uint8_t *&data, size_t &size, uint8_t value) {
		if(size == 0) return value;
		size--;
		return *data++;
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size < 5) return 0;
	bool quadrilaterals = (data[0] & 1) != 0;
	bool refuse = (data[0] & 2) != 0;
	uint32_t num_positions = 1 + data[1] % 24;
	uint32_t num_primitives = data[2] % ((quadrilaterals) ? 13 : 25);
	float ratio = 0.25f + (float)data[3] / 64.0f;
	float threshold = (float)data[4] / 128.0f;
	data += 5;
	size -= 5;

	MeshGeometry geometry;
	MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_positions, "position", 0);
	for(uint32_t i = 0; i < num_positions; i++) {
		float c[3];
		for(uint32_t j = 0; j < 3; j++) c[j] = coordinate(next(data, size, (uint8_t)(i * 3 + j)));
		position->set(i, Vector3f(c[0], c[1], c[2]));
	}
	MeshIndices::Type type = (quadrilaterals) ? MeshIndices::TypeQuadrilateral : MeshIndices::TypeTriangle;
	uint32_t count = num_primitives * MeshIndices::getPrimitiveSize(type);
	MeshIndices *indices = new MeshIndices(type, FormatRu16, count);
	for(uint32_t i = 0; i < count; i++) indices->set(i, next(data, size, (uint8_t)(i % num_positions)));
	geometry.addAttribute(position, indices);

	// the work grows with the volume over the cube of the edge length: a box
	// far larger than the edges would take minutes to fill, so it is skipped
	float edges = 0.0f;
	uint32_t num_edges = 0;
	BoundBoxf box;
	uint32_t primitive = MeshIndices::getPrimitiveSize(type);
	for(uint32_t i = 0; i < count; i++) {
		uint32_t a = indices->get(i), b = indices->get(i - i % primitive + (i + 1) % primitive);
		if(a >= num_positions || b >= num_positions) continue;
		const Vector3f &pa = position->get<Vector3f>(a), &pb = position->get<Vector3f>(b);
		float edge = length(pb - pa);
		if(!std::isfinite(edge)) continue;
		edges += edge;
		num_edges++;
		box.expand(pa);
		box.expand(pb);
	}
	if(num_edges && box.isValid() && length(box.max - box.min) > 8.0f * edges / (float)num_edges) return 0;

	MeshSolid::ProgressCallback func([refuse](uint32_t progress) { return !(refuse && progress > 50); });
	MeshGeometry dest;
	if(!MeshSolid::create(&dest, &geometry, ratio, threshold, &func)) return 0;

	// the tetrahedra address the new positions, the surface keeps its size and type
	if(dest.getNumAttributes() != 1 || dest.getNumIndices() != 2) __builtin_trap();
	const MeshAttribute *attribute = dest.getAttribute(0);
	for(const MeshIndices *list : dest.getIndices()) {
		for(uint32_t i = 0; i < list->getSize(); i++) {
			if(list->get(i) >= attribute->getSize()) __builtin_trap();
		}
	}
	const MeshIndices *surface = dest.getIndices(1);
	if(surface->getType() != type || surface->getSize() != count) __builtin_trap();
	// every tetrahedron stands on the open side of its base
	const MeshIndices *volume = dest.getIndices(0);
	for(uint32_t i = 0; i + 4 <= volume->getSize(); i += 4) {
		uint32_t c[4];
		volume->get(i, c[0], c[1], c[2], c[3]);
		const Vector3f p[4] = { attribute->get<Vector3f>(c[0]), attribute->get<Vector3f>(c[1]), attribute->get<Vector3f>(c[2]), attribute->get<Vector3f>(c[3]) };
		if(!(Tetrahedron::volume(p[0], p[1], p[2], p[3]) > 0.0f)) __builtin_trap();
	}
	return 0;
}
