// glTF reader.
#include <core/PelkLog.h>

#include "PelkMeshGLTF.h"

namespace Pelk {

	MeshStreamGLTF mesh_stream_gltf;

	/*
	 */
	MeshStreamGLTF::MeshStreamGLTF() : MeshStream(FormatGLTF) {

	}

	MeshStreamGLTF::MeshStreamGLTF(bool) {

	}

	MeshStreamGLTF::~MeshStreamGLTF() {

	}

	MeshStream *MeshStreamGLTF::instance() const {
		return new MeshStreamGLTF(true);
	}

	Mesh::Basis MeshStreamGLTF::getBasis() const {
		return Mesh::BasisYUpRight;
	}

	/*
	 */
	bool MeshStreamGLTF::info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) {
		return load(stream, mesh, flags, async);
	}

	bool MeshStreamGLTF::load(Stream&, Mesh&, Mesh::Flags, Async*) {
		Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read file\n");
		return false;
	}

} // namespace Pelk
