// GLSL writer: the module text (version, extensions, entry layout,
// declarations with their layout qualifiers) and the expressions the OpenGL
// dialects lack or name differently (separate samplers, unsigned fetch
// coordinates, atomic loads and stores, subgroup scans, vector selections,
// Vulkan built-in names). Everything else is the base's text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <core/PelkLog.h>

#include "PelkShaderSpirvGLSL.h"
#include "PelkSpirv.h"

namespace Pelk {

	namespace SpirvGLSL {

		// These constants come from separate SPIR-V number spaces: opcodes, GLSL.std.450
		// instructions, decorations, capabilities, execution models and built-ins. The values
		// overlap (25 is both OpTypeImage and DecorationNonReadable), so a constant may only be
		// compared with a number of its own kind.
		enum : uint32_t {
			OpTypeImage = 25,
			OpTypeSampler = 26,
			OpImageTexelPointer = 60,
			OpOuterProduct = 147,
			OpSelect = 169,
			OpArrayLength = 68,
			OpBitCount = 205,
			FindILsb = 73,
			FindSMsb = 74,
			FindUMsb = 75,
			OpAtomicLoad = 227,
			OpAtomicStore = 228,
			OpAtomicIIncrement = 232,
			OpAtomicIDecrement = 233,
			OpAtomicISub = 235,
			// The subgroup opcodes are tested as a range from this one to OpGroupQuadSwap. The
			// arithmetic range inside it holds the ones whose word 4 is the group operation:
			// reduction, inclusive scan or exclusive scan.
			OpGroupFirst = 333,
			OpGroupArithmeticFirst = 349,
			OpGroupArithmeticLast = 364,
			OpGroupQuadSwap = 366,
			DecorationRelaxedPrecision = 0,
			DecorationRowMajor = 4,
			DecorationIndex = 32,
			DecorationPassthroughNV = 5250,
			DecorationNoPerspective = 13,
			DecorationRestrict = 19,
			DecorationNonReadable = 25,
			CapabilityGeometryShaderPassthroughNV = 5251,
			ExecutionModelTaskNV = 5267,
			ExecutionModelMeshNV = 5268,
			BuiltInLayer = 9,
			BuiltInViewportIndex = 10,
			BuiltInClipDistance = 3,
			BuiltInCullDistance = 4,
		};

		// A SPIR-V number with its GLSL text. The tables of capabilities, image formats and
		// qualifiers share this form so that find() can search them, and each must be searched
		// with a number of its own kind.
		struct Name {
			uint32_t code;
			const char *name;
		};

		// capabilities that need an extension, desktop and ES
		constexpr Name gl_capabilities[] = {
			{ 9, "GL_AMD_gpu_shader_half_float" }, { 11, "GL_ARB_gpu_shader_int64" }, { 22, "GL_AMD_gpu_shader_int16" },
			{ 35, "GL_ARB_sample_shading" }, { 41, "GL_ARB_sparse_texture2" }, { 61, "GL_ARB_shader_ballot" },
			{ 4423, "GL_ARB_shader_ballot" }, { 4427, "GL_ARB_shader_draw_parameters" }, { 4431, "GL_ARB_shader_group_vote" },
			{ 5013, "GL_ARB_shader_stencil_export" }, { 5251, "GL_NV_geometry_shader_passthrough" }, { 5266, "GL_NV_mesh_shader" },
			{ 5284, "GL_NV_fragment_shader_barycentric" },
		};
		constexpr Name gles_capabilities[] = {
			{ 9, "GL_AMD_gpu_shader_half_float" }, { 11, "GL_ARB_gpu_shader_int64" }, { 22, "GL_AMD_gpu_shader_int16" },
			{ 35, "GL_OES_sample_variables" }, { 45, "GL_OES_texture_cube_map_array" }, { 46, "GL_OES_texture_buffer" },
			{ 57, "GL_OES_viewport_array" }, { 61, "GL_ARB_shader_ballot" },
		};

		// entry layout items by execution model and mode; output items have output set
		struct Layout {
			// Execution mode numbers are shared between models, so a row has to match on both
			// fields: mode 22 is "triangles" for models 2 and 3, and mode 26 is "vertices" for
			// model 1 but "max_vertices" for model 3.
			uint32_t model;
			uint32_t mode;
			// The text ends in a comma and a space, which get_layout() relies on when it cuts the
			// last two characters of the joined list. A "%u" in it takes the operand of the mode.
			const char *item;
			// True puts the item in the "out" layout, false in the "in" layout.
			bool output;
		};
		constexpr Layout layouts[] = {
			{ 1, 26, "vertices = %u, ", true },
			{ 2, 1, "equal_spacing, ", false }, { 2, 2, "fractional_even_spacing, ", false }, { 2, 3, "fractional_odd_spacing, ", false },
			{ 2, 22, "triangles, ", false }, { 2, 24, "quads, ", false }, { 2, 25, "isolines, ", false },
			{ 2, 4, "cw, ", false }, { 2, 5, "ccw, ", false },
			{ 3, 0, "invocations = %u, ", false },
			{ 3, 19, "points, ", false }, { 3, 20, "lines, ", false }, { 3, 21, "lines_adjacency, ", false }, { 3, 22, "triangles, ", false }, { 3, 23, "triangles_adjacency, ", false },
			{ 3, 27, "points, ", true }, { 3, 28, "line_strip, ", true }, { 3, 29, "triangle_strip, ", true },
			{ 3, 26, "max_vertices = %u, ", true },
			{ 4, 9, "early_fragment_tests, ", false },
			{ 5268, 27, "points, ", true }, { 5268, 5269, "lines, ", true }, { 5268, 5298, "triangles, ", true },
			{ 5268, 26, "max_vertices = %u, ", true }, { 5268, 5270, "max_primitives = %u, ", true },
		};

