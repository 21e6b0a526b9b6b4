// SPIR-V writers: golden pieces of the base text and of the GLSL texts for
// small modules built by glslang in process or assembled by spirv-as, and
// malformed modules that must give Error lines and a gapped text, never a
// crash or a hang.
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include "SpirvFixture.h"
#include "SpirvProbe.h"
#include "SpirvWriter.h"

using Pelk::ShaderType;

namespace {

	/// Pieces a text must hold and pieces it must not.
	struct Golden {
		const char *what;
		// A null format asks for the base text. GLSL_GL gives desktop GLSL and GLSL_GLES the ES
		// dialect.
		const char *format;
		ShaderType::Type type;
		const char *source;
		// Plain substrings, matched with their spaces and newlines. A piece that ends in a newline
		// also fixes the end of the statement, so "x++;" with its newline does not match a longer
		// line.
		std::vector<const char*> present;
		std::vector<const char*> absent;
		// SPIR-V 1.5 for Vulkan 1.2 instead of 1.0
		bool vulkan12 = false;
	};

	// The callers of this function are compiled when glslang is present, so without it the
	// attribute keeps the compiler from warning. The checks do not stop at the first miss, and a
	// failure prints the whole text.
	[[maybe_unused]] void expectPieces(const Golden &golden, const SpirvWriter::Result &result) {
		for(const char *piece : golden.present) {
			EXPECT_NE(result.text.find(piece), std::string::npos) << golden.what << ": no \"" << piece << "\" in\n" << result.text;
		}
		for(const char *piece : golden.absent) {
			EXPECT_EQ(result.text.find(piece), std::string::npos) << golden.what << ": \"" << piece << "\" in\n" << result.text;
		}
	}

	// Counts occurrences that do not overlap, since the search goes on behind the piece just
	// found. The piece must not be empty, because the search would then find the same position
	// without end.
	size_t countOf(const std::string &text, const std::string &piece) {
		size_t ret = 0;
		for(size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + piece.size())) ret++;
		return ret;
	}

	// a compute module around a body of spirv-as text
	std::string assembly(const std::string &declarations, const std::string &body) {
		// The declarations go behind the shared types and constants, the body behind the three
		// variables of the entry block, whose label is %100. Variables have to open a block, so a
		// body that needs another one starts with it. The body also has to end its last block
		// itself. The names make %vx appear as a and %vy as b in the text.
		return R"(OpCapability Shader
%1 = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main "main"
OpExecutionMode %main LocalSize 1 1 1
OpName %x "x"
OpName %vx "a"
OpName %vy "b"
%void = OpTypeVoid
%fn = OpTypeFunction %void
%bool = OpTypeBool
%int = OpTypeInt 32 1
%uint = OpTypeInt 32 0
%float = OpTypeFloat 32
%v3 = OpTypeVector %float 3
%ptr_int = OpTypePointer Function %int
%ptr_v3 = OpTypePointer Function %v3
%c0 = OpConstant %int 0
%c1 = OpConstant %int 1
%true = OpConstantTrue %bool
)" + declarations + R"(%main = OpFunction %void None %fn
%100 = OpLabel
%x = OpVariable %ptr_int Function
%vx = OpVariable %ptr_v3 Function
%vy = OpVariable %ptr_v3 Function
)" + body + "OpFunctionEnd\n";
	}

#if NORVANE_TEST_SPIRV_GLSLANG

	// The storage block has an instance name, so its members are written with "data." in front,
	// while the uniform block has none. Values read from either are unknown to the compiler, which
	// keeps conditions on them from being folded away. The version line is here, so sources put
	// behind it have none.
	const char *const buffer_compute = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Data { float f[8]; double d; uint u[4]; int i[4]; vec3 v[2]; } data;
