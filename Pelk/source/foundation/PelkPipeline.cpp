// Graphics pipelines: stage shaders, vertex layout, fixed-function state and
// the saved record.
#include "PelkPipeline.h"

namespace Pelk {

	namespace PipelineState {

		/// The stage slot of a shader type; NumShaders for a type that has none.
		uint32_t get_stage(Shader::Type type) {
			// Maps case by case and not by value, so the entries of Shader::Type may be reordered
			// without moving a stage slot. A type outside the cases gives NumShaders, one past the
			// last slot, which addShader turns away with its range test.
			switch(type) {
				case Shader::TypeVertex: return Pipeline::ShaderTypeVertex;
				case Shader::TypeControl: return Pipeline::ShaderTypeControl;
				case Shader::TypeEvaluate: return Pipeline::ShaderTypeEvaluate;
				case Shader::TypeGeometry: return Pipeline::ShaderTypeGeometry;
				case Shader::TypeFragment: return Pipeline::ShaderTypeFragment;
				case Shader::TypeTask: return Pipeline::ShaderTypeTask;
				case Shader::TypeMesh: return Pipeline::ShaderTypeMesh;
				default: return Pipeline::NumShaders;
			}
		}

		bool is_function(Pipeline::BlendFunc func, Pipeline::BlendFunc a, Pipeline::BlendFunc b, Pipeline::BlendFunc c, Pipeline::BlendFunc d) {
			return (func == a || func == b || func == c || func == d);
		}
		/// A function of the target is one of the four.
		bool uses_function(const Pipeline::Target &target, Pipeline::BlendFunc a, Pipeline::BlendFunc b, Pipeline::BlendFunc c, Pipeline::BlendFunc d) {
			// Source and destination of both colour and alpha are looked at, and one match is
			// enough. The callers never pass BlendFuncNone, so a target with all four functions
			// unset gives false.
			return (is_function(target.src_color_func, a, b, c, d) || is_function(target.src_alpha_func, a, b, c, d) ||
				is_function(target.dest_color_func, a, b, c, d) || is_function(target.dest_alpha_func, a, b, c, d));
		}

		// Every field of Target takes part, mask and format as well as the blend state, so two
		// targets with the same blending but different formats are unequal. A field added to
		// Target belongs here too, or isBlendIndependent overlooks it.
		bool is_equal(const Pipeline::Target &a, const Pipeline::Target &b) {
			return (a.mask == b.mask && a.format == b.format && a.color_op == b.color_op && a.alpha_op == b.alpha_op &&
				a.src_color_func == b.src_color_func && a.src_alpha_func == b.src_alpha_func &&
				a.dest_color_func == b.dest_color_func && a.dest_alpha_func == b.dest_alpha_func);
		}
		// The mask counts as well: faces with the same function and operations but masks 0x0f and
		// 0xff are different.
		bool is_equal(const Pipeline::Stencil &a, const Pipeline::Stencil &b) {
			return (a.mask == b.mask && a.func == b.func && a.fail_op == b.fail_op && a.dfail_op == b.dfail_op && a.dpass_op == b.dpass_op);
		}

		// Leaves stencil.mask alone, so mask setters and function setters can be called in either
		// order.
		void set_stencil(Pipeline::Stencil &stencil, Pipeline::StencilFunc func, Pipeline::StencilOp fail_op, Pipeline::StencilOp dfail_op, Pipeline::StencilOp dpass_op) {
			stencil.func = func;
			stencil.fail_op = fail_op;
			stencil.dfail_op = dfail_op;
			stencil.dpass_op = dpass_op;
		}

		// Five bytes for one face. saveState writes the back face and then the front face, and
		// these ten bytes are part of the fixed size in StateSize.
		void save_stencil(StateWriter &writer, const Pipeline::Stencil &stencil) {
			writer.u8(stencil.mask);
			writer.u8(stencil.func);
			writer.u8(stencil.fail_op);
			writer.u8(stencil.dfail_op);
			writer.u8(stencil.dpass_op);
		}

	} // namespace PipelineState