		// base type names and their GLSL names
		constexpr const char *types[][2] = {
			{ "f32", "float" }, { "f32v2", "vec2" }, { "f32v3", "vec3" }, { "f32v4", "vec4" },
			{ "f32v2m2", "mat2" }, { "f32v3m3", "mat3" }, { "f32v4m4", "mat4" }, { "f32v2m3", "mat3x2" }, { "f32v3m2", "mat2x3" },
			{ "f32v2m4", "mat4x2" }, { "f32v4m2", "mat2x4" }, { "f32v3m4", "mat4x3" }, { "f32v4m3", "mat3x4" },
			{ "f64", "double" }, { "f64v2", "dvec2" }, { "f64v3", "dvec3" }, { "f64v4", "dvec4" },
			{ "f64v2m2", "dmat2" }, { "f64v3m3", "dmat3" }, { "f64v4m4", "dmat4" }, { "f64v2m3", "dmat3x2" }, { "f64v3m2", "dmat2x3" },
			{ "f64v2m4", "dmat4x2" }, { "f64v4m2", "dmat2x4" }, { "f64v3m4", "dmat4x3" }, { "f64v4m3", "dmat3x4" },
			{ "f16", "float16_t" }, { "f16v2", "f16vec2" }, { "f16v3", "f16vec3" }, { "f16v4", "f16vec4" },
			{ "f16v2m2", "f16mat2" }, { "f16v3m3", "f16mat3" }, { "f16v4m4", "f16mat4" }, { "f16v2m3", "f16mat3x2" }, { "f16v3m2", "f16mat2x3" },
			{ "f16v2m4", "f16mat4x2" }, { "f16v4m2", "f16mat2x4" }, { "f16v3m4", "f16mat4x3" }, { "f16v4m3", "f16mat3x4" },
			{ "i32", "int" }, { "i32v2", "ivec2" }, { "i32v3", "ivec3" }, { "i32v4", "ivec4" },
			{ "u32", "uint" }, { "u32v2", "uvec2" }, { "u32v3", "uvec3" }, { "u32v4", "uvec4" },
			{ "i64", "int64_t" }, { "i64v2", "i64vec2" }, { "i64v3", "i64vec3" }, { "i64v4", "i64vec4" },
			{ "u64", "uint64_t" }, { "u64v2", "u64vec2" }, { "u64v3", "u64vec3" }, { "u64v4", "u64vec4" },
			{ "i16", "int16_t" }, { "i16v2", "i16vec2" }, { "i16v3", "i16vec3" }, { "i16v4", "i16vec4" },
			{ "u16", "uint16_t" }, { "u16v2", "u16vec2" }, { "u16v3", "u16vec3" }, { "u16v4", "u16vec4" },
			{ "b32", "bool" }, { "b32v2", "bvec2" }, { "b32v3", "bvec3" }, { "b32v4", "bvec4" },
		};

		// storage image formats: always, desktop above 4.2, ES above 3.0
		constexpr Name formats[] = {
			{ 1, "rgba32f" }, { 2, "rgba16f" }, { 3, "r32f" }, { 4, "rgba8" },
			{ 21, "rgba32i" }, { 22, "rgba16i" }, { 23, "rgba8i" }, { 24, "r32i" },
			{ 30, "rgba32ui" }, { 31, "rgba16ui" }, { 32, "rgba8ui" }, { 33, "r32ui" },
		};
		// get_format_name() comes here only after the common table has no match and only above GL
		// 4.2, so a format that every dialect knows belongs in the table above.
		constexpr Name gl_formats[] = {
			{ 6, "rg32f" }, { 7, "rg16f" }, { 8, "r11f_g11f_b10f" }, { 9, "r16f" }, { 10, "rgba16" }, { 11, "rgb10_a2" },
			{ 12, "rg16" }, { 13, "rg8" }, { 14, "r16" }, { 15, "r8" },
			{ 25, "rg32i" }, { 26, "rg16i" }, { 27, "rg8i" }, { 28, "r16i" }, { 29, "r8i" },
			{ 34, "rgb10_a2ui" }, { 35, "rg32ui" }, { 36, "rg16ui" }, { 37, "rg8ui" }, { 38, "r16ui" }, { 39, "r8ui" },
		};
		constexpr Name gles_formats[] = {
			{ 6, "rgba16f" }, { 7, "rgba8" },
		};

		// interpolation and memory qualifiers in the order written
		constexpr Name qualifiers[] = {
			{ 13, "noperspective " }, { 14, "flat " }, { 16, "centroid " }, { 17, "sample " }, { 15, "patch " },
			{ 19, "restrict " }, { 21, "volatile " }, { 23, "coherent " }, { 24, "readonly " }, { 25, "writeonly " },
			{ 5271, "primitiveNV " }, { 5272, "viewNV " }, { 5273, "taskNV " },
		};

		// vector comparison patterns
		constexpr const char *comparisons[][2] = {
			{ "%l == %r", "equal(%l, %r)" }, { "%l != %r", "notEqual(%l, %r)" }, { "%l < %r", "lessThan(%l, %r)" },
			{ "%l > %r", "greaterThan(%l, %r)" }, { "%l <= %r", "lessThanEqual(%l, %r)" }, { "%l >= %r", "greaterThanEqual(%l, %r)" },
		};

		// Vulkan built-in names, applied in sequence
		constexpr const char *builtins[][2] = {
			{ "gl_DrawIndex", "gl_DrawID" },
			{ "gl_VertexIndex", "gl_VertexID" },
			{ "gl_InstanceIndex", "gl_InstanceID" },
			{ "gl_SubgroupSize", "gl_SubGroupSizeARB" },
			{ "gl_SubgroupEqMask", "gl_SubGroupEqMaskARB" },
			{ "gl_SubgroupGeMask", "gl_SubGroupGeMaskARB" },
			{ "gl_SubgroupGtMask", "gl_SubGroupGtMaskARB" },
			{ "gl_SubgroupLeMask", "gl_SubGroupLeMaskARB" },
			{ "gl_SubgroupLtMask", "gl_SubGroupLtMaskARB" },
			{ "gl_SubgroupInvocationID", "gl_SubGroupInvocationARB" },
			{ "gl_SubgroupID", "(gl_LocalInvocationIndex / gl_SubGroupSizeARB)" },
			{ "gl_FragStencilRefEXT", "gl_FragStencilRefAMD" },
			{ "gl_BaryCoordEXT", "gl_BaryCoordNV" },
			{ "gl_BaryCoordNoPerspEXT", "gl_BaryCoordNoPerspNV" },
		};
		// drawing parameters of the extension on GL 4.5 and below
		constexpr const char *draw_parameters[] = { "gl_DrawID", "gl_BaseVertex", "gl_BaseInstance" };

		// subgroup arithmetic functions: name, type, identity, operation on the lane value x
		struct Intrinsic {
			// The SPIR-V opcode, matched against the low 24 bits of a key in the intrinsics list
			// of the class.
			uint32_t opcode;
			const char *name;
			const char *type;
			// The value a lane starts from, put in place of VALUE. It is also what the exclusive
			// scan returns for lane 0, which has no lane below it.
			const char *value;
			// The rest of a statement that begins with "value", so it has to start with the
			// assignment: "= value + x" gives "value = value + x;".
			const char *operation;
		};
		constexpr Intrinsic intrinsics[] = {
			{ 349, "Add", "uint", "0u", "= value + x" },
			{ 350, "Add", "float", "0.0f", "= value + x" },
			{ 351, "Mul", "uint", "1u", "= value * x" },
			{ 352, "Mul", "float", "1.0f", "= value * x" },
			{ 353, "Min", "int", "0x7fffffff", "= min(value, x)" },
			{ 354, "Min", "uint", "0xffffffffu", "= min(value, x)" },
			{ 355, "Min", "float", "1e32f", "= min(value, x)" },
			{ 356, "Max", "int", "0x80000000", "= max(value, x)" },
			{ 357, "Max", "uint", "0x00000000u", "= max(value, x)" },
			{ 358, "Max", "float", "-1e32f", "= max(value, x)" },
		};

