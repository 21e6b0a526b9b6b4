// USD text save: Xform prims for nodes, Mesh prims for geometries, shared
// geometries as class prims with instances, and the number text.
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	const char *const MeshStreamUSD::attribute_names[MeshAttribute::NumTypes] = {};
	const Pelk::Format MeshStreamUSD::attribute_formats[MeshAttribute::NumTypes] = {};

	bool MeshStreamUSD::save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) {
		(void)stream;
		(void)mesh;
		(void)flags;
		return false;
	}

	bool MeshStreamUSD::save_node(Stream &stream, const MeshNode *node, const String &indent) {
		(void)stream;
		(void)node;
		(void)indent;
		return false;
	}

	bool MeshStreamUSD::save_geometry(Stream &stream, const MeshGeometry *geometry, const String &indent) {
		(void)stream;
		(void)geometry;
		(void)indent;
		return false;
	}

	void MeshStreamUSD::save_scalarf(String &dest, float32_t value) { (void)dest; (void)value; }
	void MeshStreamUSD::save_scalard(String &dest, float64_t value) { (void)dest; (void)value; }
	void MeshStreamUSD::save_vector2f(String &dest, const Vector2f &value) { (void)dest; (void)value; }
	void MeshStreamUSD::save_vector3f(String &dest, const Vector3f &value) { (void)dest; (void)value; }
	void MeshStreamUSD::save_vector3d(String &dest, const Vector3d &value) { (void)dest; (void)value; }
	void MeshStreamUSD::save_vector4f(String &dest, const Vector4f &value) { (void)dest; (void)value; }
	void MeshStreamUSD::save_vector4d(String &dest, const Vector4d &value) { (void)dest; (void)value; }
	void MeshStreamUSD::save_matrix4x3f(String &dest, const Matrix4x3f &value) { (void)dest; (void)value; }
	void MeshStreamUSD::save_matrix4x3d(String &dest, const Matrix4x3d &value) { (void)dest; (void)value; }

} // namespace Pelk