	// The member initialisers have run before the body, so setParameters starts from empty shader
	// slots with no stage owned.
	Pipeline::Pipeline(uint32_t index, const Pipeline *pipeline) : PlatformBase(index) {
		if(pipeline) setParameters(pipeline);
	}

	// Deletes only stages whose bit is set in shader_owners. A shared shader stays with its owner,
	// which has to keep it alive for as long as this pipeline uses it.
	Pipeline::~Pipeline() {
		for(uint32_t i = 0; i < NumShaders; i++) {
			if(shader_owners & (1u << i)) delete shaders[i];
		}
	}

	// Only the name goes; stage shaders, vertex layout and fixed-function state survive the call.
	void Pipeline::clear() {
		pipeline_name.clear();
	}

	void Pipeline::setName(const char *name) {
		pipeline_name = name;
	}

	// The source must not be null; the constructor tests that before calling. Shaders go through
	// addShader, so an owned one that gets replaced is deleted on the way. The name is not copied.
	void Pipeline::setParameters(const Pipeline *pipeline) {
		for(uint32_t i = 0; i < NumShaders; i++) {
			// Passing false leaves ownership where it was. With the owner bit set in two
			// pipelines, both destructors would delete the same shader.
			if(pipeline->shaders[i]) addShader(pipeline->shaders[i], false);
		}
		setBindings(pipeline->getDeclaration());
		num_vertices = pipeline->num_vertices;
		// The vertex tables are copied next to the attributes and not rebuilt, so strides and
		// rates changed by the single-field setters arrive as they are. Entries after the counted
		// attributes are taken too.
		for(uint32_t i = 0; i < NumAttributes; i++) {
			vertex_strides[i] = pipeline->vertex_strides[i];
			vertex_rates[i] = pipeline->vertex_rates[i];
			attributes[i] = pipeline->attributes[i];
		}
		num_attributes = pipeline->num_attributes;
		primitive = pipeline->primitive;
		fill_mode = pipeline->fill_mode;
		cull_mode = pipeline->cull_mode;
		front_mode = pipeline->front_mode;
		depth_bias = pipeline->depth_bias;
		depth_slope = pipeline->depth_slope;
		depth_clamp = pipeline->depth_clamp;
		multisample = pipeline->multisample;
		sample_mask = pipeline->sample_mask;
		depth_clip = pipeline->depth_clip;
		depth_replace = pipeline->depth_replace;
		scissor_test = pipeline->scissor_test;
		raster_discard = pipeline->raster_discard;
		sample_shading = pipeline->sample_shading;
		alpha_to_coverage = pipeline->alpha_to_coverage;
		multisample_raster = pipeline->multisample_raster;
		conservative_raster = pipeline->conservative_raster;
		num_targets = pipeline->num_targets;
		// Targets past num_targets are copied as well, because blend state and masks may be set
		// before a target gets its format.
		for(uint32_t i = 0; i < NumTargets; i++) targets[i] = pipeline->targets[i];
		num_viewports = pipeline->num_viewports;
		num_clip_distances = pipeline->num_clip_distances;
		depth_mask = pipeline->depth_mask;
		depth_func = pipeline->depth_func;
		depth_format = pipeline->depth_format;
		stencil_back = pipeline->stencil_back;
		stencil_front = pipeline->stencil_front;
	}

	/*
	 */
	void Pipeline::addShader(Shader *shader, bool owner) {
		// Both checks come before the slot is touched, so a refused shader leaves the stage and
		// its ownership as they were.
		if(!check(shader != nullptr, "addShader(): shader is null")) return;
		uint32_t stage = PipelineState::get_stage(shader->getType());
		if(!check(stage < NumShaders, "addShader(): unknown shader type")) return;
		uint32_t bit = 1u << stage;
		// The pointer comparison matters when the same shader is added again: deleting it would
		// leave the slot pointing at freed memory. In that case only the ownership bit can change,
		// so adding an owned shader again with owner false hands it back to the caller.
		if((shader_owners & bit) && shaders[stage] != shader) delete shaders[stage];
		shaders[stage] = shader;
		// Touches the bit of this stage only. The fragment stage is slot 4, so its bit is 1 << 4 =
		// 16: an owned shader sets 16, a borrowed one clears it.
		shader_owners = (owner) ? (shader_owners | bit) : (shader_owners & ~bit);
	}