		// Each lane reads the others through a uniform lane index, as
		// readInvocationARB requires: the reduction takes every lane, the
		// inclusive scan the lanes up to its own, the exclusive one those below.
		constexpr const char *intrinsic_functions[] = {
			"TYPE subgroupNAME(TYPE v) {\n\tTYPE value = VALUE;\n\tfor(uint j = 0u; j < gl_SubGroupSizeARB; j++) {\n\t\tTYPE x = readInvocationARB(v, j);\n\t\tvalue OP;\n\t}\n\treturn value;\n}\n",
			"TYPE subgroupInclusiveNAME(TYPE v) {\n\tTYPE value = VALUE;\n\tfor(uint j = 0u; j < gl_SubGroupSizeARB; j++) {\n\t\tTYPE x = readInvocationARB(v, j);\n\t\tif(j <= gl_SubGroupInvocationARB) value OP;\n\t}\n\treturn value;\n}\n",
			"TYPE subgroupExclusiveNAME(TYPE v) {\n\tTYPE value = VALUE;\n\tfor(uint j = 0u; j < gl_SubGroupSizeARB; j++) {\n\t\tTYPE x = readInvocationARB(v, j);\n\t\tif(j < gl_SubGroupInvocationARB) value OP;\n\t}\n\treturn value;\n}\n",
		};

		// A linear search where the first match wins. A code without a row gives nullptr, which
		// callers take as "no extension needed" or "format not available" and so must test.
		const char *find(const Name *names, uint32_t size, uint32_t code) {
			for(uint32_t i = 0; i < size; i++) {
				if(names[i].code == code) return names[i].name;
			}
			return nullptr;
		}
		// Takes the table length from the array type, so rows can be added to a table without a
		// count to keep in step.
		template <uint32_t N> const char *find(const Name (&names)[N], uint32_t code) {
			return find(names, N, code);
		}

		/// A float or double constant that GLSL reads back bit for bit: the fewest
		/// significant digits that do, in fixed notation when that is not too long,
		/// infinities and NaN by their bits.
		ShaderSpirv::Text get_float(uint32_t low, uint32_t high, bool is_double) {
			char buffer[400];
			double value;
			if(is_double) {
				// SPIR-V stores the low-order word of a 64-bit constant first, so the second word
				// supplies the upper 32 bits.
				uint64_t bits = ((uint64_t)high << 32) | low;
				memcpy(&value, &bits, 8);
				if(!std::isfinite(value)) {
					// GLSL has no literal for infinity or NaN. packDouble2x32 takes the low word
					// as its first component, the same order as the constant's words.
					snprintf(buffer, sizeof(buffer), "packDouble2x32(uvec2(0x%08xu, 0x%08xu))", low, high);
					return ShaderSpirv::Text(buffer);
				}
			} else {
				float single;
				// Copies the bits instead of converting the integer: 0x3f800000 has to become 1.0,
				// not 1065353216.
				memcpy(&single, &low, 4);
				if(!std::isfinite(single)) {
					snprintf(buffer, sizeof(buffer), "uintBitsToFloat(0x%08xu)", low);
					return ShaderSpirv::Text(buffer);
				}
				value = single;
			}
			// Nine significant digits identify any float and seventeen any double, so the loop
			// needs no test at the last count: it ends there and the text is written again with
			// that many digits.
			int digits = 1;
			for(; digits < ((is_double) ? 17 : 9); digits++) {
				snprintf(buffer, sizeof(buffer), "%.*e", digits - 1, value);
				// The text is read back in the precision of the constant. For the float nearest
				// 0.1 one digit, "1e-01", already gives the same float, although as a double it
				// would differ from value.
				if((is_double) ? (strtod(buffer, nullptr) == value) : (strtof(buffer, nullptr) == (float)value)) break;
			}
			snprintf(buffer, sizeof(buffer), "%.*e", digits - 1, value);
			const char *e = strchr(buffer, 'e');
			int exponent = (e) ? atoi(e + 1) : 0;
			// The number of decimals keeps the digits just found. For 0.1 there is one digit and
			// the exponent is -1, so 1 - 1 + 1 = 1 decimal gives "0.1". For 1500 there are two
			// digits and the exponent is 3, so the count would be -2 and is held at 0, giving
			// "1500". Exponents outside the range keep the "e" form.
			if(exponent >= -5 && exponent < 16) snprintf(buffer, sizeof(buffer), "%.*f", (digits - 1 - exponent > 0) ? digits - 1 - exponent : 0, value);
			// a floating literal has a point or an exponent, whatever the locale's point
			for(char *c = buffer; *c; c++) {
				// This has to come after the trial readings, because strtof and strtod expect the
				// point of the same locale that snprintf wrote.
				if(*c == ',') *c = '.';
			}
			ShaderSpirv::Text ret(buffer);
			// Without a point or exponent the text would be an integer literal, so "1500" becomes
			// "1500.0".
			if(!strpbrk(buffer, ".e")) ret += ".0";
			// A GLSL literal without the "lf" suffix is a float and would lose the extra digits of
			// a double.
			if(is_double) ret += "lf";
			return ret;
		}

	} // namespace SpirvGLSL

	// Versions are the major and minor digits, 45 for 4.5 and 31 for ES 3.1. A nonzero gl selects
	// the desktop text even when gles is set too, and with both zero getSource() takes the version
	// from source_version.
	ShaderSpirvGLSL::ShaderSpirvGLSL(const char *name, uint32_t gl, uint32_t gles) : ShaderSpirv(name), gl_version(gl), gles_version(gles) {
	}

	// Makes an object without a format name, the form instance() uses for its copies.
	ShaderSpirvGLSL::ShaderSpirvGLSL(uint32_t gl, uint32_t gles) : gl_version(gl), gles_version(gles) {
	}

	ShaderSpirvGLSL::~ShaderSpirvGLSL() {
	}

	// Passes both versions on, so that the new object writes the same dialect as the one it was
	// made from.
	ShaderSpirv *ShaderSpirvGLSL::instance() const {
		return new ShaderSpirvGLSL(gl_version, gles_version);
	}

