// Support code of the CUDA writer, as data: the one-line functions it adds
// for the GLSL.std.450 and packing built-ins and for storage image texels,
// and the templates of its matrix, subgroup and texture texts.
//
// Each function is written once, as code, inside a macro: the writer takes
// it as a string (one line ended by a newline), while a host test defines
// the macros to compile the same functions with a small shim and compare
// them with a driver. Functions that need the device (inline PTX, HIP half
// types) use CU_DEVICE_FUNCTION, which such a test leaves out.
#pragma once

#ifndef CU_FUNCTION
	#define CU_FUNCTION(NAME, ...) constexpr const char NAME[] = #__VA_ARGS__ "\n";
#endif
#ifndef CU_DEVICE_FUNCTION
	#define CU_DEVICE_FUNCTION(NAME, ...) constexpr const char NAME[] = #__VA_ARGS__ "\n";
#endif

// GLSL.std.450 min, max and clamp of float vectors
CU_FUNCTION(cu_min2, inline __device__ float2 min(float2 v0, float2 v1) { return make_float2(min(v0.x, v1.x), min(v0.y, v1.y)); })
CU_FUNCTION(cu_min3, inline __device__ float3 min(float3 v0, float3 v1) { return make_float3(min(v0.x, v1.x), min(v0.y, v1.y), min(v0.z, v1.z)); })
CU_FUNCTION(cu_min4, inline __device__ float4 min(float4 v0, float4 v1) { return make_float4(min(v0.x, v1.x), min(v0.y, v1.y), min(v0.z, v1.z), min(v0.w, v1.w)); })
CU_FUNCTION(cu_max2, inline __device__ float2 max(float2 v0, float2 v1) { return make_float2(max(v0.x, v1.x), max(v0.y, v1.y)); })
CU_FUNCTION(cu_max3, inline __device__ float3 max(float3 v0, float3 v1) { return make_float3(max(v0.x, v1.x), max(v0.y, v1.y), max(v0.z, v1.z)); })
CU_FUNCTION(cu_max4, inline __device__ float4 max(float4 v0, float4 v1) { return make_float4(max(v0.x, v1.x), max(v0.y, v1.y), max(v0.z, v1.z), max(v0.w, v1.w)); })
CU_FUNCTION(cu_clamp1, inline __device__ float clamp(float v, float v0, float v1) { return min(max(v, v0), v1); })
CU_FUNCTION(cu_clamp2, inline __device__ float2 clamp(float2 v, float2 v0, float2 v1) { return make_float2(min(max(v.x, v0.x), v1.x), min(max(v.y, v0.y), v1.y)); })
CU_FUNCTION(cu_clamp3, inline __device__ float3 clamp(float3 v, float3 v0, float3 v1) { return make_float3(min(max(v.x, v0.x), v1.x), min(max(v.y, v0.y), v1.y), min(max(v.z, v0.z), v1.z)); })
CU_FUNCTION(cu_clamp4, inline __device__ float4 clamp(float4 v, float4 v0, float4 v1) { return make_float4(min(max(v.x, v0.x), v1.x), min(max(v.y, v0.y), v1.y), min(max(v.z, v0.z), v1.z), min(max(v.w, v0.w), v1.w)); })

// packing: GLSL rounds each scaled component to the nearest integer (mended:
// the conversion truncated, so 0.5 packed as 127 instead of 128)
CU_FUNCTION(cu_pack_unorm4x8, inline __device__ unsigned int packUnorm4x8(float4 v) { uint4 u = make_uint4(__float2uint_rn(__saturatef(v.x) * 255.0f), __float2uint_rn(__saturatef(v.y) * 255.0f), __float2uint_rn(__saturatef(v.z) * 255.0f), __float2uint_rn(__saturatef(v.w) * 255.0f)); return u.x | (u.y << 8u) | (u.z << 16u) | (u.w << 24u); })
CU_DEVICE_FUNCTION(cu_pack_half2x16, inline __device__ unsigned int packHalf2x16(float2 v) { unsigned short x, y; asm("{ cvt.rn.f16.f32 %0, %1; }" : "=h"(x) : "f"(v.x)); asm("{ cvt.rn.f16.f32 %0, %1; }" : "=h"(y) : "f"(v.y)); return (x | (y << 16u)); })
CU_DEVICE_FUNCTION(cu_pack_half2x16_hip, inline __device__ unsigned int packHalf2x16(float2 v) { __half_raw x = __half_raw{static_cast<_Float16>(v.x)}, y = __half_raw{static_cast<_Float16>(v.y)}; return (x.x | (y.x << 16u)); })
CU_FUNCTION(cu_unpack_unorm4x8, inline __device__ float4 unpackUnorm4x8(unsigned int u) { return make_float4((u & 0xffu) * (1.0f / 255.0f), ((u >> 8u) & 0xffu) * (1.0f / 255.0f), ((u >> 16u) & 0xffu) * (1.0f / 255.0f), ((u >> 24u) & 0xffu) * (1.0f / 255.0f)); })
// mended: the "h" operands take 16-bit values (a 32-bit one is refused)
CU_DEVICE_FUNCTION(cu_unpack_half2x16, inline __device__ float2 unpackHalf2x16(unsigned int u) { float2 v; asm("{ cvt.f32.f16 %0, %1; }" : "=f"(v.x) : "h"((unsigned short)u)); asm("{ cvt.f32.f16 %0, %1; }" : "=f"(v.y) : "h"((unsigned short)(u >> 16u))); return v; })
CU_DEVICE_FUNCTION(cu_unpack_half2x16_hip, inline __device__ float2 unpackHalf2x16(unsigned int u) { __half_raw x, y; x.x = (unsigned short)u; y.x = (unsigned short)(u >> 16u); return make_float2(x.data, y.data); })

