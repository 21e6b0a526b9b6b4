// JSON text of any bytes: parsed from an exact-size copy (no terminator), then,
// when it parses, saved in both forms and parsed again.
#include <cstdint>
#include <cstring>
#include <vector>

#include <core/PelkBlob.h>
#include <format/PelkJson.h>

#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size == 0) return 0;
	std::vector<char> text(data, data + size);
	Pelk::Json json;
	if(!json.create(text.data(), text.size())) return 0;
	for(bool compact : { false, true }) {
		Pelk::Blob blob;
		if(!json.save(blob, compact)) continue;
		// what we save must parse again
		Pelk::Json again;
		if(!again.create((const char*)blob.getData(), blob.getSize())) __builtin_trap();
	}
	json.getChild("a/b/../c");
	return 0;
}
