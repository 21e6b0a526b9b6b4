// SPIR-V module reader: malformed modules built word by word fail with their
// one Error line; names from the module reach the analysis only as
// identifiers; modules assembled by spirv-as show the naming, ordering, use
// counts and blocks of the analysis.
#include <string>
#include <typeinfo>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "SpirvFixture.h"
#include "SpirvProbe.h"
#include "SpirvWriter.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using SpirvProbe::Module;
using SpirvProbe::Probe;

namespace {

	// One malformed module with the exact log line it must give, trailing newline included; what
	// labels the case in a failure trace.
	struct Refused {
		const char *what;
		std::vector<uint32_t> words;
		const char *error;
	};

	// The smallest module that loads: an entry function %4 whose single block %5 holds nothing but
	// a return. Its ids end at 5, so 6 is the lowest bound that covers them; a module that adds
	// ids of its own needs a higher one.
	Module minimal(uint32_t bound = 6) {
		Module ret(bound);
		ret.fragment().body();
		return ret;
	}

	// Takes the words by value, so the caller's good module stays intact and can be damaged again
	// at another place. The index must lie inside the module.
	std::vector<uint32_t> with(std::vector<uint32_t> words, uint32_t index, uint32_t value) {
		words[index] = value;
		return words;
	}

	TEST(ShaderSpirvLoad, MinimalModule) {
		Probe spirv;
		LogLines log;
		ASSERT_TRUE(spirv.load(minimal().array())) << log.text();
		// The bare numbers here are SPIR-V's own: execution model 4 is Fragment and opcode 253 is
		// OpReturn. The entry target is also 4, but that one is the id of the function.
		EXPECT_EQ(spirv.entry_name, "main");
		EXPECT_EQ(spirv.entry_target, 4u);
		EXPECT_EQ(spirv.execution_model, 4u);
		// The number of targets is the bound of the header, not the number of definitions, so it
		// includes slot 0, which no SPIR-V id may use.
		EXPECT_EQ(spirv.getNumTargets(), 6u);
		ASSERT_EQ(spirv.functions.size(), 1u);
		EXPECT_EQ(spirv.functions[0], 4u);
		ASSERT_TRUE(spirv.blocks.find(5u));
		EXPECT_EQ(spirv.blocks.find(5u)->data.branch, 253u);
		EXPECT_TRUE(log.lines.empty());
	}

