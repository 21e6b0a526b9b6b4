// COLLADA text of any bytes, loaded from a stream named "fuzz.dae" (the
// format has no magic); what loads saves and loads again.
#include <core/PelkBlob.h>
#include <format/stream/PelkMeshDAE.h>

#include "FuzzMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Pelk::Blob blob(data, size);
	blob.setName("fuzz.dae");
	Pelk::Mesh mesh;
	if(!NorvaneFuzz::mesh_load(Pelk::mesh_stream_dae, blob, mesh, Pelk::Mesh::FlagNone)) return 0;
	Pelk::Blob saved;
	saved.setName("fuzz.dae");
	if(!NorvaneFuzz::mesh_save(Pelk::mesh_stream_dae, saved, mesh, Pelk::Mesh::FlagNone)) return 0;
	saved.seek(0);
	Pelk::Mesh again;
	if(!NorvaneFuzz::mesh_load(Pelk::mesh_stream_dae, saved, again, Pelk::Mesh::FlagNone)) __builtin_trap();
	return 0;
}
