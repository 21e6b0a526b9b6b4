// Shader preprocessor over any bytes: the input holds, separated by zero
// bytes, a macro list, the texts of the include files "a.glsl" and
// "b.glsl" (served by the source-open callback; other names open empty),
// the main text, preprocessed with macro expansion, and the text of the
// include file "c.glsl", which may hold zero bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <foundation/PelkShader.h>

#include "FuzzLog.h"

namespace {

	std::string fuzz_includes[3];
	const char *fuzz_names[3] = { "a.glsl", "b.glsl", "c.glsl" };

	Pelk::Stream *open_include(const char *name, void *) {
		Pelk::Blob *blob = new Pelk::Blob();
		for(uint32_t i = 0; i < 3; i++) {
			if(strcmp(name, fuzz_names[i]) == 0 && !fuzz_includes[i].empty()) {
				blob->write(fuzz_includes[i].data(), fuzz_includes[i].size());
				blob->seek(0);
			}
		}
		return blob;
	}

	bool is_include(const char *name, void *) {
		for(const char *include : fuzz_names) {
			if(strcmp(name, include) == 0) return true;
		}
		return false;
	}

	// the next part up to a zero byte or the end
	std::string next_part(const uint8_t *&data, const uint8_t *end) {
		const uint8_t *zero = (const uint8_t*)memchr(data, 0, (size_t)(end - data));
		const uint8_t *stop = (zero) ? zero : end;
		std::string ret((const char*)data, (size_t)(stop - data));
		data = (zero) ? zero + 1 : end;
		return ret;
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	static const bool installed = (Pelk::Source::setCallback(open_include, is_include, nullptr), true);
	(void)installed;
	const uint8_t *end = data + size;
	std::string macros = next_part(data, end);
	fuzz_includes[0] = next_part(data, end);
	fuzz_includes[1] = next_part(data, end);
	std::string text = next_part(data, end);
	fuzz_includes[2].assign((const char*)data, (size_t)(end - data));
	Pelk::Array<Pelk::Shader::Pragma> pragmas;
	Pelk::String result = Pelk::Shader::preprocessor(text.c_str(), pragmas, Pelk::String(macros.c_str()));
	// expansion is bounded by the output budget
	if(result.size() > Pelk::Shader::State::MaxExpansion + text.size() * 2 + 65536) __builtin_trap();
	return 0;
}