	// Most cases share one layout. The header takes words 0 to 4, the first instruction starts at
	// word 5, the entry point at word 10 with its function id in word 12, and fragment() ends at
	// word 17. An instruction added right after fragment() therefore sits at word 18, the position
	// many of the expected lines name.
	TEST(ShaderSpirvLoad, RefusedModules) {
		std::vector<uint32_t> good = minimal().words;
		// the OpName of a structure member past its members, and strings without their zero
		Module member(8);
		// OpMemberName asks for member 1 of %6, which is a structure of the single member 0. The
		// structure is defined after the name, yet the error must point at the name at word 18.
		member.fragment().op(6, { 6, 1 }, "x").op(22, { 7, 32 }).op(30, { 6, 7 }).body();
		Module unterminated(6);
		// The four bytes of this word are all nonzero, so the string runs to the end of its
		// instruction without a terminator. The entry point below uses the same word, and the
		// reader must not go on into the next instruction to look for the zero.
		unterminated.fragment().op(5, { 4, 0x6e69616du }).body();
		Module entry(6);
		// Built without fragment(), as the broken entry point has to replace the good one. It
		// follows the header and a capability of two words, hence word 7.
		entry.op(17, { 1 }).op(15, { 4, 4, 0x6e69616du }).body();
		Module no_entry(6);
		no_entry.op(17, { 1 }).body();
		Module no_branch(7);
		// The second label comes while block %5 is still open. The return after it closes %6,
		// which leaves %5 as the one block without a terminator.
		no_branch.fragment().op(19, { 2 }).op(33, { 3, 2 }).op(54, { 2, 4, 0, 3 }).op(248, { 5 }).op(248, { 6 }).op(253, {}).op(56, {});
		Module no_label(6);
		// The reverse case: the function goes straight to its return, so there is a terminator but
		// no block for it to end.
		no_label.fragment().op(19, { 2 }).op(33, { 3, 2 }).op(54, { 2, 4, 0, 3 }).op(253, {}).op(56, {});
		Module entry_type(6);
		// The entry point names %2, the void type of body(), instead of the function %4. The id is
		// inside the bound, so it passes the range check and fails later, when the entry target is
		// looked up.
		entry_type.op(17, { 1 }).op(15, { 4, 2 }, "main").body();
		Module decorate(6);
		// OpDecorate with its target alone; the word that says which decoration it is lies past
		// the end of the instruction.
		decorate.fragment().op(71, { 2 }).body();
		Module store(6);
		// Value 9 is past the bound of 6. The reader has to find this before it uses the id as an
		// index.
		store.fragment().op(62, { 2, 9 }).body();
		// types and values that come before their definitions: no cycle reaches a writer or a driver
		Module own_structure(8);
		own_structure.fragment().op(30, { 6, 6 }).body();
		Module each_other(8);
		// The reader stops at the first structure, because %7 is not defined yet at that point.
		// One error is enough, and the second structure is not reached.
		each_other.fragment().op(30, { 6, 7 }).op(30, { 7, 6 }).body();
		Module own_pointer(8);
		// The operands are result, storage class and pointed-to type, so the middle 7 is the
		// Function storage class and not an id. The pointer refers to itself through the last one.
		own_pointer.fragment().op(32, { 7, 7, 7 }).body();
		Module own_array(9);
		// The int and the constant take four words each, which moves the array from word 18 to
		// word 26. Its element type is its own id 8, while its length %7 is a valid constant, so
		// the element alone is to blame.
		own_array.fragment().op(21, { 6, 32, 0 }).op(43, { 6, 7, 1 }).op(28, { 8, 8, 7 }).body();
		Module later_type(9);
		// The variable %8 at word 22 has the pointer type %7, which is defined right behind it.
		// Every id exists in the module, so the order alone makes it invalid.
		later_type.fragment().op(21, { 6, 32, 0 }).op(59, { 7, 8, 6 }).op(32, { 7, 6, 6 }).body();
		// %8 = %8 + 1, and %8 = %9 + 1 before %9
		auto values = [](std::initializer_list<std::initializer_list<uint32_t>> adds) {
			// Wraps the given additions in a complete function, so nothing else in the module can
			// be refused. Each list is result type, result and two operands. The instructions
			// before them take 2, 3, 4, 4, 5 and 2 words from word 18 on, which puts the first
			// addition at word 38.
			Module ret(10);
			ret.fragment().op(19, { 2 }).op(33, { 3, 2 }).op(21, { 6, 32, 0 }).op(43, { 6, 7, 1 }).op(54, { 2, 4, 0, 3 }).op(248, { 5 });
			for(const auto &add : adds) ret.op(128, add);
			ret.op(253, {}).op(56, {});
			return ret.words;
		};

		// An instruction's first word holds its word count in the high half and its opcode in the
		// low half: 0x01000011 is opcode 17 with 256 words, more than the module has left. Cutting
		// two words from the end drops the return and the function end, which leaves the block
		// open; cutting one drops just the function end.
		const Refused cases[] = {
			{ "five words", std::vector<uint32_t>(good.begin(), good.begin() + 5), "ShaderSpirv::load(): invalid data size 5\n" },
			{ "no words", {}, "ShaderSpirv::load(): invalid data size 0\n" },
			{ "byte-swapped", with(good, 0, 0x03022307u), "ShaderSpirv::load(): invalid magic 0x03022307\n" },
			{ "version", with(good, 1, 0x00000100u), "ShaderSpirv::load(): invalid version 0x00000100\n" },
			{ "bound of all ones", with(good, 3, 0xffffffffu), "ShaderSpirv::load(): invalid bound 4294967295\n" },
			{ "bound past the words", with(good, 3, 4194303u), "ShaderSpirv::load(): invalid bound 4194303\n" },
			{ "bound 0", with(good, 3, 0), "ShaderSpirv::load(): invalid bound 0\n" },
			{ "word count 0", with(good, 5, 0x00000011u), "ShaderSpirv::load(): invalid word count 0 at word 5\n" },
			{ "word count past the end", with(good, 5, 0x01000011u), "ShaderSpirv::load(): invalid word count 256 at word 5\n" },
			{ "entry point id at the bound", with(good, 12, 6), "ShaderSpirv::load(): invalid instruction 15 at word 10\n" },
			{ "member past the structure", member.words, "ShaderSpirv::load(): invalid instruction 6 at word 18\n" },
			{ "unterminated name", unterminated.words, "ShaderSpirv::load(): invalid instruction 5 at word 18\n" },
			{ "unterminated entry name", entry.words, "ShaderSpirv::load(): invalid instruction 15 at word 7\n" },
			{ "decoration without its words", decorate.words, "ShaderSpirv::load(): invalid instruction 71 at word 18\n" },
			{ "stored value past the bound", store.words, "ShaderSpirv::load(): invalid instruction 62 at word 18\n" },
			{ "structure of itself", own_structure.words, "ShaderSpirv::load(): invalid instruction 30 at word 18\n" },
			{ "structures of each other", each_other.words, "ShaderSpirv::load(): invalid instruction 30 at word 18\n" },
			{ "pointer to itself", own_pointer.words, "ShaderSpirv::load(): invalid instruction 32 at word 18\n" },
			{ "array of itself", own_array.words, "ShaderSpirv::load(): invalid instruction 28 at word 26\n" },
			{ "variable of a later type", later_type.words, "ShaderSpirv::load(): invalid instruction 59 at word 22\n" },
			{ "value of itself", values({ { 6, 8, 8, 7 } }), "ShaderSpirv::load(): invalid instruction 128 at word 38\n" },
			{ "value before its operand", values({ { 6, 8, 9, 7 }, { 6, 9, 7, 7 } }), "ShaderSpirv::load(): invalid instruction 128 at word 38\n" },
			{ "no entry point", no_entry.words, "ShaderSpirv::load(): entry target is not defined\n" },
			{ "entry point at a type", entry_type.words, "ShaderSpirv::load(): entry target is not defined\n" },
			{ "label without branch", no_branch.words, "ShaderSpirv::load(): label without branch\n" },
			{ "branch without label", no_label.words, "ShaderSpirv::load(): end of branch without label\n" },
			{ "module ending in a block", std::vector<uint32_t>(good.begin(), good.end() - 2), "ShaderSpirv::load(): label without branch\n" },
			{ "module ending in a function", std::vector<uint32_t>(good.begin(), good.end() - 1), "ShaderSpirv::load(): function without end\n" },
		};
		for(const Refused &test : cases) {
			SCOPED_TRACE(test.what);
			Probe spirv;
			LogLines log;
			Array<uint32_t> words;
			words.copy(test.words.data(), (uint32_t)test.words.size());
			EXPECT_FALSE(spirv.load(words));
			// Exactly one line: the reader must stop at the first problem and not log others that
			// follow from it.
			ASSERT_EQ(log.lines.size(), 1u) << log.text();
			EXPECT_EQ(log.lines[0], test.error);
		}
	}

