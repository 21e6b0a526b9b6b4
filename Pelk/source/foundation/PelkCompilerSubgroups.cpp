// The subgroup built-in functions: one table row per vote, ballot, shuffle
// and quad function, and the arithmetic names made of an infix (the group
// operation) and an operation word (the instruction by the value's format).
// Every instruction runs at Subgroup scope.
#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerSubgroups {

		// Selects the result type id in parse_subgroup_function. ResultValue leaves call.type in
		// place, while the other three replace it with b32, u32v4 or u32 whatever the argument's
		// type is.
		enum Result : uint8_t {
			ResultValue = 0,			// the value's type
			ResultBool,
			ResultBallot,				// u32v4
			ResultUInt,
		};

		// what the second argument is
		enum Second : uint8_t {
			SecondNone = 0,
			// Converted to u32 by to_unsigned, so an i32 index is accepted too.
			SecondIndex,				// an unsigned scalar
			// Converted like an index, then looked up in constants; a value known only at run time
			// is refused.
			SecondConstant,				// an unsigned constant
		};

		// One row describes a whole instruction. The operands are laid out as scope, operation,
		// the call's arguments, direction, and the two optional ones are left out when they hold
		// Maxu32.
		struct Subgroup {
			const char *name;
			uint32_t arguments;
			uint32_t opcode;
			Result result;
			uint32_t capability;
			// Zero cannot mean "none" here because SpvGroupOperationReduce is itself 0, and the
			// same holds for direction, where 0 is the horizontal swap.
			uint32_t operation;			// the group operation before the value (Maxu32: none)
			uint32_t direction;			// the quad swap direction after it (Maxu32: none)
			Second second;
		};

		const Subgroup subgroups[] = {
			{ "subgroupElect", 0, SpvOpGroupNonUniformElect, ResultBool, SpvCapabilityGroupNonUniform, Maxu32, Maxu32, SecondNone },
			{ "subgroupAll", 1, SpvOpGroupNonUniformAll, ResultBool, SpvCapabilityGroupNonUniformVote, Maxu32, Maxu32, SecondNone },
			{ "subgroupAny", 1, SpvOpGroupNonUniformAny, ResultBool, SpvCapabilityGroupNonUniformVote, Maxu32, Maxu32, SecondNone },
			{ "subgroupAllEqual", 1, SpvOpGroupNonUniformAllEqual, ResultBool, SpvCapabilityGroupNonUniformVote, Maxu32, Maxu32, SecondNone },
			{ "subgroupBroadcast", 2, SpvOpGroupNonUniformBroadcast, ResultValue, SpvCapabilityGroupNonUniformBallot, Maxu32, Maxu32, SecondConstant },
			{ "subgroupBroadcastFirst", 1, SpvOpGroupNonUniformBroadcastFirst, ResultValue, SpvCapabilityGroupNonUniformBallot, Maxu32, Maxu32, SecondNone },
			{ "subgroupBallot", 1, SpvOpGroupNonUniformBallot, ResultBallot, SpvCapabilityGroupNonUniformBallot, Maxu32, Maxu32, SecondNone },
			{ "subgroupInverseBallot", 1, SpvOpGroupNonUniformInverseBallot, ResultBool, SpvCapabilityGroupNonUniformBallot, Maxu32, Maxu32, SecondNone },
			{ "subgroupBallotBitExtract", 2, SpvOpGroupNonUniformBallotBitExtract, ResultBool, SpvCapabilityGroupNonUniformBallot, Maxu32, Maxu32, SecondIndex },
			{ "subgroupBallotBitCount", 1, SpvOpGroupNonUniformBallotBitCount, ResultUInt, SpvCapabilityGroupNonUniformBallot, SpvGroupOperationReduce, Maxu32, SecondNone },
			{ "subgroupBallotInclusiveBitCount", 1, SpvOpGroupNonUniformBallotBitCount, ResultUInt, SpvCapabilityGroupNonUniformBallot, SpvGroupOperationInclusiveScan, Maxu32, SecondNone },
			{ "subgroupBallotExclusiveBitCount", 1, SpvOpGroupNonUniformBallotBitCount, ResultUInt, SpvCapabilityGroupNonUniformBallot, SpvGroupOperationExclusiveScan, Maxu32, SecondNone },
			{ "subgroupBallotFindLSB", 1, SpvOpGroupNonUniformBallotFindLSB, ResultUInt, SpvCapabilityGroupNonUniformBallot, Maxu32, Maxu32, SecondNone },
			{ "subgroupBallotFindMSB", 1, SpvOpGroupNonUniformBallotFindMSB, ResultUInt, SpvCapabilityGroupNonUniformBallot, Maxu32, Maxu32, SecondNone },
			{ "subgroupShuffle", 2, SpvOpGroupNonUniformShuffle, ResultValue, SpvCapabilityGroupNonUniformShuffle, Maxu32, Maxu32, SecondIndex },
			{ "subgroupShuffleXor", 2, SpvOpGroupNonUniformShuffleXor, ResultValue, SpvCapabilityGroupNonUniformShuffle, Maxu32, Maxu32, SecondIndex },
			{ "subgroupShuffleUp", 2, SpvOpGroupNonUniformShuffleUp, ResultValue, SpvCapabilityGroupNonUniformShuffleRelative, Maxu32, Maxu32, SecondIndex },
			{ "subgroupShuffleDown", 2, SpvOpGroupNonUniformShuffleDown, ResultValue, SpvCapabilityGroupNonUniformShuffleRelative, Maxu32, Maxu32, SecondIndex },
			{ "subgroupQuadBroadcast", 2, SpvOpGroupNonUniformQuadBroadcast, ResultValue, SpvCapabilityGroupNonUniformQuad, Maxu32, Maxu32, SecondConstant },
			{ "subgroupQuadSwapHorizontal", 1, SpvOpGroupNonUniformQuadSwap, ResultValue, SpvCapabilityGroupNonUniformQuad, Maxu32, 0, SecondNone },
			{ "subgroupQuadSwapVertical", 1, SpvOpGroupNonUniformQuadSwap, ResultValue, SpvCapabilityGroupNonUniformQuad, Maxu32, 1, SecondNone },
			{ "subgroupQuadSwapDiagonal", 1, SpvOpGroupNonUniformQuadSwap, ResultValue, SpvCapabilityGroupNonUniformQuad, Maxu32, 2, SecondNone },
		};

		// the arithmetic infixes, the longest first of those sharing a beginning
		struct Infix {
			// A row counts only when the text behind the infix is exactly an operation word. The
			// empty infix therefore takes subgroupAdd but not subgroupInclusiveAdd, whose
			// remainder "InclusiveAdd" is no operation.
			const char *infix;
			// The second argument depends on the row: a u32v4 ballot for the Partitioned infixes,
			// a constant cluster size for Clustered.
			uint32_t arguments;
			uint32_t operation;
			uint32_t capability;
		};
		const Infix infixes[] = {
			{ "PartitionedInclusive", 2, SpvGroupOperationPartitionedInclusiveScanNV, SpvCapabilityGroupNonUniformPartitionedNV },
			{ "PartitionedExclusive", 2, SpvGroupOperationPartitionedExclusiveScanNV, SpvCapabilityGroupNonUniformPartitionedNV },
			{ "Partitioned", 2, SpvGroupOperationPartitionedReduceNV, SpvCapabilityGroupNonUniformPartitionedNV },
			{ "Inclusive", 1, SpvGroupOperationInclusiveScan, SpvCapabilityGroupNonUniformArithmetic },
			{ "Exclusive", 1, SpvGroupOperationExclusiveScan, SpvCapabilityGroupNonUniformArithmetic },
			{ "Clustered", 2, SpvGroupOperationClusteredReduce, SpvCapabilityGroupNonUniformClustered },
			{ "", 1, SpvGroupOperationReduce, SpvCapabilityGroupNonUniformArithmetic },
		};

		// the instructions of an operation word by format (0: none)
		struct Operation {
			// Add and Mul share one integer instruction for both signs, as two's complement gives
			// the same bits; Min and Max need separate ones because the order differs. The bitwise
			// words have no float form, and the numeric words no bool form.
			const char *operation;
			uint32_t float_opcode;
			uint32_t signed_opcode;
			uint32_t unsigned_opcode;
			uint32_t bool_opcode;
		};
		const Operation operations[] = {
			{ "Add", SpvOpGroupNonUniformFAdd, SpvOpGroupNonUniformIAdd, SpvOpGroupNonUniformIAdd, 0 },
			{ "Mul", SpvOpGroupNonUniformFMul, SpvOpGroupNonUniformIMul, SpvOpGroupNonUniformIMul, 0 },
			{ "Min", SpvOpGroupNonUniformFMin, SpvOpGroupNonUniformSMin, SpvOpGroupNonUniformUMin, 0 },
			{ "Max", SpvOpGroupNonUniformFMax, SpvOpGroupNonUniformSMax, SpvOpGroupNonUniformUMax, 0 },
			{ "And", 0, SpvOpGroupNonUniformBitwiseAnd, SpvOpGroupNonUniformBitwiseAnd, SpvOpGroupNonUniformLogicalAnd },
			{ "Or", 0, SpvOpGroupNonUniformBitwiseOr, SpvOpGroupNonUniformBitwiseOr, SpvOpGroupNonUniformLogicalOr },
			{ "Xor", 0, SpvOpGroupNonUniformBitwiseXor, SpvOpGroupNonUniformBitwiseXor, SpvOpGroupNonUniformLogicalXor },
		};

		using F = Compiler::Flags;

		// a scalar or a vector of numbers or bools
		bool is_plain(uint64_t flags) {
			// The component count is not looked at, so callers that need a scalar test it
			// themselves, as to_unsigned does.
			return (flags & F::FlagFormat) && !(flags & (F::FlagMatrix | F::FlagArray | F::FlagStructure | F::FlagTensor | F::FlagImage | F::FlagImageBuffer));
		}

	} // namespace CompilerSubgroups

	// Returns the result id of the added instruction, or NotInternal when the name lacks the
	// prefix or fits neither the table nor the arithmetic pattern. A name that fits with the wrong
	// arguments is an error instead. The fixed table is searched before the arithmetic names are
	// taken apart.
	uint32_t Compiler::parse_subgroup_function(InternalCall &call, Function &function) {
		using namespace CompilerSubgroups;
		const char *name = call.name.get();
		if(strncmp(name, "subgroup", 8) != 0) return NotInternal;
		uint32_t n = call.size();
		Array<uint32_t> &A = call.arguments;
		// No caller returns after it: the checks count on Parser::error not coming back, since
		// A[1] is used right after the argument count is tested.
		auto unknown = [&]() { Parser::error("unknown internal function %s with %u arguments\n", name, n); };
		// SPIR-V takes the scope as the id of a constant, not as a literal number, so it has to be
		// added as a u32 constant first.
		uint32_t scope = add_constant("u32", (uint64_t)SpvScopeSubgroup);
		uint32_t u32 = add_type("u32", Maxu32, nullptr);
		uint32_t ballot = add_type("u32v4", Maxu32, nullptr);
		// Takes the argument by reference and overwrites it with the cast's id, so the entry in
		// call.arguments changes and the operands appended later carry the u32 value. Vectors and
		// integers of other widths are refused, not converted.
		auto to_unsigned = [&](uint32_t &argument) {
			uint64_t f = get_target_flags(argument);
			if(!(f & FlagInteger) || !is_plain(f) || get_target_components(argument) != 1 || !(f & Flag32Bit)) unknown();
			if(get_target_type(argument) != u32) argument = add_cast_opcodes(function, get_target_flags(u32), argument);
		};
		// Runs before any name is matched, so a matrix, array, structure or image argument is an
		// error for every name beginning with "subgroup".
		for(uint32_t i = 0; i < n; i++) {
			if(!is_plain(get_target_flags(A[i]))) unknown();
		}
		uint64_t flags = call.flags;

		for(const Subgroup &subgroup : subgroups) {
			if(call.name != subgroup.name) continue;
			if(n != subgroup.arguments) unknown();
			// the value each instruction takes
			bool is_bool = (flags & FlagBool) && get_target_components(A[0]) == 1;
			// Only instructions with a fixed argument type are tested here. Broadcasts, shuffles,
			// quad functions and subgroupAllEqual take any plain value and fall to the default.
			switch(subgroup.opcode) {
				case SpvOpGroupNonUniformElect: break;
				case SpvOpGroupNonUniformAll: case SpvOpGroupNonUniformAny: case SpvOpGroupNonUniformBallot:
					if(!is_bool) unknown();
					break;
				case SpvOpGroupNonUniformInverseBallot: case SpvOpGroupNonUniformBallotBitExtract: case SpvOpGroupNonUniformBallotBitCount:
				case SpvOpGroupNonUniformBallotFindLSB: case SpvOpGroupNonUniformBallotFindMSB:
					// Compares type ids, so only u32v4 itself passes; a signed four-component
					// vector is not converted.
					if(get_target_type(A[0]) != ballot) unknown();
					break;
				default:
					break;
			}
			if(subgroup.second == SecondIndex) to_unsigned(A[1]);
			if(subgroup.second == SecondConstant) {
				to_unsigned(A[1]);
				// The lookup uses the id left by to_unsigned, the one that becomes the operand. A
				// constant that needed a cast passes only if the cast's result is itself in
				// constants.
				if(!constants.find(A[1])) unknown();
			}
			capabilities.append(SpvCapabilityGroupNonUniform);
			capabilities.append(subgroup.capability);
			uint32_t type = call.type;
			if(subgroup.result == ResultBool) type = add_type("b32", Maxu32, nullptr);
			else if(subgroup.result == ResultBallot) type = ballot;
			else if(subgroup.result == ResultUInt) type = u32;
			Array<uint32_t> operands = { scope };
			// The group operation is a literal in the instruction, so the number goes in directly,
			// whereas the direction further down must be a constant's id.
			// subgroupBallotInclusiveBitCount(b) gives scope, InclusiveScan, b;
			// subgroupQuadSwapVertical(v) gives scope, v, the id of constant 1.
			if(subgroup.operation != Maxu32) operands.append(subgroup.operation);
			operands.append(A);
			if(subgroup.direction != Maxu32) operands.append(add_constant("u32", (uint64_t)subgroup.direction));
			return add_result_opcode(function, subgroup.opcode, type, operands);
		}

		// arithmetic: "subgroup", an infix, an operation
		const char *rest = name + 8;
		// For subgroupInclusiveAdd the remainder is "InclusiveAdd": the "Inclusive" row matches
		// with length 9, and "Add" behind it selects the operation row.
		for(const Infix &infix : infixes) {
			size_t length = strlen(infix.infix);
			if(strncmp(rest, infix.infix, length) != 0) continue;
			const Operation *operation = nullptr;
			for(const Operation &row : operations) {
				if(strcmp(rest + length, row.operation) == 0) operation = &row;
			}
			// A matching infix without a known operation behind it is not yet an error; later
			// rows, down to the empty infix, still get their turn.
			if(operation == nullptr) continue;
			if(n != infix.arguments) unknown();
			uint32_t opcode = (flags & FlagFloat) ? operation->float_opcode : (flags & FlagSInt) ? operation->signed_opcode :
				(flags & FlagUInt) ? operation->unsigned_opcode : (flags & FlagBool) ? operation->bool_opcode : 0;
			// Catches operations without a form for the format, such as subgroupAnd on floats or
			// subgroupAdd on bools.
			if(opcode == 0) unknown();
			if(infix.operation == SpvGroupOperationClusteredReduce) {
				// a constant power of two
				to_unsigned(A[1]);
				auto size = constants.find(A[1]);
				// An id that is no constant becomes 0 and is refused together with a real zero.
				uint64_t value = (size) ? size->data.getu64(0) : 0;
				// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0 and
				// passes, 6 & 5 is 4 and is refused.
				if(value == 0 || (value & (value - 1))) unknown();
			} else if(n == 2 && get_target_type(A[1]) != ballot) {
				// Only the Partitioned infixes get here, with a second argument that is not
				// exactly u32v4.
				unknown();
			}
			capabilities.append(SpvCapabilityGroupNonUniform);
			capabilities.append(infix.capability);
			Array<uint32_t> operands = { scope, infix.operation };
			operands.append(A);
			return add_result_opcode(function, opcode, call.type, operands);
		}
		return NotInternal;
	}

} // namespace Pelk
