// CUDA writer: golden pieces of the texts of compute modules built by
// glslang in process (some patched word by word into shapes glslang does not
// write), the Error lines of malformed and unsupported modules, and the HIP
// dialect's own texts.
#include <functional>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <format/shader/PelkShaderSpirvCU.h>

#include "SpirvFixture.h"
#include "SpirvProbe.h"
#include "SpirvWriter.h"

using Pelk::ShaderType;

namespace {

	using Words = std::vector<uint32_t>;

	// Counts occurrences that don't overlap, since the search resumes after the whole piece. The
	// piece must not be empty: its length is the step. The attribute is needed because the callers
	// are compiled only with glslang.
	[[maybe_unused]] size_t countOf(const std::string &text, const std::string &piece) {
		size_t ret = 0;
		for(size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + piece.size())) ret++;
		return ret;
	}

	/// The module with each instruction passed through edit, which may change or drop it.
	Words patch(const Words &words, const std::function<bool(std::vector<uint32_t>&)> &edit) {
		// The first five words are the module header, which is no instruction and is copied as it
		// stands. The minimum keeps the range valid for a shorter input, such as an empty result
		// of a failed compile.
		Words ret(words.begin(), words.begin() + std::min<size_t>(5, words.size()));
		for(size_t i = 5; i < words.size();) {
			// The high half of an instruction's first word is its length in words, that word
			// included; the low half is the opcode.
			uint32_t size = words[i] >> 16;
			// A length of zero would never advance the loop, and one past the end would read
			// outside the module. Either ends the copy, leaving out what follows.
			if(size == 0 || i + size > words.size()) break;
			std::vector<uint32_t> instruction(words.begin() + i, words.begin() + i + size);
			if(edit(instruction)) {
				// The edit may have resized the instruction, so the length is written anew while
				// the opcode is kept as the edit left it. Five words with opcode 87 give
				// 0x00050057.
				instruction[0] = (uint32_t)instruction.size() << 16 | (instruction[0] & 0xffff);
				ret.insert(ret.end(), instruction.begin(), instruction.end());
			}
			// Advances by the length read from the source, not by the edited one, or the next
			// instruction would be looked for at the wrong word.
			i += size;
		}
		return ret;
	}

	uint32_t opcodeOf(const std::vector<uint32_t> &instruction) { return instruction[0] & 0xffff; }

	/// Explicit samples at level 0 become implicit ones, as a fragment stage writes them.
	[[maybe_unused]] Words implicitSamples(const Words &words) {
		return patch(words, [](std::vector<uint32_t> &i) {
			// Matches by shape: seven words whose image operand mask, word 5, is 2, meaning a Lod
			// operand and nothing else. Samples with more operands pass unchanged. The value of
			// the level is not looked at, since word 6 holds its id.
			if(opcodeOf(i) == 88 && i.size() == 7 && i[5] == 2) {
				// Swaps the opcode from explicit to implicit sampling and leaves the length half
				// to patch(), which rewrites it after the resize.
				i[0] = (i[0] & 0xffff0000u) | 87;
				// Drops the mask and the level. What stays is the first word, result type, result
				// id, sampled image and coordinate, which is a complete implicit sample.
				i.resize(5);
			}
			// Returning true keeps the instruction whether it was changed or not; false would
			// remove it from the module.
			return true;
		});
	}

