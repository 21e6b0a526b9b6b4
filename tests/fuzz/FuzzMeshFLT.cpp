// OpenFlight records of any bytes; the format loads only.
#include <format/stream/PelkMeshFLT.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return NorvaneFuzz::mesh(Pelk::mesh_stream_flt, data, size);
}
