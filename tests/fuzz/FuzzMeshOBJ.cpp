// OBJ text of any bytes; what loads saves and loads again.
#include <format/stream/PelkMeshOBJ.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return NorvaneFuzz::mesh(Pelk::mesh_stream_obj, data, size);
}
