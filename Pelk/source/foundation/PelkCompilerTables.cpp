// The name tables of a compiler, filled once per instance: GLSL type names
// to internal names and back, qualifiers, formats and built-in variables.
#include <spirv/unified1/spirv.h>

#include "PelkCompiler.h"

namespace Pelk {

	// Has no size check like those in create_tables, so each call runs all the appends again; it
	// is meant to run once for a types table. The internal names follow one pattern, format, then
	// v and the component count, then m and the column count, which the loops below build from
	// short rows.
	void Compiler::create_types() {
		// The vector prefix is stored apart because GLSL does not derive it from the scalar name:
		// float goes with vec, int16_t with i16vec.
		struct Scalar { const char *scalar; const char *vector; const char *internal; };
		const Scalar scalars[] = {
			{ "int", "ivec", "i32" }, { "uint", "uvec", "u32" }, { "bool", "bvec", "b32" }, { "float", "vec", "f32" }, { "double", "dvec", "f64" },
			{ "int16_t", "i16vec", "i16" }, { "int64_t", "i64vec", "i64" }, { "uint16_t", "u16vec", "u16" }, { "uint64_t", "u64vec", "u64" },
			{ "float16_t", "f16vec", "f16" },
		};
		// Kept out of the scalar rows, since the loop would also make vectors of it.
		types.append(String("void"), String("void"));
		for(const Scalar &scalar : scalars) {
			types.append(String(scalar.scalar), String(scalar.internal));
			// Starts at 2 because a single component is the scalar itself. "vec" with 3 gives vec3
			// and f32v3; "bvec" with 2 gives bvec2 and b32v2.
			for(uint32_t n = 2; n <= 4; n++) types.append(String::format("%s%u", scalar.vector, n), String::format("%sv%u", scalar.internal, n));
		}
		struct Matrix { const char *name; uint32_t width; };
		// The width ends up in the internal format, so dmat4 becomes f64v4m4 and f16mat2 becomes
		// f16v2m2.
		const Matrix matrices[] = { { "mat", 32 }, { "dmat", 64 }, { "f16mat", 16 } };
		for(const Matrix &matrix : matrices) {
			for(uint32_t columns = 2; columns <= 4; columns++) {
				// The short square form: mat3 becomes f32v3m3.
				types.append(String::format("%s%u", matrix.name, columns), String::format("f%uv%um%u", matrix.width, columns, columns));
				for(uint32_t rows = 2; rows <= 4; rows++) {
					// The two counts swap places. GLSL writes columns before rows, while the
					// internal name gives the column vector first and the number of columns last:
					// mat2x3 becomes f32v3m2, two columns of three components. With equal counts
					// the result is the same as for the short form, so mat3x3 and mat3 are one
					// internal type.
					types.append(String::format("%s%ux%u", matrix.name, columns, rows), String::format("f%uv%um%u", matrix.width, rows, columns));
				}
			}
		}
		// images, textures and samplers of seven shapes; the marker follows the dimension
		struct Shape { const char *name; const char *dimension; const char *rest; };
		// The GLSL name is split into dimension and rest so that the marker can be set between
		// them. For 2DMSArray the dimension is 2D and the rest MSArray.
		const Shape shapes[] = {
			{ "2D", "2D", "" }, { "2DMS", "2D", "MS" }, { "3D", "3D", "" }, { "Cube", "Cube", "" },
			{ "2DArray", "2D", "Array" }, { "2DMSArray", "2D", "MSArray" }, { "CubeArray", "Cube", "Array" },
		};
		struct Prefix { const char *prefix; const char *base; const char *marker; };
		// The 64-bit integer prefixes exist for images only; textures and samplers stop at the
		// 32-bit ones. An empty prefix is the float variant and has no marker.
		const Prefix prefixes[] = {
			{ "", "image", "" }, { "i", "image", "I" }, { "u", "image", "U" }, { "i64", "image", "I64" }, { "u64", "image", "U64" },
			{ "", "texture", "" }, { "i", "texture", "I" }, { "u", "texture", "U" },
			{ "", "sampler", "" }, { "i", "sampler", "I" }, { "u", "sampler", "U" },
		};
		for(const Prefix &prefix : prefixes) {
			for(const Shape &shape : shapes) {
				// Moves the component type from the front of the name to behind the dimension:
				// isampler2DArray becomes sampler2DIArray and u64image2DMS becomes image2DU64MS.
				// Float names such as image2D come out unchanged. The eleven prefixes over seven
				// shapes make 77 names.
				types.append(String::format("%s%s%s", prefix.prefix, prefix.base, shape.name), String::format("%s%s%s%s", prefix.base, shape.dimension, prefix.marker, shape.rest));
			}
		}
		// These keep their GLSL name. They are listed by hand because the loops above produce no
		// shadow forms, no bare sampler and no buffer shape.
		const char *same[] = { "sampler2DShadow", "samplerCubeShadow", "sampler2DArrayShadow", "samplerCubeArrayShadow", "sampler", "samplerShadow", "samplerBuffer" };
		for(const char *name : same) types.append(String(name), String(name));
		// The extension suffix is dropped from the internal name, here and for the ray query.
		types.append(String("accelerationStructureEXT"), String("accelerationStructure"));
		types.append(String("rayQueryEXT"), String("rayQuery"));
		// The cooperative matrix goes by another word inside the compiler, so code working on
		// internal names must look for tensor, not coopmat.
		types.append(String("coopmat"), String("tensor"));
	}

