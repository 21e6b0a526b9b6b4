// Cluster graph of a geometry made from any bytes: the header picks a grid of
// at most 512 triangles (or quadrilaterals), a second texture-coordinate list,
// the attribute and primitive limits (also outside their range) and whether a
// pool is used; then come heights (one byte each, with NaN and infinity) and
// (corner, value) pairs that overwrite index values, also past the positions.
// A graph that succeeds must give geometries whose every index addresses its
// attribute and whose parents hold them as children.
#include <cmath>
#include <cstdint>
#include <limits>

#include <core/PelkAsync.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshGraph.h>

#include "FuzzLog.h"

using namespace Pelk;

namespace {

	float height(uint8_t byte) {
		if(byte == 0x7f) return std::numeric_limits<float>::quiet_NaN();
		if(byte == 0x80) return std::numeric_limits<float>::infinity();
		return (float)(int8_t)byte * 0.01f;
	}

	uint8_t next(const uint8_t *&data, size_t &size) {
		if(size == 0) return 0;
		size--;
		return *data++;
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size < 6) return 0;
	bool quadrilaterals = (data[0] & 0x01) != 0;
	bool texcoords = (data[0] & 0x02) != 0;
	bool pool = (data[0] & 0x04) != 0;
	uint32_t nx = 1 + data[1] % 16, ny = 1 + data[2] % 16;
	uint32_t max_attributes = (data[3] == 0xff) ? 65535u : (uint32_t)data[3] * 4;
	uint32_t max_primitives = (data[4] == 0xff) ? 70000u : (uint32_t)data[4] * 2;
	uint32_t num_changes = data[5] % 16;
	data += 6;
	size -= 6;

	uint32_t num_positions = (nx + 1) * (ny + 1);
	MeshGeometry geometry;
	MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_positions, "position", 0);
	for(uint32_t y = 0; y <= ny; y++) {
		for(uint32_t x = 0; x <= nx; x++) position->set(y * (nx + 1) + x, Vector3f((float)x, (float)y, height(next(data, size))));
	}
	MeshIndices::Type type = (quadrilaterals) ? MeshIndices::TypeQuadrilateral : MeshIndices::TypeTriangle;
	uint32_t corners = (quadrilaterals) ? 4 : 6;
	MeshIndices *indices = new MeshIndices(type, FormatRu16, nx * ny * corners);
	for(uint32_t y = 0, k = 0; y < ny; y++) {
		for(uint32_t x = 0; x < nx; x++, k += corners) {
			uint32_t i0 = y * (nx + 1) + x, i1 = i0 + 1, i2 = i1 + nx + 1, i3 = i0 + nx + 1;
			if(quadrilaterals) indices->set(k, i0, i1, i2, i3);
			else {
				indices->set(k, i0, i1, i2);
				indices->set(k + 3, i2, i3, i0);
			}
		}
	}
	for(uint32_t i = 0; i < num_changes && indices->getSize(); i++) {
		uint32_t corner = next(data, size) % indices->getSize();
		indices->set(corner, next(data, size));
	}
	geometry.addAttribute(position, indices);
	if(texcoords) {
		MeshIndices *texcoord_indices = new MeshIndices(indices, 1);
		MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, num_positions, "texcoord", 0);
		for(uint32_t i = 0; i < num_positions; i++) texcoord->set(i, Vector2f((float)(i % 7), (float)(i % 3)));
		geometry.addAttribute(texcoord, texcoord_indices);
	}

	static Async *async = nullptr;
	if(pool && async == nullptr) {
		async = new Async();
		async->init(4, 1 << 20);
	}
	Array<MeshGeometry*> geometries;
	bool ret = MeshGraph::create(geometries, &geometry, max_attributes, max_primitives, nullptr, (pool) ? async : nullptr);
	if(!ret && geometries.size()) __builtin_trap();
	for(const MeshGeometry *g : geometries) {
		for(const MeshAttribute *attribute : g->getAttributes()) {
			const MeshIndices *list = attribute->getIndices();
			if(list == nullptr || !g->hasIndices(list)) __builtin_trap();
			for(uint32_t i = 0; i < list->getSize(); i++) {
				if(list->get(i) >= attribute->getSize()) __builtin_trap();
			}
		}
		for(const MeshGeometry *parent : { g->getParent0(), g->getParent1() }) {
			if(parent && parent->findChild(g) == Maxu32) __builtin_trap();
		}
	}
	for(MeshGeometry *g : geometries) delete g;
	return 0;
}