	bool ShaderSpirvGLSL::load(const Array<uint32_t> &words) {
		if(!ShaderSpirv::load(words)) return false;
		// Only the ES dialect needs the pass below, since precision qualifiers have no effect in
		// desktop GLSL.
		if(gl_version || !gles_version) return true;
		// bitCount, findLSB and findMSB return lowp in GLSL ES, and an expression
		// around them would be computed at that precision: each result goes to a
		// named local (highp by the default precision) first
		for(Iterator it = opcodes.begin() + (int32_t)Spirv::HeaderSize; it; it += (int32_t)get_size(it)) {
			uint32_t opcode = get_opcode(it), instruction = get_word(it, 4);
			// Word 3 of OpExtInst is the id of its instruction set and word 4 the number within
			// that set. The numbers 73 to 75 mean the bit searches only in GLSL.std.450, so the
			// set's name is checked too.
			auto set = (opcode == Spirv::OpExtInst) ? externals.find(get_word(it, 3)) : decltype(externals.find(0u))();
			bool external = (set && set->data == "GLSL.std.450" && (instruction == SpirvGLSL::FindILsb || instruction == SpirvGLSL::FindSMsb || instruction == SpirvGLSL::FindUMsb));
			if(opcode != SpirvGLSL::OpBitCount && !external) continue;
			uint32_t result = get_word(it, 2);
			// Raising a use count of one to two makes a single-use result look shared, which gives
			// it a local of its own. A count of zero stays, so an unused result is not brought
			// back, and higher counts need no change.
			if(result < counters.size() && counters[result] == 1) counters[result] = 2;
		}
		return true;
	}

	/*
	 * module text
	 */

