// Shader: the paths from a shader text, file or SPIR-V to the back end's
// compile, the per-thread GLSL compilers, and the process-wide macros,
// include texts and cache.
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <core/PelkSystem.h>
#include <format/shader/PelkShaderSpirv.h>
#include <format/shader/PelkSpirv.h>

#include "PelkCompiler.h"
#include "PelkShader.h"

namespace Pelk {

	namespace ShaderObject {

		// Ties the id of a device vendor to the macro that shader texts can test for it.
		struct Vendor {
			uint32_t id;
			const char *macro;
		};

		constexpr Vendor vendors[] = {
			{ 0x1002, "_AMD" },
			{ 0x106b, "_APPLE" },
			{ 0x10de, "_NVIDIA" },
			{ 0x13b5, "_ARM" },
			{ 0x5143, "_QUALCOMM" },
			{ 0x8086, "_INTEL" },
		};

		// a shader or a translator: both take the values through setters of the same names
		String format_macros(const char *format, va_list args) {
			// A null format means no macros and must not reach vformat(), which needs a format
			// string.
			if(format == nullptr) return String();
			return String::vformat(format, args);
		}

	} // namespace ShaderObject

	/*****************************************************************************\
	 *
	 * Shader
	 *
	\*****************************************************************************/

	Shader::Shader(uint32_t index) : PlatformBase(index) {
		// under the lock: the last shader's destructor deletes the compilers in one hold
		AtomicLock holder(lock);
		// Counts the living shaders, because the compilers are shared by them and belong to no
		// single one.
		counter++;
	}

	Shader::~Shader() {
		AtomicLock holder(lock);
		// The map owns its compilers through plain pointers, so each is deleted before the map is
		// emptied. A shader constructed later starts with an empty map, and compile_glsl() fills
		// it again on demand.
		if(--counter == 0) {
			for(auto it = compilers.begin(); it; ++it) {
				delete it->data;
			}
			compilers.clear();
		}
	}

	void Shader::clear() {
		// Resets the type only; shader_name and shader_macros keep the values of the last GLSL
		// compile.
		shader_type = TypeUnknown;
	}

	bool Shader::set_parameters(Shader *dst) const {
		// The copy runs from this shader into dst, and a null dst is reported as false rather than
		// asserted.
		if(dst == nullptr) return false;
		dst->setParameters(*this);
		return true;
	}

	bool Shader::set_parameters(ShaderSpirv *dst) const {
		if(dst == nullptr) return false;
		dst->setParameters(*this);
		return true;
	}

	void Shader::set_macros(State &state) {
		state.set_macro("_LINUX", "1");
		state.set_macro("__LINE__", "0");
	}

	void Shader::set_vendor(State &state, uint32_t vendor) {
		// The ids in the table are distinct, so at most one macro is added, and an unlisted vendor
		// leaves the state as it was.
		for(const ShaderObject::Vendor &entry : ShaderObject::vendors) {
			if(entry.id == vendor) state.set_macro(entry.macro, "1");
		}
	}

	/*****************************************************************************\
	 *
	 * Compiling from text
	 *
	\*****************************************************************************/

	bool Shader::compile_text(Type type, const char *src, uint32_t size, State &state, bool glsl) {
		// Every text path meets here. The preprocessor expands src into dest, and the same state
		// goes on to the compile step, since compile_glsl() later asks it which source and line an
		// offset in dest came from. A failed preprocess returns before any compile is tried.
		String dest;
		if(!preprocessor(src, size, dest, state, true, 0)) return false;
		// GLSL takes one more step: compile_glsl() turns the text into words and then calls the
		// compile() overload for words. Other texts go to the overload for strings.
		if(glsl) return compile_glsl(type, dest, state);
		return compile(type, dest, state);
	}

