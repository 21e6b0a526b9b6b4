// glTF 2.0 writer.
#include <core/PelkLog.h>

#include "PelkMeshGLTF.h"

namespace Pelk {

	bool MeshStreamGLTF::save(Stream&, const Mesh&, Mesh::Flags) {
		Log::printf(Log::Error, "MeshStreamGLTF::save(): can't write file\n");
		return false;
	}

} // namespace Pelk
