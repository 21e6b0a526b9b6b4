// Public Pipeline: forwarding to the implementation object.
#include "NorvanePlatformHandle.h"
#include "NorvanePipelinePelk.h"

#include "NorvaneShaderPelk.h"

#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneStreamPelk.h>
#include <core/PelkArray.h>

namespace Norvane {

	// Public pipeline calls pass the NORVANE_HANDLE_REQUIRE guard, reach the Pelk::Pipeline
	// through PipelineImpl::ref and are forwarded to it, with enumerations, strings and arrays
	// converted on the way. Shaders, binding slots, vertex attributes and render state all live in
	// that object, so handles referring to the same object see the same settings. Setters return
	// *this for chaining and report no errors, whereas the shader and create calls return a bool.
	// Enumerations cross by plain cast, which is why the compile-time checks come before the
	// methods.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Pipeline)

	namespace {

		using Impl = Pelk::Pipeline;

		// Three counts and one full mask are compared as numbers. An enumerator inserted ahead of
		// NumBlendFunctions in one layer only would shift that count and stop the build, where the
		// casts below would otherwise quietly turn one blend function into another.
		static_assert((uint32_t)Pipeline::NumPrimitiveTypes == (uint32_t)Impl::NumPrimitiveTypes && (uint32_t)Pipeline::NumBlendFunctions == (uint32_t)Impl::NumBlendFunctions && (uint32_t)Pipeline::NumStencilOperations == (uint32_t)Impl::NumStencilOperations && (uint32_t)Pipeline::ColorMaskAll == (uint32_t)Impl::ColorMaskAll, "Pipeline: the layers differ");
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Pipeline::Attribute, Pelk::Pipeline::Attribute, AttributePosition, AttributeBasis, AttributeNormal, AttributeTangent, AttributeBinormal, AttributeTexCoord, AttributeWeights, AttributeJoints, AttributeColor, AttributeIndex,
			NumAttributeTypes);
		// Adjacency, strip and patch variants are separate values here, not flags on a base shape.
		// Each has to be named in this list to be compared, including any added later.
		NORVANE_SAME_ENUM(Pipeline::Primitive, Pelk::Pipeline::Primitive, PrimitivePoint, PrimitivePointPatch, PrimitiveLine, PrimitiveLineAdj, PrimitiveLineStrip, PrimitiveLinePatch, PrimitiveTriangle, PrimitiveTriangleAdj, PrimitiveTriangleStrip, PrimitiveTrianglePatch,
			PrimitiveQuadrilateralPatch, NumPrimitiveTypes);
		NORVANE_SAME_ENUM(Pipeline::FillMode, Pelk::Pipeline::FillMode, FillModeLine, FillModeSolid, NumFillModes);
		NORVANE_SAME_ENUM(Pipeline::CullMode, Pelk::Pipeline::CullMode, CullModeNone, CullModeBack, CullModeFront, NumCullModes);
		NORVANE_SAME_ENUM(Pipeline::FrontMode, Pelk::Pipeline::FrontMode, FrontModeCCW, FrontModeCW, NumFrontModes);
		// ColorMaskRGB and ColorMaskAll are compared besides the single channels, because
		// setColorMask casts the whole value at once and never takes it apart by channel.
		NORVANE_SAME_ENUM(Pipeline::ColorMask, Pelk::Pipeline::ColorMask, ColorMaskNone, ColorMaskR, ColorMaskG, ColorMaskB, ColorMaskA, ColorMaskUnknown, ColorMaskRGB, ColorMaskAll);
		NORVANE_SAME_ENUM(Pipeline::BlendOp, Pelk::Pipeline::BlendOp, BlendOpAdd, BlendOpSub, BlendOpMin, BlendOpMax, NumBlendOperations);
		// Source, second source, destination and factor entries stand side by side, each with an
		// inverted partner. A different order in one layer would still compile as a cast but
		// select another function, so every name is listed.
		NORVANE_SAME_ENUM(Pipeline::BlendFunc, Pelk::Pipeline::BlendFunc, BlendFuncNone, BlendFuncZero, BlendFuncOne, BlendFuncSrcColor, BlendFuncSrcAlpha, BlendFuncSrc1Color, BlendFuncSrc1Alpha, BlendFuncDestColor, BlendFuncDestAlpha, BlendFuncFactorColor,
			BlendFuncFactorAlpha, BlendFuncInvSrcColor, BlendFuncInvSrcAlpha, BlendFuncInvSrc1Color, BlendFuncInvSrc1Alpha, BlendFuncInvDestColor, BlendFuncInvDestAlpha, BlendFuncInvFactorColor, BlendFuncInvFactorAlpha, NumBlendFunctions);
		NORVANE_SAME_ENUM(Pipeline::DepthMask, Pelk::Pipeline::DepthMask, DepthMaskNone, DepthMaskRead, DepthMaskWrite, NumDepthMasks);
		NORVANE_SAME_ENUM(Pipeline::DepthFunc, Pelk::Pipeline::DepthFunc, DepthFuncNone, DepthFuncNever, DepthFuncAlways, DepthFuncEqual, DepthFuncLess, DepthFuncGreater, DepthFuncNotEqual, DepthFuncLessEqual, DepthFuncGreaterEqual, NumDepthFunctions);
		// The names run parallel to those of DepthFunc, but this is an enumeration of its own.
		// Stencil values must be cast to Impl::StencilFunc and depth values to Impl::DepthFunc,
		// even where the names after the prefix are the same.
		NORVANE_SAME_ENUM(Pipeline::StencilFunc, Pelk::Pipeline::StencilFunc, StencilFuncNone, StencilFuncNever, StencilFuncAlways, StencilFuncEqual, StencilFuncLess, StencilFuncGreater, StencilFuncNotEqual, StencilFuncLessEqual, StencilFuncGreaterEqual, NumStencilFunctions);
		// Wrapping and saturating steps are distinct operations, so both pairs are listed. These
		// values are used for all three stencil outcomes of both faces.
		NORVANE_SAME_ENUM(Pipeline::StencilOp, Pelk::Pipeline::StencilOp, StencilOpKeep, StencilOpInvert, StencilOpReplace, StencilOpIncrWrap, StencilOpDecrWrap, StencilOpIncrSat, StencilOpDecrSat, NumStencilOperations);

