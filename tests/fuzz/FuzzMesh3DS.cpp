// 3DS chunk trees of any bytes; the format only loads.
#include <format/stream/PelkMesh3DS.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return NorvaneFuzz::mesh(Pelk::mesh_stream_3ds, data, size);
}
