// Public Traversal: forwarding to the implementation object.
#include "NorvanePlatformHandle.h"
#include "NorvaneTraversalPelk.h"

#include "NorvaneShaderPelk.h"

#include <core/NorvaneStreamPelk.h>
#include <core/PelkArray.h>

namespace Norvane {

	// The device-made implementation object stays behind the public handle, and the methods below
	// reach it through TraversalImpl::ref(*this). Values that cross the boundary are converted
	// here: enumerations by cast, strings and arrays by rebuilding them in the other layer's type.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Traversal)

	namespace {

		// Pointer and length travel together, so the public string is built from the size the
		// implementation reports and this helper needs no search for a terminator.
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }
		// The opposite direction, used by the overloads that take macros as a String. Its result
		// is a temporary that lives until the end of the full expression, which covers the whole
		// forwarded call.
		Pelk::String macro_text(const String &s) { return Pelk::String(s.get(), s.size()); }

		// Tells whether the traversal lists this very shader object. Addresses are compared, not
		// contents, so two shaders built from the same source still count as different.
		// addShader() uses it to decide whether ownership has really moved.
		bool holds(const Pelk::Traversal &traversal, const Pelk::Shader *shader) {
			// The list starts empty and is filled by the traversal at the time of the call, so the
			// answer reflects the state after any shader just added.
			Pelk::Array<Pelk::Shader*> shaders;
			traversal.getShaders(shaders);
			for(uint32_t i = 0; i < shaders.size(); i++) {
				// With the list {A, B} and shader B, index 0 fails and index 1 returns true. The
				// null test keeps a null shader from matching even a null entry, so null gives
				// false.
				if(shader && shaders[i] == shader) return true;
			}
			return false;
		}

	} // namespace

	// The argument of the check fits the return type: {} for a value, nothing in void methods and
	// *this in the chaining setters. It has to stand before ref(), which needs an implementation
	// object. The cast carries the platform over by its numeric value.
	Platform Traversal::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)TraversalImpl::ref(*this).getPlatform(); }
	// The pointer is handed on as the implementation returns it, with no copy into a public
	// String, unlike getName(). The {} of the check makes a null pointer here, so test the result
	// before printing it.
	const char *Traversal::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getPlatformName(); }
	uint32_t Traversal::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getIndex(); }

	void Traversal::clear() { NORVANE_HANDLE_REQUIRE(); TraversalImpl::ref(*this).clear(); }
	bool Traversal::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).isCreated(); }
	void Traversal::setName(const char *name) { NORVANE_HANDLE_REQUIRE(); TraversalImpl::ref(*this).setName(name); }
	// The two layers have separate string types, so the name is rebuilt as a public String. A
	// failed check gives a default String, which looks the same as a traversal with an empty name.
	String Traversal::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(TraversalImpl::ref(*this).getName()); }
	// False covers both a failed check and a creation that the implementation reports as failed. A
	// caller that must tell them apart has to test the handle first.
	bool Traversal::create() { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).create(); }
	// The source is passed as the pointer from get(), while this traversal is reached through
	// ref(). The check at the start concerns this handle and not the source.
	void Traversal::setParameters(const Traversal &traversal) { NORVANE_HANDLE_REQUIRE(); TraversalImpl::ref(*this).setParameters(TraversalImpl::get(traversal)); }
	// Only the traversal is covered by the check. The stream is turned into its implementation
	// object with ref(), so the caller has to pass a stream handle that holds one.
	bool Traversal::saveState(Stream &stream) const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).saveState(StreamImpl::ref(stream)); }
	// Both paths return *this, so a chain such as setRecursionDepth(2).setTextureOffset(4)
	// compiles and runs to its end. After a failed check the steps of the chain simply forward
	// nothing, and no error value reaches the caller.
	Traversal &Traversal::setRecursionDepth(uint32_t depth) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setRecursionDepth(depth); return *this; }
	uint32_t Traversal::getRecursionDepth() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getRecursionDepth(); }

	// Ownership moves in two steps: the traversal receives the pointer with the owner flag, then
	// the record of the public handle drops its own claim. With owner false the record is left as
	// it was. With owner true the claim is dropped only if holds() finds the pointer; otherwise
	// the shader would be left with no owner. Keeping the claim after a successful transfer would
	// leave two owners for one object.
	void Traversal::addShader(Shader &shader, bool owner) {
		NORVANE_HANDLE_REQUIRE();
		// The pointer is taken once and kept, so the object that is added is exactly the one
		// looked up afterwards.
		Pelk::Shader *object = ShaderImpl::PL(&shader);
		// This must run before the lookup. The call gives no result that is used here, which is
		// why the shader list serves as the evidence that the object was taken.
		TraversalImpl::ref(*this).addShader(object, owner);
		// the handle gives up the shader only once the traversal holds it
		if(owner && holds(TraversalImpl::ref(*this), object)) ShaderImpl::record(shader).setOwner(false);
	}
	// The implementation's pointer is wrapped in a public Shader by NR(), the reverse of the PL()
	// used in addShader(). No ownership flag is changed in this method.
	Shader Traversal::getRayGenShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(TraversalImpl::ref(*this).getRayGenShader()); }

	// The printf-like form: format and the arguments after it are expanded into one macro string,
	// which then goes to the implementation overload that takes finished text.
	bool Traversal::loadShader(Shader::Type type, const char *name, const char *format, ...) {
		// The check stands before va_start on purpose: it can return early, and a return between
		// va_start and va_end would leave the argument list unclosed.
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		// va_start takes the last named parameter, so a parameter added after format would have to
		// be named here instead.
		va_start(args, format);
		// The expanded text is held in a local string, so it no longer depends on the argument
		// list and remains valid for the forwarded call below.
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		// The list is closed in the function that opened it, as the language requires, and before
		// the load, so it is closed whatever the load returns.
		va_end(args);
		return TraversalImpl::ref(*this).loadShader((Pelk::Shader::Type)type, name, macros);
	}
	// Same steps as loadShader(), with the finished macros going to the GLSL entry point. The two
	// bodies differ only in that last call, so a change to the argument handling belongs in both,
	// and in the two create variants below.
	bool Traversal::loadShaderGLSL(Shader::Type type, const char *name, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return TraversalImpl::ref(*this).loadShaderGLSL((Pelk::Shader::Type)type, name, macros);
	}
	// Here the second argument is passed on as src instead of a name. Only format is expanded;
	// percent signs inside src have no effect on the formatting, because src is never used as a
	// format string.
	bool Traversal::createShader(Shader::Type type, const char *src, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return TraversalImpl::ref(*this).createShader((Pelk::Shader::Type)type, src, macros);
	}
	// GLSL counterpart of createShader(), with the same order: check, open the list, expand, close
	// the list, forward.
	bool Traversal::createShaderGLSL(Shader::Type type, const char *src, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return TraversalImpl::ref(*this).createShaderGLSL((Pelk::Shader::Type)type, src, macros);
	}
	// No formatting happens in this overload, so a percent sign in macros stays plain text; prefer
	// it for text that comes from elsewhere. The includes pointer and its size are forwarded as
	// given, so the array must hold at least size entries and stay valid during the call.
	bool Traversal::loadShader(Shader::Type type, const char *name, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).loadShader((Pelk::Shader::Type)type, name, macro_text(macros), includes, size); }
	bool Traversal::loadShaderGLSL(Shader::Type type, const char *name, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).loadShaderGLSL((Pelk::Shader::Type)type, name, macro_text(macros), includes, size); }
	// The String form for source text. macro_text() builds a temporary that lasts until the
	// implementation returns, so nothing has to be kept alive by this method.
	bool Traversal::createShader(Shader::Type type, const char *src, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).createShader((Pelk::Shader::Type)type, src, macro_text(macros), includes, size); }
	bool Traversal::createShaderGLSL(Shader::Type type, const char *src, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).createShaderGLSL((Pelk::Shader::Type)type, src, macro_text(macros), includes, size); }
	// SPIR-V is already compiled, so there is no preprocessing left to steer and the method takes
	// neither macros nor includes.
	bool Traversal::loadShaderSPIRV(Shader::Type type, const char *name) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).loadShaderSPIRV((Pelk::Shader::Type)type, name); }
	// The public array cannot be passed on directly, because each layer has its own array type.
	// The words are copied into a local Pelk array that lives until the shader has been created.
	bool Traversal::createShaderSPIRV(Shader::Type type, const Array<uint32_t> &data) {
		NORVANE_HANDLE_REQUIRE({});
		Pelk::Array<uint32_t> words;
		// The size counts 32-bit words and not bytes: a module of 20 bytes arrives as 5 elements.
		// An empty array appends nothing, and the empty list still goes to the implementation,
		// whose result decides.
		words.append(data.get(), data.size());
		return TraversalImpl::ref(*this).createShaderSPIRV((Pelk::Shader::Type)type, words);
	}

	// The number returned is the implementation's. A failed check also gives 0, so test the handle
	// and not the result to find out whether the call went through. The same holds for the other
	// add methods in this group.
	uint32_t Traversal::addSampler(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).addSampler((Pelk::Shader::Mask)mask); }
	uint32_t Traversal::addTexture(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).addTexture((Pelk::Shader::Mask)mask); }
	uint32_t Traversal::addSurface(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).addSurface((Pelk::Shader::Mask)mask); }
	uint32_t Traversal::addTracing(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).addTracing((Pelk::Shader::Mask)mask); }
	uint32_t Traversal::addTexel(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).addTexel((Pelk::Shader::Mask)mask); }
	// Uniforms and storages carry bind flags besides the stage mask. Both are cast by numeric
	// value, so a bit added to either enumeration needs the same value in both layers.
	uint32_t Traversal::addUniform(Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).addUniform((Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); }
	uint32_t Traversal::addStorage(Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).addStorage((Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); }
	// Four properties of a table travel in one call; setTableType() takes the same four for a
	// table that is addressed by index.
	uint32_t Traversal::addTable(TableType type, uint32_t size, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).addTable((Pelk::TableType)type, size, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); }
	// The implementation takes one more argument than the public method offers, and it is fixed to
	// true here. The texture, surface, tracing and texel setters below do the same, as does
	// setTableType(). Callers who need to choose a flag for samplers, textures or surfaces have
	// the range setters with their array parameter.
	Traversal &Traversal::setSamplerMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setSamplerMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	Traversal &Traversal::setTextureMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTextureMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	Traversal &Traversal::setSurfaceMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setSurfaceMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	Traversal &Traversal::setTracingMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTracingMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	Traversal &Traversal::setTexelMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTexelMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	// Bind flags take the last place here, so no constant is passed. Storage masks follow the same
	// pattern.
	Traversal &Traversal::setUniformMask(uint32_t index, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setUniformMask(index, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	Traversal &Traversal::setStorageMask(uint32_t index, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setStorageMask(index, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	// Unlike setSamplerMask(), the final flag comes from the caller. The index comes first and the
	// count second; both are uint32_t, so the compiler will not notice if they are swapped.
	Traversal &Traversal::setSamplerMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setSamplerMasks(index, num, (Pelk::Shader::Mask)mask, array); return *this; }
	Traversal &Traversal::setTextureMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTextureMasks(index, num, (Pelk::Shader::Mask)mask, array); return *this; }
	Traversal &Traversal::setSurfaceMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setSurfaceMasks(index, num, (Pelk::Shader::Mask)mask, array); return *this; }
	// For uniform and storage ranges the last argument is the bind flags and not an array flag.
	Traversal &Traversal::setUniformMasks(uint32_t index, uint32_t num, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setUniformMasks(index, num, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	Traversal &Traversal::setStorageMasks(uint32_t index, uint32_t num, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setStorageMasks(index, num, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	// Tracing and texel ranges have neither flags nor an array choice, so the mask is the last
	// argument that crosses over.
	Traversal &Traversal::setTracingMasks(uint32_t index, uint32_t num, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTracingMasks(index, num, (Pelk::Shader::Mask)mask); return *this; }
	Traversal &Traversal::setTexelMasks(uint32_t index, uint32_t num, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTexelMasks(index, num, (Pelk::Shader::Mask)mask); return *this; }
	// The order is type, size, mask, flags, followed by the fixed true that the public signature
	// does not show.
	Traversal &Traversal::setTableType(uint32_t index, TableType type, uint32_t size, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTableType(index, (Pelk::TableType)type, size, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags, true); return *this; }
	// Changes mask and flags of a table without restating its type and size; use setTableType()
	// when those change too.
	Traversal &Traversal::setTableMask(uint32_t index, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTableMask(index, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	// The mask comes back through the reverse cast. After a failed check {} gives the mask whose
	// value is 0.
	Shader::Mask Traversal::getSamplerMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getSamplerMasks(index, num); }
	Shader::Mask Traversal::getTextureMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getTextureMasks(index, num); }
	Shader::Mask Traversal::getSurfaceMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getSurfaceMasks(index, num); }
	Shader::Mask Traversal::getUniformMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getUniformMasks(index, num); }
	Shader::Mask Traversal::getStorageMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getStorageMasks(index, num); }
	Shader::Mask Traversal::getTracingMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getTracingMasks(index, num); }
	Shader::Mask Traversal::getTexelMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getTexelMasks(index, num); }
	Shader::Mask Traversal::getTableMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getTableMasks(index, num); }
	// The single getters call their own implementation method and are not built on the range
	// getters with a count of one, so a change to one form does not reach the other.
	Shader::Mask Traversal::getSamplerMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getSamplerMask(index); }
	Shader::Mask Traversal::getTextureMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getTextureMask(index); }
	Shader::Mask Traversal::getSurfaceMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getSurfaceMask(index); }
	Shader::Mask Traversal::getUniformMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getUniformMask(index); }
	Shader::Mask Traversal::getStorageMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getStorageMask(index); }
	Shader::Mask Traversal::getTracingMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getTracingMask(index); }
	Shader::Mask Traversal::getTexelMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getTexelMask(index); }
	Shader::Mask Traversal::getTableMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)TraversalImpl::ref(*this).getTableMask(index); }

	// The offset setters return *this, so offsets for several resource kinds can be set in one
	// chained statement.
	Traversal &Traversal::setSamplerOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setSamplerOffset(offset); return *this; }
	Traversal &Traversal::setTextureOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTextureOffset(offset); return *this; }
	Traversal &Traversal::setSurfaceOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setSurfaceOffset(offset); return *this; }
	Traversal &Traversal::setUniformOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setUniformOffset(offset); return *this; }
	Traversal &Traversal::setStorageOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setStorageOffset(offset); return *this; }
	Traversal &Traversal::setTracingOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTracingOffset(offset); return *this; }
	Traversal &Traversal::setTexelOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTexelOffset(offset); return *this; }
	Traversal &Traversal::setTableOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTableOffset(offset); return *this; }
	// Zero is both a possible offset and the result of a failed check, so it does not prove that
	// an offset was read.
	uint32_t Traversal::getSamplerOffset() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getSamplerOffset(); }
	uint32_t Traversal::getTextureOffset() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getTextureOffset(); }
	uint32_t Traversal::getSurfaceOffset() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getSurfaceOffset(); }
	uint32_t Traversal::getUniformOffset() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getUniformOffset(); }
	uint32_t Traversal::getStorageOffset() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getStorageOffset(); }
	uint32_t Traversal::getTracingOffset() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getTracingOffset(); }
	uint32_t Traversal::getTexelOffset() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getTexelOffset(); }
	uint32_t Traversal::getTableOffset() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getTableOffset(); }
	// A failed check reports zero elements, so a loop bounded by one of these counts does not run
	// at all and makes no indexed calls.
	uint32_t Traversal::getNumSamplers() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getNumSamplers(); }
	uint32_t Traversal::getNumTextures() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getNumTextures(); }
	uint32_t Traversal::getNumSurfaces() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getNumSurfaces(); }
	uint32_t Traversal::getNumUniforms() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getNumUniforms(); }
	uint32_t Traversal::getNumStorages() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getNumStorages(); }
	uint32_t Traversal::getNumTracings() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getNumTracings(); }
	uint32_t Traversal::getNumTexels() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getNumTexels(); }
	uint32_t Traversal::getNumTables() const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getNumTables(); }
	// Index, count and array flag are forwarded unchanged; no range test is made at this level.
	Traversal &Traversal::setSamplerArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setSamplerArray(index, num, array); return *this; }
	Traversal &Traversal::setTextureArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTextureArray(index, num, array); return *this; }
	Traversal &Traversal::setSurfaceArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setSurfaceArray(index, num, array); return *this; }
	// The setter takes a count and a flag, while the getter answers with a single number. After a
	// failed check that number is 0.
	uint32_t Traversal::getSamplerArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getSamplerArray(index); }
	uint32_t Traversal::getTextureArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getTextureArray(index); }
	uint32_t Traversal::getSurfaceArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getSurfaceArray(index); }
	// Flags can be changed on their own, without passing the stage mask again as setUniformMask()
	// requires.
	Traversal &Traversal::setUniformFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setUniformFlags(index, (Pelk::BindFlags)flags); return *this; }
	Traversal &Traversal::setStorageFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setStorageFlags(index, (Pelk::BindFlags)flags); return *this; }
	BindFlags Traversal::getUniformFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)TraversalImpl::ref(*this).getUniformFlags(index); }
	BindFlags Traversal::getStorageFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)TraversalImpl::ref(*this).getStorageFlags(index); }
	Traversal &Traversal::setTableFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); TraversalImpl::ref(*this).setTableFlags(index, (Pelk::BindFlags)flags); return *this; }
	// After a failed check the result is the table type whose value is 0, which a caller cannot
	// tell from a real answer by looking at the value alone.
	TableType Traversal::getTableType(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (TableType)TraversalImpl::ref(*this).getTableType(index); }
	uint32_t Traversal::getTableSize(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TraversalImpl::ref(*this).getTableSize(index); }
	// The flags set through setTableFlags(), setTableMask() or setTableType() are cast back here
	// by value, the reverse of the cast those setters make.
	BindFlags Traversal::getTableFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)TraversalImpl::ref(*this).getTableFlags(index); }

} // namespace Norvane
