// Shader building of kernels, pipelines and traversals: a new shader object
// of the back end runs one load or create operation and, when it succeeds,
// is added to its owner as owned; a failed one is deleted and the owner keeps
// its previous shaders. Owner gives create_stage_shader(type) (the back end's
// create_shader, null in the base) and add_stage_shader(shader), and makes
// this class its friend.
#pragma once

#include <cstdarg>

#include "PelkShader.h"

namespace Pelk {

	/// The macro text of a printf-style format and its arguments; empty for a null format.
	inline String format_stage_macros(const char *format, va_list args) {
		return (format) ? String::vformat(format, args) : String();
	}

	template <class Owner> class StageShaders {
	public:
		using Type = ShaderType::Type;

		/// The macros formatted printf-style from format (none for null).
		__attribute__((format(printf, 4, 5))) bool loadShader(Type type, const char *name, const char *format = nullptr, ...) {
			va_list args;
			va_start(args, format);
			bool ret = vbuild(type, Load, name, format, args);
			va_end(args);
			return ret;
		}
		__attribute__((format(printf, 4, 5))) bool loadShaderGLSL(Type type, const char *name, const char *format = nullptr, ...) {
			va_list args;
			va_start(args, format);
			bool ret = vbuild(type, LoadGLSL, name, format, args);
			va_end(args);
			return ret;
		}
		__attribute__((format(printf, 4, 5))) bool createShader(Type type, const char *src, const char *format = nullptr, ...) {
			va_list args;
			va_start(args, format);
			bool ret = vbuild(type, Create, src, format, args);
			va_end(args);
			return ret;
		}
		__attribute__((format(printf, 4, 5))) bool createShaderGLSL(Type type, const char *src, const char *format = nullptr, ...) {
			va_list args;
			va_start(args, format);
			bool ret = vbuild(type, CreateGLSL, src, format, args);
			va_end(args);
			return ret;
		}

		bool loadShader(Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0) { return build(type, Load, name, macros, includes, size); }
		bool loadShaderGLSL(Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0) { return build(type, LoadGLSL, name, macros, includes, size); }
		bool createShader(Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0) { return build(type, Create, src, macros, includes, size); }
		bool createShaderGLSL(Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0) { return build(type, CreateGLSL, src, macros, includes, size); }

		bool loadShaderSPIRV(Type type, const char *name) {
			return run(type, [&](Shader *shader) { return shader->loadSPIRV(type, name); });
		}
		bool createShaderSPIRV(Type type, const Array<uint32_t> &data) {
			return run(type, [&](Shader *shader) { return shader->createSPIRV(type, data); });
		}

	protected:
		enum Source : uint32_t { Load, LoadGLSL, Create, CreateGLSL };

		bool build(Type type, Source source, const char *text, const String &macros, const char **includes, uint32_t size) {
			return run(type, [&](Shader *shader) {
				switch(source) {
					case Load: return shader->load(type, text, macros, includes, size);
					case LoadGLSL: return shader->loadGLSL(type, text, macros, includes, size);
					case Create: return shader->create(type, text, macros, includes, size);
					case CreateGLSL: return shader->createGLSL(type, text, macros, includes, size);
				}
				return false;
			});
		}
		bool vbuild(Type type, Source source, const char *text, const char *format, va_list args) {
			// macro texts are short: room for 64 characters inline
			StringStack<64> macros(format_stage_macros(format, args));
			return build(type, source, text, macros, nullptr, 0);
		}

	private:
		template <class Operation> bool run(Type type, Operation &&operation) {
			Owner &owner = static_cast<Owner&>(*this);
			Shader *shader = owner.create_stage_shader(type);
			if(shader == nullptr) return false;
			if(!operation(shader)) {
				delete shader;
				return false;
			}
			// a shader the owner refuses (a stage it has no slot for) is not leaked
			if(!owner.add_stage_shader(shader)) {
				delete shader;
				return false;
			}
			return true;
		}
	};

} // namespace Pelk
