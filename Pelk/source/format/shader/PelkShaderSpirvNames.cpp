// Names the SPIR-V translator base gives operations, extended instructions,
// built-in variables and decorations: GLSL function and variable names, which
// the base's neutral language shares. Tables are sorted by their code.
#include <core/PelkLog.h>

#include "PelkShaderSpirv.h"
#include "PelkSpirv.h"

namespace Pelk {

	namespace SpirvNames {

		// Pairs a SPIR-V code, which may be an opcode or a built-in number, with its text. The
		// same struct serves four tables of plain names and patterns and one of built-ins, so a
		// code has a meaning only together with the table it is looked up in.
		struct Name {
			uint32_t code;
			// Points to a string literal, so it stays valid for the whole run and nobody frees it.
			// In the unary and binary tables it is a pattern with places for the operands,
			// elsewhere a plain name.
			const char *name;
		};

		// Binary search for the first entry whose code is not below the wanted one, then a test
		// for equality. It needs a table in strictly rising order, which the static_assert after
		// the tables checks at compile time. A code that falls in a gap gives nullptr, and the
		// name methods turn that into a logged error and an empty text.
		template <uint32_t N> const char *find(const Name (&names)[N], uint32_t code) {
			uint32_t left = 0, right = N;
			// Entries before left have smaller codes, entries from right on have equal or larger
			// ones. With the four unary entries and code 168, middle is 2, so right becomes 2;
			// then middle is 1, 127 is smaller and left becomes 2, which is the match.
			while(left < right) {
				uint32_t middle = (left + right) / 2;
				if(names[middle].code < code) left = middle + 1;
				else right = middle;
			}
			// The range test must come first: for a code above the last entry left ends at N, as
			// with 201 in the unary table, and names[N] would be read past the end.
			return (left < N && names[left].code == code) ? names[left].name : nullptr;
		}

		// Base names only. get_image_name() appends suffixes such as Lod and Offset from the image
		// operands, which is why the implicit and explicit forms share one entry text. The two
		// size queries are left out because their name depends on the image type and not on the
		// opcode.
		constexpr Name images[] = {
			{ 87, "texture" }, // OpImageSampleImplicitLod
			{ 88, "texture" }, // OpImageSampleExplicitLod
			{ 89, "texture" }, // OpImageSampleDrefImplicitLod
			{ 90, "texture" }, // OpImageSampleDrefExplicitLod
			{ 91, "textureProj" }, // OpImageSampleProjImplicitLod
			{ 92, "textureProj" }, // OpImageSampleProjExplicitLod
			{ 93, "textureProj" }, // OpImageSampleProjDrefImplicitLod
			{ 94, "textureProj" }, // OpImageSampleProjDrefExplicitLod
			{ 95, "texelFetch" }, // OpImageFetch
			{ 96, "textureGather" }, // OpImageGather
			{ 97, "textureGather" }, // OpImageDrefGather
			{ 98, "imageLoad" }, // OpImageRead
			{ 99, "imageStore" }, // OpImageWrite
			{ 105, "textureQueryLod" }, // OpImageQueryLod
			{ 106, "textureQueryLevels" }, // OpImageQueryLevels
			{ 107, "textureSamples" }, // OpImageQuerySamples
			{ 305, "sparseTexture" }, // OpImageSparseSampleImplicitLod
			{ 306, "sparseTexture" }, // OpImageSparseSampleExplicitLod
			{ 307, "sparseTexture" }, // OpImageSparseSampleDrefImplicitLod
			{ 308, "sparseTexture" }, // OpImageSparseSampleDrefExplicitLod
			{ 309, "sparseTextureProj" }, // OpImageSparseSampleProjImplicitLod
			{ 310, "sparseTextureProj" }, // OpImageSparseSampleProjExplicitLod
			{ 311, "sparseTextureProj" }, // OpImageSparseSampleProjDrefImplicitLod
			{ 312, "sparseTextureProj" }, // OpImageSparseSampleProjDrefExplicitLod
			{ 313, "sparseTexelFetch" }, // OpImageSparseFetch
			{ 314, "sparseTextureGather" }, // OpImageSparseGather
			{ 315, "sparseTextureGather" }, // OpImageSparseDrefGather
		};