	bool Shader::load_text(const char *function, Type type, const char *name, const String &macros, const char **includes, uint32_t size, bool glsl) {
		Pelk::Source source;
		// one Error line: the source's own is not reached for a missing name
		if(name == nullptr || !Pelk::Source::isSource(name) || (Pelk::Source::getSize(name) <= MaxTextSize && !source.open(name, true, false))) {
			// A name measured above MaxTextSize does not end up here: the condition skips open()
			// for it, and the size test below reports it instead.
			Log::printf(Log::Error, "Shader::%s(): can't open \"%s\" file\n", function, name ? name : "");
			return false;
		}
		// a file is measured before it is opened, a stream of the callback once open
		if(Pelk::Source::getSize(name) > MaxTextSize || source.getSize() > MaxTextSize) {
			Log::printf(Log::Error, "Shader::%s(): \"%s\" file is larger than 256 MiB\n", function, name);
			return false;
		}
		// The state is built from the global one for this call, so the macros and includes given
		// here are set on it and not on global.
		State state(global);
		state.set_name(name);
		state.set_macros(macros.get());
		state.set_includes(includes, size);
		if(glsl) state.set_macro("PELK_GLSL", "1");
		set_macros(state);
		String text = source.gets();
		// text has to live until compile_text() returns, because only its pointer and length are
		// passed.
		return compile_text(type, text.get(), text.size(), state, glsl);
	}

	bool Shader::create_text(Type type, const char *src, const String &macros, const char **includes, uint32_t size, bool glsl) {
		State state(global);
		state.set_macros(macros.get());
		state.set_includes(includes, size);
		if(glsl) state.set_macro("PELK_GLSL", "1");
		set_macros(state);
		// strlen() below can't take null, so a null source is compiled as an empty text.
		if(src == nullptr) src = "";
		return compile_text(type, src, (uint32_t)strlen(src), state, glsl);
	}

	bool Shader::load(Type type, const char *name, const String &macros, const char **includes, uint32_t size) {
		// The function name is passed along only to make the error lines name the public method
		// that was called.
		return load_text("load", type, name, macros, includes, size, false);
	}

	bool Shader::create(Type type, const char *src, const String &macros, const char **includes, uint32_t size) {
		return create_text(type, src, macros, includes, size, false);
	}

	bool Shader::loadGLSL(Type type, const char *name, const String &macros, const char **includes, uint32_t size) {
		return load_text("loadGLSL", type, name, macros, includes, size, true);
	}

	bool Shader::createGLSL(Type type, const char *src, const String &macros, const char **includes, uint32_t size) {
		return create_text(type, src, macros, includes, size, true);
	}

	bool Shader::load(Type type, const char *name, const char *format, ...) {
		va_list args;
		va_start(args, format);
		String macros = ShaderObject::format_macros(format, args);
		va_end(args);
		// macros is a String, which selects the overload with include lists. A plain const char
		// pointer in its place would select this variadic form again and recurse without end. The
		// three variadic forms that follow rely on the same choice.
		return load(type, name, macros, nullptr, 0);
	}

	bool Shader::create(Type type, const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		String macros = ShaderObject::format_macros(format, args);
		va_end(args);
		return create(type, src, macros, nullptr, 0);
	}

	bool Shader::loadGLSL(Type type, const char *name, const char *format, ...) {
		va_list args;
		va_start(args, format);
		String macros = ShaderObject::format_macros(format, args);
		va_end(args);
		return loadGLSL(type, name, macros, nullptr, 0);
	}

	bool Shader::createGLSL(Type type, const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		String macros = ShaderObject::format_macros(format, args);
		va_end(args);
		return createGLSL(type, src, macros, nullptr, 0);
	}

