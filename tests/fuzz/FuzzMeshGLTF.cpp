// glTF of any bytes, as one nameless stream: JSON text (its buffers and images
// in data URIs) or, by the magic, the binary container. What loads is saved
// and must load again once the writer saves it.
#include <cstdint>

#include <format/stream/PelkMeshGLTF.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	return NorvaneFuzz::mesh(Pelk::mesh_stream_gltf, data, size);
}