		// In these patterns %v marks the place of the operand. OpLogicalNot stands here as an
		// operator and in the internals table as the function not(), because GLSL applies ! to a
		// single bool only and needs not() for a bool vector. The result therefore depends on
		// whether get_unary_name() or get_internal_name() is asked.
		constexpr Name unaries[] = {
			{ 126, "-%v" }, // OpSNegate
			{ 127, "-%v" }, // OpFNegate
			{ 168, "!%v" }, // OpLogicalNot
			{ 200, "~%v" }, // OpNot
		};

		// Patterns with %l for the left and %r for the right operand. The lone percent sign in "%l
		// % %r" is the operator itself, so these texts must not be used as printf formats. Signed
		// and unsigned forms share a text, as 134 and 135 both give "%l / %r": GLSL selects the
		// operation by the operand types, so these have to be right in the written expression.
		constexpr Name binaries[] = {
			{ 128, "%l + %r" }, // OpIAdd
			{ 129, "%l + %r" }, // OpFAdd
			{ 130, "%l - %r" }, // OpISub
			{ 131, "%l - %r" }, // OpFSub
			{ 132, "%l * %r" }, // OpIMul
			{ 133, "%l * %r" }, // OpFMul
			{ 134, "%l / %r" }, // OpUDiv
			{ 135, "%l / %r" }, // OpSDiv
			{ 136, "%l / %r" }, // OpFDiv
			{ 137, "%l % %r" }, // OpUMod
			{ 139, "%l % %r" }, // OpSMod
			{ 141, "mod(%l, %r)" }, // OpFMod
			{ 142, "%l * %r" }, // OpVectorTimesScalar
			{ 143, "%l * %r" }, // OpMatrixTimesScalar
			{ 144, "%l * %r" }, // OpVectorTimesMatrix
			{ 145, "%l * %r" }, // OpMatrixTimesVector
			{ 146, "%l * %r" }, // OpMatrixTimesMatrix
			{ 148, "dot(%l, %r)" }, // OpDot
			{ 164, "%l == %r" }, // OpLogicalEqual
			{ 165, "%l != %r" }, // OpLogicalNotEqual
			{ 166, "%l || %r" }, // OpLogicalOr
			{ 167, "%l && %r" }, // OpLogicalAnd
			{ 170, "%l == %r" }, // OpIEqual
			{ 171, "%l != %r" }, // OpINotEqual
			{ 172, "%l > %r" }, // OpUGreaterThan
			{ 173, "%l > %r" }, // OpSGreaterThan
			{ 174, "%l >= %r" }, // OpUGreaterThanEqual
			{ 175, "%l >= %r" }, // OpSGreaterThanEqual
			{ 176, "%l < %r" }, // OpULessThan
			{ 177, "%l < %r" }, // OpSLessThan
			{ 178, "%l <= %r" }, // OpULessThanEqual
			{ 179, "%l <= %r" }, // OpSLessThanEqual
			{ 180, "%l == %r" }, // OpFOrdEqual
			{ 181, "%l == %r" }, // OpFUnordEqual
			{ 182, "%l != %r" }, // OpFOrdNotEqual
			{ 183, "%l != %r" }, // OpFUnordNotEqual
			{ 184, "%l < %r" }, // OpFOrdLessThan
			{ 185, "%l < %r" }, // OpFUnordLessThan
			{ 186, "%l > %r" }, // OpFOrdGreaterThan
			{ 187, "%l > %r" }, // OpFUnordGreaterThan
			{ 188, "%l <= %r" }, // OpFOrdLessThanEqual
			{ 189, "%l <= %r" }, // OpFUnordLessThanEqual
			{ 190, "%l >= %r" }, // OpFOrdGreaterThanEqual
			{ 191, "%l >= %r" }, // OpFUnordGreaterThanEqual
			{ 194, "%l >> %r" }, // OpShiftRightLogical
			{ 195, "%l >> %r" }, // OpShiftRightArithmetic
			{ 196, "%l << %r" }, // OpShiftLeftLogical
			{ 197, "%l | %r" }, // OpBitwiseOr
			{ 198, "%l ^ %r" }, // OpBitwiseXor
			{ 199, "%l & %r" }, // OpBitwiseAnd
		};