	bool Shader::compile_glsl(Type type, const String &src, State &state) {
		// The GLSL compiler is given the stage as an argument, so the caller has to name a real
		// type.
		PELK_ASSERT(type > TypeUnknown, "Shader::compile_glsl(): invalid shader type");
		// Stored before compiling, so they describe the last attempt even when it fails, and the
		// error branch below can read the name.
		shader_name = state.get_name();
		shader_macros = state.get_macros(false);

		// the calling thread's compiler; compiling itself runs outside the lock
		Compiler *compiler = nullptr;
		{
			// The lock guards the map, not the compiler. The pointer stays valid after the lock is
			// released because this shader is itself counted, so the counter can't reach zero and
			// delete the compilers meanwhile. Threads running at the same time have different ids
			// and so never share a compiler.
			AtomicLock holder(lock);
			uint32_t thread = System::getThreadID();
			auto it = compilers.find(thread);
			if(it) {
				compiler = it->data;
			} else {
				// Made on the first GLSL compile of a thread and kept for its later ones, until
				// the last shader is destroyed.
				compiler = new Compiler();
				compilers.append(thread, compiler);
			}
		}

		String info = state.get_macros(true);
		// The start value lies beyond any text, so if the compiler reports no position the test
		// below fails and a message without a line is logged.
		uint32_t offset = Maxu32;
		if(compiler->compileGLSL(type, src.get(), info.get(), offset, Compiler::OptionNone)) {
			return compile(type, compiler->getWords(), state);
		}
		// The offset counts in the preprocessed text, and the message quotes from there to the end
		// of that line. For "int a = b;" and offset 8 it quotes "b;". An offset equal to the size
		// points at no character and takes the branches without a quote.
		if(offset < src.size()) {
			const char *begin = src.get() + offset;
			const char *end = begin;
			while(*end && *end != '\n') end++;
			String text(begin, (uint32_t)(end - begin));
			// The state translates the offset back to the source and line the user wrote, as
			// includes and macros have shifted the positions in src.
			String source = state.get_source(offset);
			Log::printf(Log::Error, "Shader::compile_glsl(): %s:%u: %s\n", source.get(), state.get_line(offset), text.get());
		} else if(!shader_name.empty()) {
			Log::printf(Log::Error, "Shader::compile_glsl(): can't compile \"%s\" shader\n", shader_name.get());
		} else {
			Log::printf(Log::Error, "Shader::compile_glsl(): can't compile shader\n");
		}
		// the macros the text was compiled with, for whoever looks closer
		if(!info.empty()) Log::printf(Log::Verbose, "Shader::compile_glsl(): macros %s", info.get());
		return false;
	}

	/*****************************************************************************\
	 *
	 * Compiling from SPIR-V
	 *
	\*****************************************************************************/

	// a module from outside passes the reader's checks (ids, definitions before
	// use, type nesting) before any back end sees it
	bool Shader::compile_spirv(Type type, const Array<uint32_t> &words, State &state) {
		// Used only for its checks: the back end receives the original words, and this object is
		// dropped on return.
		ShaderSpirv spirv;
		if(!spirv.load(words)) {
			// A refused module also resets the shader, unlike the failures in loadSPIRV() to open
			// or read a file, which return without touching it.
			clear();
			return false;
		}
		return compile(type, words, state);
	}

	bool Shader::loadSPIRV(Type type, const char *name) {
		// a file above the limit is refused before it is opened (a mapping reads it
		// in whole), a stream of the source callback once it is open
		const size_t max_size = (size_t)Spirv::MaxWords * 4;
		auto too_large = [&](size_t size) {
			if(size <= max_size) return false;
			// Words are 4 bytes and a MiB is 2^20 bytes, so shifting the word count by 18 gives
			// MiB: 2^18 words print as 1.
			Log::printf(Log::Error, "Shader::loadSPIRV(): \"%s\" file is larger than %u MiB\n", name, Spirv::MaxWords >> 18);
			return true;
		};
		// A null name skips the measuring and falls through to the "can't open" message below.
		if(name && too_large(Pelk::Source::getSize(name))) return false;
		Pelk::Source source;
		if(name == nullptr || !Pelk::Source::isSource(name) || !source.open(name, true, false)) {
			Log::printf(Log::Error, "Shader::loadSPIRV(): can't open \"%s\" file\n", name ? name : "");
			return false;
		}
		if(too_large(source.getSize())) return false;
		// The size limit has been checked by now, so the count fits 32 bits. The division keeps
		// whole words: 10 bytes give 2 words, and 8 bytes are read.
		uint32_t num_words = (uint32_t)(source.getSize() / 4);
		Array<uint32_t> words(num_words);
		// A short read is refused here, so a partly filled array is never parsed as a module.
		if(source.read(words.get(), (size_t)num_words * 4) != (size_t)num_words * 4) {
			Log::printf(Log::Error, "Shader::loadSPIRV(): can't read shader\n");
			return false;
		}
		State state(global);
		state.set_name(name);
		return compile_spirv(type, words, state);
	}