	// Each table is filled only while it is empty, so a repeated call changes nothing in a filled
	// table, and a table that already holds entries keeps them as they are. One word may stand in
	// several tables: "in" is a reserved word, a storage qualifier and a structure qualifier at
	// once.
	void Compiler::create_tables() {
		// Names only, without an instruction. For functions such as abs, min or clamp the
		// GLSL.std.450 set has separate float, signed and unsigned instructions, so the name alone
		// cannot choose one. Functions with a core SPIR-V instruction, such as dot and transpose,
		// are not in this list.
		if(!external_functions.size()) {
			external_functions = {
				"round", "roundEven", "trunc", "abs", "sign", "floor", "ceil", "fract", "radians", "degrees", "sin", "cos", "tan", "asin", "acos",
				"atan", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "pow", "exp", "log", "exp2", "log2", "sqrt", "inversesqrt", "determinant",
				"inverse", "modf", "min", "max", "clamp", "mix", "step", "smoothstep", "fma", "frexp", "ldexp", "packSnorm4x8", "packUnorm4x8",
				"packSnorm2x16", "packUnorm2x16", "packHalf2x16", "packDouble2x32", "unpackSnorm2x16", "unpackUnorm2x16", "unpackHalf2x16",
				"unpackSnorm4x8", "unpackUnorm4x8", "unpackDouble2x32", "length", "distance", "cross", "normalize", "faceforward", "reflect",
				"refract", "findLSB", "findMSB", "interpolateAtCentroid", "interpolateAtSample", "interpolateAtOffset",
			};
		}
		if(!internal_functions.size()) create_internal_functions();
		// A plain word list that mixes qualifiers, statement keywords, the literals true and
		// false, and words such as class or goto. Being found here says only that the word is
		// taken, not what kind of word it is; type names are in types instead.
		if(!reserved_qualifiers.size()) {
			reserved_qualifiers = {
				"attribute", "const", "uniform", "varying", "buffer", "shared", "coherent", "volatile", "restrict", "readonly", "writeonly",
				"atomic_uint", "layout", "centroid", "flat", "smooth", "noperspective", "patch", "sample", "break", "continue", "do", "for",
				"while", "switch", "case", "default", "if", "else", "in", "out", "inout", "true", "false", "invariant", "precise", "discard",
				"return", "lowp", "mediump", "highp", "precision", "struct", "class", "union", "enum", "goto", "inline", "noinline", "public",
				"static", "extern", "external", "interface", "filter", "sizeof", "cast", "namespace", "using",
			};
		}
		// Maps the format word of an image layout to the SPIR-V format number. No name maps to
		// SpvImageFormatUnknown. The r64i and r64ui entries are the formats that go with the i64
		// and u64 image types of create_types.
		if(!format_names.size()) {
			format_names = {
				{ "r8", SpvImageFormatR8 }, { "r8i", SpvImageFormatR8i }, { "r8ui", SpvImageFormatR8ui },
				{ "rg8", SpvImageFormatRg8 }, { "rg8i", SpvImageFormatRg8i }, { "rg8ui", SpvImageFormatRg8ui },
				{ "rgba8", SpvImageFormatRgba8 }, { "rgba8i", SpvImageFormatRgba8i }, { "rgba8ui", SpvImageFormatRgba8ui },
				{ "r16", SpvImageFormatR16 }, { "r16f", SpvImageFormatR16f }, { "r16i", SpvImageFormatR16i }, { "r16ui", SpvImageFormatR16ui },
				{ "rg16", SpvImageFormatRg16 }, { "rg16f", SpvImageFormatRg16f }, { "rg16i", SpvImageFormatRg16i }, { "rg16ui", SpvImageFormatRg16ui },
				{ "rgba16", SpvImageFormatRgba16 }, { "rgba16f", SpvImageFormatRgba16f }, { "rgba16i", SpvImageFormatRgba16i }, { "rgba16ui", SpvImageFormatRgba16ui },
				{ "r32f", SpvImageFormatR32f }, { "r32i", SpvImageFormatR32i }, { "r32ui", SpvImageFormatR32ui },
				{ "rg32f", SpvImageFormatRg32f }, { "rg32i", SpvImageFormatRg32i }, { "rg32ui", SpvImageFormatRg32ui },
				{ "r64i", SpvImageFormatR64i }, { "r64ui", SpvImageFormatR64ui },
				{ "rgba32f", SpvImageFormatRgba32f }, { "rgba32i", SpvImageFormatRgba32i }, { "rgba32ui", SpvImageFormatRgba32ui },
				{ "rgb10_a2", SpvImageFormatRgb10A2 }, { "rgb10_a2ui", SpvImageFormatRgb10a2ui }, { "r11f_g11f_b10f", SpvImageFormatR11fG11fB10f },
			};
		}
		// The mapping cannot be turned round, because several names share one built-in:
		// gl_PrimitiveID and gl_PrimitiveIDIn, gl_SampleMask and gl_SampleMaskIn, gl_RayTmaxEXT
		// and gl_HitTEXT. By contrast, gl_VertexID and gl_VertexIndex stay two different
		// built-ins, as do the two instance names.
		if(!builtin_names.size()) {
			// Maxu32 marks a known name without a SPIR-V built-in. Zero could not serve, as it is
			// SpvBuiltInPosition. Finding a name is therefore not enough: the value has to be
			// compared with Maxu32 before it is used in a BuiltIn decoration.
			builtin_names = {
				{ "gl_Position", SpvBuiltInPosition }, { "gl_PointSize", SpvBuiltInPointSize }, { "gl_ClipDistance", SpvBuiltInClipDistance },
				{ "gl_CullDistance", SpvBuiltInCullDistance }, { "gl_VertexID", SpvBuiltInVertexId }, { "gl_InstanceID", SpvBuiltInInstanceId },
				{ "gl_PrimitiveID", SpvBuiltInPrimitiveId }, { "gl_PrimitiveIDIn", SpvBuiltInPrimitiveId }, { "gl_InvocationID", SpvBuiltInInvocationId },
				{ "gl_Layer", SpvBuiltInLayer }, { "gl_ViewportIndex", SpvBuiltInViewportIndex }, { "gl_TessLevelOuter", SpvBuiltInTessLevelOuter },
				{ "gl_TessLevelInner", SpvBuiltInTessLevelInner }, { "gl_TessCoord", SpvBuiltInTessCoord }, { "gl_PatchVerticesIn", SpvBuiltInPatchVertices },
				{ "gl_FragCoord", SpvBuiltInFragCoord }, { "gl_PointCoord", SpvBuiltInPointCoord }, { "gl_FrontFacing", SpvBuiltInFrontFacing },
				{ "gl_SampleID", SpvBuiltInSampleId }, { "gl_SamplePosition", SpvBuiltInSamplePosition }, { "gl_SampleMask", SpvBuiltInSampleMask },
				{ "gl_SampleMaskIn", SpvBuiltInSampleMask }, { "gl_FragDepth", SpvBuiltInFragDepth }, { "gl_NumWorkGroups", SpvBuiltInNumWorkgroups },
				{ "gl_WorkGroupID", SpvBuiltInWorkgroupId }, { "gl_LocalInvocationID", SpvBuiltInLocalInvocationId },
				{ "gl_GlobalInvocationID", SpvBuiltInGlobalInvocationId }, { "gl_LocalInvocationIndex", SpvBuiltInLocalInvocationIndex },
				{ "gl_SubgroupID", SpvBuiltInSubgroupId }, { "gl_SubgroupSize", SpvBuiltInSubgroupSize }, { "gl_NumSubgroups", SpvBuiltInNumSubgroups },
				{ "gl_SubgroupInvocationID", SpvBuiltInSubgroupLocalInvocationId }, { "gl_SubgroupEqMask", SpvBuiltInSubgroupEqMask },
				{ "gl_SubgroupGeMask", SpvBuiltInSubgroupGeMask }, { "gl_SubgroupGtMask", SpvBuiltInSubgroupGtMask },
				{ "gl_SubgroupLeMask", SpvBuiltInSubgroupLeMask }, { "gl_SubgroupLtMask", SpvBuiltInSubgroupLtMask },
				{ "gl_VertexIndex", SpvBuiltInVertexIndex }, { "gl_InstanceIndex", SpvBuiltInInstanceIndex }, { "gl_BaseVertex", SpvBuiltInBaseVertex },
				{ "gl_BaseInstance", SpvBuiltInBaseInstance }, { "gl_DrawIndex", SpvBuiltInDrawIndex }, { "gl_ViewIndex", SpvBuiltInViewIndex },
				{ "gl_DeviceIndex", SpvBuiltInDeviceIndex }, { "gl_BaryCoordNoPerspAMD", SpvBuiltInBaryCoordNoPerspAMD },
				{ "gl_BaryCoordNoPerspCentroidAMD", SpvBuiltInBaryCoordNoPerspCentroidAMD }, { "gl_BaryCoordNoPerspSampleAMD", SpvBuiltInBaryCoordNoPerspSampleAMD },
				{ "gl_BaryCoordSmoothAMD", SpvBuiltInBaryCoordSmoothAMD }, { "gl_BaryCoordSmoothCentroidAMD", SpvBuiltInBaryCoordSmoothCentroidAMD },
				{ "gl_BaryCoordSmoothSampleAMD", SpvBuiltInBaryCoordSmoothSampleAMD }, { "gl_BaryCoordPullModelAMD", SpvBuiltInBaryCoordPullModelAMD },
				{ "gl_FragStencilRefEXT", SpvBuiltInFragStencilRefEXT }, { "gl_ViewportMaskNV", SpvBuiltInViewportMaskNV },
				{ "gl_BaryCoordEXT", SpvBuiltInBaryCoordKHR }, { "gl_BaryCoordNoPerspEXT", SpvBuiltInBaryCoordNoPerspKHR },
				{ "gl_PrimitivePointIndicesEXT", SpvBuiltInPrimitivePointIndicesEXT }, { "gl_PrimitiveLineIndicesEXT", SpvBuiltInPrimitiveLineIndicesEXT },
				{ "gl_PrimitiveTriangleIndicesEXT", SpvBuiltInPrimitiveTriangleIndicesEXT }, { "gl_CullPrimitiveEXT", SpvBuiltInCullPrimitiveEXT },
				{ "gl_LaunchIDEXT", SpvBuiltInLaunchIdKHR }, { "gl_LaunchSizeEXT", SpvBuiltInLaunchSizeKHR },
				{ "gl_WorldRayOriginEXT", SpvBuiltInWorldRayOriginKHR }, { "gl_WorldRayDirectionEXT", SpvBuiltInWorldRayDirectionKHR },
				{ "gl_ObjectRayOriginEXT", SpvBuiltInObjectRayOriginKHR }, { "gl_ObjectRayDirectionEXT", SpvBuiltInObjectRayDirectionKHR },
				{ "gl_RayTminEXT", SpvBuiltInRayTminKHR }, { "gl_RayTmaxEXT", SpvBuiltInRayTmaxKHR },
				{ "gl_InstanceCustomIndexEXT", SpvBuiltInInstanceCustomIndexKHR }, { "gl_ObjectToWorldEXT", SpvBuiltInObjectToWorldKHR },
				{ "gl_WorldToObjectEXT", SpvBuiltInWorldToObjectKHR }, { "gl_HitTEXT", SpvBuiltInRayTmaxKHR }, { "gl_HitKindEXT", SpvBuiltInHitKindKHR },
				{ "gl_IncomingRayFlagsEXT", SpvBuiltInIncomingRayFlagsKHR },
				// constants and arrays of blocks, no built-in of their own
				{ "gl_MeshVerticesEXT", Maxu32 }, { "gl_MeshPrimitivesEXT", Maxu32 }, { "gl_ScopeDevice", Maxu32 }, { "gl_ScopeWorkgroup", Maxu32 },
				{ "gl_ScopeSubgroup", Maxu32 }, { "gl_ScopeInvocation", Maxu32 }, { "gl_RayFlagsNoneEXT", Maxu32 }, { "gl_RayFlagsOpaqueEXT", Maxu32 },
				{ "gl_RayFlagsNoOpaqueEXT", Maxu32 }, { "gl_RayFlagsTerminateOnFirstHitEXT", Maxu32 }, { "gl_RayFlagsSkipClosestHitShaderEXT", Maxu32 },
				{ "gl_RayFlagsCullBackFacingTrianglesEXT", Maxu32 }, { "gl_RayFlagsCullFrontFacingTrianglesEXT", Maxu32 },
				{ "gl_RayFlagsCullOpaqueEXT", Maxu32 }, { "gl_RayFlagsCullNoOpaqueEXT", Maxu32 }, { "gl_RayQueryCommittedIntersectionNoneEXT", Maxu32 },
				{ "gl_RayQueryCommittedIntersectionTriangleEXT", Maxu32 }, { "gl_RayQueryCommittedIntersectionGeneratedEXT", Maxu32 },
				{ "gl_RayQueryCandidateIntersectionTriangleEXT", Maxu32 }, { "gl_RayQueryCandidateIntersectionAABBEXT", Maxu32 },
				{ "gl_MatrixUseA", Maxu32 }, { "gl_MatrixUseB", Maxu32 }, { "gl_MatrixUseAccumulator", Maxu32 },
				{ "gl_CooperativeMatrixLayoutRowMajor", Maxu32 }, { "gl_CooperativeMatrixLayoutColumnMajor", Maxu32 },
				{ "gl_MatrixOperandsSaturatingAccumulation", Maxu32 }, { "gl_MaxPatchVertices", Maxu32 }, { "gl_WorkGroupSize", Maxu32 },
				{ "gl_in", Maxu32 }, { "gl_out", Maxu32 },
			};
		}
		// Gives the class that follows from the word alone. SPIR-V wants UniformConstant for
		// uniform images and samplers and PushConstant for push constant blocks, and neither is in
		// this table, so "uniform" also needs the type and the layout to settle its class.
		if(!storage_qualifiers.size()) {
			storage_qualifiers = {
				{ "in", SpvStorageClassInput }, { "out", SpvStorageClassOutput }, { "shared", SpvStorageClassWorkgroup },
				{ "uniform", SpvStorageClassUniform }, { "buffer", SpvStorageClassStorageBuffer },
				{ "rayPayloadEXT", SpvStorageClassRayPayloadKHR }, { "rayPayloadInEXT", SpvStorageClassIncomingRayPayloadKHR },
				{ "hitAttributeEXT", SpvStorageClassHitAttributeKHR }, { "callableDataEXT", SpvStorageClassCallableDataKHR },
				{ "callableDataInEXT", SpvStorageClassIncomingCallableDataKHR }, { "taskPayloadSharedEXT", SpvStorageClassTaskPayloadWorkgroupEXT },
			};
		}
		// All four words give Block. For "buffer" this fits the StorageBuffer class chosen in
		// storage_qualifiers; the older BufferBlock decoration belongs with the Uniform class, so
		// the two tables must change together.
		if(!structure_qualifiers.size()) {
			structure_qualifiers = { { "in", SpvDecorationBlock }, { "out", SpvDecorationBlock }, { "uniform", SpvDecorationBlock }, { "buffer", SpvDecorationBlock } };
		}
		// The readonly and writeonly rows look crossed but are right: SPIR-V names the access that
		// is ruled out, so readonly is NonWritable and writeonly is NonReadable. The word smooth
		// has no row because it is the default interpolation and SPIR-V has no decoration for it.
		if(!decoration_qualifiers.size()) {
			decoration_qualifiers = {
				{ "noperspective", SpvDecorationNoPerspective }, { "flat", SpvDecorationFlat }, { "patch", SpvDecorationPatch },
				{ "centroid", SpvDecorationCentroid }, { "sample", SpvDecorationSample }, { "invariant", SpvDecorationInvariant },
				{ "restrict", SpvDecorationRestrict }, { "volatile", SpvDecorationVolatile }, { "const", SpvDecorationConstant },
				{ "coherent", SpvDecorationCoherent }, { "readonly", SpvDecorationNonWritable }, { "writeonly", SpvDecorationNonReadable },
				{ "perprimitiveEXT", SpvDecorationPerPrimitiveEXT },
			};
		}
		// These words become execution modes of the entry point, not decorations of a variable, so
		// their numbers must not be mixed with those of the neighbouring tables. The listed modes
		// take no further operand. depth_any promises nothing about the new depth and so gets the
		// general DepthReplacing, while the other three say how it compares with the old one.
		if(!execution_qualifiers.size()) {
			execution_qualifiers = {
				{ "pixel_center_integer", SpvExecutionModePixelCenterInteger }, { "origin_upper_left", SpvExecutionModeOriginUpperLeft },
				{ "origin_lower_left", SpvExecutionModeOriginLowerLeft }, { "depth_any", SpvExecutionModeDepthReplacing },
				{ "depth_greater", SpvExecutionModeDepthGreater }, { "depth_less", SpvExecutionModeDepthLess },
				{ "depth_unchanged", SpvExecutionModeDepthUnchanged },
			};
		}
		// The value does not tell whether a number follows. Location, binding, set or offset carry
		// one, but the decorations for row_major, column_major, passthrough and viewport_relative
		// take none, so code writing them has to tell the two kinds apart.
		if(!layout_qualifiers.size()) {
			layout_qualifiers = {
				{ "constant_id", SpvDecorationSpecId }, { "row_major", SpvDecorationRowMajor }, { "column_major", SpvDecorationColMajor },
				{ "stream", SpvDecorationStream }, { "location", SpvDecorationLocation }, { "component", SpvDecorationComponent },
				{ "index", SpvDecorationIndex }, { "binding", SpvDecorationBinding }, { "set", SpvDecorationDescriptorSet },
				{ "offset", SpvDecorationOffset }, { "xfb_buffer", SpvDecorationXfbBuffer }, { "xfb_stride", SpvDecorationXfbStride },
				{ "align", SpvDecorationAlignment }, { "passthrough", SpvDecorationPassthroughNV }, { "viewport_relative", SpvDecorationViewportRelativeNV },
			};
		}
	}

} // namespace Pelk
