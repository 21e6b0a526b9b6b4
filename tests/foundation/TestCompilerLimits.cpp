// The GLSL the compiler does not take (arrays of arrays, the comma operator,
// for loops without a condition, 1D, rectangle and integer buffer samplers,
// widened matrices, an input and an output block of one name) and arrays
// whose initializer gives no length: each refused with one Error line at its
// line, and the neighbouring forms it does take.
#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	TEST(CompilerLimits, Refused) {
		constexpr ShaderType::Type Vertex = ShaderType::TypeVertex;
		constexpr ShaderType::Type Fragment = ShaderType::TypeFragment;
		constexpr ShaderType::Type Geometry = ShaderType::TypeGeometry;
		const char *const geometry = "layout(points) in;\nlayout(points, max_vertices = 1) out;\n";
		struct Case {
			ShaderType::Type type;
			std::string src;
			const char *error;		// nullptr: compiles
			uint32_t line;
		};
		const Case cases[] = {
			// arrays of arrays, in every place an array is declared
			{ Vertex, "float a[2][3];\nvoid main() {}\n", "unsupported array of arrays\n", 1 },
			{ Vertex, "void main() {\n\tfloat[2] a[3];\n}\n", "unsupported array of arrays\n", 2 },
			{ Vertex, "struct S {\n\tfloat x;\n\tvec2 v[2][2];\n};\nvoid main() {}\n", "unsupported array of arrays\n", 3 },
			{ Vertex, "float f(float a[2][2]) {\n\treturn a[0][0];\n}\nvoid main() {}\n", "unsupported array of arrays\n", 1 },
			{ Vertex, "void main() {\n\tfloat x = 1.0;\n\tx = float[2][2](1.0, 2.0, 3.0, 4.0)[0][1];\n}\n", "unsupported array of arrays\n", 3 },
			{ Vertex, "layout(binding = 0) buffer B { float v; } blocks[2][2];\nvoid main() {}\n", "unsupported array of arrays\n", 1 },
			// the comma operator; commas between statements and declarators stay
			{ Vertex, "void main() {\n\tint a = 1;\n\tint b = (a, 2);\n}\n", "unsupported comma operator\n", 3 },
			{ Vertex, "void main() {\n\tint i = 0;\n\tif(i > 0, i < 4) i = 1;\n}\n", "unsupported comma operator\n", 3 },
			{ Vertex, "void main() {\n\tint i = 0;\n\tfor(; i < 4, i > -4; i++) { }\n}\n", "unsupported comma operator\n", 3 },
			{ Vertex, "const int c = (1, 2);\nvoid main() {}\n", "unsupported comma operator\n", 1 },
			{ Vertex, "void main() {\n\tint a = 1, b = 2;\n\ta += 1, b += a;\n\tfor(int i = 0, j = 4; i < j; i++, j--) { }\n}\n", nullptr, 0 },
			// a for loop needs its condition
			{ Vertex, "void main() {\n\tint i = 0;\n\tfor(;;) {\n\t\tbreak;\n\t}\n}\n", "invalid expression\n", 3 },
			// 1D, rectangle and integer buffer samplers
			{ Fragment, "layout(binding = 0) uniform sampler1D s;\nvoid main() {}\n", "unsupported sampler1D type\n", 1 },
			{ Fragment, "\nlayout(binding = 0) uniform usampler2DRect s;\nvoid main() {}\n", "unsupported usampler2DRect type\n", 2 },
			{ Fragment, "layout(binding = 0) uniform sampler2DRectShadow s;\nvoid main() {}\n", "unsupported sampler2DRectShadow type\n", 1 },
			{ Fragment, "layout(binding = 0) uniform isamplerBuffer s;\nvoid main() {}\n", "unsupported isamplerBuffer type\n", 1 },
			{ Fragment, "vec4 f(sampler1DArray s) {\n\treturn vec4(0.0);\n}\nvoid main() {}\n", "unsupported sampler1DArray type\n", 1 },
			{ Fragment, "layout(binding = 0) uniform samplerBuffer s;\nlayout(location = 0) out vec4 color;\nvoid main() {\n\tcolor = texelFetch(s, 2);\n}\n", nullptr, 0 },
			// a matrix constructed from a smaller one, in columns or in rows
			{ Vertex, "void main() {\n\tmat3 m = mat3(2.0);\n\tmat4 w = mat4(m);\n}\n", "can't convert f32v3m3 to f32v4m4\n", 3 },
			{ Vertex, "void main() {\n\tmat4 w = mat4(mat2(1.0));\n}\n", "can't convert f32v2m2 to f32v4m4\n", 2 },
			{ Vertex, "void main() {\n\tmat3 m = mat3(2.0);\n\tmat4x2 w = mat4x2(m);\n}\n", "can't convert f32v3m3 to f32v2m4\n", 3 },
			{ Vertex, "void main() {\n\tmat3x2 m = mat3x2(2.0);\n\tmat2x3 w = mat2x3(m);\n}\n", "can't convert f32v2m3 to f32v3m2\n", 3 },
			{ Vertex, "void main() {\n\tmat4 m = mat4(2.0);\n\tmat2x3 w = mat2x3(m);\n\tmat3 n = mat3(m);\n}\n", nullptr, 0 },
			// an input and an output block of one block name; built-in blocks are declared again
			{ Geometry, std::string(geometry) + "layout(location = 0) in Data { vec4 color; } inputs[];\nlayout(location = 0) out Data { vec4 color; } outputs;\nvoid main() {}\n",
				"unsupported input and output block \"Data\"\n", 4 },
			{ Vertex, "layout(location = 0) out Data { vec4 a; };\nlayout(location = 1) out Data { vec4 b; };\nvoid main() {}\n", "\"Data\" name redefined\n", 2 },
			{ Vertex, "layout(location = 0) out Data { vec4 a; };\nout gl_PerVertex { vec4 gl_Position; };\nvoid main() {\n\tgl_Position = vec4(1.0);\n\ta = gl_Position;\n}\n", nullptr, 0 },
			// arrays sized by initializers that give no length
			{ Vertex, "void main() {\n\tint t[] = 3;\n}\n", "\"t\" array has no size\n", 2 },
			{ Vertex, "void main() {\n\tconst vec2 c[] = float[4](1.0, 2.0, 3.0, 4.0);\n}\n", "can't assign f32[4] to f32v2[]\n", 2 },
			{ Vertex, "void main() {\n\tfloat x = 1.0;\n\tint t[] = float[](x, x);\n}\n", "can't assign f32[] to i32[]\n", 3 },
			{ Vertex, "\nfloat a[] = 1.0;\nvoid main() {}\n", "\"a\" array has no size\n", 2 },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.src);
			Result result = compile(c.type, c.src.c_str());
			if(c.error == nullptr) {
				EXPECT_TRUE(result.status) << result.log;
				EXPECT_EQ(result.log, "");
				expectValid(result.words, c.src.c_str());
				continue;
			}
			EXPECT_FALSE(result.status);
			EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
			EXPECT_EQ(lineOf(c.src.c_str(), result.offset), c.line) << result.offset;
		}
	}

} // namespace
