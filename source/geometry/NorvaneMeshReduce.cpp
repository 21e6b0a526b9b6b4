// Public mesh reduction: forwards to the reducer of the implementation layer.
#include <geometry/NorvaneMeshReduce.h>
#include <geometry/PelkMeshReduce.h>

#include <core/NorvaneFunctionPelk.h>
#include <format/NorvaneMeshPelk.h>

namespace Norvane {

	bool MeshReduce::collapse(Mesh &dest, const Mesh &src, float32_t ratio, float32_t threshold, const ProgressCallback *func) {
		ProgressBridge progress(func);
		// a handle without an object reads as an empty mesh
		const Pelk::Mesh *src_mesh = meshPL(src);
		Pelk::Mesh empty;
		return Pelk::MeshReduce::collapse(meshPL(dest), (src_mesh) ? src_mesh : &empty, ratio, threshold, progress.get(), nullptr);
	}

	bool MeshReduce::collapse(MeshGeometry &dest, const MeshGeometry &src, float32_t ratio, float32_t threshold, const ProgressCallback *func, uint32_t position) {
		ProgressBridge progress(func);
		const Pelk::MeshGeometry *src_geometry = meshPL(src);
		Pelk::MeshGeometry empty;
		return Pelk::MeshReduce::collapse(meshPL(dest), (src_geometry) ? src_geometry : &empty, ratio, threshold, progress.get(), position, nullptr);
	}

} // namespace Norvane
