// Shader cache over any bytes as its file: opened, every key the input may
// name checked and loaded, then one blob saved, which rewrites the header.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <core/PelkBlob.h>
#include <foundation/PelkShader.h>

#include "FuzzLog.h"

namespace {

	// runs of 1 to 32 printable bytes: the keys a header may hold
	std::vector<std::string> candidate_keys(const uint8_t *data, size_t size) {
		std::vector<std::string> ret = { "key0", "key1", "pipeline" };
		std::string run;
		for(size_t i = 0; i <= size && ret.size() < 64; i++) {
			if(i < size && data[i] >= 0x20 && data[i] < 0x7f) {
				run += (char)data[i];
				continue;
			}
			if(!run.empty() && run.size() <= 32) ret.push_back(run);
			run.clear();
		}
		return ret;
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	static const std::string path = "/tmp/norvane-fuzz-shader-cache-" + std::to_string(getpid());
	FILE *file = fopen(path.c_str(), "wb");
	if(file == nullptr) return 0;
	fwrite(data, 1, size, file);
	fclose(file);
	if(Pelk::Shader::setCache(path.c_str())) {
		for(const std::string &key : candidate_keys(data, size)) {
			Pelk::String name(key.c_str());
			Pelk::Shader::cache.check(name);
			Pelk::Blob blob;
			Pelk::Shader::loadCache(name, blob);
		}
		Pelk::Blob blob;
		blob.puts("saved blob");
		blob.seek(0);
		Pelk::Shader::saveCache(Pelk::String("fuzz"), blob);
	}
	Pelk::Shader::clearCache();
	unlink(path.c_str());
	return 0;
}