	void Pipeline::getShaders(Array<Shader*> &dest) const {
		// dest is not emptied first, so the shaders of several pipelines can be gathered in one
		// array. Slots whose shader is not created yet are passed over.
		for(uint32_t i = 0; i < NumShaders; i++) {
			if(shaders[i] && shaders[i]->isCreated()) dest.append(shaders[i]);
		}
	}

	uint32_t Pipeline::getNumShaders() const {
		uint32_t ret = 0;
		// The same test as in getShaders, so the sum equals the number of entries that method
		// appends.
		for(uint32_t i = 0; i < NumShaders; i++) ret += (shaders[i] && shaders[i]->isCreated());
		return ret;
	}

	/*
	 */
	uint32_t Pipeline::addAttribute(Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate) {
		// num_attributes is the index just after the counted run. It has to be read before
		// setAttribute, which recounts: with two attributes present the new one goes to index 2,
		// and 2 is returned although the count is 3 by then.
		uint32_t index = num_attributes;
		setAttribute(index, type, format, vertex, offset, stride, rate);
		return index;
	}

	Pipeline &Pipeline::setAttribute(uint32_t index, Attribute type, Format format, uint32_t vertex, size_t offset, size_t stride, uint32_t rate) {
		// All limits are tested before anything is written. vertex is bounded by NumAttributes
		// because the vertex tables have that many entries; offset, stride and rate have to fit
		// uint8_t, so 255 is stored and 256 is refused where a bare cast would make it 0.
		if(!check(index < NumAttributes, "setAttribute(): invalid attribute index")) return *this;
		if(!check(vertex < NumAttributes, "setAttribute(): invalid attribute vertex")) return *this;
		if(!check(offset <= 255, "setAttribute(): unsupported attribute offset")) return *this;
		if(!check(stride <= 255, "setAttribute(): unsupported attribute stride")) return *this;
		if(!check(rate <= 255, "setAttribute(): unsupported attribute rate")) return *this;
		// Copied by value before the reference below writes into the same slot; this is what a
		// refused layout goes back to.
		AttributeParameters old = attributes[index];
		AttributeParameters &attribute = attributes[index];
		attribute.type = type;
		attribute.format = format;
		attribute.vertex = (uint8_t)vertex;
		attribute.offset = (uint8_t)offset;
		attribute.stride = (uint8_t)stride;
		attribute.rate = (uint8_t)rate;
		// a layout in conflict keeps the previous one
		if(!update_vertices()) {
			// The failed pass stopped with the tables half filled, so they are rebuilt once the
			// old values are back. Example: attribute 0 has buffer 0 with stride 32, and attribute
			// 1 asks for buffer 0 with stride 24. Attribute 1 returns to its former state and
			// buffer 0 stays at 32.
			attributes[index] = old;
			update_vertices();
		}
		return *this;
	}

	bool Pipeline::update_vertices() {
		// Everything is cleared first, since an attribute may have moved to another buffer and
		// must leave no stride or rate behind in the old one.
		num_vertices = 0;
		num_attributes = 0;
		for(uint32_t i = 0; i < NumAttributes; i++) {
			vertex_strides[i] = 0;
			vertex_rates[i] = 0;
		}
		// Only the run up to the first FormatUnknown counts. An attribute stored at index 3 of an
		// empty layout keeps its slot while num_attributes stays 0; once 0, 1 and 2 are set too,
		// the count becomes 4.
		for(uint32_t i = 0; i < NumAttributes && attributes[i].format != FormatUnknown; i++) {
			const AttributeParameters &attribute = attributes[i];
			// The highest buffer index plus one, not the number of distinct buffers: attributes in
			// buffers 0 and 2 give 3, and buffer 1 then has stride and rate 0.
			if(num_vertices < attribute.vertex + 1) num_vertices = (uint8_t)(attribute.vertex + 1);
			uint8_t &stride = vertex_strides[attribute.vertex];
			uint8_t &rate = vertex_rates[attribute.vertex];
			// stride and rate are references into the tables and still hold what earlier
			// attributes of this buffer left there, so the checks have to come before the
			// assignments below.
			if(!check(stride == 0 || stride == attribute.stride, "setAttribute(): invalid attribute stride")) return false;
			if(!check(rate == 0 || rate == attribute.rate, "setAttribute(): invalid attribute rate")) return false;
			num_attributes = (uint8_t)(i + 1);
			stride = attribute.stride;
			rate = attribute.rate;
		}
		return true;
	}

