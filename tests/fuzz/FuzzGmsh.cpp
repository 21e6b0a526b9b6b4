// Gmsh text or binary of any bytes through meshtool's "msh" stream; what
// loads saves and loads again, unless a position is not finite (the text
// form has no such numbers).
#include <cmath>

#include <core/NorvaneBlob.h>

#include "Plugins.h"
#include "FuzzLog.h"

using namespace Norvane;

static bool finite(const Mesh &mesh) {
	for(const MeshGeometry &geometry : mesh.getGeometries()) {
		const MeshAttribute position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		if(!position) continue;
		const float *values = (const float*)position.getData();
		for(uint32_t i = 0; i < position.getSize() * 3; i++) {
			if(!std::isfinite(values[i])) return false;
		}
	}
	return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Blob blob(data, size);
	Mesh mesh;
	if(!MeshTool::plugin_msh.load(blob, mesh, Mesh::FlagNone, nullptr)) return 0;
	Blob saved;
	if(!MeshTool::plugin_msh.save(saved, mesh, Mesh::FlagNone)) __builtin_trap();
	saved.seek(0);
	Mesh again;
	if(!MeshTool::plugin_msh.load(saved, again, Mesh::FlagNone, nullptr) && finite(mesh)) __builtin_trap();
	return 0;
}
