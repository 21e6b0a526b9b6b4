// The built-in functions of the language compiled straight to instructions:
// the name set, the collection of the arguments (pointers where a function
// writes or addresses its argument), the order in which the families are
// tried, nonuniformEXT, the geometry-stage emits and the functions of one
// instruction each (matrices, bit casts, relational, bit-field, derivative
// and the older ballot and vote functions).
#include <cstdio>

#include <spirv/unified1/spirv.h>

#include <format/PelkParser.h>

#include "PelkCompiler.h"

namespace Pelk {

	namespace CompilerInternal {

		// A name shorter than the prefix doesn't match, because strncmp stops at its terminator.
		bool starts_with(const char *name, const char *prefix) {
			return strncmp(name, prefix, strlen(prefix)) == 0;
		}

		// the functions with no other name rule than their own
		const char *const names[] = {
			"outerProduct", "transpose",
			"texture", "textureOffset", "textureLod", "textureLodOffset", "textureGrad", "textureGradOffset", "textureProj", "textureProjOffset",
			"textureProjLod", "textureProjLodOffset", "textureProjGrad", "textureProjGradOffset", "textureGather", "textureGatherOffset", "textureGatherOffsets",
			"sparseTexture", "sparseTextureOffset", "sparseTextureLod", "sparseTextureLodOffset", "sparseTextureGrad", "sparseTextureGradOffset",
			"sparseTextureProj", "sparseTextureProjOffset", "sparseTextureProjLod", "sparseTextureProjLodOffset", "sparseTextureProjGrad",
			"sparseTextureProjGradOffset", "sparseTextureGather", "sparseTextureGatherOffset", "sparseTextureGatherOffsets", "sparseTexelsResident",
			"texelFetch", "texelFetchOffset", "sparseTexelFetch", "sparseTexelFetchOffset", "imageLoad", "imageStore", "imageSize", "textureSize", "textureSamples",
			"floatBitsToInt", "floatBitsToUint", "intBitsToFloat", "uintBitsToFloat", "doubleBitsToInt64", "doubleBitsToUint64", "int64BitsToDouble", "uint64BitsToDouble",
			"mod", "dot", "lessThan", "lessThanEqual", "greaterThan", "greaterThanEqual", "equal", "notEqual", "any", "all", "isnan", "isinf", "not",
			"bitfieldExtract", "bitfieldInsert", "bitfieldReverse", "bitCount",
			"dFdx", "dFdy", "fwidth", "dFdxFine", "dFdyFine", "fwidthFine", "dFdxCoarse", "dFdyCoarse", "fwidthCoarse",
			"EmitVertex", "EndPrimitive", "EmitStreamVertex", "EndStreamPrimitive",
			"barrier", "memoryBarrier", "memoryBarrierBuffer", "memoryBarrierShared", "memoryBarrierImage", "groupMemoryBarrier", "subgroupBarrier",
			"subgroupMemoryBarrier", "subgroupMemoryBarrierBuffer", "subgroupMemoryBarrierShared", "subgroupMemoryBarrierImage",
			"sampler2D", "sampler2DMS", "sampler3D", "samplerCube", "sampler2DArray", "sampler2DMSArray", "samplerCubeArray", "sampler2DArrayShadow",
			"samplerCubeArrayShadow", "sampler2DShadow", "samplerCubeShadow",
			"imageAtomicIncrement", "imageAtomicDecrement", "imageAtomicAdd", "imageAtomicSub", "imageAtomicMin", "imageAtomicMax", "imageAtomicAnd",
			"imageAtomicOr", "imageAtomicXor", "imageAtomicExchange", "imageAtomicCompSwap",
			"atomicLoad", "atomicStore", "atomicIncrement", "atomicDecrement", "atomicAdd", "atomicSub", "atomicMin", "atomicMax", "atomicAnd", "atomicOr",
			"atomicXor", "atomicExchange", "atomicCompSwap",
			"subgroupElect", "subgroupAll", "subgroupAny", "subgroupAllEqual", "subgroupBroadcast", "subgroupBroadcastFirst", "subgroupBallot",
			"subgroupInverseBallot", "subgroupBallotBitExtract", "subgroupBallotBitCount", "subgroupBallotInclusiveBitCount", "subgroupBallotExclusiveBitCount",
			"subgroupBallotFindLSB", "subgroupBallotFindMSB", "subgroupShuffle", "subgroupShuffleXor", "subgroupShuffleUp", "subgroupShuffleDown",
			"subgroupQuadBroadcast", "subgroupQuadSwapHorizontal", "subgroupQuadSwapVertical", "subgroupQuadSwapDiagonal",
			"ballot", "readInvocation", "readFirstInvocation", "anyInvocation", "allInvocations", "allInvocationsEqual",
			"traceRayEXT", "reportIntersectionEXT", "ignoreIntersectionEXT", "terminateRayEXT", "executeCallableEXT", "accelerationStructureEXT",
			"EmitMeshTasksEXT", "SetMeshOutputsEXT",
			"rayQueryInitializeEXT", "rayQueryTerminateEXT", "rayQueryGenerateIntersectionEXT", "rayQueryConfirmIntersectionEXT", "rayQueryProceedEXT",
			"rayQueryGetIntersectionTypeEXT", "rayQueryGetRayTMinEXT", "rayQueryGetRayFlagsEXT", "rayQueryGetIntersectionTEXT",
			"rayQueryGetIntersectionInstanceCustomIndexEXT", "rayQueryGetIntersectionInstanceIdEXT",
			"rayQueryGetIntersectionInstanceShaderBindingTableRecordOffsetEXT", "rayQueryGetIntersectionGeometryIndexEXT",
			"rayQueryGetIntersectionPrimitiveIndexEXT", "rayQueryGetIntersectionBarycentricsEXT", "rayQueryGetIntersectionFrontFaceEXT",
			"rayQueryGetIntersectionCandidateAABBOpaqueEXT", "rayQueryGetIntersectionObjectRayDirectionEXT", "rayQueryGetIntersectionObjectRayOriginEXT",
			"rayQueryGetWorldRayDirectionEXT", "rayQueryGetWorldRayOriginEXT", "rayQueryGetIntersectionObjectToWorldEXT",
			"rayQueryGetIntersectionWorldToObjectEXT",
			"coopMatLoad", "coopMatStore", "coopMatMulAdd", "nonuniformEXT",
		};