	const Pipeline::AttributeParameters &Pipeline::attribute(uint32_t index, const char *text) const {
		// The fallback is static because the method returns a reference, which has to stay valid
		// after the call.
		static const AttributeParameters none;
		return (check(index < num_attributes, text)) ? attributes[index] : none;
	}
	Pipeline::AttributeParameters *Pipeline::set_attribute(uint32_t index, const char *text) {
		// Null tells the setters to change nothing; they still return the pipeline, so a chain of
		// calls goes on after a bad index.
		return (check(index < num_attributes, text)) ? &attributes[index] : nullptr;
	}

	Pipeline &Pipeline::setAttributeType(uint32_t index, Attribute type) {
		// Like the other single-field setters this one works on an attribute that is already
		// counted and does not run update_vertices. New attributes have to come in through
		// addAttribute or setAttribute.
		if(AttributeParameters *attribute = set_attribute(index, "setAttributeType(): invalid attribute index")) attribute->type = type;
		return *this;
	}
	Pipeline &Pipeline::setAttributeFormat(uint32_t index, Format format) {
		if(AttributeParameters *attribute = set_attribute(index, "setAttributeFormat(): invalid attribute index")) attribute->format = format;
		return *this;
	}
	Pipeline &Pipeline::setAttributeVertex(uint32_t index, uint32_t vertex) {
		AttributeParameters *attribute = set_attribute(index, "setAttributeVertex(): invalid attribute index");
		// Compared with num_vertices and not NumAttributes: an attribute can move only to an index
		// within the buffers the layout already has.
		if(attribute && check(vertex < num_vertices, "setAttributeVertex(): invalid attribute vertex")) attribute->vertex = (uint8_t)vertex;
		return *this;
	}
	Pipeline &Pipeline::setAttributeOffset(uint32_t index, size_t offset) {
		AttributeParameters *attribute = set_attribute(index, "setAttributeOffset(): invalid attribute index");
		if(attribute && check(offset <= 255, "setAttributeOffset(): unsupported attribute offset")) attribute->offset = (uint8_t)offset;
		return *this;
	}
	Pipeline &Pipeline::setAttributeStride(uint32_t index, size_t stride) {
		AttributeParameters *attribute = set_attribute(index, "setAttributeStride(): invalid attribute index");
		if(attribute && check(stride <= 255, "setAttributeStride(): unsupported attribute stride")) {
			attribute->stride = (uint8_t)stride;
			// The stride is held twice, by attribute and by buffer. Writing both keeps
			// getVertexStride in step with this attribute without a rebuild.
			vertex_strides[attribute->vertex] = (uint8_t)stride;
		}
		return *this;
	}
	Pipeline &Pipeline::setAttributeRate(uint32_t index, uint32_t rate) {
		AttributeParameters *attribute = set_attribute(index, "setAttributeRate(): invalid attribute index");
		if(attribute && check(rate <= 255, "setAttributeRate(): unsupported attribute rate")) {
			attribute->rate = (uint8_t)rate;
			vertex_rates[attribute->vertex] = (uint8_t)rate;
		}
		return *this;
	}

	uint32_t Pipeline::getVertexStride(uint32_t index) const {
		if(!check(index < num_vertices, "getVertexStride(): invalid vertex index")) return 0;
		return vertex_strides[index];
	}
	uint32_t Pipeline::getVertexRate(uint32_t index) const {
		if(!check(index < num_vertices, "getVertexRate(): invalid vertex index")) return 0;
		return vertex_rates[index];
	}

