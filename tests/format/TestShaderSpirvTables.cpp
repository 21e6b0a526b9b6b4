// Tables of the SPIR-V translator base: the opcode classes and operand
// positions against the SPIR-V core grammar (the differences the classes keep
// are listed here), and the names of operations, extended instructions,
// built-ins and decorations.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkShaderType.h>

#include "SpirvFixture.h"
#include "SpirvProbe.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using SpirvProbe::Module;
using SpirvProbe::Probe;

namespace {

	/*
	 * Opcode classes
	 */
	struct GrammarRow {
		// One flag for each opcode class, compared one at a time through a pointer to member in
		// differences().
		bool type, target, image, branch;
		// Word position of the optional Image Operands mask, counted from the opcode word as 0.
		// Since word 0 can never hold the mask, 0 means the instruction has none.
		uint32_t operands;
		// Number of value ids the instruction takes, expected to be 1 for a unary operator and 2
		// for a binary one.
		int32_t values;
	};

	// Runs the helper script over the installed grammar and parses its output into rows keyed by
	// opcode. An empty map means the header or the interpreter is missing, which the caller turns
	// into a skipped test rather than a failure.
	std::map<uint32_t, GrammarRow> read_grammar() {
		std::map<uint32_t, GrammarRow> ret;
		const char *path = "/usr/include/spirv/unified1/spirv.core.grammar.json";
		// The echo at the end of the chain prints only when both tests succeed, so empty output is
		// enough to detect that either file is absent.
		if(!NorvaneTest::commandOutput(std::string("test -f ") + path + " && test -x /usr/bin/python3 && echo yes").size()) return ret;
		// The script path is quoted because the source directory may contain spaces.
		std::string text = NorvaneTest::commandOutput("/usr/bin/python3 '" + NorvaneTest::sourcePath("tests/format/TestShaderSpirvGrammar.py") + "' " + path);
		std::istringstream lines(text);
		uint32_t opcode;
		int type, target, image, branch, values;
		uint32_t operands;
		// The extraction order has to match the column order the script prints, seven numbers a
		// row. Reading stops at the end of the text or at the first token that is not a number.
		while(lines >> opcode >> type >> target >> image >> branch >> operands >> values) {
			ret[opcode] = GrammarRow { type != 0, target != 0, image != 0, branch != 0, operands, values };
		}
		return ret;
	}

	// Lists the opcodes on which one of our class predicates and one grammar flag disagree, as
	// text such as " -39 +73". The limit applies to the grammar's opcodes alone: an opcode our
	// predicate accepts past it is still compared. With a limit of 366, 4457 is reported as "
	// +4457" when the grammar does not have it as a target, while a grammar target past 366 that
	// we reject stays unreported.
	std::string differences(const std::map<uint32_t, GrammarRow> &grammar, bool (*ours)(uint32_t), bool GrammarRow::*theirs, uint32_t last) {
		std::set<uint32_t> opcodes;
		for(const auto &row : grammar) {
			if(row.first <= last) opcodes.insert(row.first);
		}
		// Scans past the opcodes of the grammar too, so that an opcode which our predicate accepts
		// and the grammar does not know becomes a candidate. An accepted opcode of 7000 or more
		// would go unnoticed.
		for(uint32_t opcode = 0; opcode < 7000; opcode++) {
			if(ours(opcode)) opcodes.insert(opcode);
		}
		std::string ret;
		// The set iterates in ascending order and holds an opcode found by both loops once, which
		// keeps the text stable enough to compare with a literal.
		for(uint32_t opcode : opcodes) {
			auto row = grammar.find(opcode);
			// An opcode without a row counts as outside the class, the same as a row whose flag is
			// false.
			bool in_grammar = (row != grammar.end() && row->second.*theirs);
			if(ours(opcode) != in_grammar) ret += ((ours(opcode)) ? " +" : " -") + std::to_string(opcode);
		}
		return ret;
	}