	// arrays and structures nest up to SPIR-V's 255 levels; pointers start over,
	// and a structure may hold a pointer declared forward to itself
	TEST(ShaderSpirvLoad, TypeNesting) {
		// Builds a chain in which level i has id 8 + i and wraps the level before it; level 0
		// wraps the int %6. The bound of count + 10 leaves room for the ids up to 8 + count - 1.
		// Arrays take the constant %7 as their length.
		auto nested = [](uint32_t count, bool structures) {
			Module ret(count + 10);
			ret.fragment().op(21, { 6, 32, 0 }).op(43, { 6, 7, 1 });
			for(uint32_t i = 0; i < count; i++) {
				uint32_t inner = (i) ? 8 + i - 1 : 6;
				if(structures) ret.op(30, { 8 + i, inner });
				else ret.op(28, { 8 + i, inner, 7 });
			}
			return ret.body().array();
		};
		for(bool structures : { false, true }) {
			SCOPED_TRACE(structures ? "structures" : "arrays");
			Probe deepest;
			LogLines log;
			// Both loads write to the same log. The comparison with a single line at the end
			// therefore also proves that the 255 levels gave no message.
			EXPECT_TRUE(deepest.load(nested(255, structures))) << log.text();
			Probe deeper;
			EXPECT_FALSE(deeper.load(nested(256, structures)));
			// the 256th level, after the int, the constant and 255 levels
			uint32_t word = 26 + 255 * (structures ? 3 : 4);
			// A structure of one member takes 3 words and an array 4, so the refused level starts
			// at word 26 + 765 = 791 for structures and 26 + 1020 = 1046 for arrays.
			EXPECT_EQ(log.text(), "ShaderSpirv::load(): types nest too deep at word " + std::to_string(word) + "\n");
		}

		// %7 forward, %8 { int, %7 }, %7 = %8 *, %9 = %8 * *: a list node, and pointers do not nest
		Module list(10);
		// The forward declaration makes the difference to the refused modules above: %7 may be
		// used inside %8 before its own definition, so this loop through a pointer is legal.
		list.fragment().op(17, { 5347 }).op(39, { 7, 5349 }).op(21, { 6, 32, 0 }).op(30, { 8, 6, 7 }).op(32, { 7, 5349, 8 }).op(32, { 9, 5349, 7 }).body();
		Probe spirv;
		LogLines log;
		EXPECT_TRUE(spirv.load(list.array())) << log.text();
		EXPECT_TRUE(log.lines.empty());
	}

	/*
	 * Names from the module
	 */
	struct NameCase {
		// The name as the module gives it, and the name the analysis must show. A null expectation
		// means that the name is kept unchanged, as for the 255 letters, the longest one accepted
		// here.
		std::string name;
		const char *expected;
	};

