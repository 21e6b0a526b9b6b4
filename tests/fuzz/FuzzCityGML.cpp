// CityGML text of any bytes through meshtool's reader, on a blob.
#include <cstdint>

#include <core/NorvaneBlob.h>
#include <format/NorvaneMesh.h>

#include "MeshStreamGML.h"

#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Norvane::Blob blob(data, size);
	Norvane::Mesh mesh;
	MeshTool::MeshStreamGML::Reader reader;
	reader.load(blob, mesh);
	return 0;
}