		// OpTranspose up to the mesh shader instructions; conversions and OpBitcast are named by their types
		constexpr Name internals[] = {
			{ 84, "transpose" }, // OpTranspose
			{ 154, "any" }, // OpAny
			{ 155, "all" }, // OpAll
			{ 156, "isnan" }, // OpIsNan
			{ 157, "isinf" }, // OpIsInf
			{ 168, "not" }, // OpLogicalNot
			{ 201, "bitfieldInsert" }, // OpBitFieldInsert
			{ 202, "bitfieldExtract" }, // OpBitFieldSExtract
			{ 203, "bitfieldExtract" }, // OpBitFieldUExtract
			{ 204, "bitfieldReverse" }, // OpBitReverse
			{ 205, "bitCount" }, // OpBitCount
			{ 207, "dFdx" }, // OpDPdx
			{ 208, "dFdy" }, // OpDPdy
			{ 209, "fwidth" }, // OpFwidth
			{ 210, "dFdxFine" }, // OpDPdxFine
			{ 211, "dFdyFine" }, // OpDPdyFine
			{ 212, "fwidthFine" }, // OpFwidthFine
			{ 213, "dFdxCoarse" }, // OpDPdxCoarse
			{ 214, "dFdyCoarse" }, // OpDPdyCoarse
			{ 215, "fwidthCoarse" }, // OpFwidthCoarse
			{ 218, "EmitVertex" }, // OpEmitVertex
			{ 219, "EndPrimitive" }, // OpEndPrimitive
			{ 220, "EmitStreamVertex" }, // OpEmitStreamVertex
			{ 221, "EndStreamPrimitive" }, // OpEndStreamPrimitive
			{ 227, "atomicLoad" }, // OpAtomicLoad
			{ 228, "atomicStore" }, // OpAtomicStore
			{ 229, "atomicExchange" }, // OpAtomicExchange
			{ 230, "atomicCompSwap" }, // OpAtomicCompareExchange
			{ 232, "atomicIncrement" }, // OpAtomicIIncrement
			{ 233, "atomicDecrement" }, // OpAtomicIDecrement
			{ 234, "atomicAdd" }, // OpAtomicIAdd
			{ 235, "atomicSub" }, // OpAtomicISub
			{ 236, "atomicMin" }, // OpAtomicSMin
			{ 237, "atomicMin" }, // OpAtomicUMin
			{ 238, "atomicMax" }, // OpAtomicSMax
			{ 239, "atomicMax" }, // OpAtomicUMax
			{ 240, "atomicAnd" }, // OpAtomicAnd
			{ 241, "atomicOr" }, // OpAtomicOr
			{ 242, "atomicXor" }, // OpAtomicXor
			{ 316, "sparseTexelsResidentARB" }, // OpImageSparseTexelsResident
			{ 333, "subgroupElect" }, // OpGroupNonUniformElect
			{ 334, "subgroupAll" }, // OpGroupNonUniformAll
			{ 335, "subgroupAny" }, // OpGroupNonUniformAny
			{ 336, "subgroupAllEqual" }, // OpGroupNonUniformAllEqual
			{ 337, "subgroupBroadcast" }, // OpGroupNonUniformBroadcast
			{ 338, "subgroupBroadcastFirst" }, // OpGroupNonUniformBroadcastFirst
			{ 339, "subgroupBallot" }, // OpGroupNonUniformBallot
			{ 340, "subgroupInverseBallot" }, // OpGroupNonUniformInverseBallot
			{ 341, "subgroupBallotBitExtract" }, // OpGroupNonUniformBallotBitExtract
			{ 342, "subgroupBallotBitCount" }, // OpGroupNonUniformBallotBitCount
			{ 343, "subgroupBallotFindLSB" }, // OpGroupNonUniformBallotFindLSB
			{ 344, "subgroupBallotFindMSB" }, // OpGroupNonUniformBallotFindMSB
			{ 345, "subgroupShuffle" }, // OpGroupNonUniformShuffle
			{ 346, "subgroupShuffleXor" }, // OpGroupNonUniformShuffleXor
			{ 347, "subgroupShuffleUp" }, // OpGroupNonUniformShuffleUp
			{ 348, "subgroupShuffleDown" }, // OpGroupNonUniformShuffleDown
			{ 349, "subgroupAdd" }, // OpGroupNonUniformIAdd
			{ 350, "subgroupAdd" }, // OpGroupNonUniformFAdd
			{ 351, "subgroupMul" }, // OpGroupNonUniformIMul
			{ 352, "subgroupMul" }, // OpGroupNonUniformFMul
			{ 353, "subgroupMin" }, // OpGroupNonUniformSMin
			{ 354, "subgroupMin" }, // OpGroupNonUniformUMin
			{ 355, "subgroupMin" }, // OpGroupNonUniformFMin
			{ 356, "subgroupMax" }, // OpGroupNonUniformSMax
			{ 357, "subgroupMax" }, // OpGroupNonUniformUMax
			{ 358, "subgroupMax" }, // OpGroupNonUniformFMax
			{ 359, "subgroupAnd" }, // OpGroupNonUniformBitwiseAnd
			{ 360, "subgroupOr" }, // OpGroupNonUniformBitwiseOr
			{ 361, "subgroupXor" }, // OpGroupNonUniformBitwiseXor
			{ 362, "subgroupAnd" }, // OpGroupNonUniformLogicalAnd
			{ 363, "subgroupOr" }, // OpGroupNonUniformLogicalOr
			{ 364, "subgroupXor" }, // OpGroupNonUniformLogicalXor
			{ 365, "subgroupQuadBroadcast" }, // OpGroupNonUniformQuadBroadcast
			{ 366, "subgroupQuadSwap" }, // OpGroupNonUniformQuadSwap
			{ 4421, "ballotARB" }, // OpSubgroupBallotKHR
			{ 4422, "readFirstInvocationARB" }, // OpSubgroupFirstInvocationKHR
			{ 4428, "allInvocationsARB" }, // OpSubgroupAllKHR
			{ 4429, "anyInvocationARB" }, // OpSubgroupAnyKHR
			{ 4430, "allInvocationsEqualARB" }, // OpSubgroupAllEqualKHR
			{ 4432, "readInvocationARB" }, // OpSubgroupReadInvocationKHR
			{ 4445, "traceRayEXT" }, // OpTraceRayKHR
			{ 4446, "executeCallableKHR" }, // OpExecuteCallableKHR
			{ 4457, "coopMatLoad" }, // OpCooperativeMatrixLoadKHR
			{ 4458, "coopMatStore" }, // OpCooperativeMatrixStoreKHR
			{ 4459, "coopMatMulAdd" }, // OpCooperativeMatrixMulAddKHR
			{ 4460, "coopMatLength" }, // OpCooperativeMatrixLengthKHR
			{ 4473, "rayQueryInitializeEXT" }, // OpRayQueryInitializeKHR
			{ 4474, "rayQueryTerminateEXT" }, // OpRayQueryTerminateKHR
			{ 4475, "rayQueryGenerateIntersectionEXT" }, // OpRayQueryGenerateIntersectionKHR
			{ 4476, "rayQueryConfirmIntersectionEXT" }, // OpRayQueryConfirmIntersectionKHR
			{ 4477, "rayQueryProceedEXT" }, // OpRayQueryProceedKHR
			{ 4479, "rayQueryGetIntersectionTypeEXT" }, // OpRayQueryGetIntersectionTypeKHR
			{ 5294, "EmitMeshTasksEXT" }, // OpEmitMeshTasksEXT
			{ 5295, "SetMeshOutputsEXT" }, // OpSetMeshOutputsEXT
			{ 5334, "reportIntersectionEXT" }, // OpReportIntersectionKHR
			{ 6016, "rayQueryGetRayTMinEXT" }, // OpRayQueryGetRayTMinKHR
			{ 6017, "rayQueryGetRayFlagsEXT" }, // OpRayQueryGetRayFlagsKHR
			{ 6018, "rayQueryGetIntersectionTEXT" }, // OpRayQueryGetIntersectionTKHR
			{ 6019, "rayQueryGetIntersectionInstanceCustomIndexKHR" }, // OpRayQueryGetIntersectionInstanceCustomIndexKHR
			{ 6020, "rayQueryGetIntersectionInstanceIdKHR" }, // OpRayQueryGetIntersectionInstanceIdKHR
			{ 6021, "rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetKHR" }, // OpRayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetKHR
			{ 6022, "rayQueryGetIntersectionGeometryIndexKHR" }, // OpRayQueryGetIntersectionGeometryIndexKHR
			{ 6023, "rayQueryGetIntersectionPrimitiveIndexKHR" }, // OpRayQueryGetIntersectionPrimitiveIndexKHR
			{ 6024, "rayQueryGetIntersectionBarycentricsKHR" }, // OpRayQueryGetIntersectionBarycentricsKHR
			{ 6025, "rayQueryGetIntersectionFrontFaceKHR" }, // OpRayQueryGetIntersectionFrontFaceKHR
			{ 6026, "rayQueryGetIntersectionCandidateAABBOpaqueKHR" }, // OpRayQueryGetIntersectionCandidateAABBOpaqueKHR
			{ 6027, "rayQueryGetIntersectionObjectRayDirectionKHR" }, // OpRayQueryGetIntersectionObjectRayDirectionKHR
			{ 6028, "rayQueryGetIntersectionObjectRayOriginKHR" }, // OpRayQueryGetIntersectionObjectRayOriginKHR
			{ 6029, "rayQueryGetWorldRayDirectionKHR" }, // OpRayQueryGetWorldRayDirectionKHR
			{ 6030, "rayQueryGetWorldRayOriginKHR" }, // OpRayQueryGetWorldRayOriginKHR
			{ 6031, "rayQueryGetIntersectionObjectToWorldKHR" }, // OpRayQueryGetIntersectionObjectToWorldKHR
			{ 6032, "rayQueryGetIntersectionWorldToObjectKHR" }, // OpRayQueryGetIntersectionWorldToObjectKHR
		};