		// the subgroup arithmetic names: "subgroup", an infix and an operation
		const char *const arithmetic_infixes[] = { "", "Inclusive", "Exclusive", "Clustered", "Partitioned", "PartitionedInclusive", "PartitionedExclusive" };
		// The order of the operations and of the infixes only sets the order in which the names
		// are made, since each name carries its meaning in its own text.
		const char *const arithmetic_operations[] = { "Add", "Mul", "Min", "Max", "And", "Or", "Xor" };
		// Seven infixes times seven operations, 49 names. Change it together with the two arrays:
		// the constructor below fills names without checking i against this count.
		constexpr uint32_t num_arithmetic = 7 * 7;

		// A row holds 40 characters. The longest names, such as "subgroupPartitionedExclusiveAdd",
		// take 31 and a terminator. A longer infix or operation would be cut by snprintf without
		// an error, and its name would then not match.
		struct ArithmeticNames {
			char names[num_arithmetic][40];
			ArithmeticNames() {
				uint32_t i = 0;
				for(const char *infix : arithmetic_infixes) {
					for(const char *operation : arithmetic_operations) snprintf(names[i++], sizeof(names[0]), "subgroup%s%s", infix, operation);
				}
			}
		};

		// The static is built on the first call and stays until the program ends, so pointers to
		// its rows remain valid after create_internal_functions has run.
		const ArithmeticNames &get_arithmetic_names() {
			static const ArithmeticNames names;
			return names;
		}

		// Must stay above the longest argument list. traceRay has its payload at index 10, so it
		// needs at least 11.
		constexpr uint32_t max_arguments = 16;

		// the functions of one instruction, by exact name and argument count
		enum Rule : uint8_t {
			RuleOuterProduct = 0,
			RuleTranspose,
			RuleBitcast,			// to the kind, from the other kind of the width
			RuleMod,
			RuleDot,
			RuleAnyAll,
			RuleClassify,			// isnan, isinf
			RuleEqual,				// equal, notEqual
			RuleCompare,			// the ordered comparisons
			RuleNot,
			RuleBitfield,			// bitfieldInsert, bitfieldExtract, bitfieldReverse
			RuleBitCount,
			RuleDerivative,
			RuleResident,
			RuleBallot,
			RuleRead,				// readInvocation, readFirstInvocation
			RuleVote,
		};

		// One row of the table that parse_scalar_function searches. A zero opcode means there is
		// no instruction for that format. Zero is OpNop in SPIR-V, so it can't be mistaken for a
		// real choice.
		struct Scalar {
			const char *name;
			uint32_t arguments;
			Rule rule;
			// Rules that don't choose by format, such as RuleAnyAll or RuleNot, keep their
			// instruction here and read it whatever the format of the argument.
			uint32_t float_opcode;		// or the one instruction
			uint32_t signed_opcode;
			uint32_t unsigned_opcode;
			// A single format flag: parse_scalar_function puts it in place of the argument's
			// format bits and keeps the width and the component count.
			uint64_t kind;				// bit casts: the result's format; the width they take
			uint64_t width;
		};