	TEST(ShaderSpirvTables, OpcodeClassesAgainstGrammar) {
		std::map<uint32_t, GrammarRow> grammar = read_grammar();
		// The skip returns from the test, so none of the comparisons below run against an empty
		// grammar.
		if(grammar.empty()) GTEST_SKIP() << "spirv.core.grammar.json (spirv-headers) missing";

		// + ours only, - the grammar's only; up to the last opcode each list covers
		// types: OpDecorationGroup is declared like one; OpTypeCooperativeMatrixKHR is newer than
		// this grammar, which puts OpTypeRayQueryKHR and OpTypeAccelerationStructureKHR in no class;
		// OpTypeForwardPointer defines no id; pipe storage and named barriers are OpenCL types
		EXPECT_EQ(differences(grammar, &ShaderSpirv::is_type_opcode, &GrammarRow::type, 6090), " -39 +73 -322 -327 +4456 +4472 +5341 -6086 -6090");
		// targets: the core instructions up to the group operations, less pipe storage and named barriers;
		// the cooperative matrix loads and multiplications are newer than this grammar
		EXPECT_EQ(differences(grammar, &ShaderSpirv::is_target_opcode, &GrammarRow::target, 366), " -321 -323 -324 -325 -326 -328 +4457 +4459");
		// images: OpImage (100) is a value, OpImageSparseTexelsResident (316) an internal call,
		// the footprint query (5283) is not translated
		EXPECT_EQ(differences(grammar, &ShaderSpirv::is_image_opcode, &GrammarRow::image, 6000), " -100 -316 -5283");
		// terminators: every one of the grammar ends a block
		EXPECT_EQ(differences(grammar, &ShaderSpirv::is_branch_opcode, &GrammarRow::branch, 6000), "");

		// every target past the group operations is one in the grammar
		for(uint32_t opcode = 367; opcode < 7000; opcode++) {
			// The two excluded opcodes are the ones the target comparison above already lists as
			// ours only.
			if(!ShaderSpirv::is_target_opcode(opcode) || opcode == 4457 || opcode == 4459) continue;
			// The count is tested first because operator[] on the map would add a row for a
			// missing opcode, and the later loops read the same map.
			EXPECT_TRUE(grammar.count(opcode) && grammar[opcode].target) << opcode;
		}
		// unary and binary operators take one and two ids
		for(uint32_t opcode = 0; opcode < 7000; opcode++) {
			if(ShaderSpirv::is_unary_opcode(opcode)) {
				// For an opcode missing from the grammar, operator[] yields a zeroed row, so the
				// value count of 0 fails the comparison instead of passing silently.
				EXPECT_EQ(grammar[opcode].values, 1) << opcode;
			}
			if(ShaderSpirv::is_binary_opcode(opcode)) {
				EXPECT_EQ(grammar[opcode].values, 2) << opcode;
			}
			// internal calls are grammar instructions, except the newer cooperative matrix ones and 4478, which the class takes in with the ray queries
			if(ShaderSpirv::is_internal_opcode(opcode) && !(opcode >= 4457 && opcode <= 4460) && opcode != 4478) {
				// Presence in the grammar is all that is asked here, since it has no class
				// matching our internal calls.
				EXPECT_TRUE(grammar.count(opcode)) << opcode;
			}
		}
		// the optional Image Operands mask where the grammar has it, for the image instructions
		for(const auto &row : grammar) {
			if(!ShaderSpirv::is_image_opcode(row.first)) continue;
			// Translates between the two ways of saying that there is no mask: 0 in the grammar
			// row, all bits set from get_operands_argument().
			uint32_t expected = (row.second.operands) ? row.second.operands : 0xffffffffu;
			EXPECT_EQ(ShaderSpirv::get_operands_argument(row.first), expected) << row.first;
		}
	}

	// Positions are word indices within an instruction, with the opcode word at 0.
	struct Position {
		uint32_t opcode;
		// Where the arguments start, after the result type and result id if there are any, and
		// after the scope and group operation of subgroup instructions.
		uint32_t first;
		// Where the Image Operands mask stands, or 0xffffffff for an instruction without one.
		uint32_t operands;
	};

