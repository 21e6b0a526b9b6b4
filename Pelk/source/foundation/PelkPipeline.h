// Graphics pipelines of the device model: the stage shaders, the mask-style
// binding declaration, the vertex layout and the fixed-function state.
// Back ends derive their pipeline classes and build the native pipeline in
// create; a platform-free pipeline serves as a template.
#pragma once

#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkBinding.h"
#include "PelkFormat.h"
#include "PelkStageShaders.h"

namespace Pelk {

	// Usable by itself as a holder of state and as the base of the back-end pipelines. Setters
	// validate and store, and the work on a native object is left to the virtual clear, setName
	// and create. Both templates receive Pipeline as their argument, which lets them reach the
	// derived class without virtual calls; the hooks for StageShaders are in the private part.
	class Pipeline : public PlatformBase, public MaskBindings<Pipeline>, public StageShaders<Pipeline> {
	public:
		static constexpr const char *ClassName = "Pipeline";

		// Stored as one byte per attribute in the saved record, so an entry inserted in the middle
		// changes the record of existing layouts. NumAttributeTypes counts the kinds and is not
		// the limit of a layout, which is NumAttributes.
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
		// A new patch primitive also needs a case in getPatchSize, which otherwise reports 0
		// control points for it.
		enum Primitive : uint32_t {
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
		enum FillMode : uint32_t { FillModeLine = 0, FillModeSolid, NumFillModes };
		enum CullMode : uint32_t { CullModeNone = 0, CullModeBack, CullModeFront, NumCullModes };
		enum FrontMode : uint32_t { FrontModeCCW = 0, FrontModeCW, NumFrontModes };
		// Channel bits that combine: RGB is 1 | 2 | 4 = 7, and All adds 8 to make 15.
		// ColorMaskUnknown is 16 and lies outside All, so no combination of channels equals it.
		enum ColorMask : uint32_t {
			ColorMaskNone = 0,
			ColorMaskR = 1 << 0,
			ColorMaskG = 1 << 1,
			ColorMaskB = 1 << 2,
			ColorMaskA = 1 << 3,
			ColorMaskUnknown = 1 << 4,
			ColorMaskRGB = ColorMaskR | ColorMaskG | ColorMaskB,
			ColorMaskAll = ColorMaskRGB | ColorMaskA,
		};
		enum BlendOp : uint32_t { BlendOpAdd = 0, BlendOpSub, BlendOpMin, BlendOpMax, NumBlendOperations };
		/// BlendFuncNone: blending is off.
		enum BlendFunc : uint32_t {
			// Value 0 and the default of all four functions in Target. It is not the same as
			// BlendFuncZero, which is a real factor: a target with BlendFuncZero in all four
			// functions counts as enabled.
			BlendFuncNone = 0,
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
		enum DepthMask : uint32_t { DepthMaskNone = 0, DepthMaskRead, DepthMaskWrite, NumDepthMasks };
		/// DepthFuncNone: the test is off.
		enum DepthFunc : uint32_t {
			DepthFuncNone = 0,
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
		// Has the same values in the same order as DepthFunc but is a type of its own, so one does
		// not convert to the other without a cast.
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
		// Wrap and Sat differ at the ends of the range: with an eight-bit stencil buffer,
		// incrementing 255 gives 0 with IncrWrap and stays 255 with IncrSat.
		enum StencilOp : uint32_t {
			StencilOpKeep = 0,
			StencilOpInvert,
			StencilOpReplace,
			StencilOpIncrWrap,
			StencilOpDecrWrap,
			StencilOpIncrSat,
			StencilOpDecrSat,
			NumStencilOperations,
		};
		/// Stage slots.
		enum ShaderType : uint32_t {
			// The value is both the index into shaders and the bit number in shader_owners. A new
			// stage needs an entry here before NumShaders and a case in get_stage, which
			// translates Shader::Type.
			ShaderTypeVertex = 0,
			ShaderTypeControl,
			ShaderTypeEvaluate,
			ShaderTypeGeometry,
			ShaderTypeFragment,
			ShaderTypeTask,
			ShaderTypeMesh,
			NumShaders,
		};

