// XML text of any bytes: parsed from an exact-size copy (no terminator), then,
// when it parses, saved in both forms and parsed again.
#include <cstdint>
#include <vector>

#include <core/PelkBlob.h>
#include <format/PelkXml.h>

#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size == 0) return 0;
	std::vector<char> text(data, data + size);
	Pelk::Xml xml;
	if(!xml.create(text.data(), text.size())) return 0;
	for(bool compact : { false, true }) {
		Pelk::Blob blob;
		if(!xml.save(blob, compact)) continue;
		// what we save must parse again
		Pelk::Xml again;
		if(!again.create((const char*)blob.getData(), blob.getSize())) __builtin_trap();
	}
	return 0;
}