		// GLSL.std.450 instructions 0 to 81
		constexpr const char *externals[] = {
			"", "round", "roundEven", "trunc", "abs", "abs", "sign", "sign",
			"floor", "ceil", "fract", "radians", "degrees", "sin", "cos", "tan",
			"asin", "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh",
			"atanh", "atan", "pow", "exp", "log", "exp2", "log2", "sqrt",
			"inversesqrt", "determinant", "inverse", "modf", "modf", "min", "min", "min",
			"max", "max", "max", "clamp", "clamp", "clamp", "mix", "mix",
			"step", "smoothstep", "fma", "frexp", "frexp", "ldexp", "packSnorm4x8", "packUnorm4x8",
			"packSnorm2x16", "packUnorm2x16", "packHalf2x16", "packDouble2x32", "unpackSnorm2x16", "unpackUnorm2x16", "unpackHalf2x16", "unpackSnorm4x8",
			"unpackUnorm4x8", "unpackDouble2x32", "length", "distance", "cross", "normalize", "faceforward", "reflect",
			"refract", "findLSB", "findMSB", "findMSB", "interpolateAtCentroid", "interpolateAtSample", "interpolateAtOffset", "min",
			"max", "clamp",
		};
		// This table is indexed directly by the instruction number, so one entry lost or added in
		// the middle would shift the names after it; sqrt, for example, has to stay at index 31.
		// The count catches such a slip at compile time, but not two names in swapped places.
		static_assert(sizeof(externals) / sizeof(externals[0]) == 82);