		// One entry of the vertex layout. The default format is FormatUnknown, which ends the
		// counted run, so an entry that was never set closes the list. The narrow fields are why
		// setAttribute tests its arguments against 255.
		struct AttributeParameters {
			Attribute type = AttributePosition;
			Format format = FormatUnknown;
			uint8_t vertex = 0;		// vertex-buffer index
			uint8_t offset = 0;		// bytes into the vertex
			uint8_t stride = 0;		// bytes per vertex of the buffer
			uint8_t rate = 0;		// instance step rate, 0 per vertex
		};
		// A target exists with its mask and blend state even while its format is unknown; the
		// format decides whether it can be counted. A new field has to go into is_equal and
		// saveState as well, which lists eight bytes per target.
		struct Target {
			ColorMask mask = ColorMaskAll;
			Format format = FormatUnknown;
			BlendOp color_op = BlendOpAdd;
			BlendOp alpha_op = BlendOpAdd;
			BlendFunc src_color_func = BlendFuncNone;
			BlendFunc src_alpha_func = BlendFuncNone;
			BlendFunc dest_color_func = BlendFuncNone;
			BlendFunc dest_alpha_func = BlendFuncNone;
		};
		// State of one face; the pipeline holds one for the back and one for the front.
		struct Stencil {
			uint8_t mask = 0;
			StencilFunc func = StencilFuncNone;
			StencilOp fail_op = StencilOpKeep;
			StencilOp dfail_op = StencilOpKeep;		// depth test fails
			StencilOp dpass_op = StencilOpKeep;		// depth test passes
		};

		/// Copies the state of pipeline when given (setParameters).
		explicit Pipeline(uint32_t index, const Pipeline *pipeline = nullptr);
		// Virtual, so that deleting a back-end pipeline through a Pipeline pointer runs the
		// derived destructor first and then the release of the owned shaders.
		virtual ~Pipeline();

		Platform getPlatform() const override { return PlatformUnknown; }

		/// Back ends release the native pipeline first; empties the name.
		virtual void clear();
		// False here, as create is: a plain Pipeline has no native object and never becomes
		// created. A back end has to override both together.
		virtual bool isCreated() const { return false; }
		virtual void setName(const char *name);
		virtual bool create() { return false; }

		const String &getName() const { return pipeline_name; }

		/// Shares the stage shaders of pipeline (stages without one keep theirs)
		/// and copies all of its state.
		void setParameters(const Pipeline *pipeline);

		/// The shader's stage gets it; an owned previous one is deleted.
		void addShader(Shader *shader, bool owner);
		/// Appends the created stage shaders in stage order.
		void getShaders(Array<Shader*> &shaders) const;
		// Counts created shaders only, so the result can be lower than the number of filled slots.
		uint32_t getNumShaders() const;
		// The stage getters return the slot as it is: null for an empty stage, or a shader that
		// may not be created yet and that getShaders would leave out. Ownership does not pass to
		// the caller.
		Shader *getVertexShader() const { return shaders[ShaderTypeVertex]; }
		Shader *getControlShader() const { return shaders[ShaderTypeControl]; }
		Shader *getEvaluateShader() const { return shaders[ShaderTypeEvaluate]; }
		Shader *getGeometryShader() const { return shaders[ShaderTypeGeometry]; }
		Shader *getFragmentShader() const { return shaders[ShaderTypeFragment]; }
		Shader *getTaskShader() const { return shaders[ShaderTypeTask]; }
		Shader *getMeshShader() const { return shaders[ShaderTypeMesh]; }

		// vertex layout

		uint32_t addAttribute(Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate = 0);
		/// Stores the attribute and rebuilds the vertex tables; buffers shared by
		/// attributes must agree on stride and rate.
		Pipeline &setAttribute(uint32_t index, Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate = 0);
		Pipeline &setAttributeType(uint32_t index, Attribute type);
		Pipeline &setAttributeFormat(uint32_t index, Format format);
		Pipeline &setAttributeVertex(uint32_t index, uint32_t vertex);
		Pipeline &setAttributeOffset(uint32_t index, size_t offset);
		/// Also the stride (rate) of the attribute's vertex buffer, unchecked.
		Pipeline &setAttributeStride(uint32_t index, size_t stride);
		Pipeline &setAttributeRate(uint32_t index, uint32_t rate);
		uint32_t getNumVertices() const { return num_vertices; }
		uint32_t getVertexStride(uint32_t index) const;
		uint32_t getVertexRate(uint32_t index) const;
		uint32_t getNumAttributes() const { return num_attributes; }
		// For an index at or past getNumAttributes the attribute getters return the defaults of
		// AttributeParameters: AttributePosition, FormatUnknown and 0 for the numbers.
		Attribute getAttributeType(uint32_t index) const { return attribute(index, "getAttributeType(): invalid attribute index").type; }
		Format getAttributeFormat(uint32_t index) const { return attribute(index, "getAttributeFormat(): invalid attribute index").format; }
		uint32_t getAttributeVertex(uint32_t index) const { return attribute(index, "getAttributeVertex(): invalid attribute index").vertex; }
		uint32_t getAttributeOffset(uint32_t index) const { return attribute(index, "getAttributeOffset(): invalid attribute index").offset; }
		uint32_t getAttributeStride(uint32_t index) const { return attribute(index, "getAttributeStride(): invalid attribute index").stride; }
		uint32_t getAttributeRate(uint32_t index) const { return attribute(index, "getAttributeRate(): invalid attribute index").rate; }

