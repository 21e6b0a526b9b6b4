// The unit square of the mesh writer tests: four corners in two triangles, or
// one quadrilateral or tetrahedron.
#pragma once

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>

namespace NorvaneTestMesh {

	/// A geometry of the square's corners, linked to node when given.
	inline Pelk::MeshGeometry *squareGeometry(Pelk::Mesh &mesh, Pelk::MeshNode *node, const char *name, Pelk::MeshIndices::Type type = Pelk::MeshIndices::TypeTriangle) {
		using namespace Pelk;
		MeshGeometry *geometry = new MeshGeometry(&mesh, name);
		MeshIndices *indices = nullptr;
		if(type == MeshIndices::TypeQuadrilateral || type == MeshIndices::TypeTetrahedron) {
			indices = new MeshIndices(type, FormatRu16, 4);
			indices->set(0, 0, 1, 2, 3);
		} else {
			indices = new MeshIndices(type, FormatRu16, 6);
			indices->set(0, 0, 1, 2);
			indices->set(3, 0, 2, 3);
		}
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 4);
		const Vector3f corners[4] = { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) };
		for(uint32_t i = 0; i < 4; i++) position->set(i, corners[i]);
		geometry->addAttribute(position, indices);
		if(node) node->addGeometry(geometry);
		return geometry;
	}

} // namespace NorvaneTestMesh
