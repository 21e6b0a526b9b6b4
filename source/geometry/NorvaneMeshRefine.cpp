// Public subdivision: forwards to the implementation layer.
#include <geometry/NorvaneMeshRefine.h>
#include <geometry/PelkMeshRefine.h>

#include <format/NorvaneMeshPelk.h>

namespace Norvane {

	bool MeshRefine::subdiv(Mesh &dest, const Mesh &src, uint32_t steps) {
		// a handle without an object reads as an empty mesh
		const Pelk::Mesh *src_mesh = meshPL(src);
		Pelk::Mesh empty;
		return Pelk::MeshRefine::subdiv(meshPL(dest), (src_mesh) ? src_mesh : &empty, steps);
	}

	bool MeshRefine::subdiv(MeshGeometry &dest, const MeshGeometry &src, uint32_t steps, uint32_t position) {
		const Pelk::MeshGeometry *src_geometry = meshPL(src);
		Pelk::MeshGeometry empty;
		return Pelk::MeshRefine::subdiv(meshPL(dest), (src_geometry) ? src_geometry : &empty, steps, position);
	}

} // namespace Norvane
