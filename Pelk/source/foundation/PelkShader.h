// Shader objects: the abstract base of every back end's shader, with the
// preprocessing State of one compile, the text preprocessor, the per-thread
// GLSL compilers and the process-wide macros, include texts and cache.
//
// A compile copies the global State, adds the caller's macros and includes
// and the back end's predefined macros, preprocesses the text and hands it
// (or the SPIR-V words the GLSL compiler makes of it) to the back end.
#pragma once

#include <cstdarg>

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkCache.h>
#include <core/PelkMap.h>
#include <core/PelkSet.h>
#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkShaderType.h"

namespace Pelk {

	class Compiler;
	class ShaderSpirv;
	class Stream;

	class Shader : public PlatformBase, public ShaderType, public ShaderParameters {
	public:
		/// Replacement text without comments; parameter names of a function-like
		/// macro, the last one may be "...".
		struct Macro {
			String value;
			Array<String> arguments;
			Map<String, uint32_t> parameters;	// the position of each argument name
		};

		/// A "pragma" directive: its name and its macro-expanded arguments.
		struct Pragma {
			String name;
			Array<String> arguments;
		};

		/// One preprocessed file or text: where its output starts and how long
		/// it is (nested includes included), and per input line the output
		/// offset, relative to the source's start, at which the line begins.
		struct Source {
			String name;
			uint32_t offset = 0;
			uint32_t length = 0;
			Array<uint32_t> lines;
			Array<uint32_t> offsets;
		};

		/// Names of the macros whose expansion is in progress.
		using Stack = ArrayStack<String, 16>;

		/// The working state of one preprocessing and compile.
		class State {
		public:
			// macros

			/// The list of macros as text; info leaves out the multi-line ones and ends in a newline.
			String get_macros(bool info) const;
			bool is_macro(const char *name) const;
			const Macro &get_macro(const char *name) const;
			bool remove_macro(const char *name);
			void clear_macros();
			/// The name may carry a parameter list.
			bool set_macro(const char *name, const char *value);
			/// "A=1;B;C(x,y)=x+y"; "\;" writes a semicolon into a value.
			bool set_macros(const char *text);

			// include texts given by the caller

			bool is_include(const char *name) const;
			const String &get_include(const char *name) const;
			void set_include(const char *name, const char *text);
			/// Alternately a name and its text; an odd last name is ignored.
			void set_includes(const char **pairs, uint32_t size);
			bool remove_include(const char *name);
			void clear_includes();

			// pragmas

			bool is_pragma(const char *name) const;
			const Pragma &get_pragma(const char *name) const;
			bool set_pragma(const char *text);
			void clear_pragmas();

			// names and lines

			/// "__FILE__", else a stage macro such as "VERTEX_SHADER", else "memory".
			String get_name() const;
			void set_name(const char *name);
			/// Name of the innermost source whose output holds the offset.
			String get_source(uint32_t offset) const;
			/// Input line of the output offset; Maxu32 without sources.
			uint32_t get_line(uint32_t offset) const;

			// evaluators of the preprocessor; they raise parse errors

			/// Value of an "if" expression, -1 for a malformed one.
			int32_t evaluate_value(const char *text) const;
			/// Value of an "ifdef" name expression: 1, 0 or -1.
			int32_t evaluate_ifdef(const char *text) const;
			/// The text with every macro expanded.
			String evaluate_macros(const char *text, Stack &stack) const;
			/// Appends the expansion of the invocation at text; the characters consumed.
			uint32_t evaluate_macro(const char *text, String &dest, Stack &stack) const;

			/// Output characters one expansion may write before it fails.
			static constexpr uint32_t MaxExpansion = 16u << 20;
			/// Macros the expansions of a source may expand, nested ones included, before they fail
			/// (without an ExpansionScope: those of one invocation): an expansion that doubles at
			/// every level is stopped long before its output is.
			static constexpr uint32_t MaxInvocations = 1u << 18;
			/// Characters the expansions of one source may copy, nested ones included;
			/// with a source, ExpansionWork more characters and ExpansionInvocations more
			/// invocations per character of it and its includes.
			static constexpr uint32_t MaxExpansionWork = 4u << 20;
			static constexpr uint32_t ExpansionWork = 64;
			static constexpr uint32_t ExpansionInvocations = 8;

			/// One budget of invocations and copied characters for every expansion
			/// while it lives (its pragmas' too) of the text of size characters; the
			/// outermost scope starts it, the inner ones add their texts' share.
			/// Without one, each invocation in a text has a budget of its own.
			struct ExpansionScope {
				explicit ExpansionScope(size_t size);
				~ExpansionScope();
				ExpansionScope(const ExpansionScope&) = delete;
				ExpansionScope &operator=(const ExpansionScope&) = delete;
			};

			/// Adds the pragma at text: its name and its expanded arguments; raises parse errors.
			void parse_pragma(const char *text);

			Map<String, Macro> macros;
			Map<String, String> includes;
			Array<Pragma> pragmas;
			Array<Source> sources;
			Set<String> imports;
			uint32_t line = 0;