		// rasterisation and multisampling

		Pipeline &setPrimitive(Primitive value) { primitive = value; return *this; }
		Pipeline &setFillMode(FillMode mode) { fill_mode = mode; return *this; }
		Pipeline &setCullMode(CullMode mode) { cull_mode = mode; return *this; }
		Pipeline &setFrontMode(FrontMode mode) { front_mode = mode; return *this; }
		Primitive getPrimitive() const { return primitive; }
		FillMode getFillMode() const { return fill_mode; }
		CullMode getCullMode() const { return cull_mode; }
		FrontMode getFrontMode() const { return front_mode; }
		/// Control points of a patch primitive, 0 for the others.
		uint32_t getPatchSize() const;

		// Slope and clamp are overwritten even when they are not given, so setDepthBias(0.0f)
		// resets all three values and hasDepthBias becomes false.
		Pipeline &setDepthBias(float bias, float slope = 0.0f, float clamp = 0.0f);
		float getDepthBias() const { return depth_bias; }
		float getDepthSlope() const { return depth_slope; }
		float getDepthClamp() const { return depth_clamp; }
		// The clamp is left out because it only limits a bias; with bias and slope both 0 there is
		// nothing to limit.
		bool hasDepthBias() const { return (depth_bias != 0.0f || depth_slope != 0.0f); }

		/// 0 samples are stored as 1.
		Pipeline &setMultisample(uint32_t samples);
		uint32_t getMultisample() const { return multisample; }
		bool hasMultisample() const { return (multisample > 1); }
		/// 0: no sample mask.
		Pipeline &setSampleMask(uint32_t mask);
		uint32_t getSampleMask() const { return sample_mask; }
		bool hasSampleMask() const { return (sample_mask != 0); }

		// The switches are independent flags, each with a byte of its own in the record. Depth
		// clipping and multisample rasterisation start enabled, the other six disabled.
		Pipeline &setDepthClip(bool enabled) { depth_clip = enabled; return *this; }
		Pipeline &setDepthReplace(bool enabled) { depth_replace = enabled; return *this; }
		Pipeline &setScissorTest(bool enabled) { scissor_test = enabled; return *this; }
		Pipeline &setRasterDiscard(bool enabled) { raster_discard = enabled; return *this; }
		Pipeline &setSampleShading(bool enabled) { sample_shading = enabled; return *this; }
		Pipeline &setAlphaToCoverage(bool enabled) { alpha_to_coverage = enabled; return *this; }
		Pipeline &setMultisampleRaster(bool enabled) { multisample_raster = enabled; return *this; }
		Pipeline &setConservativeRaster(bool enabled) { conservative_raster = enabled; return *this; }
		bool getDepthClip() const { return depth_clip; }
		bool getDepthReplace() const { return depth_replace; }
		bool getScissorTest() const { return scissor_test; }
		bool getRasterDiscard() const { return raster_discard; }
		bool getSampleShading() const { return sample_shading; }
		bool getAlphaToCoverage() const { return alpha_to_coverage; }
		bool getMultisampleRaster() const { return multisample_raster; }
		bool getConservativeRaster() const { return conservative_raster; }

		Pipeline &setNumViewports(uint32_t num);
		Pipeline &setNumClipDistances(uint32_t num);
		uint32_t getNumViewports() const { return num_viewports; }
		uint32_t getNumClipDistances() const { return num_clip_distances; }
		// There is no direct setter: the count comes from the two setColorFormat overloads, or
		// from another pipeline through setParameters.
		uint32_t getNumTargets() const { return num_targets; }

		// blending and colour targets