	// A name ends up in generated source text, so one with a line break, a space or a leading
	// digit must not get through. It is replaced by the stage prefix and the id in hexadecimal:
	// %26 is 0x1a and gives _f1a. Function names are cut at their parenthesis, so "main(" becomes
	// main.
	TEST(ShaderSpirvLoad, NamesAreIdentifiers) {
		const NameCase cases[] = {
			{ "color", "color" },
			{ "_ok9", "_ok9" },
			{ "main(", "main" },
			{ "f(vf4;", "f" },
			{ std::string(255, 'a'), nullptr },
			{ std::string(256, 'a'), "_f1a" },
			{ "x\n#include \"a.h\"", "_f1a" },
			{ "#pragma export(a)", "_f1a" },
			{ "a b", "_f1a" },
			{ "9a", "_f1a" },
			{ "", "_f1a" },
		};
		for(const NameCase &test : cases) {
			SCOPED_TRACE(test.name);
			// %26 = OpVariable Private float, named by OpName and its member by OpMemberName
			Module module(34);
			module.fragment().op(5, { 26 }, test.name.c_str()).op(6, { 33, 0 }, test.name.c_str())
				.op(22, { 6, 32 }).op(32, { 7, 6, 6 }).op(59, { 7, 26, 6 }).op(30, { 33, 6 }).body();
			Probe spirv;
			LogLines log;
			ASSERT_TRUE(spirv.load(module.array())) << log.text();
			std::string expected = (test.expected) ? test.expected : test.name;
			EXPECT_EQ(spirv.attributes[26].name.get(), expected);
			// members keep no cut name: "main(" is none
			std::string member = (expected == test.name) ? expected : std::string("_f21_0");
			// A replaced member name is made of the structure's id in hexadecimal and the member's
			// index: member 0 of %33, which is 0x21, gives _f21_0.
			EXPECT_EQ(spirv.members[33][0].name.get(), member);
		}
	}

	// The entry name follows the rule of the other names and falls back to _f4 for function %4.
	// Extensions have no such fallback: one that is not an identifier is dropped, so a single one
	// of the four is left. Neither makes the load fail.
	TEST(ShaderSpirvLoad, EntryNameAndExtensions) {
		Module module(6);
		module.fragment("main\n#define x").op(4, {}, "GL_EXT_ok_2").op(4, {}, "GL_x\n#pragma export(y)").op(4, {}, "").op(4, {}, "GL EXT").body();
		Probe spirv;
		LogLines log;
		ASSERT_TRUE(spirv.load(module.array())) << log.text();
		EXPECT_EQ(spirv.entry_name, "_f4");
		ASSERT_EQ(spirv.getExtensions().size(), 1u);
		EXPECT_EQ(spirv.getExtensions()[0], "GL_EXT_ok_2");
	}

	/*
	 * Modules of spirv-as with the ids of their text
	 */
	class ShaderSpirvAssembled : public testing::Test {
	protected:
		// A skip in SetUp() keeps the test body from running, so the tests below can use the tools
		// without asking for them again.
		void SetUp() override {
			if(!SpirvFixture::hasTools()) GTEST_SKIP() << "spirv-as, spirv-val, glslangValidator or glslc missing";
		}
		// assembled, accepted by spirv-val when asked, and loaded
		void load(Probe &spirv, const std::string &text, bool valid = true) {
			// The function returns void because the ASSERT macros of gtest need that. The load
			// must also be silent: a module that is accepted with a message in the log counts as a
			// failure.
			SpirvFixture::Words words = SpirvFixture::assemble(text);
			ASSERT_FALSE(words.empty());
			std::string output;
			if(valid) {
				ASSERT_TRUE(SpirvFixture::validate(words, &output)) << output;
			}
			LogLines log;
			ASSERT_TRUE(spirv.load(SpirvFixture::toArray(words))) << log.text();
			EXPECT_TRUE(log.lines.empty()) << log.text();
		}
	};

	// A stage with the names generated for it. The mode is null where the stage needs no execution
	// mode, as for Vertex, and its line is then left out of the text.
	struct StageNames {
		const char *model;
		const char *mode;
		const char *variable;
		const char *member;
	};

	// The prefix of generated names follows the stage: f, c or v. Two members of %33 have names
	// and keep them; the third has none and gets the id and index form, so named and generated
	// members stand side by side in one structure.
	TEST_F(ShaderSpirvAssembled, GeneratedNames) {
		const StageNames cases[] = {
			{ "Fragment", "OriginUpperLeft", "_f1a", "_f21_2" },
			{ "GLCompute", "LocalSize 8 4 2", "_c1a", "_c21_2" },
			{ "Vertex", nullptr, "_v1a", "_v21_2" },
		};
		for(const StageNames &test : cases) {
			SCOPED_TRACE(test.model);
			std::string text = std::string("OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint ") + test.model + " %4 \"main\"\n";
			if(test.mode) text += std::string("OpExecutionMode %4 ") + test.mode + "\n";
			text +=
				"OpMemberName %33 0 \"a\"\nOpMemberName %33 1 \"b\"\n"
				"OpDecorate %33 Block\nOpMemberDecorate %33 0 Offset 0\nOpMemberDecorate %33 1 Offset 16\nOpMemberDecorate %33 2 Offset 32\n"
				"OpDecorate %34 DescriptorSet 0\nOpDecorate %34 Binding 0\n"
				"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%6 = OpTypeFloat 32\n%7 = OpTypeVector %6 4\n"
				"%25 = OpTypePointer Private %7\n%26 = OpVariable %25 Private\n"
				"%33 = OpTypeStruct %7 %7 %6\n%35 = OpTypePointer Uniform %33\n%34 = OpVariable %35 Uniform\n"
				"%4 = OpFunction %2 None %3\n%5 = OpLabel\nOpReturn\nOpFunctionEnd\n";
			Probe spirv;
			load(spirv, text);
			EXPECT_EQ(spirv.attributes[26].name, test.variable);
			EXPECT_EQ(spirv.members[33][0].name, "a");
			EXPECT_EQ(spirv.members[33][2].name, test.member);
			// an unnamed uniform block has no instance name
			EXPECT_EQ(spirv.attributes[34].name, "");
			EXPECT_EQ(spirv.getNumUniforms(), 1u);
			EXPECT_EQ(spirv.entry_name, "main");
		}
		Probe compute;
		load(compute, "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %4 \"main\"\nOpExecutionMode %4 LocalSize 8 4 2\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpFunction %2 None %3\n%5 = OpLabel\nOpReturn\nOpFunctionEnd\n");
		EXPECT_EQ(compute.group_size[0], 8u);
		EXPECT_EQ(compute.group_size[1], 4u);
		EXPECT_EQ(compute.group_size[2], 2u);
		// Mode 17 is LocalSize. The map keeps the first of its three operands, 8, while group_size
		// holds all three.
		ASSERT_TRUE(compute.execution_modes.find(17u));
		EXPECT_EQ(compute.execution_modes.find(17u)->data, 8u);
	}