		// Codes missing here, such as 2, make get_builtin_name() report an error. Vertex and
		// instance numbers appear in two forms: 5 and 6 give gl_VertexID and gl_InstanceID, while
		// 42 and 43 give gl_VertexIndex and gl_InstanceIndex, the names used by GLSL for Vulkan.
		constexpr Name builtins[] = {
			{ 0, "gl_Position" }, // Position
			{ 1, "gl_PointSize" }, // PointSize
			{ 3, "gl_ClipDistance" }, // ClipDistance
			{ 4, "gl_CullDistance" }, // CullDistance
			{ 5, "gl_VertexID" }, // VertexId
			{ 6, "gl_InstanceID" }, // InstanceId
			{ 7, "gl_PrimitiveID" }, // PrimitiveId
			{ 8, "gl_InvocationID" }, // InvocationId
			{ 9, "gl_Layer" }, // Layer
			{ 10, "gl_ViewportIndex" }, // ViewportIndex
			{ 11, "gl_TessLevelOuter" }, // TessLevelOuter
			{ 12, "gl_TessLevelInner" }, // TessLevelInner
			{ 13, "gl_TessCoord" }, // TessCoord
			{ 14, "gl_PatchVerticesIn" }, // PatchVertices
			{ 15, "gl_FragCoord" }, // FragCoord
			{ 16, "gl_PointCoord" }, // PointCoord
			{ 17, "gl_FrontFacing" }, // FrontFacing
			{ 18, "gl_SampleID" }, // SampleId
			{ 19, "gl_SamplePosition" }, // SamplePosition
			{ 20, "gl_SampleMask" }, // SampleMask
			{ 22, "gl_FragDepth" }, // FragDepth
			{ 24, "gl_NumWorkGroups" }, // NumWorkgroups
			{ 25, "gl_WorkGroupSize" }, // WorkgroupSize
			{ 26, "gl_WorkGroupID" }, // WorkgroupId
			{ 27, "gl_LocalInvocationID" }, // LocalInvocationId
			{ 28, "gl_GlobalInvocationID" }, // GlobalInvocationId
			{ 29, "gl_LocalInvocationIndex" }, // LocalInvocationIndex
			{ 31, "gl_GlobalSize" }, // GlobalSize
			{ 36, "gl_SubgroupSize" }, // SubgroupSize
			{ 38, "gl_NumSubgroups" }, // NumSubgroups
			{ 40, "gl_SubgroupID" }, // SubgroupId
			{ 41, "gl_SubgroupInvocationID" }, // SubgroupLocalInvocationId
			{ 42, "gl_VertexIndex" }, // VertexIndex
			{ 43, "gl_InstanceIndex" }, // InstanceIndex
			{ 4416, "gl_SubgroupEqMask" }, // SubgroupEqMask
			{ 4417, "gl_SubgroupGeMask" }, // SubgroupGeMask
			{ 4418, "gl_SubgroupGtMask" }, // SubgroupGtMask
			{ 4419, "gl_SubgroupLeMask" }, // SubgroupLeMask
			{ 4420, "gl_SubgroupLtMask" }, // SubgroupLtMask
			{ 4424, "gl_BaseVertex" }, // BaseVertex
			{ 4425, "gl_BaseInstance" }, // BaseInstance
			{ 4426, "gl_DrawIndex" }, // DrawIndex
			{ 4438, "gl_DeviceIndex" }, // DeviceIndex
			{ 4440, "gl_ViewIndex" }, // ViewIndex
			{ 4992, "gl_BaryCoordNoPerspAMD" }, // BaryCoordNoPerspAMD
			{ 4993, "gl_BaryCoordNoPerspCentroidAMD" }, // BaryCoordNoPerspCentroidAMD
			{ 4994, "gl_BaryCoordNoPerspSampleAMD" }, // BaryCoordNoPerspSampleAMD
			{ 4995, "gl_BaryCoordSmoothAMD" }, // BaryCoordSmoothAMD
			{ 4996, "gl_BaryCoordSmoothCentroidAMD" }, // BaryCoordSmoothCentroidAMD
			{ 4997, "gl_BaryCoordSmoothSampleAMD" }, // BaryCoordSmoothSampleAMD
			{ 4998, "gl_BaryCoordPullModelAMD" }, // BaryCoordPullModelAMD
			{ 5014, "gl_FragStencilRefEXT" }, // FragStencilRefEXT
			{ 5253, "gl_ViewportMaskNV" }, // ViewportMaskNV
			{ 5274, "gl_TaskCountNV" }, // TaskCountNV
			{ 5275, "gl_PrimitiveCountNV" }, // PrimitiveCountNV
			{ 5276, "gl_PrimitiveIndicesNV" }, // PrimitiveIndicesNV
		};