		// Gives getName a public String built from the pointer and length of the Pelk one. The
		// result is returned by value.
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }
		// Used for the overloads that take finished macro text. The variadic overloads do not need
		// it, since format_stage_macros already yields a Pelk::String.
		Pelk::String macro_text(const String &s) { return Pelk::String(s.get(), s.size()); }

		// Answers whether any stage of the pipeline currently has this exact object. Pointers are
		// compared, not contents, so another shader built from the same source does not count.
		// addShader uses the answer to decide who owns the shader.
		bool holds(const Impl &pipeline, const Pelk::Shader *shader) {
			// One entry for each stage that has a getter in this class. A new stage has to be
			// added here too; if it were left out, a shader placed there would not be found and
			// its handle would stay marked as owner.
			const Pelk::Shader *stages[] = { pipeline.getVertexShader(), pipeline.getControlShader(), pipeline.getEvaluateShader(), pipeline.getGeometryShader(), pipeline.getFragmentShader(), pipeline.getTaskShader(), pipeline.getMeshShader() };
			for(const Pelk::Shader *stage : stages) {
				// Stages without a shader can give null, so a null argument must not be allowed to
				// match them. For a fragment shader the first four entries differ and the fifth
				// returns true; for null all seven are passed over and the result is false.
				if(shader && stage == shader) return true;
			}
			return false;
		}

	} // namespace

	// Lets the handle create its own implementation object, which Kernel does not offer. The
	// object comes from new as a raw pointer, so whoever receives it takes on its deletion.
	// Pipelines made this way all start from the same Maxu32 argument.
	Pelk::Pipeline *Pipeline::PipelineImpl::constructor() { return new Pelk::Pipeline(Maxu32); }

	// Platform is cast without being named in the lists above, so this line depends on the two
	// Platform enumerations having equal values.
	Platform Pipeline::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)PipelineImpl::ref(*this).getPlatform(); }
	const char *Pipeline::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getPlatformName(); }
	// An index of 0 can be a real answer or the {} of a failed requirement, and the same holds for
	// the other numeric getters.
	uint32_t Pipeline::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getIndex(); }

	void Pipeline::clear() { NORVANE_HANDLE_REQUIRE(); PipelineImpl::ref(*this).clear(); }
	bool Pipeline::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).isCreated(); }
	void Pipeline::setName(const char *name) { NORVANE_HANDLE_REQUIRE(); PipelineImpl::ref(*this).setName(name); }
	String Pipeline::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(PipelineImpl::ref(*this).getName()); }
	// False means either that the implementation could not create the pipeline or that the handle
	// failed the requirement. The setters give no result, so this is where a caller learns whether
	// the collected state was accepted.
	bool Pipeline::create() { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).create(); }
	// Only the target is covered by the guard. The source pipeline goes through PipelineImpl::get,
	// while the target is reached through ref.
	void Pipeline::setParameters(const Pipeline &pipeline) { NORVANE_HANDLE_REQUIRE(); PipelineImpl::ref(*this).setParameters(PipelineImpl::get(pipeline)); }
	// The stream is a public handle as well, so it is resolved through StreamImpl before the Pelk
	// object can write to it.
	bool Pipeline::saveState(Stream &stream) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).saveState(StreamImpl::ref(stream)); }

	// No stage is passed in: the pipeline files the shader itself, which is why holds has to look
	// through all stages afterwards. When owner is true and the object is found, the handle's
	// record drops its ownership, leaving one owner. When it is not found, the handle remains
	// responsible for the shader.
	void Pipeline::addShader(Shader &shader, bool owner) {
		NORVANE_HANDLE_REQUIRE();
		// The same pointer is used for adding and for the later search. No separate null test is
		// needed in this method because holds returns false for null.
		Pelk::Shader *object = ShaderImpl::PL(&shader);
		// Has to run before holds is asked, since that looks at the stages as they are after the
		// addition. With owner false the pipeline merely refers to the shader, and the handle's
		// record stays unchanged.
		PipelineImpl::ref(*this).addShader(object, owner);
		// the handle gives up the shader only once the pipeline holds it
		if(owner && holds(PipelineImpl::ref(*this), object)) ShaderImpl::record(shader).setOwner(false);
	}
	// The raw pointer of the stage is turned into a Shader handle by ShaderImpl::NR and returned
	// by value. The same conversion serves the other stage getters, so an unused stage is treated
	// alike in all of them.
	Shader Pipeline::getVertexShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(PipelineImpl::ref(*this).getVertexShader()); }
	Shader Pipeline::getControlShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(PipelineImpl::ref(*this).getControlShader()); }
	Shader Pipeline::getEvaluateShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(PipelineImpl::ref(*this).getEvaluateShader()); }
	Shader Pipeline::getGeometryShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(PipelineImpl::ref(*this).getGeometryShader()); }
	Shader Pipeline::getFragmentShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(PipelineImpl::ref(*this).getFragmentShader()); }
	Shader Pipeline::getTaskShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(PipelineImpl::ref(*this).getTaskShader()); }
	// These seven getters cover the same stages that holds searches. Keep the two in step when a
	// stage is added.
	Shader Pipeline::getMeshShader() const { NORVANE_HANDLE_REQUIRE({}); return ShaderImpl::NR(PipelineImpl::ref(*this).getMeshShader()); }

	// Unlike a kernel, a pipeline has several stages, so the type comes first and says which one
	// the shader is for. The rest of the arguments after format are read as a C variable argument
	// list.
	bool Pipeline::loadShader(Shader::Type type, const char *name, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		// The list starts after format, the last named parameter, as va_start demands. The
		// requirement is tested earlier, so a return from there never leaves an open list behind.
		va_start(args, format);
		// C rules apply to what is read here: a float was passed as a double, and integers
		// narrower than int as int. The types named in the format have to match that.
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		// Closing the list before the next call is possible because macros already holds the
		// finished text.
		va_end(args);
		return PipelineImpl::ref(*this).loadShader((Pelk::Shader::Type)type, name, macros);
	}
	// Prepares its macros exactly as loadShader does and differs in the final call alone. A change
	// to the argument handling belongs in all four variadic methods.
	bool Pipeline::loadShaderGLSL(Shader::Type type, const char *name, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return PipelineImpl::ref(*this).loadShaderGLSL((Pelk::Shader::Type)type, name, macros);
	}
	// Here src carries shader source, where the load variants carry a name. Both are const char
	// pointers, so the compiler does not notice if one is passed for the other.
	bool Pipeline::createShader(Shader::Type type, const char *src, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		return PipelineImpl::ref(*this).createShader((Pelk::Shader::Type)type, src, macros);
	}
	bool Pipeline::createShaderGLSL(Shader::Type type, const char *src, const char *format, ...) {
		NORVANE_HANDLE_REQUIRE({});
		va_list args;
		va_start(args, format);
		Pelk::String macros = Pelk::format_stage_macros(format, args);
		va_end(args);
		// The stage type is cast to Pelk::Shader::Type, whose values must agree with Shader::Type.
		// That enumeration is not among those compared in this file.
		return PipelineImpl::ref(*this).createShaderGLSL((Pelk::Shader::Type)type, src, macros);
	}
	// For callers whose macros are already text: no formatting takes place, so a percent sign is
	// not read as a format here. The includes pointer and its size are handed on untouched and
	// must describe the same array.
	bool Pipeline::loadShader(Shader::Type type, const char *name, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).loadShader((Pelk::Shader::Type)type, name, macro_text(macros), includes, size); }
	bool Pipeline::loadShaderGLSL(Shader::Type type, const char *name, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).loadShaderGLSL((Pelk::Shader::Type)type, name, macro_text(macros), includes, size); }
	bool Pipeline::createShader(Shader::Type type, const char *src, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).createShader((Pelk::Shader::Type)type, src, macro_text(macros), includes, size); }
	bool Pipeline::createShaderGLSL(Shader::Type type, const char *src, const String &macros, const char **includes, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).createShaderGLSL((Pelk::Shader::Type)type, src, macro_text(macros), includes, size); }
	// Takes neither macros nor includes, as SPIR-V is already compiled and has no preprocessing
	// step left.
	bool Pipeline::loadShaderSPIRV(Shader::Type type, const char *name) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).loadShaderSPIRV((Pelk::Shader::Type)type, name); }
	// Takes the binary from memory, where loadShaderSPIRV takes a name. The public Array is a
	// different class from Pelk::Array, so the words are gathered into one the implementation
	// accepts.
	bool Pipeline::createShaderSPIRV(Shader::Type type, const Array<uint32_t> &data) {
		NORVANE_HANDLE_REQUIRE({});
		Pelk::Array<uint32_t> words;
		// Pointer and count are in units of uint32_t. A binary of 400 bytes is therefore an array
		// of 100 elements, and passing a byte count would read past its end.
		words.append(data.get(), data.size());
		return PipelineImpl::ref(*this).createShaderSPIRV((Pelk::Shader::Type)type, words);
	}

	// The mask names the shader stages that see the slot. The returned number comes from the
	// implementation, and a failed requirement gives 0, which can also be the number of a first
	// slot.
	uint32_t Pipeline::addSampler(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addSampler((Pelk::Shader::Mask)mask); }
	uint32_t Pipeline::addTexture(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addTexture((Pelk::Shader::Mask)mask); }
	uint32_t Pipeline::addSurface(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addSurface((Pelk::Shader::Mask)mask); }
	uint32_t Pipeline::addTracing(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addTracing((Pelk::Shader::Mask)mask); }
	uint32_t Pipeline::addTexel(Shader::Mask mask) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addTexel((Pelk::Shader::Mask)mask); }
	// Uniforms and storages take BindFlags besides the stage mask, unlike samplers, textures,
	// surfaces, tracings and texels. The same split runs through the mask setters further down.
	uint32_t Pipeline::addUniform(Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addUniform((Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); }
	uint32_t Pipeline::addStorage(Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addStorage((Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); }
	// Type, size, stages and flags are all given at once. Kernel's addTable has neither mask nor
	// flags and always starts with BindFlagNone.
	uint32_t Pipeline::addTable(TableType type, uint32_t size, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addTable((Pelk::TableType)type, size, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); }
	// The fixed true at the end also appears in the texture, surface, tracing and texel versions.
	// It fills a parameter that the public methods do not expose, so callers cannot change it.
	Pipeline &Pipeline::setSamplerMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSamplerMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	Pipeline &Pipeline::setTextureMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTextureMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	Pipeline &Pipeline::setSurfaceMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSurfaceMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	Pipeline &Pipeline::setTracingMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTracingMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	Pipeline &Pipeline::setTexelMask(uint32_t index, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTexelMask(index, (Pelk::Shader::Mask)mask, true); return *this; }
	// Sets stages and flags in one call, so the flags argument takes effect together with the
	// mask. To change flags alone, use setUniformFlags.
	Pipeline &Pipeline::setUniformMask(uint32_t index, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setUniformMask(index, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	Pipeline &Pipeline::setStorageMask(uint32_t index, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStorageMask(index, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	// Covers a run of num slots beginning at index; with index 2 and num 3 that is slots 2, 3 and
	// 4. Here the caller chooses array, where the single-slot setter passes a constant.
	Pipeline &Pipeline::setSamplerMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSamplerMasks(index, num, (Pelk::Shader::Mask)mask, array); return *this; }
	Pipeline &Pipeline::setTextureMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTextureMasks(index, num, (Pelk::Shader::Mask)mask, array); return *this; }
	Pipeline &Pipeline::setSurfaceMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSurfaceMasks(index, num, (Pelk::Shader::Mask)mask, array); return *this; }
	// The fourth argument is flags here but array for samplers, textures and surfaces. The order
	// index, num, mask is common to all the range setters.
	Pipeline &Pipeline::setUniformMasks(uint32_t index, uint32_t num, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setUniformMasks(index, num, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	Pipeline &Pipeline::setStorageMasks(uint32_t index, uint32_t num, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStorageMasks(index, num, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	// Tracings and texels have neither flags nor an array argument in their range form, just the
	// run of slots and its stages.
	Pipeline &Pipeline::setTracingMasks(uint32_t index, uint32_t num, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTracingMasks(index, num, (Pelk::Shader::Mask)mask); return *this; }
	Pipeline &Pipeline::setTexelMasks(uint32_t index, uint32_t num, Shader::Mask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTexelMasks(index, num, (Pelk::Shader::Mask)mask); return *this; }
	// Restates the whole table: type, size, stages and flags are all passed, so values that should
	// stay the same have to be given again. As in Kernel, the last argument is a constant true.
	Pipeline &Pipeline::setTableType(uint32_t index, TableType type, uint32_t size, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTableType(index, (Pelk::TableType)type, size, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags, true); return *this; }
	// Leaves type and size out, so it suits a table whose contents are settled and whose stages or
	// flags change.
	Pipeline &Pipeline::setTableMask(uint32_t index, Shader::Mask mask, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTableMask(index, (Pelk::Shader::Mask)mask, (Pelk::BindFlags)flags); return *this; }
	// One mask is returned for the whole range, not one for each slot. How the slots are combined
	// is decided in the implementation; ask slot by slot with getSamplerMask if they may differ.
	Shader::Mask Pipeline::getSamplerMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getSamplerMasks(index, num); }
	Shader::Mask Pipeline::getTextureMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getTextureMasks(index, num); }
	Shader::Mask Pipeline::getSurfaceMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getSurfaceMasks(index, num); }
	Shader::Mask Pipeline::getUniformMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getUniformMasks(index, num); }
	Shader::Mask Pipeline::getStorageMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getStorageMasks(index, num); }
	Shader::Mask Pipeline::getTracingMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getTracingMasks(index, num); }
	Shader::Mask Pipeline::getTexelMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getTexelMasks(index, num); }
	Shader::Mask Pipeline::getTableMasks(uint32_t index, uint32_t num) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getTableMasks(index, num); }
	// The single-slot counterpart of getSamplerMasks. The cast back to Shader::Mask needs equal
	// bit values in both layers.
	Shader::Mask Pipeline::getSamplerMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getSamplerMask(index); }
	Shader::Mask Pipeline::getTextureMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getTextureMask(index); }
	Shader::Mask Pipeline::getSurfaceMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getSurfaceMask(index); }
	Shader::Mask Pipeline::getUniformMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getUniformMask(index); }
	Shader::Mask Pipeline::getStorageMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getStorageMask(index); }
	Shader::Mask Pipeline::getTracingMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getTracingMask(index); }
	Shader::Mask Pipeline::getTexelMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getTexelMask(index); }
	Shader::Mask Pipeline::getTableMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Shader::Mask)PipelineImpl::ref(*this).getTableMask(index); }

	// Offsets are kept separately for each kind of binding, so moving the samplers does not set
	// the offset of textures, buffers or tables.
	Pipeline &Pipeline::setSamplerOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSamplerOffset(offset); return *this; }
	Pipeline &Pipeline::setTextureOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTextureOffset(offset); return *this; }
	Pipeline &Pipeline::setSurfaceOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSurfaceOffset(offset); return *this; }
	Pipeline &Pipeline::setUniformOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setUniformOffset(offset); return *this; }
	Pipeline &Pipeline::setStorageOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStorageOffset(offset); return *this; }
	Pipeline &Pipeline::setTracingOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTracingOffset(offset); return *this; }
	Pipeline &Pipeline::setTexelOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTexelOffset(offset); return *this; }
	Pipeline &Pipeline::setTableOffset(uint32_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTableOffset(offset); return *this; }
	uint32_t Pipeline::getSamplerOffset() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getSamplerOffset(); }
	uint32_t Pipeline::getTextureOffset() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getTextureOffset(); }
	uint32_t Pipeline::getSurfaceOffset() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getSurfaceOffset(); }
	uint32_t Pipeline::getUniformOffset() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getUniformOffset(); }
	uint32_t Pipeline::getStorageOffset() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getStorageOffset(); }
	uint32_t Pipeline::getTracingOffset() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getTracingOffset(); }
	uint32_t Pipeline::getTexelOffset() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getTexelOffset(); }
	uint32_t Pipeline::getTableOffset() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getTableOffset(); }
	// The counts are read from the implementation each time and nothing is cached in the handle,
	// so a loop over slots should not assume that a count taken before an add call still holds.
	uint32_t Pipeline::getNumSamplers() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumSamplers(); }
	uint32_t Pipeline::getNumTextures() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumTextures(); }
	uint32_t Pipeline::getNumSurfaces() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumSurfaces(); }
	uint32_t Pipeline::getNumUniforms() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumUniforms(); }
	uint32_t Pipeline::getNumStorages() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumStorages(); }
	uint32_t Pipeline::getNumTracings() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumTracings(); }
	uint32_t Pipeline::getNumTexels() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumTexels(); }
	uint32_t Pipeline::getNumTables() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumTables(); }
	// The number and the array flag are separate arguments, so a single element can still be
	// declared as an array: num 1 with array true is not the same request as num 1 with array
	// false.
	Pipeline &Pipeline::setSamplerArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSamplerArray(index, num, array); return *this; }
	Pipeline &Pipeline::setTextureArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTextureArray(index, num, array); return *this; }
	Pipeline &Pipeline::setSurfaceArray(uint32_t index, uint32_t num, bool array) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSurfaceArray(index, num, array); return *this; }
	// Returns the number only. The array flag given to setSamplerArray cannot be read back through
	// this class.
	uint32_t Pipeline::getSamplerArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getSamplerArray(index); }
	uint32_t Pipeline::getTextureArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getTextureArray(index); }
	uint32_t Pipeline::getSurfaceArray(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getSurfaceArray(index); }
	// Changes the flags without touching the stage mask, which setUniformMask would require as
	// well.
	Pipeline &Pipeline::setUniformFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setUniformFlags(index, (Pelk::BindFlags)flags); return *this; }
	Pipeline &Pipeline::setStorageFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStorageFlags(index, (Pelk::BindFlags)flags); return *this; }
	BindFlags Pipeline::getUniformFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)PipelineImpl::ref(*this).getUniformFlags(index); }
	BindFlags Pipeline::getStorageFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)PipelineImpl::ref(*this).getStorageFlags(index); }
	Pipeline &Pipeline::setTableFlags(uint32_t index, BindFlags flags) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setTableFlags(index, (Pelk::BindFlags)flags); return *this; }
	// The public TableType is obtained by cast. That enumeration and BindFlags are not in this
	// file's lists; they are compared beside the Kernel methods.
	TableType Pipeline::getTableType(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (TableType)PipelineImpl::ref(*this).getTableType(index); }
	uint32_t Pipeline::getTableSize(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getTableSize(index); }
	BindFlags Pipeline::getTableFlags(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BindFlags)PipelineImpl::ref(*this).getTableFlags(index); }

	// Appends an attribute and returns the number the implementation gives it, for use as index in
	// the setters below. The argument vertex selects the vertex stream the data comes from, while
	// offset, stride and rate describe how it is read.
	uint32_t Pipeline::addAttribute(Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate) { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).addAttribute((Impl::Attribute)type, (Pelk::Format)format, vertex, offset, stride, rate); }
	// Overwrites all properties of one attribute. The setters after it change a single property
	// each and need the same index.
	Pipeline &Pipeline::setAttribute(uint32_t index, Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setAttribute(index, (Impl::Attribute)type, (Pelk::Format)format, vertex, offset, stride, rate); return *this; }
	Pipeline &Pipeline::setAttributeType(uint32_t index, Attribute type) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setAttributeType(index, (Impl::Attribute)type); return *this; }
	Pipeline &Pipeline::setAttributeFormat(uint32_t index, Format format) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setAttributeFormat(index, (Pelk::Format)format); return *this; }
	Pipeline &Pipeline::setAttributeVertex(uint32_t index, uint32_t vertex) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setAttributeVertex(index, vertex); return *this; }
	// Offset and stride go in as size_t but come back from their getters as uint32_t. On a 64-bit
	// platform only values below 4294967296 can be read back unchanged.
	Pipeline &Pipeline::setAttributeOffset(uint32_t index, size_t offset) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setAttributeOffset(index, offset); return *this; }
	Pipeline &Pipeline::setAttributeStride(uint32_t index, size_t stride) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setAttributeStride(index, stride); return *this; }
	Pipeline &Pipeline::setAttributeRate(uint32_t index, uint32_t rate) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setAttributeRate(index, rate); return *this; }
	uint32_t Pipeline::getNumVertices() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumVertices(); }
	// The index here counts vertex streams, as in getNumVertices, and not attributes. For an
	// attribute, getAttributeVertex gives the stream number to use.
	uint32_t Pipeline::getVertexStride(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getVertexStride(index); }
	uint32_t Pipeline::getVertexRate(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getVertexRate(index); }
	uint32_t Pipeline::getNumAttributes() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumAttributes(); }
	// Inside the body Attribute already means Pipeline::Attribute, but the return type stands
	// before the class scope begins and has to be qualified. The same applies to the other nested
	// enumerations returned below.
	Pipeline::Attribute Pipeline::getAttributeType(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Attribute)PipelineImpl::ref(*this).getAttributeType(index); }
	Format Pipeline::getAttributeFormat(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Format)PipelineImpl::ref(*this).getAttributeFormat(index); }
	uint32_t Pipeline::getAttributeVertex(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getAttributeVertex(index); }
	uint32_t Pipeline::getAttributeOffset(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getAttributeOffset(index); }
	uint32_t Pipeline::getAttributeStride(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getAttributeStride(index); }
	uint32_t Pipeline::getAttributeRate(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getAttributeRate(index); }
	// Impl::Primitive is the Pelk enumeration and Primitive the public one. The setters cast
	// towards Impl and the getters cast back, so a value set here returns as the same public name.
	Pipeline &Pipeline::setPrimitive(Primitive value) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setPrimitive((Impl::Primitive)value); return *this; }
	Pipeline &Pipeline::setFillMode(FillMode mode) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setFillMode((Impl::FillMode)mode); return *this; }
	Pipeline &Pipeline::setCullMode(CullMode mode) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setCullMode((Impl::CullMode)mode); return *this; }
	// Decides which winding counts as the front face. Culling and the separate front and back
	// stencil settings depend on that choice, so changing it swaps the triangles they apply to.
	Pipeline &Pipeline::setFrontMode(FrontMode mode) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setFrontMode((Impl::FrontMode)mode); return *this; }
	Pipeline::Primitive Pipeline::getPrimitive() const { NORVANE_HANDLE_REQUIRE({}); return (Primitive)PipelineImpl::ref(*this).getPrimitive(); }
	Pipeline::FillMode Pipeline::getFillMode() const { NORVANE_HANDLE_REQUIRE({}); return (FillMode)PipelineImpl::ref(*this).getFillMode(); }
	Pipeline::CullMode Pipeline::getCullMode() const { NORVANE_HANDLE_REQUIRE({}); return (CullMode)PipelineImpl::ref(*this).getCullMode(); }
	Pipeline::FrontMode Pipeline::getFrontMode() const { NORVANE_HANDLE_REQUIRE({}); return (FrontMode)PipelineImpl::ref(*this).getFrontMode(); }
	// Three floats in a row are easy to mix up, and the compiler accepts any order: constant bias
	// first, then slope, then clamp. Each is read back by a getter of its own.
	Pipeline &Pipeline::setDepthBias(float32_t bias, float32_t slope, float32_t clamp) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setDepthBias(bias, slope, clamp); return *this; }
	float32_t Pipeline::getDepthBias() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getDepthBias(); }
	float32_t Pipeline::getDepthSlope() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getDepthSlope(); }
	float32_t Pipeline::getDepthClamp() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getDepthClamp(); }
	Pipeline &Pipeline::setMultisample(uint32_t samples) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setMultisample(samples); return *this; }
	uint32_t Pipeline::getMultisample() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getMultisample(); }
	// The mask is a plain integer passed through unchanged, so no enumeration check applies. It is
	// set independently of the sample count given to setMultisample.
	Pipeline &Pipeline::setSampleMask(uint32_t mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSampleMask(mask); return *this; }
	uint32_t Pipeline::getSampleMask() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getSampleMask(); }
	// The switches from here to setConservativeRaster are independent and forwarded one by one.
	// None of them checks at this level whether it fits the others.
	Pipeline &Pipeline::setDepthClip(bool enabled) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setDepthClip(enabled); return *this; }
	Pipeline &Pipeline::setDepthReplace(bool enabled) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setDepthReplace(enabled); return *this; }
	Pipeline &Pipeline::setScissorTest(bool enabled) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setScissorTest(enabled); return *this; }
	Pipeline &Pipeline::setRasterDiscard(bool enabled) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setRasterDiscard(enabled); return *this; }
	Pipeline &Pipeline::setSampleShading(bool enabled) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setSampleShading(enabled); return *this; }
	Pipeline &Pipeline::setAlphaToCoverage(bool enabled) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setAlphaToCoverage(enabled); return *this; }
	Pipeline &Pipeline::setMultisampleRaster(bool enabled) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setMultisampleRaster(enabled); return *this; }
	Pipeline &Pipeline::setConservativeRaster(bool enabled) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setConservativeRaster(enabled); return *this; }
	// False can mean switched off or a handle that failed the requirement, so these getters cannot
	// serve as a test for a usable handle.
	bool Pipeline::getDepthClip() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getDepthClip(); }
	bool Pipeline::getDepthReplace() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getDepthReplace(); }
	bool Pipeline::getScissorTest() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getScissorTest(); }
	bool Pipeline::getRasterDiscard() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getRasterDiscard(); }
	bool Pipeline::getSampleShading() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getSampleShading(); }
	bool Pipeline::getAlphaToCoverage() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getAlphaToCoverage(); }
	bool Pipeline::getMultisampleRaster() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getMultisampleRaster(); }
	bool Pipeline::getConservativeRaster() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getConservativeRaster(); }
	Pipeline &Pipeline::setNumViewports(uint32_t num) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setNumViewports(num); return *this; }
	Pipeline &Pipeline::setNumClipDistances(uint32_t num) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setNumClipDistances(num); return *this; }
	uint32_t Pipeline::getNumViewports() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumViewports(); }
	uint32_t Pipeline::getNumClipDistances() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumClipDistances(); }
	// Has no matching setter in this class; the number of targets is whatever the implementation
	// reports.
	uint32_t Pipeline::getNumTargets() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getNumTargets(); }
	// Without an index no single target is named. The overload with a leading index addresses one
	// target, and the number of arguments, three or four, decides which is called.
	Pipeline &Pipeline::setBlend(BlendOp op, BlendFunc src, BlendFunc dest) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setBlend((Impl::BlendOp)op, (Impl::BlendFunc)src, (Impl::BlendFunc)dest); return *this; }
	// Sets the color part alone, so color and alpha can blend differently. setBlend takes one
	// operation and one pair of functions without making that distinction.
	Pipeline &Pipeline::setBlendColor(BlendOp op, BlendFunc src, BlendFunc dest) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setBlendColor((Impl::BlendOp)op, (Impl::BlendFunc)src, (Impl::BlendFunc)dest); return *this; }
	Pipeline &Pipeline::setBlendAlpha(BlendOp op, BlendFunc src, BlendFunc dest) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setBlendAlpha((Impl::BlendOp)op, (Impl::BlendFunc)src, (Impl::BlendFunc)dest); return *this; }
	// Source comes before destination in every blend setter. Both are BlendFunc, so swapped
	// arguments compile and give a different result, for example One, Zero instead of Zero, One.
	Pipeline &Pipeline::setBlend(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setBlend(index, (Impl::BlendOp)op, (Impl::BlendFunc)src, (Impl::BlendFunc)dest); return *this; }
	Pipeline &Pipeline::setBlendColor(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setBlendColor(index, (Impl::BlendOp)op, (Impl::BlendFunc)src, (Impl::BlendFunc)dest); return *this; }
	Pipeline &Pipeline::setBlendAlpha(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setBlendAlpha(index, (Impl::BlendOp)op, (Impl::BlendFunc)src, (Impl::BlendFunc)dest); return *this; }
	// Blend state is read per target and per part, so there is no getter for a whole setBlend
	// call. Operation, source and destination have to be fetched separately for color and for
	// alpha.
	Pipeline::BlendOp Pipeline::getBlendColorOp(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BlendOp)PipelineImpl::ref(*this).getBlendColorOp(index); }
	Pipeline::BlendOp Pipeline::getBlendAlphaOp(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BlendOp)PipelineImpl::ref(*this).getBlendAlphaOp(index); }
	Pipeline::BlendFunc Pipeline::getBlendSrcColorFunc(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BlendFunc)PipelineImpl::ref(*this).getBlendSrcColorFunc(index); }
	Pipeline::BlendFunc Pipeline::getBlendSrcAlphaFunc(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BlendFunc)PipelineImpl::ref(*this).getBlendSrcAlphaFunc(index); }
	Pipeline::BlendFunc Pipeline::getBlendDestColorFunc(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BlendFunc)PipelineImpl::ref(*this).getBlendDestColorFunc(index); }
	Pipeline::BlendFunc Pipeline::getBlendDestAlphaFunc(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (BlendFunc)PipelineImpl::ref(*this).getBlendDestAlphaFunc(index); }
	Pipeline &Pipeline::setColorMask(ColorMask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setColorMask((Impl::ColorMask)mask); return *this; }
	// The index picks the target whose channels are masked. As with blending, the overload without
	// it names no target, while the getter always needs one.
	Pipeline &Pipeline::setColorMask(uint32_t index, ColorMask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setColorMask(index, (Impl::ColorMask)mask); return *this; }
	Pipeline::ColorMask Pipeline::getColorMask(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (ColorMask)PipelineImpl::ref(*this).getColorMask(index); }
	// Index first means one target. In the next overload the format comes first and a number of
	// targets follows, so the order of arguments alone separates setting target 2 from setting 2
	// targets.
	Pipeline &Pipeline::setColorFormat(uint32_t index, Format format) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setColorFormat(index, (Pelk::Format)format); return *this; }
	// A plain integer does not convert to an enumeration by itself, so a call with the format
	// first and a number second can only match this overload.
	Pipeline &Pipeline::setColorFormat(Format format, uint32_t num) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setColorFormat((Pelk::Format)format, num); return *this; }
	Format Pipeline::getColorFormat(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Format)PipelineImpl::ref(*this).getColorFormat(index); }
	// Controls access to the depth buffer, while setDepthFunc chooses the comparison. They are
	// separate settings, and setting one does not pass a value for the other.
	Pipeline &Pipeline::setDepthMask(DepthMask mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setDepthMask((Impl::DepthMask)mask); return *this; }
	Pipeline &Pipeline::setDepthFunc(DepthFunc func) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setDepthFunc((Impl::DepthFunc)func); return *this; }
	// Format is cast to Pelk::Format here and for colors and attributes. It is not compared in
	// this file, so these casts rest on both enumerations having equal values.
	Pipeline &Pipeline::setDepthFormat(Format format) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setDepthFormat((Pelk::Format)format); return *this; }
	Pipeline::DepthMask Pipeline::getDepthMask() const { NORVANE_HANDLE_REQUIRE({}); return (DepthMask)PipelineImpl::ref(*this).getDepthMask(); }
	Pipeline::DepthFunc Pipeline::getDepthFunc() const { NORVANE_HANDLE_REQUIRE({}); return (DepthFunc)PipelineImpl::ref(*this).getDepthFunc(); }
	Format Pipeline::getDepthFormat() const { NORVANE_HANDLE_REQUIRE({}); return (Format)PipelineImpl::ref(*this).getDepthFormat(); }
	// Addresses no particular face, while the next two setters address one each. There are getters
	// only for the back and front masks.
	Pipeline &Pipeline::setStencilMask(uint32_t mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilMask(mask); return *this; }
	Pipeline &Pipeline::setStencilBackMask(uint32_t mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilBackMask(mask); return *this; }
	Pipeline &Pipeline::setStencilFrontMask(uint32_t mask) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilFrontMask(mask); return *this; }
	// The short form takes a single operation and leaves it to the implementation how that is
	// spread over the three outcomes. Use the four-argument form to name each outcome.
	Pipeline &Pipeline::setStencilFunc(StencilFunc func, StencilOp op) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilFunc((Impl::StencilFunc)func, (Impl::StencilOp)op); return *this; }
	// The operations follow the order of the tests: fail_op for a failed stencil test, dfail_op
	// when stencil passes but depth fails, dpass_op when both pass. All three have the same type,
	// so a wrong order compiles.
	Pipeline &Pipeline::setStencilFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilFunc((Impl::StencilFunc)func, (Impl::StencilOp)fail_op, (Impl::StencilOp)dfail_op, (Impl::StencilOp)dpass_op); return *this; }
	Pipeline &Pipeline::setStencilBackFunc(StencilFunc func, StencilOp op) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilBackFunc((Impl::StencilFunc)func, (Impl::StencilOp)op); return *this; }
	// Applies to back faces alone, so two-sided stencil needs this call and its front counterpart.
	// A typical pair decrements on one side and increments on the other.
	Pipeline &Pipeline::setStencilBackFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilBackFunc((Impl::StencilFunc)func, (Impl::StencilOp)fail_op, (Impl::StencilOp)dfail_op, (Impl::StencilOp)dpass_op); return *this; }
	Pipeline &Pipeline::setStencilFrontFunc(StencilFunc func, StencilOp op) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilFrontFunc((Impl::StencilFunc)func, (Impl::StencilOp)op); return *this; }
	Pipeline &Pipeline::setStencilFrontFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op) { NORVANE_HANDLE_REQUIRE(*this); PipelineImpl::ref(*this).setStencilFrontFunc((Impl::StencilFunc)func, (Impl::StencilOp)fail_op, (Impl::StencilOp)dfail_op, (Impl::StencilOp)dpass_op); return *this; }
	// Stencil settings are read back per face; a value given through the combined setters has to
	// be looked up on either side.
	uint32_t Pipeline::getStencilBackMask() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getStencilBackMask(); }
	Pipeline::StencilFunc Pipeline::getStencilBackFunc() const { NORVANE_HANDLE_REQUIRE({}); return (StencilFunc)PipelineImpl::ref(*this).getStencilBackFunc(); }
	Pipeline::StencilOp Pipeline::getStencilBackFailOp() const { NORVANE_HANDLE_REQUIRE({}); return (StencilOp)PipelineImpl::ref(*this).getStencilBackFailOp(); }
	// Corresponds to the dfail_op argument of the setter, as getStencilBackDepthPassOp does to
	// dpass_op and getStencilBackFailOp to fail_op.
	Pipeline::StencilOp Pipeline::getStencilBackDepthFailOp() const { NORVANE_HANDLE_REQUIRE({}); return (StencilOp)PipelineImpl::ref(*this).getStencilBackDepthFailOp(); }
	Pipeline::StencilOp Pipeline::getStencilBackDepthPassOp() const { NORVANE_HANDLE_REQUIRE({}); return (StencilOp)PipelineImpl::ref(*this).getStencilBackDepthPassOp(); }
	uint32_t Pipeline::getStencilFrontMask() const { NORVANE_HANDLE_REQUIRE({}); return PipelineImpl::ref(*this).getStencilFrontMask(); }
	Pipeline::StencilFunc Pipeline::getStencilFrontFunc() const { NORVANE_HANDLE_REQUIRE({}); return (StencilFunc)PipelineImpl::ref(*this).getStencilFrontFunc(); }
	Pipeline::StencilOp Pipeline::getStencilFrontFailOp() const { NORVANE_HANDLE_REQUIRE({}); return (StencilOp)PipelineImpl::ref(*this).getStencilFrontFailOp(); }
	Pipeline::StencilOp Pipeline::getStencilFrontDepthFailOp() const { NORVANE_HANDLE_REQUIRE({}); return (StencilOp)PipelineImpl::ref(*this).getStencilFrontDepthFailOp(); }
	// The front getters mirror the back ones name for name. An addition to the stencil state has
	// to be made for both faces to keep them matched.
	Pipeline::StencilOp Pipeline::getStencilFrontDepthPassOp() const { NORVANE_HANDLE_REQUIRE({}); return (StencilOp)PipelineImpl::ref(*this).getStencilFrontDepthPassOp(); }

} // namespace Norvane
