// Draco bytes of any kind through meshtool's "drc" stream: what loads is a
// valid mesh geometry or a point cloud with positions.
#include <core/NorvaneBlob.h>

#include "Plugins.h"
#include "FuzzLog.h"

using namespace Norvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Blob blob(data, size);
	Mesh mesh;
	if(!MeshTool::plugin_drc.load(blob, mesh, Mesh::FlagNone, nullptr)) return 0;
	const MeshGeometry geometry = mesh.getGeometry(0);
	bool valid = (geometry.getNumIndices()) ? geometry.validate() : geometry.hasAttribute(MeshAttribute::TypePosition);
	if(!valid) __builtin_trap();
	return 0;
}