		// Compares each entry with the one before it, so the loop starts at 1. Equal codes are
		// refused too: find() stops at the first of them, and a second entry with the same code
		// could never be reached.
		template <uint32_t N> constexpr bool is_sorted(const Name (&names)[N]) {
			for(uint32_t i = 1; i < N; i++) {
				if(names[i - 1].code >= names[i].code) return false;
			}
			return true;
		}
		// A new entry put in the wrong place stops the build here instead of making find() miss
		// codes at run time. The externals table is not in the list because it has no codes and is
		// not searched.
		static_assert(is_sorted(images) && is_sorted(unaries) && is_sorted(binaries) && is_sorted(internals) && is_sorted(builtins));

	} // namespace SpirvNames

	// Builds the name in two steps: a base name from the image type or the images table, then
	// suffixes from the operand mask of samples and gathers. An empty text means failure, already
	// logged, so a caller has to test for it before writing a call.
	ShaderSpirv::Text ShaderSpirv::get_image_name(const Iterator &it) const {
		uint32_t opcode = get_opcode(it);
		Text ret;
		if(opcode == Spirv::OpImageQuerySizeLod || opcode == Spirv::OpImageQuerySize) {
			// storage images have their size, sampled ones their texture size
			Iterator type = get_target_type(get_word(it, 3));
			// A combined image and sampler type only refers to its image type, in word 2. The step
			// to that type is needed because the Sampled value read next belongs to OpTypeImage.
			if(get_opcode(type) == Spirv::OpTypeSampledImage) type = find_earlier(type, 2);
			// Word 7 of OpTypeImage is Sampled: 1 for an image used with a sampler, 2 for a
			// storage image, 0 when it is known only at run time, which is named like a storage
			// image here. Maxu32 marks a type that is no image; it matches neither test, so the
			// name stays empty and the error below is logged.
			uint32_t sampled = (get_opcode(type) == Spirv::OpTypeImage) ? get_word(type, 7) : Maxu32;
			if(sampled == 0 || sampled == 2) ret = "imageSize";
			else if(sampled == 1) ret = "textureSize";
		} else if(const char *name = SpirvNames::find(SpirvNames::images, opcode)) {
			ret = name;
		}
		// Leaves before the suffixes are added, so an unknown opcode can't yield a text like "Lod"
		// that would no longer look empty to the caller. It covers both an opcode absent from the
		// table and a size query on an unexpected type.
		if(ret.empty()) {
			Log::printf(Log::Error, "ShaderSpirv::get_image_name(): unknown opcode %u\n", opcode);
			return ret;
		}
		// the samples and gathers, not the fetches, name their image operands
		bool sample = ((opcode >= 87 && opcode <= 97) || (opcode >= 305 && opcode <= 315));
		// Both opcode ranges include a fetch, 95 and 313, which has to be taken out again.
		// texelFetch receives its level as an ordinary argument, and GLSL has no texelFetchLod.
		if(sample && opcode != Spirv::OpImageFetch && opcode != Spirv::OpImageSparseFetch) {
			// The position of the mask depends on the opcode. OpImageSampleImplicitLod has it in
			// word 5, after the coordinate, while the Dref form has the reference value there and
			// the mask in word 6.
			uint32_t operands = get_word(it, get_operands_argument(opcode));
			// Maxu32 stands for an instruction without image operands. It has all bits set, so
			// without this test every suffix below would be appended.
			if(operands != Maxu32) {
				// The order of these tests is the order of the parts in GLSL names.
				// OpImageSampleExplicitLod with Grad and ConstOffset gives "texture", then
				// "textureGrad", then "textureGradOffset". A Bias operand adds nothing, since GLSL
				// passes it as an extra argument of the plain function.
				if(operands & Spirv::ImageOperandsLod) ret += "Lod";
				if(operands & Spirv::ImageOperandsGrad) ret += "Grad";
				if(operands & Spirv::ImageOperandsOffset) ret += "Offset";
				// GLSL has one suffix for constant and variable offsets. SPIR-V allows only one of
				// the two bits in an instruction, so the suffix isn't added twice for a valid
				// module.
				if(operands & Spirv::ImageOperandsConstOffset) ret += "Offset";
			}
		}
		return ret;
	}