		using F = Compiler::Flags;
		// A row is found by name and argument count together, so a name could have several rows
		// with different counts. A new row also needs its name in names above, which is what
		// create_internal_functions registers.
		const Scalar scalars[] = {
			{ "outerProduct", 2, RuleOuterProduct, SpvOpOuterProduct, 0, 0, 0, 0 },
			{ "transpose", 1, RuleTranspose, SpvOpTranspose, 0, 0, 0, 0 },
			{ "floatBitsToInt", 1, RuleBitcast, SpvOpBitcast, 0, 0, F::FlagSInt, F::Flag32Bit },
			{ "floatBitsToUint", 1, RuleBitcast, SpvOpBitcast, 0, 0, F::FlagUInt, F::Flag32Bit },
			{ "intBitsToFloat", 1, RuleBitcast, SpvOpBitcast, 0, 0, F::FlagFloat, F::Flag32Bit },
			{ "uintBitsToFloat", 1, RuleBitcast, SpvOpBitcast, 0, 0, F::FlagFloat, F::Flag32Bit },
			{ "doubleBitsToInt64", 1, RuleBitcast, SpvOpBitcast, 0, 0, F::FlagSInt, F::Flag64Bit },
			{ "doubleBitsToUint64", 1, RuleBitcast, SpvOpBitcast, 0, 0, F::FlagUInt, F::Flag64Bit },
			{ "int64BitsToDouble", 1, RuleBitcast, SpvOpBitcast, 0, 0, F::FlagFloat, F::Flag64Bit },
			{ "uint64BitsToDouble", 1, RuleBitcast, SpvOpBitcast, 0, 0, F::FlagFloat, F::Flag64Bit },
			{ "mod", 2, RuleMod, SpvOpFMod, SpvOpSMod, SpvOpUMod, 0, 0 },
			{ "dot", 2, RuleDot, SpvOpDot, 0, 0, 0, 0 },
			{ "any", 1, RuleAnyAll, SpvOpAny, 0, 0, 0, 0 },
			{ "all", 1, RuleAnyAll, SpvOpAll, 0, 0, 0, 0 },
			{ "isnan", 1, RuleClassify, SpvOpIsNan, 0, 0, 0, 0 },
			{ "isinf", 1, RuleClassify, SpvOpIsInf, 0, 0, 0, 0 },
			{ "equal", 2, RuleEqual, SpvOpFOrdEqual, SpvOpIEqual, SpvOpIEqual, 0, 0 },
			{ "notEqual", 2, RuleEqual, SpvOpFOrdNotEqual, SpvOpINotEqual, SpvOpINotEqual, 0, 0 },
			{ "lessThan", 2, RuleCompare, SpvOpFOrdLessThan, SpvOpSLessThan, SpvOpULessThan, 0, 0 },
			{ "greaterThan", 2, RuleCompare, SpvOpFOrdGreaterThan, SpvOpSGreaterThan, SpvOpUGreaterThan, 0, 0 },
			{ "lessThanEqual", 2, RuleCompare, SpvOpFOrdLessThanEqual, SpvOpSLessThanEqual, SpvOpULessThanEqual, 0, 0 },
			{ "greaterThanEqual", 2, RuleCompare, SpvOpFOrdGreaterThanEqual, SpvOpSGreaterThanEqual, SpvOpUGreaterThanEqual, 0, 0 },
			{ "not", 1, RuleNot, SpvOpLogicalNot, 0, 0, 0, 0 },
			{ "bitfieldInsert", 4, RuleBitfield, 0, SpvOpBitFieldInsert, SpvOpBitFieldInsert, 0, 0 },
			{ "bitfieldExtract", 3, RuleBitfield, 0, SpvOpBitFieldSExtract, SpvOpBitFieldUExtract, 0, 0 },
			{ "bitfieldReverse", 1, RuleBitfield, 0, SpvOpBitReverse, SpvOpBitReverse, 0, 0 },
			{ "bitCount", 1, RuleBitCount, 0, SpvOpBitCount, SpvOpBitCount, 0, 0 },
			{ "dFdx", 1, RuleDerivative, SpvOpDPdx, 0, 0, 0, 0 },
			{ "dFdy", 1, RuleDerivative, SpvOpDPdy, 0, 0, 0, 0 },
			{ "fwidth", 1, RuleDerivative, SpvOpFwidth, 0, 0, 0, 0 },
			{ "dFdxFine", 1, RuleDerivative, SpvOpDPdxFine, 0, 0, 0, 0 },
			{ "dFdyFine", 1, RuleDerivative, SpvOpDPdyFine, 0, 0, 0, 0 },
			{ "fwidthFine", 1, RuleDerivative, SpvOpFwidthFine, 0, 0, 0, 0 },
			{ "dFdxCoarse", 1, RuleDerivative, SpvOpDPdxCoarse, 0, 0, 0, 0 },
			{ "dFdyCoarse", 1, RuleDerivative, SpvOpDPdyCoarse, 0, 0, 0, 0 },
			{ "fwidthCoarse", 1, RuleDerivative, SpvOpFwidthCoarse, 0, 0, 0, 0 },
			{ "sparseTexelsResident", 1, RuleResident, SpvOpImageSparseTexelsResident, 0, 0, 0, 0 },
			{ "ballot", 1, RuleBallot, SpvOpSubgroupBallotKHR, 0, 0, 0, 0 },
			{ "readInvocation", 2, RuleRead, SpvOpSubgroupReadInvocationKHR, 0, 0, 0, 0 },
			{ "readFirstInvocation", 1, RuleRead, SpvOpSubgroupFirstInvocationKHR, 0, 0, 0, 0 },
			{ "anyInvocation", 1, RuleVote, SpvOpSubgroupAnyKHR, 0, 0, 0, 0 },
			{ "allInvocations", 1, RuleVote, SpvOpSubgroupAllKHR, 0, 0, 0, 0 },
			{ "allInvocationsEqual", 1, RuleVote, SpvOpSubgroupAllEqualKHR, 0, 0, 0, 0 },
		};