layout(binding = 1) uniform Params { uint count; uint y; uint z; };
)";

	// each source after the prefix, built and written without Error lines
	template <size_t N> void checkGoldens(const Golden (&cases)[N], const char *prefix) {
		// Runs each golden from GLSL to SPIR-V and on to the text of its format. An Error line
		// fails the golden even if the pieces are found. The prefix is empty for sources that
		// bring their own version line.
		for(const Golden &golden : cases) {
			// The flag is inverted because the compiler takes whether to build for Vulkan 1.0.
			std::vector<uint32_t> words = SpirvWriter::compile(golden.type, std::string(prefix) + golden.source, !golden.vulkan12);
			SpirvWriter::Result result = SpirvWriter::translate(golden.format, words);
			EXPECT_EQ(result.errors, "") << golden.what;
			expectPieces(golden, result);
		}
	}

	TEST(ShaderSpirvText, ConstantsAndExpressions) {
		// Small unsigned values are written in decimal and larger ones in hexadecimal, as 70000 =
		// 0x11170, with the full mask as ~0u. An assignment is shortened when the target is the
		// left operand, so x = x + 1u becomes x++ but x = y + x stays. The product keeps the
		// brackets around y + z, without which the shortened form would mean something else.
		const Golden cases[] = {
			{ "float, double and unsigned constants", nullptr, ShaderType::TypeCompute, R"(
void main() { data.f[0] = 1.0; data.f[1] = 0.5; data.d = 2.0lf; data.u[0] = 7u; data.u[1] = 70000u; data.u[2] = 0xffffffffu; }
)", { "data.f[0] = 1.0;\n", "data.f[1] = 0.5;\n", "data.d = f64(2.0);\n", "data.u[0] = 7u;\n", "data.u[1] = 0x11170u;\n", "data.u[2] = ~0u;\n" }, {} },
			{ "assignments", nullptr, ShaderType::TypeCompute, R"(
void main() { uint x = data.u[0]; for(uint k = 0u; k < count; k++) { x = x + 1u; x = x * (y + z); x = y + x; } data.u[1] = x; }
)", { "x++;\n", "x *= (y + z);\n", "x = y + x;\n" }, {} },
			{ "double negation", nullptr, ShaderType::TypeCompute, R"(
void main() { data.f[2] = -(-data.f[3]); }
)", { "data.f[2] = data.f[3];\n" }, { "-" } },
			{ "members of an anonymous block are bare", nullptr, ShaderType::TypeCompute, R"(
void main() { data.u[3] = count + y; }
)", { "data.u[3] = count + y;\n" }, { ".count" } },
			{ "GLSL names of the same", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { data.d = 2.0lf; data.v[0] = data.v[1].zyx; }
)", { "data.d = 2.0lf;\n", "data.v[0] = data.v[1].zyx;\n" }, { "f32", "f64" } },
		};
		checkGoldens(cases, buffer_compute);
	}

	TEST(ShaderSpirvText, ControlFlow) {
		// The form of a loop follows from where its step stands. The for statement has it in the
		// continue block, so it returns to the loop head, while k += 2u in a while body is an
		// ordinary statement. A condition that needs statements of its own becomes a while(true)
		// with a break. A call result used twice gets a variable, because writing the call twice
		// would run it twice. A sampler parameter is written without inout, which GLSL does not
		// allow for opaque types.
		const Golden cases[] = {
			{ "for loop with its initialiser", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { for(int k = 0; k < 4; k++) data.i[k] = k; }
)", { "for(int k = 0; k < 4; k++) {\ndata.i[k] = k;\n}\n" }, {} },
			{ "while loop", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { uint k = 0u; while(k < count) { data.u[k] = k; k += 2u; } }
)", { "while(k < count) {\n" }, { "for(" } },
			{ "do loop", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { uint k = 0u; do { data.u[k] = k; k++; } while(k < count); }
)", { "do {\n", "} while(k < count);\n" }, {} },
			{ "one-line if and if/else", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { if(count > 2u) data.u[0] = 1u; if(y == 3u) data.u[1] = 4u; else data.u[1] = 5u; }
)", { "if(count > 2u) { data.u[0] = 1u; }\n", "if(y == 3u) { data.u[1] = 4u; }\nelse { data.u[1] = 5u; }\n" }, {} },
			{ "unsigned switch without default", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { switch(count) { case 3u: data.u[0] = 1u; break; case 5u: data.u[0] = 2u; break; } }
)", { "switch(count) {\ncase 3u: {\ndata.u[0] = 1u;\nbreak;\n}\ncase 5u: {\n" }, { "default" } },
			{ "signed switch", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { switch(data.i[0]) { case -1: data.i[1] = 1; break; default: data.i[1] = 2; break; } }
)", { "case -1: {\n", "default: {\n" }, {} },
			{ "bare return at the top level, return inside an if", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { if(count == 0u) return; data.u[0] = 1u; return; }
)", { "if(count == 0u) { return; }\n", "data.u[0] = 1u;\n}\n" }, { "return;\n}" } },
			{ "a local first written in an if is declared before it", "GLSL_GL", ShaderType::TypeCompute, R"(
void main() { uint r; if(count > 1u) r = 3u; else r = 4u; data.u[0] = r; }
)", { "uint r;\nif(count > 1u) { r = 3u; }\nelse { r = 4u; }\ndata.u[0] = r;\n" }, {} },
			{ "a call result used twice is named once", "GLSL_GL", ShaderType::TypeCompute, R"(
uint f(uint a) { return a * 3u; }
void main() { uint t = f(count); data.u[0] = t + t; data.u[1] = f(y) + 1u; }
)", { "uint t = f(", "data.u[0] = t + t;\n" }, {} },
			{ "a texture parameter is passed by value", "GLSL_GL", ShaderType::TypeCompute, R"(
layout(binding = 2) uniform sampler2D colors;
float red(sampler2D s) { return textureLod(s, vec2(0.5), 0.0).x; }
void main() { data.f[0] = red(colors); }
)", { "float red(sampler2D " }, { "inout sampler2D", "out sampler2D" } },
			{ "the statements of a loop condition", "GLSL_GL", ShaderType::TypeCompute, R"(
bool more(inout uint k) { k++; return k < count; }
void main() { uint k = 0u; while(more(k)) data.u[k & 3u] = k; }
)", { "while(true) {\n", ") break;\n" }, {} },
		};
		checkGoldens(cases, buffer_compute);
	}

	// textures and images handed to functions: by value, and in GLSL ES at high precision
	TEST(ShaderSpirvGLSL, OpaqueParametersCompile) {
		// One function each for a plain, a shadow and a 3D sampler. In GLSL ES the last two have
		// no default precision, so a parameter written without one would not compile.
		const char *source = R"(#version 450
layout(binding = 1) uniform sampler2D colors;
layout(binding = 2) uniform sampler2DShadow depths;
layout(binding = 3) uniform sampler3D volume;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;
vec4 fetch(sampler2D s, vec2 p) { return texture(s, p); }
float compare(sampler2DShadow s, vec2 p) { return texture(s, vec3(p, 0.5)); }
vec4 slice(sampler3D s, vec2 p) { return texture(s, vec3(p, 0.25)); }
void main() { color = fetch(colors, uv) * compare(depths, uv) + slice(volume, uv); }
)";
		// Compiled once, so both dialects are written from the same words.
		std::vector<uint32_t> words = SpirvWriter::compile(ShaderType::TypeFragment, source);
		for(const char *format : { "GLSL_GL", "GLSL_GLES" }) {
			SpirvWriter::Result result = SpirvWriter::translate(format, words);
			EXPECT_EQ(result.errors, "") << format;
			std::string error;
			// The text is parsed again as a shader of the same stage. That catches faults no
			// expected piece would show, such as a missing qualifier or a wrong overload.
			EXPECT_TRUE(SpirvGlslang::parse(ShaderType::TypeFragment, result.text, &error)) << format << ": " << error << result.text;
		}
	}

	TEST(ShaderSpirvGLSL, ModuleText) {
		// Several pieces rest on rules of the dialect. Comparing two vectors with == gives a
		// single bool in GLSL, so a comparison by component has to be a function call. SPIR-V
		// builds grid from the inside, an array of 3 and then 2 of those, and the sizes have to be
		// turned round to [2u][3u]. GLSL ES has no rg16f image format, so rgba8 stands there. Ray
		// tracing is the one case built for Vulkan 1.2.
		const Golden cases[] = {
			{ "ES version and precision lines", "GLSL_GLES", ShaderType::TypeVertex, R"(#version 450
void main() { gl_Position = vec4(1.0); }
)", { "#version 320 es\nprecision highp float;\nprecision highp int;\n" }, { "core" } },
			{ "desktop version line", "GLSL_GL", ShaderType::TypeVertex, R"(#version 450
void main() { gl_Position = vec4(1.0); }
)", { "#version 450 core\n" }, { "precision" } },
			{ "local size x only", "GLSL_GL", ShaderType::TypeCompute, R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer B { uint u[]; };
void main() { u[gl_LocalInvocationIndex] = 1u; }
)", { "layout(local_size_x = 64) in;\n" }, { "local_size_y", "local_size_z" } },
			{ "a separate sampler is not declared", "GLSL_GL", ShaderType::TypeFragment, R"(#version 450
layout(binding = 1) uniform texture2D image;
layout(binding = 2) uniform sampler linear;
layout(location = 0) out vec4 color;
void main() { color = texture(sampler2D(image, linear), vec2(0.5)) + texture(sampler2D(image, linear), vec2(0.25)); }
)", { "layout(binding = 1) uniform highp sampler2D image;\n", "texture(image, vec2(0.5))" }, { "sampler linear", " sampler " } },
			{ "Rg16f storage image on the desktop", "GLSL_GL", ShaderType::TypeCompute, R"(#version 450
layout(binding = 0, rg16f) uniform image2D target;
void main() { imageStore(target, ivec2(0), vec4(1.0)); }
)", { "layout(binding = 0, rg16f) uniform highp image2D target;\n" }, {} },
			{ "Rg16f storage image on ES", "GLSL_GLES", ShaderType::TypeCompute, R"(#version 450
layout(binding = 0, rg16f) uniform image2D target;
void main() { imageStore(target, ivec2(0), vec4(1.0)); }
)", { "layout(binding = 0, rgba8) uniform highp image2D target;\n" }, {} },
			{ "vector comparisons", "GLSL_GL", ShaderType::TypeFragment, R"(#version 450
layout(location = 0) in vec4 a;
layout(location = 1) in vec4 b;
layout(location = 0) out vec4 color;
void main() { color = vec4(equal(a, b)) + vec4(lessThan(a, b)) + vec4(a.x < b.x); }
)", { "equal(a, b)", "lessThan(a, b)", "a.x < b.x" }, { "a == b", "a < b" } },
			{ "unsigned fetch coordinate", "GLSL_GL", ShaderType::TypeFragment, R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) flat in uvec2 p;
layout(location = 0) out vec4 color;
void main() { color = texelFetch(image, ivec2(p), 0); }
)", { "texelFetch(image, ivec2(" }, {} },
			{ "NV mesh layout", "GLSL_GL", ShaderType::TypeMesh, R"(#version 450
#extension GL_NV_mesh_shader : require
layout(local_size_x = 1) in;
layout(triangles, max_vertices = 3, max_primitives = 1) out;
void main() { gl_PrimitiveCountNV = 1; gl_MeshVerticesNV[0].gl_Position = vec4(0.0); }
)", { "#extension GL_NV_mesh_shader : enable\n", "layout(local_size_x = 1) in;\nlayout(max_vertices = 3, max_primitives = 1, triangles) out;\n", "gl_PrimitiveCountNV = 1u;\n" }, {} },
			{ "ray generation", "GLSL_GL", ShaderType::TypeRayGen, R"(#version 460
#extension GL_EXT_ray_tracing : require
layout(binding = 0) uniform accelerationStructureEXT tlas;
layout(location = 0) rayPayloadEXT vec4 payload;
void main() { traceRayEXT(tlas, 0, 255, 0, 0, 0, vec3(0.0), 0.0, vec3(0.0, 0.0, 1.0), 100.0, 0); }
)", { "layout(binding = 0) uniform highp accelerationStructureEXT tlas;\n", "traceRayEXT(tlas, 0u, 255u, 0u, 0u, 0u, vec3(0.0), 0.0, vec3(0.0, 0.0, 1.0), 100.0, payload);\n" }, {}, true },
			{ "a 1D texture", "GLSL_GL", ShaderType::TypeFragment, R"(#version 450
layout(binding = 0) uniform sampler1D ramp;
layout(location = 0) out vec4 color;
void main() { color = texture(ramp, 0.5); }
)", { "uniform highp sampler1D ramp;\n" }, {} },
			{ "nested array sizes outermost first", "GLSL_GL", ShaderType::TypeCompute, R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer B { float u[]; };
shared float grid[2][3];
void main() { grid[1][2] = 1.0; u[0] = grid[1][2]; }
)", { "grid[2u][3u];\n" }, { "grid[3u][2u]" } },
			{ "vertex and instance indices", "GLSL_GLES", ShaderType::TypeVertex, R"(#version 450
layout(location = 0) flat out int index;
void main() { index = gl_VertexIndex + gl_InstanceIndex; gl_Position = vec4(0.0); }
)", { "index = gl_VertexID + gl_InstanceID;\n" }, { "Index" } },
		};
		// These sources bring their own version line and interface, hence the empty prefix.
		checkGoldens(cases, "");
	}

	TEST(ShaderSpirvGLSL, BindingOffsetsAndPragmas) {
		// Both blocks have binding 2, so the output tells them apart by kind: an offset of 3 moves
		// the storage buffer to 5 and leaves the uniform block at 2.
		const char *source = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 2) buffer Storage { uint u[]; };
layout(binding = 2) uniform Block { uint count; };
void main() { u[0] = count; }
)";
		// The same words are written twice, which also shows that the offset works alike in both
		// dialects.
		std::vector<uint32_t> words = SpirvWriter::compile(ShaderType::TypeCompute, source);
		for(const char *format : { "GLSL_GL", "GLSL_GLES" }) {
			SpirvWriter::Result result = SpirvWriter::translate(format, words, 3);
			EXPECT_NE(result.text.find("layout(std430, binding = 5) buffer Storage {"), std::string::npos) << format << "\n" << result.text;
			EXPECT_NE(result.text.find("layout(std140, binding = 2) uniform Block {"), std::string::npos) << format << "\n" << result.text;
		}
		// one pragma per texture and sampler pair, however often it is sampled
		const char *fragment = R"(#version 450
layout(binding = 1) uniform texture2D image;
layout(binding = 2) uniform sampler linear;
layout(binding = 3) uniform sampler nearest;
layout(location = 0) out vec4 color;
void main() {
	color = texture(sampler2D(image, linear), vec2(0.5)) + texture(sampler2D(image, linear), vec2(0.25));
	color += texture(sampler2D(image, nearest), vec2(0.75));
}
)";
		SpirvWriter::Result result = SpirvWriter::translate("GLSL_GL", SpirvWriter::compile(ShaderType::TypeFragment, fragment));
		// The count has to be exactly 1. The image is sampled twice through linear and once
		// through nearest, so a line per sampling call would give two of the first.
		EXPECT_EQ(countOf(result.text, "#pragma sampler(1, 2)\n"), 1u) << result.text;
		EXPECT_EQ(countOf(result.text, "#pragma sampler(1, 3)\n"), 1u) << result.text;
	}

	TEST(ShaderSpirvGLSL, SubgroupFunctions) {
		// The source mixes inclusive and exclusive forms, sums and maxima, and uint with float, so
		// the helper functions written for them have to differ by name and by overload. It also
		// calls a ballot, which the writer has no function for.
		const char *source = R"(#version 450
#extension GL_KHR_shader_subgroup_arithmetic : enable
#extension GL_KHR_shader_subgroup_ballot : enable
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer B { uint u[128]; float f[128]; uvec4 b; };
void main() {
	uint i = gl_LocalInvocationIndex;
	u[i] = subgroupInclusiveAdd(u[i]) + subgroupMax(u[i]);
	u[i + 64u] = subgroupExclusiveMax(u[i]) + subgroupInclusiveAdd(u[i]);
	f[i] = subgroupInclusiveAdd(f[i]);
	b = subgroupBallot(true);
}
)";
		std::string error;
		std::vector<uint32_t> words = SpirvGlslang::compile(ShaderType::TypeCompute, source, &error);
		ASSERT_FALSE(words.empty()) << error;
		SpirvWriter::Result result = SpirvWriter::translate("GLSL_GL", words);
		const std::string &text = result.text;
		// each function once, lanes read by a uniform index
		EXPECT_EQ(countOf(text, "uint subgroupInclusiveAdd(uint v) {\n"), 1u) << text;
		// The uint and float sums share a name and are told apart by their parameter, so each
		// signature is counted on its own.
		EXPECT_EQ(countOf(text, "float subgroupInclusiveAdd(float v) {\n"), 1u) << text;
		// The source has no int sum, yet the int overload is expected: the helper is written for
		// more types than the shader calls it with.
		EXPECT_EQ(countOf(text, "int subgroupInclusiveAdd(int v) {\n\tint value = 0;\n"), 1u) << text;
		// The maximum starts at 0, the smallest uint, so the first lane read replaces it or equals
		// it. The loop then visits the lanes from 0 up to the subgroup size.
		EXPECT_NE(text.find("uint subgroupMax(uint v) {\n\tuint value = 0x00000000u;\n\tfor(uint j = 0u; j < gl_SubGroupSizeARB; j++) {\n\t\tuint x = readInvocationARB(v, j);\n\t\tvalue = max(value, x);\n"), std::string::npos) << text;
		EXPECT_NE(text.find("uint subgroupExclusiveMax(uint v) {\n\tuint value = 0x00000000u;\n"), std::string::npos) << text;
		// The exclusive form takes the lanes below its own, the inclusive one its own lane too.
		// With the values 3, 1, 4, 1 lane 2 gets an exclusive maximum of 3 and an inclusive sum of
		// 8.
		EXPECT_NE(text.find("\t\tif(j < gl_SubGroupInvocationARB) value = max(value, x);\n"), std::string::npos) << text;
		EXPECT_NE(text.find("\t\tif(j <= gl_SubGroupInvocationARB) value = value + x;\n"), std::string::npos) << text;
		// readInvocationARB needs the same index in all lanes of the subgroup. An index counted
		// back from the lane's own number would differ between them.
		EXPECT_EQ(text.find("gl_SubGroupInvocationARB - i"), std::string::npos) << text;
		EXPECT_EQ(countOf(text, "#extension GL_ARB_shader_ballot : enable\n"), 1u) << text;
		// the ballot has no function: one Error line, the call stays
		EXPECT_EQ(result.errors, "ShaderSpirvGLSL::get_intrinsics(): unknown subgroup opcode 339\n");
		EXPECT_NE(text.find("subgroupBallot(true)"), std::string::npos) << text;
	}

	TEST(ShaderSpirvText, NestingLimit) {
		// 300 nested ifs: the constructs past 256 are left out with one Error line
		std::string source = std::string(buffer_compute) + "void main() {\n";
		// The conditions compare a uniform with a different number at each level, so the compiler
		// can neither fold nor merge them.
		for(int i = 0; i < 300; i++) source += "if(count > " + std::to_string(i) + "u) {\n";
		source += "data.u[0] = 1u;\n";
		for(int i = 0; i < 300; i++) source += "}\n";
		source += "}\n";
		std::vector<uint32_t> words = SpirvWriter::compile(ShaderType::TypeCompute, source);
		SpirvWriter::Result result = SpirvWriter::translate("GLSL_GL", words);
		EXPECT_EQ(result.errors, "ShaderSpirv::get_block(): nesting too deep\n");
		// Counting the heads pins the limit itself: 256 levels are written and the other 44 are
		// not.
		EXPECT_EQ(countOf(result.text, "if(count > "), 256u);
		// The store stands in the innermost level, beyond the limit, so it has to be missing
		// rather than moved to an outer level where it would run under fewer conditions.
		EXPECT_EQ(result.text.find("data.u[0] = 1u;"), std::string::npos);
	}

	TEST(ShaderSpirvText, ContinueStatements) {
		// a call in the third clause of a for statement cannot be written there
		std::string source = std::string(buffer_compute) + R"(
void touch(uint k) { data.u[k] = k; }
void main() { for(uint k = 0u; k < count; touch(k), k++) data.u[1] = k; }
)";
		std::vector<uint32_t> words = SpirvWriter::compile(ShaderType::TypeCompute, source);
		SpirvWriter::Result result = SpirvWriter::translate("GLSL_GL", words);
		// The id of the loop follows in the message but is chosen by the compiler, so the
		// comparison stops before it. Opcode 57 is the function call.
		EXPECT_NE(result.errors.find("ShaderSpirv::get_block(): unknown statement 57 in the continue block of loop "), std::string::npos) << result.errors;
		// The increment behind the call still reaches the loop head, so one clause that cannot be
		// written does not take the others with it.
		EXPECT_NE(result.text.find(" k++) {\n"), std::string::npos) << result.text;
		// A call written as a statement would put a semicolon and a newline inside the brackets of
		// the for head.
		EXPECT_EQ(result.text.find(";\n)"), std::string::npos) << result.text;
	}

#endif

	TEST(ShaderSpirvText, AssembledShapes) {
		if(!SpirvFixture::hasTool("spirv-as")) GTEST_SKIP() << "no spirv-as";
		// Shapes that glslang does not produce, or not reliably. Shuffle indices count through
		// both vectors, so with three components in the first, index 3 is the x of the second and
		// 0 1 3 becomes a.xy, b.x. The joined value %14 becomes a variable set to 0 before the
		// branch and to 1 + 1 inside it. Several messages quote a numeric id, such as 100 for the
		// entry block.
		const struct {
			const char *what;
			std::string text;
			// An empty string means that the text is not compared.
			const char *present;
			// Compared in full when given. An empty string leaves the messages unchecked and does
			// not demand that there be none.
			const char *errors;
		} cases[] = {
			{ "a shuffle of the whole first vector", assembly("", R"(%a = OpLoad %v3 %vx
%b = OpLoad %v3 %vy
%c = OpVectorShuffle %v3 %a %b 0 1 2
OpStore %vy %c
OpReturn
)"), "b = a;\n", "" },
			{ "a shuffle of two vectors", assembly("", R"(%a = OpLoad %v3 %vx
%b = OpLoad %v3 %vy
%c = OpVectorShuffle %v3 %a %b 0 1 3
OpStore %vy %c
OpReturn
)"), "b = f32v3(a.xy, b.x);\n", "" },
			{ "unsupported opcode", assembly("", R"(%10 = OpLoad %v3 %vx
%11 = OpCompositeInsert %v3 %10 %10 0
OpStore %vx %11
OpReturn
)"), "", "ShaderSpirv::get_value(): unknown opcode 82\n" },
			{ "values joined after a branch", assembly("", R"(OpSelectionMerge %12 None
OpBranchConditional %true %11 %12
%11 = OpLabel
%13 = OpIAdd %int %c1 %c1
OpBranch %12
%12 = OpLabel
%14 = OpPhi %int %c0 %100 %13 %11
OpStore %x %14
OpReturn
)"), "_ce = 0;\nif(true) { _ce = 1 + 1; }\n[function] i32 x = _ce;\n", "" },
			{ "conditional branch without merge", assembly("", R"(OpBranchConditional %true %10 %11
%10 = OpLabel
OpReturn
%11 = OpLabel
OpReturn
)"), "", "ShaderSpirv::get_block(): branch without merge in block 100\n" },
			{ "merge back into the construct", assembly("", R"(OpSelectionMerge %100 None
OpBranchConditional %true %11 %12
%11 = OpLabel
OpStore %x %c1
OpBranch %100
%12 = OpLabel
OpReturn
)"), "if(true) { [function] i32 x = 1; }\nelse { return; }\n}\n", "ShaderSpirv::get_block(): invalid merge 100\n" },
			{ "a sampled image of no image", assembly(R"(%sampler = OpTypeSampler
%image = OpTypeImage %float 2D 0 0 0 1 Unknown
%sampled = OpTypeSampledImage %image
%ptr_sampler = OpTypePointer UniformConstant %sampler
%s = OpVariable %ptr_sampler UniformConstant
%v4 = OpTypeVector %float 4
%ptr_v4 = OpTypePointer Function %v4
%half = OpConstant %float 0.5
%v2 = OpTypeVector %float 2
%coordinate = OpConstantComposite %v2 %half %half
)", R"(%y = OpVariable %ptr_v4 Function
%10 = OpLoad %sampler %s
%11 = OpSampledImage %sampled %c0 %10
%12 = OpImageSampleImplicitLod %v4 %11 %coordinate
OpStore %y %12
OpReturn
)"), "", "" },
		};
		for(const auto &shape : cases) {
			std::vector<uint32_t> words = SpirvFixture::assemble(shape.text);
			ASSERT_FALSE(words.empty()) << shape.what;
			// The cast gives the list one element type, since a bare nullptr next to string
			// literals could not be deduced.
			for(const char *format : { (const char*)nullptr, "GLSL_GL", "GLSL_GLES" }) {
				SpirvWriter::Result result = SpirvWriter::translate(format, words);
				// Even the malformed shapes have to load: their faults are met while the text is
				// written, and they show as messages and gaps instead of a refusal.
				ASSERT_TRUE(result.loaded) << shape.what << ": " << result.errors;
				// the pieces are those of the base text
				if(*shape.present && !format) {
					// The dialects spell types in another way, f32v3 for example, so the piece is
					// looked for in the base text alone.
					EXPECT_NE(result.text.find(shape.present), std::string::npos) << shape.what << "\n" << result.text;
				}
				if(*shape.errors) {
					// The messages have to be the same in the three formats, because the faults
					// are in the module and not in the dialect.
					EXPECT_EQ(result.errors, shape.errors) << shape.what;
				}
			}
		}
	}

	TEST(ShaderSpirvGLSL, Atomics) {
		if(!SpirvFixture::hasTool("spirv-as")) GTEST_SKIP() << "no spirv-as";
		// atomics the dialects lack become additions and exchanges
		std::string text = assembly(R"(%ptr_uint = OpTypePointer Workgroup %uint
%counter = OpVariable %ptr_uint Workgroup
%ptr_fu = OpTypePointer Function %uint
%scope = OpConstant %uint 2
%semantics = OpConstant %uint 0
%five = OpConstant %uint 5
)", R"(%y = OpVariable %ptr_fu Function
%10 = OpAtomicIDecrement %uint %counter %scope %semantics
OpStore %y %10
%11 = OpAtomicLoad %uint %counter %scope %semantics
OpStore %y %11
%12 = OpAtomicISub %uint %counter %scope %semantics %five
OpStore %y %12
OpAtomicStore %counter %scope %semantics %five
OpReturn
)");
		// Replacing zero characters inserts the name in front of the other names. It has to stand
		// there because debug names come before the types, while the declarations passed to the
		// helper come after them. The pieces below look for the word counter.
		text.replace(text.find("OpName %x"), 0, "OpName %counter \"counter\"\n");
		std::vector<uint32_t> words = SpirvFixture::assemble(text);
		ASSERT_FALSE(words.empty());
		SpirvWriter::Result result = SpirvWriter::translate("GLSL_GL", words);
		EXPECT_EQ(result.errors, "");
		// The additions rely on unsigned wrapping: adding -1u to 7 gives 6. Adding 0u returns the
		// value and leaves it unchanged, which makes it a load, and an exchange whose result is
		// dropped is a store.
		for(const char *piece : { "atomicAdd(counter, -1u)", "atomicAdd(counter, 0u)", "atomicAdd(counter, -(5u))", "atomicExchange(counter, 5u);\n", "shared uint counter;\n" }) {
			EXPECT_NE(result.text.find(piece), std::string::npos) << piece << "\n" << result.text;
		}
	}

	// a fragment module whose entry function has the blocks of fill, with %6
	// bool, %7 true, %8 int, %9 the int 0 and %10 an int variable named name
	std::vector<uint32_t> blocks(uint32_t bound, const char *name, void (*fill)(SpirvProbe::Module&)) {
		// The bound has to be above the highest id that fill uses. Besides the ids named above, 2
		// is void, 3 the function type, 4 the function, 5 its entry block and 11 the pointer type,
		// so fill starts its own at 12.
		SpirvProbe::Module module(bound);
		module.fragment();
		// An extension string with a newline and a directive in it goes into each module built
		// here. If it were copied to the output, it would start a line of its own.
		module.op(4, {}, "GL_evil\n#define main foo");
		module.op(5, { 10 }, name);
		module.op(19, { 2 }).op(33, { 3, 2 }).op(20, { 6 }).op(41, { 6, 7 }).op(21, { 8, 32, 1 }).op(43, { 8, 9, 0 });
		module.op(32, { 11, 7, 8 });
		// Opens the function and its first block and declares the variable there. The block is
		// left open, so fill continues it and has to end its last block with a branch or a return.
		module.op(54, { 2, 4, 0, 3 }).op(248, { 5 }).op(59, { 11, 10, 7 });
		// A plain function pointer takes lambdas without captures, so the callers declare their
		// constants inside the lambda.
		fill(module);
		module.op(56, {});
		return module.words;
	}

	TEST(ShaderSpirvText, LargeModules) {
		// 10000 nested ifs: 256 written, one Error line
		std::vector<uint32_t> nested = blocks(30000, "x", [](SpirvProbe::Module &module) {
			// The blocks take the ids 100 to 10100 and the merge blocks 20000 to 29999, so the two
			// ranges do not meet and stay below the bound of 30000.
			const uint32_t count = 10000, block = 100, merge = 20000;
			for(uint32_t i = 0; i < count; i++) {
				// The first level continues the entry block that is already open, so it gets no
				// label.
				if(i) module.op(248, { block + i });
				module.op(247, { merge + i, 0 }).op(250, { 7, block + i + 1, merge + i });
			}
			// The innermost block, 10100, holds the one store and branches to 29999, the merge
			// block of the last level.
			module.op(248, { block + count }).op(62, { 10, 9 }).op(249, { merge + count - 1 });
			// Closes the levels from 9999 down to 0. A merge block branches to the one outside it,
			// and the outermost returns.
			for(uint32_t i = count; i-- > 0;) {
				module.op(248, { merge + i });
				if(i) module.op(249, { merge + i - 1 });
				else module.op(253, {});
			}
		});
		SpirvWriter::Result result = SpirvWriter::translate("GLSL_GL", nested);
		ASSERT_TRUE(result.loaded) << result.errors;
		EXPECT_EQ(result.errors, "ShaderSpirv::get_block(): nesting too deep\n");
		// The condition is the constant true and is written as such. Nested statements take
		// several lines, so the brace is followed by a newline.
		EXPECT_EQ(countOf(result.text, "if(true) {\n"), 256u);

		// a switch of 32000 cases, each its own block
		std::vector<uint32_t> cases = blocks(40000, "x", [](SpirvProbe::Module &module) {
			// The case labels run from 100 to 32099, below the merge block 39000, which also
			// serves as the default target.
			const uint32_t count = 32000, label = 100, merge = 39000;
			std::vector<uint32_t> operands = { 9, merge };
			for(uint32_t i = 0; i < count; i++) operands.push_back(i), operands.push_back(label + i);
			module.op(247, { merge, 0 });
			// The instruction is put together by hand from a list filled at run time. Its first
			// word holds the length, 2 + 64000 + 1 = 64003, in the upper half and the opcode 251
			// in the lower one.
			module.words.push_back((uint32_t)((operands.size() + 1) << 16) | 251);
			module.words.insert(module.words.end(), operands.begin(), operands.end());
			for(uint32_t i = 0; i < count; i++) module.op(248, { label + i }).op(62, { 10, 9 }).op(249, { merge });
			module.op(248, { merge }).op(253, {});
		});
		result = SpirvWriter::translate("GLSL_GL", cases);
		ASSERT_TRUE(result.loaded) << result.errors;
		EXPECT_EQ(result.errors, "");
		// Jumps to the merge block come out as break. The count shows that the cases were written
		// as separate blocks, with none dropped or joined to its neighbour.
		EXPECT_EQ(countOf(result.text, "x = 0;\nbreak;\n}\n"), 32000u);
		EXPECT_NE(result.text.find("case 31999: {\n"), std::string::npos);
	}

	TEST(ShaderSpirvText, DeepExpressionsLogOnce) {
		// 300 products, each of the one before by itself: 2^300 paths to the leaf,
		// a gap past the depth bound and one Error line
		std::vector<uint32_t> words = blocks(1000, "x", [](SpirvProbe::Module &module) {
			const uint32_t first = 100, count = 300;
			// The leaf is a load of the variable, id 100. The products take the ids 101 to 399,
			// and the store of the last one makes the writer expand the whole chain.
			module.op(61, { 8, first, 10 });
			for(uint32_t i = 1; i < count; i++) module.op(132, { 8, first + i, first + i - 1, first + i - 1 });
			module.op(62, { 10, first + count - 1 }).op(253, {});
		});
		SpirvWriter::Result result = SpirvWriter::translate("GLSL_GL", words);
		ASSERT_TRUE(result.loaded) << result.errors;
		// Both operands of a product lead to the same value, so an error reported per path would
		// repeat without practical end. The message is cut to 1000 characters in case it does.
		EXPECT_EQ(countOf(result.errors, "\n"), 1u) << result.errors.substr(0, 1000);
		// The text behind this beginning is left open, so the test does not depend on the exact
		// depth at which the writer stops.
		EXPECT_EQ(result.errors.find("ShaderSpirv::get_value(): expression too deep "), 0u) << result.errors.substr(0, 1000);
	}

	TEST(ShaderSpirvText, ValueOfItselfLogsOnce) {
		// %13 = abs(%13) (the reader counts no extended operand), then 24 sums each of the
		// one before by itself: 2^24 paths to %13, one Error line and no text
		std::vector<uint32_t> words = blocks(64, "x", [](SpirvProbe::Module &module) {
			// The sums take the ids 14 to 37. The first adds %13 to itself, the next adds %14 to
			// itself, and so on, which doubles the paths with each sum.
			const uint32_t first = 14, count = 24;
			// Id 12 is the imported instruction set. In the call, 13 is both the result and the
			// last operand, which makes the value depend on itself.
			module.op(11, { 12 }, "GLSL.std.450").op(12, { 8, 13, 12, 5, 13 });
			for(uint32_t i = 0; i < count; i++) {
				uint32_t operand = (i) ? first + i - 1 : 13;
				module.op(128, { 8, first + i, operand, operand });
			}
			module.op(62, { 10, first + count - 1 }).op(253, {});
		});
		for(const char *format : { (const char*)nullptr, "GLSL_GL", "GLSL_GLES" }) {
			SCOPED_TRACE((format) ? format : "base");
			SpirvWriter::Result result = SpirvWriter::translate(format, words);
			ASSERT_TRUE(result.loaded) << result.errors;
			// Equality, not a search: a second line from another path to %13 would fail here.
			EXPECT_EQ(result.errors, "ShaderSpirv::get_value(): invalid operand 13 of 13\n");
			// The module counts as loaded although nothing was written, so a caller has to look at
			// the text or the messages as well.
			EXPECT_EQ(result.text, "");
		}
	}

	TEST(ShaderSpirvText, NamesAreIdentifiers) {
		// names and extension strings that are no identifiers never reach the text
		std::vector<uint32_t> words = blocks(12, "x\n#define main foo", [](SpirvProbe::Module &module) {
			// The store is needed for the variable to appear in the text at all, and with it the
			// name that replaces the bad one.
			module.op(62, { 10, 9 }).op(253, {});
		});
		for(const char *format : { (const char*)nullptr, "GLSL_GL", "GLSL_GLES" }) {
			SpirvWriter::Result result = SpirvWriter::translate(format, words);
			ASSERT_TRUE(result.loaded) << result.errors;
			EXPECT_EQ(result.text.find("#define"), std::string::npos) << result.text;
			EXPECT_EQ(result.text.find("GL_evil"), std::string::npos) << result.text;
			// The rejected name is replaced by one made from the id, 10 being a in hexadecimal.
			// The leading space is there because a type stands before the name.
			EXPECT_NE(result.text.find(" _fa = 0;\n"), std::string::npos) << result.text;
		}
	}

} // namespace