	// Returns a pattern and not a finished expression; the operand still has to be put in place of
	// %v. An opcode outside the unary table is logged and gives an empty text.
	ShaderSpirv::Text ShaderSpirv::get_unary_name(const Iterator &it) const {
		uint32_t opcode = get_opcode(it);
		const char *name = SpirvNames::find(SpirvNames::unaries, opcode);
		if(name) return Text(name);
		Log::printf(Log::Error, "ShaderSpirv::get_unary_name(): unknown opcode %u\n", opcode);
		return Text();
	}

	// Gives the neutral pattern for an opcode, with %l and %r still to be filled. The method is
	// virtual and ShaderSpirvGLSL declares its own version, so a change of a pattern here should
	// be checked against that override.
	ShaderSpirv::Text ShaderSpirv::get_binary_name(const Iterator &it) const {
		uint32_t opcode = get_opcode(it);
		const char *name = SpirvNames::find(SpirvNames::binaries, opcode);
		if(name) return Text(name);
		Log::printf(Log::Error, "ShaderSpirv::get_binary_name(): unknown opcode %u\n", opcode);
		return Text();
	}

	// Names operations written as function calls. The seven conversions, OpConvertFToU to
	// OpFConvert, have consecutive opcodes and take the text of their result type, so a conversion
	// to a float vector is written as that vector's constructor. The type text comes from
	// get_type(), which a derived writer overrides, and so follows its spelling.
	ShaderSpirv::Text ShaderSpirv::get_internal_name(const Iterator &it) const {
		uint32_t opcode = get_opcode(it);
		// conversions are constructor-style casts to the result type
		if(opcode >= Spirv::OpConvertFToU && opcode <= Spirv::OpFConvert) return get_type(get_word(it, 1), nullptr);
		// A bit cast can't come from the table, since its name depends on both types. A pair that
		// fits none of the three cases, such as float to float, drops out of this branch to the
		// error at the end.
		if(opcode == Spirv::OpBitcast) {
			// Word 1 is the id of the result type, word 3 the id of the source value; the
			// is_target helpers are asked about both kinds of id.
			uint32_t result = get_word(it, 1), source = get_word(it, 3);
			bool result_float = is_target_float(result), source_float = is_target_float(source);
			bool result_integer = (is_target_signed(result) || is_target_unsigned(result));
			bool source_integer = (is_target_signed(source) || is_target_unsigned(source));
			// The integer side decides the name, here the result: float to uint gives
			// floatBitsToUint. In the next case the integer is the source, so int to float gives
			// intBitsToFloat.
			if(source_float && result_integer) return Text(is_target_signed(result) ? "floatBitsToInt" : "floatBitsToUint");
			if(source_integer && result_float) return Text(is_target_signed(source) ? "intBitsToFloat" : "uintBitsToFloat");
			// Between signed and unsigned integers a GLSL constructor keeps the bit pattern, so
			// the plain type name is enough.
			if(source_integer && result_integer) return get_type(result, nullptr);
		} else if(const char *name = SpirvNames::find(SpirvNames::internals, opcode)) {
			return Text(name);
		}
		Log::printf(Log::Error, "ShaderSpirv::get_internal_name(): unknown opcode %u\n", opcode);
		return Text();
	}