	TEST(ShaderSpirvTables, OperandPositions) {
		// The expected numbers follow from the word layout. OpImageSampleImplicitLod has its type
		// at 1, result at 2, image at 3 and coordinate at 4, which puts the mask at 5; the depth
		// reference of the Dref form moves it to 6. OpImageWrite has no result, so image,
		// coordinate and texel take 1 to 3 and the mask is at 4. OpGroupNonUniformElect has its
		// scope at 3 and starts at 4, and OpGroupNonUniformIAdd has a group operation at 4 as well
		// and starts at 5.
		const Position cases[] = {
			{ 57, 3, 0xffffffffu },     // OpFunctionCall: a target
			{ 62, 1, 0xffffffffu },     // OpStore: no result
			{ 87, 3, 5 },               // OpImageSampleImplicitLod
			{ 89, 3, 6 },               // OpImageSampleDrefImplicitLod
			{ 96, 3, 6 },               // OpImageGather
			{ 99, 1, 4 },               // OpImageWrite
			{ 320, 3, 5 },              // OpImageSparseRead
			{ 333, 4, 0xffffffffu },    // OpGroupNonUniformElect
			{ 341, 4, 0xffffffffu },    // OpGroupNonUniformBallotBitExtract
			{ 342, 5, 0xffffffffu },    // OpGroupNonUniformBallotBitCount
			{ 349, 5, 0xffffffffu },    // OpGroupNonUniformIAdd
			{ 364, 5, 0xffffffffu },    // OpGroupNonUniformLogicalXor
			{ 365, 4, 0xffffffffu },    // OpGroupNonUniformQuadBroadcast
			{ 218, 1, 0xffffffffu },    // OpEmitVertex
			{ 5294, 1, 0xffffffffu },   // OpEmitMeshTasksEXT
		};
		for(const Position &test : cases) {
			EXPECT_EQ(ShaderSpirv::get_first_argument(test.opcode), test.first) << test.opcode;
			EXPECT_EQ(ShaderSpirv::get_operands_argument(test.opcode), test.operands) << test.opcode;
		}
	}

	/*
	 * Names
	 */
	struct OpcodeName {
		// Also carries extended instruction numbers and built-in numbers in the tests further
		// down, not just opcodes.
		uint32_t opcode;
		const char *name;
	};

	// an instruction of the opcode with the given operands after its opcode word
	Array<uint32_t> instruction(uint32_t opcode, std::initializer_list<uint32_t> operands) {
		Array<uint32_t> ret;
		// SPIR-V packs the word count into the high half of the first word and the opcode into the
		// low half, and the count includes that first word. Opcode 128 with four operands gives 5
		// words and 0x00050080.
		ret.append((uint32_t)((operands.size() + 1) << 16) | opcode);
		ret.append(operands);
		return ret;
	}