#if NORVANE_TEST_SPIRV_GLSLANG

	// Runs GLSL through glslang as a compute stage, optionally edits the words, and hands them to
	// the writer registered as "CU". The source has to carry its own #version line here, unlike
	// the sources of Golden.
	SpirvWriter::Result translate(const std::string &source, const std::function<Words(const Words&)> &edit = nullptr) {
		Words words = SpirvWriter::compile(ShaderType::TypeCompute, source, false);
		if(edit) words = edit(words);
		return SpirvWriter::translate("CU", words);
	}

	// One shader and the pieces its text must and must not contain. The members are bare pointers,
	// so strings built on the fly have to outlive the checkGoldens() call that uses them.
	struct Golden {
		const char *what;
		const char *source;
		std::vector<const char*> present;
		std::vector<const char*> absent;
	};

	// Expects a clean load and no log lines from each case, then searches the text. The searches
	// are independent: neither the order nor the number of the pieces is checked, so cases that
	// care about a count use countOf() on their own result. The edit, when given, applies to each
	// case of the list.
	void checkGoldens(const std::vector<Golden> &cases, const std::function<Words(const Words&)> &edit = nullptr) {
		for(const Golden &golden : cases) {
			// The version line is put in front here because #version has to come first in GLSL; an
			// #extension line in a case's source then follows it correctly.
			SpirvWriter::Result result = translate(std::string("#version 450\n") + golden.source, edit);
			EXPECT_TRUE(result.loaded) << golden.what;
			EXPECT_EQ(result.errors, "") << golden.what;
			for(const char *piece : golden.present) EXPECT_NE(result.text.find(piece), std::string::npos) << golden.what << ": no \"" << piece << "\" in\n" << result.text;
			for(const char *piece : golden.absent) EXPECT_EQ(result.text.find(piece), std::string::npos) << golden.what << ": \"" << piece << "\" in\n" << result.text;
		}
	}

	// Pins how blocks become kernel parameters. A uniform block turns into a const pointer to its
	// structure, under its instance name or _U0, _U1 and so on when it has none. A storage block
	// whose member is a runtime array turns into a pointer to the elements, named after the
	// member.
	TEST(ShaderSpirvCU, KernelParameters) {
		// A device function can't see the kernel's parameters, so when one reads a block the
		// pointers are also declared at file scope and the kernel's first statements fill them
		// through "::". Without such a function these copies are not expected in the text.
		checkGoldens({
			{ "no blocks", "layout(local_size_x = 1) in;\nshared float s[4];\nvoid main() { s[0] = 1.0; }\n",
				{ "extern \"C\" __global__ void compute_main() {\n", "__shared__ float s[4u];\n", "s[0] = 1.0f;\n", "#pragma group_size(1, 1, 1)\n" }, { "#pragma texture" } },
			{ "a nameless uniform block, then a read-only storage block", R"(layout(local_size_x = 64) in;
layout(binding = 0) uniform Params { uint count; float scale; };
layout(std430, binding = 1) readonly buffer In { float values[]; };
layout(std430, binding = 2) buffer Out { float results[]; };
void main() { uint i = gl_GlobalInvocationID.x; if(i < count) results[i] = values[i] * scale + 0.5; }
)", { "struct Params {\n\tunsigned int count;\n\tfloat scale;\n};\n", "compute_main(const Params *_U0, const float *values, float *results) {\n",
				"if(i < _U0->count) { results[i] = (values[i] * _U0->scale) + 0.5f; }\n", "#pragma group_size(64, 1, 1)\n" }, { "__device__ const" } },
			{ "a storage block's instance name is not declared: its members use the parameter's", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer B { float v[]; } b;
void main() { b.v[1] = b.v[0]; }
)", { "compute_main(float *v) {\n", "v[1] = v[0];\n" }, { "b.v", ".v[" } },
			{ "the third nameless uniform block", R"(layout(local_size_x = 1) in;
layout(binding = 0) uniform A { uint a; };
layout(binding = 1) uniform B { uint b; };
layout(binding = 2) uniform C { uint c; };
layout(std430, binding = 3) buffer O { uint o[]; };
void main() { o[0] = a + b + c; }
)", { "compute_main(const A *_U0, const B *_U1, const C *_U2, unsigned int *o)", "o[0] = (_U0->a + _U1->b) + _U2->c;\n" }, {} },
			{ "two blocks of one type", R"(layout(local_size_x = 1) in;
struct P { uint a; };
layout(binding = 0) uniform B { P p; } b0;
layout(binding = 1) uniform B2 { P p; } b1;
layout(std430, binding = 2) buffer O { uint o[]; };
void main() { o[0] = b0.p.a + b1.p.a; }
)", { "struct P {\n\tunsigned int a;\n};\n", "compute_main(const B *b0, const B2 *b1, unsigned int *o)", "o[0] = b0->p.a + b1->p.a;\n" }, {} },
			{ "a device function reading a block: pointer copies", R"(layout(local_size_x = 1) in;
layout(binding = 0) uniform P { uint count; } params;
layout(std430, binding = 1) buffer O { uint o[]; };
uint twice() { return params.count * 2u; }
void main() { o[0] = twice(); }
)", { "__device__ const P *params;\n__device__ unsigned int *o;\n__device__ unsigned int twice() {\nreturn params->count * 2u;\n}\n",
				"compute_main(const P *params, unsigned int *o) {\n\t::params = params;\n\t::o = o;\n" }, {} },
			{ "a reference to an array parameter", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer O { float o[]; };
float sum(float a[3]) { return a[0] + a[1] + a[2]; }
void main() { float a[3] = float[3](o[0], o[1], o[2]); o[3] = sum(a); }
)", { "__device__ float sum(float (&a)[3u]) {\n" }, { "&a[" } },
		});
	}

	TEST(ShaderSpirvCU, BuiltIns) {
		// The global id is formed per component. Where the group size is 1 the thread index is
		// zero and the block index alone is enough; elsewhere it is size times block plus thread.
		// With a size of 16 in x, block 2 and thread 5 give 37, while y of the same shader stays
		// blockIdx.y.
		checkGoldens({
			{ "one invocation per group", R"(#extension GL_KHR_shader_subgroup_basic : enable
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer O { uint o[]; };
void main() { o[gl_GlobalInvocationID.x] = gl_WorkGroupID.y + gl_LocalInvocationID.z + gl_SubgroupSize; }
)", { "\tuint3 gl_GlobalInvocationID = make_uint3(blockIdx.x, blockIdx.y, blockIdx.z);\n", "(blockIdx.y + threadIdx.z) + warpSize" }, {} },
			{ "a wide group", R"(layout(local_size_x = 16, local_size_z = 2) in;
layout(std430, binding = 0) buffer O { uint o[]; };
void main() { o[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.z; }
)", { "make_uint3(blockDim.x * blockIdx.x + threadIdx.x, blockIdx.y, blockDim.z * blockIdx.z + threadIdx.z);\n" }, {} },
		});
		// the local index by group size: each form equals z * w * h + y * w + x for its sizes
		const struct { const char *size; const char *index; } sizes[] = {
			{ "local_size_x = 64", "threadIdx.x" },
			{ "local_size_x = 8, local_size_y = 8", "threadIdx.y * blockDim.x + threadIdx.x" },
			{ "local_size_x = 1, local_size_y = 8", "threadIdx.y * blockDim.x + threadIdx.x" },
			{ "local_size_x = 4, local_size_y = 4, local_size_z = 4", "(threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x" },
			{ "local_size_x = 4, local_size_z = 4", "(threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x" },
			{ "local_size_x = 1", "threadIdx.x" },
		};
		// The shorter forms drop terms that are zero for the given size. For 4 x 4 x 4 and thread
		// (1, 2, 3) the full form gives (3 * 4 + 2) * 4 + 1 = 57. With z but no y, blockDim.y is
		// 1, so thread (3, 0, 2) of the 4 x 1 x 4 group gives 2 * 4 + 3 = 11.
		for(const auto &size : sizes) {
			// The shader uses the index as a subscript, so that the writer has a reason to declare
			// the variable the next line looks for.
			SpirvWriter::Result result = translate(std::string("#version 450\nlayout(") + size.size + ") in;\nlayout(std430, binding = 0) buffer O { uint o[]; };\nvoid main() { o[gl_LocalInvocationIndex] = 1u; }\n");
			EXPECT_NE(result.text.find(std::string("\tunsigned int gl_LocalInvocationIndex = ") + size.index + ";\n"), std::string::npos) << size.size << "\n" << result.text;
		}
		SpirvWriter::Result result = translate(R"(#version 450
#extension GL_KHR_shader_subgroup_basic : enable
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer O { uint o[]; };
void main() { o[gl_SubgroupID] = gl_SubgroupInvocationID; }
)");
		// The group is one-dimensional, so the x index is enough. With 32 lanes to a warp, thread
		// 40 is in subgroup 1 at lane 8. The mask equals a remainder because the warp size is a
		// power of two.
		EXPECT_NE(result.text.find("\tunsigned int gl_SubgroupID = threadIdx.x / warpSize;\n\tunsigned int gl_SubgroupInvocationID = threadIdx.x & (warpSize - 1);\n"), std::string::npos) << result.text;
	}

	TEST(ShaderSpirvCU, Statements) {
		const char *prefix = "layout(local_size_x = 64) in;\nlayout(std430, binding = 0) buffer O { float o[]; };\nshared float s[64];\n";
		SpirvWriter::Result result = translate(std::string("#version 450\n") + prefix + "void main() { s[gl_LocalInvocationIndex] = 1.0; memoryBarrierShared(); barrier(); o[0] = s[63]; barrier(); o[1] = s[0]; }\n");
		// Three calls in the source give two synchronizations: the shared memory barrier next to a
		// barrier adds none of its own, as __syncthreads() already orders memory within the block.
		EXPECT_EQ(countOf(result.text, "__syncthreads();\n"), 2u) << result.text;
		result = translate(std::string("#version 450\n#extension GL_EXT_control_flow_attributes : enable\n") + prefix +
			"void main() { [[unroll]] for(int k = 0; k < 4; k++) o[k] = 1.0; [[dont_unroll]] for(int k = 0; k < 4; k++) o[k + 4] = 2.0; for(int k = 0; k < 4; k++) o[k + 8] = 3.0; }\n");
		EXPECT_EQ(countOf(result.text, "#pragma unroll\nfor("), 1u) << result.text;
		EXPECT_EQ(countOf(result.text, "#pragma unroll"), 1u) << result.text;
		// stores are plain assignments
		EXPECT_NE(result.text.find("k = k + 1)"), std::string::npos) << result.text;
	}

	TEST(ShaderSpirvCU, Expressions) {
		const char *io = "layout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer F { float f[]; };\nlayout(std430, binding = 1) buffer U { uint u[]; };\n";
		// The body is kept in one static string, so the returned pointer is good until the next
		// call overwrites it. That is why the case built from it is checked right away and no
		// second one is added to the list.
		auto source = [&](const char *body) { static std::string s; s = std::string(io) + body; return s.c_str(); };
		std::vector<Golden> cases;
		// The quotient is folded to infinity, which has no literal in C, so it is written through
		// its bit pattern. The other two constants show that a literal gets its point and the f
		// suffix.
		cases.push_back({ "float constants", source("void main() { f[0] = 1.0; f[1] = 0.5; f[2] = 1.0 / 0.0; }\n"), { "f[0] = 1.0f;\n", "f[1] = 0.5f;\n", "f[2] = __int_as_float(0x7f800000);\n" }, {} });
		checkGoldens(cases);
		// Most pieces come in pairs: the expression in the kernel and the support function it
		// calls, which CUDA's built-in vector types lack. In float4x4 a "row" holds one GLSL
		// column, so the x of a matrix times a vector gathers m[0], m[4], m[8] and m[12]. The
		// atomics are written without a temporary when the result is unused, as for atomicAdd, and
		// with a variable when it is read later.
		checkGoldens({
			{ "conversions of scalars and vectors", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer U { uvec4 u[]; };
void main() { u[0].x = uint(f[0].x); u[1] = uvec4(f[1]); u[2] = uvec4(f[2]); u[3] = uvec4(ivec4(f[3])); }
)", { "u[0].x = (unsigned int)(f[0].x);\n", "u[1] = make_uint4(f[1]);\n",
				"inline __device__ uint4 make_uint4(float4 v) { return make_uint4((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z, (unsigned int)v.w); }\n",
				"inline __device__ int4 make_int4(float4 v) { return make_int4((int)v.x, (int)v.y, (int)v.z, (int)v.w); }\n" }, {} },
			{ "bit casts", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer I { ivec4 i[]; };
void main() { i[0].x = floatBitsToInt(f[0].x); i[1].xyz = floatBitsToInt(f[1].xyz); f[2] = uintBitsToFloat(uvec4(i[2])); i[3].x = int(uint(i[3].y) >> 1u); }
)", { "i[0].x = __float_as_int(f[0].x);\n", "floatBitsToInt(make_float3_xyz(f[1]))",
				"inline __device__ int3 floatBitsToInt(float3 v) { return make_int3(__float_as_int(v.x), __float_as_int(v.y), __float_as_int(v.z)); }\n",
				"inline __device__ uint4 to_uint(int4 v) { return make_uint4(*(unsigned int*)&v.x, *(unsigned int*)&v.y, *(unsigned int*)&v.z, *(unsigned int*)&v.w); }\n",
				"inline __device__ float4 uintBitsToFloat(uint4 v) { return make_float4(__uint_as_float(v.x), __uint_as_float(v.y), __uint_as_float(v.z), __uint_as_float(v.w)); }\n",
				// an integer bit cast keeps the result's signedness: the shift is logical
				"(int)((unsigned int)(i[3].y) >> 1u)" }, {} },
			{ "atomics", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer U { uint u[]; };
void main() { atomicAdd(u[1], 1u); uint old = atomicCompSwap(u[2], 3u, 4u); atomicExchange(u[3], old); atomicMin(u[4], 7u); }
)", { "atomicAdd(&u[1], 1u);\n", "unsigned int old = atomicCAS(&u[2], 3u, 4u);\n", "atomicExch(&u[3], old);\n", "atomicMin(&u[4], 7u);\n" }, {} },
			{ "shuffles of one and of two vectors", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer I { ivec4 i[]; };
void main() { vec4 v = f[0]; f[3] = v.wzyx; f[5].xyz = f[6].xyx; i[0].xyz = i[1].xyx; }
)", { "f[3] = make_float4_wzyx(v);\n",
				"template <class T> __device__ float4 make_float4_wzyx(T v) { return make_float4(v.w, v.z, v.y, v.x); }\n",
				// one template per result type: the same selection of a float3 and an int3
				"template <class T> __device__ float3 make_float3_xyx(T v) { return make_float3(v.x, v.y, v.x); }\n",
				"template <class T> __device__ int3 make_int3_xyx(T v) { return make_int3(v.x, v.y, v.x); }\n" }, {} },
			{ "vector constructors and operators", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
void main() { f[3] = -f[4] * 2.0; f[5].x = dot(f[6], f[7]); if(any(lessThan(f[8], f[9]))) f[10] = f[11] / f[12]; }
)", { "inline __device__ float4 operator-(float4 v) { return make_float4(-v.x, -v.y, -v.z, -v.w); }\n",
				"inline __device__ float4 operator*(float4 v0, float v1) { return make_float4(v0.x * v1, v0.y * v1, v0.z * v1, v0.w * v1); }\n",
				"inline __device__ float dot(float4 v0, float4 v1) { return v0.x * v1.x + v0.y * v1.y + v0.z * v1.z + v0.w * v1.w; }\n",
				"inline __device__ bool4 operator<(float4 v0, float4 v1) { return make_bool4(v0.x < v1.x, v0.y < v1.y, v0.z < v1.z, v0.w < v1.w); }\n",
				"struct bool4 {\n\tbool x, y, z, w;\n};\n",
				"inline __device__ bool4 make_bool4(bool x, bool y, bool z, bool w) { bool4 t; t.x = x; t.y = y; t.z = z; t.w = w; return t; }\n",
				"inline __device__ bool any(bool4 t) { return (t.x || t.y || t.z || t.w); }\n" }, {} },
			{ "signed shifts and remainders take C's operators", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer I { ivec4 i[]; };
void main() { i[0] = i[1] >> 2; i[2] = i[3] % 5; i[4] = i[5] / i[6]; }
)", { "inline __device__ int4 operator>>(int4 v0, int4 v1) { return make_int4(v0.x >> v1.x, v0.y >> v1.y, v0.z >> v1.z, v0.w >> v1.w); }\n",
				"inline __device__ int4 operator%(int4 v0, int4 v1) { return make_int4(v0.x % v1.x, ",
				"inline __device__ int4 operator/(int4 v0, int4 v1) { return make_int4(v0.x / v1.x, " }, {} },
			{ "matrices", R"(layout(local_size_x = 1) in;
layout(binding = 0) uniform M { mat4 a; mat4 b; };
layout(std430, binding = 1) buffer F { vec4 f[]; };
void main() { mat4 c = a * b; f[0] = c * f[1]; }
)", { "struct float4x4 {\n\t__device__ float4x4() { }\n\t__device__ float4x4(float4 r0, float4 r1, float4 r2, float4 r3) { rows[0] = r0; rows[1] = r1; rows[2] = r2; rows[3] = r3; }\n",
				"\tinline __device__ float4 &operator[](int index) { return rows[index]; }\n\tunion { float4 rows[4]; float m[16]; };\n};\n",
				"inline __device__ float4x4 operator*(float4x4 v0, float4x4 v1) { return float4x4(v0.m[0] * v1.m[0] + v0.m[4] * v1.m[1] + v0.m[8] * v1.m[2] + v0.m[12] * v1.m[3], v0.m[1] * v1.m[0] + ",
				"inline __device__ float4 operator*(float4x4 v0, float4 v1) { return make_float4(v0.m[0] * v1.x + v0.m[4] * v1.y + v0.m[8] * v1.z + v0.m[12] * v1.w, " }, {} },
			{ "structures", R"(layout(local_size_x = 1) in;
struct S { float a; uint b; };
layout(std430, binding = 0) buffer F { float f[]; };
void main() { S s = S(f[0], 2u); f[1] = s.a + float(s.b); }
)", { "struct S {\n\tfloat a;\n\tunsigned int b;\n};\n", "inline __device__ S make_S(float v0, unsigned int v1) { S ret; ret.a = v0; ret.b = v1; return ret; }\n" }, {} },
			{ "GLSL.std.450", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer I { int i[]; };
void main() { f[0] = clamp(f[1], f[2], f[3]); f[4].xyz = normalize(cross(f[5].xyz, f[6].xyz)); i[0] = findLSB(i[1]) + findMSB(i[2]); f[7].x = sqrt(f[8].x); }
)", { "inline __device__ float4 clamp(float4 v, float4 v0, float4 v1) { return make_float4(min(max(v.x, v0.x), v1.x), ",
				"inline __device__ float3 cross(float3 v0, float3 v1) { float x = v0.y * v1.z - v0.z * v1.y, y = v0.z * v1.x - v0.x * v1.z, z = v0.x * v1.y - v0.y * v1.x; return make_float3(x, y, z); }\n",
				"inline __device__ int findMSB(int v) { return 31 - __clz(v < 0 ? ~v : v); }\ninline __device__ unsigned int findMSB(unsigned int v) { return 31 - __clz(v); }\n",
				"inline __device__ int findLSB(int v) { return __ffs(v) - 1; }\n", "sqrt(f[8].x)" }, { "length(" } },
		});
	}

	// The exact bodies matter here because their results differ from simpler ones at the edges.
	// findMSB(-8) counts the leading zeros of ~(-8) = 7, which are 29, and returns 2; without the
	// inversion it would return 31. findLSB(0) returns -1, since __ffs(0) is 0. Packing 0.5 rounds
	// 127.5 to 128 where a truncating cast would give 127.
	TEST(ShaderSpirvCU, MendedSupportFunctions) {
		// NVRTC refuses 32-bit "h" operands; GLSL rounds packed components and
		// gives a negative int the highest clear bit; __ffs counts from 1
		SpirvWriter::Result result = translate(R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer U { uint u[]; };
layout(std430, binding = 1) buffer I { int i[]; };
layout(std430, binding = 2) buffer F { vec4 f[]; };
void main() { f[0].xy = unpackHalf2x16(u[0]); u[1] = packUnorm4x8(f[1]); i[0] = findMSB(i[1]) + findLSB(i[2]); }
)");
		EXPECT_EQ(result.errors, "");
		// The functions are compared as whole lines, so a change in the spelling of a support
		// function has to be repeated here even when its meaning stays the same.
		for(const char *text : {
			"inline __device__ float2 unpackHalf2x16(unsigned int u) { float2 v; asm(\"{ cvt.f32.f16 %0, %1; }\" : \"=f\"(v.x) : \"h\"((unsigned short)u)); asm(\"{ cvt.f32.f16 %0, %1; }\" : \"=f\"(v.y) : \"h\"((unsigned short)(u >> 16u))); return v; }\n",
			"inline __device__ unsigned int packUnorm4x8(float4 v) { uint4 u = make_uint4(__float2uint_rn(__saturatef(v.x) * 255.0f), __float2uint_rn(__saturatef(v.y) * 255.0f), __float2uint_rn(__saturatef(v.z) * 255.0f), __float2uint_rn(__saturatef(v.w) * 255.0f)); return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u); }\n",
			"inline __device__ int findMSB(int v) { return 31 - __clz(v < 0 ? ~v : v); }\n",
			"inline __device__ int findLSB(int v) { return __ffs(v) - 1; }\n" }) {
			EXPECT_NE(result.text.find(text), std::string::npos) << text << "\n" << result.text;
		}
	}

	TEST(ShaderSpirvCU, OneDimensionalImagesAndTwins) {
		// Surface functions take x in bytes, sampled textures don't. Texel 3 of the rgba32f image
		// is at 3 * 16, texel 2 of the r32f one at 2 * 4, and the layer is passed unscaled after
		// it. The coordinate of an array image is therefore split into a scaled and a plain part.
		checkGoldens({
			{ "1D images take the infix 1D", R"(layout(local_size_x = 1) in;
layout(binding = 0) uniform texture1D t;
layout(binding = 1) uniform sampler s;
layout(binding = 2, rgba32f) uniform image1D img;
layout(binding = 3, r32f) uniform image1DArray layers;
void main() { vec4 v = textureLod(sampler1D(t, s), 0.5, 1.0); imageStore(img, 3, v); imageStore(layers, ivec2(2, 1), imageLoad(img, 4)); }
)", { "tex1DLod<float4>(t, 0.5f, 1.0f)", "surf1Dwrite(v, img, 3 * 16);\n", "surf1DLayeredwrite(surf1Dread<float4>(img, 4 * 16).x, layers, 2 * 4, 1);\n" }, {} },
			{ "a structure and its block-laid-out twin are defined once", R"(layout(local_size_x = 1) in;
struct Inner { uint id; uvec2 pair; };
layout(std430, binding = 0) buffer Result { Inner items[4]; };
void main() { Inner a = Inner(1u, uvec2(2u)); items[0] = a; }
)", { "struct Inner {\n" }, {} },
			{ "operators without a symbol get no function", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
void main() { f[0] = mod(f[1], f[2]); }
)", { "mod(f[1], f[2])" }, { "operator(" } },
		});
		SpirvWriter::Result result = translate("#version 450\nlayout(local_size_x = 1) in;\nstruct Inner { uint id; uvec2 pair; };\nlayout(std430, binding = 0) buffer Result { Inner items[4]; };\nvoid main() { Inner a = Inner(1u, uvec2(2u)); items[0] = a; }\n");
		// checkGoldens() finds the definition but would also accept two of them, which C++ rejects
		// as a redefinition. The same shader is therefore translated again and the definitions are
		// counted.
		EXPECT_EQ(countOf(result.text, "struct Inner {\n"), 1u) << result.text;
	}

	// Support functions are collected by signature, not by use: three conversions from two source
	// types must leave two overloads.
	TEST(ShaderSpirvCU, SupportCodeOncePerUse) {
		// int4 and uint4 to float4: two overloads; the same conversion twice: one
		SpirvWriter::Result result = translate(R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer I { ivec4 i[]; };
layout(std430, binding = 2) buffer U { uvec4 u[]; };
void main() { f[0] = vec4(i[0]); f[1] = vec4(u[0]); f[2] = vec4(i[1]); }
)");
		EXPECT_EQ(countOf(result.text, "inline __device__ float4 make_float4("), 2u) << result.text;
		// The integer source type is used twice, in f[0] and f[2], and so is the one that would
		// show a duplicate.
		EXPECT_EQ(countOf(result.text, "make_float4(int4 v)"), 1u) << result.text;
		// nothing to support: no operators, intrinsics or functions
		result = translate("#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer F { float f[]; };\nvoid main() { f[0] = f[1] + 1.0; }\n");
		// The whole text is compared, so any support code added for a shader that needs none fails
		// here, as does a change of layout.
		EXPECT_EQ(result.text, "extern \"C\" __global__ void compute_main(float *f) {\nf[0] = f[1] + 1.0f;\n}\n#pragma group_size(1, 1, 1)\n");
	}

	// Subgroup operations are spelled out as warp shuffles, with one function for each combination
	// of operation, mode and type.
	TEST(ShaderSpirvCU, Subgroups) {
		SpirvWriter::Result result = translate(R"(#version 450
#extension GL_KHR_shader_subgroup_arithmetic : enable
layout(local_size_x = 32) in;
layout(std430, binding = 0) buffer U { uint u[]; };
layout(std430, binding = 1) buffer F { float f[]; };
void main() { uint i = gl_GlobalInvocationID.x; u[i] = subgroupAdd(u[i]) + subgroupExclusiveAdd(u[i]); f[i] = subgroupInclusiveMax(f[i]) + subgroupExclusiveMin(f[i]); }
)");
		EXPECT_EQ(result.errors, "");
		// A prefix scan by doubling distances, 1, 2, 4 and so on; a lane takes part while its id
		// reaches that far back. If each lane holds 1, lane 5 goes 2, 4, 6, the sum of lanes 0 to
		// 5. The last lane then holds the total, which the final shuffle hands to all. The inner v
		// hides the parameter, which value has already copied.
		EXPECT_NE(result.text.find("inline __device__ unsigned int subgroupAdd(unsigned int v) {\n\tunsigned int id = threadIdx.x & (warpSize - 1u);\n\tunsigned int value = v;\n"
			"\tfor(unsigned int i = 1u; i < warpSize; i <<= 1u) {\n\t\tunsigned int v = __shfl_up_sync(0xffffffffu, value, i);\n\t\tif(id >= i) value = value + v;\n\t}\n"
			"\treturn __shfl_sync(0xffffffffu, value, warpSize - 1u);\n}\n"), std::string::npos) << result.text;
		EXPECT_NE(result.text.find("inline __device__ unsigned int subgroupExclusiveAdd(unsigned int v) {\n"), std::string::npos);
		// The exclusive sum is the inclusive one minus the lane's own value, which addition allows
		// and minimum does not.
		EXPECT_NE(result.text.find("\treturn value - v;\n}\n"), std::string::npos);
		// A minimum can't be undone, so the exclusive form shifts the inputs up by one lane before
		// scanning. Lane 0 has no neighbour below it and starts from a large value that doesn't
		// affect the result for ordinary inputs.
		EXPECT_NE(result.text.find("inline __device__ float subgroupExclusiveMin(float v) {\n\tunsigned int id = threadIdx.x & (warpSize - 1u);\n\tfloat value = __shfl_up_sync(0xffffffffu, v, 1u);\n\tif(id == 0u) value = 1e32f;\n"), std::string::npos) << result.text;
		EXPECT_NE(result.text.find("inline __device__ float subgroupInclusiveMax(float v) {\n"), std::string::npos);
	}

	TEST(ShaderSpirvCU, Images) {
		const char *declarations = R"(layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform texture2D t2;
layout(binding = 1) uniform sampler s;
layout(binding = 2) uniform texture2DArray ta;
layout(binding = 3) uniform textureCubeArray tca;
layout(binding = 4) uniform samplerBuffer tb;
layout(binding = 5, rgba32f) uniform image2D img;
layout(binding = 6, rgba8) uniform image2D img8;
layout(binding = 7, r32f) uniform image3D img3;
layout(binding = 8) uniform texture3D t3;
layout(binding = 9) uniform textureCube tc;
)";
		checkGoldens({
			{ "declarations and pragmas", (std::string(declarations) + R"(void main() {
	ivec2 p = ivec2(gl_GlobalInvocationID.xy);
	vec4 v = texelFetch(tb, p.x) + texture(sampler2D(t2, s), vec2(p)) + texture(sampler2D(t2, s), vec2(0.5));
	imageStore(img, p, v);
	imageStore(img8, p, textureLod(sampler2DArray(ta, s), vec3(v.xy, 1.0), 2.0));
	imageStore(img, p + 1, textureLod(samplerCubeArray(tca, s), v, 3.0) + imageLoad(img3, ivec3(p, 2)));
	imageStore(img8, p + 2, texelFetch(sampler2D(t2, s), p, 1) + textureLod(sampler3D(t3, s), v.xyz, 0.0) + texture(samplerCube(tc, s), v.xyz));
}
)").c_str(), { "__device__ cudaTextureObject_t t2;\n__device__ cudaTextureObject_t ta;\n__device__ cudaTextureObject_t tca;\n__device__ cudaTextureObject_t tb;\n__device__ cudaSurfaceObject_t img;\n",
				"tex1Dfetch<float4>(tb, p.x)",
				"surf2Dwrite(v, img, p.x * 16, p.y);\n",
				"surf2Dwrite(packUnorm4x8(tex2DLayeredLod<float4>(ta, _c", ", 1.0f, 2.0f)), img8, p.x * 4, p.y);\n",
				"texCubemapLayeredLod<float4>(tca, v.x, v.y, v.z, v.w, 3.0f)",
				"make_float4(surf3Dread<float>(img3, ", " * 4, ", ", 2), 0.0f, 0.0f, 1.0f)",
				"tex2DLod<float4>(t2, p.x, p.y, 1)", "tex3DLod<float4>(t3, make_float3_xyz(v).x, make_float3_xyz(v).y, make_float3_xyz(v).z, 0.0f)", "texCubemapLod<float4>(tc, make_float3_xyz(v).x, ",
				"inline __device__ unsigned int packUnorm4x8(float4 v) {",
				"#pragma texel(tb, 4)\n", "#pragma surface(img, 5)\n", "#pragma surface(img8, 6)\n", "#pragma surface(img3, 7)\n",
				"#pragma texture(t2, 0, 1)\n", "#pragma texture(ta, 2, 1)\n", "#pragma texture(tca, 3, 1)\n" }, { "texture<", "surface<" } },
		});
		// implicit samples: tex2D with x and y, each pragma line once
		SpirvWriter::Result result = translate(std::string("#version 450\n") + declarations + "void main() { imageStore(img, ivec2(0), texture(sampler2D(t2, s), vec2(0.25)) + texture(sampler2D(t2, s), vec2(0.75, 0.5))); }\n", implicitSamples);
		EXPECT_EQ(result.errors, "");
		// The edit has removed the level, so the call is tex2D without Lod. A vector built from
		// one constant is split into two equal coordinates.
		EXPECT_NE(result.text.find("tex2D<float4>(t2, 0.25f, 0.25f) + tex2D<float4>(t2, 0.75f, 0.5f)"), std::string::npos) << result.text;
		EXPECT_EQ(countOf(result.text, "#pragma texture(t2, 0, 1)\n"), 1u) << result.text;
	}

	// Surfaces hold raw texels, while GLSL reads and writes four components, so each format needs
	// its own conversion. Missing components read as 0 and alpha as 1: an r32f texel of 7 becomes
	// (7, 0, 0, 1). The x factor is the texel's size in bytes, 8 for rgba16f, whose four halves
	// travel as two packed 32-bit words.
	TEST(ShaderSpirvCU, StorageImageFormats) {
		// reads widen to four components, writes narrow to the texel
		const struct { const char *format; const char *type; const char *read; const char *write; const char *function; } formats[] = {
			{ "rgba32f", "", "surf2Dread<float4>(img, p.x * 16, p.y)", "surf2Dwrite(v, img, p.x * 16, p.y)", nullptr },
			{ "rg32f", "", "widenRg32f(surf2Dread<float2>(img, p.x * 8, p.y))", "surf2Dwrite(make_float2(v.x, v.y), img, p.x * 8, p.y)", "inline __device__ float4 widenRg32f(float2 v) { return make_float4(v.x, v.y, 0.0f, 1.0f); }\n" },
			{ "r32f", "", "make_float4(surf2Dread<float>(img, p.x * 4, p.y), 0.0f, 0.0f, 1.0f)", "surf2Dwrite(v.x, img, p.x * 4, p.y)", nullptr },
			{ "rgba16f", "", "widenRgba16f(surf2Dread<uint2>(img, p.x * 8, p.y))", "surf2Dwrite(make_uint2(packHalf2x16(make_float2(v.x, v.y)), packHalf2x16(make_float2(v.z, v.w))), img, p.x * 8, p.y)", "inline __device__ float2 unpackHalf2x16(unsigned int u) {" },
			{ "rg16f", "", "widenRg16f(surf2Dread<unsigned int>(img, p.x * 4, p.y))", "surf2Dwrite(packHalf2x16(make_float2(v.x, v.y)), img, p.x * 4, p.y)", "inline __device__ unsigned int packHalf2x16(float2 v) {" },
			{ "rgba8", "", "unpackUnorm4x8(surf2Dread<unsigned int>(img, p.x * 4, p.y))", "surf2Dwrite(packUnorm4x8(v), img, p.x * 4, p.y)", "inline __device__ float4 unpackUnorm4x8(unsigned int u) {" },
			{ "r32ui", "u", "make_uint4(surf2Dread<unsigned int>(img, p.x * 4, p.y), 0u, 0u, 1u)", "surf2Dwrite(v.x, img, p.x * 4, p.y)", nullptr },
			{ "r32i", "i", "make_int4(surf2Dread<int>(img, p.x * 4, p.y), 0, 0, 1)", "surf2Dwrite(v.x, img, p.x * 4, p.y)", nullptr },
			{ "rgba32ui", "u", "surf2Dread<uint4>(img, p.x * 16, p.y)", "surf2Dwrite(v, img, p.x * 16, p.y)", nullptr },
			{ "rgba32i", "i", "surf2Dread<int4>(img, p.x * 16, p.y)", "surf2Dwrite(v, img, p.x * 16, p.y)", nullptr },
		};
		for(const auto &format : formats) {
			std::string type = format.type;
			// The type prefix goes on both the image and the vectors, giving uimage2D with uvec4
			// for "u", because GLSL refuses a mix of component types. The shader both loads and
			// stores, so one translation covers a row's read and write.
			SpirvWriter::Result result = translate("#version 450\nlayout(local_size_x = 1) in;\nlayout(binding = 0, " + std::string(format.format) + ") uniform " + type + "image2D img;\n"
				"layout(std430, binding = 1) buffer O { " + type + "vec4 o[]; };\nvoid main() { ivec2 p = ivec2(gl_GlobalInvocationID.xy); " + type + "vec4 v = o[0]; o[1] = imageLoad(img, p); imageStore(img, p, v); }\n");
			EXPECT_EQ(result.errors, "") << format.format;
			EXPECT_NE(result.text.find(format.read), std::string::npos) << format.format << "\n" << result.text;
			EXPECT_NE(result.text.find(format.write), std::string::npos) << format.format << "\n" << result.text;
			// Null marks a format that is converted in place, with no helper to look for.
			if(format.function) {
				EXPECT_NE(result.text.find(format.function), std::string::npos) << format.format << "\n" << result.text;
			}
		}
	}

	TEST(ShaderSpirvCU, AssembledShapes) {
		// The assembler is an external tool, so a machine without it skips the test instead of
		// failing.
		if(!SpirvFixture::hasTool("spirv-as")) GTEST_SKIP() << "no spirv-as";
		// shapes glslang does not write: a shuffle of two vectors, a vector
		// built of a vector and a scalar, increments, an image and sampler
		// without bindings
		std::string text = R"(OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main "main"
OpExecutionMode %main LocalSize 1 1 1
OpName %a "a"
OpName %b "b"
OpName %c "c"
OpName %r "r"
OpName %counter "counter"
OpName %t "t"
OpName %s "s"
%void = OpTypeVoid
%fn = OpTypeFunction %void
%uint = OpTypeInt 32 0
%float = OpTypeFloat 32
%v2 = OpTypeVector %float 2
%v3 = OpTypeVector %float 3
%v4 = OpTypeVector %float 4
%int = OpTypeInt 32 1
%i3 = OpTypeVector %int 3
%i4 = OpTypeVector %int 4
%fi3 = OpTypePointer Function %i3
%fi4 = OpTypePointer Function %i4
%seven = OpConstant %int 7
%fv2 = OpTypePointer Function %v2
%fv3 = OpTypePointer Function %v3
%fv4 = OpTypePointer Function %v4
%wu = OpTypePointer Workgroup %uint
%counter = OpVariable %wu Workgroup
%image = OpTypeImage %float 2D 0 0 0 1 Unknown
%pimage = OpTypePointer UniformConstant %image
%t = OpVariable %pimage UniformConstant
%sampler = OpTypeSampler
%psampler = OpTypePointer UniformConstant %sampler
%s = OpVariable %psampler UniformConstant
%sampled = OpTypeSampledImage %image
%scope = OpConstant %uint 2
%semantics = OpConstant %uint 0
%one = OpConstant %float 1
%half = OpConstant %float 0.5
%main = OpFunction %void None %fn
%10 = OpLabel
%a = OpVariable %fv2 Function
%b = OpVariable %fv2 Function
%c = OpVariable %fv3 Function
%r = OpVariable %fv4 Function
%ia = OpVariable %fi3 Function
%ir = OpVariable %fi4 Function
%11 = OpLoad %v2 %a
%12 = OpLoad %v2 %b
%13 = OpVectorShuffle %v4 %11 %12 0 1 2 3
OpStore %r %13
%14 = OpLoad %v3 %c
%15 = OpCompositeConstruct %v4 %14 %one
OpStore %r %15
%30 = OpLoad %i3 %ia
%31 = OpCompositeConstruct %i4 %30 %seven
OpStore %ir %31
%16 = OpAtomicIIncrement %uint %counter %scope %semantics
%17 = OpAtomicIDecrement %uint %counter %scope %semantics
%18 = OpLoad %image %t
%19 = OpLoad %sampler %s
%20 = OpSampledImage %sampled %18 %19
%21 = OpCompositeConstruct %v2 %half %half
%22 = OpImageSampleExplicitLod %v4 %20 %21 Lod %one
OpStore %r %22
OpReturn
OpFunctionEnd
)";
		std::vector<uint32_t> words = SpirvFixture::assemble(text);
		// An empty result means that the text did not assemble; going on would report the writer
		// for a mistake in the text above.
		ASSERT_FALSE(words.empty());
		SpirvWriter::Result result = SpirvWriter::translate("CU", words);
		// an image the back end cannot bind
		EXPECT_EQ(result.errors, "ShaderSpirvCU::get_declarations(): no binding of \"t\"\n");
		// The support functions for the shuffle and the constructors are keyed by type as well as
		// shape, so float3 plus float and int3 plus int each get one. atomicInc() wraps to 0 once
		// the old value reaches its limit, so a limit of ~0u makes it a plain 32-bit increment;
		// atomicDec() with the same limit takes 0 to ~0u, as a wrapping decrement does.
		for(const char *piece : {
			"r = make_float4_xy_xy(a, b);\n",
			"template <class T> __device__ float4 make_float4_xy_xy(T v0, float2 v1) { return make_float4(v0.x, v0.y, v1.x, v1.y); }\n",
			"r = make_float4(c, 1.0f);\n",
			"inline __device__ float4 make_float4(float3 v0, float v1) { return make_float4( v0.x,  v0.y,  v0.z,  v1); }\n",
			// the same shape of another type has its own function
			"inline __device__ int4 make_int4(int3 v0, int v1) { return make_int4( v0.x,  v0.y,  v0.z,  v1); }\n",
			"atomicInc(&counter, ~0u);\n", "atomicDec(&counter, ~0u);\n", "__shared__ unsigned int counter;\n",
			"r = tex2DLod<float4>(t, 0.5f, 0.5f, 1.0f);\n" }) {
			EXPECT_NE(result.text.find(piece), std::string::npos) << piece << "\n" << result.text;
		}
		EXPECT_EQ(result.text.find("#pragma texture"), std::string::npos) << result.text;
	}

	TEST(ShaderSpirvCU, BadInput) {
		// These modules load; the trouble is reported while the text is written. The log is
		// compared whole, so a case must raise its line exactly once and nothing besides. Numbers
		// in the messages are the module's own values, such as opcode 333 for subgroupElect().
		const struct { const char *what; const char *source; const char *error; bool loaded; } cases[] = {
			{ "a combined sampler without OpSampledImage", "layout(binding = 0) uniform sampler2D t;\nlayout(std430, binding = 1) buffer O { vec4 o[]; };\nvoid main() { o[0] = texture(t, vec2(0.5)); }\n",
				"ShaderSpirvCU::get_image_value(): unknown sampler for \"sampler2D\"\n", true },
			{ "a storage image of a format without a texel type", "layout(binding = 0, rgba16) uniform image2D img;\nvoid main() { imageStore(img, ivec2(0), vec4(1.0)); }\n",
				"ShaderSpirvCU::get_image_value(): unknown image format 10\n", true },
			{ "a storage buffer image", "layout(binding = 0, r32f) uniform imageBuffer img;\nvoid main() { imageStore(img, 0, vec4(1.0)); }\n",
				"ShaderSpirvCU::get_type(): unsupported buffer image\n", true },
			{ "a 3D fetch", "layout(binding = 0) uniform texture3D t;\nlayout(binding = 1) uniform sampler s;\nlayout(std430, binding = 2) buffer O { vec4 o[]; };\nvoid main() { o[0] = texelFetch(sampler3D(t, s), ivec3(0), 0); }\n",
				"ShaderSpirvCU::get_image_value(): unknown fetch coordinate size 3\n", true },
			{ "an unknown subgroup opcode", "#extension GL_KHR_shader_subgroup_basic : enable\nlayout(std430, binding = 0) buffer O { uint o[]; };\nvoid main() { o[0] = subgroupElect() ? 1u : 0u; }\n",
				"ShaderSpirvCU::get_intrinsics(): unknown subgroup opcode 333\n", true },
			{ "an unknown subgroup operation", "#extension GL_KHR_shader_subgroup_clustered : enable\nlayout(std430, binding = 0) buffer O { uint o[]; };\nvoid main() { o[0] = subgroupClusteredAdd(o[1], 4u); }\n",
				"ShaderSpirvCU::get_intrinsics(): unknown subgroup operation 3\n", true },
			{ "an unknown cast mode", "#extension GL_EXT_shader_explicit_arithmetic_types_int64 : enable\nlayout(std430, binding = 0) buffer O { u64vec2 o[]; i64vec2 i[]; };\nvoid main() { o[0] = u64vec2(i[0]); }\n",
				"ShaderSpirvCU::get_intrinsics(): unknown cast mode 0\n", true },
		};
		for(const auto &c : cases) {
			// The version and group size are added here, so the sources begin with their
			// extensions or declarations.
			SpirvWriter::Result result = translate(std::string("#version 450\nlayout(local_size_x = 1) in;\n") + c.source);
			EXPECT_EQ(result.loaded, c.loaded) << c.what;
			EXPECT_EQ(result.errors, c.error) << c.what << "\n" << result.text;
		}
		// stages other than compute are refused with their model
		for(const auto &stage : { std::make_pair(ShaderType::TypeVertex, 0u), std::make_pair(ShaderType::TypeFragment, 4u) }) {
			// The source reads no inputs and writes one output, so it compiles as a vertex and as
			// a fragment stage alike. The number paired with a stage is its SPIR-V execution
			// model, which the message repeats.
			Words words = SpirvWriter::compile(stage.first, "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n", false);
			SpirvWriter::Result result = SpirvWriter::translate("CU", words);
			// Unlike the modules above, which load and log while being written, a wrong stage is
			// refused by load() itself.
			EXPECT_FALSE(result.loaded);
			EXPECT_EQ(result.errors, "ShaderSpirvCU::load(): unknown execution model " + std::to_string(stage.second) + "\n");
		}
		// half floats: CUDA has no such type names, the text is still written
		SpirvWriter::Result result = translate("#version 450\n#extension GL_EXT_shader_explicit_arithmetic_types_float16 : enable\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer O { float16_t h[]; };\nvoid main() { h[0] = h[1] * float16_t(2.0); }\n");
		// Checks the parameter alone: the GLSL type name passes through unchanged, and the log is
		// not looked at.
		EXPECT_NE(result.text.find("compute_main(float16_t *h)"), std::string::npos) << result.text;
	}

	TEST(ShaderSpirvCU, GLSLStd450PastTheTable) {
		Words words = SpirvWriter::compile(ShaderType::TypeCompute, "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer O { float o[]; };\nvoid main() { o[0] = sqrt(o[1]); }\n", false);
		words = patch(words, [](std::vector<uint32_t> &i) {
			// Opcode 12 calls an instruction of an extended set, and word 4 is that instruction's
			// number. The square root becomes 82, one past the last number of GLSL.std.450. The
			// size test keeps the index inside the instruction.
			if(opcodeOf(i) == 12 && i.size() > 4) i[4] = 82;
			return true;
		});
		SpirvWriter::Result result = SpirvWriter::translate("CU", words);
		EXPECT_EQ(result.errors, "ShaderSpirvCU::get_external_name(): unknown instruction 82\n");
		// The name must come from the patched number, so no trace of the original function may be
		// left in the text.
		EXPECT_EQ(result.text.find("sqrt"), std::string::npos) << result.text;
	}

	TEST(ShaderSpirvCU, TooManyParameters) {
		// a compute module of 10^4 storage blocks: more pointers than a launch takes
		const uint32_t count = 10000;
		// The bound has to be greater than each id in use. The variables take ids 20 to 10019, so
		// 20 + count = 10020 is the smallest that fits.
		SpirvProbe::Module module(20 + count);
		// The words follow the order SPIR-V prescribes: capability, memory model, entry point,
		// execution mode, decorations, types and variables, functions. Id 4 is the entry function
		// throughout.
		module.op(17, { 1 }).op(14, { 0, 1 }).op(15, { 5, 4 }, "main").op(16, { 4, 17, 1, 1, 1 });
		// Structure 10 is marked as a storage block with its member at offset 0, and array 9 gets
		// a stride of 4 bytes for its floats.
		module.op(71, { 10, 3 }).op(72, { 10, 0, 35, 0 }).op(71, { 9, 6, 4 });
		// Types are declared before they are used: the void function, float 8, runtime array 9 of
		// it, structure 10 around that, and pointer 11 to the structure.
		module.op(19, { 2 }).op(33, { 3, 2 }).op(22, { 8, 32 }).op(29, { 9, 8 }).op(30, { 10, 9 }).op(32, { 11, 2, 10 });
		// One variable per block, all of the same pointer type, so the module grows by four words
		// for each parameter.
		for(uint32_t i = 0; i < count; i++) module.op(59, { 11, 20 + i, 2 });
		module.op(54, { 2, 4, 0, 3 }).op(248, { 5 }).op(253, {}).op(56, {});
		SpirvWriter::Result result = SpirvWriter::translate("CU", module.words);
		// The limit is met while the functions are written, not while loading, so load() succeeds
		// and the error line is what reports the refusal.
		EXPECT_TRUE(result.loaded);
		EXPECT_EQ(result.errors, "ShaderSpirvCU::get_functions(): too many parameters 10000\n");
		// The kernel is left out altogether, not written with a shortened parameter list.
		EXPECT_EQ(result.text.find("compute_main"), std::string::npos);
	}

	TEST(ShaderSpirvCU, BlocksOfOneType) {
		// two uniform blocks of one structure type: its definition once, a parameter each
		SpirvProbe::Module module(30);
		module.op(17, { 1 }).op(14, { 0, 1 }).op(15, { 5, 4 }, "main").op(16, { 4, 17, 1, 1, 1 });
		// Names are given explicitly because the expected text uses them: the structure, its
		// member and both variables.
		module.op(5, { 4 }, "main").op(5, { 10 }, "Params").op(6, { 10, 0 }, "count").op(5, { 20 }, "first").op(5, { 21 }, "second");
		// Decoration 2 makes structure 10 a uniform block, in contrast to the storage blocks of
		// the previous test. The variables differ in their binding, 0 and 1.
		module.op(71, { 10, 2 }).op(72, { 10, 0, 35, 0 }).op(71, { 20, 33, 0 }).op(71, { 21, 33, 1 });
		module.op(19, { 2 }).op(33, { 3, 2 }).op(21, { 8, 32, 0 }).op(30, { 10, 8 }).op(32, { 11, 2, 10 });
		// Both variables have pointer type 11. In GLSL two blocks can't share a block name, so
		// this sharing is built by hand.
		module.op(59, { 11, 20, 2 }).op(59, { 11, 21, 2 });
		module.op(54, { 2, 4, 0, 3 }).op(248, { 5 }).op(253, {}).op(56, {});
		SpirvWriter::Result result = SpirvWriter::translate("CU", module.words);
		EXPECT_EQ(result.errors, "");
		// A second definition would not compile, and a missing one would leave both parameters
		// without their type, so the count has to be exactly one.
		EXPECT_EQ(countOf(result.text, "struct Params {\n\tunsigned int count;\n};\n"), 1u) << result.text;
		EXPECT_NE(result.text.find("compute_main(const Params *first, const Params *second) {\n"), std::string::npos) << result.text;
	}

	TEST(ShaderSpirvCU, HipDialect) {
		// The shader touches the three things whose spelling differs between the dialects: texture
		// handles, surface handles and subgroup shuffles.
		Words words = SpirvWriter::compile(ShaderType::TypeCompute, R"(#version 450
#extension GL_KHR_shader_subgroup_arithmetic : enable
layout(local_size_x = 32) in;
layout(binding = 0) uniform texture2D t;
layout(binding = 1) uniform sampler s;
layout(binding = 2, rgba32f) uniform image2D img;
layout(std430, binding = 3) buffer U { uint u[]; };
void main() { imageStore(img, ivec2(0), textureLod(sampler2D(t, s), vec2(0.5), 1.0)); u[0] = subgroupAdd(u[1]); }
)", false);
		// Constructed directly with its dialect: an instance obtained by the name "CU" writes
		// CUDA, as the end of this test confirms.
		Pelk::ShaderSpirvCU hip(Pelk::ShaderSpirvCU::CompilerHIP);
		Pelk::Array<uint32_t> array;
		array.copy(words.data(), (uint32_t)words.size());
		// Installed before load() so that lines from loading and from writing are both caught.
		NorvaneTest::LogLines log;
		ASSERT_TRUE(hip.load(array));
		std::string text = hip.getSource().get();
		EXPECT_EQ(log.text(), "");
		EXPECT_NE(text.find("__device__ hipTextureObject_t t;\n"), std::string::npos) << text;
		EXPECT_NE(text.find("__device__ hipSurfaceObject_t img;\n"), std::string::npos) << text;
		EXPECT_NE(text.find("tex2DLod(t, 0.5f, 0.5f, 1.0f)"), std::string::npos) << text;
		// HIP's function returns the texel through a pointer, which can't stand inside an
		// expression. The wrapper overload returns it by value, so the kernel's call keeps the
		// same form as in CUDA, apart from the template argument.
		EXPECT_NE(text.find("inline __device__ float4 tex2DLod(hipTextureObject_t t, float x, float y, float m) { float4 ret; tex2DLod(&ret, t, x, y, m); return ret; }\n"), std::string::npos) << text;
		EXPECT_EQ(countOf(text, "hipTextureObject_t t, float x"), 1u) << text;
		// The shuffles here lose both the _sync suffix and the lane mask argument that the CUDA
		// text carries, while the scan around them stays the same.
		EXPECT_NE(text.find("__shfl_up(value, i)"), std::string::npos) << text;
		EXPECT_NE(text.find("__shfl(value, warpSize - 1u)"), std::string::npos) << text;
		// Covers the whole text, so a CUDA-style shuffle left in any support function is caught as
		// well.
		EXPECT_EQ(text.find("_sync"), std::string::npos) << text;
		// the prototype's instances are of the CUDA dialect
		Pelk::ShaderSpirv *cu = Pelk::ShaderSpirv::get("CU");
		// Has to stop the test, since the next lines use the pointer. The cast below is unchecked
		// and relies on "CU" naming this very class.
		ASSERT_NE(cu, nullptr);
		EXPECT_EQ(static_cast<Pelk::ShaderSpirvCU*>(cu)->getCompiler(), Pelk::ShaderSpirvCU::CompilerCU);
		// get() hands over a new instance that the caller owns. It is deleted through the base
		// class pointer.
		delete cu;
	}

#endif

} // namespace
