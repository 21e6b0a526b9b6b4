// CUDA writer: every kernel of a compute corpus built by glslang is written
// without Error lines, compiled by NVRTC for compute_75 and assembled by
// ptxas for sm_75, as the CUDA back end does; image kernels keep each texture
// and surface object as a global under the name of its pragma line. Skips
// without the toolkit.
#include <regex>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include "CudaCompile.h"
#include "SpirvWriter.h"

namespace {

#if NORVANE_TEST_SPIRV_GLSLANG

	struct Kernel {
		const char *name;
		const char *source;
	};

	const Kernel kernels[] = {
		{ "blocks", R"(layout(local_size_x = 64) in;
layout(binding = 0) uniform Params { uint count; float scale; };
layout(binding = 1) uniform Extra { vec4 bias; } extra;
layout(std430, binding = 2) readonly buffer In { vec4 inputs[]; };
layout(std430, binding = 3) buffer Out { vec4 outputs[]; };
float scaled(float x) { return x * scale + extra.bias.x; }
void main() {
	uint i = gl_GlobalInvocationID.x;
	if(i >= count) return;
	outputs[i] = vec4(scaled(inputs[i].x), inputs[i].yzw);
}
)" },
		{ "shared memory", R"(layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 0) buffer Data { float data[]; };
shared float tile[64];
shared uint total;
void main() {
	if(gl_LocalInvocationIndex == 0u) total = 0u;
	tile[gl_LocalInvocationIndex] = data[gl_GlobalInvocationID.y * 64u + gl_GlobalInvocationID.x];
	memoryBarrierShared();
	barrier();
	atomicAdd(total, 1u);
	barrier();
	data[gl_GlobalInvocationID.x] = tile[63u - gl_LocalInvocationIndex] + float(total);
}
)" },
		{ "matrices", R"(layout(local_size_x = 1) in;
layout(binding = 0) uniform M { mat4 model; mat4 view; };
layout(std430, binding = 1) buffer V { vec4 v[]; };
void main() {
	mat4 mvp = view * model;
	v[0] = mvp * v[1];
	v[2] = model * v[3] + view * v[4];
}
)" },
		{ "bool vectors", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer U { uint u[]; };
void main() {
	bvec4 less = lessThan(f[0], f[1]);
	bvec3 equal = equal(f[2].xyz, f[3].xyz);
	u[0] = (any(less) ? 1u : 0u) + (all(equal) ? 2u : 0u) + (all(notEqual(f[4], f[5])) ? 4u : 0u);
}
)" },
		{ "conversions and bit casts", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer I { ivec4 i[]; };
layout(std430, binding = 2) buffer U { uvec4 u[]; };
void main() {
	i[0] = ivec4(f[0]);
	u[0] = uvec4(f[1]);
	f[2] = vec4(i[1]) + vec4(u[1]);
	u[2] = floatBitsToUint(f[3]);
	i[2] = floatBitsToInt(f[4]);
	f[5] = intBitsToFloat(i[3]) + uintBitsToFloat(u[3]);
	u[4] = uvec4(i[4]);
	i[5] = ivec4(u[5]);
	u[6].x = uint(i[6].x) >> 3u;
	f[6].x = float(u[7].x) + float(i[7].y) + uintBitsToFloat(u[7].z);
}
)" },
		{ "shuffles and operators", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer I { ivec4 i[]; };
void main() {
	vec4 v = f[0];
	f[1] = v.wzyx * 2.0 - v / 3.0;
	f[2].xy = v.zw + f[3].yx;
	f[3] = -v + vec4(dot(v, f[4]));
	i[0] = (i[1] & i[2]) | (i[3] ^ ~i[4]);
	i[1] = i[2] << 2 | i[3] >> 1;
	i[2].xyz = i[3].zyx % 7;
}
)" },
		{ "atomics", R"(layout(local_size_x = 32) in;
layout(std430, binding = 0) buffer U { uint u[]; };
layout(std430, binding = 1) buffer I { int i[]; };
shared uint counter;
void main() {
	uint x = gl_GlobalInvocationID.x;
	atomicAdd(u[0], 1u);
	atomicMin(u[1], x);
	atomicMax(i[0], int(x));
	atomicAnd(u[2], x);
	atomicOr(u[3], x);
	atomicXor(u[4], x);
	uint old = atomicExchange(u[5], x);
	atomicCompSwap(u[6], old, x);
	atomicAdd(counter, 1u);
}
)" },
		{ "subgroup scans", R"(#extension GL_KHR_shader_subgroup_arithmetic : enable
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer U { uint u[]; };
layout(std430, binding = 1) buffer F { float f[]; };
layout(std430, binding = 2) buffer I { int i[]; };
void main() {
	uint x = gl_GlobalInvocationID.x;
	u[x] = subgroupAdd(u[x]) + subgroupInclusiveAdd(u[x]) + subgroupExclusiveAdd(u[x]) + subgroupMax(u[x]) + subgroupExclusiveMin(u[x]);
	f[x] = subgroupAdd(f[x]) * subgroupInclusiveMul(f[x]) + subgroupExclusiveMax(f[x]) + subgroupMin(f[x]);
	i[x] = subgroupMin(i[x]) + subgroupInclusiveMax(i[x]);
}
)" },
		{ "GLSL.std.450", R"(layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer F { vec4 f[]; };
layout(std430, binding = 1) buffer U { uint u[]; };
layout(std430, binding = 2) buffer I { int i[]; };
void main() {
	f[0] = clamp(f[1], f[2], f[3]) + min(f[4], f[5]) + max(f[6], f[7]);
	f[1].xyz = normalize(cross(f[2].xyz, f[3].xyz)) * length(f[4].xyz);
	f[2].xy = normalize(f[3].xy) * length(f[4].xy) + min(f[5].xy, f[6].xy) + max(f[5].zw, f[6].zw);
	f[3].x = sqrt(f[4].x) + inversesqrt(f[4].y) + pow(f[4].z, 2.0) + exp(f[4].w) + log(f[5].x) + exp2(f[5].y) + log2(f[5].z);
	f[3].y = sin(f[6].x) + cos(f[6].y) + tan(f[6].z) + floor(f[6].w) + ceil(f[7].x) + trunc(f[7].y) + round(f[7].z) + abs(f[7].w) + clamp(f[0].x, 0.0, 1.0) + fma(f[0].y, f[0].z, f[0].w);
	f[4] = unpackUnorm4x8(u[0]);
	f[5].xy = unpackHalf2x16(u[1]);
	u[2] = packUnorm4x8(f[6]) ^ packHalf2x16(f[7].xy);
	i[0] = findMSB(i[1]) + findLSB(i[2]) + int(findMSB(u[3]));
	i[1] = min(i[2], i[3]) + max(i[4], i[5]) + abs(i[6]);
}
)" },
		{ "sampled images and texel buffers", R"(layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform texture2D t2;
layout(binding = 1) uniform sampler s;
layout(binding = 2) uniform texture3D t3;
layout(binding = 3) uniform textureCube tc;
layout(binding = 4) uniform texture2DArray ta;
layout(binding = 5) uniform textureCubeArray tca;
layout(binding = 6) uniform samplerBuffer tb;
layout(binding = 7) uniform usamplerBuffer tu;
layout(std430, binding = 8) buffer O { vec4 o[]; };
void main() {
	ivec2 p = ivec2(gl_GlobalInvocationID.xy);
	vec2 uv = vec2(p) / 64.0;
	vec4 v = texture(sampler2D(t2, s), uv) + textureLod(sampler2D(t2, s), uv, 1.0) + texelFetch(sampler2D(t2, s), p, 0);
	v += textureLod(sampler3D(t3, s), vec3(uv, 0.5), 0.0) + texture(samplerCube(tc, s), vec3(uv, 1.0));
	v += textureLod(sampler2DArray(ta, s), vec3(uv, 2.0), 0.0) + textureLod(samplerCubeArray(tca, s), vec4(uv, 1.0, 3.0), 0.0);
	v += texelFetch(tb, p.x) + vec4(texelFetch(tu, p.y));
	o[p.y * 64 + p.x] = v;
}
)" },
		{ "storage images of each format", R"(layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba32f) uniform image2D i_rgba32f;
layout(binding = 1, rg32f) uniform image2D i_rg32f;
layout(binding = 2, r32f) uniform image2D i_r32f;
layout(binding = 3, rgba16f) uniform image2D i_rgba16f;
layout(binding = 4, rg16f) uniform image2D i_rg16f;
layout(binding = 5, rgba8) uniform image2D i_rgba8;
layout(binding = 6, r32ui) uniform uimage2D i_r32ui;
layout(binding = 7, r32i) uniform iimage2D i_r32i;
layout(binding = 8, rgba32ui) uniform uimage2D i_rgba32ui;
layout(binding = 9, rgba32i) uniform iimage2D i_rgba32i;
layout(binding = 10, r32f) uniform image3D i_3d;
layout(binding = 11, rgba32f) uniform image2DArray i_array;
void main() {
	ivec2 p = ivec2(gl_GlobalInvocationID.xy);
	vec4 v = imageLoad(i_rgba32f, p) + imageLoad(i_rg32f, p) + imageLoad(i_r32f, p) + imageLoad(i_rgba16f, p) + imageLoad(i_rg16f, p) + imageLoad(i_rgba8, p);
	imageStore(i_rgba32f, p, v);
	imageStore(i_rg32f, p, v);
	imageStore(i_r32f, p, v);
	imageStore(i_rgba16f, p, v);
	imageStore(i_rg16f, p, v);
	imageStore(i_rgba8, p, v);
	imageStore(i_r32ui, p, imageLoad(i_r32ui, p) + 1u);
	imageStore(i_r32i, p, imageLoad(i_r32i, p) - 1);
	imageStore(i_rgba32ui, p, imageLoad(i_rgba32ui, p) * 2u);
	imageStore(i_rgba32i, p, imageLoad(i_rgba32i, p) + ivec4(p, 0, 1));
	imageStore(i_3d, ivec3(p, 1), imageLoad(i_3d, ivec3(p, 2)));
	imageStore(i_array, ivec3(p, 3), imageLoad(i_array, ivec3(p, 0)));
}
)" },
		{ "control flow", R"(#extension GL_EXT_control_flow_attributes : enable
layout(local_size_x = 16) in;
layout(std430, binding = 0) buffer U { uint u[]; };
uint collatz(uint x) { uint steps = 0u; while(x > 1u && steps < 100u) { x = ((x & 1u) == 0u) ? x / 2u : 3u * x + 1u; steps++; } return steps; }
void main() {
	uint x = gl_GlobalInvocationID.x;
	[[unroll]] for(int k = 0; k < 4; k++) u[x * 4u + uint(k)] = collatz(x + uint(k));
	switch(x % 3u) { case 0u: u[x] += 1u; break; case 1u: u[x] += 2u; break; default: u[x] = 0u; break; }
	do { x >>= 1u; } while(x > 8u);
	u[0] = x;
}
)" },
	};