	// The entry point %4 calls %10, which has a parameter, two locals and an if without else. The
	// block ids are %5 in the caller and %16, %21 and %22 in the callee.
	TEST_F(ShaderSpirvAssembled, FunctionsBlocksAndUses) {
		Probe spirv;
		load(spirv,
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %4 \"main\"\nOpExecutionMode %4 LocalSize 1 1 1\n"
			"OpName %10 \"f\"\nOpName %11 \"i\"\nOpName %12 \"i\"\nOpName %13 \"j\"\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%6 = OpTypeInt 32 1\n%7 = OpTypePointer Function %6\n"
			"%8 = OpTypeFunction %2 %7\n%9 = OpConstant %6 1\n%20 = OpTypeBool\n"
			"%4 = OpFunction %2 None %3\n%5 = OpLabel\n%14 = OpVariable %7 Function\nOpStore %14 %9\n"
			"%15 = OpFunctionCall %2 %10 %14\nOpReturn\nOpFunctionEnd\n"
			"%10 = OpFunction %2 None %8\n%11 = OpFunctionParameter %7\n%16 = OpLabel\n"
			"%12 = OpVariable %7 Function\n%13 = OpVariable %7 Function\n"
			"%17 = OpLoad %6 %11\n%18 = OpIAdd %6 %17 %9\n%19 = OpSLessThan %20 %18 %9\n"
			"OpSelectionMerge %22 None\nOpBranchConditional %19 %21 %22\n"
			"%21 = OpLabel\nOpStore %12 %18\nOpStore %13 %18\nOpBranch %22\n%22 = OpLabel\nOpReturn\nOpFunctionEnd\n");

		// a local takes the parameter's name only with its id behind
		EXPECT_EQ(spirv.attributes[12].name, "i_v12");
		// No other variable is called j, so this name stays as it is. The number in a suffix such
		// as i_v12 is the decimal id, unlike the hexadecimal ids of generated names.
		EXPECT_EQ(spirv.attributes[13].name, "j");
		EXPECT_EQ(spirv.attributes[11].name, "i");
		EXPECT_EQ(spirv.exports[11], 1u);
		EXPECT_EQ(spirv.exports[12], 0u);

		// callees first, the entry point last
		ASSERT_EQ(spirv.functions.size(), 2u);
		// %4 stands first in the text, so this order comes from the call and not from the position
		// in the module. A language that needs a function before its use depends on it.
		EXPECT_EQ(spirv.functions[0], 10u);
		EXPECT_EQ(spirv.functions[1], 4u);

		// Counts uses as a value, not every mention. %9 is stored, added and compared, which makes
		// 3; %18 is compared and stored twice, also 3. %11 is just the address of a load and %10
		// just the callee, so both stay at 0, and %14, a store address and a call argument, counts
		// once.
		struct Uses { uint32_t id, count; };
		for(const Uses &uses : { Uses { 9, 3 }, Uses { 18, 3 }, Uses { 19, 1 }, Uses { 17, 1 }, Uses { 14, 1 }, Uses { 11, 0 }, Uses { 10, 0 } }) {
			EXPECT_EQ(spirv.counters[uses.id], uses.count) << "%" << uses.id;
		}

		ASSERT_EQ(spirv.blocks.size(), 4u);
		const ShaderSpirv::Block &selection = spirv.blocks.find(16u)->data;
		// Opcode 250 is OpBranchConditional and 249 is OpBranch. A plain branch keeps its target
		// in true_id. The merge id comes from the OpSelectionMerge in front of the branch; the
		// block %21 has none and keeps 0.
		EXPECT_EQ(selection.branch, 250u);
		EXPECT_EQ(selection.condition_id, 19u);
		EXPECT_EQ(selection.true_id, 21u);
		EXPECT_EQ(selection.false_id, 22u);
		EXPECT_EQ(selection.merge_id, 22u);
		const ShaderSpirv::Block &then = spirv.blocks.find(21u)->data;
		EXPECT_EQ(then.branch, 249u);
		EXPECT_EQ(then.true_id, 22u);
		EXPECT_EQ(then.merge_id, 0u);
		// the previous terminator, the label and two stores
		EXPECT_EQ(then.opcodes, 4u);
		// The same count for %22: the branch that ended %21 and the label. Its own return is not
		// included.
		EXPECT_EQ(spirv.blocks.find(22u)->data.opcodes, 2u);
		EXPECT_EQ(spirv.get_opcode(spirv.at(22)), 248u);

		// %11 is loaded: no output argument; %13 only stored
		ShaderSpirv::Iterator function = spirv.at(10);
		EXPECT_FALSE(spirv.is_output_argument(function, 11));
		EXPECT_TRUE(spirv.is_output_argument(function, 13));
		EXPECT_TRUE(spirv.is_target_signed(9));
		EXPECT_FALSE(spirv.is_target_unsigned(9));
		// %12 is a pointer to an int, and the query looks through the pointer to the type behind
		// it.
		EXPECT_EQ(spirv.get_target_components(12), 1u);
	}