		// a scalar or a vector of numbers or bools
		bool is_plain(uint64_t flags) {
			// At least one format bit has to be set, so a type without a number or bool format
			// fails too. Matrices are not plain, and transpose therefore needs an exception in
			// parse_scalar_function.
			return (flags & F::FlagFormat) && !(flags & (F::FlagMatrix | F::FlagArray | F::FlagStructure | F::FlagTensor | F::FlagImage | F::FlagImageBuffer));
		}

		bool is_vector(uint64_t flags) { return is_plain(flags) && (flags & F::FlagVector); }

	} // namespace CompilerInternal

	/*****************************************************************************\
	 *
	 * Shared routines
	 *
	\*****************************************************************************/

	void Compiler::create_internal_functions() {
		using namespace CompilerInternal;
		// The names are registered whatever the execution model. Whether a function exists in the
		// current stage and for its arguments is decided later, in parse_internal_function and the
		// families it calls.
		for(const char *name : names) internal_functions.append(name);
		for(const char *name : get_arithmetic_names().names) internal_functions.append(name);
	}

	// Emits an instruction that has a result: SPIR-V puts the result type first, then the result
	// id, then the operands. The id is taken from num_targets and registered with its type, so
	// that later code can ask for its type and flags. Instructions without a result, such as
	// OpEmitVertex, must go through add_opcode instead.
	uint32_t Compiler::add_result_opcode(Function &function, uint32_t opcode, uint32_t type, const Array<uint32_t> &operands) {
		uint32_t id = num_targets++;
		add_opcode(function, opcode, { type, id }, operands);
		add_target(id, type, Maxu32);
		return id;
	}

	// Finds the format by walking the emitted words instruction by instruction. The first word of
	// each holds its length and opcode, and the length leads to the next one. The result is Maxu32
	// when no matching image type is found.
	uint32_t Compiler::get_image_format(uint32_t type) const {
		for(uint32_t i = 0; i < opcodes.size();) {
			uint32_t size = get_size(opcodes[i]);
			// A zero length would leave i where it is and the loop would never end.
			if(size == 0) break;
			// OpTypeImage has 9 words without the optional access qualifier: the head, the result
			// id at 1, then sampled type, dimension, depth, arrayed, multisampled and sampled,
			// with the format at 8.
			if(get_opcode(opcodes[i]) == SpvOpTypeImage && size == 9 && opcodes[i + 1] == type) return opcodes[i + 8];
			i += size;
		}
		return Maxu32;
	}

	/*****************************************************************************\
	 *
	 * Arguments and dispatch
	 *
	\*****************************************************************************/

