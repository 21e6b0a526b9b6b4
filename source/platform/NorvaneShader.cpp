// Public Shader and ShaderCompiler: forwarding to the implementation object,
// with strings, streams and word arrays converted between the layers.
#include <cstdarg>

#include <base/NorvaneEnumPelk.h>
#include <base/NorvaneUtilsPelk.h>
#include <core/NorvaneStreamPelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkLog.h>
#include <platform/PelkBackend.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneShaderPelk.h"

namespace Norvane {

	// ShaderCompiler derives from Shader, so its line passes a base initialiser as well. The base
	// part is built with VoidImpl, as in the converting constructor further down, which leaves the
	// setting up of the record to the derived class.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Shader)
	NORVANE_HANDLE_DEFINE_OPERATIONS(ShaderCompiler, : Shader(Norvane::VoidImpl()))

	namespace {

		using Impl = Pelk::Shader;

		// MaskAll and the two group masks are compared besides the number of types, so a stage
		// that joins a group in one layer only stops the build.
		static_assert((uint32_t)Shader::NumTypes == (uint32_t)Impl::NumTypes && (uint32_t)Shader::MaskAll == (uint32_t)Impl::MaskAll, "Shader: the layers differ");
		static_assert((uint32_t)Shader::MaskGraphics == (uint32_t)Impl::MaskGraphics && (uint32_t)Shader::MaskTracing == (uint32_t)Impl::MaskTracing, "Shader: the layers differ");
		static_assert((uint32_t)ShaderCompiler::FlagMSLIndirect == (uint32_t)Pelk::ShaderSpirv::FlagMSLIndirect, "ShaderCompiler: the layers differ");
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Shader::Type, Pelk::ShaderType::Type, TypeUnknown, TypeVertex, TypeControl, TypeEvaluate, TypeGeometry, TypeFragment, TypeCompute, TypeTask, TypeMesh, TypeRayGen,
			TypeRayMiss, TypeClosest, TypeFirstHit, TypeIntersection, TypeCallable, NumTypes);
		NORVANE_SAME_ENUM(Shader::Mask, Pelk::ShaderType::Mask, MaskNone, MaskVertex, MaskControl, MaskEvaluate, MaskGeometry, MaskFragment, MaskCompute, MaskTask, MaskMesh, MaskRayGen,
			MaskRayMiss, MaskClosest, MaskFirstHit, MaskIntersection, MaskCallable, MaskVertexFragment, MaskGraphics, MaskTracing, MaskAll);
		// setFlags() and getFlags() cast between the layers, so a new flag has to be added to this
		// list too or its number goes unchecked.
		NORVANE_SAME_ENUM(ShaderCompiler::Flags, Pelk::ShaderSpirv::Flags, FlagNone, FlagMSLIndirect);

		// The one place where a public stage type becomes an inner one; the load and create
		// methods and the static getTypeName() go through it.
		Impl::Type type_of(Shader::Type type) { return (Impl::Type)type; }

		/// A public copy of the text (the source is often a temporary).
		String copy_of(const Pelk::String &s) { return String(s.get(), s.size()); }