	// A vertex module whose inputs are declared out of Location order, with a built-in variable
	// %50 and an output block %42 whose member is the Position. The name given to %42 is just what
	// would be generated for it, as 42 is 0x2a.
	TEST_F(ShaderSpirvAssembled, InterfaceOrderAndBuiltins) {
		Probe spirv;
		load(spirv,
			"OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Vertex %4 \"main\" %10 %11 %12 %13 %42 %50\n"
			"OpName %42 \"_v2a\"\n"
			"OpDecorate %10 Location 2\nOpDecorate %11 Location 0\nOpDecorate %12 Location 1\n"
			"OpMemberDecorate %40 0 BuiltIn Position\nOpDecorate %40 Block\nOpDecorate %50 BuiltIn VertexIndex\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%6 = OpTypeFloat 32\n%7 = OpTypeVector %6 4\n%8 = OpTypePointer Input %7\n"
			"%10 = OpVariable %8 Input\n%11 = OpVariable %8 Input\n%12 = OpVariable %8 Input\n%13 = OpVariable %8 Input\n"
			"%14 = OpTypeInt 32 1\n%15 = OpConstant %14 0\n%16 = OpTypePointer Input %14\n%50 = OpVariable %16 Input\n"
			"%40 = OpTypeStruct %7\n%41 = OpTypePointer Output %40\n%42 = OpVariable %41 Output\n%43 = OpTypePointer Output %7\n"
			"%4 = OpFunction %2 None %3\n%5 = OpLabel\n%20 = OpLoad %7 %11\n%21 = OpLoad %14 %50\n"
			"%22 = OpAccessChain %43 %42 %15\nOpStore %22 %20\nOpReturn\nOpFunctionEnd\n", false);

		// by Location, the one without last
		ASSERT_EQ(spirv.inputs.size(), 4u);
		EXPECT_EQ(spirv.inputs[0], 11u);
		EXPECT_EQ(spirv.inputs[1], 12u);
		EXPECT_EQ(spirv.inputs[2], 10u);
		EXPECT_EQ(spirv.inputs[3], 13u);
		// built-in variables and blocks are the language's
		ASSERT_EQ(spirv.interfaces.size(), 2u);
		// The entry point lists %42 before %50, but the variable %50 is defined first in the
		// module. The order here does not follow the entry point's list.
		EXPECT_EQ(spirv.interfaces[0], 50u);
		EXPECT_EQ(spirv.interfaces[1], 42u);
		EXPECT_TRUE(spirv.outputs.empty());
		// a block named by the stage prefix loses its instance name
		EXPECT_EQ(spirv.attributes[42].name, "");
		// The keys are SPIR-V's numbers of built-ins and not ids: 0 is Position and 42 is
		// VertexIndex. That the output block also has the id 42 is a coincidence.
		EXPECT_TRUE(spirv.builtins.find(0u));
		EXPECT_TRUE(spirv.builtins.find(42u));
		EXPECT_EQ(spirv.builtins.size(), 2u);
		const ShaderSpirv::Attribute *member = spirv.get_target_attribute(22);
		ASSERT_NE(member, nullptr);
		// %22 is an access chain into member 0 of the block, so the query must return the
		// attribute of that very member, compared by address. For the load %20 it goes back to the
		// variable %11.
		EXPECT_EQ(member, &spirv.members[40][0]);
		EXPECT_EQ(spirv.get_target_attribute(20), &spirv.attributes[11]);
		EXPECT_EQ(spirv.get_target_components(20), 4u);
		EXPECT_TRUE(spirv.is_target_float(20));
	}