	String ShaderSpirvGLSL::getSource() const {
		// GLSL enters at main whatever the module calls its entry function
		if(entry_target < attributes.size()) const_cast<Attribute&>(attributes[entry_target]).name = "main";
		// writing these fills the extensions, pragmas, intrinsics and selectors
		expression_failed = false;
		Text layout = get_layout();
		String declarations = get_declarations();
		String functions = get_functions();

		auto has_capability = [&](uint32_t capability) {
			for(uint32_t c : capabilities) {
				if(c == capability) return true;
			}
			return false;
		};
		bool fragment = (execution_model == Spirv::ModelFragment);
		String ret;
		if(gl_version) {
			for(const String &extension : ShaderSpirv::extensions) extensions.append(extension);
			// The version holds two digits and the format adds the zero: 45 gives "#version 450
			// core".
			ret.printf("#version %u0 core\n", gl_version);
			for(uint32_t capability : capabilities) {
				if(const char *extension = SpirvGLSL::find(SpirvGLSL::gl_capabilities, capability)) extensions.append(String(extension));
			}
			// A stage before the fragment shader needs the extension to write the layer or
			// viewport index, while a fragment shader only reads them.
			if(!fragment && (builtins.find(SpirvGLSL::BuiltInLayer) || builtins.find(SpirvGLSL::BuiltInViewportIndex))) extensions.append(String("GL_ARB_shader_viewport_layer_array"));
		} else if(gles_version) {
			ret.printf("#version %u0 es\n", gles_version);
			// Geometry and tessellation stages became part of GLSL ES in 3.2, so up to 3.1 they
			// are enabled by extension.
			if(gles_version <= 31) {
				if(execution_model == Spirv::ModelGeometry) extensions.append(String("GL_EXT_geometry_shader"));
				if(execution_model == Spirv::ModelTessellationControl || execution_model == Spirv::ModelTessellationEvaluation) extensions.append(String("GL_EXT_tessellation_shader"));
			}
			for(uint32_t capability : capabilities) {
				if(const char *extension = SpirvGLSL::find(SpirvGLSL::gles_capabilities, capability)) extensions.append(String(extension));
			}
			if(builtins.find(SpirvGLSL::BuiltInLayer) || builtins.find(SpirvGLSL::BuiltInViewportIndex)) extensions.append(String((fragment) ? "GL_ARB_fragment_layer_viewport" : "GL_ARB_shader_viewport_layer_array"));
			if(builtins.find(SpirvGLSL::BuiltInClipDistance) || builtins.find(SpirvGLSL::BuiltInCullDistance)) extensions.append(String("GL_EXT_clip_cull_distance"));
		} else {
			// Without a target version the module's own source_version is written as it stands,
			// with no zero added.
			ret.printf("#version %u core\n", source_version);
		}
		// GLSL wants the #extension lines before any other code, so they are written here although
		// the layout, declarations and functions that ask for them were produced earlier.
		for(const String &extension : extensions) {
			ret += "#extension ";
			ret += extension;
			ret += " : enable\n";
		}
		// The passthrough layout applies to a redeclared gl_in block, so the built-in block is
		// written out with the one member that is passed on.
		if(gl_version && has_capability(SpirvGLSL::CapabilityGeometryShaderPassthroughNV)) ret += "layout(passthrough) in gl_PerVertex { vec4 gl_Position; } gl_in[];\n";
		if(!gl_version && gles_version) {
			ret += "precision highp float;\nprecision highp int;\n";
			// a texture or image parameter has no precision of its own: most of
			// their types have no default one, and sampler2D's is lowp
			Set<String> opaques;
			// Collects the distinct texture and image types of function parameters. Global
			// variables are not searched, because get_prefix() writes a precision on each of those
			// itself.
			for(Iterator it = opcodes.begin() + (int32_t)Spirv::HeaderSize; it; it += (int32_t)get_size(it)) {
				if(get_opcode(it) != Spirv::OpFunctionParameter) continue;
				uint32_t opcode = get_opcode(get_target_format(get_word(it, 1)));
				if(opcode == SpirvGLSL::OpTypeImage || opcode == Spirv::OpTypeSampledImage) opaques.append(String(get_type(get_word(it, 1), nullptr)));
			}
			for(const String &opaque : opaques) {
				ret += "precision highp ";
				ret += opaque;
				ret += ";\n";
			}
		}
		ret += layout;
		ret += declarations;
		// The helper functions go between the declarations and the functions that call them, since
		// GLSL needs a function declared before its first call. Their lists were filled while the
		// functions were written.
		ret += get_intrinsics();
		ret += get_operators();
		ret += functions;
		ret += pragmas;
		// An expression that could not be written makes the whole result empty, so a caller gets
		// no partial shader.
		if(expression_failed) return String();
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_layout() const {
		// Qualifiers are gathered in two lists because GLSL wants them in separate "in" and "out"
		// statements. A geometry shader with modes 22, 29 and 26 (operand 3) gives "triangles" as
		// input and "triangle_strip" with "max_vertices = 3" as output.
		Text ret, input, output;
		uint32_t model = execution_model;
		for(const auto &mode : execution_modes) {
			for(const SpirvGLSL::Layout &layout : SpirvGLSL::layouts) {
				// A mode without a row for this execution model adds nothing to the text.
				if(layout.model != model || layout.mode != mode.key) continue;
				Text &list = (layout.output) ? output : input;
				if(strstr(layout.item, "%u")) list += String::format(layout.item, mode.data);
				else list += layout.item;
			}
		}
		// The depth conditions, modes 14 and 15, have no layout item of their own in GLSL. They
		// are given by redeclaring gl_FragDepth, so they are handled apart from the table.
		if(model == Spirv::ModelFragment) {
			if(execution_modes.find(14u)) ret += "layout(depth_greater) out float gl_FragDepth;\n";
			else if(execution_modes.find(15u)) ret += "layout(depth_less) out float gl_FragDepth;\n";
		}
		if(execution_modes.find(Spirv::ExecutionModeLocalSize)) {
			if(model == Spirv::ModelGLCompute) {
				// The y and z sizes default to 1 in GLSL and are left out then. A group of 8, 8, 1
				// gives "layout(local_size_x = 8, local_size_y = 8) in;".
				if(group_size[0] != 0) input += String::format("local_size_x = %u, ", group_size[0]);
				if(group_size[1] != 1) input += String::format("local_size_y = %u, ", group_size[1]);
				if(group_size[2] != 1) input += String::format("local_size_z = %u, ", group_size[2]);
			} else if((model == SpirvGLSL::ExecutionModelMeshNV || model == SpirvGLSL::ExecutionModelTaskNV) && group_size[0] != 0) {
				input += String::format("local_size_x = %u, ", group_size[0]);
			}
		}
		if(!input.empty()) {
			ret += "layout(";
			// Drops the comma and space after the last item, which is why the list must not be
			// empty here.
			ret.append(input.get(), input.size() - 2);
			ret += ") in;\n";
		}
		if(!output.empty()) {
			ret += "layout(";
			ret.append(output.get(), output.size() - 2);
			ret += ") out;\n";
		}
		return ret;
	}

	/*
	 * declarations
	 */

	bool ShaderSpirvGLSL::has_decoration(uint32_t id, const Attribute *attribute, uint32_t decoration, uint32_t *value) const {
		// The decorations of the attribute passed in come first, and those of the id are the
		// fallback. This lets a struct member override its type while still taking what the type
		// declares. With a null attribute only the id is searched, and value is left as it was
		// when nothing is found, so callers set a default first.
		auto it = (attribute) ? attribute->decorations.find(decoration) : decltype(attribute->decorations.find(0u))();
		if(!it && id < attributes.size()) it = attributes[id].decorations.find(decoration);
		if(it && value) *value = it->data;
		return (bool)it;
	}

	bool ShaderSpirvGLSL::is_variable(const Attribute *attribute) const {
		// the storage of members, types, functions and values is no storage class
		if(attributes.size() == 0 || attribute < attributes.get() || attribute >= attributes.get() + attributes.size()) return false;
		// The position of the attribute in the attributes array is its id, which leads to the
		// instruction that defines it. An attribute kept elsewhere, such as that of a struct
		// member, has already failed the range test above.
		return (get_opcode(get_target(uint32_t(attribute - attributes.get()))) == Spirv::OpVariable);
	}

	void ShaderSpirvGLSL::add_pragma(const String &line) const {
		// An expression can be written several times, so a line is added only when the text does
		// not hold it yet. Lines are compared with their closing parenthesis and newline, so a
		// binding of 1 is not taken for one of 12.
		if(!pragmas.contains(line.get())) pragmas += line;
	}

	const char *ShaderSpirvGLSL::get_format_name(uint32_t format) const {
		// Tries the common formats first, then the table of the dialect when its version is high
		// enough. A null result has been logged, and get_prefix() then leaves the format out of
		// the layout.
		const char *ret = SpirvGLSL::find(SpirvGLSL::formats, format);
		if(!ret && gl_version > 42) ret = SpirvGLSL::find(SpirvGLSL::gl_formats, format);
		if(!ret && gles_version > 30) ret = SpirvGLSL::find(SpirvGLSL::gles_formats, format);
		if(!ret) Log::printf(Log::Error, "ShaderSpirvGLSL::get_format_name(): unknown image format %u\n", format);
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_prefix(uint32_t id, const Attribute *attribute) const {
		if(id >= attributes.size()) return Text();
		// A null attribute stands for the id's own. Callers pass another one for a struct member,
		// which gets layout items and qualifiers but no storage keyword.
		if(!attribute) attribute = &attributes[id];
		uint32_t storage = attribute->storage;
		bool variable = is_variable(attribute);
		Iterator type = get_target_type(id);
		uint32_t type_opcode = get_opcode(type);
		// A Uniform variable whose struct is marked BufferBlock is a storage buffer in the older
		// SPIR-V form. It gets std430, the "buffer" keyword and storage_offset, like one of the
		// StorageBuffer class.
		bool buffer_block = (type_opcode == Spirv::OpTypeStruct && has_decoration(get_word(type, 1), nullptr, Spirv::DecorationBufferBlock));
		Text items;
		if(variable) {
			if(storage == Spirv::StorageUniform) items += (buffer_block) ? "std430, " : "std140, ";
			else if(storage == Spirv::StoragePushConstant) items += "push_constant, ";
			else if(storage == Spirv::StorageStorageBuffer) items += "std430, ";
		}
		if(has_decoration(id, attribute, SpirvGLSL::DecorationRowMajor)) items += "row_major, ";
		uint32_t location = 0, index = 0, binding = 0;
		if(has_decoration(id, attribute, Spirv::DecorationLocation, &location)) {
			// Vertex inputs and fragment outputs accept a location in every version written here.
			// Between stages the qualifier needs GL 4.1 or ES 3.1, and below that the location is
			// dropped.
			bool io = ((execution_model == Spirv::ModelVertex && storage == Spirv::StorageInput) || (execution_model == Spirv::ModelFragment && storage == Spirv::StorageOutput));
			if(gl_version > 40 || gles_version > 30 || io) {
				items += String::format("location = %u, ", location);
				if(type_opcode == Spirv::OpTypeStruct) {
					// A location on a whole block, unlike one on a plain variable, needs an
					// extension up to GL 4.3, and on ES up to 3.1.
					if(gl_version >= 1 && gl_version <= 43) extensions.append(String("GL_ARB_enhanced_layouts"));
					if(gles_version >= 1 && gles_version <= 31) extensions.append(String("GL_OES_shader_io_blocks"));
				}
			}
		}
		if(has_decoration(id, attribute, SpirvGLSL::DecorationIndex, &index)) {
			items += String::format("index = %u, ", index);
			if(gles_version) extensions.append(String("GL_EXT_blend_func_extended"));
		}
		bool bound = has_decoration(id, attribute, Spirv::DecorationBinding, &binding);
		// arrays of resources have their element's kind
		Iterator resource = type;
		while(is_array_opcode(get_opcode(resource))) resource = find_earlier(resource, 2);
		uint32_t resource_opcode = get_opcode(resource);
		// Word 7 of OpTypeImage is 1 for an image read through a sampler. Other values mark a
		// storage image, which also needs its format in the layout.
		bool surface = (resource_opcode == SpirvGLSL::OpTypeImage && get_word(resource, 7) != 1);
		if(bound && variable) {
			bool storage_buffer = (storage == Spirv::StorageStorageBuffer || (storage == Spirv::StorageUniform && buffer_block));
			Iterator image = (resource_opcode == Spirv::OpTypeSampledImage) ? find_earlier(resource, 2) : Iterator();
			bool texel = (get_opcode(image) == SpirvGLSL::OpTypeImage && get_word(image, 3) == Spirv::DimBuffer);
			// The offsets move each kind of resource to its own range of binding points: with a
			// surface_offset of 8, a storage image at binding 2 is declared at 10. The kinds
			// exclude each other, so at most one offset is added.
			if(surface) binding += (uint32_t)surface_offset;
			else if(storage_buffer) binding += (uint32_t)storage_offset;
			else if(texel) binding += (uint32_t)texel_offset;
			if(gl_version > 41 || gles_version >= 31) {
				items += String::format("binding = %u, ", binding);
			} else if(storage_buffer || storage == Spirv::StorageUniform) {
				add_pragma(String::format("#pragma uniform(%s, %u)\n", attribute->name.get(), binding));
			} else if(texel) {
				add_pragma(String::format("#pragma texel(%s, %u)\n", attribute->name.get(), binding));
			}
			if(surface) {
				uint32_t format = get_word(resource, 8);
				// Format 0 is Unknown in SPIR-V, for which GLSL has no qualifier, so the image is
				// declared without one.
				if(format != 0 && format != Maxu32) {
					if(const char *name = get_format_name(format)) {
						items += name;
						items += ", ";
					}
				}
			}
		}
		if(has_decoration(id, attribute, SpirvGLSL::DecorationPassthroughNV)) items += "passthrough, ";
		Text ret;
		if(!items.empty()) {
			ret += "layout(";
			// Each item ends in a comma and a space, and the last pair is cut here. Anything added
			// to items has to keep that ending.
			ret.append(items.get(), items.size() - 2);
			ret += ") ";
		}
		// memory qualifiers belong to buffers and images, not to locals
		bool memory = (!variable || storage == Spirv::StorageUniformConstant || storage == Spirv::StorageUniform || storage == Spirv::StorageStorageBuffer);
		for(const SpirvGLSL::Name &qualifier : SpirvGLSL::qualifiers) {
			// The range from Restrict to NonReadable covers the five memory qualifiers of the
			// table. The interpolation qualifiers lie outside it and are written for any storage.
			if(qualifier.code >= SpirvGLSL::DecorationRestrict && qualifier.code <= SpirvGLSL::DecorationNonReadable && !memory) continue;
			if(!has_decoration(id, attribute, qualifier.code)) continue;
			ret += qualifier.name;
			// ES interpolates without perspective through an extension
			if(qualifier.code == SpirvGLSL::DecorationNoPerspective && !gl_version && gles_version) extensions.append(String("GL_NV_shader_noperspective_interpolation"));
		}
		if(variable) {
			switch(storage) {
				case Spirv::StorageUniformConstant: ret += "uniform "; break;
				case Spirv::StorageInput: ret += "in "; break;
				// In GLSL the keyword tells storage buffers from uniform blocks, while the module
				// may use the Uniform class for both.
				case Spirv::StorageUniform: ret += (buffer_block) ? "buffer " : "uniform "; break;
				case Spirv::StorageOutput: ret += "out "; break;
				case Spirv::StorageWorkgroup: ret += "shared "; break;
				case Spirv::StoragePushConstant: ret += "uniform "; break;
				case Spirv::StorageStorageBuffer: ret += "buffer "; break;
				default: break;
			}
		}
		// RelaxedPrecision wins over the highp given to textures and images. A texture variable at
		// binding 3 on GL 4.5 thus starts with "layout(binding = 3) uniform highp ".
		if(has_decoration(id, attribute, SpirvGLSL::DecorationRelaxedPrecision)) ret += "mediump ";
		else if(variable && storage == Spirv::StorageUniformConstant) ret += "highp ";
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_type(uint32_t id, const Attribute *attribute) const {
		// The base gives neutral names, which are replaced only on a full match; struct names and
		// others pass through unchanged. Matrices swap their order: "f32v2m3", three columns of
		// two components, is "mat3x2" in GLSL, where the columns come first.
		Text ret = ShaderSpirv::get_type(id, attribute);
		for(const auto &type : SpirvGLSL::types) {
			if(ret == type[0]) return Text(type[1]);
		}
		// GLSL names the combined type, so the texture part of the name becomes "sampler" and an
		// "i" or "u" in front of it stays.
		if(ret.begins("texture") || ret.begins("itexture") || ret.begins("utexture")) return Text(ret.replace("texture", "sampler"));
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_declaration(uint32_t id, const Attribute *attribute) const {
		Iterator type = get_target_type(id);
		if(!type) return Text();
		if(!attribute && id < attributes.size()) attribute = &attributes[id];
		uint32_t opcode = get_opcode(type);
		if(opcode == SpirvGLSL::OpTypeImage) {
			auto shadow = shadows.find(id);
			// An image with another id in shadows is declared from that id, while the attribute of
			// this one is passed along.
			if(shadow && shadow->data != id) return ShaderSpirv::get_declaration(shadow->data, attribute);
		}
		// GLSL has no separate samplers
		if(opcode == SpirvGLSL::OpTypeSampler) return Text();
		uint32_t storage = (attribute) ? attribute->storage : 0;
		// Two words are the opcode and the result id, so this struct has no members. GLSL does not
		// accept an empty interface block, so none is declared.
		if(opcode == Spirv::OpTypeStruct && (storage == Spirv::StorageInput || storage == Spirv::StorageOutput) && get_size(type) == 2) return Text();
		return ShaderSpirv::get_declaration(id, attribute);
	}

	/*
	 * expressions
	 */

	ShaderSpirv::Text ShaderSpirvGLSL::get_binary_name(const Iterator &it) const {
		uint32_t opcode = get_opcode(it);
		// GLSL has the outer product the neutral text lacks
		if(opcode == SpirvGLSL::OpOuterProduct) return Text("outerProduct(%l, %r)");
		Text ret = ShaderSpirv::get_binary_name(it);
		// the comparisons, and the equalities of booleans, of vectors are functions
		if((opcode < 170 || opcode > 191) && opcode != 164 && opcode != 165) return ret;
		// For vectors GLSL allows "<" and its kind not at all, and "==" gives one bool for the
		// whole vector. The module wants one bool per component, so "%l < %r" becomes
		// "lessThan(%l, %r)". Scalar results keep the operator.
		if(get_opcode(get_target_type(get_word(it, 1))) != Spirv::OpTypeVector) return ret;
		for(const auto &comparison : SpirvGLSL::comparisons) {
			if(ret == comparison[0]) return Text(comparison[1]);
		}
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_value(uint32_t id, bool parentheses) const {
		Iterator it = find_target(id);
		if(!it) return Text();
		// An exported value already has a name in the text, so the name is returned instead of
		// writing the expression a second time.
		if(exports[id]) return Text(attributes[id].name);
		if(get_opcode(it) == SpirvGLSL::OpArrayLength) {
			// the length of the runtime array that ends a block, a uint as the module has it
			Iterator block = get_target_type(get_word(it, 3));
			uint32_t member = get_word(it, 4);
			// The member index is checked against the block before its name is read. If the check
			// fails, the value is left to the base below.
			if(get_opcode(block) == Spirv::OpTypeStruct && member < members[get_word(block, 1)].size() && find_earlier(it, 3)) {
				// length() returns an int in GLSL while the module's result is unsigned, hence the
				// conversion, as in "uint(block.data.length())". When the variable has no text,
				// the member is named alone.
				Text ret("uint(");
				Text variable = get_value(get_word(it, 3), false);
				ret += variable;
				if(!variable.empty()) ret += ".";
				ret += members[get_word(block, 1)][member].name;
				ret += ".length())";
				return ret;
			}
		}
		Iterator type = (get_opcode(it) == SpirvGLSL::OpSelect) ? get_target_type(get_word(it, 1)) : Iterator();
		// a vector selection by one condition stays a conditional expression
		bool select = (get_opcode(it) == SpirvGLSL::OpSelect && find_earlier(it, 3) && find_earlier(it, 4) && find_earlier(it, 5));
		if(select && get_opcode(type) == Spirv::OpTypeVector && get_opcode(get_target_type(get_word(it, 3))) == Spirv::OpTypeVector) {
			// Each successful enter_value() must be matched by leave_value() before the return.
			// When it refuses, the text is empty and nothing has to be left.
			if(!enter_value(id)) return Text();
			Text ret("mix(");
			// The operands are swapped: mix() takes its second argument where the condition is
			// true, while OpSelect names the true value first, in word 4, and the false one in
			// word 5.
			ret += get_value(get_word(it, 5), false);
			ret += ", ";
			ret += get_value(get_word(it, 4), false);
			ret += ", ";
			ret += get_value(get_word(it, 3), false);
			ret += ")";
			leave_value();
			// integer vectors have no mix with a condition before 4.5
			Iterator component = find_earlier(type, 2);
			// Only the result type is recorded; get_operators() later writes a mix() overload for
			// it, so the call above reads the same in every version.
			if(gl_version >= 1 && gl_version <= 44 && get_opcode(component) == Spirv::OpTypeInt) selectors.append(get_word(it, 1));
			return ret;
		}
		if(get_opcode(it) == Spirv::OpConstant) {
			// The text of a constant is kept by its id, which saves the search for the shortest
			// digits each time the constant is used.
			auto found = floats.find(id);
			if(found) return found->data;
			Iterator type = find_earlier(it, 1);
			uint32_t width = get_word(type, 2);
			// The size check makes sure the value words exist: four words for a 32-bit constant,
			// five for a 64-bit one. Half floats and integers go to the base.
			if(get_opcode(type) == Spirv::OpTypeFloat && ((width == 32 && get_size(it) >= 4) || (width == 64 && get_size(it) >= 5))) return floats.append(id, SpirvGLSL::get_float(get_word(it, 3), get_word(it, 4), width == 64))->data;
		}
		Text ret = ShaderSpirv::get_value(id, parentheses);
		for(const auto &builtin : SpirvGLSL::builtins) {
			// Compares the whole text, so a name inside a longer expression is not touched here;
			// it was replaced when that part was written by its own call.
			if(ret == builtin[0]) ret = builtin[1];
		}
		if(gl_version <= 45) {
			for(const char *name : SpirvGLSL::draw_parameters) {
				// Runs after the renaming above and depends on it: gl_DrawIndex first becomes
				// gl_DrawID and then, for GL 4.5, gl_DrawIDARB.
				if(ret == name) ret += "ARB";
			}
		}
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_image_value(const Iterator &it, bool parentheses) const {
		uint32_t opcode = get_opcode(it);
		if(opcode == Spirv::OpSampledImage) {
			// the texture variable is itself the combined sampler
			Iterator texture = get_target_variable(get_word(it, 3));
			Iterator sampler = get_target_variable(get_word(it, 4));
			uint32_t texture_binding = 0, sampler_binding = 0;
			if(texture && sampler && has_decoration(get_word(texture, 2), nullptr, Spirv::DecorationBinding, &texture_binding) && has_decoration(get_word(sampler, 2), nullptr, Spirv::DecorationBinding, &sampler_binding)) {
				if(gl_version > 41 || gles_version > 30) add_pragma(String::format("#pragma sampler(%u, %u)\n", texture_binding, sampler_binding));
				else add_pragma(String::format("#pragma texture(%s, %u, %u)\n", attributes[get_word(texture, 2)].name.get(), texture_binding, sampler_binding));
			}
			return get_value(get_word(it, 3), false);
		}
		if(opcode == Spirv::OpImageFetch && get_size(it) >= 5) {
			if((gl_version >= 1 && gl_version <= 41) || (gles_version >= 1 && gles_version <= 30)) {
				Iterator texture = get_target_variable(get_word(it, 3));
				uint32_t binding = 0;
				if(texture && has_decoration(get_word(texture, 2), nullptr, Spirv::DecorationBinding, &binding)) add_pragma(String::format("#pragma texture(%s, %u)\n", attributes[get_word(texture, 2)].name.get(), binding));
			}
			Text ret = get_image_name(it);
			if(ret.empty()) return ret;
			ret += "(";
			ret += get_value(get_word(it, 3), false);
			uint32_t coordinate = get_word(it, 4);
			// The GLSL fetch functions take signed coordinates and there is no implicit conversion
			// from unsigned, so a uvec2 p is written as "ivec2(p)" and a single uint as "int(p)".
			if(is_target_unsigned(coordinate)) {
				uint32_t components = get_target_components(coordinate);
				if(components <= 1) ret += ", int(";
				else ret += String::format(", ivec%u(", components);
				ret += get_value(coordinate, false);
				ret += ")";
			} else {
				ret += ", ";
				ret += get_value(coordinate, false);
			}
			// Starts one word past the image operands mask, which is a bit field and not an id.
			// The ids behind it, such as the level of detail, follow in the module's order.
			for(uint32_t k = get_operands_argument(opcode) + 1; k < get_size(it); k++) {
				ret += ", ";
				ret += get_value(get_word(it, k), false);
			}
			ret += ")";
			return ret;
		}
		return ShaderSpirv::get_image_value(it, parentheses);
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_internal_value(const Iterator &it, bool parentheses) const {
		uint32_t opcode = get_opcode(it), size = get_size(it);
		// atomics the dialects lack: exchanges and additions
		struct Atomic {
			uint32_t opcode;
			// The exact word count of the instruction. A different count does not match the row
			// and the instruction goes to the base, so the fixed operand positions below are
			// always inside it.
			uint32_t size;
			bool exchange;
			// The constant last argument. It is null in the rows whose argument is an operand of
			// the instruction, and those are handled before it is read.
			const char *rest;
		};
		// A load is an addition of zero, which returns the value and leaves it unchanged; a store
		// is an exchange whose result is dropped. Increment, decrement and subtraction are
		// additions of 1, -1 and the negated operand.
		static const Atomic atomics[] = {
			{ SpirvGLSL::OpAtomicLoad, 6, false, ", 0" },
			{ SpirvGLSL::OpAtomicStore, 5, true, nullptr },
			{ SpirvGLSL::OpAtomicIIncrement, 6, false, ", 1" },
			{ SpirvGLSL::OpAtomicIDecrement, 6, false, ", -1" },
			{ SpirvGLSL::OpAtomicISub, 7, false, nullptr },
		};
		for(const Atomic &atomic : atomics) {
			if(atomic.opcode != opcode || atomic.size != size) continue;
			// A store has no result type and no result id, so its pointer is already in word 1.
			uint32_t pointer_id = get_word(it, (opcode == SpirvGLSL::OpAtomicStore) ? 1 : 3);
			Iterator pointer = find_target(pointer_id);
			const char *function = (atomic.exchange) ? "atomicExchange" : "atomicAdd";
			Text ret;
			// A pointer to a texel has no text of its own in GLSL. The image functions take the
			// image, the coordinate and, for a multisampled image (word 6 of its type is 1), the
			// sample as separate arguments.
			if(get_opcode(pointer) == SpirvGLSL::OpImageTexelPointer) {
				ret = (atomic.exchange) ? "imageAtomicExchange(" : "imageAtomicAdd(";
				ret += get_value(get_word(pointer, 3), false);
				ret += ", ";
				ret += get_value(get_word(pointer, 4), false);
				if(get_word(get_target_type(get_word(pointer, 3)), 6) == 1) {
					ret += ", ";
					ret += get_value(get_word(pointer, 5), false);
				}
			} else {
				ret = function;
				ret += "(";
				ret += get_value(pointer_id, false);
			}
			if(opcode == SpirvGLSL::OpAtomicStore) {
				ret += ", ";
				ret += get_value(get_word(it, 4), false);
			} else if(opcode == SpirvGLSL::OpAtomicISub) {
				// The parentheses keep the sign on the whole operand: subtracting a + b has to add
				// -(a + b). For unsigned values the negation wraps, which gives the same result as
				// the subtraction.
				ret += ", -(";
				ret += get_value(get_word(it, 6), false);
				ret += ")";
			} else {
				ret += atomic.rest;
				// Makes the literal match the unsigned type. The decrement becomes "-1u", which
				// wraps to 0xffffffff, and adding that takes one away.
				if(is_target_unsigned(get_word(it, 1))) ret += "u";
			}
			ret += ")";
			return ret;
		}
		if(opcode >= SpirvGLSL::OpGroupFirst && opcode <= SpirvGLSL::OpGroupQuadSwap) {
			uint32_t key = opcode;
			// The key holds the opcode in its low 24 bits and the group operation in the top 8, so
			// each scan of an opcode counts as a separate function. An inclusive float addition,
			// opcode 350 with operation 1, gives 0x01000000 + 350.
			if(opcode >= SpirvGLSL::OpGroupArithmeticFirst && opcode <= SpirvGLSL::OpGroupArithmeticLast) key += (get_word(it, 4) & 0xff) << 24;
			else if(opcode == SpirvGLSL::OpGroupQuadSwap) {
				Iterator direction = find_target(get_word(it, 5));
				key += (get_word(direction, 3) & 0xff) << 24;
			}
			intrinsics.append(key);
		}
		return ShaderSpirv::get_internal_value(it, parentheses);
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_flow(const Iterator&, const String&) const {
		return Text();
	}

	/*
	 * added functions
	 */

	ShaderSpirv::Text ShaderSpirvGLSL::get_intrinsics() const {
		Text ret;
		for(uint32_t key : intrinsics) {
			// Takes apart the key built in get_internal_value().
			uint32_t opcode = key & 0xffffff, operation = key >> 24;
			const SpirvGLSL::Intrinsic *intrinsic = nullptr;
			for(const SpirvGLSL::Intrinsic &i : SpirvGLSL::intrinsics) {
				if(i.opcode == opcode) intrinsic = &i;
			}
			if(!intrinsic) {
				Log::printf(Log::Error, "ShaderSpirvGLSL::get_intrinsics(): unknown subgroup opcode %u\n", opcode);
				continue;
			}
			// The operation is the index into intrinsic_functions, which has three entries: 0
			// reduction, 1 inclusive and 2 exclusive scan. With 1, 2, 3 on three lanes, addition
			// gives 6 on each lane, then 1, 3, 6, then 0, 1, 3.
			if(operation > 2) {
				Log::printf(Log::Error, "ShaderSpirvGLSL::get_intrinsics(): unknown subgroup operation %u\n", operation);
				continue;
			}
			// integer additions and multiplications of signed values take a signed twin:
			// GLSL converts int to uint for the argument but not the result back
			bool twin = (opcode == SpirvGLSL::OpGroupArithmeticFirst || opcode == SpirvGLSL::OpGroupArithmeticFirst + 2);
			for(uint32_t i = 0; i < ((twin) ? 2u : 1u); i++) {
				// Fills in the placeholders of the template. For a float addition with operation 0
				// the result starts with "float subgroupAdd(float v)" and its value with 0.0f. On
				// the second pass of a twin the type is int and the start value has no "u".
				String text(SpirvGLSL::intrinsic_functions[operation]);
				text = text.replace("NAME", intrinsic->name);
				text = text.replace("TYPE", (i) ? "int" : intrinsic->type);
				text = text.replace("VALUE", (i) ? ((opcode == SpirvGLSL::OpGroupArithmeticFirst) ? "0" : "1") : intrinsic->value);
				text = text.replace("OP", intrinsic->operation);
				ret += text;
			}
		}
		return ret;
	}

	ShaderSpirv::Text ShaderSpirvGLSL::get_operators() const {
		Text ret;
		for(uint32_t id : selectors) {
			Iterator type = get_target_type(id);
			uint32_t components = get_word(type, 3);
			// The limits also keep the index into "xyzw" below within the four letters.
			if(get_opcode(type) != Spirv::OpTypeVector || components < 2 || components > 4) continue;
			Text name = get_type(id, nullptr);
			ret += name;
			ret += " mix(";
			ret += name;
			ret += " v0, ";
			ret += name;
			ret += " v1, ";
			ret += String::format("bvec%u c) {\n\treturn ", components);
			ret += name;
			ret += "(";
			// Picks v1 where the condition is true, as the built-in mix() does. For uvec2 the body
			// is "return uvec2(c.x ? v1.x : v0.x, c.y ? v1.y : v0.y);".
			for(uint32_t k = 0; k < components; k++) {
				char component = "xyzw"[k];
				if(k) ret += ", ";
				ret += "c.";
				ret += component;
				ret += " ? v1.";
				ret += component;
				ret += " : v0.";
				ret += component;
			}
			ret += ");\n}\n";
		}
		return ret;
	}

} // namespace Pelk
