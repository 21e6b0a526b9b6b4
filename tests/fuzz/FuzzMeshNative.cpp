// Native .mesh files of any bytes: info and load never crash, hang or
// allocate what the bytes can't back, and what loads saves (in double and in
// single precision) and loads again.
#include <format/stream/PelkMeshMESH.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Pelk::Blob blob(data, size);
	Pelk::Mesh info;
	Pelk::mesh_stream_mesh.info(blob, info, Pelk::Mesh::FlagNone, nullptr);
	Pelk::Mesh::Flags flags = (size & 1) ? Pelk::Mesh::Flag32Bit : Pelk::Mesh::FlagNone;
	return NorvaneFuzz::mesh(Pelk::mesh_stream_mesh, data, size, flags);
}