	TEST(ShaderSpirvCUCompile, CorpusCompilesAndAssembles) {
		const CudaCompile::Nvrtc &nvrtc = CudaCompile::Nvrtc::get();
		if(!nvrtc.valid()) GTEST_SKIP() << "no NVRTC";
		bool ptxas = CudaCompile::hasPtxas();
		for(const Kernel &kernel : kernels) {
			SCOPED_TRACE(kernel.name);
			std::vector<uint32_t> words = SpirvWriter::compile(Pelk::ShaderType::TypeCompute, std::string("#version 450\n") + kernel.source, false);
			SpirvWriter::Result result = SpirvWriter::translate("CU", words);
			ASSERT_TRUE(result.loaded);
			EXPECT_EQ(result.errors, "");
			std::string error;
			std::string ptx = nvrtc.compileText(result.text, &error);
			EXPECT_FALSE(ptx.empty()) << error << "\n" << result.text;
			if(ptx.empty()) continue;
			EXPECT_NE(ptx.find(".entry compute_main("), std::string::npos);
			// every object the back end binds by name is a global of its name
			std::regex pragma("#pragma (texture|surface|texel)\\(([A-Za-z_0-9]+),");
			for(std::sregex_iterator it(result.text.begin(), result.text.end(), pragma), end; it != end; ++it) {
				std::string name = (*it)[2];
				EXPECT_NE(ptx.find(".global .align 8 .u64 " + name + ";"), std::string::npos) << name;
			}
			if(ptxas) {
				EXPECT_EQ(CudaCompile::assemble(ptx), "");
			}
		}
	}

#endif

} // namespace