	TEST(ShaderSpirvTables, OperatorNames) {
		Probe spirv;
		// The pattern holds %v where the operand goes; the binary patterns below use %l and %r for
		// the left and right operands.
		const OpcodeName unaries[] = { { 126, "-%v" }, { 127, "-%v" }, { 168, "!%v" }, { 200, "~%v" } };
		for(const OpcodeName &test : unaries) {
			// The array is a temporary that lives until the end of the full expression, so the
			// pointer from begin() remains valid during the call.
			EXPECT_EQ(spirv.get_unary_name(instruction(test.opcode, { 1, 2, 3 }).begin()), test.name) << test.opcode;
		}
		// Several opcodes share a pattern because GLSL overloads its operators: 133, 142 and 146
		// are an integer, a vector by scalar and a matrix product, and 194 and 195 are the logical
		// and arithmetic shifts. The floating-point modulo 141 needs the mod() function instead of
		// the % operator.
		const OpcodeName binaries[] = {
			{ 128, "%l + %r" }, { 131, "%l - %r" }, { 133, "%l * %r" }, { 142, "%l * %r" }, { 146, "%l * %r" },
			{ 134, "%l / %r" }, { 137, "%l % %r" }, { 139, "%l % %r" }, { 141, "mod(%l, %r)" }, { 148, "dot(%l, %r)" },
			{ 164, "%l == %r" }, { 181, "%l == %r" }, { 183, "%l != %r" }, { 166, "%l || %r" }, { 167, "%l && %r" },
			{ 173, "%l > %r" }, { 191, "%l >= %r" }, { 176, "%l < %r" }, { 188, "%l <= %r" },
			{ 194, "%l >> %r" }, { 195, "%l >> %r" }, { 196, "%l << %r" }, { 197, "%l | %r" }, { 198, "%l ^ %r" }, { 199, "%l & %r" },
		};
		for(const OpcodeName &test : binaries) {
			EXPECT_EQ(spirv.get_binary_name(instruction(test.opcode, { 1, 2, 3, 4 }).begin()), test.name) << test.opcode;
		}
		// OpSRem, OpFRem, OpOuterProduct and OpIAddCarry have no pattern
		for(uint32_t opcode : { 138u, 140u, 147u, 149u }) {
			// A new log for each opcode keeps the expected count at one line.
			LogLines log;
			EXPECT_EQ(spirv.get_binary_name(instruction(opcode, { 1, 2, 3, 4 }).begin()), "");
			// Has to be fatal, because the next check indexes the first line.
			ASSERT_EQ(log.lines.size(), 1u);
			EXPECT_EQ(log.lines[0], "ShaderSpirv::get_binary_name(): unknown opcode " + std::to_string(opcode) + "\n");
		}
		LogLines log;
		// 128 is an addition, known to the binary names above but not to the unary ones.
		EXPECT_EQ(spirv.get_unary_name(instruction(128, { 1, 2, 3 }).begin()), "");
		EXPECT_EQ(log.text(), "ShaderSpirv::get_unary_name(): unknown opcode 128\n");
	}

	TEST(ShaderSpirvTables, InternalNames) {
		Probe spirv;
		// Signed and unsigned forms fall together where GLSL overloads the function, as with 236
		// and 237 for atomicMin. 168 has a function name here as well as the operator pattern in
		// OperatorNames. The EXT, KHR and ARB suffixes differ between neighbouring opcodes and are
		// part of the expected text.
		const OpcodeName cases[] = {
			{ 84, "transpose" }, { 154, "any" }, { 156, "isnan" }, { 168, "not" }, { 201, "bitfieldInsert" },
			{ 202, "bitfieldExtract" }, { 203, "bitfieldExtract" }, { 207, "dFdx" }, { 215, "fwidthCoarse" },
			{ 218, "EmitVertex" }, { 221, "EndStreamPrimitive" }, { 230, "atomicCompSwap" }, { 232, "atomicIncrement" },
			{ 236, "atomicMin" }, { 237, "atomicMin" }, { 242, "atomicXor" }, { 316, "sparseTexelsResidentARB" },
			{ 333, "subgroupElect" }, { 342, "subgroupBallotBitCount" }, { 349, "subgroupAdd" }, { 350, "subgroupAdd" },
			{ 355, "subgroupMin" }, { 362, "subgroupAnd" }, { 365, "subgroupQuadBroadcast" }, { 366, "subgroupQuadSwap" },
			{ 4421, "ballotARB" }, { 4432, "readInvocationARB" }, { 4445, "traceRayEXT" }, { 4446, "executeCallableKHR" },
			{ 4457, "coopMatLoad" }, { 4460, "coopMatLength" }, { 4473, "rayQueryInitializeEXT" }, { 4479, "rayQueryGetIntersectionTypeEXT" },
			{ 5334, "reportIntersectionEXT" }, { 6016, "rayQueryGetRayTMinEXT" }, { 6018, "rayQueryGetIntersectionTEXT" },
			{ 6019, "rayQueryGetIntersectionInstanceCustomIndexKHR" }, { 6024, "rayQueryGetIntersectionBarycentricsKHR" },
			{ 6029, "rayQueryGetWorldRayDirectionKHR" }, { 6032, "rayQueryGetIntersectionWorldToObjectKHR" },
			{ 5294, "EmitMeshTasksEXT" }, { 5295, "SetMeshOutputsEXT" },
		};
		for(const OpcodeName &test : cases) {
			EXPECT_EQ(spirv.get_internal_name(instruction(test.opcode, { 1, 2, 3 }).begin()), test.name) << test.opcode;
		}
		LogLines log;
		// 200 has an operator pattern but no function name, so this lookup refuses it.
		EXPECT_EQ(spirv.get_internal_name(instruction(200, { 1, 2, 3 }).begin()), "");
		EXPECT_EQ(log.text(), "ShaderSpirv::get_internal_name(): unknown opcode 200\n");
	}

