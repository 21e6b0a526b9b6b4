// Pipeline: the state of a graphics program: vertex layout, rasterisation,
// multisampling, blending, colour and depth formats, depth and stencil
// tests, and the bindings of its shaders (set and binding numbers as in
// NorvaneKernel.h). Made by a Device; a handle that
// holds no pipeline makes a platform-free one on first use, a template for
// Device::createPipeline and setParameters.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>
#include <format/NorvaneFormat.h>

#include "NorvaneKernel.h"
#include "NorvanePlatform.h"
#include "NorvaneShader.h"

namespace Norvane {

	// The binding vocabulary is shared: BindFlags and TableType come from NorvaneKernel.h, stage
	// types and masks from NorvaneShader.h, so a change there reaches kernels too. The state and
	// binding setters return the pipeline, so calls chain; setName and setParameters return
	// nothing, and the add calls for bindings and attributes return a number, so these end a
	// chain.
	class NORVANE_API Pipeline {
		NORVANE_HANDLE_VIRTUAL(Pipeline)

		enum Attribute : uint32_t {
			AttributePosition = 0,
			AttributeBasis,
			AttributeNormal,
			AttributeTangent,
			AttributeBinormal,
			AttributeTexCoord,
			AttributeWeights,
			AttributeJoints,
			AttributeColor,
			AttributeIndex,
			NumAttributeTypes,
		};
		enum Primitive : uint32_t {
			// The patch entries are the input of the tessellation stages (control and evaluate).
			// Quadrilaterals exist only as patches, so plain quads have to be drawn as triangles.
			PrimitivePoint = 0,
			PrimitivePointPatch,
			PrimitiveLine,
			PrimitiveLineAdj,
			PrimitiveLineStrip,
			PrimitiveLinePatch,
			PrimitiveTriangle,
			PrimitiveTriangleAdj,
			PrimitiveTriangleStrip,
			PrimitiveTrianglePatch,
			PrimitiveQuadrilateralPatch,
			NumPrimitiveTypes,
		};
		// Lines are 0 here and solid is 1, the reverse of Vulkan's VkPolygonMode, so a value needs
		// mapping and not a cast.
		enum FillMode : uint32_t { FillModeLine = 0, FillModeSolid, NumFillModes };
		// Back is 1 and front is 2, while Vulkan's cull bits have front as 1 and back as 2; a
		// plain cast would cull the wrong side. The values are not bits, and there is no mode that
		// culls both sides.
		enum CullMode : uint32_t { CullModeNone = 0, CullModeBack, CullModeFront, NumCullModes };
		enum FrontMode : uint32_t { FrontModeCCW = 0, FrontModeCW, NumFrontModes };
		enum ColorMask : uint32_t {
			ColorMaskNone = 0,
			ColorMaskR = 1 << 0,
			ColorMaskG = 1 << 1,
			ColorMaskB = 1 << 2,
			ColorMaskA = 1 << 3,
			// Lies outside ColorMaskAll: the four channels make 1 + 2 + 4 + 8 = 15 and this bit is
			// 16, so masking a value with ColorMaskAll drops it.
			ColorMaskUnknown = 1 << 4,
			ColorMaskRGB = ColorMaskR | ColorMaskG | ColorMaskB,
			ColorMaskAll = ColorMaskRGB | ColorMaskA,
		};
		// There is no "off" operation; blending is switched off through BlendFuncNone. In Vulkan
		// and Direct3D the minimum and maximum operations compare the unscaled colours, so the
		// source and destination functions have no effect on them.
		enum BlendOp : uint32_t { BlendOpAdd = 0, BlendOpSub, BlendOpMin, BlendOpMax, NumBlendOperations };
		/// BlendFuncNone: blending is off.
		enum BlendFunc : uint32_t {
			BlendFuncNone = 0,
			// Not the same as BlendFuncNone: this multiplies by zero with blending still on,
			// whereas None turns the blend step off.
			BlendFuncZero,
			BlendFuncOne,
			BlendFuncSrcColor,
			BlendFuncSrcAlpha,
			BlendFuncSrc1Color,
			BlendFuncSrc1Alpha,
			BlendFuncDestColor,
			BlendFuncDestAlpha,
			BlendFuncFactorColor,
			BlendFuncFactorAlpha,
			// From here each inverse function is its plain one plus 8: BlendFuncSrcColor is 3 and
			// this is 11, BlendFuncFactorAlpha is 10 and its inverse 18. Inserting a value in only
			// one of the two groups breaks that distance.
			BlendFuncInvSrcColor,
			BlendFuncInvSrcAlpha,
			BlendFuncInvSrc1Color,
			BlendFuncInvSrc1Alpha,
			BlendFuncInvDestColor,
			BlendFuncInvDestAlpha,
			BlendFuncInvFactorColor,
			BlendFuncInvFactorAlpha,
			NumBlendFunctions,
		};
		// Successive values and not bits: DepthMaskWrite is 2 and does not contain DepthMaskRead,
		// which is 1, so compare with == and not with &.
		enum DepthMask : uint32_t { DepthMaskNone = 0, DepthMaskRead, DepthMaskWrite, NumDepthMasks };
		/// DepthFuncNone: the test is off.
		enum DepthFunc : uint32_t {
			DepthFuncNone = 0,
			// The order differs from Vulkan's VkCompareOp, where less is 1 and always is 7; here
			// they are 4 and 2. StencilFunc uses the same numbers name for name, but
			// Sampler::CompareFunc does not.
			DepthFuncNever,
			DepthFuncAlways,
			DepthFuncEqual,
			DepthFuncLess,
			DepthFuncGreater,
			DepthFuncNotEqual,
			DepthFuncLessEqual,
			DepthFuncGreaterEqual,
			NumDepthFunctions,
		};
		enum StencilFunc : uint32_t {
			StencilFuncNone = 0,
			StencilFuncNever,
			StencilFuncAlways,
			StencilFuncEqual,
			StencilFuncLess,
			StencilFuncGreater,
			StencilFuncNotEqual,
			StencilFuncLessEqual,
			StencilFuncGreaterEqual,
			NumStencilFunctions,
		};
		enum StencilOp : uint32_t {
			// Keep is 0, so a zeroed operation leaves the stencil value alone. No operation writes
			// zero directly. On an 8-bit stencil the wrapping increment takes 255 to 0, while the
			// saturating one stays at 255.
			StencilOpKeep = 0,
			StencilOpInvert,
			StencilOpReplace,
			StencilOpIncrWrap,
			StencilOpDecrWrap,
			StencilOpIncrSat,
			StencilOpDecrSat,
			NumStencilOperations,
		};

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;
		void setName(const char *name);
		String getName() const;
		bool create();

