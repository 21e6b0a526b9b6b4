// CUDA writer's support functions: the GLSL.std.450 and packing functions it
// adds (all but the inline PTX ones) built for the host with a small shim of
// the CUDA built-ins they call, then compared over sweeps with the same GLSL
// built-ins run on the Vulkan CPU driver, and with the GLSL definitions where
// the driver is missing.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG
	#include "../spirv/SpirvGlslang.h"
	#include "../spirv/SpirvRun.h"
#endif

namespace CudaHost {

	struct float2 { float x, y; };
	struct float3 { float x, y, z; };
	struct float4 { float x, y, z, w; };
	struct uint2 { unsigned int x, y; };
	struct uint4 { unsigned int x, y, z, w; };
	inline float2 make_float2(float x, float y) { return { x, y }; }
	inline float3 make_float3(float x, float y, float z) { return { x, y, z }; }
	inline float4 make_float4(float x, float y, float z, float w) { return { x, y, z, w }; }
	inline uint4 make_uint4(unsigned int x, unsigned int y, unsigned int z, unsigned int w) { return { x, y, z, w }; }
	inline float min(float a, float b) { return fminf(a, b); }
	inline float max(float a, float b) { return fmaxf(a, b); }
	inline float rsqrtf(float x) { return 1.0f / sqrtf(x); }
	inline float __saturatef(float x) { return fminf(fmaxf(x, 0.0f), 1.0f); }
	inline unsigned int __float2uint_rn(float x) { return (unsigned int)nearbyintf(x); }
	inline int __clz(int v) { return (v == 0) ? 32 : __builtin_clz((unsigned int)v); }
	inline int __ffs(int v) { return __builtin_ffs(v); }
	// the asm-free half conversion is not part of the prelude
	float2 unpackHalf2x16(unsigned int);

	#define __device__
	#define CU_FUNCTIONS_ONLY
	#define CU_FUNCTION(NAME, ...) __VA_ARGS__
	#define CU_DEVICE_FUNCTION(NAME, ...)
	#include <format/shader/PelkShaderSpirvCUPrelude.h>
	#undef CU_DEVICE_FUNCTION
	#undef CU_FUNCTION
	#undef CU_FUNCTIONS_ONLY
	#undef __device__

} // namespace CudaHost

namespace {

	// the sweep: integers with edge bits, and vectors around the clamp and pack ranges
	// (the helpers serve the driver test, which builds only with Vulkan and glslang)
	[[maybe_unused]] std::vector<int32_t> sweepInts() {
		std::vector<int32_t> ret = { 0, 1, -1, 2, 3, -2, 7, 8, -8, 255, 256, 0x7fffffff, (int32_t)0x80000000, (int32_t)0xc0000000, 0x40000000, 0x00f0f000, -12345, 0x12345678 };
		for(int32_t i = 0; ret.size() < 64; i++) ret.push_back((int32_t)((uint32_t)i * 2654435761u));
		return ret;
	}
	[[maybe_unused]] std::vector<CudaHost::float4> sweepFloats() {
		std::vector<CudaHost::float4> ret = { { 0.5f, 0.5f, 0.5f, 0.5f }, { 0.0f, 1.0f, -1.0f, 2.0f }, { 0.25f, 0.75f, 0.1f, 0.9f }, { 1.0f / 255.0f, 0.5f / 255.0f, 254.5f / 255.0f, 0.999f } };
		for(int32_t i = 0; ret.size() < 64; i++) ret.push_back({ (float)i * 0.037f - 0.8f, 1.3f - (float)i * 0.021f, (float)(i % 7) * 0.19f, (float)(i % 5) * -0.3f + 0.6f });
		return ret;
	}

	// the host results of one sweep entry, ints and float bits
	[[maybe_unused]] std::vector<int32_t> hostResults(int32_t v, const CudaHost::float4 &f) {
		using namespace CudaHost;
		std::vector<int32_t> ret(16);
		ret[0] = findMSB(v);
		ret[1] = (int32_t)findMSB((unsigned int)v);
		ret[2] = findLSB(v);
		ret[3] = (int32_t)packUnorm4x8(f);
		float4 u = unpackUnorm4x8((unsigned int)v);
		float3 a = make_float3(f.x, f.y, f.z), b = make_float3(f.w, f.z, f.y);
		float3 c = cross(a, b), n = normalize(a);
		float4 clamped = clamp(f, make_float4(-0.5f, -0.5f, 0.0f, 0.0f), make_float4(0.5f, 0.5f, 1.0f, 1.0f));
		float floats[12] = { u.x, u.y, u.z, u.w, c.x, c.y, c.z, length(a), n.x, n.y, n.z, clamped.x + clamped.y + clamped.z + clamped.w + clamp(f.x, 0.0f, 1.0f) + min(f, clamped).w + max(f, clamped).z };
		memcpy(&ret[4], floats, sizeof(floats));
		return ret;
	}

