// Draco bytes of any kind through meshtool's "drc" stream.
#include <core/NorvaneBlob.h>

#include "Plugins.h"
#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Norvane::Blob blob(data, size);
	Norvane::Mesh mesh;
	if(MeshTool::plugin_drc.load(blob, mesh, Norvane::Mesh::FlagNone, nullptr) && !mesh.getGeometry(0).validate()) __builtin_trap();
	return 0;
}
