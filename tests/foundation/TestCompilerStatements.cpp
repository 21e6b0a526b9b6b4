// Statements and structured control flow: the block layout of if, loops and
// switch with their controls, case blocks behind OpSwitch, break and
// continue targets, scopes of loop headers and bodies, the nesting limit, and
// the error lines of misplaced statements.
#include <map>
#include <set>
#include <string>

#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	// The control flow of the first function: blocks named A, B, ... in their
	// order, each with its branch instructions and their label operands.
	std::string flow(const std::vector<uint32_t> &words) {
		std::vector<Instruction> list = instructions(words);
		size_t begin = 0, end = list.size();
		for(size_t i = 0; i < list.size(); i++) {
			if(list[i].opcode == SpvOpFunction && begin == 0) begin = i;
			if(list[i].opcode == SpvOpFunctionEnd && begin != 0) {
				end = i;
				break;
			}
		}
		std::map<uint32_t, std::string> names;
		for(size_t i = begin; i < end; i++) {
			if(list[i].opcode == SpvOpLabel) names[list[i].operands[0]] = std::string(1, (char)('A' + names.size()));
		}
		auto label = [&](uint32_t id) {
			auto it = names.find(id);
			return (it == names.end()) ? std::string("?") : it->second;
		};
		std::string ret;
		auto add = [&](const std::string &text) {
			if(!ret.empty()) ret += ' ';
			ret += text;
		};
		for(size_t i = begin; i < end; i++) {
			const Instruction &instruction = list[i];
			const std::vector<uint32_t> &o = instruction.operands;
			switch(instruction.opcode) {
				case SpvOpLabel: add(label(o[0]) + ":"); break;
				case SpvOpBranch: add("Branch " + label(o[0])); break;
				case SpvOpBranchConditional: add("BranchConditional " + label(o[1]) + " " + label(o[2])); break;
				case SpvOpSelectionMerge: add("SelectionMerge " + label(o[0]) + " " + std::to_string(o[1])); break;
				case SpvOpLoopMerge: add("LoopMerge " + label(o[0]) + " " + label(o[1]) + " " + std::to_string(o[2])); break;
				case SpvOpSwitch: {
					std::string text = "Switch " + label(o[1]);
					for(size_t j = 2; j + 1 < o.size(); j += 2) text += " " + std::to_string((int32_t)o[j]) + " " + label(o[j + 1]);
					add(text);
					break;
				}
				case SpvOpReturn: add("Return"); break;
				case SpvOpReturnValue: add("ReturnValue"); break;
				case SpvOpKill: add("Kill"); break;
				case SpvOpUnreachable: add("Unreachable"); break;
				default: break;
			}
		}
		return ret;
	}

	std::string fragment(const std::string &body, const char *globals = "") {
		return std::string(globals) + "void main() {\n" + body + "\n}\n";
	}

	TEST(CompilerStatements, Flow) {
		struct Case {
			const char *body;
			const char *flow;
		};
		const Case cases[] = {
			// without else the merge is the false target
			{ "if(true) { }", "A: SelectionMerge C 0 BranchConditional B C B: Branch C C: Return" },
			{ "if(true) { } else { }", "A: SelectionMerge D 0 BranchConditional B C B: Branch D C: Branch D D: Return" },
			// every if of an else-if chain gets the attribute
			{ "[[flatten]] if(true) { } else if(false) { }",
				"A: SelectionMerge F 1 BranchConditional B C B: Branch F C: SelectionMerge E 1 BranchConditional D E D: Branch E E: Branch F F: Return" },
			{ "[[branch]] if(true) int a = 1;", "A: SelectionMerge C 2 BranchConditional B C B: Branch C C: Return" },
			// the then-part's branch after a return is dropped with its block; an unreachable merge stays as OpUnreachable
			{ "if(true) { return; }", "A: SelectionMerge C 0 BranchConditional B C B: Return C: Return" },
			{ "if(true) return; else discard;", "A: SelectionMerge D 0 BranchConditional B C B: Return C: Kill D: Unreachable" },
			{ "while(false) { }", "A: Branch B B: LoopMerge F E 0 Branch C C: BranchConditional D F D: Branch E E: Branch B F: Return" },
			{ "[[unroll]] while(false) { }", "A: Branch B B: LoopMerge F E 1 Branch C C: BranchConditional D F D: Branch E E: Branch B F: Return" },
			{ "[[loop]] for(;false;) { }", "A: Branch B B: LoopMerge F E 2 Branch C C: BranchConditional D F D: Branch E E: Branch B F: Return" },
			{ "for(int i = 0; false; ) { continue; }",
				"A: Branch B B: LoopMerge F E 0 Branch C C: BranchConditional D F D: Branch E E: Branch B F: Return" },
			// a continue block only the dead code reaches keeps the back edge
			{ "do { break; } while(false);", "A: Branch B B: LoopMerge E D 0 Branch C C: Branch E D: Branch B E: Return" },
			{ "do int a = 1; while(false);", "A: Branch B B: LoopMerge E D 0 Branch C C: Branch D D: BranchConditional B E E: Return" },
			// a do-while as a then-part keeps its else
			{ "if(true) do { } while(false); else { }",
				"A: SelectionMerge H 0 BranchConditional B G B: Branch C C: LoopMerge F E 0 Branch D D: Branch E E: BranchConditional C F F: Branch H G: Branch H H: Return" },
			// case 1 and 2 share a block, default falls to the merge
			{ "switch(1) { case 1: case 2: break; default: int a = 1; }", "A: SelectionMerge D 0 Switch C 1 B 2 B B: Branch D C: Branch D D: Return" },
			{ "switch(1) { case 1: int a = 1; case 2: int b = 2; break; }", "A: SelectionMerge D 0 Switch D 1 B 2 C B: Branch C C: Branch D D: Return" },
			// a braced body ends at its break and more cases follow
			{ "switch(1) { case 1: { int a = 1; break; } case 2: { int b = 2; break; } default: int c = 3; }",
				"A: SelectionMerge E 0 Switch D 1 B 2 C B: Branch E C: Branch E D: Branch E E: Return" },
			// the last case without break, code after the switch
			{ "switch(1) { case 1: int a = 1; }\nint b = 2;", "A: SelectionMerge C 0 Switch C 1 B B: Branch C C: Return" },
			{ "switch(1) { }", "A: Return" },
			// the header's variable is seen by the condition, the increment and the body
			{ "for(int i = 0; i < 4; i++) { int j = i; }", "A: Branch B B: LoopMerge F E 0 Branch C C: BranchConditional D F D: Branch E E: Branch B F: Return" },
			{ "int x = 1;\nswitch(x) { case 1: x = 2; break; }", "A: SelectionMerge C 0 Switch C 1 B B: Branch C C: Return" },
			{ "switch(2) { case 1 << 2: break; case -1: break; }", "A: SelectionMerge D 0 Switch D 4 B -1 C B: Branch D C: Branch D D: Return" },
			// a 16-bit selector switches on its 32-bit value: every literal is a word of the selector's type
			{ "int16_t h = int16_t(gl_FragCoord.x);\nswitch(h) { case -1: break; case 70000: break; }", "A: SelectionMerge D 0 Switch D -1 B 70000 C B: Branch D C: Branch D D: Return" },
			{ "uint16_t h = uint16_t(gl_FragCoord.x);\nswitch(h) { case -1: break; case 3u: break; }", "A: SelectionMerge D 0 Switch D -1 B 3 C B: Branch D C: Branch D D: Return" },
			// a break of a loop inside a case leaves the loop only
			{ "switch(1) { case 1: while(true) { break; } int a = 1; break; }",
				"A: SelectionMerge H 0 Switch H 1 B B: Branch C C: LoopMerge G F 0 Branch D D: BranchConditional E G E: Branch G F: Branch C G: Branch H H: Return" },
			{ "[[flatten]] switch(1) { default: break; }", "A: SelectionMerge C 1 Switch B B: Branch C C: Return" },
			// a switch after a return is dead code
			{ "return;\nswitch(1) { case 1: break; }", "A: Return" },
			// the body's last terminator is its end
			{ "discard;", "A: Kill" },
		};
		for(const Case &c : cases) {
			std::string src = fragment(c.body);
			SCOPED_TRACE(src);
			Result result = compile(ShaderType::TypeFragment, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			EXPECT_EQ(flow(result.words), c.flow);
			expectValid(result.words, src.c_str());
		}
	}

	TEST(CompilerStatements, Errors) {
		struct Case {
			const char *body;
			const char *error;
			const char *at;			// the text at the offset
		};
		const Case cases[] = {
			{ "break;", "break not in the loop or switch\n", "break" },
			{ "if(true) { continue; }", "continue not in the loop\n", "continue" },
			// a switch hides the loop around it from continue
			{ "while(true) { switch(1) { case 1: continue; } }", "continue not in the loop\n", "continue" },
			{ "case 1: break;", "case not in the switch\n", "case 1" },
			{ "switch(1) { case 1: { default: break; } }", "default not in the switch\n", "default" },
			{ "switch(1) { case 1: break; case 1: break; }", "1 target is already declared\n", "case 1: break; }" },
			{ "switch(1) { default: break; default: break; }", "default target is already declared\n", "default: break; }" },
			{ "switch(1) { int a = 1; }", "unexpected \"int\"\n", "int a" },
			{ "[[unroll]] if(true) { }", "invalid flow \"unroll\" for \"if\"\n", "[[" },
			{ "[[flatten]] while(true) { }", "invalid flow \"flatten\" for \"while\"\n", "[[" },
			{ "[[loop] for(;;) { }", "expecting \"]]\"\n", "[[" },
			{ "do { } until(true);", "unexpected \"until\"\n", "until" },
			{ "if(true) int a = { 1 };", "can't parse statement\n", "int a" },
			// a constant array initialised with another length
			{ "const int lut[4] = int[3](1, 2, 3);", "can't assign i32[3] to i32[4]\n", "int lut" },
			// a declaration as a branch body lands in the enclosing scope
			{ "if(true) int a = 1;\nint a = 2;", "\"a\" name redefined\n", "int a = 2" },
			// the conditions of while and do see no names of their bodies
			{ "while(b) { bool b = true; }", "unexpected \"b\"\n", "while" },
			{ "do { bool b = false; } while(b);", "unexpected \"b\"\n", "while(b)" },
			{ "for(;;) { }", "invalid expression\n", "for" },
			// the loop's variable ends with the loop
			{ "for(int i = 0; false; ) { }\nconst int j = i;", nullptr, "int j" },
		};
		for(const Case &c : cases) {
			std::string src = fragment(c.body);
			SCOPED_TRACE(src);
			Result result = compile(ShaderType::TypeFragment, src.c_str());
			EXPECT_FALSE(result.status);
			if(c.error) {
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
			}
			ASSERT_LT(result.offset, src.size());
			EXPECT_EQ(src.compare(result.offset, strlen(c.at), c.at), 0) << src.substr(result.offset);
		}
		// names declared in blocks and bodies end with them
		for(const char *body : { "for(int i = 0; false; ) { }\nint i = 1;", "if(true) { int a = 1; }\nint a = 2;", "while(false) { int a = 1; }\nint a = 2;" }) {
			std::string src = fragment(body);
			Result result = compile(ShaderType::TypeFragment, src.c_str());
			EXPECT_TRUE(result.status) << result.log << src;
		}
	}

	TEST(CompilerStatements, NestingLimit) {
		// nested blocks, ifs and braced ifs stop at the limit with one error line, no deep recursion
		auto repeat = [](const char *text, uint32_t count) {
			std::string ret;
			for(uint32_t i = 0; i < count; i++) ret += text;
			return ret;
		};
		const uint32_t deep = 10000;
		const std::string bodies[] = {
			repeat("{", deep) + repeat("}", deep),
			repeat("if(true) ", deep) + "discard;",
			repeat("if(true) { ", deep) + repeat("}", deep),
			repeat("while(true) ", deep) + "break;",
		};
		for(const std::string &body : bodies) {
			std::string src = fragment(body);
			Result result = compile(ShaderType::TypeFragment, src.c_str());
			EXPECT_FALSE(result.status);
			EXPECT_EQ(result.log, "Compiler::compileGLSL(): nesting is too deep\n") << body.substr(0, 40);
			EXPECT_LT(result.offset, src.size());
		}
		// below the limit every level compiles
		std::string src = fragment(repeat("if(true) { ", 200) + repeat("}", 200));
		Result result = compile(ShaderType::TypeFragment, src.c_str());
		EXPECT_TRUE(result.status) << result.log;
		expectValid(result.words, src.c_str());
		// the same compiler goes on after a failure
		Compiler compiler;
		EXPECT_FALSE(compile(compiler, ShaderType::TypeFragment, fragment(repeat("{", 300) + repeat("}", 300)).c_str()).status);
		EXPECT_TRUE(compile(compiler, ShaderType::TypeFragment, fragment("{ { } }").c_str()).status);
	}

	TEST(CompilerStatements, Calls) {
		const uint32_t none = Pelk::Maxu32;
		struct Case {
			const char *src;
			const char *error;			// null: compiles
			const char *callee;			// the signature of the one function called, null: no call
			uint32_t opcode;			// an instruction the module has (present) or has not
			bool present;
		};
		const Case cases[] = {
			// the overload steps: exact, then int and uint, then float, then width
			{ "float f(uint x) { return 1.0; }\nfloat f(int x) { return 2.0; }\nvoid main() { float r = f(1.0); }\n", nullptr, "(u32;", none, false },
			{ "float f(int x) { return 2.0; }\nvoid main() { float r = f(1.0); }\n", nullptr, "(i32;", none, false },
			{ "float f(int x) { return 2.0; }\nfloat f(float x) { return 1.0; }\nvoid main() { float r = f(1.0); }\n", nullptr, "(f32;", none, false },
			{ "float f(float x) { return x; }\nvoid main() { float16_t h = float16_t(1.0); float r = f(h); }\n", nullptr, "(f32;", SpvOpFConvert, true },
			{ "float f() { return 1.0; }\nvoid main() { float r = f(); }\n", nullptr, "(", none, false },
			// a local vector by reference passes its pointer; a by-value overload wins and loads it
			{ "void f(inout vec3 v) { v.x = 1.0; }\nvoid main() { vec3 w = vec3(0.0); f(w); }\n", nullptr, "(&f32v3;", SpvOpLoad, false },
			{ "void f(vec3 v) { }\nvoid f(inout vec3 v) { v.x = 1.0; }\nvoid main() { vec3 w = vec3(0.0); f(w); }\n", nullptr, "(f32v3;", SpvOpLoad, true },
			{ "float f(float a, float b, float c) { return a; }\nvoid main() { float r = f(1.0, 2.0); }\n", "unknown function f(f32;f32;)\n", nullptr, none, false },
			{ "float f(vec2 x) { return x.x; }\nvoid main() { float r = f(1.0); }\n", "unknown function f(f32;)\n", nullptr, none, false },
			// an inline callee of arithmetic is copied, one with branches is called
			{ "inline float f(float x) { return x * 2.0 + x; }\nvoid main() { float y = 3.0; y += 1.0; float r = f(y); }\n", nullptr, nullptr, SpvOpFAdd, true },
			{ "inline float f(float x) { if(x > 0.0) return x; return -x; }\nvoid main() { float y = 3.0; y += 1.0; float r = f(y); }\n", nullptr, "(f32;", none, false },
			// constructors
			{ "void main() { vec4 v = vec4(1.0, 2.0, 3.0, 4.0); }\n", nullptr, nullptr, SpvOpCompositeConstruct, false },
			{ "void main() { float x = 1.0; x += 1.0; vec4 v = vec4(x); }\n", nullptr, nullptr, SpvOpCompositeConstruct, true },
			{ "void main() { vec4 v = vec4(1.0); v.x += 1.0; vec3 w = vec3(v); }\n", nullptr, nullptr, SpvOpVectorShuffle, true },
			{ "void main() { mat4 m = mat4(1.0); m[0].x += 1.0; mat3 n = mat3(m); }\n", nullptr, nullptr, SpvOpVectorShuffle, true },
			{ "void main() { vec4 v = vec4(1.0); v.x += 1.0; mat2 m = mat2(v); }\n", nullptr, nullptr, SpvOpCompositeConstruct, true },
			{ "void main() { float a = 1.0; a += 1.0; mat2 m = mat2(a, a, a, a); }\n", nullptr, nullptr, SpvOpCompositeConstruct, true },
			// one scalar is the diagonal; a scalar stored into a matrix fills its columns
			{ "void main() { float a = 1.0; a += 1.0; mat3x2 m = mat3x2(a); }\n", nullptr, nullptr, SpvOpCompositeConstruct, true },
			{ "void main() { float a = 1.0; a += 1.0; mat2 m = a; }\n", nullptr, nullptr, SpvOpCompositeConstruct, true },
			{ "void main() { vec3 w = vec3(1.0); w.x += 1.0; mat2 m = mat2(w, 1.0); }\n", "invalid arguments for f32v2m2\n", nullptr, none, false },
			// a bool among float components converts alone
			{ "void main() { bool b = true; b = !b; vec4 v = vec4(b, 0.0, 0.0, 0.0); }\n", nullptr, nullptr, SpvOpSelect, true },
			{ "void main() { vec3 w = vec3(1.0, 2.0); }\n", "not enough arguments for f32v3\n", nullptr, none, false },
			{ "void main() { vec2 w = vec2(1.0, 2.0, 3.0); }\n", "too many arguments for f32v2\n", nullptr, none, false },
			{ "struct S { float a; float b; };\nvoid main() { float a = 1.0; S s = S(a); }\n", "not enough arguments for S\n", nullptr, none, false },
			{ "struct S { float a; float b; };\nvoid main() { S s = S(1, 2.0); }\n", "invalid structure argument i32 for f32 type\n", nullptr, none, false },
			{ "struct S { float a; float b; };\nvoid main() { S s = S(1.0, 2.0, 3.0); }\n", "too many arguments for S\n", nullptr, none, false },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.src);
			Compiler compiler;
			Result result = compile(compiler, ShaderType::TypeFragment, c.src);
			if(c.error) {
				EXPECT_FALSE(result.status);
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
				EXPECT_LT(result.offset, strlen(c.src));
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, c.src);
			std::vector<Instruction> calls = find(result.words, SpvOpFunctionCall);
			if(c.callee) {
				ASSERT_EQ(calls.size(), 1u);
				uint32_t index = compiler.get_function(Pelk::String("f"), Pelk::String(c.callee));
				ASSERT_NE(index, none);
				EXPECT_EQ(calls[0].operands[2], compiler.functions[index].target);
			} else {
				EXPECT_TRUE(calls.empty());
			}
			if(c.opcode != none) {
				// the instruction in the body of main, the first function
				std::vector<Instruction> list = instructions(result.words);
				bool seen = false, body = false;
				for(const Instruction &instruction : list) {
					if(instruction.opcode == SpvOpFunction) body = (instruction.operands[1] == compiler.functions[compiler.get_function(Pelk::String("main"), Pelk::String())].target);
					if(body && instruction.opcode == c.opcode) seen = true;
				}
				EXPECT_EQ(seen, c.present);
			}
		}
	}

	// the warnings of calls: implicit conversions of values under OptionConvert,
	// inline callees that are called under OptionInline
	TEST(CompilerStatements, CallWarnings) {
		struct Case {
			const char *src;
			uint32_t options;
			const char *warnings;
		};
		const char *buffer = "layout(binding = 0, std430) buffer B { float data[]; };\n";
		const Case cases[] = {
			{ "float f(float x) { return x; }\nvoid main() { int i = 1; i += 1; float r = f(i); }\n", Compiler::OptionConvert,
				"Compiler::parse_shader_function(): f(f32;) function used with (i32;) arguments\n" },
			{ "float f(float x) { return x; }\nvoid main() { int i = 1; i += 1; float r = f(i); }\n", Compiler::OptionNone, "" },
			// a constant converts without an instruction
			{ "float f(float x) { return x; }\nvoid main() { float r = f(1); }\n", Compiler::OptionConvert, "" },
			// of the sign changes only float to uint is noted
			{ "float f(uint x) { return 1.0; }\nvoid main() { int i = 1; i += 1; float r = f(i); }\n", Compiler::OptionConvert, "" },
			{ "float f(uint x) { return 1.0; }\nvoid main() { float y = 1.0; y += 1.0; float r = f(y); }\n", Compiler::OptionConvert,
				"Compiler::parse_shader_function(): f(u32;) function used with (f32;) arguments\n" },
			{ "float f(float a, float b) { return a; }\nvoid main() { int i = 1; i += 1; float r = f(1.0, i); }\n", Compiler::OptionConvert,
				"Compiler::parse_shader_function(): f(f32;f32;) function used with (f32;i32;) arguments\n" },
			// the access chain of a buffer is no instruction inlining copies
			{ "inline float f(float x) { return data[0] * x; }\nvoid main() { float y = 1.0; y += 1.0; data[1] = f(y); }\n", Compiler::OptionInline,
				"Compiler::parse_shader_function(): can't inline f(f32;) function opcode 65\n" },
			{ "inline float f(float x) { return data[0] * x; }\nvoid main() { float y = 1.0; y += 1.0; data[1] = f(y); }\n", Compiler::OptionNone, "" },
			{ "inline float f(float x) { return x * x; }\nvoid main() { float y = 1.0; y += 1.0; data[1] = f(y); }\n", Compiler::OptionInline, "" },
		};
		for(const Case &c : cases) {
			std::string src = std::string(buffer) + c.src;
			Result result = compile(ShaderType::TypeFragment, src.c_str(), c.options);
			ASSERT_TRUE(result.status) << c.src << result.log;
			EXPECT_EQ(result.log, c.warnings) << c.src;
			expectValid(result.words, src.c_str());
		}
	}

	TEST(CompilerStatements, CallErrors) {
		// recursion is refused when the module is assembled: no position in the source
		const char *const recursive[] = {
			"float f(float x) { return f(x); }\nvoid main() { float r = f(1.0); }\n",
			"float g(float x);\nfloat f(float x) { return g(x); }\nfloat g(float x) { return f(x) + 1.0; }\nvoid main() { float r = f(1.0); }\n",
		};
		for(const char *src : recursive) {
			Result result = compile(ShaderType::TypeFragment, src);
			EXPECT_FALSE(result.status) << src;
			EXPECT_EQ(result.log.rfind("Compiler::compileGLSL(): recursive call of ", 0), 0u) << result.log;
			EXPECT_EQ(result.offset, Pelk::Maxu32);
		}
		// 10^4 nested calls and constructors stop at the nesting limit
		for(const char *call : { "f(", "vec2(" }) {
			std::string src = "vec2 f(vec2 x) { return x; }\nvoid main() { vec2 v = ";
			for(uint32_t i = 0; i < 10000; i++) src += call;
			src += "vec2(1.0)";
			for(uint32_t i = 0; i < 10000; i++) src += ")";
			src += "; }\n";
			Result result = compile(ShaderType::TypeFragment, src.c_str());
			EXPECT_FALSE(result.status);
			EXPECT_EQ(result.log, "Compiler::compileGLSL(): nesting is too deep\n") << call;
			EXPECT_LT(result.offset, src.size());
		}
	}

	TEST(CompilerStatements, ReferenceArguments) {
		// out and inout arguments of every storage class reach the callee through a
		// Function variable and are copied back after the call
		const char *const places[] = {
			"g", "s[1]", "color", "data", "values[2]", "local", "local_array[1]", "block.member",
		};
		for(const char *place : places) {
			std::string src = std::string("layout(local_size_x = 1) in;\nfloat g;\nshared float s[4];\n"
				"layout(binding = 0) buffer Data { float data; float values[4]; };\n"
				"layout(binding = 1) buffer Named { float member; } block;\n"
				"void f(inout float v) { v += 1.0; }\nvoid h(out float v) { v = 2.0; }\n"
				"void main() { float local = 0.0; float local_array[2]; float color = 0.0;\n") + "f(" + place + "); h(" + place + ");\n}\n";
			SCOPED_TRACE(src);
			Result result = compile(ShaderType::TypeCompute, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			// each call's pointer argument is an OpVariable of Function storage
			std::map<uint32_t, uint32_t> storages;
			for(const Instruction &instruction : find(result.words, SpvOpVariable)) storages[instruction.operands[1]] = instruction.operands[2];
			std::vector<Instruction> calls = find(result.words, SpvOpFunctionCall);
			ASSERT_EQ(calls.size(), 2u);
			for(const Instruction &call : calls) EXPECT_EQ(storages[call.operands[3]], (uint32_t)SpvStorageClassFunction);
		}
	}

	// operand i of a function body's instruction is a literal, not an id
	bool is_literal_operand(const Instruction &instruction, size_t i) {
		switch(instruction.opcode) {
			case SpvOpFunction: return i == 2;
			case SpvOpExtInst: return i == 3;
			case SpvOpCompositeExtract: return i >= 3;
			case SpvOpCompositeInsert: return i >= 4;
			case SpvOpVectorShuffle: return i >= 4;
			case SpvOpLoopMerge: return i >= 2;
			case SpvOpSelectionMerge: return i >= 1;
			case SpvOpSwitch: return i >= 2 && i % 2 == 0;
			case SpvOpLoad: case SpvOpStore: return i >= 2 + (instruction.opcode == SpvOpLoad);
			default: return false;
		}
	}

	TEST(CompilerStatements, ParametersWrittenInLoops) {
		// a by-value parameter written in a loop is copied to a variable at the
		// start of the function, so a read before the write in the loop loads the
		// last iteration's value: its OpFunctionParameter is used by that copy
		// alone; a parameter only read keeps its value
		struct Case {
			const char *body;
			bool copied;
		};
		const Case cases[] = {
			{ "for(int k = 0; k < n; k++) { s += x; x = x * 2.0; }", true },
			{ "while(n-- > 0) { s += v.x - v.y; v.y += v.x; }", true },
			{ "do { s += x; ++x; } while(--n > 0);", true },
			{ "for(int k = 0; k < n; k++) { s += x; bump(x); }", true },
			{ "for(int k = 0; k < n; k++) { if(k > 1) { s += dot(v, v); } else { v[k & 1]++; } }", true },
			{ "++x; x--; v.y++; s = x + v.y;", true },
			{ "for(int k = 0; k < n; k++) s += x + v.x;", false },
		};
		for(const Case &c : cases) {
			std::string src = std::string("layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { float values[4]; };\n"
				"void bump(inout float a) { a += 1.0; }\n"
				"float f(float x, vec2 v, int n) {\n\tfloat s = 0.0;\n\t") + c.body + "\n\treturn s;\n}\n"
				"void main() { values[0] = f(values[1], vec2(values[2]), 3); }\n";
			SCOPED_TRACE(src);
			Result result = compile(ShaderType::TypeCompute, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			std::vector<Instruction> list = instructions(result.words);
			std::set<uint32_t> pointers;
			for(const Instruction &pointer : find(result.words, SpvOpTypePointer)) pointers.insert(pointer.operands[0]);
			uint32_t copied = 0;
			for(const Instruction &parameter : find(result.words, SpvOpFunctionParameter)) {
				// the pointer parameter of bump is used through its loads and stores
				if(pointers.count(parameter.operands[0])) continue;
				uint32_t id = parameter.operands[1];
				uint32_t stores = 0, others = 0;
				bool body = false;
				for(const Instruction &instruction : list) {
					body = body || instruction.opcode == SpvOpFunction;
					if(!body || instruction.opcode == SpvOpFunctionParameter) continue;
					for(size_t i = 0; i < instruction.operands.size(); i++) {
						if(instruction.operands[i] != id || is_literal_operand(instruction, i)) continue;
						if(instruction.opcode == SpvOpStore && i == 1) stores++;
						else others++;
					}
				}
				// a value, or copied once and then never read as a value
				EXPECT_TRUE(stores == 0 || (stores == 1 && others == 0)) << stores << " stores, " << others << " other uses of %" << id << "\n" << disassembly(result.words);
				copied += (stores != 0);
			}
			if(c.copied) EXPECT_NE(copied, 0u) << disassembly(result.words);
			else EXPECT_EQ(copied, 0u) << disassembly(result.words);
		}
	}

} // namespace
