// Gmsh meshes ("msh", no magic): reads version 2.2 ASCII and 4.1 binary,
// writes 2.2 ASCII. Lines, triangles, quadrangles and tetrahedra over one
// position attribute; tags and other sections are not kept.
#pragma once

#include <format/NorvaneMesh.h>

namespace MeshTool {

	class MeshStreamGMSH : public Norvane::MeshStream {
	public:
		MeshStreamGMSH();

		bool load(Norvane::Stream &stream, Norvane::Mesh &mesh, Norvane::Mesh::Flags flags, Norvane::Async *async) override;
		bool save(Norvane::Stream &stream, const Norvane::Mesh &mesh, Norvane::Mesh::Flags flags) override;
	};

} // namespace MeshTool
