// Offline shader compiler: the words of the last compile and their
// translations; the translator made for a call is deleted on every path.
#include <memory>
#include <new>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkShaderCompiler.h"

namespace Pelk {

	ShaderCompiler::ShaderCompiler() : Shader(Maxu32) {
	}

	ShaderCompiler::~ShaderCompiler() {
		flags = ShaderSpirv::FlagNone;
		opcodes.clear();
	}

	// The writer flags go back to FlagNone together with the words, so flags set before a clear()
	// must be set again before getSource().
	void ShaderCompiler::clear() {
		flags = ShaderSpirv::FlagNone;
		opcodes.clear();
	}

	// Nothing is written to the stream, yet the call counts as a success.
	bool ShaderCompiler::saveState(Stream&) const {
		return true;
	}

	bool ShaderCompiler::compile(Type, const String&, State&) {
		Log::printf(Log::Error, "ShaderCompiler::compile(): unknown platform\n");
		return false;
	}

	bool ShaderCompiler::compile(Type type, const Array<uint32_t> &words, State&) {
		shader_type = type;
		// The caller may pass this object's own words, which getOpcodes() hands out by reference;
		// copying the array onto itself is skipped.
		if(&words != &opcodes) opcodes.copy(words.get(), words.size());
		return true;
	}

	bool ShaderCompiler::getBinary(Stream &stream, const char *format) const {
		PELK_ASSERT(isCreated(), "ShaderCompiler::getBinary(): shader is not created");
		size_t size = (size_t)opcodes.size() * sizeof(uint32_t);
		// Without a format no translator is made, and a short write is a failure: three words must
		// write 12 bytes.
		if(format == nullptr) return (stream.write(opcodes.get(), size) == size);
		std::unique_ptr<ShaderSpirv> spirv(ShaderSpirv::get(format));
		// The order matters: the null test comes first because an unknown format gives no
		// translator, then the binding parameters go in, which load() needs already set.
		if(!spirv || !set_parameters(spirv.get()) || !spirv->load(opcodes)) {
			Log::printf(Log::Error, "ShaderCompiler::writeOpcodes(): can't load %s shader\n", format);
			return false;
		}
		const Array<uint32_t> &words = spirv->getOpcodes();
		size = (size_t)words.size() * sizeof(uint32_t);
		return (stream.write(words.get(), size) == size);
	}

	String ShaderCompiler::getSource(const char *format) const {
		PELK_ASSERT(isCreated(), "ShaderCompiler::getSource(): shader is not created");
		// A null format is passed on to the lookup here, while getBinary() takes it as "no
		// translation".
		std::unique_ptr<ShaderSpirv> spirv(ShaderSpirv::get(format));
		if(!spirv || !set_parameters(spirv.get()) || !spirv->load(opcodes)) {
			Log::printf(Log::Error, "ShaderCompiler::getSource(): can't load shader\n");
			return String();
		}
		spirv->setFlags(flags);
		// the writers' texts and arrays throw when memory runs out
		try {
			ArrayFailureScope failures;
			return spirv->getSource();
		} catch(const std::bad_alloc&) {
			Log::printf(Log::Error, "ShaderCompiler::getSource(): out of memory\n");
			return String();
		}
	}

} // namespace Pelk