	/*
	 */
	uint32_t Pipeline::getPatchSize() const {
		switch(primitive) {
			case PrimitivePointPatch: return 1;
			case PrimitiveLinePatch: return 2;
			case PrimitiveTrianglePatch: return 3;
			case PrimitiveQuadrilateralPatch: return 4;
			default: return 0;
		}
	}

	Pipeline &Pipeline::setDepthBias(float bias, float slope, float clamp) {
		depth_bias = bias;
		depth_slope = slope;
		depth_clamp = clamp;
		return *this;
	}

	Pipeline &Pipeline::setMultisample(uint32_t samples) {
		// 0 and 1 both end up as 1, so the stored count is usable as a number of samples without a
		// special case.
		if(check(samples <= 16, "setMultisample(): invalid number of samples")) multisample = (uint8_t)((samples) ? samples : 1);
		return *this;
	}

	Pipeline &Pipeline::setSampleMask(uint32_t mask) {
		// A mask of 0x1ff is refused and the old one stays; the cast alone would have stored 0xff.
		if(check(mask <= 255, "setSampleMask(): unsupported sample mask")) sample_mask = (uint8_t)mask;
		return *this;
	}

	Pipeline &Pipeline::setNumViewports(uint32_t num) {
		// Zero is refused here, while setNumClipDistances accepts it as its default.
		if(check(num >= 1 && num <= NumViewports, "setNumViewports(): invalid number of viewports")) num_viewports = (uint8_t)num;
		return *this;
	}

	Pipeline &Pipeline::setNumClipDistances(uint32_t num) {
		if(check(num <= 255, "setNumClipDistances(): unsupported number of clip distances")) num_clip_distances = (uint8_t)num;
		return *this;
	}

	/*
	 */
	Pipeline &Pipeline::set_blend(uint32_t index, bool color, bool alpha, BlendOp op, BlendFunc src, BlendFunc dest, const char *text) {
		// Maxu32 stands for all targets and skips the check, which is why the overloads without an
		// index can pass a null text.
		if(index != Maxu32 && !check(index < NumTargets, text)) return *this;
		// Both forms become one range: index 2 runs from 2 to 3, Maxu32 from 0 to NumTargets.
		// Targets without a format are included.
		uint32_t begin = (index == Maxu32) ? 0 : index;
		uint32_t end = (index == Maxu32) ? NumTargets : index + 1;
		for(uint32_t i = begin; i < end; i++) {
			Target &target = targets[i];
			// The halves are written independently, so setBlendColor followed by setBlendAlpha
			// ends with both set, each with its own operation and functions.
			if(color) {
				target.color_op = op;
				target.src_color_func = src;
				target.dest_color_func = dest;
			}
			if(alpha) {
				target.alpha_op = op;
				target.src_alpha_func = src;
				target.dest_alpha_func = dest;
			}
		}
		return *this;
	}

	Pipeline &Pipeline::setBlend(BlendOp op, BlendFunc src, BlendFunc dest) { return set_blend(Maxu32, true, true, op, src, dest, nullptr); }
	Pipeline &Pipeline::setBlendColor(BlendOp op, BlendFunc src, BlendFunc dest) { return set_blend(Maxu32, true, false, op, src, dest, nullptr); }
	Pipeline &Pipeline::setBlendAlpha(BlendOp op, BlendFunc src, BlendFunc dest) { return set_blend(Maxu32, false, true, op, src, dest, nullptr); }
	Pipeline &Pipeline::setBlend(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) { return set_blend(index, true, true, op, src, dest, "setBlend(): invalid target index"); }
	Pipeline &Pipeline::setBlendColor(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) { return set_blend(index, true, false, op, src, dest, "setBlendColor(): invalid target index"); }
	Pipeline &Pipeline::setBlendAlpha(uint32_t index, BlendOp op, BlendFunc src, BlendFunc dest) { return set_blend(index, false, true, op, src, dest, "setBlendAlpha(): invalid target index"); }

