// The grid of the mesh writer benchmarks: 1001 x 501 vertices with normals and
// texture coordinates, two triangles per cell in one shared 32-bit index buffer,
// already in the Y-up basis of the formats so that saves take no converted copy.
#pragma once

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>

namespace NorvaneBench {

	/// The grid's mesh; with a node named "grid" holding the geometry when node is set.
	inline Pelk::Mesh *createGridMesh(bool node) {
		using namespace Pelk;
		const uint32_t w = 1001, h = 501;
		Mesh *ret = new Mesh();
		ret->setBasis(Mesh::BasisYUpRight);
		MeshGeometry *geometry = new MeshGeometry(ret, "grid");
		if(node) (new MeshNode(ret, "grid"))->addGeometry(geometry);
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (w - 1) * (h - 1) * 6);
		uint32_t *index = (uint32_t*)indices->getData();
		for(uint32_t y = 0; y + 1 < h; y++) {
			for(uint32_t x = 0; x + 1 < w; x++) {
				uint32_t a = y * w + x, b = a + 1, c = a + w, d = c + 1;
				*index++ = a; *index++ = b; *index++ = c;
				*index++ = b; *index++ = d; *index++ = c;
			}
		}
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, w * h);
		MeshAttribute *normal = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, w * h);
		MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, w * h);
		for(uint32_t y = 0; y < h; y++) {
			for(uint32_t x = 0; x < w; x++) {
				uint32_t i = y * w + x;
				position->set<Vector3f>(i, Vector3f((float)x * 0.01f, (float)y * 0.01f, (float)((x * y) % 7) * 0.001f));
				normal->set<Vector3f>(i, Vector3f(0.0f, 0.0f, 1.0f));
				texcoord->set<Vector2f>(i, Vector2f((float)x / (float)(w - 1), (float)y / (float)(h - 1)));
			}
		}
		geometry->addAttribute(position, indices);
		geometry->addAttribute(normal, indices);
		geometry->addAttribute(texcoord, indices);
		return ret;
	}

} // namespace NorvaneBench