	TEST(ShaderSpirvTables, ExternalNames) {
		Probe spirv;
		// The set names are entered by hand under their ids, which spares the test a module with
		// import instructions. Id 3 is left out on purpose for the invalid index case.
		spirv.externals.append(1, String("GLSL.std.450"));
		spirv.externals.append(2, String("NonSemantic.DebugPrintf"));
		const OpcodeName cases[] = {
			{ 0, "" }, { 1, "round" }, { 4, "abs" }, { 5, "abs" }, { 10, "fract" }, { 25, "atan" }, { 32, "inversesqrt" },
			{ 36, "modf" }, { 43, "clamp" }, { 53, "ldexp" }, { 58, "packHalf2x16" }, { 65, "unpackDouble2x32" },
			{ 70, "faceforward" }, { 75, "findMSB" }, { 78, "interpolateAtOffset" }, { 79, "min" }, { 80, "max" }, { 81, "clamp" },
		};
		for(const OpcodeName &test : cases) {
			LogLines log;
			// The words of OpExtInst after the first are the result type 5, the result id 6, the
			// set id 1, the instruction number and one argument.
			EXPECT_EQ(spirv.get_external_name(instruction(12, { 5, 6, 1, test.opcode, 7 }).begin()), test.name) << test.opcode;
			// Number 0 gives an empty name without a message, which sets it apart from the unknown
			// numbers below.
			EXPECT_TRUE(log.lines.empty()) << log.text();
		}
		struct Unknown {
			uint32_t set, instruction;
			const char *error;
		};
		// Covers the ways a lookup can fail: a number just past the last known one, the largest
		// number, a set that is registered but not translated, and a set id that is not
		// registered.
		const Unknown unknowns[] = {
			{ 1, 82, "ShaderSpirv::get_external_name(): unknown instruction 82\n" },
			{ 1, 0xffffffffu, "ShaderSpirv::get_external_name(): unknown instruction 4294967295\n" },
			{ 2, 1, "ShaderSpirv::get_external_name(): unknown external NonSemantic.DebugPrintf\n" },
			{ 3, 1, "ShaderSpirv::get_external_name(): invalid index 3\n" },
		};
		for(const Unknown &test : unknowns) {
			LogLines log;
			EXPECT_EQ(spirv.get_external_name(instruction(12, { 5, 6, test.set, test.instruction }).begin()), "");
			EXPECT_EQ(log.text(), test.error);
		}
		// an instruction cut before its number
		LogLines log;
		// The word count in the first word is 4, so word 4 with the number does not exist. The
		// message then shows 4294967295, the same as for an explicit 0xffffffff above.
		EXPECT_EQ(spirv.get_external_name(instruction(12, { 5, 6, 1 }).begin()), "");
		EXPECT_EQ(log.text(), "ShaderSpirv::get_external_name(): unknown instruction 4294967295\n");
	}

