// Global declarations: block member layout and matrix strides, descriptor
// sets, anonymous blocks, storage classes, constants, formats, layout keys,
// prototypes and definitions, and the qualifier messages.
#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	// the member offsets and the matrix strides of the first structure
	struct Layout {
		// Entry i belongs to member i of the structure. A member without the decoration still
		// takes an entry, Maxu32, so both arrays stay as long as the member list and can be
		// compared whole.
		std::vector<uint32_t> offsets;
		std::vector<uint32_t> strides;
	};

	// Reads the layout back from the module's words, not from the compiler's own records. With
	// more than one structure in the module the first one counts, so a nested structure would be
	// taken in place of its block; the blocks of the table below hold no structures. A module
	// without structures gives two empty arrays.
	Layout layout(const std::vector<uint32_t> &words) {
		Layout ret;
		std::vector<Instruction> structures = find(words, SpvOpTypeStruct);
		if(structures.empty()) return ret;
		uint32_t id = structures[0].operands[0];
		// OpTypeStruct lists its own id and then one type id per member. The bound is written as i
		// + 1 < size so that a structure without members, which has the id alone, runs the loop
		// zero times.
		for(uint32_t i = 0; i + 1 < structures[0].operands.size(); i++) {
			ret.offsets.push_back(memberDecoration(words, id, i, SpvDecorationOffset));
			ret.strides.push_back(memberDecoration(words, id, i, SpvDecorationMatrixStride));
		}
		return ret;
	}

	// Checks layouts in three steps: buffer blocks compared by offset and stride alone, a std140
	// block with a nested row_major structure, and one structure shared by blocks of both layouts.
	// The last two keep the Compiler alive, because they match its records against the decorations
	// in the module.
	TEST(CompilerDeclarations, Layout) {
		const uint32_t none = Pelk::Maxu32;
		struct Case {
			const char *block;
			std::vector<uint32_t> offsets;
			std::vector<uint32_t> strides;
		};
		// Offsets follow from alignment and size. For vec3 a, vec2 b, vec3 c, float d: a takes 0
		// to 12, b aligns to 8 and starts at 16, c aligns to 16 and starts at 32, d fills the gap
		// at 44. A mat2x3 has two columns of three: by columns that is 2 * 16 = 32 bytes, by rows
		// 3 * 8 = 24, so b lands at 32 or at 24.
		const Case cases[] = {
			{ "vec3 a; float b;", { 0, 12 }, { none, none } },
			{ "vec3 a; vec2 b; vec3 c; float d;", { 0, 16, 32, 44 }, { none, none, none, none } },
			{ "float a[4]; float b;", { 0, 16 }, { none, none } },
			{ "float a; layout(offset = 32) float b; float c;", { 0, 32, 36 }, { none, none, none } },
			{ "float a; dvec2 b;", { 0, 16 }, { none, none } },
			{ "mat2 a; mat3 b;", { 0, 16 }, { 8, 16 } },
			{ "layout(row_major) mat2x3 a; float b;", { 0, 24 }, { 8, none } },
			{ "mat2x3 a; float b;", { 0, 32 }, { 16, none } },
		};
		for(const Case &c : cases) {
			// No layout is named, and a buffer then gets std430: float a[4] ends at 16, where
			// std140 would stretch it to 64.
			std::string src = std::string("layout(binding = 0) buffer Data { ") + c.block + " };\nvoid main() {}\n";
			SCOPED_TRACE(src);
			Result result = compile(ShaderType::TypeFragment, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			Layout l = layout(result.words);
			EXPECT_EQ(l.offsets, c.offsets);
			EXPECT_EQ(l.strides, c.strides);
			expectValid(result.words, src.c_str());
		}

		// the array stride, the default layout of a row_major block and the nested structure
		const char *src = "struct Light { mat2 m; float range; };\n"
			"layout(row_major, binding = 2, set = 1) uniform Lights { mat3 rotation; Light lights[2]; float values[4]; };\nvoid main() {}\n";
		Compiler compiler;
		Result result = compile(compiler, ShaderType::TypeFragment, src);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, src);
		const Compiler::Structure &light = compiler.structures[0];
		const Compiler::Structure &lights = compiler.structures[1];
		// std140: the matrix rows and the structure rounded up to 16 bytes
		EXPECT_EQ(light.stride, 48u);
		// Worked through for Light: a row of the mat2 is rounded up from 8 to 16 bytes, two rows
		// take 32, range sits at 32 and ends at 36, and the whole is rounded up to 48. In the
		// block the mat3 takes 3 * 16 = 48, so lights starts at 48 and values at 48 + 2 * 48 =
		// 144.
		EXPECT_EQ(memberDecoration(result.words, light.target, 0, SpvDecorationMatrixStride), 16u);
		EXPECT_EQ(memberDecoration(result.words, light.target, 1, SpvDecorationOffset), 32u);
		// RowMajor carries no operand, so the lookup has no value to give: 0xfffffffe stands for
		// present, Maxu32 for absent.
		EXPECT_EQ(memberDecoration(result.words, lights.target, 0, SpvDecorationRowMajor), 0xfffffffeu);
		// Light says nothing of its matrix order; it takes row_major from the block it is a member
		// of. The absent ColMajor below shows that it did not get both.
		EXPECT_EQ(memberDecoration(result.words, light.target, 0, SpvDecorationRowMajor), 0xfffffffeu);
		EXPECT_EQ(memberDecoration(result.words, light.target, 0, SpvDecorationColMajor), Pelk::Maxu32);
		EXPECT_EQ(memberDecoration(result.words, lights.target, 1, SpvDecorationOffset), 48u);
		EXPECT_EQ(memberDecoration(result.words, lights.target, 2, SpvDecorationOffset), 144u);
		EXPECT_TRUE(compiler.get_target_flags(compiler.variables[lights.variables[0]].target) & Compiler::FlagRowMajor);
		// the float array of the block has a type of its std140 stride, the one of other uses keeps 4
		uint32_t floats = compiler.add_type("f32", 4, nullptr);
		uint32_t block_floats = compiler.get_target_type(compiler.variables[lights.variables[2]].target);
		EXPECT_NE(block_floats, floats);
		EXPECT_EQ(decoration(result.words, floats, SpvDecorationArrayStride), 4u);
		EXPECT_EQ(decoration(result.words, block_floats, SpvDecorationArrayStride), 16u);
		EXPECT_EQ(decoration(result.words, compiler.add_type("Light", 2, &compiler.global), SpvDecorationArrayStride), 48u);
		// the instance keeps the binding and set, the block type only Block
		uint32_t instance = compiler.variables[lights.variable].target;
		EXPECT_EQ(decoration(result.words, instance, SpvDecorationBinding), 2u);
		EXPECT_EQ(decoration(result.words, instance, SpvDecorationDescriptorSet), 1u);
		EXPECT_EQ(decoration(result.words, lights.target, SpvDecorationBlock), 0xfffffffeu);
		EXPECT_EQ(decoration(result.words, lights.target, SpvDecorationBinding), Pelk::Maxu32);

		// a structure of the same offsets in both layouts serves both; its arrays take a type per stride (8 and 16)
		src = "struct S { float a; float b; };\nlayout(binding = 0) buffer B { S t[2]; };\nlayout(binding = 1) uniform U { float x; S s; S u[2]; };\nvoid main() {}\n";
		Compiler shared;
		result = compile(shared, ShaderType::TypeFragment, src);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, src);
		const Compiler::Structure &buffer = shared.structures[1];
		const Compiler::Structure &uniform = shared.structures[2];
		EXPECT_EQ(memberDecoration(result.words, uniform.target, 1, SpvDecorationOffset), 16u);
		EXPECT_EQ(memberDecoration(result.words, uniform.target, 2, SpvDecorationOffset), 32u);
		// In the std430 block S keeps its 8 bytes as the step between elements; in the uniform the
		// step is rounded up to 16. SPIR-V puts the stride on the array type, hence two array
		// types over one S.
		EXPECT_EQ(decoration(result.words, shared.get_target_type(shared.variables[buffer.variables[0]].target), SpvDecorationArrayStride), 8u);
		EXPECT_EQ(decoration(result.words, shared.get_target_type(shared.variables[uniform.variables[2]].target), SpvDecorationArrayStride), 16u);
	}

	TEST(CompilerDeclarations, Variables) {
		const char *text = "layout(binding = 1) buffer Data { float value; } data;\n"
			"layout(binding = 0) uniform sampler2D image;\n"
			"layout(binding = 3, r32f) uniform image2D target;\n"
			"layout(push_constant) uniform Constants { vec4 scale; } constants;\n"
			"struct Point { vec2 position; } point;\n"
			"layout(BINDING = 5) uniform Anonymous { float member; };\n"
			"const float half_value = 0.5;\n"
			"const ivec2 size = ivec2(4, 2 * 3);\n"
			"void main() {}\n";
		Compiler compiler;
		Result result = compile(compiler, ShaderType::TypeFragment, text);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, text);
		// Finds the record by its source name. A missing name is reported as a failure, and the
		// caller still gets a valid reference, to an empty static record that outlives the call,
		// so the checks after it can go on.
		auto variable = [&](const char *name) -> const Compiler::Variable& {
			for(const Compiler::Variable &v : compiler.variables) {
				if(v.name == name) return v;
			}
			static Compiler::Variable none;
			ADD_FAILURE() << name;
			return none;
		};
		EXPECT_EQ(variable("data").decorations[(uint32_t)SpvDecorationDescriptorSet], 0u);
		EXPECT_EQ(variable("image").storage, (uint32_t)SpvStorageClassUniformConstant);
		EXPECT_EQ(variable("target").storage, (uint32_t)SpvStorageClassUniformConstant);
		// The image format is part of the key of the type, so images of different formats are
		// different types; r32f is 3 in SPIR-V's list of formats.
		EXPECT_TRUE(compiler.type_targets.find(Pelk::String("image2D_format_3")));
		EXPECT_EQ(variable("constants").storage, (uint32_t)SpvStorageClassPushConstant);
		EXPECT_EQ(variable("point").storage, (uint32_t)SpvStorageClassPrivate);
		// Counted over blocks and plain structures together: Data 0, Constants 1, Point 2,
		// Anonymous 3. The sampler and the image take no number.
		EXPECT_EQ(variable("member").structure, 3u);
		// A block without an instance name puts its members into the global scope, where the
		// shader reads them by their bare names.
		EXPECT_TRUE(compiler.global.variables.find(Pelk::String("member")));
		EXPECT_EQ(std::string(variable("half_value").value.get()), "0.5");
		// Constants are kept as text in the compiler's own type names, with operators already
		// folded: 2 * 3 is stored as 6.
		EXPECT_EQ(std::string(variable("size").value.get()), "i32v2(4, 6)");
		// a constant has no variable in the module
		for(const Instruction &instruction : find(result.words, SpvOpVariable)) {
			EXPECT_NE(instruction.operands[1], variable("half_value").target);
		}
	}

	TEST(CompilerDeclarations, Functions) {
		const char *src = "float scale(float x, inout vec2 y, float z[2]);\nfloat scale(float x, inout vec2 y, float z[2]) { return 2.0; }\n"
			"void none(void) {}\ninline void quick() {}\nvoid main() {}\n";
		Compiler compiler;
		Result result = compile(compiler, ShaderType::TypeVertex, src);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, src);
		ASSERT_EQ(compiler.functions.size(), 4u);
		// Each argument type is closed by ';', and '&' marks the inout one. There is no closing
		// parenthesis, so the lone void of the next function leaves just "(".
		EXPECT_EQ(std::string(compiler.functions[0].signature.get()), "(f32;&f32v2;f32[2];");
		EXPECT_EQ(compiler.functions[0].arguments.size(), 3u);
		EXPECT_EQ(compiler.variables[compiler.functions[0].arguments[1].variable].argument, Pelk::Maxu32);
		EXPECT_EQ(std::string(compiler.functions[1].signature.get()), "(");
		EXPECT_EQ(compiler.functions[2].control, (uint32_t)SpvFunctionControlInlineMask);
		EXPECT_TRUE((bool)compiler.type_targets.find(Pelk::String("f32(f32;&f32v2;f32[2];")));
	}

	// Each row is refused with one exact line. The rows cover blocks and members, initialisers,
	// layout and other qualifiers, prototypes against bodies, overlapping or misaligned members,
	// and texts cut short.
	TEST(CompilerDeclarations, Errors) {
		struct Case {
			const char *src;
			const char *error;
		};
		// Some rows need counting. With a at offset 16 and b at 0, b ends at 16, so the next place
		// for c lies inside a. An offset of 20 fails for a vec3, which aligns to 16. S with float
		// a[2] steps by 16 in a uniform and by 4 in a buffer, and one structure type can't hold
		// both. A mat2 by rows and by columns conflicts in the same way, although the strides are
		// equal.
		const Case cases[] = {
			{ "layout(binding = 0) const buffer B { float f; };\n", "constants must be initialized\n" },
			// bools of nested structures are not stored as uints
			{ "struct S { bool b; int i; };\nlayout(binding = 0) buffer B { S s; int r; };\n", "bool member of B block\n" },
			{ "struct T { bvec2 b; };\nstruct S { T t[2]; };\nlayout(binding = 0) uniform U { float f; S s[3]; };\n", "bool member of U block\n" },
			{ "layout(binding = 0) uniform A { float member; };\nfloat member;\n", "\"member\" name redefined\n" },
			{ "const float a;\n", "constants must be initialized\n" },
			// found by the fuzzer: a void member gave an invalid module
			{ "layout(binding = 0, std430) buffer Data { void v; float f; };\n", "invalid void variable v\n" },
			{ "struct S { void v; float f; };\n", "invalid void variable v\n" },
			{ "void g;\n", "invalid void variable g\n" },
			{ "layout(location = 0) in int in= 1;\n", "invalid initializer of in\n" },
			{ "shared int counter = 0;\n", "invalid initializer of counter\n" },
			{ "layout(r32f) float a;\n", "unused format qualifier\n" },
			{ "layout(rgba8, r32f) uniform image2D a;\n", "too many format qualifiers\n" },
			{ "layout(binding = 0, shared) uniform B { float a; };\n", "unknown layout qualifier \"shared\"\n" },
			{ "layout(binding = 0, binding = 1) uniform B { float a; };\n", "too many binding qualifiers\n" },
			{ "layout(binding = 0);\n", "unused layout qualifier\n" },
			{ "layout(location = ~0) in float x;\n", "invalid layout value ~0\n" },
			{ "layout(location = -1) in float x;\n", "invalid layout value -1\n" },
			{ "float f();\nint f();\n", "invalid f() function type\n" },
			{ "float f() { return 1.0; }\nfloat f() { return 2.0; }\n", "body of f() function is already declared\n" },
			// the earlier declaration is found past the overloads of its name
			{ "float f(int a);\nfloat f(float a) { return a; }\nfloat f(int a) { return 1.0; }\nint f(int a);\n", "invalid f(i32;) function type\n" },
			{ "float f(int a) { return 1.0; }\nfloat f(float a);\nfloat f(float a);\nfloat f(int a) { return 2.0; }\n", "body of f(i32;) function is already declared\n" },
			{ "void f(float x, void);\n", "unexpected \"void\"\n" },
			{ "flat void f();\n", "unused decoration qualifier\n" },
			// a qualifier left before '}' would pass to the next declaration
			{ "struct S { float a; flat };\nlayout(binding = 0) buffer B { vec4 v; };\n", "unused decoration qualifier\n" },
			{ "layout(binding = 0) buffer B { vec4 v; layout(offset = 16) };\n", "unused layout qualifier\n" },
			// explicit offsets and alignments: no member may lie within another, in any order
			{ "layout(binding = 0) buffer B { vec4 a; layout(offset = 8) float b; };\n", "\"b\" member overlaps \"a\"\n" },
			{ "layout(binding = 0) buffer B { layout(offset = 16) vec4 a; layout(offset = 0) vec4 b; float c; };\n", "\"c\" member overlaps \"a\"\n" },
			{ "layout(binding = 0) buffer B { float a; layout(offset = 0) float b[]; };\n", "\"b\" member overlaps \"a\"\n" },
			{ "layout(binding = 0) uniform B { float a; layout(offset = 20) vec3 b; };\n", "\"b\" member offset 20 is not a multiple of its alignment 16\n" },
			{ "layout(binding = 0) uniform B { float a; layout(align = 12) float b; };\n", "\"b\" member alignment 12 is not a power of two\n" },
			{ "layout(binding = 0, align = 0) uniform B { float a; };\n", "\"a\" member alignment 0 is not a power of two\n" },
			{ "layout(binding = 0, std430) uniform B { float a[2]; };\n", "std430 requires the buffer storage qualifier\n" },
			{ "layout(align = 16) float x;\n", "offset/align can only be used on a uniform or buffer\n" },
			{ "layout(location = 0) in I { float x; } i;\nlayout(binding = 0) uniform U { I inner; };\n", "I block can't be a member type\n" },
			// one structure type, two layouts that differ
			{ "struct S { float a[2]; };\nlayout(binding = 0) uniform U { S s; };\nlayout(binding = 1) buffer B { S t; };\n", "S structure has another layout in B block\n" },
			{ "struct S { mat2 m; };\nlayout(binding = 0) buffer B { S t; };\nlayout(binding = 1, row_major) buffer C { S s; };\n", "S structure has another layout in C block\n" },
			{ "inline float x;\n", "unused function control qualifier\n" },
			{ "uniform buffer float x;\n", "too many storage qualifiers\n" },
			{ "flat flat in float x;\n", "too many flat qualifiers\n" },
			{ "lowp highp float x;\n", "too many precision qualifiers\n" },
			{ "void f(in out float x);\n", "too many inout qualifiers\n" },
			{ "struct S { float a; void f(); };\n", "unfinished structure declaration\n" },
			{ "struct S { float a;\n", "unfinished structure declaration\n" },
			{ "struct S { struct T { float a; }; };\n", "unfinished structure declaration\n" },
			{ "struct S float a;\n", "unexpected \"float\"\n" },
			{ "float x = ;\n", "unexpected ';'\n" },
			{ "shared float cache[];\n", "\"cache\" array has no size\n" },
			{ "layout(binding = 0) buffer B { float values[]; float last; };\n", "\"values\" array has no size\n" },
			{ "layout(binding = 0) uniform B { float values[]; };\n", "\"values\" array has no size\n" },
			{ "float x\n", "expecting ';'\n" },
			{ "void f()\n", "expecting ';' or '{'\n" },
			{ "unknown x;\n", "unexpected \"unknown\"\n" },
			{ "float x = 1.0 / 0.0 * y;\n", "unexpected \"y\"\n" },
		};
		for(const Case &c : cases) {
			// main() is appended so that a missing entry point can't be what is refused. It also
			// supplies the token after an unfinished text: in "float x" the reader meets void
			// where it expects ';'.
			std::string src = std::string(c.src) + "void main() {}\n";
			Result result = compile(ShaderType::TypeVertex, src.c_str());
			EXPECT_FALSE(result.status) << c.src;
			// The whole log is compared, so a second message after the first would fail the row
			// too.
			EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error) << c.src;
			EXPECT_LE(result.offset, src.size()) << c.src;
		}
	}

	// an interface block with a location and members with their own: the
	// locations go to every member, counted on per member size
	TEST(CompilerDeclarations, MemberLocations) {
		struct Case {
			const char *block;
			std::vector<uint32_t> locations;	// per member; empty: refused
		};
		// Counting for the second row: m starts at the block's 2 and takes one location per
		// column, so d is at 5; a dvec4 takes two, so f is at 7; its three elements end at 10, but
		// g asks for 12 itself and h goes on from there at 13.
		const Case cases[] = {
			{ "layout(location = 20) out Block { vec4 a; layout(location = 24) vec4 b; vec4 c; } block;\n", { 20, 24, 25 } },
			{ "layout(location = 2) out Block { mat3 m; dvec4 d; float f[3]; layout(location = 12) float g; vec2 h; } block;\n", { 2, 5, 7, 12, 13 } },
			// without member locations the block keeps its own
			{ "layout(location = 3) out Block { vec4 a; vec4 b; } block;\n", { Pelk::Maxu32, Pelk::Maxu32 } },
		};
		for(const Case &c : cases) {
			std::string src = std::string("#version 450\n") + c.block + "void main() {}\n";
			SCOPED_TRACE(src);
			Result result = compile(ShaderType::TypeVertex, src.c_str());
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			uint32_t id = named(result.words, "Block");
			ASSERT_NE(id, Pelk::Maxu32);
			for(uint32_t i = 0; i < c.locations.size(); i++) EXPECT_EQ(memberDecoration(result.words, id, i, SpvDecorationLocation), c.locations[i]) << i;
			bool members = (c.locations[0] != Pelk::Maxu32);
			// The location stands in one place only: the variable has none exactly when the
			// members have theirs.
			EXPECT_EQ(decoration(result.words, named(result.words, "block"), SpvDecorationLocation) == Pelk::Maxu32, members);
		}
		// a structure member has no size in locations here
		Result result = compile(ShaderType::TypeVertex, "#version 450\nstruct S { vec4 a; };\n"
			"layout(location = 0) out Block { S s; layout(location = 4) vec4 b; } block;\nvoid main() {}\n");
		EXPECT_FALSE(result.status);
		EXPECT_EQ(result.log, "Compiler::compileGLSL(): invalid location of \"s\" member in \"Block\" block\n");
	}

	// the length of the array type of the named variable (Maxu32: none)
	uint32_t arrayLength(const std::vector<uint32_t> &words, const char *name) {
		// The length is reached through four ids: the variable gives its pointer type, the pointer
		// the type it points to, the array its length constant, and the constant the number.
		uint32_t id = named(words, name), type = Pelk::Maxu32;
		for(const Instruction &variable : find(words, SpvOpVariable)) {
			if(variable.operands[1] == id) type = variable.operands[0];
		}
		// The result of this loop replaces the id it searches for. The type pointed to is an array
		// here and no pointer, so no later pass matches again.
		for(const Instruction &pointer : find(words, SpvOpTypePointer)) {
			if(pointer.operands[0] == type) type = pointer.operands[2];
		}
		for(const Instruction &array : find(words, SpvOpTypeArray)) {
			if(array.operands[0] != type) continue;
			for(const Instruction &constant : find(words, SpvOpConstant)) {
				if(constant.operands[1] == array.operands[2]) return constant.operands[2];
			}
		}
		return Pelk::Maxu32;
	}

	// an output array without a size has an element per vertex or per primitive
	// of the stage's layout, in the stages that have one
	TEST(CompilerDeclarations, OutputArraysSizedByTheLayout) {
		struct Case {
			ShaderType::Type type;
			const char *src;
			uint32_t length;		// 0: refused
		};
		const char *const mesh = "#version 450\n#extension GL_EXT_mesh_shader : require\nlayout(local_size_x = 1) in;\n"
			"layout(triangles, max_vertices = 4, max_primitives = 2) out;\n";
		// The first two rows differ in the qualifier: flat leaves the array at the vertex count of
		// 4, perprimitiveEXT moves it to the primitive count of 2. The control stage takes its
		// length from vertices = 3. The vertex stage has no such count in its layout, so the
		// unsized array is refused.
		const Case cases[] = {
			{ ShaderType::TypeMesh, "layout(location = 0) flat out vec4 color[];\nvoid main() { SetMeshOutputsEXT(4u, 2u); color[1] = vec4(1.0); }\n", 4 },
			{ ShaderType::TypeMesh, "layout(location = 0) perprimitiveEXT out vec4 color[];\nvoid main() { SetMeshOutputsEXT(4u, 2u); color[1] = vec4(1.0); }\n", 2 },
			{ ShaderType::TypeControl, "#version 450\nlayout(vertices = 3) out;\nlayout(location = 0) out vec4 color[];\nvoid main() { color[gl_InvocationID] = vec4(1.0); }\n", 3 },
			{ ShaderType::TypeVertex, "#version 450\nlayout(location = 0) out vec4 color[];\nvoid main() { color[0] = vec4(1.0); }\n", 0 },
		};
		for(const Case &c : cases) {
			std::string src = std::string((c.type == ShaderType::TypeMesh) ? mesh : "") + c.src;
			SCOPED_TRACE(src);
			Result result = compile(c.type, src.c_str());
			if(c.length == 0) {
				EXPECT_FALSE(result.status);
				EXPECT_EQ(result.log, "Compiler::compileGLSL(): \"color\" array has no size\n");
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
			EXPECT_EQ(arrayLength(result.words, "color"), c.length);
		}
	}

} // namespace