	bool Shader::createSPIRV(Type type, const Array<uint32_t> &words) {
		State state(global);
		return compile_spirv(type, words, state);
	}

	/*****************************************************************************\
	 *
	 * Global macros and include texts
	 *
	\*****************************************************************************/

	bool Shader::isMacro(const char *name) {
		// The global macros feed the State that each load and create builds for itself. A change
		// therefore reaches shaders compiled afterwards, while those already compiled stay as they
		// are.
		return global.is_macro(name);
	}

	bool Shader::setMacro(const char *name, int32_t value) {
		// The signed form writes a plain number, so 3 becomes "3".
		return global.set_macro(name, String::format("%d", value).get());
	}

	bool Shader::setMacro(const char *name, uint32_t value) {
		// The suffix keeps the value unsigned in the shader text: 3 becomes "3u".
		return global.set_macro(name, String::format("%uu", value).get());
	}

	bool Shader::setMacro(const char *name, const char *value) {
		return global.set_macro(name, value);
	}

	bool Shader::setMacros(const char *text) {
		return global.set_macros(text);
	}

	bool Shader::removeMacro(const char *name) {
		return global.remove_macro(name);
	}

	void Shader::clearMacros() {
		global.clear_macros();
	}

	bool Shader::isInclude(const char *name) {
		// The include texts share one lock with the shader counter and the compiler map.
		AtomicLock holder(lock);
		return (bool)includes.find(name);
	}

	bool Shader::setInclude(const char *name, const String &text) {
		AtomicLock holder(lock);
		includes.append(String(name), text);
		return true;
	}

	bool Shader::removeInclude(const char *name) {
		AtomicLock holder(lock);
		return includes.remove(name);
	}

	void Shader::clearIncludes() {
		AtomicLock holder(lock);
		includes.clear();
	}

	/*****************************************************************************\
	 *
	 * Cache
	 *
	\*****************************************************************************/

	bool Shader::hasCache() {
		return cache.isOpened();
	}

	bool Shader::setCache(const char *name) {
		return cache.open(name);
	}

	bool Shader::loadCache(const String &key, Stream &stream) {
		return cache.load(key, stream);
	}

	bool Shader::saveCache(const String &key, Stream &stream) {
		return cache.save(key, stream, true);
	}

	void Shader::clearCache() {
		cache.clear();
	}

	/*****************************************************************************\
	 *
	 * Preprocessing without a shader object
	 *
	\*****************************************************************************/

	String Shader::preprocessor(const char *src, const String &macros, const char **includes, uint32_t size) {
		Array<Pragma> pragmas;
		return preprocessor(src, pragmas, macros, includes, size);
	}

	String Shader::preprocessor(const char *src, Array<Pragma> &pragmas, const String &macros, const char **includes, uint32_t size) {
		State state(global);
		state.set_macros(macros.get());
		state.set_includes(includes, size);
		String dest;
		if(!preprocessor(src ? src : "", dest, state, true)) return String();
		pragmas = state.pragmas;
		return dest;
	}

	String Shader::preprocessor(const char *src, const char *format, ...) {
		va_list args;
		va_start(args, format);
		String macros = ShaderObject::format_macros(format, args);
		va_end(args);
		return preprocessor(src, macros, nullptr, 0);
	}

} // namespace Pelk