	TEST(ShaderSpirvTables, BuiltinAndDecorationNames) {
		Probe spirv;
		const OpcodeName cases[] = {
			{ 0, "gl_Position" }, { 1, "gl_PointSize" }, { 3, "gl_ClipDistance" }, { 4, "gl_CullDistance" }, { 5, "gl_VertexID" },
			{ 14, "gl_PatchVerticesIn" }, { 15, "gl_FragCoord" }, { 24, "gl_NumWorkGroups" }, { 28, "gl_GlobalInvocationID" },
			{ 31, "gl_GlobalSize" }, { 36, "gl_SubgroupSize" }, { 41, "gl_SubgroupInvocationID" }, { 42, "gl_VertexIndex" },
			{ 43, "gl_InstanceIndex" }, { 4416, "gl_SubgroupEqMask" }, { 4420, "gl_SubgroupLtMask" }, { 4424, "gl_BaseVertex" },
			{ 4426, "gl_DrawIndex" }, { 4438, "gl_DeviceIndex" }, { 4440, "gl_ViewIndex" }, { 4992, "gl_BaryCoordNoPerspAMD" },
			{ 4998, "gl_BaryCoordPullModelAMD" }, { 5014, "gl_FragStencilRefEXT" }, { 5253, "gl_ViewportMaskNV" },
			{ 5274, "gl_TaskCountNV" }, { 5275, "gl_PrimitiveCountNV" }, { 5276, "gl_PrimitiveIndicesNV" },
		};
		for(const OpcodeName &test : cases) {
			EXPECT_EQ(spirv.get_builtin_name(test.opcode), test.name) << test.opcode;
		}
		EXPECT_EQ(spirv.get_decoration_name(5300), "nonuniformEXT");
		// Created after the successful lookups and shared by both failures, so the lines appear in
		// the order of the two calls.
		LogLines log;
		EXPECT_EQ(spirv.get_builtin_name(2), "");
		EXPECT_EQ(spirv.get_decoration_name(30), "");
		ASSERT_EQ(log.lines.size(), 2u);
		EXPECT_EQ(log.lines[0], "ShaderSpirv::get_builtin_name(): unknown builtin 2\n");
		EXPECT_EQ(log.lines[1], "ShaderSpirv::get_decoration_name(): unknown decoration 30\n");
	}