	const Pipeline::Target &Pipeline::used_target(uint32_t index, const char *text) const {
		static const Target none;
		// Readers are bounded by num_targets while the blend setters accept any index below
		// NumTargets. State set before the format is stored, but the getters show it only once the
		// target is counted.
		return (check(index < num_targets, text)) ? targets[index] : none;
	}

	bool Pipeline::isBlendEnabled(uint32_t index) const {
		if(!check(index < NumTargets, "isBlendEnabled(): invalid target index")) return false;
		const Target &target = targets[index];
		// A single BlendFuncNone gives false. After setBlendColor alone on a default target the
		// alpha functions are still unset, so blending does not count as enabled.
		return (target.src_color_func != BlendFuncNone && target.src_alpha_func != BlendFuncNone && target.dest_color_func != BlendFuncNone && target.dest_alpha_func != BlendFuncNone);
	}

	bool Pipeline::isBlendIndependent() const {
		// Comparing with target 0 is enough, as targets equal to it are equal to each other. With
		// no target or one the loop does not run and the result is false.
		for(uint32_t i = 1; i < num_targets; i++) {
			if(!PipelineState::is_equal(targets[i], targets[0])) return true;
		}
		return false;
	}

	bool Pipeline::hasBlendDualSource() const {
		for(uint32_t i = 0; i < num_targets; i++) {
			if(PipelineState::uses_function(targets[i], BlendFuncSrc1Color, BlendFuncSrc1Alpha, BlendFuncInvSrc1Color, BlendFuncInvSrc1Alpha)) return true;
		}
		return false;
	}

	bool Pipeline::hasBlendFactor() const {
		for(uint32_t i = 0; i < num_targets; i++) {
			if(PipelineState::uses_function(targets[i], BlendFuncFactorColor, BlendFuncFactorAlpha, BlendFuncInvFactorColor, BlendFuncInvFactorAlpha)) return true;
		}
		return false;
	}

	Pipeline &Pipeline::setColorMask(ColorMask mask) {
		for(uint32_t i = 0; i < NumTargets; i++) targets[i].mask = mask;
		return *this;
	}
	Pipeline &Pipeline::setColorMask(uint32_t index, ColorMask mask) {
		if(check(index < NumTargets, "setColorMask(): invalid target index")) targets[index].mask = mask;
		return *this;
	}

	Pipeline &Pipeline::setColorFormat(uint32_t index, Format format) {
		if(!check(format == FormatUnknown || (isColorFormat(format) && !isBlockFormat(format)), "setColorFormat(): invalid color format")) return *this;
		if(!check(index < NumTargets, "setColorFormat(): invalid target index")) return *this;
		targets[index].format = format;
		// Recounted from the start because a change can open or close a gap. Formats at targets 0
		// and 2 give 1, filling target 1 then gives 3, and clearing target 0 gives 0.
		uint32_t num = 0;
		while(num < NumTargets && targets[num].format != FormatUnknown) num++;
		num_targets = (uint8_t)num;
		return *this;
	}
	Pipeline &Pipeline::setColorFormat(Format format, uint32_t num) {
		if(!check(format == FormatUnknown || (isColorFormat(format) && !isBlockFormat(format)), "setColorFormat(): invalid color format")) return *this;
		// num is a count, so NumTargets itself is allowed. With 0 no format changes and
		// num_targets becomes 0.
		if(!check(num <= NumTargets, "setColorFormat(): invalid number of targets")) return *this;
		for(uint32_t i = 0; i < num; i++) targets[i].format = format;
		num_targets = (uint8_t)num;
		return *this;
	}

	Pipeline &Pipeline::setDepthFormat(Format format) {
		if(check(format == FormatUnknown || isDepthFormat(format), "setDepthFormat(): invalid depth format")) depth_format = format;
		return *this;
	}

