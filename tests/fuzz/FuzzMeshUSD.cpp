// USD stages of any bytes through Mesh::load, as a nameless stream found by
// its first bytes, so that the prim handlers meet odd values the layer parser
// lets through. No file is ever opened: the Source hooks refuse every name.
// What loads saves as text and loads again.
#include <cstring>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <foundation/PelkMesh.h>

#include "FuzzLog.h"
#include "FuzzNoFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	static NorvaneFuzz::NoFiles no_files;
	// text stages only: the other formats found by their magic have targets of their own
	if(size < 4 || memcmp(data, "#usd", 4) != 0) return 0;
	Pelk::Blob blob(data, size);
	Pelk::Mesh mesh;
	if(!mesh.load(blob)) return 0;
	Pelk::Blob saved("fuzz.usda");
	if(!mesh.save(saved)) return 0;
	saved.seek(0);
	Pelk::Mesh again;
	if(!again.load(saved)) __builtin_trap();
	return 0;
}