	TEST(ShaderSpirvCUPrelude, GLSLDefinitions) {
		using namespace CudaHost;
		// what GLSL defines, without a driver
		const struct { int32_t v; int32_t msb; int32_t umsb; int32_t lsb; } bits[] = {
			{ 0, -1, -1, -1 }, { 1, 0, 0, 0 }, { -1, -1, 31, 0 }, { (int32_t)0x80000000, 30, 31, 31 }, { -2, 0, 31, 1 }, { 0x7fffffff, 30, 30, 0 }, { 96, 6, 6, 5 },
		};
		for(const auto &b : bits) {
			EXPECT_EQ(findMSB(b.v), b.msb) << b.v;
			EXPECT_EQ((int32_t)findMSB((unsigned int)b.v), b.umsb) << b.v;
			EXPECT_EQ(findLSB(b.v), b.lsb) << b.v;
		}
		EXPECT_EQ(packUnorm4x8(make_float4(0.5f, 0.5f, 0.5f, 0.5f)), 0x80808080u);
		EXPECT_EQ(packUnorm4x8(make_float4(0.0f, 1.0f, -3.0f, 7.0f)), 0xff00ff00u);
		float4 u = unpackUnorm4x8(0xff800001u);
		EXPECT_FLOAT_EQ(u.x, 1.0f / 255.0f);
		EXPECT_FLOAT_EQ(u.z, 128.0f / 255.0f);
		EXPECT_FLOAT_EQ(u.w, 1.0f);
	}

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG

	TEST(ShaderSpirvCUPrelude, SweepsEqualTheDriver) {
		SPIRV_RUN_DEVICE();
		std::string error;
		std::vector<uint32_t> words = SpirvGlslang::compile(Pelk::ShaderType::TypeCompute, R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer I { int ints[]; };
layout(std430, binding = 1) buffer F { vec4 floats[]; };
layout(std430, binding = 2) buffer O { int outs[]; };
void main() {
	uint i = gl_GlobalInvocationID.x, o = i * 16u;
	int v = ints[i];
	vec4 f = floats[i];
	outs[o + 0u] = findMSB(v);
	outs[o + 1u] = findMSB(uint(v));
	outs[o + 2u] = findLSB(v);
	outs[o + 3u] = int(packUnorm4x8(f));
	vec4 u = unpackUnorm4x8(uint(v));
	vec3 a = f.xyz, b = f.wzy;
	vec3 c = cross(a, b), n = normalize(a);
	vec4 clamped = clamp(f, vec4(-0.5, -0.5, 0.0, 0.0), vec4(0.5, 0.5, 1.0, 1.0));
	float floats[12] = float[12](u.x, u.y, u.z, u.w, c.x, c.y, c.z, length(a), n.x, n.y, n.z, clamped.x + clamped.y + clamped.z + clamped.w + clamp(f.x, 0.0, 1.0) + min(f, clamped).w + max(f, clamped).z);
	for(uint k = 0u; k < 12u; k++) outs[o + 4u + k] = floatBitsToInt(floats[k]);
}
)", &error);
		ASSERT_FALSE(words.empty()) << error;
		std::unique_ptr<SpirvRun::Program> program = device->createProgram(words, &error);
		ASSERT_NE(program, nullptr) << error;
		std::vector<int32_t> ints = sweepInts();
		std::vector<CudaHost::float4> floats = sweepFloats();
		const SpirvReflect::Module &module = program->getModule();
		SpirvRun::Buffer in_ints(*module.find(0, 0), 64), in_floats(*module.find(0, 1), 64), out(*module.find(0, 2), 64 * 16);
		ASSERT_GE(in_ints.getData().size(), ints.size() * 4);
		ASSERT_GE(in_floats.getData().size(), floats.size() * 16);
		memcpy(in_ints.getData().data(), ints.data(), ints.size() * 4);
		memcpy(in_floats.getData().data(), floats.data(), floats.size() * 16);
		ASSERT_TRUE(program->dispatch({ &in_ints, &in_floats, &out }, 1, 1, 1, &error)) << error;
		ASSERT_GE(out.getData().size(), 64u * 16u * 4u);
		const int32_t *driver = (const int32_t*)out.getData().data();
		for(uint32_t i = 0; i < 64; i++) {
			std::vector<int32_t> host = hostResults(ints[i], floats[i]);
			for(uint32_t k = 0; k < 4; k++) EXPECT_EQ(host[k], driver[i * 16 + k]) << "entry " << i << " result " << k << " of " << ints[i];
			for(uint32_t k = 4; k < 16; k++) {
				float h, d;
				memcpy(&h, &host[k], 4);
				memcpy(&d, &driver[i * 16 + k], 4);
				EXPECT_NEAR(h, d, 2e-6f * fmaxf(1.0f, fabsf(d))) << "entry " << i << " result " << k;
			}
		}
	}

#endif

} // namespace
