// Public tetrahedral solids: forwards to the solid generation of the
// implementation layer.
#include <geometry/NorvaneMeshSolid.h>
#include <geometry/PelkMeshSolid.h>

#include <core/NorvaneFunctionPelk.h>
#include <format/NorvaneMeshPelk.h>

namespace Norvane {

	bool MeshSolid::create(Mesh &dest, const Mesh &src, float32_t ratio, float32_t threshold, const ProgressCallback *func) {
		ProgressBridge progress(func);
		// a handle without an object reads as an empty mesh
		const Pelk::Mesh *src_mesh = meshPL(src);
		Pelk::Mesh empty;
		return Pelk::MeshSolid::create(meshPL(dest), (src_mesh) ? src_mesh : &empty, ratio, threshold, progress.get());
	}

	bool MeshSolid::create(MeshGeometry &dest, const MeshGeometry &src, float32_t ratio, float32_t threshold, const ProgressCallback *func, uint32_t position) {
		ProgressBridge progress(func);
		const Pelk::MeshGeometry *src_geometry = meshPL(src);
		Pelk::MeshGeometry empty;
		return Pelk::MeshSolid::create(meshPL(dest), (src_geometry) ? src_geometry : &empty, ratio, threshold, progress.get(), position);
	}

} // namespace Norvane