		/// Every target.
		Pipeline &setBlend(BlendOp op, BlendFunc src, BlendFunc dest);
		// Leaves the alpha operation and functions of the targets as they were; setBlendAlpha does
		// the reverse.
		Pipeline &setBlendColor(BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlendAlpha(BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlend(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlendColor(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest);
		Pipeline &setBlendAlpha(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest);
		// The getters by target answer for counted targets only. For others they return the
		// defaults of Target: BlendOpAdd, BlendFuncNone, ColorMaskAll and FormatUnknown.
		BlendOp getBlendColorOp(uint32_t index) const { return used_target(index, "getBlendColorOp(): invalid target index").color_op; }
		BlendOp getBlendAlphaOp(uint32_t index) const { return used_target(index, "getBlendAlphaOp(): invalid target index").alpha_op; }
		BlendFunc getBlendSrcColorFunc(uint32_t index) const { return used_target(index, "getBlendSrcColorFunc(): invalid target index").src_color_func; }
		BlendFunc getBlendSrcAlphaFunc(uint32_t index) const { return used_target(index, "getBlendSrcAlphaFunc(): invalid target index").src_alpha_func; }
		BlendFunc getBlendDestColorFunc(uint32_t index) const { return used_target(index, "getBlendDestColorFunc(): invalid target index").dest_color_func; }
		BlendFunc getBlendDestAlphaFunc(uint32_t index) const { return used_target(index, "getBlendDestAlphaFunc(): invalid target index").dest_alpha_func; }
		/// All four functions of the target are set.
		bool isBlendEnabled(uint32_t index) const;
		/// A used target differs from target 0.
		bool isBlendIndependent() const;
		// True as soon as one counted target uses a Src1 function, in colour or alpha, as source
		// or destination.
		bool hasBlendDualSource() const;
		bool hasBlendFactor() const;

		// Reaches all NumTargets entries, counted or not, so a target that gets its format later
		// comes up with this mask.
		Pipeline &setColorMask(ColorMask mask);
		Pipeline &setColorMask(uint32_t index, ColorMask mask);
		ColorMask getColorMask(uint32_t index) const { return used_target(index, "getColorMask(): invalid target index").mask; }

		/// The count becomes the leading run of targets with a format.
		Pipeline &setColorFormat(uint32_t index, Format format);
		/// Targets 0 to num - 1 get the format and num is the count.
		Pipeline &setColorFormat(Format format, uint32_t num = 1);
		Format getColorFormat(uint32_t index) const { return used_target(index, "getColorFormat(): invalid target index").format; }

		// depth and stencil

		Pipeline &setDepthMask(DepthMask mask) { depth_mask = mask; return *this; }
		Pipeline &setDepthFunc(DepthFunc func) { depth_func = func; return *this; }
		// FormatUnknown, the default, is accepted next to the depth formats and takes a format set
		// before away again.
		Pipeline &setDepthFormat(Format format);
		DepthMask getDepthMask() const { return depth_mask; }
		DepthFunc getDepthFunc() const { return depth_func; }
		Format getDepthFormat() const { return depth_format; }

		Pipeline &setStencilMask(uint32_t mask);
		Pipeline &setStencilBackMask(uint32_t mask) { stencil_back.mask = (uint8_t)mask; return *this; }
		Pipeline &setStencilFrontMask(uint32_t mask) { stencil_front.mask = (uint8_t)mask; return *this; }
		/// Fail and depth-fail keep, depth-pass op.
		Pipeline &setStencilFunc(StencilFunc func, StencilOp op);
		// The operations are for a failed stencil test, a passed stencil test with a failed depth
		// test, and both passed. StencilFuncAlways with Keep, Keep, Replace writes the reference
		// value only where the depth test passes, and is the same as the short form with Replace.
		Pipeline &setStencilFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op);
		Pipeline &setStencilBackFunc(StencilFunc func, StencilOp op);
		Pipeline &setStencilBackFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op);
		Pipeline &setStencilFrontFunc(StencilFunc func, StencilOp op);
		Pipeline &setStencilFrontFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op);
		bool isStencilIndependent() const;
		bool isStencilEnabled() const { return (stencil_back.func != StencilFuncNone && stencil_front.func != StencilFuncNone); }
		uint32_t getStencilBackMask() const { return stencil_back.mask; }
		StencilFunc getStencilBackFunc() const { return stencil_back.func; }
		StencilOp getStencilBackFailOp() const { return stencil_back.fail_op; }
		StencilOp getStencilBackDepthFailOp() const { return stencil_back.dfail_op; }
		StencilOp getStencilBackDepthPassOp() const { return stencil_back.dpass_op; }
		uint32_t getStencilFrontMask() const { return stencil_front.mask; }
		StencilFunc getStencilFrontFunc() const { return stencil_front.func; }
		StencilOp getStencilFrontFailOp() const { return stencil_front.fail_op; }
		StencilOp getStencilFrontDepthFailOp() const { return stencil_front.dfail_op; }
		StencilOp getStencilFrontDepthPassOp() const { return stencil_front.dpass_op; }