	// image and conversion names depend on the module's types
	TEST(ShaderSpirvTables, TypedNames) {
		// %6 float, %7 uint, %8 int, %9 storage image, %10 sampled image, %11 sampled image type
		Module module(40);
		module.fragment().op(22, { 6, 32 }).op(21, { 7, 32, 0 }).op(21, { 8, 32, 1 }).op(23, { 12, 6, 4 })
			.op(25, { 9, 6, 1, 0, 0, 0, 2, 0 }).op(25, { 10, 6, 1, 0, 0, 0, 1, 0 }).op(27, { 11, 10 })
			.op(43, { 6, 20, 0 }).op(43, { 7, 21, 0 }).op(43, { 8, 22, 0 })
			.op(1, { 9, 23 }).op(1, { 10, 24 }).op(1, { 11, 25 }).body();
		Probe spirv;
		LogLines log;
		// The names below are chosen from the types of this module, so nothing after a failed load
		// would be meaningful.
		ASSERT_TRUE(spirv.load(module.array())) << log.text();

		struct Typed {
			// Owns its words, so the pointer passed to the name functions stays valid for the life
			// of the table.
			Array<uint32_t> words;
			const char *name;
		};
		// The operands refer to values of the module: 20 to 22 are float, uint and int constants,
		// 23 to 25 undefined values of the storage image, sampled image and combined types. In the
		// mask 0x2 is Lod, 0x4 Grad and 0x8 ConstOffset, so 88 with 0x2 | 0x8 becomes
		// textureLodOffset. The image type decides for 104: imageSize for 23, textureSize for 25.
		const Typed images[] = {
			{ instruction(87, { 12, 30, 25, 20 }), "texture" },
			{ instruction(88, { 12, 30, 25, 20, 0x2 | 0x8, 20, 20 }), "textureLodOffset" },
			{ instruction(88, { 12, 30, 25, 20, 0x4, 20, 20 }), "textureGrad" },
			{ instruction(91, { 12, 30, 25, 20, 0x2 }), "textureProjLod" },
			{ instruction(95, { 12, 30, 24, 20, 0x2 | 0x8, 20, 20 }), "texelFetch" },
			{ instruction(96, { 12, 30, 25, 20, 21, 0x8, 20 }), "textureGatherOffset" },
			{ instruction(98, { 12, 30, 23, 20 }), "imageLoad" },
			{ instruction(99, { 23, 20, 20 }), "imageStore" },
			{ instruction(104, { 12, 30, 23 }), "imageSize" },
			{ instruction(103, { 12, 30, 24, 20 }), "textureSize" },
			{ instruction(104, { 12, 30, 25 }), "textureSize" },
			{ instruction(106, { 7, 30, 24 }), "textureQueryLevels" },
			{ instruction(305, { 12, 30, 25, 20 }), "sparseTexture" },
			{ instruction(313, { 12, 30, 24, 20 }), "sparseTexelFetch" },
		};
		for(const Typed &test : images) {
			EXPECT_EQ(spirv.get_image_name(test.words.begin()), test.name) << test.name;
		}
		// The name comes from both ends of the cast: the result type in word 1 and the type of the
		// operand in word 3. Result type 7 with operand 20 is float to uint, hence
		// floatBitsToUint.
		const Typed bitcasts[] = {
			{ instruction(124, { 7, 30, 20 }), "floatBitsToUint" },
			{ instruction(124, { 8, 30, 20 }), "floatBitsToInt" },
			{ instruction(124, { 6, 30, 22 }), "intBitsToFloat" },
			{ instruction(124, { 6, 30, 21 }), "uintBitsToFloat" },
		};
		for(const Typed &test : bitcasts) {
			EXPECT_EQ(spirv.get_internal_name(test.words.begin()), test.name) << test.name;
		}
		// The same log is used for the two failures that follow, so it has to be empty here for
		// their count of two to hold.
		EXPECT_TRUE(log.lines.empty()) << log.text();
		// a float to a float has no name; OpImage (100) is no image call
		EXPECT_EQ(spirv.get_internal_name(instruction(124, { 6, 30, 20 }).begin()), "");
		EXPECT_EQ(spirv.get_image_name(instruction(100, { 10, 30, 25 }).begin()), "");
		ASSERT_EQ(log.lines.size(), 2u);
		EXPECT_EQ(log.lines[0], "ShaderSpirv::get_internal_name(): unknown opcode 124\n");
		EXPECT_EQ(log.lines[1], "ShaderSpirv::get_image_name(): unknown opcode 100\n");
	}

	/*
	 * Shader stages
	 */
	TEST(ShaderSpirvTables, StageNames) {
		// The position in the list is the enum value, so the order matters as much as the text.
		const char *names[] = { "Unknown", "Vertex", "Control", "Evaluate", "Geometry", "Fragment", "Compute", "Task",
			"Mesh", "RayGen", "RayMiss", "Closest", "FirstHit", "Intersection", "Callable" };
		// A new stage breaks the build until its name is added, and the loop below cannot read
		// past the list.
		static_assert(sizeof(names) / sizeof(names[0]) == ShaderType::NumTypes);
		for(uint32_t type = 0; type < ShaderType::NumTypes; type++) {
			EXPECT_STREQ(ShaderType::getTypeName((ShaderType::Type)type), names[type]);
		}
		// The count itself is not a stage, and an out-of-range value gets the same text as type 0.
		EXPECT_STREQ(ShaderType::getTypeName(ShaderType::NumTypes), "Unknown");
		// Each mask bit is 1 shifted by the stage value: Callable is entry 14 of the list, and 1
		// << 14 is 16384.
		EXPECT_EQ(ShaderType::MaskCallable, 16384u);
		// The full mask has to contain each graphics bit, so masking with it changes nothing.
		EXPECT_EQ(ShaderType::MaskAll & ShaderType::MaskGraphics, (uint32_t)ShaderType::MaskGraphics);
		EXPECT_EQ(ShaderType::MaskGraphics & ShaderType::MaskTracing, 0u);
	}

} // namespace