	TEST_F(ShaderSpirvAssembled, UnknownIdsLogTheQuery) {
		Probe spirv;
		load(spirv, "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %4 \"main\"\nOpExecutionMode %4 LocalSize 1 1 1\n"
			"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpFunction %2 None %3\n%5 = OpLabel\nOpReturn\nOpFunctionEnd\n");
		// The log starts after the load, so it holds nothing but the messages of the queries. Id 1
		// is inside the bound but has no definition, and 1000000 is far past it; both give the
		// same message. %5 exists but is a label, so the variable query returns false without a
		// line.
		LogLines log;
		EXPECT_FALSE(spirv.get_target(1));
		EXPECT_FALSE(spirv.get_target(1000000));
		EXPECT_FALSE(spirv.get_target_variable(5));
		ASSERT_EQ(log.lines.size(), 2u);
		EXPECT_EQ(log.lines[0], "ShaderSpirv::get_target(): invalid index 1\n");
		EXPECT_EQ(log.lines[1], "ShaderSpirv::get_target(): invalid index 1000000\n");
	}

	// The first text has a function but no entry point, the second a label directly behind another
	// label. The validator must refuse them too, which shows that the reader is not stricter than
	// the standard here.
	TEST_F(ShaderSpirvAssembled, RefusedByStructure) {
		// spirv-as takes them, spirv-val does not
		const char *texts[][2] = {
			{ "OpCapability Shader\nOpMemoryModel Logical GLSL450\n%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpFunction %2 None %3\n%5 = OpLabel\nOpReturn\nOpFunctionEnd\n",
				"ShaderSpirv::load(): entry target is not defined\n" },
			{ "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint GLCompute %4 \"main\"\nOpExecutionMode %4 LocalSize 1 1 1\n"
				"%2 = OpTypeVoid\n%3 = OpTypeFunction %2\n%4 = OpFunction %2 None %3\n%5 = OpLabel\n%6 = OpLabel\nOpReturn\nOpFunctionEnd\n",
				"ShaderSpirv::load(): label without branch\n" },
		};
		for(const auto &text : texts) {
			SpirvFixture::Words words = SpirvFixture::assemble(text[0]);
			ASSERT_FALSE(words.empty());
			EXPECT_FALSE(SpirvFixture::validate(words));
			Probe spirv;
			LogLines log;
			EXPECT_FALSE(spirv.load(SpirvFixture::toArray(words)));
			ASSERT_EQ(log.lines.size(), 1u);
			EXPECT_EQ(log.lines[0], text[1]);
		}
	}

	TEST_F(ShaderSpirvAssembled, Vulkan13Terminators) {
		// glslang's Vulkan 1.3 modules end blocks with OpTerminateInvocation,
		// OpIgnoreIntersectionKHR and OpTerminateRayKHR: they load, and each text
		// ends the invocation there
		const char *const hit = "#version 460\n#extension GL_EXT_ray_tracing : require\nhitAttributeEXT vec2 hit;\n";
		const struct {
			const char *stage;
			std::string source;
			uint32_t opcode;
			const char *statement;
		} cases[] = {
			{ "frag", "#version 450\nlayout(location = 0) in float x;\nlayout(location = 0) out vec4 color;\nvoid main() { if(x < 0.5) discard; color = vec4(x); }\n", 4416, "{ discard; }" },
			{ "rahit", std::string(hit) + "void main() { if(hit.x < 0.5) ignoreIntersectionEXT; }\n", 4448, "{ ignoreIntersectionEXT; }" },
			{ "rahit", std::string(hit) + "void main() { if(hit.y < 0.5) terminateRayEXT; }\n", 4449, "{ terminateRayEXT; }" },
		};
		for(const auto &test : cases) {
			SCOPED_TRACE(test.statement);
			TempDirectory::Directory directory;
			// glslangValidator takes the stage from the file extension, so the stage name has to
			// be the suffix.
			std::string file = std::string("in.") + test.stage;
			NorvaneTest::writeFile(directory.path(file.c_str()), test.source);
			SpirvFixture::Words words = SpirvFixture::run(directory, "glslangValidator -V --target-env vulkan1.3 " + file + " -o out.spv");
			ASSERT_FALSE(words.empty());
			bool found = false;
			// Walks the instructions from behind the five header words; the high half of each
			// first word is the step to the next. A count of 0 ends the loop, which would
			// otherwise stay in place. Without this check the test could pass on a module that
			// never contains the terminator it is about.
			for(size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16) found = (found || (words[i] & 0xffffu) == test.opcode);
			EXPECT_TRUE(found);
			// The null format selects the base translator. The cast gives all elements of the list
			// one type, without which the loop does not compile.
			for(const char *format : { (const char*)nullptr, "GLSL_GL", "GLSL_GLES" }) {
				SpirvWriter::Result result = SpirvWriter::translate(format, words);
				ASSERT_TRUE(result.loaded) << result.errors;
				EXPECT_EQ(result.errors, "") << ((format) ? format : "base");
				EXPECT_NE(result.text.find(test.statement), std::string::npos) << result.text;
			}
		}
	}

} // namespace

