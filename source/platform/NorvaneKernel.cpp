// Public Kernel: forwarding to the implementation object.
#include <base/NorvaneEnumPelk.h>
#include <core/PelkArray.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneKernelPelk.h"
#include "NorvaneShaderPelk.h"

#include <core/NorvaneStreamPelk.h>

namespace Norvane {

	// Calls on the public handle reach the implementation by one path: NORVANE_HANDLE_REQUIRE runs
	// first, KernelImpl::ref then turns the handle into its Pelk::Kernel, and the method of the
	// same purpose is called there. Tables, counts, offsets, flags and the shader are therefore
	// state of the Pelk object, not of this class. The macro's argument follows the return type:
	// empty for void, {} for a value, *this for a setter that can be chained. A new method needs
	// the guard ahead of ref and the argument that fits its return type.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Kernel)

	namespace {

		using Impl = Pelk::Kernel;

		// The casts to uint32_t let enumerators of two unrelated types be compared. If a table
		// type were inserted before NumTableTypes in one layer alone, the two counts would differ
		// by one and the build would stop here with this message.
		static_assert((uint32_t)BindFlagRead == (uint32_t)Pelk::BindFlagRead && (uint32_t)NumTableTypes == (uint32_t)Pelk::NumTableTypes, "BindFlags, TableType: the layers differ");
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(BindFlags, Pelk::BindFlags, BindFlagNone, BindFlagFixed, BindFlagRead);
		// Only the enumerators named in the list take part, so a new table type has to be added
		// here as well as in both layers. Listing NumTableTypes beside the real types ties the
		// counts together too.
		NORVANE_SAME_ENUM(TableType, Pelk::TableType, TableTypeTexture, TableTypeStorage, NumTableTypes);

