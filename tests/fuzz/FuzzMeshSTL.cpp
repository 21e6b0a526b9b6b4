// STL text or binary of any bytes; what loads saves as text and loads again.
#include <format/stream/PelkMeshSTL.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return NorvaneFuzz::mesh(Pelk::mesh_stream_stl, data, size);
}