	uint32_t Compiler::parse_internal_function(const char *src, const String &name, Function &function, Scope *scope) {
		using namespace CompilerInternal;
		// Each return must be paired with leave_nesting, the early one for the cooperative
		// matrices included.
		enter_nesting();
		// These two get the raw argument text, so they must leave before the loop below reads it
		// as ordinary expressions. In other execution models they go through the loop like the
		// rest.
		if((name == "coopMatLoad" || name == "coopMatStore") && execution_model == SpvExecutionModelGLCompute) {
			uint32_t ret = parse_cooperative_function(src, name, function, scope);
			leave_nesting();
			return ret;
		}

		// the pointer argument by the name's prefix
		const char *n = name.get();
		// position is the index of the pointer argument and storage the class its variable must
		// have. Maxu32 stands for none in both, and no argument index reaches it.
		uint32_t position = Maxu32, storage = Maxu32;
		bool write = false, last = false;
		// The number of arguments before the texel varies here, so its place is found while
		// reading and not by an index. sparseTexelsResident doesn't match either prefix and takes
		// its argument by value.
		if(starts_with(n, "sparseTexture") || starts_with(n, "sparseTexelFetch")) {
			last = true;
			write = true;
		} else if(starts_with(n, "imageAtomic") || name == "atomicLoad") {
			// atomicLoad has to be tested before the "atomic" prefix below, which would match it
			// too and set write for a function that just reads.
			position = 0;
		} else if(starts_with(n, "atomic")) {
			position = 0;
			write = true;
		} else if(starts_with(n, "traceRay")) {
			// The eleventh argument. It is written in the source as a location number, and storage
			// makes the loop look up the variable that has this location.
			position = 10;
			storage = SpvStorageClassRayPayloadKHR;
		} else if(starts_with(n, "executeCallable")) {
			position = 1;
			storage = SpvStorageClassCallableDataKHR;
		} else if(starts_with(n, "rayQuery")) {
			// The ray query object comes first in these functions and is passed by address.
			position = 0;
			write = true;
		}

		InternalCall call(name);
		const char *s = src;
		// Each turn starts at the beginning of one argument and appends one id to call.arguments.
		// Text that is empty or blank ends the loop at once and leaves a call without arguments.
		while(true) {
			s += skip_blanks(s);
			if(*s == 0) break;
			// Reached when 16 arguments are collected and more text follows. The count in the
			// message includes the one not yet read.
			if(call.size() >= max_arguments) Parser::error("unknown internal function %s with %u arguments\n", n, call.size() + 1);
			bool pointer = (call.size() == position);
			if(last) {
				// the texel out-argument of the sparse functions is the last one
				String text;
				// This only looks ahead: s stays where it is, so the argument is still parsed
				// below. For (s, uv, lod, texel) the scan stops at a comma three times and at the
				// end of the text for texel, which becomes the pointer.
				const char *end = s + read_expression(s, text, ",");
				end += skip_blanks(end);
				pointer = (*end == 0);
			}
			if(pointer && storage != Maxu32) {
				// the payload or callable data of the location
				String text;
				// The text is read whole and not evaluated, because the location has to be known
				// here as a plain decimal number.
				s += read_expression(s, text, ",");
				char *end = nullptr;
				unsigned long location = strtoul(text.get(), &end, 10);
				uint32_t target = Maxu32;
				// An empty text would also leave end at the terminator and give location 0, so its
				// size is tested as well. A name or a number with a suffix leaves characters
				// unread and ends in the error below.
				if(text.size() && end && *end == 0) {
					for(const Variable &variable : variables) {
						// Variables that belong to a function are passed over. The search doesn't
						// stop at a match, so if two variables shared a location the later one
						// would be taken.
						if(variable.storage != storage || variable.function != Maxu32) continue;
						auto decoration = variable.decorations.find((uint32_t)SpvDecorationLocation);
						if(decoration && decoration->data == location) target = variable.target;
					}
				}
				if(target == Maxu32) Parser::error("unknown reference for %s\n", n);
				// Set before the append, while size() is still the index this argument will get.
				call.pointer = call.size();
				call.arguments.append(target);
			} else if(pointer) {
				StringStack<64> variable;
				// A pointer argument must begin with a name, since a literal or a parenthesised
				// expression has no address. The text read on failure serves the message alone.
				uint32_t count = (Parser::isAlpha((uint8_t)*s) || *s == '_') ? Parser::readName(s, variable) : 0;
				if(count == 0) {
					String text;
					read_expression(s, text, ",");
					Parser::error("invalid pointer argument %s of %s\n", text.get(), n);
				}
				s += count;
				uint32_t target;
				// A name bound to a reference in this scope is resolved through that reference.
				// Other names are looked up as variables.
				if(get_reference(variable, scope) != Maxu32) {
					target = parse_reference(s, variable, function, scope, ModePointer, write);
				} else {
					// The flag is shared state of the compiler: it is cleared first so that an
					// earlier expression can't leave it set, and read after parse_variable to
					// learn that the name gave a value and no pointer. It is cleared again before
					// the error.
					variable_value = false;
					target = parse_variable(s, variable, function, scope, write);
					if(variable_value) {
						variable_value = false;
						Parser::error("invalid pointer argument %s of %s\n", variable.get(), n);
					}
				}
				call.pointer = call.size();
				call.arguments.append(target);
			} else {
				call.arguments.append(parse_expression(s, String(), function, scope));
			}
			// Whether the sampler is a shadow one is known only once the first argument is parsed,
			// so the rule changes here. A gather without comparison may end with a component, and
			// the texel is then not the last argument. It is at index 2 in (s, uv, texel,
			// component), and at 3 in the offset forms. Shadow gathers have no component and keep
			// the last-argument rule.
			if(last && call.size() == 1 && starts_with(n, "sparseTextureGather") && !(get_target_flags(call[0]) & FlagImageShadow)) {
				// GLSL's order: the texel before the optional component
				last = false;
				position = (name == "sparseTextureGather") ? 2 : 3;
			}
			s += skip_blanks(s);
			// After an argument there may be a comma or the end of the text. Anything else means
			// that the argument was not read to its end.
			if(*s == ',') s++;
			else if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
		}
		if(call.size()) {
			// The families get the type and flags of the first argument ready made. Without
			// arguments the defaults of InternalCall stay.
			call.type = get_target_type(call[0]);
			call.flags = get_target_flags(call[0]);
		}

		// the families in their order
		uint32_t ret = NotInternal;
		// ret carries three answers through the chain: NotInternal means that no family has taken
		// the call yet, Maxu32 that it was compiled and has no value, and anything else is the id
		// of the result. The first two must differ, or an emitted vertex would be offered to the
		// next families.
		if(name == "nonuniformEXT" && call.size() == 1) {
			uint32_t x = call[0];
			if((call.flags & FlagInteger) && is_plain(call.flags) && !(call.flags & FlagVector) && (call.flags & Flag32Bit)) {
				uint32_t i32 = add_type("i32", Maxu32, nullptr);
				// A signed index is copied and an unsigned one bit cast, so either way the result
				// is a new i32 id. The decoration then falls on this id and not on the argument's,
				// which other expressions may use.
				ret = add_result_opcode(function, (call.type == i32) ? SpvOpCopyObject : SpvOpBitcast, i32, { x });
			} else if(call.flags & FlagSampledImage) {
				// A sampled image gets no copy: its own id is returned and decorated.
				ret = x;
			} else {
				Parser::error("unknown arguments for %s\n", n);
			}
			// An id may already have decorations, and the new one is added to them.
			auto it = target_decorations.find(ret);
			if(!it) it = target_decorations.append(ret);
			it->data.append((uint32_t)SpvDecorationNonUniform, Maxu32);
			capabilities.append(SpvCapabilityShaderNonUniform);
		}
		if(ret == NotInternal) ret = parse_texture_function(call, function);
		// In other execution models the four names pass on to the families below, like any name
		// not yet taken.
		if(ret == NotInternal && execution_model == SpvExecutionModelGeometry) {
			uint32_t opcode = SpvOpNop;
			if(name == "EmitVertex" && call.size() == 0) opcode = SpvOpEmitVertex;
			else if(name == "EndPrimitive" && call.size() == 0) opcode = SpvOpEndPrimitive;
			else if(name == "EmitStreamVertex" && call.size() == 1) opcode = SpvOpEmitStreamVertex;
			else if(name == "EndStreamPrimitive" && call.size() == 1) opcode = SpvOpEndStreamPrimitive;
			// OpNop stands for no match, which includes a right name with a wrong number of
			// arguments.
			if(opcode != SpvOpNop) {
				if(call.size()) {
					// the stream is a constant integer
					if(!constants.find(call[0]) || !(call.flags & FlagInteger) || !is_plain(call.flags) || (call.flags & FlagVector)) {
						Parser::error("unknown internal function %s with %u arguments\n", n, call.size());
					}
					// Emits without a stream argument don't need this capability.
					capabilities.append(SpvCapabilityGeometryStreams);
					add_opcode(function, opcode, { call[0] });
				} else {
					add_opcode(function, opcode, {});
				}
				// These instructions have no result id, and Maxu32 also keeps the call from the
				// families that follow.
				ret = Maxu32;
			}
		}
		if(ret == NotInternal) ret = parse_atomic_function(call, function);
		if(ret == NotInternal) ret = parse_subgroup_function(call, function);
		if(ret == NotInternal) ret = parse_ray_function(call, function);
		if(ret == NotInternal) ret = parse_scalar_function(call, function);
		// Reached by a known name whose arguments or stage no family accepted.
		if(ret == NotInternal) Parser::error("unknown internal function %s with %u arguments\n", n, call.size());
		leave_nesting();
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Functions of one instruction
	 *
	\*****************************************************************************/

	uint32_t Compiler::parse_scalar_function(InternalCall &call, Function &function) {
		using namespace CompilerInternal;
		const Scalar *scalar = nullptr;
		for(const Scalar &row : scalars) {
			// The count is part of the match, so mod with three arguments finds no row and returns
			// NotInternal. Once a row is found, wrong types are an error here and the call isn't
			// passed on.
			if(row.arguments == call.size() && call.name == row.name) {
				scalar = &row;
				break;
			}
		}
		if(scalar == nullptr) return NotInternal;
		// Parser::error doesn't return, so the code after a refuse() can rely on the condition
		// that was tested.
		auto refuse = [&]() { Parser::error("unknown internal function %s with %u arguments\n", call.name.get(), call.size()); };
		// A reference, so the casts and expansions below replace the ids in the call itself and
		// the instruction at the end uses the new ones.
		Array<uint32_t> &A = call.arguments;
		uint32_t n = call.size();
		for(uint32_t i = 0; i < n; i++) {
			if(!is_plain(get_target_flags(A[i])) && !(scalar->rule == RuleTranspose && (get_target_flags(A[i]) & FlagMatrix))) refuse();
		}

		// the operands of the comparisons and of mod in one format, a scalar widened beside a vector
		if(scalar->rule == RuleMod || scalar->rule == RuleDot || scalar->rule == RuleEqual || scalar->rule == RuleCompare) {
			uint64_t f0 = get_target_flags(A[0]), f1 = get_target_flags(A[1]);
			// Entered when format or width differ. Two bools agree in both and pass by, while a
			// bool beside a number is refused.
			if(((f0 ^ f1) & (FlagFormat | FlagBits))) {
				auto rank = [](uint64_t flags) { return (flags & FlagFloat) ? 3 : (flags & FlagUInt) ? 2 : (flags & FlagSInt) ? 1 : 0; };
				if((f0 & FlagBool) || (f1 & FlagBool)) refuse();
				// Float wins over unsigned and unsigned over signed, and the wider width wins
				// separately. An i32 beside an f16 thus turns both into f32: the format comes from
				// one and the width from the other.
				uint64_t format = (rank(f0) >= rank(f1)) ? (f0 & FlagFormat) : (f1 & FlagFormat);
				uint64_t width = ((f0 | f1) & Flag64Bit) ? Flag64Bit : ((f0 | f1) & Flag32Bit) ? Flag32Bit : Flag16Bit;
				for(uint32_t i = 0; i < 2; i++) {
					uint64_t flags = get_target_flags(A[i]);
					// The component count is kept, so a scalar is cast as a scalar and expanded to
					// a vector later. An operand that already fits gets no cast.
					if((flags & (FlagFormat | FlagBits)) != (format | width)) A[i] = add_cast_opcodes(function, format | width | (flags & ~(uint64_t)(FlagFormat | FlagBits)), A[i]);
				}
			}
		}
		// Finds the argument with the most components, the first one on a tie. In mod(f32, f32v3)
		// it is index 1, and the result takes the type f32v3.
		uint32_t reference = 0;
		for(uint32_t i = 1; i < n; i++) {
			if(get_target_components(A[i]) > get_target_components(A[reference])) reference = i;
		}
		uint32_t ak = get_target_type(A[reference]);
		uint64_t G = get_target_flags(ak);
		uint32_t count = get_type_components(G);
		if(scalar->rule == RuleMod || scalar->rule == RuleDot || scalar->rule == RuleEqual || scalar->rule == RuleCompare) {
			// Runs after the casts, so that the types differ at most in their component count. A
			// scalar is repeated to the width of the reference. A two-component vector beside one
			// of three is not expanded and fails the type test.
			for(uint32_t i = 0; i < n; i++) {
				if(count > 1 && get_target_components(A[i]) == 1) A[i] = add_expand_opcode(function, ak, A[i]);
				if(get_target_type(A[i]) != ak) refuse();
			}
		}
		// Chosen by the format of the reference after the casts. A bool gives 0 here, so the rules
		// that take bools set the opcode again in their case.
		uint32_t opcode = (G & FlagFloat) ? scalar->float_opcode : (G & FlagSInt) ? scalar->signed_opcode : (G & FlagUInt) ? scalar->unsigned_opcode : 0;
		// A bool vector with as many components as the operands, since the comparisons work by
		// component: two f32v3 give three bools.
		auto bools = [&](uint64_t flags) { return add_type(get_vector_flags(FlagBool | Flag32Bit, get_type_components(flags)), Maxu32); };
		uint32_t type = ak;
		switch(scalar->rule) {
			case RuleOuterProduct: {
				uint64_t f0 = get_target_flags(A[0]), f1 = get_target_flags(A[1]);
				// Building the type of the second vector with the first one's component count must
				// give the first one's type. This demands equal format and width but lets the
				// counts differ.
				if(!is_vector(f0) || !is_vector(f1) || !(f0 & FlagFloat) || get_target_type(A[0]) != add_type(get_vector_flags(f1, get_type_components(f0)), Maxu32)) refuse();
				uint32_t bits = (f0 & Flag64Bit) ? 64 : (f0 & Flag16Bit) ? 16 : 32;
				// The first vector gives the rows and the second the columns: three and two
				// components make f32v3m2, two columns of three.
				type = add_type(String::format("f%uv%um%u", bits, get_type_components(f0), get_type_components(f1)), Maxu32, nullptr);
				opcode = scalar->float_opcode;
				break;
			}
			case RuleTranspose: {
				if(!(G & FlagMatrix) || !(G & FlagFloat)) refuse();
				// The matrix count is stored two bits above the vector count, so the shifts by two
				// exchange them: two columns of three become three columns of two. The row-major
				// flag is dropped from the type of the result.
				uint64_t flags = (G & ~(uint64_t)(FlagVector | FlagMatrix | FlagRowMajor)) | ((G & FlagMatrix) >> 2) | ((G & FlagVector) << 2);
				type = add_type(flags, Maxu32);
				break;
			}
			case RuleBitcast: {
				// the other kind of the same width
				bool to_float = (scalar->kind == FlagFloat);
				// The argument needs the row's width and the opposite kind, an integer for a float
				// result and a float for an integer one. No cast is made to reach it, because a
				// conversion would change the bits.
				bool valid = (G & scalar->width) && ((to_float) ? (G & FlagInteger) != 0 : (G & FlagFloat) != 0);
				if(!valid) refuse();
				if(to_float && scalar->width == Flag32Bit && (G & FlagUInt) != (strcmp(scalar->name, "uintBitsToFloat") == 0 ? (uint64_t)FlagUInt : 0)) {
					// intBitsToFloat takes ints, uintBitsToFloat uints
					refuse();
				}
				if(to_float && scalar->width == Flag64Bit && (G & FlagUInt) != (strcmp(scalar->name, "uint64BitsToDouble") == 0 ? (uint64_t)FlagUInt : 0)) refuse();
				// Only the format is replaced, so floatBitsToInt of an f32v3 gives an i32v3.
				type = add_type((G & ~(uint64_t)FlagFormat) | scalar->kind, Maxu32);
				return add_unary_opcode(function, SpvOpBitcast, type, A[0]);
			}
			case RuleMod:
				if(G & FlagBool) refuse();
				break;
			case RuleDot:
				// Two integer operands are refused here. An integer beside a float has already
				// become a float above.
				if(!(G & FlagFloat)) refuse();
				// The result is one component of the operands' format and width. OpDot needs
				// vectors, hence the separate path for scalars.
				type = add_type(get_vector_flags(G, 1), Maxu32);
				// a scalar dot product is the product
				if(count == 1) return add_binary_opcode(function, SpvOpFMul, type, A[0], A[1]);
				break;
			case RuleAnyAll:
				// OpAny and OpAll take a vector, so a single bool is refused.
				if(!(G & FlagBool) || count == 1) refuse();
				type = add_type("b32", Maxu32, nullptr);
				opcode = scalar->float_opcode;
				break;
			case RuleClassify:
				if(!(G & FlagFloat)) refuse();
				type = bools(G);
				break;
			case RuleEqual:
				type = bools(G);
				// The table has no column for bools. The float opcode tells which of the two
				// functions this is.
				if(G & FlagBool) opcode = (scalar->float_opcode == SpvOpFOrdEqual) ? SpvOpLogicalEqual : SpvOpLogicalNotEqual;
				break;
			case RuleCompare:
				// Bool operands have no order: their opcode is still 0 and the test after the
				// switch refuses them.
				type = bools(G);
				break;
			case RuleNot:
				if(!(G & FlagBool)) refuse();
				opcode = scalar->float_opcode;
				break;
			case RuleBitfield:
				// SPIR-V gives the result the type of the base, which is the first argument, so no
				// other argument may have more components than it.
				if(!(G & FlagInteger) || !(G & Flag32Bit) || reference != 0) refuse();
				// the offset and count are integer scalars
				for(uint32_t i = (n == 4) ? 2 : 1; i < n && n > 1; i++) {
					uint64_t flags = get_target_flags(A[i]);
					if(!(flags & FlagInteger) || (flags & FlagVector) || !(flags & Flag32Bit)) refuse();
				}
				if(n == 4 && get_target_type(A[1]) != ak) refuse();
				break;
			case RuleBitCount:
				if(!(G & FlagInteger) || !(G & Flag32Bit)) refuse();
				// The count is signed even for unsigned input, by component: a u32v2 gives an
				// i32v2.
				type = add_type((G & ~(uint64_t)FlagFormat) | FlagSInt, Maxu32);
				break;
			case RuleDerivative:
				// derivatives are defined between the invocations of a fragment quad
				if(!(G & FlagFloat) || !(G & Flag32Bit) || execution_model != SpvExecutionModelFragment) refuse();
				// The comparison relies on the numbering of SPIR-V, where the fine and coarse
				// derivatives follow the three plain ones. Only those six need the capability.
				if(scalar->float_opcode >= SpvOpDPdxFine) capabilities.append(SpvCapabilityDerivativeControl);
				break;
			case RuleResident:
				// The residency code must be exactly one i32. A u32 is refused and not cast.
				if(get_target_type(A[0]) != add_type("i32", Maxu32, nullptr)) refuse();
				capabilities.append(SpvCapabilitySparseResidency);
				type = add_type("b32", Maxu32, nullptr);
				opcode = scalar->float_opcode;
				break;
			case RuleBallot:
				if(!(G & FlagBool) || count != 1) refuse();
				capabilities.append(SpvCapabilitySubgroupBallotKHR);
				capabilities.append(SpvCapabilityInt64);
				type = add_type("u64", Maxu32, nullptr);
				opcode = scalar->float_opcode;
				break;
			case RuleRead:
				// The result keeps the type of the value, vectors included. The invocation of
				// readInvocation must be one 32-bit integer, signed or unsigned.
				if((G & FlagBool) || !(G & (Flag32Bit | Flag64Bit))) refuse();
				if(n == 2 && (get_target_components(A[1]) != 1 || !(get_target_flags(A[1]) & FlagInteger) || !(get_target_flags(A[1]) & Flag32Bit))) refuse();
				capabilities.append(SpvCapabilitySubgroupBallotKHR);
				opcode = scalar->float_opcode;
				break;
			case RuleVote:
				// The argument is one bool, so its type, set before the switch, already is the
				// type of the result.
				if(!(G & FlagBool) || count != 1) refuse();
				capabilities.append(SpvCapabilitySubgroupVoteKHR);
				opcode = scalar->float_opcode;
				break;
		}
		// The last guard for a format without an instruction, which would otherwise be emitted as
		// OpNop with operands.
		if(opcode == 0) refuse();
		if(n == 1) return add_unary_opcode(function, opcode, type, A[0]);
		if(n == 2) return add_binary_opcode(function, opcode, type, A[0], A[1]);
		// Left for bitfieldExtract and bitfieldInsert, the rows with three and four arguments.
		return add_result_opcode(function, opcode, type, A);
	}

} // namespace Pelk