		// Text leaving the implementation is rebuilt from pointer and length, since the two layers
		// have separate String classes. The caller gets a String object of its own type rather
		// than a Pelk one.
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }
		// The opposite direction of copy_string, for macro text going in. Callers below use the
		// result as a temporary, which lives until the forwarded call has returned.
		Pelk::String macro_text(const String &s) { return Pelk::String(s.get(), s.size()); }

	} // namespace

	// Platform is cast like the enumerations listed above but is not named in those lists, so its
	// values have to agree between the layers for this cast to be right.
	Platform Kernel::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)KernelImpl::ref(*this).getPlatform(); }
	// The pointer comes straight from the implementation object, unlike getName, which builds a
	// String for the caller.
	const char *Kernel::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getPlatformName(); }
	uint32_t Kernel::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getIndex(); }

	// Hands a shader to the kernel, with ownership if owner is true. Ownership moves in two steps:
	// the kernel is told first, then the handle's record is changed, and only if the kernel now
	// reports this very object. If the kernel ends up holding something else, the handle remains
	// the owner. With owner false the handle's record is left alone.
	void Kernel::setShader(Shader &shader, bool owner) {
		NORVANE_HANDLE_REQUIRE();
		// Taken once, so that the pointer given to the kernel is the same one compared afterwards.
		// It can be null, which is why the later test checks object first: a kernel with no shader
		// would otherwise match a handle with no object.
		Pelk::Shader *object = ShaderImpl::PL(&shader);
		KernelImpl::ref(*this).setShader(object, owner);
		// the handle gives up the shader only once the kernel holds it
		if(owner && object && KernelImpl::ref(*this).getComputeShader() == object) ShaderImpl::record(shader).setOwner(false);
	}
	Shader Kernel::getComputeShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(KernelImpl::ref(*this).getComputeShader()); }

	void Kernel::clear() { NORVANE_HANDLE_REQUIRE(); KernelImpl::ref(*this).clear(); }
	bool Kernel::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).isCreated(); }
	void Kernel::setName(const char *name) { NORVANE_HANDLE_REQUIRE(); KernelImpl::ref(*this).setName(name); }
	String Kernel::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(KernelImpl::ref(*this).getName()); }
	// The result is the implementation's own success flag. A handle that fails the requirement is
	// given {}, which is false for a bool, so false alone does not tell the two cases apart.
	bool Kernel::create() { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).create(); }
	// The guard covers this handle only. The source kernel is passed on through KernelImpl::get,
	// not through ref as the target is.
	void Kernel::setParameters(const Kernel &kernel) { NORVANE_HANDLE_REQUIRE(); KernelImpl::ref(*this).setParameters(KernelImpl::get(kernel)); }
	bool Kernel::saveState(Stream &stream) const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).saveState(StreamImpl::ref(stream)); }

	// Builds the macro text from a format and its arguments, then follows the same route as the
	// overload taking a String. The guard stands before va_start, so leaving early cannot skip
	// va_end.
	bool Kernel::loadShader(const char *name, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		// The arguments are consumed here, while args is still valid. The result is a string of
		// its own, so the list can be closed before the shader is loaded.
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return KernelImpl::ref(*this).loadShader(name, macros);
	}
	bool Kernel::loadShaderGLSL(const char *name, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return KernelImpl::ref(*this).loadShaderGLSL(name, macros);
	}
	// The load methods pass a name, the create methods pass the source itself in src. The macro
	// handling is the same for both.
	bool Kernel::createShader(const char *src, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return KernelImpl::ref(*this).createShader(src, macros);
	}
	bool Kernel::createShaderGLSL(const char *src, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return KernelImpl::ref(*this).createShaderGLSL(src, macros);
	}
	// The includes array and its size go through unchanged and belong together: size has to
	// describe the array that is passed. Only the macros need converting to the other String
	// class.
	bool Kernel::loadShader(const char *name, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).loadShader(name, macro_text(macros), includes, size); }
	bool Kernel::loadShaderGLSL(const char *name, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).loadShaderGLSL(name, macro_text(macros), includes, size); }
	bool Kernel::createShader(const char *src, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).createShader(src, macro_text(macros), includes, size); }
	bool Kernel::createShaderGLSL(const char *src, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).createShaderGLSL(src, macro_text(macros), includes, size); }
	bool Kernel::loadShaderSPIRV(const char *name) { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).loadShaderSPIRV(name); }
	bool Kernel::createShaderSPIRV(const Array<uint32_t> &data) {
		NORVANE_HANDLE_REQUIRE({});
		Pelk::Array<uint32_t> words;
		// The size counts 32-bit words, not bytes: the five-word header that opens a SPIR-V module
		// is 20 bytes but adds 5 to it. The array words is local and lasts only for this call.
		words.append(data.get(), data.size());
		return KernelImpl::ref(*this).createShaderSPIRV(words);
	}

	// The public signature has no flags, so a new table starts with BindFlagNone. Use setTableType
	// or setTableFlags with the table's index to give it others.
	uint32_t Kernel::addTable(TableType type, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).addTable((Pelk::TableType)type, size, Pelk::BindFlagNone); }
	// Replaces type, size and flags together. The closing true is fixed here and cannot be chosen
	// by the caller.
	Kernel &Kernel::setTableType(uint32_t index, TableType type, uint32_t size, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTableType(index, (Pelk::TableType)type, size, (Pelk::BindFlags)flags, true); return *this; }
	uint32_t Kernel::addSampler() { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).addSampler(); }
	uint32_t Kernel::addTexture() { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).addTexture(); }
	uint32_t Kernel::addSurface() { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).addSurface(); }
	uint32_t Kernel::addUniform(BindFlags flags) { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).addUniform((Pelk::BindFlags)flags); }
	uint32_t Kernel::addStorage(BindFlags flags) { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).addStorage((Pelk::BindFlags)flags); }
	uint32_t Kernel::addTracing() { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).addTracing(); }
	uint32_t Kernel::addTexel() { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).addTexel(); }
	// Returns the handle itself, also when the requirement fails, so a chain of setters runs on
	// without reporting a problem. The success of the whole setup shows only in a later call such
	// as create.
	Kernel &Kernel::setSamplers(uint32_t num) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setSamplers(num); return *this; }
	Kernel &Kernel::setTextures(uint32_t num) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTextures(num); return *this; }
	Kernel &Kernel::setSurfaces(uint32_t num) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setSurfaces(num); return *this; }
	Kernel &Kernel::setUniforms(uint32_t num, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setUniforms(num, (Pelk::BindFlags)flags); return *this; }
	Kernel &Kernel::setStorages(uint32_t num, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setStorages(num, (Pelk::BindFlags)flags); return *this; }
	Kernel &Kernel::setTracings(uint32_t num) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTracings(num); return *this; }
	Kernel &Kernel::setTexels(uint32_t num) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTexels(num); return *this; }
	Kernel &Kernel::setSamplerOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setSamplerOffset(offset); return *this; }
	Kernel &Kernel::setTextureOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTextureOffset(offset); return *this; }
	Kernel &Kernel::setSurfaceOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setSurfaceOffset(offset); return *this; }
	Kernel &Kernel::setUniformOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setUniformOffset(offset); return *this; }
	Kernel &Kernel::setStorageOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setStorageOffset(offset); return *this; }
	Kernel &Kernel::setTracingOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTracingOffset(offset); return *this; }
	Kernel &Kernel::setTexelOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTexelOffset(offset); return *this; }
	Kernel &Kernel::setTableOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTableOffset(offset); return *this; }
	// Both num and array are passed on as given. The getter of the same name returns a single
	// number and not the array flag.
	Kernel &Kernel::setSamplerArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setSamplerArray(index, num, array); return *this; }
	Kernel &Kernel::setTextureArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTextureArray(index, num, array); return *this; }
	Kernel &Kernel::setSurfaceArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setSurfaceArray(index, num, array); return *this; }
	Kernel &Kernel::setUniformFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setUniformFlags(index, (Pelk::BindFlags)flags); return *this; }
	Kernel &Kernel::setStorageFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setStorageFlags(index, (Pelk::BindFlags)flags); return *this; }
	Kernel &Kernel::setTableFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setTableFlags(index, (Pelk::BindFlags)flags); return *this; }
	uint32_t Kernel::getNumSamplers() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getNumSamplers(); }
	uint32_t Kernel::getNumTextures() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getNumTextures(); }
	uint32_t Kernel::getNumSurfaces() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getNumSurfaces(); }
	uint32_t Kernel::getNumUniforms() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getNumUniforms(); }
	uint32_t Kernel::getNumStorages() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getNumStorages(); }
	uint32_t Kernel::getNumTracings() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getNumTracings(); }
	uint32_t Kernel::getNumTexels() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getNumTexels(); }
	uint32_t Kernel::getNumTables() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getNumTables(); }
	uint32_t Kernel::getSamplerOffset() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getSamplerOffset(); }
	uint32_t Kernel::getTextureOffset() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getTextureOffset(); }
	uint32_t Kernel::getSurfaceOffset() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getSurfaceOffset(); }
	uint32_t Kernel::getUniformOffset() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getUniformOffset(); }
	uint32_t Kernel::getStorageOffset() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getStorageOffset(); }
	uint32_t Kernel::getTracingOffset() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getTracingOffset(); }
	uint32_t Kernel::getTexelOffset() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getTexelOffset(); }
	uint32_t Kernel::getTableOffset() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getTableOffset(); }
	uint32_t Kernel::getSamplerArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getSamplerArray(index); }
	uint32_t Kernel::getTextureArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getTextureArray(index); }
	uint32_t Kernel::getSurfaceArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getSurfaceArray(index); }
	// Flags are cast back to the public type, the reverse of setUniformFlags. This relies on the
	// enumerator checks at the top.
	BindFlags Kernel::getUniformFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)KernelImpl::ref(*this).getUniformFlags(index); }
	BindFlags Kernel::getStorageFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)KernelImpl::ref(*this).getStorageFlags(index); }
	TableType Kernel::getTableType(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (TableType)KernelImpl::ref(*this).getTableType(index); }
	uint32_t Kernel::getTableSize(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getTableSize(index); }
	BindFlags Kernel::getTableFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)KernelImpl::ref(*this).getTableFlags(index); }
	// The three sizes share one type, so the compiler cannot notice swapped arguments. They are
	// set together but read back one axis at a time.
	Kernel &Kernel::setGroupSize(uint32_t x, uint32_t y, uint32_t z) { NORVANE_HANDLE_REQUIRE(*this); KernelImpl::ref(*this).setGroupSize(x, y, z); return *this; }
	uint32_t Kernel::getGroupSizeX() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getGroupSizeX(); }
	uint32_t Kernel::getGroupSizeY() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getGroupSizeY(); }
	uint32_t Kernel::getGroupSizeZ() const { NORVANE_HANDLE_REQUIRE({}); return KernelImpl::ref(*this).getGroupSizeZ(); }

} // namespace Norvane