// geometry
CU_FUNCTION(cu_length2, inline __device__ float length(float2 v) { return sqrtf(v.x * v.x + v.y * v.y); })
CU_FUNCTION(cu_length3, inline __device__ float length(float3 v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); })
CU_FUNCTION(cu_cross3, inline __device__ float3 cross(float3 v0, float3 v1) { float x = v0.y * v1.z - v0.z * v1.y, y = v0.z * v1.x - v0.x * v1.z, z = v0.x * v1.y - v0.y * v1.x; return make_float3(x, y, z); })
CU_FUNCTION(cu_normalize2, inline __device__ float2 normalize(float2 v) { float ilength = rsqrtf(v.x * v.x + v.y * v.y); return make_float2(v.x * ilength, v.y * ilength); })
CU_FUNCTION(cu_normalize3, inline __device__ float3 normalize(float3 v) { float ilength = rsqrtf(v.x * v.x + v.y * v.y + v.z * v.z); return make_float3(v.x * ilength, v.y * ilength, v.z * ilength); })

// bit scans; GLSL gives -1 for no bit and, for a negative int, the highest
// clear bit (mended: a negative value gave 31)
CU_FUNCTION(cu_find_msb_int, inline __device__ int findMSB(int v) { return 31 - __clz(v < 0 ? ~v : v); })
CU_FUNCTION(cu_find_msb_uint, inline __device__ unsigned int findMSB(unsigned int v) { return 31 - __clz(v); })
// __ffs counts from 1 and gives 0 for zero, GLSL from 0 and -1 for zero
CU_FUNCTION(cu_find_lsb, inline __device__ int findLSB(int v) { return __ffs(v) - 1; })

// storage image texels widened to four components (missing 0, alpha 1)
CU_FUNCTION(cu_widen_rg32f, inline __device__ float4 widenRg32f(float2 v) { return make_float4(v.x, v.y, 0.0f, 1.0f); })
CU_FUNCTION(cu_widen_rgba16f, inline __device__ float4 widenRgba16f(uint2 v) { float2 a = unpackHalf2x16(v.x), b = unpackHalf2x16(v.y); return make_float4(a.x, a.y, b.x, b.y); })
CU_FUNCTION(cu_widen_rg16f, inline __device__ float4 widenRg16f(unsigned int v) { float2 a = unpackHalf2x16(v); return make_float4(a.x, a.y, 0.0f, 1.0f); })

#ifndef CU_FUNCTIONS_ONLY

// subgroup arithmetic: the start, lane and scan lines, and the three group
// operations; NAME, TYPE, VALUE and OP are replaced in that order
constexpr const char cu_subgroup_lane[] = "\tunsigned int id = threadIdx.x & (warpSize - 1u);\n";
constexpr const char cu_subgroup_start[] = "\tTYPE value = v;\n";
constexpr const char cu_subgroup_scan[] = "\tfor(unsigned int i = 1u; i < warpSize; i <<= 1u) {\n\t\tTYPE v = __shfl_up_sync(0xffffffffu, value, i);\n\t\tif(id >= i) value OP;\n\t}\n";
constexpr const char cu_subgroup_reduce[] = "TYPE subgroupNAME(TYPE v) {\n";
constexpr const char cu_subgroup_reduce_end[] = "\treturn __shfl_sync(0xffffffffu, value, warpSize - 1u);\n}\n";
constexpr const char cu_subgroup_inclusive[] = "TYPE subgroupInclusiveNAME(TYPE v) {\n";
constexpr const char cu_subgroup_exclusive[] = "TYPE subgroupExclusiveNAME(TYPE v) {\n";
constexpr const char cu_subgroup_exclusive_start[] = "\tTYPE value = __shfl_up_sync(0xffffffffu, v, 1u);\n\tif(id == 0u) value = VALUE;\n";
constexpr const char cu_subgroup_return[] = "\treturn value;\n}\n";
constexpr const char cu_subgroup_return_add[] = "\treturn value - v;\n}\n";

// HIP sampling wrappers by function name
constexpr const char *const cu_hip_textures[][2] = {
	{ "tex2D", "inline __device__ float4 tex2D(hipTextureObject_t t, float x, float y) { float4 ret; tex2D(&ret, t, x, y); return ret; }\n" },
	{ "tex3D", "inline __device__ float4 tex3D(hipTextureObject_t t, float x, float y, float z) { float4 ret; tex3D(&ret, t, x, y, z); return ret; }\n" },
	{ "tex2DLod", "inline __device__ float4 tex2DLod(hipTextureObject_t t, float x, float y, float m) { float4 ret; tex2DLod(&ret, t, x, y, m); return ret; }\n" },
	{ "tex3DLod", "inline __device__ float4 tex3DLod(hipTextureObject_t t, float x, float y, float z, float m) { float4 ret; tex3DLod(&ret, t, x, y, z, m); return ret; }\n" },
	{ "tex2DGrad", "inline __device__ float4 tex2DGrad(hipTextureObject_t t, float x, float y, float2 dx, float2 dy) { float4 ret; tex2DGrad(&ret, t, x, y, dx, dy); return ret; }\n" },
	{ "tex2DLayered", "inline __device__ float4 tex2DLayered(hipTextureObject_t t, float x, float y, int l) { float4 ret; tex2DLayered(&ret, t, x, y, l); return ret; }\n" },
	{ "tex2DLayeredLod", "inline __device__ float4 tex2DLayeredLod(hipTextureObject_t t, float x, float y, int l, float m) { float4 ret; tex2DLayeredLod(&ret, t, x, y, l, m); return ret; }\n" },
};

#endif