		/// The record of the pipeline-cache key: 955 + 6 attributes + 8 targets bytes.
		bool saveState(Stream &stream) const;

		// The part of the record that does not depend on the counts. The 43 bytes are two counts,
		// 4 for primitive to front mode, 12 for three floats, 10 for multisample to conservative
		// raster, 5 for viewports to depth function and 10 for two stencil faces. Two attributes
		// and one target add 2 * 6 + 8 = 20. Has to change together with saveState.
		static constexpr size_t StateSize = BindingsSize + 43;

	protected:
		/// A new empty shader of the back end for pipeline and stage, owned by the caller.
		virtual Shader *create_shader(Pipeline *pipeline, Shader::Type type) { (void)pipeline; (void)type; return nullptr; }

		String pipeline_name;
		// Raw pointers, null for an empty stage. The pointer does not tell who frees the shader;
		// addShader and the destructor go by shader_owners alone.
		Shader *shaders[NumShaders] = {};
		uint32_t shader_owners = 0;		// bit n: the pipeline owns shaders[n]

		uint8_t num_vertices = 0;
		// Indexed by vertex buffer and not by attribute. NumAttributes entries are enough because
		// setAttribute refuses a buffer index at or above that limit.
		uint8_t vertex_strides[NumAttributes] = {};
		uint8_t vertex_rates[NumAttributes] = {};
		uint8_t num_attributes = 0;
		// The first num_attributes entries are the layout. Later ones can hold values set ahead of
		// a gap, which count once the gap is filled.
		AttributeParameters attributes[NumAttributes];

		// From here to stencil_front the fields are copied by setParameters and covered by
		// saveState. A new field has to be added to both: otherwise a copy from a template loses
		// it, and two pipelines that differ only in it produce the same record.
		Primitive primitive = PrimitiveTriangle;
		FillMode fill_mode = FillModeSolid;
		CullMode cull_mode = CullModeNone;
		FrontMode front_mode = FrontModeCCW;
		float depth_bias = 0.0f;
		float depth_slope = 0.0f;
		float depth_clamp = 0.0f;
		uint8_t multisample = 1;
		uint8_t sample_mask = 0;
		bool depth_clip = true;
		bool depth_replace = false;
		bool scissor_test = false;
		bool raster_discard = false;
		bool sample_shading = false;
		bool alpha_to_coverage = false;
		bool multisample_raster = true;
		bool conservative_raster = false;

		// Zero until a colour format is set, so by default the getters by target see no target at
		// all.
		uint8_t num_targets = 0;
		Target targets[NumTargets];
		uint8_t num_viewports = 1;
		uint8_t num_clip_distances = 0;
		// Writing is on by default, but depth_func starts as DepthFuncNone, so the depth test
		// stays off until setDepthFunc is called.
		DepthMask depth_mask = DepthMaskWrite;
		DepthFunc depth_func = DepthFuncNone;
		Format depth_format = FormatUnknown;
		Stencil stencil_back;
		Stencil stencil_front;

	private:
		// create_stage_shader and add_stage_shader are private; the friendship lets the
		// StageShaders base call them on its derived class.
		friend class StageShaders<Pipeline>;
		// Goes through the virtual create_shader, so the shader comes from the back end of this
		// pipeline; the version in this class returns null.
		Shader *create_stage_shader(Shader::Type type) { return create_shader(this, type); }
		// false when the pipeline refused it (the shader is then the caller's)
		bool add_stage_shader(Shader *shader) {
			// addShader returns nothing, so its verdict is read back from the slots: a shader of
			// an unknown type was not stored and the search does not find it. When it was stored,
			// the pipeline owns it from here on.
			addShader(shader, true);
			for(const Shader *stage : shaders) {
				if(stage == shader) return true;
			}
			return false;
		}

		const AttributeParameters &attribute(uint32_t index, const char *text) const;
		AttributeParameters *set_attribute(uint32_t index, const char *text);
		const Target &used_target(uint32_t index, const char *text) const;
		/// Sets both halves of every target (Maxu32) or of one.
		Pipeline &set_blend(uint32_t index, bool color, bool alpha, BlendOp op, BlendFunc src, BlendFunc dest, const char *text);
		/// Recomputes the vertex tables from the attributes; false on a stride or rate conflict.
		bool update_vertices();

		// A member-wise copy would duplicate the shader pointers together with their ownership
		// bits, and both destructors would delete the same shaders. setParameters is the way to
		// copy, since it shares them without owning.
		Pipeline(const Pipeline&) = delete;
		Pipeline &operator=(const Pipeline&) = delete;
	};

} // namespace Pelk
