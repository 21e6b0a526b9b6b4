// Opcode classes of the SPIR-V translator and the word positions of their
// operands, as tables of inclusive opcode ranges.
#include "PelkShaderSpirv.h"

namespace Pelk {

	namespace SpirvOpcodes {

		struct Range {
			uint32_t first;
			uint32_t last;
		};

		template <uint32_t N> constexpr bool contains(const Range (&ranges)[N], uint32_t opcode) {
			for(const Range &range : ranges) {
				if(opcode >= range.first && opcode <= range.last) return true;
			}
			return false;
		}

		// one bit per opcode below 6144 (every class ends before), for the classes the reader asks per instruction
		struct Bits {
			uint64_t words[96] = {};
			bool get(uint32_t opcode) const { return (opcode < 6144 && ((words[opcode >> 6] >> (opcode & 63)) & 1) != 0); }
		};
		template <uint32_t N> constexpr Bits make_bits(const Range (&ranges)[N]) {
			Bits ret;
			for(const Range &range : ranges) {
				for(uint32_t opcode = range.first; opcode <= range.last; opcode++) ret.words[opcode >> 6] |= 1ull << (opcode & 63);
			}
			return ret;
		}

		// OpTypeVoid to OpTypePipe, OpDecorationGroup, cooperative matrix, ray query, acceleration structure
		constexpr Range types[] = { { 19, 38 }, { 73, 73 }, { 4456, 4456 }, { 4472, 4472 }, { 5341, 5341 } };

		// word 1 is a result type and word 2 a result id
		constexpr Range targets[] = {
			{ 1, 1 }, { 12, 12 }, { 41, 46 }, { 48, 52 }, { 54, 55 }, { 57, 57 }, { 59, 61 }, { 65, 70 },
			{ 77, 84 }, { 86, 98 }, { 100, 107 }, { 109, 124 }, { 126, 152 }, { 154, 191 }, { 194, 205 },
			{ 207, 215 }, { 227, 227 }, { 229, 242 }, { 245, 245 }, { 259, 259 }, { 261, 271 }, { 274, 279 },
			{ 282, 286 }, { 291, 296 }, { 299, 300 }, { 303, 316 }, { 318, 318 }, { 320, 320 }, { 333, 366 },
			{ 4421, 4422 }, { 4428, 4430 }, { 4432, 4432 }, { 4457, 4457 }, { 4459, 4459 }, { 4477, 4477 },
			{ 4479, 4479 }, { 6016, 6032 },
		};

		// OpTypeArray, OpTypeRuntimeArray
		constexpr Range arrays[] = { { 28, 29 } };

		// OpSNegate, OpFNegate, OpLogicalNot, OpNot
		constexpr Range unaries[] = { { 126, 127 }, { 168, 168 }, { 200, 200 } };

		constexpr Range binaries[] = { { 128, 152 }, { 164, 167 }, { 170, 191 }, { 194, 199 } };

		// the image instructions without OpImage (100), the sparse ones and OpImageSparseRead
		constexpr Range images[] = { { 86, 99 }, { 101, 107 }, { 305, 315 }, { 320, 320 } };

		constexpr Range internals[] = {
			{ 84, 84 }, { 109, 124 }, { 154, 157 }, { 168, 168 }, { 201, 205 }, { 207, 215 }, { 218, 221 },
			{ 224, 225 }, { 227, 242 }, { 252, 252 }, { 316, 316 }, { 333, 366 }, { 4421, 4422 }, { 4428, 4430 },
			{ 4432, 4432 }, { 4445, 4446 }, { 4457, 4460 }, { 4473, 4479 }, { 5294, 5295 }, { 5334, 5334 },
			{ 6016, 6032 },
		};

		// OpBranch to OpUnreachable, OpTerminateInvocation, OpIgnoreIntersectionKHR, OpTerminateRayKHR, OpEmitMeshTasksEXT
		constexpr Range branches[] = { { 249, 255 }, { 4416, 4416 }, { 4448, 4449 }, { 5294, 5294 } };

		// OpGroupNonUniformBallotBitCount and the group arithmetic take a GroupOperation first
		constexpr Range group_operations[] = { { 342, 342 }, { 349, 364 } };
		constexpr Range groups[] = { { 333, 366 } };

		// where the optional Image Operands mask sits
		struct Operands {
			uint32_t opcode;
			uint32_t index;
		};
		constexpr Operands operands[] = {
			{ 87, 5 }, { 88, 5 }, { 89, 6 }, { 90, 6 }, { 91, 5 }, { 92, 5 }, { 93, 6 }, { 94, 6 },
			{ 95, 5 }, { 96, 6 }, { 97, 6 }, { 98, 5 }, { 99, 4 },
			{ 305, 5 }, { 306, 5 }, { 307, 6 }, { 308, 6 }, { 309, 5 }, { 310, 5 }, { 311, 6 }, { 312, 6 },
			{ 313, 5 }, { 314, 6 }, { 315, 6 }, { 320, 5 },
		};

		constexpr Bits type_bits = make_bits(types);
		constexpr Bits target_bits = make_bits(targets);
		constexpr Bits image_bits = make_bits(images);
		constexpr Bits internal_bits = make_bits(internals);

	} // namespace SpirvOpcodes

	bool ShaderSpirv::is_type_opcode(uint32_t opcode) { return SpirvOpcodes::type_bits.get(opcode); }
	bool ShaderSpirv::is_target_opcode(uint32_t opcode) { return SpirvOpcodes::target_bits.get(opcode); }
	bool ShaderSpirv::is_array_opcode(uint32_t opcode) { return SpirvOpcodes::contains(SpirvOpcodes::arrays, opcode); }
	bool ShaderSpirv::is_unary_opcode(uint32_t opcode) { return SpirvOpcodes::contains(SpirvOpcodes::unaries, opcode); }
	bool ShaderSpirv::is_binary_opcode(uint32_t opcode) { return SpirvOpcodes::contains(SpirvOpcodes::binaries, opcode); }
	bool ShaderSpirv::is_image_opcode(uint32_t opcode) { return SpirvOpcodes::image_bits.get(opcode); }
	bool ShaderSpirv::is_internal_opcode(uint32_t opcode) { return SpirvOpcodes::internal_bits.get(opcode); }
	bool ShaderSpirv::is_branch_opcode(uint32_t opcode) { return SpirvOpcodes::contains(SpirvOpcodes::branches, opcode); }

	uint32_t ShaderSpirv::get_first_argument(uint32_t opcode) {
		if(SpirvOpcodes::contains(SpirvOpcodes::group_operations, opcode)) return 5;
		if(SpirvOpcodes::contains(SpirvOpcodes::groups, opcode)) return 4;
		if(is_target_opcode(opcode)) return 3;
		return 1;
	}

	uint32_t ShaderSpirv::get_operands_argument(uint32_t opcode) {
		for(const SpirvOpcodes::Operands &operand : SpirvOpcodes::operands) {
			if(operand.opcode == opcode) return operand.index;
		}
		return Maxu32;
	}

} // namespace Pelk
