// PLY text or binary of any bytes; the reader only loads.
#include <format/stream/PelkMeshPLY.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return NorvaneFuzz::mesh(Pelk::mesh_stream_ply, data, size);
}