namespace {

	/*
	 * Registry of output formats
	 */
	struct TestWriter : public ShaderSpirv {
		// Leaves the object out of the registry, which instance() relies on: a translator made for
		// a caller must not take the place of its prototype. The constructor with a name registers
		// the object.
		TestWriter() {}
		explicit TestWriter(const char *name, uint32_t kind = 0) : ShaderSpirv(name), kind(kind) {}
		// The registry calls this on the prototype for each request. The caller owns the result,
		// and kind is copied so that a test can tell which prototype it came from.
		ShaderSpirv *instance() const override {
			TestWriter *ret = new TestWriter();
			ret->kind = kind;
			return ret;
		}
		uint32_t kind = 0;
	};

	TEST(ShaderSpirvRegistry, PrototypesMakeFreshTranslators) {
		TestWriter *prototype = new TestWriter("TEST_SPIRV_A", 1);
		EXPECT_TRUE(ShaderSpirv::check("TEST_SPIRV_A"));
		ShaderSpirv *first = ShaderSpirv::get("TEST_SPIRV_A");
		ShaderSpirv *second = ShaderSpirv::get("TEST_SPIRV_A");
		ASSERT_NE(first, nullptr);
		ASSERT_NE(second, nullptr);
		// Two requests give two objects, and neither is the prototype, so the settings of one
		// translator can't reach another.
		EXPECT_NE(first, second);
		EXPECT_NE(first, prototype);
		ASSERT_NE(dynamic_cast<TestWriter*>(first), nullptr);
		EXPECT_EQ(dynamic_cast<TestWriter*>(first)->kind, 1u);
		// deleting translators leaves the prototype registered
		delete first;
		delete second;
		EXPECT_TRUE(ShaderSpirv::check("TEST_SPIRV_A"));
		// Deleting the prototype takes its name out of the registry. A later request then returns
		// null and logs the name it could not find.
		delete prototype;
		EXPECT_FALSE(ShaderSpirv::check("TEST_SPIRV_A"));

		LogLines log;
		EXPECT_EQ(ShaderSpirv::get("TEST_SPIRV_A"), nullptr);
		EXPECT_EQ(log.text(), "ShaderSpirv::get(): can't find \"TEST_SPIRV_A\" shader format\n");
	}

	// The second prototype takes over the name while the first is still alive. The destructor of
	// the first must see that the entry is no longer its own; if it removed the entry by name
	// alone, the new format would be lost.
	TEST(ShaderSpirvRegistry, ReplacedPrototypeLeavesItsSuccessor) {
		TestWriter *old_prototype = new TestWriter("TEST_SPIRV_B", 1);
		TestWriter *new_prototype = new TestWriter("TEST_SPIRV_B", 2);
		delete old_prototype;
		ASSERT_TRUE(ShaderSpirv::check("TEST_SPIRV_B"));
		ShaderSpirv *spirv = ShaderSpirv::get("TEST_SPIRV_B");
		ASSERT_NE(spirv, nullptr);
		EXPECT_EQ(static_cast<TestWriter*>(spirv)->kind, 2u);
		delete spirv;
		delete new_prototype;
		EXPECT_FALSE(ShaderSpirv::check("TEST_SPIRV_B"));
	}

	// A null name gives a plain ShaderSpirv, though null is not a registered format and check()
	// says so. The base class has no instance() of its own to offer and returns null.
	TEST(ShaderSpirvRegistry, BaseTranslator) {
		ShaderSpirv *spirv = ShaderSpirv::get(nullptr);
		ASSERT_NE(spirv, nullptr);
		EXPECT_EQ(typeid(*spirv), typeid(ShaderSpirv));
		EXPECT_EQ(spirv->instance(), nullptr);
		EXPECT_FALSE(ShaderSpirv::check(nullptr));
		// settings are stored at their field widths
		spirv->setSamplerOffset(-3);
		// 0x18001 does not fit: its low 16 bits are 0x8001, or 32769, which read as a signed
		// number is 32769 - 65536 = -32767. The patch size 260 likewise comes back as 260 - 256 =
		// 4. No setter refuses or clamps such a value, so callers have to stay in range.
		spirv->setTableOffset(0x18001);
		spirv->setPatchSize(260);
		spirv->setFlags(ShaderSpirv::FlagMSLIndirect);
		EXPECT_EQ(spirv->getSamplerOffset(), -3);
		EXPECT_EQ(spirv->getTableOffset(), -32767);
		EXPECT_EQ(spirv->getPatchSize(), 4u);
		EXPECT_TRUE(spirv->hasFlag(ShaderSpirv::FlagMSLIndirect));
		delete spirv;
	}

} // namespace
