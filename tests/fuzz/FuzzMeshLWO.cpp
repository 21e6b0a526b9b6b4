// LightWave objects of any bytes: loading must fail cleanly or give a mesh.
#include <format/stream/PelkMeshLWO.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return NorvaneFuzz::mesh(Pelk::mesh_stream_lwo, data, size);
}