	/*
	 */
	Pipeline &Pipeline::setStencilMask(uint32_t mask) {
		// The cast keeps the low eight bits: 0x1ff is stored as 0xff.
		stencil_back.mask = (uint8_t)mask;
		stencil_front.mask = (uint8_t)mask;
		return *this;
	}
	Pipeline &Pipeline::setStencilFunc(StencilFunc func, StencilOp op) {
		return setStencilFunc(func, StencilOpKeep, StencilOpKeep, op);
	}
	Pipeline &Pipeline::setStencilFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op) {
		// Both faces get the same function and operations, so afterwards isStencilIndependent
		// depends on the masks alone.
		PipelineState::set_stencil(stencil_back, func, fail_op, dfail_op, dpass_op);
		PipelineState::set_stencil(stencil_front, func, fail_op, dfail_op, dpass_op);
		return *this;
	}
	Pipeline &Pipeline::setStencilBackFunc(StencilFunc func, StencilOp op) {
		return setStencilBackFunc(func, StencilOpKeep, StencilOpKeep, op);
	}
	Pipeline &Pipeline::setStencilBackFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op) {
		PipelineState::set_stencil(stencil_back, func, fail_op, dfail_op, dpass_op);
		return *this;
	}
	Pipeline &Pipeline::setStencilFrontFunc(StencilFunc func, StencilOp op) {
		return setStencilFrontFunc(func, StencilOpKeep, StencilOpKeep, op);
	}
	Pipeline &Pipeline::setStencilFrontFunc(StencilFunc func, StencilOp fail_op, StencilOp dfail_op, StencilOp dpass_op) {
		PipelineState::set_stencil(stencil_front, func, fail_op, dfail_op, dpass_op);
		return *this;
	}
	bool Pipeline::isStencilIndependent() const {
		return !PipelineState::is_equal(stencil_back, stencil_front);
	}

	/*
	 */
	bool Pipeline::saveState(Stream &stream) const {
		// Fields go out in a fixed order without tags, so moving or adding one changes the bytes
		// of an unchanged pipeline. The name, the shaders and the vertex tables are not written
		// here.
		StateWriter writer(stream);
		saveBindings(writer);
		// The count goes ahead of the list, so the length of the list can be told from the record.
		writer.u8(num_attributes);
		for(uint32_t i = 0; i < num_attributes; i++) {
			const AttributeParameters &attribute = attributes[i];
			writer.u8(attribute.type);
			// Enum values are written through u8, so they have to stay below 256 to remain
			// distinct in the record.
			writer.u8(attribute.format);
			writer.u8(attribute.vertex);
			writer.u8(attribute.offset);
			writer.u8(attribute.stride);
			writer.u8(attribute.rate);
		}
		writer.u8(primitive);
		writer.u8(fill_mode);
		writer.u8(cull_mode);
		writer.u8(front_mode);
		writer.f32(depth_bias);
		writer.f32(depth_slope);
		writer.f32(depth_clamp);
		writer.u8(multisample);
		writer.u8(sample_mask);
		writer.u8(depth_clip);
		writer.u8(depth_replace);
		writer.u8(scissor_test);
		writer.u8(raster_discard);
		writer.u8(sample_shading);
		writer.u8(alpha_to_coverage);
		writer.u8(multisample_raster);
		writer.u8(conservative_raster);
		writer.u8(num_targets);
		// State of targets past the count does not reach the record, so it makes no difference
		// between two pipelines.
		for(uint32_t i = 0; i < num_targets; i++) {
			const Target &target = targets[i];
			writer.u8(target.mask);
			writer.u8(target.format);
			writer.u8(target.color_op);
			writer.u8(target.alpha_op);
			writer.u8(target.src_color_func);
			writer.u8(target.src_alpha_func);
			writer.u8(target.dest_color_func);
			writer.u8(target.dest_alpha_func);
		}
		writer.u8(num_viewports);
		writer.u8(num_clip_distances);
		writer.u8(depth_mask);
		writer.u8(depth_format);
		writer.u8(depth_func);
		PipelineState::save_stencil(writer, stencil_back);
		PipelineState::save_stencil(writer, stencil_front);
		// The status is asked for once, after the last field; a failed write does not end the
		// method early.
		return writer.getStatus();
	}

} // namespace Pelk