		private:
			// budget: the names an "if" expression may still look into; 0 after a cycle
			int32_t evaluate_value(const char *text, uint32_t depth, uint32_t &budget) const;
			void expand_macros(const char *text, String &dest, Stack &stack) const;
		};

		explicit Shader(uint32_t index);
		virtual ~Shader();

		Platform getPlatform() const override = 0;

		virtual void clear();
		virtual bool isCreated() const = 0;
		virtual bool saveState(Stream &stream) const = 0;

		// stage and names of the last compile

		Type getType() const { return shader_type; }
		const char *getTypeName() const { return getTypeName(shader_type); }
		static const char *getTypeName(Type type) {
			PELK_ASSERT(type < NumTypes, "Shader::getTypeName(): invalid type");
			return ShaderType::getTypeName(type);
		}
		const String &getName() const { return shader_name; }
		const String &getMacros() const { return shader_macros; }

		/// Copies the binding offsets and sizes (ShaderParameters); false for a null destination.
		bool set_parameters(Shader *dst) const;
		/// The same into a translator, before its load.
		bool set_parameters(ShaderSpirv *dst) const;

		// compiling from text: a file or a text, the caller's macro list and include pairs

		bool load(Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool create(Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool loadGLSL(Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool createGLSL(Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool load(Type type, const char *name, const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));
		bool create(Type type, const char *src, const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));
		bool loadGLSL(Type type, const char *name, const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));
		bool createGLSL(Type type, const char *src, const char *format = nullptr, ...) __attribute__((format(printf, 4, 5)));

		// compiling from SPIR-V

		/// Size / 4 words; a trailing part of fewer than four bytes is ignored.
		bool loadSPIRV(Type type, const char *name);
		bool createSPIRV(Type type, const Array<uint32_t> &words);

		// global macros (no lock: set them before shaders compile)

		static bool isMacro(const char *name);
		static bool setMacro(const char *name, int32_t value);
		/// Decimal with a "u" suffix.
		static bool setMacro(const char *name, uint32_t value);
		static bool setMacro(const char *name, const char *value = "");
		static bool setMacros(const char *text);
		static bool removeMacro(const char *name);
		static void clearMacros();

		// process-wide include texts

		static bool isInclude(const char *name);
		static bool setInclude(const char *name, const String &text);
		static bool removeInclude(const char *name);
		static void clearIncludes();

		// the persistent cache of the back ends' compiled blobs; the file
		// holds code the back ends load, so it must be private to the user

		static bool hasCache();
		static bool setCache(const char *name);
		static bool loadCache(const String &key, Stream &stream);
		static bool saveCache(const String &key, Stream &stream);
		static void clearCache();

		// text preprocessing without a shader object: "" on failure

		static String preprocessor(const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		static String preprocessor(const char *src, Array<Pragma> &pragmas, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		static String preprocessor(const char *src, const char *format, ...) __attribute__((format(printf, 2, 3)));

		/// Appends the preprocessed text to dest; with macros the macros of the text are expanded.
		static bool preprocessor(const char *src, String &dest, State &state, bool macros);

		/// Include files nested deeper than this fail.
		static constexpr uint32_t MaxIncludeDepth = 64;
		/// The largest source or include file read, in bytes.
		static constexpr size_t MaxTextSize = (size_t)256 << 20;

		// process-wide state, made by the platform unit's start-up
		static SpinLock lock;
		static Cache cache;
		static State global;
		static Map<String, String> includes;
		static Atomici32 counter;
		static Map<uint32_t, Compiler*> compilers;

	protected:
		/// Adds the predefined macros; back ends add theirs first.
		virtual void set_macros(State &state);
		/// Defines the macro of a known PCI vendor id.
		static void set_vendor(State &state, uint32_t vendor);

		virtual bool compile(Type type, const String &text, State &state) = 0;
		virtual bool compile(Type type, const Array<uint32_t> &words, State &state) = 0;

		/// Compiles the text with the calling thread's GLSL compiler and hands the words to compile.
		bool compile_glsl(Type type, const String &src, State &state);
		/// The back end's compile of words that passed the SPIR-V reader's checks.
		bool compile_spirv(Type type, const Array<uint32_t> &words, State &state);

		Type shader_type = TypeUnknown;
		String shader_name;
		String shader_macros;

	private:
		Shader(const Shader&) = delete;
		Shader &operator=(const Shader&) = delete;

		bool load_text(const char *function, Type type, const char *name, const String &macros, const char **includes, uint32_t size, bool glsl);
		bool create_text(Type type, const char *src, const String &macros, const char **includes, uint32_t size, bool glsl);
		bool compile_text(Type type, const char *src, uint32_t size, State &state, bool glsl);

		/// The text is size characters long; a zero byte inside it is refused.
		static bool preprocessor(const char *src, uint32_t size, String &dest, State &state, bool macros, uint32_t depth);
	};

} // namespace Pelk
