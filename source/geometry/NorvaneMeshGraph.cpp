// Public cluster graph: forwards to the cluster graph of the implementation layer.
#include <geometry/NorvaneMeshGraph.h>
#include <geometry/PelkMeshGraph.h>

#include <core/NorvaneFunctionPelk.h>
#include <format/NorvaneMeshPelk.h>

namespace Norvane {

	bool MeshGraph::create(Mesh &dest, Mesh &src, uint32_t max_attributes, uint32_t max_primitives, const ProgressCallback *func, Async *async) {
		ProgressBridge progress(func);
		// a handle without an object reads as an empty mesh
		Pelk::Mesh *src_mesh = meshPL(src);
		Pelk::Mesh empty;
		return Pelk::MeshGraph::create(meshPL(dest), (src_mesh) ? src_mesh : &empty, max_attributes, max_primitives, progress.get(), meshAsync(async));
	}

	bool MeshGraph::create(Array<MeshGeometry> &dest, MeshGeometry &src, uint32_t max_attributes, uint32_t max_primitives, const ProgressCallback *func, Async *async) {
		dest.clear();
		ProgressBridge progress(func);
		Pelk::Array<Pelk::MeshGeometry*> geometries;
		if(!Pelk::MeshGraph::create(geometries, meshPL(src), max_attributes, max_primitives, progress.get(), meshAsync(async))) return false;
		dest.resize(geometries.size());
		for(uint32_t i = 0; i < geometries.size(); i++) dest[i] = MeshGeometryImpl::NR(geometries[i]);
		return true;
	}

} // namespace Norvane
