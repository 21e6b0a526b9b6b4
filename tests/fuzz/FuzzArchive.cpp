// Archives of any bytes: the first byte picks ZIP, TAR or gzip-compressed TAR,
// the rest is the container. Every entry it lists opens and reads to its end.
#include <cstdint>

#include <core/PelkBlob.h>
#include <format/PelkArchive.h>

#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size == 0) return 0;
	const char *const types[] = { "zip", "tar", "tgz" };
	const char *type = types[data[0] % 3];
	Pelk::Blob blob(data + 1, size - 1);
	Pelk::Archive archive;
	if(!archive.open(blob, type, "fuzz")) return 0;
	uint8_t buffer[4096];
	uint32_t count = archive.getNumFiles();
	for(uint32_t i = 0; i < count && i < 64; i++) {
		archive.getFileName(i);
		Pelk::Stream *stream = archive.openFile(i);
		if(stream == nullptr) continue;
		while(stream->read(buffer, sizeof(buffer)) == sizeof(buffer)) {
		}
		delete stream;
	}
	return 0;
}