		/// The implementation objects of two records, as addresses.
		uintptr_t address(const Shader &shader) { return (uintptr_t)HandleWrapper<Shader>::record(shader).ptr; }

	} // namespace

	/*
	 * Shader
	 */

	Platform Shader::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)ShaderImpl::ref(*this).getPlatform(); }
	// The pointer is handed out as the implementation returns it, without the copy that getName()
	// and getMacros() make.
	const char *Shader::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getPlatformName(); }
	uint32_t Shader::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getIndex(); }

	void Shader::clear() { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).clear(); }
	bool Shader::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).isCreated(); }
	// The stream is unwrapped to its implementation and passed by reference, so the state is
	// written to the caller's own stream.
	bool Shader::saveState(Stream &stream) const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).saveState(StreamImpl::ref(stream)); }

	Shader::Type Shader::getType() const { NORVANE_HANDLE_REQUIRE({}); return (Type)ShaderImpl::ref(*this).getType(); }
	const char *Shader::getTypeName() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getTypeName(); }
	// The static form needs no shader, and so has no handle to check.
	const char *Shader::getTypeName(Type type) { return Impl::getTypeName(type_of(type)); }

	// If the inner getName() returns a temporary, it lives until the end of the full expression,
	// long enough for copy_of() to take its text. Keeping a pointer to it instead would leave that
	// pointer dangling.
	String Shader::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_of(ShaderImpl::ref(*this).getName()); }
	String Shader::getMacros() const { NORVANE_HANDLE_REQUIRE({}); return copy_of(ShaderImpl::ref(*this).getMacros()); }

	// The offsets are signed and are forwarded without a range check, so a negative one reaches
	// the implementation as it is. Each kind of resource has its own offset, and setting one here
	// calls no other setter.
	void Shader::setSamplerOffset(int32_t offset) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setSamplerOffset(offset); }
	void Shader::setTextureOffset(int32_t offset) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setTextureOffset(offset); }
	void Shader::setSurfaceOffset(int32_t offset) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setSurfaceOffset(offset); }
	void Shader::setUniformOffset(int32_t offset) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setUniformOffset(offset); }
	void Shader::setStorageOffset(int32_t offset) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setStorageOffset(offset); }
	void Shader::setTracingOffset(int32_t offset) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setTracingOffset(offset); }
	void Shader::setTexelOffset(int32_t offset) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setTexelOffset(offset); }
	void Shader::setTableOffset(int32_t offset) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setTableOffset(offset); }
	int32_t Shader::getSamplerOffset() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getSamplerOffset(); }
	int32_t Shader::getTextureOffset() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getTextureOffset(); }
	int32_t Shader::getSurfaceOffset() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getSurfaceOffset(); }
	int32_t Shader::getUniformOffset() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getUniformOffset(); }
	int32_t Shader::getStorageOffset() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getStorageOffset(); }
	int32_t Shader::getTracingOffset() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getTracingOffset(); }
	int32_t Shader::getTexelOffset() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getTexelOffset(); }
	int32_t Shader::getTableOffset() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getTableOffset(); }

	void Shader::setPatchSize(uint32_t size) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setPatchSize(size); }
	void Shader::setInputSize(uint32_t size) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setInputSize(size); }
	void Shader::setOutputSize(uint32_t size) { NORVANE_HANDLE_REQUIRE(); ShaderImpl::ref(*this).setOutputSize(size); }
	uint32_t Shader::getPatchSize() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getPatchSize(); }
	uint32_t Shader::getInputSize() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getInputSize(); }
	uint32_t Shader::getOutputSize() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).getOutputSize(); }

	// This form takes a finished macro list and an include array with its size. The array is
	// passed on as a bare pointer, so it must hold what size says for as long as the inner call
	// runs.
	bool Shader::load(Type type, const char *name, const String &macros, const char **includes, uint32_t size) {
		NORVANE_HANDLE_REQUIRE({});
		return ShaderImpl::ref(*this).load(type_of(type), name, StringImpl::PL(macros), includes, size);
	}
	// Same path as load(), but the second argument is handed to the inner create() as src and not
	// as a name.
	bool Shader::create(Type type, const char *src, const String &macros, const char **includes, uint32_t size) {
		NORVANE_HANDLE_REQUIRE({});
		return ShaderImpl::ref(*this).create(type_of(type), src, StringImpl::PL(macros), includes, size);
	}
	// The GLSL forms differ from load() and create() only in the inner method they call; type,
	// macros and includes are converted in the same way.
	bool Shader::loadGLSL(Type type, const char *name, const String &macros, const char **includes, uint32_t size) {
		NORVANE_HANDLE_REQUIRE({});
		return ShaderImpl::ref(*this).loadGLSL(type_of(type), name, StringImpl::PL(macros), includes, size);
	}
	bool Shader::createGLSL(Type type, const char *src, const String &macros, const char **includes, uint32_t size) {
		NORVANE_HANDLE_REQUIRE({});
		return ShaderImpl::ref(*this).createGLSL(type_of(type), src, StringImpl::PL(macros), includes, size);
	}

	// the variadic forms: the formatted macro list, no includes
	#define NORVANE_SHADER_FORMAT(FORMAT, MACROS) \
		Pelk::String MACROS; \
		if(FORMAT) { \
			va_list args; \
			va_start(args, FORMAT); \
			MACROS = Pelk::String::vformat(FORMAT, args); \
			va_end(args); \
		}

	// A char pointer as third argument matches this overload better than the one taking a String,
	// so a plain literal is treated as a format and its percent signs are interpreted. Wrap the
	// text in a String to pass it on unformatted.
	bool Shader::load(Type type, const char *name, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		// This declares the local macros and fills it from the arguments; with a null format it
		// stays a default string and va_start is never reached. It has to be a macro, because
		// va_start works only inside the variadic function itself and needs its last named
		// parameter. The result is already a Pelk::String, so no StringImpl::PL is needed.
		NORVANE_SHADER_FORMAT(format, macros)
		return ShaderImpl::ref(*this).load(type_of(type), name, macros);
	}
	bool Shader::create(Type type, const char *src, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		NORVANE_SHADER_FORMAT(format, macros)
		return ShaderImpl::ref(*this).create(type_of(type), src, macros);
	}
	bool Shader::loadGLSL(Type type, const char *name, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		NORVANE_SHADER_FORMAT(format, macros)
		return ShaderImpl::ref(*this).loadGLSL(type_of(type), name, macros);
	}
	bool Shader::createGLSL(Type type, const char *src, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		NORVANE_SHADER_FORMAT(format, macros)
		return ShaderImpl::ref(*this).createGLSL(type_of(type), src, macros);
	}

	// The SPIR-V forms take no macros or includes, unlike the source forms above.
	bool Shader::loadSPIRV(Type type, const char *name) { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::ref(*this).loadSPIRV(type_of(type), name); }
	bool Shader::createSPIRV(Type type, const Array<uint32_t> &words) {
		NORVANE_HANDLE_REQUIRE({});
		// The inner method takes the inner array type, so the words are copied first, at a cost
		// that grows with their number. The element type stays uint32_t. The copy is a local and
		// ends with this call.
		Pelk::Array<uint32_t> array = copyArray<uint32_t>(words);
		return ShaderImpl::ref(*this).createSPIRV(type_of(type), array);
	}

	// The cache methods are static and work on one cache shared by the shaders, the static
	// Pelk::Shader::cache made in NorvaneStartup.cpp. They need no handle and so have no guard.
	bool Shader::hasCache() { return Impl::hasCache(); }
	bool Shader::setCache(const char *name) { return Impl::setCache(name); }
	// The key is converted and the stream unwrapped to a reference, so the inner code works on the
	// caller's stream and not on a copy.
	bool Shader::loadCache(const String &key, Stream &stream) { return Impl::loadCache(StringImpl::PL(key), StreamImpl::ref(stream)); }
	bool Shader::saveCache(const String &key, Stream &stream) { return Impl::saveCache(StringImpl::PL(key), StreamImpl::ref(stream)); }
	void Shader::clearCache() { Impl::clearCache(); }

	bool Shader::isMacro(const char *name) { return Impl::isMacro(name); }
	// The type of the value picks the overload: 1 goes to int32_t, 1u to uint32_t and a literal to
	// the text form. A plain 0 also goes to int32_t, as an exact match beats the conversion to a
	// null pointer.
	bool Shader::setMacro(const char *name, int32_t value) { return Impl::setMacro(name, value); }
	bool Shader::setMacro(const char *name, uint32_t value) { return Impl::setMacro(name, value); }
	bool Shader::setMacro(const char *name, const char *value) { return Impl::setMacro(name, value); }
	bool Shader::setMacros(const char *text) { return Impl::setMacros(text); }
	bool Shader::removeMacro(const char *name) { return Impl::removeMacro(name); }
	void Shader::clearMacros() { Impl::clearMacros(); }

	bool Shader::isInclude(const char *name) { return Impl::isInclude(name); }
	// The result is true for whatever name and text are given, so it does not tell whether a text
	// was already set under that name; ask isInclude() before the call for that.
	bool Shader::setInclude(const char *name, const String &text) {
		Impl::setInclude(name, StringImpl::PL(text));
		return true;
	}
	bool Shader::removeInclude(const char *name) { return Impl::removeInclude(name); }
	void Shader::clearIncludes() { Impl::clearIncludes(); }

	// Static, so a source can be expanded without making a shader. The inner result is copied into
	// a public String before it goes away.
	String Shader::preprocessor(const char *src, const String &macros, const char **includes, uint32_t size) {
		return copy_of(Impl::preprocessor(src, StringImpl::PL(macros), includes, size));
	}
	String Shader::preprocessor(const char *src, const char *format, ...) {
		// No handle check comes before this, as the method is static. A null format gives an empty
		// macro list.
		NORVANE_SHADER_FORMAT(format, macros)
		return copy_of(Impl::preprocessor(src, macros));
	}

	#undef NORVANE_SHADER_FORMAT

	/*
	 * ShaderCompiler
	 */

	ShaderCompiler::ShaderCompiler(const Shader &shader) : Shader(Norvane::VoidImpl()) {
		// The base was built with VoidImpl, so the record is set up here, as one of
		// ShaderCompiler, before the argument is looked at. A refused argument therefore still
		// leaves an initialised handle.
		HandleWrapper<ShaderCompiler>::init(*this);
		// No attempt is made to find out what the shader really is: one that converts to true is
		// reported and ignored, even if it came from getShader(). A null one passes silently.
		if((bool)shader) Pelk::Log::printf(Pelk::Log::Error, "ShaderCompiler::ShaderCompiler(): invalid type\n");
	}
	// The cast to const picks the constructor above, which holds the only body; without it this
	// constructor would delegate to itself.
	ShaderCompiler::ShaderCompiler(Shader &shader) : ShaderCompiler(static_cast<const Shader&>(shader)) {
	}
	ShaderCompiler::ShaderCompiler(Shader &&shader) : ShaderCompiler(static_cast<const Shader&>(shader)) {
	}

	// The target keeps its object in both cases: a non-null shader is reported and a null one does
	// nothing, so assigning a null Shader does not clear the compiler.
	ShaderCompiler &ShaderCompiler::operator=(const Shader &shader) {
		if((bool)shader) Pelk::Log::printf(Pelk::Log::Error, "ShaderCompiler::operator=(): invalid type\n");
		return *this;
	}
	// Without the cast the call would choose this same overload again and never end.
	ShaderCompiler &ShaderCompiler::operator=(Shader &shader) { return operator=(static_cast<const Shader&>(shader)); }
	ShaderCompiler &ShaderCompiler::operator=(Shader &&shader) { return operator=(static_cast<const Shader&>(shader)); }

	// Handles are compared by the address of the implementation object, not by content: two
	// compilers with the same source but separate objects differ, while two records with a null
	// pointer are equal.
	bool ShaderCompiler::operator==(const Shader &shader) const { return (address(*this) == address(shader)); }
	bool ShaderCompiler::operator!=(const Shader &shader) const { return (address(*this) != address(shader)); }
	// The order is that of the addresses as integers. It serves for sorted containers within one
	// run, but it has no meaning for the shaders and can change from run to run.
	bool ShaderCompiler::operator<(const Shader &shader) const { return (address(*this) < address(shader)); }
	bool ShaderCompiler::operator>(const Shader &shader) const { return (address(*this) > address(shader)); }
	bool ShaderCompiler::operator<=(const Shader &shader) const { return (address(*this) <= address(shader)); }
	bool ShaderCompiler::operator>=(const Shader &shader) const { return (address(*this) >= address(shader)); }

	Shader ShaderCompiler::getShader() {
		NORVANE_HANDLE_REQUIRE({});
		// The result is dropped on purpose. The call goes through the compiler's own record before
		// the base part is copied, since a plain Shader handle never makes an object itself.
		ShaderCompilerImpl::ref(*this);
		return Shader(static_cast<Shader&>(*this));
	}
	// The returned handle is const, which keeps callers from using the setters directly on the
	// result.
	const Shader ShaderCompiler::getShader() const {
		NORVANE_HANDLE_REQUIRE({});
		ShaderCompilerImpl::ref(*this);
		return Shader(static_cast<const Shader&>(*this));
	}

	void ShaderCompiler::setFlags(Flags flags) { NORVANE_HANDLE_REQUIRE(); ShaderCompilerImpl::ref(*this).setFlags((Pelk::ShaderCompiler::Flags)flags); }
	ShaderCompiler::Flags ShaderCompiler::getFlags() const { NORVANE_HANDLE_REQUIRE({}); return (Flags)ShaderCompilerImpl::ref(*this).getFlags(); }

	bool ShaderCompiler::getBinary(Stream &stream, Platform platform) const {
		NORVANE_HANDLE_REQUIRE({});
		// The platform is first turned into the format its back end asks for, and the compiler
		// sees only that format. NorvaneStartup.cpp registers "GL_SPV" as the binary format of
		// PlatformGL, for example.
		return ShaderCompilerImpl::ref(*this).getBinary(StreamImpl::ref(stream), Pelk::Backend::getBinaryFormat((Pelk::PlatformBase::Platform)platform));
	}

	String ShaderCompiler::getSource(Platform platform) const {
		NORVANE_HANDLE_REQUIRE({});
		// Works like getBinary() but with the source format, which is registered apart from the
		// binary one: PlatformGL has "GLSL_GL" here. The text is copied into a public String
		// before the inner result goes away.
		return copy_of(ShaderCompilerImpl::ref(*this).getSource(Pelk::Backend::getSourceFormat((Pelk::PlatformBase::Platform)platform)));
	}

} // namespace Norvane
