// Values of the SPIR-V standard that the translators read: the opcodes,
// decorations, storage classes, execution models and image operands they name.
#pragma once

#include <cstdint>

namespace Pelk::Spirv {

	// First word of a module. Read in the wrong byte order it shows up as 0x03022307, so comparing
	// it also checks endianness.
	constexpr uint32_t Magic = 0x07230203;
	/// Words of the module header: magic, version, generator, bound, schema.
	constexpr uint32_t HeaderSize = 5;
	/// Largest module bound accepted (22 bits of ids).
	constexpr uint32_t MaxBound = 4194303;
	/// Largest module read, in words (256 MiB).
	constexpr uint32_t MaxWords = 1u << 26;

	// An instruction's first word holds the opcode in its low 16 bits and the instruction's length
	// in words, that first word included, in the high 16. An OpLabel starts with 0x000200f8:
	// opcode 248, two words. The length lets a reader step over opcodes not listed here.
	enum Op : uint32_t {
		OpSource = 3,
		OpSourceExtension = 4,
		OpName = 5,
		OpMemberName = 6,
		OpExtInstImport = 11,
		OpExtInst = 12,
		OpEntryPoint = 15,
		OpExecutionMode = 16,
		OpCapability = 17,
		OpTypeVoid = 19,
		OpTypeBool = 20,
		OpTypeInt = 21,
		OpTypeFloat = 22,
		OpTypeVector = 23,
		OpTypeMatrix = 24,
		OpTypeImage = 25,
		OpTypeSampler = 26,
		OpTypeSampledImage = 27,
		OpTypeArray = 28,
		OpTypeRuntimeArray = 29,
		OpTypeStruct = 30,
		OpTypePointer = 32,
		OpTypeFunction = 33,
		// Names a pointer id before its OpTypePointer, so a struct can hold a pointer to its own
		// type.
		OpTypeForwardPointer = 39,
		OpConstant = 43,
		OpFunction = 54,
		OpFunctionParameter = 55,
		OpFunctionEnd = 56,
		OpFunctionCall = 57,
		OpVariable = 59,
		OpImageTexelPointer = 60,
		OpLoad = 61,
		OpStore = 62,
		OpAccessChain = 65,
		OpDecorate = 71,
		OpMemberDecorate = 72,
		OpVectorShuffle = 79,
		OpCompositeConstruct = 80,
		OpCompositeExtract = 81,
		OpCopyObject = 83,
		OpSampledImage = 86,
		OpImageFetch = 95,
		OpImageQuerySizeLod = 103,
		OpImageQuerySize = 104,
		OpConvertFToU = 109,
		OpFConvert = 115,
		OpBitcast = 124,
		OpSelect = 169,
		OpLoopMerge = 246,
		OpSelectionMerge = 247,
		OpLabel = 248,
		OpBranch = 249,
		OpBranchConditional = 250,
		OpSwitch = 251,
		OpReturnValue = 254,
		OpImageSparseFetch = 313,
		OpEmitMeshTasksEXT = 5294,
		OpTypeAccelerationStructureKHR = 5341,
	};

	enum Decoration : uint32_t {
		DecorationBlock = 2,
		// Older form of a storage buffer: a BufferBlock struct in StorageUniform. From SPIR-V 1.3
		// on it is a Block struct in StorageStorageBuffer, so the storage class alone doesn't tell
		// a uniform buffer from a storage buffer.
		DecorationBufferBlock = 3,
		DecorationBuiltIn = 11,
		DecorationLocation = 30,
		DecorationBinding = 33,
		DecorationDescriptorSet = 34,
		DecorationNonUniform = 5300,
	};

	enum StorageClass : uint32_t {
		StorageUniformConstant = 0,
		StorageInput = 1,
		StorageUniform = 2,
		StorageOutput = 3,
		StorageWorkgroup = 4,
		StoragePrivate = 6,
		StorageFunction = 7,
		StoragePushConstant = 9,
		StorageStorageBuffer = 12,
		StorageRayPayloadKHR = 5338,
		StorageHitAttributeKHR = 5339,
		StorageIncomingRayPayloadKHR = 5342,
		StorageTaskPayloadWorkgroupEXT = 5402,
	};

	enum ExecutionModel : uint32_t {
		ModelVertex = 0,
		ModelTessellationControl = 1,
		ModelTessellationEvaluation = 2,
		ModelGeometry = 3,
		ModelFragment = 4,
		ModelGLCompute = 5,
		ModelRayGenerationKHR = 5313,
		ModelIntersectionKHR = 5314,
		ModelAnyHitKHR = 5315,
		ModelClosestHitKHR = 5316,
		ModelMissKHR = 5317,
		ModelCallableKHR = 5318,
		ModelTaskEXT = 5364,
		ModelMeshEXT = 5365,
	};

	// Followed by three literals, the x, y and z workgroup sizes.
	constexpr uint32_t ExecutionModeLocalSize = 17;
	constexpr uint32_t DimBuffer = 5;
	constexpr uint32_t DimSubpassData = 6;

	// Mask bits, whose operands follow the mask word from the lowest bit up. Mask 0x12 is followed
	// by the Lod id, then the Offset id; Grad takes two ids, dx and dy.
	enum ImageOperands : uint32_t {
		ImageOperandsLod = 0x2,
		ImageOperandsGrad = 0x4,
		ImageOperandsConstOffset = 0x8,
		ImageOperandsOffset = 0x10,
	};

} // namespace Pelk::Spirv
