// The compiler's entry and module assembly: every stage with simple bodies
// passes the validator, the version, profile, extension and stage layout
// lines, the version rule with the storage-buffer form, the interface, the
// debug names, error lines with their offsets, and repeated compilations.
#include <algorithm>
#include <map>

#include <spirv/unified1/spirv.h>

#include <NorvaneTest.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	// Compiles small GLSL sources and checks the results as raw SPIR-V: the status, the exact log
	// text, the error offset and the instructions of the module. Many of the tests are tables
	// whose rows go through the compile helpers, which copy words and log into a Result, so a
	// later compilation doesn't disturb an earlier one. The compiler's own tables are different:
	// where a test reads variables, functions or num_targets, it does so before the next
	// compilation. Messages are compared in full, so rewording one in the compiler means changing
	// its rows here.
	TEST(Compiler, Stages) {
		// The model is the first operand of OpEntryPoint. The version is the second header word,
		// with the major number in bits 16 to 23 and the minor in bits 8 to 15, so 0x10000 is
		// SPIR-V 1.0 and 0x10400 is 1.4.
		struct Case {
			ShaderType::Type type;
			const char *src;
			uint32_t model;
			uint32_t version;
		};
		// Each source carries the layouts its stage is refused without, such as the vertices of a
		// control shader or the output primitive and both maximum counts of a mesh shader. Task,
		// mesh and ray-tracing rows expect 1.4, the other stages 1.0.
		const Case cases[] = {
			{ ShaderType::TypeVertex, "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 0) out vec4 color;\nvoid main() { return; }\n", SpvExecutionModelVertex, 0x10000 },
			{ ShaderType::TypeControl, "layout(vertices = 3) out;\nvoid main() {}\n", SpvExecutionModelTessellationControl, 0x10000 },
			{ ShaderType::TypeEvaluate, "layout(triangles, equal_spacing, ccw) in;\nvoid main() {}\n", SpvExecutionModelTessellationEvaluation, 0x10000 },
			{ ShaderType::TypeGeometry, "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\nvoid main() {}\n", SpvExecutionModelGeometry, 0x10000 },
			{ ShaderType::TypeFragment, "layout(location = 0) out vec4 color;\nlayout(binding = 0) uniform sampler2D image;\nvoid main() { discard; }\n", SpvExecutionModelFragment, 0x10000 },
			{ ShaderType::TypeCompute, "layout(local_size_x = 8, local_size_y = 2) in;\nlayout(binding = 0, std430) buffer Data { vec4 values[]; };\n"
				"void main() {\n\tfloat x = 1.0;\n\tconst int n = 3;\n\tvec3 v = vec3(1.0, 2.0, 3.0), w = vec3(n);\n}\n", SpvExecutionModelGLCompute, 0x10000 },
			{ ShaderType::TypeTask, "layout(local_size_x = 32) in;\nvoid main() {}\n", SpvExecutionModelTaskEXT, 0x10400 },
			{ ShaderType::TypeMesh, "layout(local_size_x = 1) in;\nlayout(triangles, max_vertices = 3, max_primitives = 1) out;\nvoid main() {}\n", SpvExecutionModelMeshEXT, 0x10400 },
			{ ShaderType::TypeRayGen, "void main() {}\n", SpvExecutionModelRayGenerationKHR, 0x10400 },
			{ ShaderType::TypeRayMiss, "void main() { return; }\n", SpvExecutionModelMissKHR, 0x10400 },
			{ ShaderType::TypeClosest, "void main() {}\n", SpvExecutionModelClosestHitKHR, 0x10400 },
			{ ShaderType::TypeFirstHit, "void main() {}\n", SpvExecutionModelAnyHitKHR, 0x10400 },
			{ ShaderType::TypeIntersection, "void main() {}\n", SpvExecutionModelIntersectionKHR, 0x10400 },
			{ ShaderType::TypeCallable, "void main() {}\n", SpvExecutionModelCallableKHR, 0x10400 },
		};
		// One compiler runs through all stages in turn, so anything a stage leaves behind, such as
		// execution modes or ids, would show up in the module of the next row.
		Compiler compiler;
		for(const Case &c : cases) {
			SCOPED_TRACE(ShaderType::getTypeName(c.type));
			Result result = compile(compiler, c.type, c.src);
			// A failed compilation ends the test here, because the checks below read words of the
			// module by index.
			ASSERT_TRUE(result.status) << result.log;
			EXPECT_EQ(result.log, "");
			// A SPIR-V header is five words. The ASSERT keeps the five reads below inside the
			// vector.
			ASSERT_GE(result.words.size(), 5u);
			// SPIR-V's magic number, read as a whole word: a module written in the other byte
			// order would fail here.
			EXPECT_EQ(result.words[0], 0x07230203u);
			EXPECT_EQ(result.words[1], c.version);
			// The third header word names the generator. It is compared exactly, so a compiler
			// that writes another value needs this line changed with it.
			EXPECT_EQ(result.words[2], 0x00130014u);
			// The header's bound must be greater than every id in the module. The compiler's
			// counter still belongs to this module because nothing has been compiled since.
			EXPECT_EQ(result.words[3], compiler.num_targets);
			// The last header word is the instruction schema, which SPIR-V reserves as zero.
			EXPECT_EQ(result.words[4], 0u);
			// The operands of OpEntryPoint are the execution model, the function id, the name and
			// then the interface ids, hence operand 0 for the model and a string read from operand
			// 2.
			std::vector<Instruction> entry = find(result.words, SpvOpEntryPoint);
			ASSERT_EQ(entry.size(), 1u);
			EXPECT_EQ(entry[0].operands[0], c.model);
			EXPECT_EQ(entry[0].string(2), "main");
			// The helper already validates in debug builds. This call does the same where NDEBUG
			// is defined, provided the validator is built in.
			expectValid(result.words, c.src);
		}
	}

	// the first scan, the version rule and the assembly, one case a row
	TEST(Compiler, Module) {
		using Check = void(const Result &result, const std::vector<uint32_t> &words);
		// A row with an error must fail with that message, and its check is not run. A row without
		// one must compile with an empty log; a null check then leaves just the validation, and
		// vulkan set to false skips that explicit validation as well.
		struct Case {
			ShaderType::Type type;
			const char *src;
			const char *error;
			Check *check;
			bool vulkan = true;	// the module is one for Vulkan
		};
		// Gives the language and version operands of OpSource. No OpSource, or more than one,
		// gives a pair of Maxu32, so a duplicate fails the comparison just as a missing one does.
		static const auto source = [](const std::vector<uint32_t> &words) {
			std::vector<Instruction> source = find(words, SpvOpSource);
			return (source.size() == 1) ? std::make_pair(source[0].operands[0], source[0].operands[1]) : std::make_pair(Pelk::Maxu32, Pelk::Maxu32);
		};
		// The checks in the rows become plain function pointers and so can't capture. A lambda may
		// still name a local variable of static storage without capturing it, which is why the
		// helpers and these pointers to them are static; without it the rows don't compile.
		static decltype(source) *source_of = &source;
		// Gives the operands that follow the mode in OpExecutionMode, whose first two operands are
		// the entry point and the mode itself. An empty vector therefore means that the mode is
		// present and takes no operands, while a single Maxu32 means that the mode is absent.
		static const auto mode = [](const std::vector<uint32_t> &words, uint32_t mode) {
			for(const Instruction &instruction : find(words, SpvOpExecutionMode)) {
				if(instruction.operands[1] == mode) return std::vector<uint32_t>(instruction.operands.begin() + 2, instruction.operands.end());
			}
			return std::vector<uint32_t> { Pelk::Maxu32 };
		};
		static decltype(mode) *mode_of = &mode;
		const char *main = "void main() {}\n";
		(void)main;
		const Case cases[] = {
			{ ShaderType::TypeVertex, "void main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// Without a #version line the module still has its one OpSource, with language 0,
				// which is Unknown, and version 0.
				EXPECT_EQ((*source_of)(words), std::make_pair(0u, 0u));
			} },
			{ ShaderType::TypeVertex, "#version 450\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// A version without a profile keeps its number but leaves the language Unknown;
				// the next two rows show that core gives GLSL and es gives ESSL.
				EXPECT_EQ((*source_of)(words), std::make_pair((uint32_t)SpvSourceLanguageUnknown, 450u));
			} },
			{ ShaderType::TypeVertex, "#version 450 core\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				EXPECT_EQ((*source_of)(words), std::make_pair((uint32_t)SpvSourceLanguageGLSL, 450u));
			} },
			{ ShaderType::TypeVertex, "#version 320 es\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				EXPECT_EQ((*source_of)(words), std::make_pair((uint32_t)SpvSourceLanguageESSL, 320u));
			} },
			{ ShaderType::TypeVertex, "#version 450 compatibility\nvoid main() {}\n", "unknown #version profile \"compatibility\"\n", nullptr },
			{ ShaderType::TypeVertex, "#version\nvoid main() {}\n", "can't skip number\n\n", nullptr },
			{ ShaderType::TypeVertex, "#version 450\n#version 460\nvoid main() {}\n", "too many #version directives\n", nullptr },
			{ ShaderType::TypeVertex, "#extension GL_B_second : require\n#extension GL_A_first : enable\n#extension GL_C : warn\nvoid main() {}\n", nullptr,
				[](const Result&, const std::vector<uint32_t> &words) {
				// The source names GL_B_second first, yet the expected order is by name.
				// Extensions marked require and enable are recorded, and the one marked warn is
				// not, so two remain of three.
				std::vector<Instruction> extensions = find(words, SpvOpSourceExtension);
				ASSERT_EQ(extensions.size(), 2u);
				EXPECT_EQ(extensions[0].string(0), "GL_A_first");
				EXPECT_EQ(extensions[1].string(0), "GL_B_second");
			} },
			{ ShaderType::TypeVertex, "#extension GL_A : sometimes\nvoid main() {}\n", "unknown #extension qualifier \"sometimes\"\n", nullptr },
			{ ShaderType::TypeCompute, "layout(local_size_x = 64) in;\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// Axes that the layout doesn't name are written as 1, so a lone local_size_x of 64
				// becomes 64, 1, 1.
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeLocalSize), (std::vector<uint32_t> { 64, 1, 1 }));
			} },
			{ ShaderType::TypeCompute, "layout(local_size_x = 4, local_size_y = 2 * 3) in;\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// A layout value may be a constant expression: 2 * 3 is evaluated before the mode
				// is written, giving 4, 6, 1.
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeLocalSize), (std::vector<uint32_t> { 4, 6, 1 }));
			} },
			{ ShaderType::TypeCompute, "void main() {}\n", "work group size is not declared\n", nullptr },
			{ ShaderType::TypeCompute, "layout(local_size_x = 1,) in;\nvoid main() {}\n", "invalid layout qualifiers\n", nullptr },
			{ ShaderType::TypeTask, "layout(local_size_x = 1, local_size_y = 1) in;\nvoid main() {}\n", "unknown execution qualifier \"local_size_y\"\n", nullptr },
			{ ShaderType::TypeMesh, "layout(local_size_y = 1) in;\nvoid main() {}\n", "unknown execution qualifier \"local_size_y\"\n", nullptr },
			{ ShaderType::TypeGeometry, "layout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// The source declares no invocations, and the module still states one. The output
				// vertex count is the declared max_vertices.
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeInvocations), (std::vector<uint32_t> { 1 }));
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeOutputVertices), (std::vector<uint32_t> { 1 }));
			} },
			{ ShaderType::TypeGeometry, "layout(triangles) in;\nlayout(triangles) in;\nvoid main() {}\n", "too many triangles execution qualifiers\n", nullptr },
			// stages whose modules need their primitive and count modes
			{ ShaderType::TypeGeometry, "void main() {}\n", "input primitive is not declared\n", nullptr },
			{ ShaderType::TypeGeometry, "layout(lines) in;\nlayout(max_vertices = 2) out;\nvoid main() {}\n", "output primitive is not declared\n", nullptr },
			{ ShaderType::TypeGeometry, "layout(lines) in;\nlayout(points) out;\nvoid main() {}\n", "max_vertices is not declared\n", nullptr },
			{ ShaderType::TypeMesh, "layout(local_size_x = 1) in;\nvoid main() {}\n", "output primitive is not declared\n", nullptr },
			{ ShaderType::TypeMesh, "layout(local_size_x = 1) in;\nlayout(lines, max_vertices = 2) out;\nvoid main() {}\n", "max_primitives is not declared\n", nullptr },
			{ ShaderType::TypeControl, "void main() {}\n", "vertices is not declared\n", nullptr },
			// GLSL's default spacing and vertex order, unless declared
			{ ShaderType::TypeEvaluate, "layout(triangles) in;\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// Neither spacing nor order is declared here. The empty vectors say that both
				// default modes are present, since an absent mode would come back as one Maxu32.
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeSpacingEqual), (std::vector<uint32_t> {}));
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeVertexOrderCcw), (std::vector<uint32_t> {}));
			} },
			{ ShaderType::TypeEvaluate, "layout(quads, fractional_odd_spacing, cw) in;\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// Declared modes must replace the defaults and not be added to them: the module
				// would otherwise carry two spacings or two vertex orders. So each default is
				// checked to be absent and each declared mode to be present.
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeSpacingEqual), (std::vector<uint32_t> { Pelk::Maxu32 }));
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeSpacingFractionalOdd), (std::vector<uint32_t> {}));
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeVertexOrderCcw), (std::vector<uint32_t> { Pelk::Maxu32 }));
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeVertexOrderCw), (std::vector<uint32_t> {}));
			} },
			{ ShaderType::TypeGeometry, "layout(lines) in;\nlayout(points, max_vertices) out;\nvoid main() {}\n", "max_vertices execution qualifier needs a value\n", nullptr },
			{ ShaderType::TypeFragment, "void main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// A fragment module gets the upper-left origin although the source says nothing
				// about it; Vulkan requires that mode.
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeOriginUpperLeft), (std::vector<uint32_t> {}));
			} },
			{ ShaderType::TypeFragment, "layout(origin_lower_left) in vec4 gl_FragCoord;\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// Redeclaring gl_FragCoord swaps the origin mode. Vulkan doesn't accept a
				// lower-left origin, so the row passes false to skip expectValid; in debug builds
				// the helper's expectWritten still checks the module by the OpenGL rules.
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeOriginUpperLeft), (std::vector<uint32_t> { Pelk::Maxu32 }));
				EXPECT_EQ((*mode_of)(words, SpvExecutionModeOriginLowerLeft), (std::vector<uint32_t> {}));
			}, false },
			// a subgroup built-in asks for 1.3, which keeps StorageBuffer
			{ ShaderType::TypeCompute, "layout(local_size_x = 1) in;\nin uint gl_SubgroupSize;\nlayout(binding = 0) buffer Data { uint value; };\nvoid main() {}\n", nullptr,
				[](const Result&, const std::vector<uint32_t> &words) {
				// SPIR-V 1.3, where the StorageBuffer class is part of the core, so the block
				// needs no rewriting as in the 1.0 row below.
				EXPECT_EQ(words[1], 0x10300u);
				bool storage = false;
				// The operands of OpVariable are the result type, the id and the storage class, so
				// operand 2 is the class. One variable of the class is enough, as the subgroup
				// input is a variable too.
				for(const Instruction &variable : find(words, SpvOpVariable)) storage |= (variable.operands[2] == SpvStorageClassStorageBuffer);
				EXPECT_TRUE(storage);
				EXPECT_TRUE(find(words, SpvOpDecorate).size() > 0);
			} },
			// 1.0: the buffer block becomes a BufferBlock in Uniform
			{ ShaderType::TypeVertex, "layout(binding = 0) buffer Data { float value; } data;\nvoid main() {}\n", nullptr, [](const Result&, const std::vector<uint32_t> &words) {
				// Nothing in this source asks for more than 1.0, whose core has no StorageBuffer
				// class. The following checks cover the older form in all three places: the
				// variable, the structure's decoration and the pointer types.
				EXPECT_EQ(words[1], 0x10000u);
				std::vector<Instruction> variables = find(words, SpvOpVariable);
				ASSERT_EQ(variables.size(), 1u);
				EXPECT_EQ(variables[0].operands[2], (uint32_t)SpvStorageClassUniform);
				std::vector<Instruction> structures = find(words, SpvOpTypeStruct);
				ASSERT_EQ(structures.size(), 1u);
				// The decoration helper returns 0xfffffffe for a decoration that is present
				// without an operand, and Maxu32 for one that is absent. So the structure must
				// have BufferBlock and must not have Block beside it.
				EXPECT_EQ(decoration(words, structures[0].operands[0], SpvDecorationBufferBlock), 0xfffffffeu);
				EXPECT_EQ(decoration(words, structures[0].operands[0], SpvDecorationBlock), Pelk::Maxu32);
				// Operand 1 of OpTypePointer is the storage class. A variable in Uniform with a
				// leftover StorageBuffer pointer type would still break a 1.0 module, so each
				// pointer type is looked at.
				for(const Instruction &pointer : find(words, SpvOpTypePointer)) EXPECT_NE(pointer.operands[1], (uint32_t)SpvStorageClassStorageBuffer);
			} },
			// 1.4: every global of the module is in the interface
			{ ShaderType::TypeMesh, "layout(local_size_x = 1) in;\nlayout(binding = 0) uniform Parameters { vec4 scale; };\n"
				"layout(triangles, max_vertices = 3, max_primitives = 1) out;\nlayout(binding = 1) buffer Data { uint values[]; };\ntaskPayloadSharedEXT uint payload;\nshared float cache[4];\nvoid main() {}\n", nullptr,
				[](const Result&, const std::vector<uint32_t> &words) {
				EXPECT_EQ(words[1], 0x10400u);
				std::vector<Instruction> entry = find(words, SpvOpEntryPoint);
				ASSERT_EQ(entry.size(), 1u);
				// The interface ids start at operand 4: after the model and the function id,
				// "main" with its terminating zero is five bytes, padded to two words in operands
				// 2 and 3. A longer entry name would move this start.
				std::vector<uint32_t> interface(entry[0].operands.begin() + 4, entry[0].operands.end());
				std::vector<uint32_t> globals;
				// Operand 1 is the variable's id. The body of main is empty, so there are no
				// function-local variables among the OpVariable instructions and the list holds
				// globals alone.
				for(const Instruction &variable : find(words, SpvOpVariable)) globals.push_back(variable.operands[1]);
				// The vectors are compared in order, so the interface must list the globals in the
				// order in which the module declares them.
				EXPECT_EQ(interface, globals);
				// The four are the Parameters uniform, the Data buffer, the task payload and the
				// shared array. The output layout declares modes and adds no variable.
				EXPECT_EQ(globals.size(), 4u);
			} },
			{ ShaderType::TypeVertex, "void mainly() {}\n", "can't find entry function\n", nullptr },
			{ ShaderType::TypeVertex, "float main() { return 1.0; }\n", "can't find entry function\n", nullptr },
			{ ShaderType::TypeVertex, "in vec4 position;\nvoid main() {}\n", "position has no location\n", nullptr },
			{ ShaderType::TypeVertex, "uniform Parameters { vec4 scale; };\nvoid main() {}\n", "Parameters has no binding\n", nullptr },
			{ ShaderType::TypeVertex, "layout(location = 0) flat in vec4 position;\nvoid main() {}\n", "invalid flat qualifier for position\n", nullptr },
			{ ShaderType::TypeFragment, "layout(location = 0) flat in vec4 position;\nvoid main() {}\n", nullptr, nullptr },
			// integer and 64-bit fragment inputs are never interpolated (found by the fuzzer: an invalid module)
			{ ShaderType::TypeFragment, "layout(location = 0) in int i1;\nvoid main() {}\n", "i1 must be flat\n", nullptr },
			{ ShaderType::TypeFragment, "layout(location = 0) in Block { flat uint a; uvec2 b; };\nvoid main() {}\n", "Block must be flat\n", nullptr },
			{ ShaderType::TypeFragment, "layout(location = 0) flat in ivec2 i2;\nlayout(location = 1) in Block { flat uint a; vec2 b; };\nvoid main() {}\n", nullptr, nullptr },
			{ ShaderType::TypeVertex, "layout(location = 0) in int i1;\nvoid main() {}\n", nullptr, nullptr },
			{ ShaderType::TypeVertex, "layout(binding = 0) struct S { float a; } s;\nvoid main() {}\n", "invalid binding qualifier for s\n", nullptr },
			{ ShaderType::TypeVertex, "layout(location = 1) float a;\nvoid main() {}\n", "invalid location qualifier for a\n", nullptr },
			{ ShaderType::TypeFragment, "layout(location) out vec4 color;\nvoid main() {}\n", "location qualifier needs a value\n", nullptr },
			// every declarator of a located declaration takes its location: a second one conflicts
			{ ShaderType::TypeFragment, "layout(location = 0) out vec4 a, b;\nvoid main() {}\n", "b location 0 is already used\n", nullptr },
			{ ShaderType::TypeFragment, "layout(location = 0, index = 0) out vec4 a;\nlayout(location = 0, index = 1) out vec4 b;\nlayout(location = 0) in vec4 c;\nvoid main() {}\n", nullptr, nullptr },
			// a built-in output block needs no location
			{ ShaderType::TypeVertex, "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\nvoid main() {}\n", nullptr, nullptr },
			{ ShaderType::TypeVertex, "void helper();\nvoid main() {}\n", nullptr, nullptr },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.src);
			// Each row gets a compiler of its own from this overload, so a row's result can't
			// depend on the rows before it.
			Result result = compile(c.type, c.src);
			if(c.error) {
				EXPECT_FALSE(result.status);
				// The comparison takes in the method's prefix and the line end, so a second
				// message logged after the first would also fail the row.
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			EXPECT_EQ(result.log, "");
			if(c.check) c.check(result, result.words);
			// Called here for builds with NDEBUG, where the helper doesn't validate.
			if(c.vulkan) expectValid(result.words, c.src);
		}
	}

	// Compares the OpName strings with the ids held in the compiler's tables. Those tables follow
	// the order of declaration: image is variable 0, color is 1 and sin is 2.
	TEST(Compiler, Names) {
		// without the debug option the names are the stage prefix and the id
		const char *src = "layout(binding = 0) uniform sampler2D image;\nlayout(location = 0) out vec4 color;\nfloat sin;\nvoid main() {}\n";
		// The compiler is kept outside the helper because its tables are read after each
		// compilation. They describe the latest one, so a Result must be compared before compiling
		// again.
		Compiler compiler;
		Result result = compile(compiler, ShaderType::TypeFragment, src);
		ASSERT_TRUE(result.status) << result.log;
		// The expected name is built from the id in lower-case hexadecimal, so the check holds
		// whatever id the compiler gives to the image.
		uint32_t image = compiler.variables[0].target;
		EXPECT_EQ(named(result.words, Pelk::String::format("_f%x", image).get()), image);
		// The output variable and the entry function keep their source names even without the
		// debug option; it is the uniform that is renamed.
		EXPECT_EQ(named(result.words, "color"), compiler.variables[1].target);
		EXPECT_EQ(named(result.words, "main"), compiler.functions[0].target);
		// the uniform of id 42 is "_f2a": constants before it move its id
		bool found = false;
		// Which id the image gets for a given number of constants is not fixed here, so the loop
		// adds one constant at a time and stops at the first count that puts the image at 42, or
		// 2a in hexadecimal.
		for(uint32_t count = 0; count < 42 && !found; count++) {
			std::string text;
			for(uint32_t i = 0; i < count; i++) text += "const float c" + std::to_string(i) + " = 1.0;\n";
			text += "layout(binding = 0) uniform sampler2D image;\nvoid main() {}\n";
			Result numbered = compile(compiler, ShaderType::TypeFragment, text.c_str());
			ASSERT_TRUE(numbered.status) << numbered.log;
			// The constants take entries of their own in the table, so with count of them declared
			// first the image is at index count.
			if(compiler.variables[count].target != 42) continue;
			EXPECT_EQ(named(numbered.words, "_f2a"), 42u);
			found = true;
		}
		// Guards against a search that ends without a match, where the name check above would not
		// have run at all. If the compiler's numbering passes over 42, this fails and the padding
		// needs another step.
		EXPECT_TRUE(found);

		// with it the source names, and the generated suffix where a name is also an extended function
		result = compile(compiler, ShaderType::TypeFragment, src, Compiler::OptionDebug);
		ASSERT_TRUE(result.status) << result.log;
		EXPECT_EQ(named(result.words, "image"), compiler.variables[0].target);
		// The third declaration of the source. Its plain name would be sin, so the expected one
		// joins the name, the stage prefix and the hexadecimal id.
		uint32_t sine = compiler.variables[2].target;
		EXPECT_EQ(named(result.words, Pelk::String::format("sin_f%x", sine).get()), sine);
		expectValid(result.words, src);
	}

	// Covers both sides of unused declarations: the warnings OptionUnused gives, and a module that
	// stays valid with the unused function in it.
	TEST(Compiler, Unused) {
		const char *src = "float unused;\nfloat helper(float x) { return 2.0; }\nvoid main() {}\n";
		// Has to exist before the compilation, since it gathers lines as they are logged. The test
		// calls compileGLSL directly because the compile helper passes no macro text and keeps its
		// log lines for itself.
		NorvaneTest::LogLines warnings(Pelk::Log::Warning);
		Compiler compiler;
		uint32_t offset = 0;
		ASSERT_TRUE(compiler.compileGLSL(ShaderType::TypeVertex, src, "A=1", offset, Compiler::OptionUnused));
		// The macro text given to compileGLSL follows each warning on a line of its own, so both
		// messages end in A=1. Functions are named with their parameter types, here one f32 closed
		// by a semicolon.
		EXPECT_EQ(warnings.text(), "Compiler::create_opcodes(): unused variable f32 unused\nA=1\n"
			"Compiler::create_opcodes(): unused function helper(f32;)\nA=1\n");
		// the unused function returns a zero constant declared before the first function
		std::vector<uint32_t> words(compiler.getWords().get(), compiler.getWords().get() + compiler.getWords().size());
		// SPIR-V wants types and constants ahead of all functions. The flag is set at the first
		// OpFunction and stays set, since nothing but functions may follow; a constant or pointer
		// type made late, while a body is being written, is caught after it.
		bool function = false;
		for(const Instruction &instruction : instructions(words)) {
			if(instruction.opcode == SpvOpFunction) function = true;
			if(function) {
				EXPECT_TRUE(instruction.opcode != SpvOpConstant && instruction.opcode != SpvOpTypePointer) << instruction.opcode;
			}
		}
		expectValid(words, src);
	}

	// Checks three things for each refused source: the exact message, the line that the offset
	// falls on, and that the same compiler can still compile a good source afterwards.
	TEST(Compiler, Errors) {
		struct Case {
			ShaderType::Type type;
			const char *src;
			const char *error;
			uint32_t line;		// of the offset; 0: Maxu32
		};
		std::string long_name(65536, 'a');
		std::string long_source = "float " + long_name + ";\nfloat " + long_name + ";\nvoid main() {}\n";
		const char nul_source[] = "void main() {}\n\0garbage";
		(void)nul_source;
		const Case cases[] = {
			{ ShaderType::TypeVertex, "/* open\nvoid main() {}\n", "can't find entry function\n", 0 },
			// ray-tracing stages have built-in inputs and outputs only
			{ ShaderType::TypeCallable, "layout(location = 5) in vec4 color;\nvoid main() {}\n", "unexpected \"in\"\n", 1 },
			{ ShaderType::TypeRayMiss, "\nlayout(location = 0) out vec4 color;\nvoid main() {}\n", "unexpected \"out\"\n", 2 },
			// payload classes belong to the stages that pass them
			{ ShaderType::TypeEvaluate, "\ntaskPayloadSharedEXT uint payload;\nvoid main() {}\n", "unexpected \"taskPayloadSharedEXT\"\n", 2 },
			{ ShaderType::TypeVertex, "rayPayloadEXT vec4 payload;\nvoid main() {}\n", "unexpected \"rayPayloadEXT\"\n", 1 },
			{ ShaderType::TypeTask, "hitAttributeEXT vec2 attribute;\nvoid main() {}\n", "unexpected \"hitAttributeEXT\"\n", 1 },
			{ ShaderType::TypeRayGen, "callableDataInEXT vec4 data;\nvoid main() {}\n", "unexpected \"callableDataInEXT\"\n", 1 },
			{ ShaderType::TypeVertex, "void main() {\n", "expecting '}'\n", 1 },
			{ ShaderType::TypeVertex, "float values[2;\nvoid main() {}\n", "expecting ']'\n", 1 },
			{ ShaderType::TypeVertex, "void main() { float x = (1.0; }\n", "expecting '}'\n", 1 },
			// an operator without its operand says what is missing
			{ ShaderType::TypeVertex, "void main() {\n\t1u +;\n}\n", "expecting expression\n", 2 },
			{ ShaderType::TypeVertex, "void main() {\n\tfloat x = 1.0 +;\n}\n", "expecting expression\n", 2 },
			{ ShaderType::TypeVertex, "void main() {\n\tuint x = (1u +);\n}\n", "expecting expression\n", 2 },
			{ ShaderType::TypeVertex, "void main() {\n\tuint x = 1u;\n\tx = x * -;\n}\n", "expecting expression\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tbool b = true;\n\tuint x = b ? 1u :;\n}\n", "expecting expression\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tbool b = true;\n\tuint x = b ? : 2u;\n}\n", "expecting expression\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tuint x = 1u;\n\tx = ++;\n}\n", "expecting expression\n", 3 },
			{ ShaderType::TypeVertex, "\nconst uint c = 1u +;\nvoid main() {}\n", "expecting expression\n", 2 },
			{ ShaderType::TypeVertex, "\nconst uint c = (2u * );\nvoid main() {}\n", "expecting expression\n", 2 },
			{ ShaderType::TypeVertex, "void main() {\n\tuint x = 1u;\n\tx++;\n\tx = -x + +x;\n}\n", nullptr, 0 },
			// the first scan's errors are at the line they come from
			{ ShaderType::TypeVertex, "#version 450\n#version 460\nvoid main() {}\n", "too many #version directives\n", 2 },
			{ ShaderType::TypeVertex, "\n#version 450 compatibility\nvoid main() {}\n", "unknown #version profile \"compatibility\"\n", 2 },
			{ ShaderType::TypeVertex, "#version 450\n#extension GL_A : sometimes\nvoid main() {}\n", "unknown #extension qualifier \"sometimes\"\n", 2 },
			{ ShaderType::TypeTask, "\n\nlayout(local_size_x = 1, local_size_y = 1) in;\nvoid main() {}\n", "unknown execution qualifier \"local_size_y\"\n", 3 },
			{ ShaderType::TypeGeometry, "layout(triangles) in;\nlayout(triangles) in;\nvoid main() {}\n", "too many triangles execution qualifiers\n", 2 },
			{ ShaderType::TypeCompute, "\nlayout(local_size_x = 1,) in;\nvoid main() {}\n", "invalid layout qualifiers\n", 2 },
			{ ShaderType::TypeVertex, "#pragma optimize(on)\nvoid main() {}\n", "unknown preprocessor directive pragma\n", 1 },
			{ ShaderType::TypeVertex, "void main() {}\n#line 4\n", "unknown preprocessor directive line\n", 2 },
			{ ShaderType::TypeVertex, "float a;\nint a;\nvoid main() {}\n", "\"a\" name redefined\n", 2 },
			{ ShaderType::TypeVertex, "layout(binding = 0, shared) uniform B { float a; };\nvoid main() {}\n", "unknown layout qualifier \"shared\"\n", 1 },
			{ ShaderType::TypeVertex, "layout(sideways = 1) uniform B { float a; };\nvoid main() {}\n", "unknown layout qualifier \"sideways\"\n", 1 },
			{ ShaderType::TypeVertex, "layout(r32f) float a;\nvoid main() {}\n", "unused format qualifier\n", 1 },
			{ ShaderType::TypeVertex, "void main() {}\nconst float a;\n", "constants must be initialized\n", 2 },
			{ ShaderType::TypeVertex, "const int a = 1 / 0;\nconst int b = 7 % 0;\nvoid main() {}\n", nullptr, 0 },
			{ ShaderType::TypeVertex, "void main() {\n\tfloat x = 1.0;\n\tfloat y\n\treturn;\n}\n", "expecting ';'\n", 4 },
			{ ShaderType::TypeVertex, "void main() {\n\tdiscard;\n}\n", "instruction is not valid\n", 2 },
			{ ShaderType::TypeVertex, "float f() {\n\treturn;\n}\nvoid main() {}\n", "non-void function \"f\" must return value\n", 2 },
			{ ShaderType::TypeVertex, "void main() {\n\treturn 1.0;\n}\n", "void function \"main\" can't return value\n", 2 },
			// a return value takes the function's type as a store does: another shape is refused
			{ ShaderType::TypeVertex, "int f(ivec2 v) {\n\treturn v.x + v;\n}\nvoid main() { int i = f(ivec2(1)); }\n", "can't assign i32v2 to i32\n", 2 },
			{ ShaderType::TypeVertex, "vec3 f(vec4 v) {\n\treturn v;\n}\nvoid main() { vec3 p = f(vec4(1.0)); }\n", "can't assign f32v4 to f32v3\n", 2 },
			{ ShaderType::TypeVertex, "mat3 f(mat4 m) {\n\treturn m;\n}\nvoid main() { mat3 n = f(mat4(1.0)); }\n", "can't assign f32v4m4 to f32v3m3\n", 2 },
			{ ShaderType::TypeVertex, "float f(int i) {\n\treturn ivec2(i);\n}\nvoid main() { float x = f(1); }\n", "can't assign f32v2 to f32\n", 2 },
			{ ShaderType::TypeVertex, "struct S { float a; };\nS f() {\n\treturn 1.0;\n}\nvoid main() { S s = f(); }\n", "can't assign f32 to S\n", 3 },
			{ ShaderType::TypeVertex, "struct S { float a; };\nfloat f(S s) {\n\treturn s;\n}\nvoid main() { float x = f(S(1.0)); }\n", "can't assign S to f32\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tbreak;\n}\n", "break not in the loop or switch\n", 2 },
			// a condition converts to a bool, a structure or an array does not
			{ ShaderType::TypeVertex, "struct S { int a; };\nvoid main() {\n\tS s = S(1);\n\tif(s) { }\n}\n", "can't convert S to b32\n", 4 },
			{ ShaderType::TypeVertex, "void main() {\n\tfloat a[2] = float[2](1.0, 2.0);\n\tif(a) { } else { }\n}\n", "can't convert f32[] to b32\n", 3 },
			{ ShaderType::TypeVertex, "struct S { int a; };\nvoid main() {\n\twhile(S(1)) { }\n}\n", "can't convert S to b32\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tfor(bool b[2]; b; ) { }\n}\n", "can't convert b32[] to b32\n", 2 },
			{ ShaderType::TypeVertex, "struct S { int a; };\nvoid main() {\n\tdo {\n\t} while(S(1));\n}\n", "can't convert S to b32\n", 4 },
			// a switch selects on a scalar integer of at most 32 bits, its cases are integer constants
			{ ShaderType::TypeVertex, "void main() {\n\tivec2 v = ivec2(gl_VertexIndex);\n\tswitch(v) { case 1: break; }\n}\n", "switch expression must be an integer\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tswitch(uvec3(1u)) { default: break; }\n}\n", "switch expression must be an integer\n", 2 },
			{ ShaderType::TypeVertex, "void main() {\n\tfloat f = 1.0;\n\tswitch(f) {\n\tcase 1: break;\n\t}\n}\n", "switch expression must be an integer\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tswitch(gl_VertexIndex > 0) { case 1: break; }\n}\n", "switch expression must be an integer\n", 2 },
			{ ShaderType::TypeVertex, "struct S { int a; };\nvoid main() {\n\tS s = S(1);\n\tswitch(s) { case 1: break; }\n}\n", "switch expression must be an integer\n", 4 },
			{ ShaderType::TypeVertex, "void main() {\n\tint64_t l = int64_t(gl_VertexIndex);\n\tswitch(l) { case 1: break; }\n}\n", "switch expression must be an integer\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tswitch(uint64_t(gl_VertexIndex)) { }\n}\n", "switch expression must be an integer\n", 2 },
			{ ShaderType::TypeVertex, "void main() {\n\tswitch(gl_VertexIndex) {\n\tcase 0: break;\n\tcase 1.5: break;\n\t}\n}\n", "can't convert f32 to i32\n", 4 },
			{ ShaderType::TypeVertex, "void main() {\n\tswitch(uint(gl_VertexIndex)) {\n\tcase true: break;\n\t}\n}\n", "can't convert b32 to u32\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tswitch(gl_VertexIndex) {\n\tcase ivec2(1): break;\n\t}\n}\n", "can't convert i32v2 to i32\n", 3 },
			{ ShaderType::TypeVertex, "void main() {\n\tswitch(gl_VertexIndex) {\n\tcase 4294967297ul: break;\n\t}\n}\n", "can't convert u64 to i32\n", 3 },
			{ ShaderType::TypeVertex, "void f();\nvoid main() {}\n", nullptr, 0 },
		};
		// Shared by all rows and by the good compilation after each error, so that state left by a
		// failure has a chance to show.
		Compiler compiler;
		for(const Case &c : cases) {
			SCOPED_TRACE(c.src);
			Result result = compile(compiler, c.type, c.src);
			// These rows are the accepted neighbours of refused ones, such as a unary minus and
			// plus used correctly, or a prototype without a body.
			if(c.error == nullptr) {
				EXPECT_TRUE(result.status) << result.log;
				expectValid(result.words, c.src);
				continue;
			}
			EXPECT_FALSE(result.status);
			EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
			// Just the line is compared, so an offset may be anywhere within it. A missing offset
			// doesn't pass unnoticed: Maxu32 makes lineOf count to the end of the source, which
			// for the unclosed main in "void main() {\n" gives 2 where the row expects 1.
			if(c.line) EXPECT_EQ(lineOf(c.src, result.offset), c.line) << result.offset;
			else EXPECT_EQ(result.offset, Pelk::Maxu32);
			// the next compilation is unaffected
			Result next = compile(compiler, ShaderType::TypeVertex, "void main() {}\n");
			// Fails when an error leaves something behind, for instance an unfinished scope or a
			// name, that disturbs the next source.
			EXPECT_TRUE(next.status) << next.log;
		}
		Result result = compile(compiler, ShaderType::TypeVertex, long_source.c_str());
		EXPECT_FALSE(result.status);
		// The offset is past 65536 here, as the first line alone is longer than that, so it also
		// shows that the offset isn't cut to 16 bits.
		EXPECT_EQ(lineOf(long_source.c_str(), result.offset), 2u);
		// one line, cut to the log's line size
		EXPECT_EQ(result.log.rfind("Compiler::compileGLSL(): \"aaaa", 0), 0u);
		// At most one line end and not exactly one, since cutting a message that is too long may
		// cut the line end off with it.
		EXPECT_LE(std::count(result.log.begin(), result.log.end(), '\n'), 1);
		// a source reads to its first zero byte
		result = compile(compiler, ShaderType::TypeVertex, "void main() {}\n\0void main() {}\n");
		// Reading past the zero byte would bring in a second definition of main. The literal is
		// passed as a pointer, so the compiler alone decides where the source ends.
		EXPECT_TRUE(result.status) << result.log;
	}

	// wrong use that would otherwise give a module whose stores are lost, an empty
	// work group, an image read in another component type or a constant the
	// device can't specialize
	TEST(Compiler, Refusals) {
		// Laid out like the table of the previous test, except that each error here has a place in
		// the source, so the line is compared without a special value. The line of the accepted
		// row is not read.
		struct Case {
			ShaderType::Type type;
			const char *src;
			const char *error;
			uint32_t line;
		};
		const ShaderType::Type vertex = ShaderType::TypeVertex, compute = ShaderType::TypeCompute;
		const Case cases[] = {
			// a constant is read from its value: a store into it is refused
			{ vertex, "void main() {\n\tconst uint c = 1u;\n\tc = 2u;\n}\n", "can't write to constant c\n", 3 },
			{ vertex, "void main() {\n\tconst int c = 1;\n\tc += 2;\n}\n", "can't write to constant c\n", 3 },
			{ vertex, "void main() {\n\tconst float c = 1.0;\n\tc++;\n}\n", "can't write to constant c\n", 3 },
			{ vertex, "void main() {\n\tconst vec2 v = vec2(1.0);\n\tv.x = 2.0;\n}\n", "can't write to constant v\n", 3 },
			{ vertex, "const uint c = 1u;\nvoid main() {\n\tc = 2u;\n}\n", "can't write to constant c\n", 3 },
			{ vertex, "void main() {\n\tconst float a[2] = float[2](1.0, 2.0);\n\ta[1] = 3.0;\n}\n", "can't write to constant a\n", 3 },
			{ vertex, "void main() {\n\tconst float a[2] = float[2](1.0, 2.0);\n\tfloat y = (a[0] = 2.0);\n}\n", "can't write to constant a\n", 3 },
			{ vertex, "void f(out float x[2]) { x[0] = 0.0; x[1] = 1.0; }\nvoid main() {\n\tconst float a[2] = float[2](1.0, 2.0);\n\tf(a);\n}\n", "can't write to constant a\n", 4 },
			{ vertex, "const float g[2] = float[2](1.0, 2.0);\nvoid main() {\n\tint i = gl_VertexIndex & 1;\n\tfloat y = (g[i] = 3.0) + g[i]++;\n}\n", "can't write to constant g\n", 4 },
			{ vertex, "const float g[2] = float[2](1.0, 2.0);\nvoid main() {\n\tint i = gl_VertexIndex & 1;\n\tg[i] = 3.0;\n}\n", "can't write to constant g\n", 4 },
			// a work group has at least one invocation along each axis
			{ compute, "layout(local_size_x = 0) in;\nvoid main() {}\n", "local_size_x execution qualifier must be at least 1\n", 1 },
			{ compute, "layout(local_size_x = 4, local_size_z = 2 - 2) in;\nvoid main() {}\n", "local_size_z execution qualifier must be at least 1\n", 1 },
			{ compute, "layout(local_size_y) in;\nvoid main() {}\n", "local_size_y execution qualifier needs a value\n", 1 },
			{ ShaderType::TypeTask, "layout(local_size_x = 0) in;\nvoid main() {}\n", "local_size_x execution qualifier must be at least 1\n", 1 },
			// a storage image's format has the components of the image's type
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, r32f) uniform uimage2D image;\nvoid main() {}\n", "invalid format r32f for uimage2D image\n", 2 },
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, r32ui) uniform image2D image;\nvoid main() {}\n", "invalid format r32ui for image2D image\n", 2 },
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, rgba16f) uniform iimage2DArray image;\nvoid main() {}\n", "invalid format rgba16f for iimage2DArray image\n", 2 },
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, rgba8i) uniform uimage3D image;\nvoid main() {}\n", "invalid format rgba8i for uimage3D image\n", 2 },
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, rgba8) uniform iimageCube image;\nvoid main() {}\n", "invalid format rgba8 for iimageCube image\n", 2 },
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, r64ui) uniform uimage2D image;\nvoid main() {}\n", "invalid format r64ui for uimage2D image\n", 2 },
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, r32ui) uniform u64image2D image;\nvoid main() {}\n", "invalid format r32ui for u64image2D image\n", 2 },
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, r32i) uniform i64image2D image;\nvoid main() {}\n", "invalid format r32i for i64image2D image\n", 2 },
			{ compute, "layout(local_size_x = 1) in;\nlayout(binding = 0, r32ui) uniform uimage2D a;\nlayout(binding = 1, r64i) uniform i64image2D b;\n"
				"layout(binding = 2, rgba8) uniform image2D c;\nlayout(binding = 3, rgb10_a2ui) uniform uimage2D d;\n"
				"void main() { imageStore(a, ivec2(0), uvec4(1u)); imageStore(c, ivec2(0), imageLoad(c, ivec2(1))); }\n", nullptr, 0 },
			// a specialization constant is a scalar const, one per id, whose value only the device knows
			{ vertex, "layout(constant_id = 1) const uint n = 4u;\nfloat values[n];\nvoid main() {}\n", "specialization constant n in a constant expression\n", 2 },
			{ vertex, "layout(constant_id = 1) const uint n = 4u;\nconst uint m = n * 2u;\nvoid main() {}\n", "specialization constant n in a constant expression\n", 2 },
			{ vertex, "layout(constant_id = 1) const int n = 4;\nvoid main() {\n\tswitch(gl_VertexIndex) { case n: break; }\n}\n", "specialization constant n in a constant expression\n", 3 },
			{ vertex, "layout(constant_id = 1) const uint n = 4u;\nvoid main() {\n\tn = 5u;\n}\n", "can't write to constant n\n", 3 },
			{ vertex, "layout(constant_id = 1) uint n = 4u;\nvoid main() {}\n", "invalid constant_id qualifier of n\n", 1 },
			{ vertex, "layout(constant_id = 1) const vec2 v = vec2(1.0);\nvoid main() {}\n", "invalid constant_id qualifier of v\n", 1 },
			{ vertex, "layout(constant_id = 1) const float a[2] = float[2](1.0, 2.0);\nvoid main() {}\n", "invalid constant_id qualifier of a\n", 1 },
			{ vertex, "layout(binding = 0, constant_id = 1) uniform B { float f; };\nvoid main() {}\n", "invalid constant_id qualifier of B\n", 1 },
			{ vertex, "struct S { layout(constant_id = 1) int i; };\nvoid main() {}\n", "invalid constant_id qualifier of i\n", 1 },
			{ vertex, "layout(constant_id = 1) const int a = 1;\nlayout(constant_id = 1) const int b = 2;\nvoid main() {}\n", "constant_id 1 is already used\n", 2 },
		};
		// One compiler for the whole table, so each row also runs on what the refusal before it
		// left behind.
		Compiler compiler;
		for(const Case &c : cases) {
			SCOPED_TRACE(c.src);
			Result result = compile(compiler, c.type, c.src);
			// The accepted row pairs each image type with a format of its own component type,
			// which shows that the format check doesn't refuse matching pairs.
			if(c.error == nullptr) {
				EXPECT_TRUE(result.status) << result.log;
				expectValid(result.words, c.src);
				continue;
			}
			EXPECT_FALSE(result.status);
			EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
			// If the error came without an offset, lineOf would run to the end of the source and
			// give a number past its last line, so this fails as well.
			EXPECT_EQ(lineOf(c.src, result.offset), c.line) << result.offset;
		}
	}

	// a constant_id constant is the module's OpSpecConstant with its SpecId and
	// default; what uses it computes at run time
	TEST(Compiler, SpecializationConstants) {
		// The ids 7, 2, 3, 4 and 5 are neither in order nor without gaps, so numbering the
		// constants by declaration would not pass. The five types cover the different ways in
		// which a default is stored.
		const char *src = "layout(local_size_x = 1) in;\n"
			"layout(constant_id = 7) const uint count = 4u;\n"
			"layout(constant_id = 2) const bool enabled = false;\n"
			"layout(constant_id = 3) const float scale = 1.5;\n"
			"layout(constant_id = 4) const int offset = -2;\n"
			"layout(constant_id = 5) const double wide = 0.1lf;\n"
			"layout(binding = 0) buffer Data { uint values[2]; float f; int i; double d; };\n"
			"void main() {\n\tvalues[0] = count * 2u;\n\tvalues[1] = enabled ? 1u : 0u;\n\tf = scale;\n\ti = offset + 1;\n\td = wide;\n}\n";
		Result result = compile(ShaderType::TypeCompute, src);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, src);
		// the defining instruction of every SpecId
		std::map<uint32_t, Instruction> constants;
		// Goes from each SpecId decoration to the instruction that defines its target. The
		// operands of OpDecorate are the target id, the decoration and here the SpecId value,
		// which becomes the key of the map.
		for(const Instruction &decoration : find(result.words, SpvOpDecorate)) {
			if(decoration.operands[1] != SpvDecorationSpecId) continue;
			for(const Instruction &instruction : instructions(result.words)) {
				// The opcodes for true, false and scalar specialization constants are consecutive,
				// so a range test covers them. It has to come before the operand is read below:
				// some instructions, such as OpReturn, have no operands to index.
				bool specialized = (instruction.opcode >= SpvOpSpecConstantTrue && instruction.opcode <= SpvOpSpecConstant);
				if(specialized && instruction.operands[1] == decoration.operands[0]) constants[decoration.operands[2]] = instruction;
			}
		}
		// Must stay an ASSERT ahead of the lookups. Indexing a std::map with a missing key inserts
		// an empty Instruction, and reading its operands would then go past the end of the vector.
		ASSERT_EQ(constants.size(), 5u) << disassembly(result.words);
		EXPECT_EQ(constants[7].opcode, (uint32_t)SpvOpSpecConstant);
		// The type and id are compared with themselves because their values don't matter here.
		// What is really checked is that exactly three operands exist and that the last one is the
		// default 4.
		EXPECT_EQ(constants[7].operands, (std::vector<uint32_t> { constants[7].operands[0], constants[7].operands[1], 4u }));
		// A boolean has no literal operand: its default is told by the opcode, here the one for
		// false.
		EXPECT_EQ(constants[2].opcode, (uint32_t)SpvOpSpecConstantFalse);
		EXPECT_EQ(constants[3].opcode, (uint32_t)SpvOpSpecConstant);
		// The bits of 1.5 as a 32-bit float: the biased exponent is 127 and just the top fraction
		// bit is set, which gives 0x3fc00000.
		EXPECT_EQ(constants[3].operands.back(), 0x3fc00000u);
		// The default -2 in two's complement.
		EXPECT_EQ(constants[4].operands.back(), 0xfffffffeu);
		// A 64-bit literal takes two words, the low one first, so with the type and the id there
		// are four operands. The double 0.1 is 0x3fb999999999999a, which splits into 0x9999999a
		// and then 0x3fb99999.
		EXPECT_EQ(constants[5].operands.size(), 4u);
		EXPECT_EQ(constants[5].operands[2], 0x9999999au);
		EXPECT_EQ(constants[5].operands[3], 0x3fb99999u);
		// count * 2 is no folded 8: the product of the constant itself
		bool multiplied = false;
		// The operands of OpIMul are the type, the result and the two factors. Operand 2 is the
		// left factor, so this expects count on the left, as it is written in the source.
		for(const Instruction &instruction : find(result.words, SpvOpIMul)) multiplied |= (instruction.operands[2] == constants[7].operands[1]);
		EXPECT_TRUE(multiplied) << disassembly(result.words);
		// With the default of 4 folded in, count * 2 would be the constant 8. No constant in the
		// module may have that value, so a folded copy beside the multiplication is caught too.
		for(const Instruction &instruction : find(result.words, SpvOpConstant)) EXPECT_NE(instruction.operands[2], 8u);
	}

	// 16-bit values stored in blocks and interfaces take the storage capability of
	// their class and the 16-bit storage extension, nothing Vulkan refuses
	TEST(Compiler, SixteenBitStorage) {
		struct Case {
			ShaderType::Type type;
			const char *src;
			std::vector<uint32_t> capabilities;		// the 16-bit storage ones
		};
		// Put in front of the compute rows only, as a compute shader without a work group size is
		// refused.
		const char *group = "layout(local_size_x = 1) in;\n";
		const Case cases[] = {
			{ ShaderType::TypeCompute, "layout(binding = 0) buffer Data { float16_t h[4]; };\nvoid main() { h[0] = h[1] * float16_t(2.0); }\n", { SpvCapabilityStorageBuffer16BitAccess } },
			{ ShaderType::TypeCompute, "struct S { float a; f16vec2 b; };\nlayout(binding = 0) buffer Data { S s[2]; float r; };\nvoid main() { r = float(s[1].b.y); }\n", { SpvCapabilityStorageBuffer16BitAccess } },
			{ ShaderType::TypeCompute, "layout(binding = 0) buffer Data { int16_t s[4]; };\nvoid main() { s[0] = s[1] + int16_t(1); }\n", { SpvCapabilityStorageBuffer16BitAccess } },
			{ ShaderType::TypeCompute, "layout(binding = 0) uniform U { f16vec4 v; };\nlayout(binding = 1) buffer Data { float f; };\nvoid main() { f = float(v.x); }\n", { SpvCapabilityUniformAndStorageBuffer16BitAccess } },
			{ ShaderType::TypeCompute, "layout(push_constant) uniform P { uint16_t u; };\nlayout(binding = 1) buffer Data { uint r; };\nvoid main() { r = uint(u); }\n", { SpvCapabilityStoragePushConstant16 } },
			{ ShaderType::TypeVertex, "layout(location = 0) in f16vec4 p;\nvoid main() { gl_Position = vec4(p); }\n", { SpvCapabilityStorageInputOutput16 } },
			{ ShaderType::TypeCompute, "shared float16_t cache[4];\nlayout(binding = 0) buffer Data { float f; };\nvoid main() { cache[0] = float16_t(f); f = float(cache[0]) * 2.0; }\n", {} },
		};
		// The capabilities that the test looks for. Those found are gathered in the order of this
		// array, so a row expecting more than one would have to list them in the same order.
		const uint32_t storage[] = { SpvCapabilityStorageBuffer16BitAccess, SpvCapabilityUniformAndStorageBuffer16BitAccess, SpvCapabilityStoragePushConstant16, SpvCapabilityStorageInputOutput16 };
		for(const Case &c : cases) {
			std::string src = (c.type == ShaderType::TypeCompute) ? std::string(group) + c.src : std::string(c.src);
			SCOPED_TRACE(src);
			Result result = compile(c.type, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			// The first vector takes all capabilities of the module and the second those of the
			// array above. Others, such as the ones for 16-bit arithmetic, are left out of the
			// comparison on purpose, so a row states its storage needs alone.
			std::vector<uint32_t> capabilities, found;
			for(const Instruction &instruction : find(result.words, SpvOpCapability)) capabilities.push_back(instruction.operands[0]);
			for(uint32_t capability : storage) {
				if(std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end()) found.push_back(capability);
			}
			// Equality also refuses a capability too many: a uniform block must not bring in the
			// one for storage buffers, and the shared array, which is not an interface, must bring
			// in none.
			EXPECT_EQ(found, c.capabilities);
			std::vector<std::string> extensions;
			for(const Instruction &instruction : find(result.words, SpvOpExtension)) extensions.push_back(instruction.string(0));
			// The whole list of extensions is compared, so any further OpExtension in these
			// modules fails the row, as does a 16-bit storage extension in the row that needs no
			// such capability.
			EXPECT_EQ(extensions, (c.capabilities.empty()) ? std::vector<std::string>() : std::vector<std::string> { "SPV_KHR_16bit_storage" });
#if NORVANE_TEST_SPIRV_TOOLS
			// what a Vulkan 1.1 driver with 16-bit storage and arithmetic takes
			spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_1);
			// Only points to the words of the result, which therefore has to stay alive and
			// unchanged until the validation is done.
			spv_const_binary_t binary = { result.words.data(), result.words.size() };
			// Starts as null because the validator fills it in when it has something to report;
			// the message below tests it before reading the text.
			spv_diagnostic diagnostic = nullptr;
			// An EXPECT and not an ASSERT, as an ASSERT would return from the test on failure and
			// leave the diagnostic and the context undestroyed.
			EXPECT_EQ(spvValidate(context, &binary, &diagnostic), SPV_SUCCESS) << ((diagnostic) ? diagnostic->error : "");
			spvDiagnosticDestroy(diagnostic);
			spvContextDestroy(context);
#endif
		}
	}

	// Builds one source of 64 functions and one of 20000, so that name lookup, overloads and the
	// ordering of calls are tried both where the result can be validated and at a size where a
	// slow search or deep recursion would tell.
	TEST(Compiler, ManyFunctions) {
		// prototypes, two overloads of a name and a chain of calls through every function:
		// each found by its name, the chain emitted callee first (the validator is slow on long chains)
		for(uint32_t count : { 64u, 20000u }) {
			std::string src = "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[]; };\n";
			// Only even numbers get a prototype, so the chain mixes functions declared ahead with
			// functions known just from their definitions.
			for(uint32_t i = 0; i < count; i += 2) src += "int f" + std::to_string(i) + "(int x);\n";
			// Two functions share the name f0. The chain passes an int and main also passes 1.5,
			// so both overloads are called and have to be told apart by the argument's type.
			src += "int f0(int x) { return x + 1; }\nint f0(float x) { return int(x) + 2; }\n";
			// Each function calls the one before it, so the last one reaches all the others down
			// to f0(int), a chain of count functions.
			for(uint32_t i = 1; i < count; i++) src += "int f" + std::to_string(i) + "(int x) { return f" + std::to_string(i - 1) + "(x) + 1; }\n";
			src += "void main() {\n\tvalues[0] = f" + std::to_string(count - 1) + "(values[1]) + f0(1.5);\n}\n";
			Result result = compile(ShaderType::TypeCompute, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			// The chain has count functions; the float overload of f0 and main add two, so 64
			// gives 66. Prototypes must not add functions of their own.
			EXPECT_EQ(find(result.words, SpvOpFunction).size(), count + 2);
			// one call in each function of the chain, two in main
			EXPECT_EQ(find(result.words, SpvOpFunctionCall).size(), count + 1);
			// The large module is not validated in debug builds either: its 20002 OpFunction
			// instructions of five words each are already above the helper's limit of 65536 words.
			if(count < 100) expectValid(result.words, src.c_str());
		}
	}

	// Looks for growth over a thousand compilations with one compiler, by comparing memory and
	// allocation counts before and after.
	TEST(Compiler, Repeated) {
		// the tables are built once; later compilations allocate and free the same
		const char *src = "layout(local_size_x = 4) in;\nlayout(binding = 0) buffer Data { mat3 m; vec4 values[]; };\n"
			"struct Light { vec3 position; float range; };\nlayout(binding = 1) uniform Lights { Light lights[4]; };\n"
			"const float scale = 2.0 * 3.0;\nvoid main() {\n\tvec4 v = vec4(scale);\n}\n";
		Compiler compiler;
		// Two compilations come before the counters start, so that tables and buffers made on
		// first use, or resized on the second, are not taken for growth.
		ASSERT_TRUE(compile(compiler, ShaderType::TypeCompute, src).status);
		ASSERT_TRUE(compile(compiler, ShaderType::TypeCompute, src).status);
		// Must be created after the compilations above, since the deltas below are measured from
		// this point.
		NorvaneTest::Counters counters;
		for(uint32_t i = 0; i < 1000; i++) {
			uint32_t offset = 0;
			// A direct call, without the helper's copy of the words and its debug validation,
			// which would be repeated a thousand times.
			ASSERT_TRUE(compiler.compileGLSL(ShaderType::TypeCompute, src, nullptr, offset));
			// Every fourth pass, 250 in all, also compiles a source that fails, so what an aborted
			// compilation had allocated is counted as well.
			if(i % 4 == 3) {
				EXPECT_FALSE(compile(compiler, ShaderType::TypeCompute, "float;").status);
			}
		}
		// The last pass, 999, ends with a failed compilation. Compiling the source once more puts
		// the compiler in the state it had when the counters were created, after a success, so
		// that the two can be compared.
		ASSERT_TRUE(compile(compiler, ShaderType::TypeCompute, src).status);
		// Read while the compiler is still alive: the memory it keeps for reuse is part of both
		// readings and cancels out, leaving only what was gained in between.
		EXPECT_EQ(counters.memoryDelta(), 0u);
		EXPECT_EQ(counters.allocationsDelta(), 0u);
	}

} // namespace