	// Resolves an OpExtInst in two stages: word 3 is the id of the imported instruction set, word
	// 4 the number of the instruction within it. The number means something only for a known set,
	// so the set is checked first.
	ShaderSpirv::Text ShaderSpirv::get_external_name(const Iterator &it) const {
		uint32_t set = get_word(it, 3);
		// This is the member map from set id to set name. The table of function names is also
		// called externals and is reached only with the SpirvNames qualifier.
		auto external = externals.find(set);
		if(!external) {
			Log::printf(Log::Error, "ShaderSpirv::get_external_name(): invalid index %u\n", set);
			return Text();
		}
		// The names below belong to this one set. The same number in another set, such as
		// NonSemantic.DebugPrintf, is a different instruction, so other sets are refused instead
		// of looked up.
		if(external->data != "GLSL.std.450") {
			Log::printf(Log::Error, "ShaderSpirv::get_external_name(): unknown external %s\n", external->data.get());
			return Text();
		}
		uint32_t instruction = get_word(it, 4);
		// The bound comes from the table itself and follows its size: 81 is the last number
		// accepted and gives "clamp", 82 is refused. The number is read from the module, so it has
		// to be tested before it is used as an index.
		if(instruction >= sizeof(SpirvNames::externals) / sizeof(SpirvNames::externals[0])) {
			Log::printf(Log::Error, "ShaderSpirv::get_external_name(): unknown instruction %u\n", instruction);
			return Text();
		}
		return Text(SpirvNames::externals[instruction]);
	}

	// Takes the value of the BuiltIn decoration, not an instruction as the methods above do. A
	// number without an entry is logged and gives an empty text.
	ShaderSpirv::Text ShaderSpirv::get_builtin_name(uint32_t builtin) const {
		const char *name = SpirvNames::find(SpirvNames::builtins, builtin);
		if(name) return Text(name);
		Log::printf(Log::Error, "ShaderSpirv::get_builtin_name(): unknown builtin %u\n", builtin);
		return Text();
	}

	// Only NonUniform has a name, the one GLSL_EXT_nonuniform_qualifier defines. Any other
	// decoration is logged as an error, so a caller should ask only for those it means to write as
	// a name.
	ShaderSpirv::Text ShaderSpirv::get_decoration_name(uint32_t decoration) const {
		if(decoration == Spirv::DecorationNonUniform) return Text("nonuniformEXT");
		Log::printf(Log::Error, "ShaderSpirv::get_decoration_name(): unknown decoration %u\n", decoration);
		return Text();
	}

} // namespace Pelk