		/// Shares the other pipeline's stage shaders and copies all of its state.
		void setParameters(const Pipeline &pipeline);
		/// The record of the pipeline-cache key: 955 + 6 attributes + 8 targets bytes.
		bool saveState(Stream &stream) const;

		// stage shaders

		/// The shader's type selects the stage; with owner true the pipeline deletes the
		/// shader and the handle no longer owns it.
		void addShader(Shader &shader, bool owner);
		/// Does not own the shader; empty when the stage has none.
		Shader getVertexShader() const;
		// Seven stages have a getter. The compute shader belongs to a Kernel, and the ray tracing
		// stages of Shader::MaskTracing have no getter here.
		Shader getControlShader() const;
		Shader getEvaluateShader() const;
		Shader getGeometryShader() const;
		Shader getFragmentShader() const;
		Shader getTaskShader() const;
		Shader getMeshShader() const;

		// a new shader of the type, owned by the pipeline on success

		__attribute__((format(printf, 4, 5))) bool loadShader(Shader::Type type, const char *name, const char *format = nullptr, ...);
		// The format attribute counts the implicit object as argument 1, so type is 2, name 3,
		// format 4 and the first value 5. The matching Kernel methods have no type and use 3 and
		// 4; adding a parameter means shifting both numbers.
		__attribute__((format(printf, 4, 5))) bool loadShaderGLSL(Shader::Type type, const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) bool createShader(Shader::Type type, const char *src, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) bool createShaderGLSL(Shader::Type type, const char *src, const char *format = nullptr, ...);
		// A string literal as third argument picks the printf form above, where a % in the macro
		// text is read as a conversion. Pass a String to have the text taken as it is, and to
		// reach the include list.
		bool loadShader(Shader::Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool loadShaderGLSL(Shader::Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool createShader(Shader::Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool createShaderGLSL(Shader::Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool loadShaderSPIRV(Shader::Type type, const char *name);
		// Takes 32-bit words and not bytes: a SPIR-V file of 400 bytes is an array of 100. There
		// are no macros or includes, as preprocessing is already done in SPIR-V.
		bool createShaderSPIRV(Shader::Type type, const Array<uint32_t> &data);

		// binding declaration: each binding has the stages that see it, and a
		// count is the leading run of bindings with a mask

		uint32_t addSampler(Shader::Mask mask);
		// The first texture or surface declared can renumber other sets on Vulkan: with one
		// uniform and one sampler the sampler is at set 1, and once an image is declared the
		// images take set 1 and the sampler moves to set 2.
		uint32_t addTexture(Shader::Mask mask);
		uint32_t addSurface(Shader::Mask mask);
		uint32_t addTracing(Shader::Mask mask);
		uint32_t addTexel(Shader::Mask mask);
		// Uniforms come before storages in the buffer set, so each one added moves every storage
		// on Vulkan: with 2 uniforms storage 0 is at binding 2, with 3 at binding 3. Shaders with
		// fixed binding numbers must follow.
		uint32_t addUniform(Shader::Mask mask, BindFlags flags = BindFlagNone);
		uint32_t addStorage(Shader::Mask mask, BindFlags flags = BindFlagNone);
		/// A table of size elements at the count; a size of 0 declares nothing.
		uint32_t addTable(TableType type, uint32_t size, Shader::Mask mask, BindFlags flags = BindFlagNone);
		// A gap hides what comes after it: with masks at indices 0, 1 and 3 the count is 2, and
		// filling index 2 makes it 4. Likewise, setting MaskNone in the middle cuts the count down
		// to that index.
		Pipeline &setSamplerMask(uint32_t index, Shader::Mask mask);
		Pipeline &setTextureMask(uint32_t index, Shader::Mask mask);
		Pipeline &setSurfaceMask(uint32_t index, Shader::Mask mask);
		Pipeline &setTracingMask(uint32_t index, Shader::Mask mask);
		Pipeline &setTexelMask(uint32_t index, Shader::Mask mask);
		Pipeline &setUniformMask(uint32_t index, Shader::Mask mask, BindFlags flags = BindFlagNone);
		Pipeline &setStorageMask(uint32_t index, Shader::Mask mask, BindFlags flags = BindFlagNone);
		// With array true the range is one array: index 2 and num 4 give a single array at binding
		// 2 that uses up slots 2 to 5, so the next free slot is 6. With array false they are four
		// bindings.
		Pipeline &setSamplerMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array = false);
		Pipeline &setTextureMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array = false);
		Pipeline &setSurfaceMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array = false);
		// Leaving flags out passes BindFlagNone and does not mean "unchanged"; setUniformFlags is
		// the call that takes flags alone.
		Pipeline &setUniformMasks(uint32_t index, uint32_t num, Shader::Mask mask, BindFlags flags = BindFlagNone);
		Pipeline &setStorageMasks(uint32_t index, uint32_t num, Shader::Mask mask, BindFlags flags = BindFlagNone);
		Pipeline &setTracingMasks(uint32_t index, uint32_t num, Shader::Mask mask);
		Pipeline &setTexelMasks(uint32_t index, uint32_t num, Shader::Mask mask);
		/// The count becomes the leading run of tables with a size.
		Pipeline &setTableType(uint32_t index, TableType type, uint32_t size, Shader::Mask mask, BindFlags flags = BindFlagNone);
		/// Mask and flags of a declared table; the count stays.
		Pipeline &setTableMask(uint32_t index, Shader::Mask mask, BindFlags flags = BindFlagNone);
		/// The stages of the bindings index to index + num - 1 together.
		Shader::Mask getSamplerMasks(uint32_t index, uint32_t num) const;
		// The masks are joined bit by bit: a texture seen by the vertex stage (2) and one seen by
		// the fragment stage (32) give 34, which is Shader::MaskVertexFragment.
		Shader::Mask getTextureMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getSurfaceMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getUniformMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getStorageMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getTracingMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getTexelMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getTableMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getSamplerMask(uint32_t index) const;
		Shader::Mask getTextureMask(uint32_t index) const;
		Shader::Mask getSurfaceMask(uint32_t index) const;
		Shader::Mask getUniformMask(uint32_t index) const;
		Shader::Mask getStorageMask(uint32_t index) const;
		Shader::Mask getTracingMask(uint32_t index) const;
		Shader::Mask getTexelMask(uint32_t index) const;
		Shader::Mask getTableMask(uint32_t index) const;

		// binding declaration

		Pipeline &setSamplerOffset(uint32_t offset);
		// Offsets are unsigned here, while those of Shader are int32_t, so a negative offset can
		// only be given on the shader.
		Pipeline &setTextureOffset(uint32_t offset);
		Pipeline &setSurfaceOffset(uint32_t offset);
		Pipeline &setUniformOffset(uint32_t offset);
		Pipeline &setStorageOffset(uint32_t offset);
		Pipeline &setTracingOffset(uint32_t offset);
		Pipeline &setTexelOffset(uint32_t offset);
		Pipeline &setTableOffset(uint32_t offset);
		uint32_t getSamplerOffset() const;
		uint32_t getTextureOffset() const;
		uint32_t getSurfaceOffset() const;
		uint32_t getUniformOffset() const;
		uint32_t getStorageOffset() const;
		uint32_t getTracingOffset() const;
		uint32_t getTexelOffset() const;
		uint32_t getTableOffset() const;
		uint32_t getNumSamplers() const;
		uint32_t getNumTextures() const;
		uint32_t getNumSurfaces() const;
		uint32_t getNumUniforms() const;
		uint32_t getNumStorages() const;
		uint32_t getNumTracings() const;
		uint32_t getNumTexels() const;
		uint32_t getNumTables() const;
		// Takes no mask, so the stages have to come from setSamplerMask; setSamplerMasks gives
		// both in one call.
		Pipeline &setSamplerArray(uint32_t index, uint32_t num, bool array);
		Pipeline &setTextureArray(uint32_t index, uint32_t num, bool array);
		Pipeline &setSurfaceArray(uint32_t index, uint32_t num, bool array);
		uint32_t getSamplerArray(uint32_t index) const;
		uint32_t getTextureArray(uint32_t index) const;
		uint32_t getSurfaceArray(uint32_t index) const;
		Pipeline &setUniformFlags(uint32_t index, BindFlags flags);
		Pipeline &setStorageFlags(uint32_t index, BindFlags flags);
		BindFlags getUniformFlags(uint32_t index) const;
		BindFlags getStorageFlags(uint32_t index) const;
		Pipeline &setTableFlags(uint32_t index, BindFlags flags);
		TableType getTableType(uint32_t index) const;
		uint32_t getTableSize(uint32_t index) const;
		BindFlags getTableFlags(uint32_t index) const;

		// vertex layout and fixed-function state

		uint32_t addAttribute(Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate = 0);
		// In Vulkan stride and rate belong to the vertex buffer and not to the attribute, so
		// attributes with the same vertex number need the same two values. Interleaved float
		// positions and normals, three components each, have offsets 0 and 12 and both a stride of
		// 24.
		Pipeline &setAttribute(uint32_t index, Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate = 0);
		Pipeline &setAttributeType(uint32_t index, Attribute type);
		Pipeline &setAttributeFormat(uint32_t index, Format format);
		Pipeline &setAttributeVertex(uint32_t index, uint32_t vertex);
		Pipeline &setAttributeOffset(uint32_t index, size_t offset);
		Pipeline &setAttributeStride(uint32_t index, size_t stride);
		Pipeline &setAttributeRate(uint32_t index, uint32_t rate);
		uint32_t getNumVertices() const;
		uint32_t getVertexStride(uint32_t index) const;
		uint32_t getVertexRate(uint32_t index) const;
		uint32_t getNumAttributes() const;
		Attribute getAttributeType(uint32_t index) const;
		Format getAttributeFormat(uint32_t index) const;
		uint32_t getAttributeVertex(uint32_t index) const;
		// The setter takes a size_t but this returns 32 bits, so only offsets below 4 GiB can be
		// read back unchanged; the stride is alike.
		uint32_t getAttributeOffset(uint32_t index) const;
		uint32_t getAttributeStride(uint32_t index) const;
		uint32_t getAttributeRate(uint32_t index) const;
		Pipeline &setPrimitive(Primitive value);
		Pipeline &setFillMode(FillMode mode);
		Pipeline &setCullMode(CullMode mode);
		Pipeline &setFrontMode(FrontMode mode);
		Primitive getPrimitive() const;
		FillMode getFillMode() const;
		CullMode getCullMode() const;
		FrontMode getFrontMode() const;
		// Given the bias alone, the call passes 0 for slope and clamp. The slope factor is scaled
		// by how steeply the polygon's depth changes, and a clamp of 0 means no limit in Vulkan
		// and Direct3D.
		Pipeline &setDepthBias(float32_t bias, float32_t slope = 0.0f, float32_t clamp = 0.0f);
		float32_t getDepthBias() const;
		float32_t getDepthSlope() const;
		float32_t getDepthClamp() const;
		Pipeline &setMultisample(uint32_t samples);
		uint32_t getMultisample() const;
		// One bit for each sample: with 4 samples only bits 0 to 3 matter, so 0xF keeps them all
		// and 0x1 just the first.
		Pipeline &setSampleMask(uint32_t mask);
		uint32_t getSampleMask() const;
		Pipeline &setDepthClip(bool enabled);
		Pipeline &setDepthReplace(bool enabled);
		Pipeline &setScissorTest(bool enabled);
		Pipeline &setRasterDiscard(bool enabled);
		Pipeline &setSampleShading(bool enabled);
		Pipeline &setAlphaToCoverage(bool enabled);
		Pipeline &setMultisampleRaster(bool enabled);
		Pipeline &setConservativeRaster(bool enabled);
		bool getDepthClip() const;
		bool getDepthReplace() const;
		bool getScissorTest() const;
		bool getRasterDiscard() const;
		bool getSampleShading() const;
		bool getAlphaToCoverage() const;
		bool getMultisampleRaster() const;
		bool getConservativeRaster() const;
		Pipeline &setNumViewports(uint32_t num);
		Pipeline &setNumClipDistances(uint32_t num);
		uint32_t getNumViewports() const;
		uint32_t getNumClipDistances() const;
		// No setter takes this number, yet it sizes the saveState record: 2 attributes and 3
		// targets make 955 + 12 + 24 = 991 bytes.
		uint32_t getNumTargets() const;
		// For ordinary transparency use BlendOpAdd with BlendFuncSrcAlpha and
		// BlendFuncInvSrcAlpha: source 0.8 at alpha 0.25 over 0.4 gives 0.2 + 0.3 = 0.5.
		Pipeline &setBlend(BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlendColor(BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlendAlpha(BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlend(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlendColor(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlendAlpha(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest);
		BlendOp getBlendColorOp(uint32_t index) const;
		BlendOp getBlendAlphaOp(uint32_t index) const;
		BlendFunc getBlendSrcColorFunc(uint32_t index) const;
		BlendFunc getBlendSrcAlphaFunc(uint32_t index) const;
		BlendFunc getBlendDestColorFunc(uint32_t index) const;
		BlendFunc getBlendDestAlphaFunc(uint32_t index) const;
		Pipeline &setColorMask(ColorMask mask);
		Pipeline &setColorMask(uint32_t index, ColorMask mask);
		ColorMask getColorMask(uint32_t index) const;
		Pipeline &setColorFormat(uint32_t index, Format format);
		// Argument order picks the overload: a number first is a target index, a format first is
		// followed by a number of targets. Swapping the two changes the meaning.
		Pipeline &setColorFormat(Format format, uint32_t num = 1);
		Format getColorFormat(uint32_t index) const;
		// In Vulkan a disabled depth test also stops depth writes, so to write depth
		// unconditionally combine DepthMaskWrite with DepthFuncAlways and not with DepthFuncNone.
		Pipeline &setDepthMask(DepthMask mask);
		Pipeline &setDepthFunc(DepthFunc func);
		Pipeline &setDepthFormat(Format format);
		DepthMask getDepthMask() const;
		DepthFunc getDepthFunc() const;
		Format getDepthFormat() const;
		Pipeline &setStencilMask(uint32_t mask);
		Pipeline &setStencilBackMask(uint32_t mask);
		Pipeline &setStencilFrontMask(uint32_t mask);
		Pipeline &setStencilFunc(StencilFunc func, StencilOp op);
		// The three operations cover the outcomes in test order: the stencil test fails, it passes
		// but the depth test fails, or both pass.
		Pipeline &setStencilFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op);
		Pipeline &setStencilBackFunc(StencilFunc func, StencilOp op);
		Pipeline &setStencilBackFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op);
		Pipeline &setStencilFrontFunc(StencilFunc func, StencilOp op);
		Pipeline &setStencilFrontFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op);
		// State is read back one face at a time; there is no getter for both faces, as they may
		// differ.
		uint32_t getStencilBackMask() const;
		StencilFunc getStencilBackFunc() const;
		StencilOp getStencilBackFailOp() const;
		StencilOp getStencilBackDepthFailOp() const;
		StencilOp getStencilBackDepthPassOp() const;
		uint32_t getStencilFrontMask() const;
		StencilFunc getStencilFrontFunc() const;
		StencilOp getStencilFrontFailOp() const;
		StencilOp getStencilFrontDepthFailOp() const;
		StencilOp getStencilFrontDepthPassOp() const;
	};

} // namespace Norvane
