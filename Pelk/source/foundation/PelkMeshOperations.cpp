// Whole-mesh operations: geometry operations over every candidate geometry,
// and the restructuring of the mesh as a whole.
#include <core/PelkLog.h>

#include "PelkMesh.h"
#include "PelkMeshGeometry.h"
#include "PelkMeshNode.h"

namespace Pelk {

	static bool not_implemented(const char *func) {
		Log::printf(Log::Error, "Mesh::%s(): is not implemented\n", func);
		return false;
	}

	bool Mesh::createBounds(bool force, Async *async) { (void)force, (void)async; return not_implemented("createBounds"); }
	bool Mesh::createBasis(float32_t angle, bool force, Async *async) { (void)angle, (void)force, (void)async; return not_implemented("createBasis"); }
	bool Mesh::createNormals(float32_t angle, bool force, Async *async) { (void)angle, (void)force, (void)async; return not_implemented("createNormals"); }
	bool Mesh::createTangents(bool force, Async *async) { (void)force, (void)async; return not_implemented("createTangents"); }
	bool Mesh::createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force, Async *async) { (void)max_attributes, (void)max_primitives, (void)force, (void)async; return not_implemented("createIslands"); }
	bool Mesh::optimizeIndices(uint32_t cache, bool transparent, Async *async) { (void)cache, (void)transparent, (void)async; return not_implemented("optimizeIndices"); }
	bool Mesh::optimizeAttributes(Async *async) { (void)async; return not_implemented("optimizeAttributes"); }
	void Mesh::optimizeMaterials() { not_implemented("optimizeMaterials"); }
	void Mesh::optimizeAnimations(float32_t threshold) { (void)threshold; not_implemented("optimizeAnimations"); }
	bool Mesh::optimizeWinding(bool counterwise) { (void)counterwise; return not_implemented("optimizeWinding"); }
	bool Mesh::optimizeOrder() { return not_implemented("optimizeOrder"); }
	void Mesh::optimizeGeometries(float32_t threshold, uint32_t depth) { (void)threshold, (void)depth; not_implemented("optimizeGeometries"); }
	void Mesh::mergeGeometries() { not_implemented("mergeGeometries"); }
	bool Mesh::packAttributes(bool remove) { (void)remove; return not_implemented("packAttributes"); }
	bool Mesh::unpackAttributes(bool remove) { (void)remove; return not_implemented("unpackAttributes"); }

	void Mesh::set_index(MeshNode *node, uint32_t &node_index, uint32_t &geometry_index) { (void)node, (void)node_index, (void)geometry_index; }

} // namespace Pelk
