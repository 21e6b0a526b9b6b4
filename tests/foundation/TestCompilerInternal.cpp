// The built-in functions compiled to instructions: one table of sources in a
// stage with a fragment of the disassembly they must hold or the exact error
// they must fail with, the name set, and the nesting limit through them.
#include <algorithm>
#include <regex>
#include <string>

#include <spirv/unified1/spirv.h>

#include "CompilerTest.h"

namespace {

	using namespace CompilerTest;

	// One resource of each kind that the fragment cases call on, under names that the bodies and
	// some patterns spell out, such as %img and %imgms. Each binding and location is used once, so
	// an addition needs a free number. The inputs idx and uidx are flat because GLSL requires it
	// of integer inputs in this stage. They also serve as values that are not constant:
	// textureOffset with ivec2(idx, 0) is refused, with ivec2(1, 0) it compiles.
	const char *const fragment_header =
		"layout(set = 0, binding = 0) uniform sampler2D s;\n"
		"layout(set = 0, binding = 1) uniform sampler2DShadow sd;\n"
		"layout(set = 0, binding = 2) uniform samplerCubeArrayShadow sca;\n"
		"layout(set = 0, binding = 3) uniform sampler2DArray sa;\n"
		"layout(set = 0, binding = 4) uniform isampler2D si;\n"
		"layout(set = 0, binding = 5, r32ui) uniform uimage2D img;\n"
		"layout(set = 0, binding = 6) writeonly uniform image2D nofmt;\n"
		"layout(set = 0, binding = 7) uniform sampler2DMS ms;\n"
		"layout(set = 0, binding = 8, r32ui) uniform uimage2DMS imgms;\n"
		"layout(set = 0, binding = 9) uniform texture2D t;\n"
		"layout(set = 0, binding = 10) uniform sampler smp;\n"
		"layout(set = 0, binding = 11) uniform texture3D t3;\n"
		"layout(set = 0, binding = 12, r32f) uniform image2D fimg;\n"
		"layout(set = 0, binding = 13) uniform samplerShadow smpd;\n"
		"layout(set = 0, binding = 14, std430) buffer Buf { uint count; int ival; float f; uvec4 b4; } buf;\n"
		"layout(set = 0, binding = 15) uniform samplerBuffer sb;\n"
		"const ivec2 offsets4[4] = ivec2[4](ivec2(0), ivec2(1), ivec2(0, 1), ivec2(1, 0));\n"
		"layout(location = 0) in vec2 uv;\n"
		"layout(location = 1) in vec4 uvw;\n"
		"layout(location = 2) flat in int idx;\n"
		"layout(location = 3) flat in uint uidx;\n"
		"layout(location = 0) out vec4 result;\n";

	// The first four members of buf match those in the fragment header, so the same kind of body
	// works in both stages; v3 is added for the vector functions. The Nesting test builds its
	// source on this header too, so buf.count and buf.ival have to keep their types.
	const char *const compute_header =
		"layout(local_size_x = 8) in;\n"
		"layout(set = 0, binding = 0, std430) buffer Buf { uint count; int ival; float f; uvec4 b4; vec3 v3; } buf;\n"
		"layout(set = 0, binding = 1) uniform sampler2D s;\n";

	// A row is either a success or a failure, and error decides which: when it is null, fragment
	// must be set, and when it is set, fragment is not looked at and may be null.
	struct Case {
		ShaderType::Type type;
		// Statements placed between the braces of main, so a body cannot declare functions or
		// resources; those have to come from the header of its stage.
		const char *body;
		const char *fragment;		// a pattern of the disassembly
		const char *error;			// the message, nullptr when the body compiles
	};

	constexpr ShaderType::Type Fragment = ShaderType::TypeFragment;
	constexpr ShaderType::Type Compute = ShaderType::TypeCompute;

	// Puts the declarations a stage needs before the body. A geometry shader has to declare its
	// primitives and a control shader its number of vertices. Stages not listed, such as vertex,
	// get an empty header, so their bodies can use built-in names only.
	std::string source(const Case &c) {
		std::string header;
		if(c.type == Fragment) header = fragment_header;
		else if(c.type == Compute) header = compute_header;
		else if(c.type == ShaderType::TypeGeometry) header = "layout(points) in;\nlayout(points, max_vertices = 2) out;\n";
		else if(c.type == ShaderType::TypeControl) header = "layout(vertices = 3) out;\n";
		return header + "void main() {\n" + c.body + "\n}\n";
	}

	// Each row is compiled by itself with the whole header of its stage, so a broken declaration
	// in a header fails all rows of that stage. Success rows go through expectValid and, where the
	// SPIR-V tools are present, a search of the disassembly. Failure rows compare the complete
	// log.
	TEST(CompilerInternal, Cases) {
		// The patterns use regular-expression escapes, so \w+ stands for an id of no interest and
		// \1 repeats one captured before. Operands follow SPIR-V, not GLSL: textureOffset takes
		// the offset and then the bias 2.0, yet Bias comes first in the instruction. Likewise
		// imageAtomicCompSwap(img, ivec2(0), 5u, 9u) compares with 5 and stores 9, and the
		// instruction lists 9 before 5. A refused call expects either the count of its arguments
		// or "unknown arguments", and the exact wording is part of the row.
		const Case cases[] = {
			// sampling: the operands in the order of the mask bits
			{ Fragment, "result = texture(s, uv);", "OpImageSampleImplicitLod %v4float %\\w+ %\\w+\\n", nullptr },
			{ Fragment, "result = texture(s, uv, 1.0);", "OpImageSampleImplicitLod %v4float %\\w+ %\\w+ Bias %float_1\\n", nullptr },
			{ Fragment, "result = textureLod(s, uv, 0);", "OpImageSampleExplicitLod %v4float %\\w+ %\\w+ Lod %float_0\\n", nullptr },
			{ Fragment, "result = textureOffset(s, uv, ivec2(1, 0));", "ImplicitLod %v4float %\\w+ %\\w+ ConstOffset %\\w+\\n", nullptr },
			{ Fragment, "result = textureOffset(s, uv, ivec2(idx, 0));", nullptr, "unknown arguments for textureOffset\n" },
			{ Fragment, "result = textureOffset(s, uv, ivec2(1, 0), 2.0);", "ImplicitLod %v4float %\\w+ %\\w+ Bias\\|ConstOffset %float_2 %\\w+\\n", nullptr },
			{ Fragment, "result = textureGrad(s, uv, vec2(1.0), vec2(0.5));", "ExplicitLod %v4float %\\w+ %\\w+ Grad %\\w+ %\\w+\\n", nullptr },
			{ Fragment, "result = textureProj(s, uvw);", "OpVectorShuffle %v3float %\\w+ %\\w+ 0 1 3 ~ OpImageSampleProjImplicitLod %v4float", nullptr },
			{ Fragment, "result = textureGather(s, uv);", "OpImageGather %v4float %\\w+ %\\w+ %int_0\\n", nullptr },
			{ Fragment, "result = textureGatherOffset(s, uv, ivec2(1), 2);", "OpImageGather %v4float %\\w+ %\\w+ %int_2 ConstOffset %\\w+\\n", nullptr },
			{ Fragment, "result = textureGatherOffsets(s, uv, offsets4);", "OpImageGather %v4float %\\w+ %\\w+ %int_0 ConstOffsets %\\w+\\n", nullptr },
			// integer samplers give their own component type
			{ Fragment, "ivec4 v = texture(si, uv); result = vec4(v);", "OpImageSampleImplicitLod %v4int", nullptr },
			// depth references
			{ Fragment, "result.x = texture(sd, vec3(uv, 0.5));", "OpCompositeExtract %float %\\w+ 2 ~ OpImageSampleDrefImplicitLod %float %\\w+ %\\w+ %\\w+\\n", nullptr },
			{ Fragment, "result.x = textureProj(sd, uvw);",
				"OpCompositeExtract %float %\\w+ 3 ~ OpFDiv %float %float_1 ~ OpVectorShuffle %v3float %\\w+ %\\w+ 0 1 2 ~ OpVectorTimesScalar %v3float ~ OpCompositeExtract %float %\\w+ 2 ~ OpImageSampleDrefImplicitLod %float", nullptr },
			{ Fragment, "result.x = texture(sca, uvw, 0.5);", "OpImageSampleDrefImplicitLod %float %\\w+ %\\w+ %float_0_5\\n", nullptr },
			{ Fragment, "result = textureGather(sd, uv, 0.5);", "OpImageDrefGather %v4float %\\w+ %\\w+ %float_0_5\\n", nullptr },
			{ Fragment, "result.x = textureProj(sca, uvw);", nullptr, "unknown internal function textureProj with 2 arguments\n" },
			{ Fragment, "result = textureGather(sd, uv);", nullptr, "unknown arguments for textureGather\n" },
			// sparse forms: the residency code, the texel stored
			{ Fragment, "vec4 texel; int code = sparseTexture(s, uv, texel); result = texel + float(code);",
				"OpCapability SparseResidency ~ OpImageSparseSampleImplicitLod %\\w+ ~ OpCompositeExtract %int %\\w+ 0 ~ OpCompositeExtract %v4float %\\w+ 1 ~ OpStore %texel", nullptr },
			{ Fragment, "vec4 texel; bool ok = sparseTexelsResident(sparseTextureGather(s, uv, texel, 1)); result = texel;", "OpImageSparseGather %\\w+ %\\w+ %\\w+ %int_1\\n ~ OpImageSparseTexelsResident %bool", nullptr },
			{ Fragment, "vec4 texel; int code = sparseTexelFetch(s, ivec2(0), 0, texel); result = texel;", "OpImageSparseFetch %\\w+ %\\w+ %\\w+ Lod %int_0", nullptr },
			{ Fragment, "ivec4 texel; int code = sparseTexture(s, uv, texel);", nullptr, "unknown arguments for sparseTexture\n" },
			{ Fragment, "int code = sparseTextureGatherOffsets(s, uv, offsets4);", nullptr, "unknown arguments for sparseTextureGatherOffsets\n" },
			// fetches, sizes and samples
			{ Fragment, "result = texelFetch(ms, ivec2(0), 2);", "OpImage %\\w+ ~ OpImageFetch %v4float %\\w+ %\\w+ Sample %int_2\\n", nullptr },
			{ Fragment, "result = texelFetch(s, ivec2(idx), 0);", "OpImageFetch %v4float %\\w+ %\\w+ Lod %int_0\\n", nullptr },
			{ Fragment, "ivec3 size = textureSize(sa, 0); result.x = float(size.z);", "OpCapability ImageQuery ~ OpImageQuerySizeLod %v3int %\\w+ %int_0", nullptr },
			{ Fragment, "ivec2 size = imageSize(img); result.x = float(size.x);", "OpImageQuerySize %v2int %\\w+\\n", nullptr },
			{ Fragment, "int n = textureSamples(ms); result.x = float(n);", "OpImageQuerySamples %int", nullptr },
			{ Fragment, "int n = textureSamples(s);", nullptr, "is not a multisample texture\n" },
			{ Fragment, "ivec2 size = textureSize(s);", nullptr, "unknown arguments for textureSize\n" },
			// storage images
			{ Fragment, "imageStore(nofmt, ivec2(idx), vec4(1.0));", "OpCapability StorageImageWriteWithoutFormat ~ OpImageWrite %\\w+ %\\w+ %\\w+\\n", nullptr },
			{ Fragment, "uvec4 v = imageLoad(img, ivec2(idx)); result = vec4(v);", "OpImageRead %v4uint %\\w+ %\\w+\\n", nullptr },
			{ Fragment, "result = texelFetch(sb, idx);", "OpCapability SampledBuffer ~ OpImageFetch %v4float %\\w+ %\\w+\\n", nullptr },
			{ Fragment, "imageStore(img, ivec2(idx));", nullptr, "unknown internal function imageStore with 2 arguments\n" },
			{ Fragment, "imageStore(s, ivec2(idx), vec4(1.0));", nullptr, "unknown arguments for imageStore\n" },
			// sampler constructors
			{ Fragment, "result = texture(sampler2D(t, smp), uv);", "OpSampledImage %\\w+ %\\w+ %\\w+\\n ~ OpImageSampleImplicitLod %v4float", nullptr },
			{ Fragment, "result.x = texture(sampler2DShadow(t, smpd), vec3(uv, 0.5));", "OpSampledImage ~ OpImageSampleDrefImplicitLod %float", nullptr },
			{ Fragment, "result = texture(sampler2D(t3, smp), uv);", nullptr, "invalid sampler2D for texture3D\n" },
			// nonuniformEXT
			{ Fragment, "result.x = float(nonuniformEXT(uidx));", "OpCapability ShaderNonUniform ~ OpDecorate %(\\w+) NonUniform[\\s\\S]*%\\1 = OpBitcast %int %\\w+\\n", nullptr },
			{ Fragment, "result.x = float(nonuniformEXT(idx));", "OpDecorate %(\\w+) NonUniform[\\s\\S]*%\\1 = OpCopyObject %int", nullptr },
			{ Fragment, "result.x = nonuniformEXT(uv.x);", nullptr, "unknown arguments for nonuniformEXT\n" },
			// image atomics
			{ Fragment, "uint old = imageAtomicAdd(img, ivec2(0, 1), 1u); result.x = float(old);",
				"%(\\w+) = OpImageTexelPointer %_ptr_Image_uint %img %\\w+ %uint_0\\n[\\s\\S]*OpAtomicIAdd %uint %\\1 %uint_1 %uint_0 %uint_1\\n", nullptr },
			{ Fragment, "imageAtomicAdd(imgms, ivec2(0), 3, 1u);", "OpImageTexelPointer %_ptr_Image_uint %imgms %\\w+ %int_3\\n", nullptr },
			{ Fragment, "uint old = imageAtomicCompSwap(img, ivec2(0), 5u, 9u);", "OpAtomicCompareExchange %uint %\\w+ %uint_1 %uint_0 %uint_0 %uint_9 %uint_5\\n", nullptr },
			{ Fragment, "imageAtomicMin(fimg, ivec2(0), 1.0);", nullptr, "unknown internal function imageAtomicMin with 3 arguments\n" },
			// memory atomics at Device scope, relaxed
			{ Fragment, "atomicAdd(buf.count, 1);", "OpAtomicIAdd %uint %\\w+ %uint_1 %uint_0 %uint_1\\n", nullptr },
			{ Fragment, "uint v = atomicCompSwap(buf.count, 2u, 7u);", "OpAtomicCompareExchange %uint %\\w+ %uint_1 %uint_0 %uint_0 %uint_7 %uint_2\\n", nullptr },
			{ Fragment, "int v = atomicMin(buf.ival, 3) + atomicMax(buf.ival, 4);", "OpAtomicSMin %int ~ OpAtomicSMax %int", nullptr },
			{ Fragment, "atomicStore(buf.count, 3u); result.x = float(atomicLoad(buf.count));", "OpAtomicStore %\\w+ %uint_1 %uint_0 %uint_3 ~ OpAtomicLoad %uint %\\w+ %uint_1 %uint_0\\n", nullptr },
			{ Fragment, "int local = 0; atomicAdd(local, 1);", nullptr, "unknown internal function atomicAdd with 2 arguments\n" },
			{ Fragment, "atomicAdd(buf.f, 1.0);", nullptr, "unknown internal function atomicAdd with 2 arguments\n" },
			{ Fragment, "atomicAdd(3, 1);", nullptr, "invalid pointer argument 3 of atomicAdd\n" },
			{ Fragment, "atomicAdd(buf.count);", nullptr, "unknown internal function atomicAdd with 1 arguments\n" },
			// barriers by stage
			{ Compute, "barrier();", "OpControlBarrier %uint_2 %uint_2 %uint_264\\n", nullptr },
			{ ShaderType::TypeControl, "barrier();", "OpControlBarrier %uint_2 %uint_4 %uint_0\\n", nullptr },
			{ Fragment, "barrier();", nullptr, "unknown internal function barrier()\n" },
			{ Compute, "memoryBarrierShared(); memoryBarrier(); groupMemoryBarrier();", "OpMemoryBarrier %uint_1 %uint_264\\n ~ OpMemoryBarrier %uint_1 %uint_2376\\n ~ OpMemoryBarrier %uint_2 %uint_2376\\n", nullptr },
			{ Compute, "subgroupMemoryBarrierImage(); subgroupBarrier();", "OpCapability GroupNonUniform\\n ~ OpMemoryBarrier %uint_3 %uint_2056\\n ~ OpControlBarrier %uint_3 %uint_3 %uint_2376", nullptr },
			{ Fragment, "groupMemoryBarrier();", nullptr, "unknown internal function groupMemoryBarrier()\n" },
			{ Compute, "barrier(1);", nullptr, "unknown internal function barrier with 1 arguments\n" },
			// subgroups
			{ Compute, "buf.f = subgroupAdd(buf.f);", "OpCapability GroupNonUniformArithmetic ~ OpGroupNonUniformFAdd %float %uint_3 Reduce %\\w+\\n", nullptr },
			{ Compute, "buf.ival = subgroupClusteredMax(buf.ival, 4u);", "OpCapability GroupNonUniformClustered ~ OpGroupNonUniformSMax %int %uint_3 ClusteredReduce %\\w+ %uint_4\\n", nullptr },
			{ Compute, "buf.count = subgroupExclusiveOr(buf.count);", "OpGroupNonUniformBitwiseOr %uint %uint_3 ExclusiveScan", nullptr },
			{ Compute, "uvec4 b = subgroupBallot(buf.f > 0.0); buf.count = subgroupBallotBitCount(b);",
				"OpGroupNonUniformBallot %v4uint %uint_3 %\\w+ ~ OpGroupNonUniformBallotBitCount %uint %uint_3 Reduce %\\w+\\n", nullptr },
			{ Compute, "buf.f = subgroupShuffle(buf.f, buf.ival) + subgroupShuffleDown(buf.f, 1u);",
				"OpCapability GroupNonUniformShuffle ~ OpCapability GroupNonUniformShuffleRelative ~ OpBitcast %uint ~ OpGroupNonUniformShuffle %float ~ OpGroupNonUniformShuffleDown %float %uint_3 %\\w+ %uint_1", nullptr },
			{ Compute, "buf.f = subgroupQuadSwapDiagonal(buf.f);", "OpGroupNonUniformQuadSwap %float %uint_3 %\\w+ %uint_2\\n", nullptr },
			{ Compute, "if(subgroupElect() && subgroupAll(buf.count > 1u)) buf.count = 0u;", "OpGroupNonUniformElect %bool %uint_3\\n ~ OpGroupNonUniformAll %bool", nullptr },
			{ Compute, "buf.f = subgroupBroadcast(buf.f, buf.count);", nullptr, "unknown internal function subgroupBroadcast with 2 arguments\n" },
			{ Compute, "buf.f = subgroupBroadcast(buf.f);", nullptr, "unknown internal function subgroupBroadcast with 1 arguments\n" },
			{ Compute, "buf.ival = subgroupClusteredAdd(buf.ival, 3u);", nullptr, "unknown internal function subgroupClusteredAdd with 2 arguments\n" },
			{ Compute, "buf.f = subgroupXor(buf.f);", nullptr, "unknown internal function subgroupXor with 1 arguments\n" },
			// functions of one instruction
			{ Compute, "bvec3 n = isnan(buf.v3); buf.count = n.x ? 1u : 0u;", "OpIsNan %v3bool", nullptr },
			{ Compute, "bvec2 e = equal(ivec2(buf.ival), ivec2(1, buf.ival)); buf.count = e.y ? 1u : 0u;", "OpIEqual %v2bool", nullptr },
			{ Compute, "bvec2 e = notEqual(bvec2(buf.ival), bvec2(true)); buf.count = e.y ? 1u : 0u;", "OpLogicalNotEqual %v2bool", nullptr },
			{ Compute, "buf.b4 = uvec4(mod(vec4(buf.f), 2.0));", "OpConstantComposite %v4float %float_2 %float_2 %float_2 %float_2 ~ OpFMod %v4float %\\w+ %\\w+\\n", nullptr },
			{ Compute, "buf.f = dot(buf.v3, vec3(1.0)) + dot(buf.f, 2.0);", "OpDot %float ~ OpFMul %float", nullptr },
			{ Compute, "mat4x3 m = outerProduct(buf.v3, vec4(buf.f)); buf.f = m[3].x;", "OpOuterProduct %mat4v3float", nullptr },
			{ Compute, "mat3x2 m = transpose(mat2x3(buf.f)); buf.f = m[2].y;", "OpTranspose %mat3v2float", nullptr },
			{ Compute, "buf.ival = bitCount(buf.count) + floatBitsToInt(buf.f);", "OpBitCount %int ~ OpBitcast %int", nullptr },
			{ Compute, "buf.count = bitfieldExtract(buf.count, 1, 3);", "OpBitFieldUExtract %uint %\\w+ %int_1 %int_3\\n", nullptr },
			{ Compute, "if(all(lessThan(buf.v3, vec3(1.0)))) buf.count = 1u;", "OpFOrdLessThan %v3bool ~ OpAll %bool", nullptr },
			{ Compute, "bvec2 b = lessThan(bvec2(true), bvec2(false));", nullptr, "unknown internal function lessThan with 2 arguments\n" },
			{ Compute, "buf.ival = floatBitsToInt(buf.ival);", nullptr, "unknown internal function floatBitsToInt with 1 arguments\n" },
			{ Compute, "buf.f = bitfieldExtract(buf.f, 0, 1);", nullptr, "unknown internal function bitfieldExtract with 3 arguments\n" },
			{ Compute, "bool b = any(true);", nullptr, "unknown internal function any with 1 arguments\n" },
			{ Compute, "buf.f = mod(buf.f);", nullptr, "unknown internal function mod with 1 arguments\n" },
			// stage-bound functions
			{ Fragment, "result.x = dFdx(uv.x) + fwidthFine(uv.y);", "OpCapability DerivativeControl ~ OpDPdx %float ~ OpFwidthFine %float", nullptr },
			{ Compute, "buf.f = dFdx(buf.f);", nullptr, "unknown internal function dFdx with 1 arguments\n" },
			{ Compute, "buf.f = texture(s, vec2(0.5)).x;", "OpImageSampleExplicitLod %v4float %\\w+ %\\w+ Lod %float_0\\n", nullptr },
			{ Compute, "buf.f = textureLod(s, vec2(0.5), 0.0).x;", "OpImageSampleExplicitLod %v4float", nullptr },
			{ ShaderType::TypeGeometry, "EmitVertex(); EndPrimitive();", "OpEmitVertex\\n ~ OpEndPrimitive\\n", nullptr },
			{ ShaderType::TypeVertex, "EmitVertex();", nullptr, "unknown internal function EmitVertex with 0 arguments\n" },
			{ Fragment, "result = texture(s);", nullptr, "unknown internal function texture with 1 arguments\n" },
			{ Fragment, "result = textureLod(s, uv);", nullptr, "unknown arguments for textureLod\n" },
		};
		for(const Case &c : cases) {
			std::string src = source(c);
			SCOPED_TRACE(c.body);
			// The debug option matters to the patterns: some of them, such as OpStore %texel, look
			// for a variable by its name in the source.
			Result result = compile(c.type, src.c_str(), Compiler::OptionDebug);
			if(c.error) {
				EXPECT_FALSE(result.status);
				// An equality, not a search: a second message, a missing line break or a changed
				// prefix fails the row as well.
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
				// The offset points into the source handed in. The size itself is allowed, for an
				// error found at the very end of the text.
				EXPECT_LE(result.offset, src.size());
				// A refused body has no module to check, so the validation and the pattern search
				// are left out.
				continue;
			}
			// An assertion ends the whole test at the first body that should compile and does not,
			// while the expectations around it let the remaining rows run.
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
#if NORVANE_TEST_SPIRV_TOOLS
			std::string text = disassembly(result.words);
			// On failure the pattern is printed with the whole disassembly, so the instruction
			// really produced can be read from the test's output.
			EXPECT_TRUE(holds(text, c.fragment)) << c.fragment << "\n" << text;
#endif
		}
	}

	// outside fragment shaders the implicit-level forms sample level 0, the bias forms are refused
	TEST(CompilerInternal, ImplicitLevels) {
		// Holds no inputs, outputs or stage layouts, so the same text can follow the header of any
		// of the stages below. The coordinates in the bodies are constants for the same reason.
		const char *const declarations =
			"layout(set = 0, binding = 0) uniform sampler2D s;\n"
			"layout(set = 0, binding = 1) uniform sampler2DShadow sd;\n"
			"layout(set = 0, binding = 2) uniform samplerCubeArrayShadow sca;\n"
			"layout(set = 0, binding = 3) uniform isampler2D si;\n";
		// Hides the Case of the namespace inside this test. The rule is the same: error decides
		// whether fragment is used.
		struct Case {
			ShaderType::Type type;
			const char *body;
			const char *fragment;
			const char *error;
		};
		// Implicit levels come from derivatives, which these stages lack, so the level has to be
		// written out as Lod %float_0. With an offset both operands appear, level first:
		// Lod|ConstOffset %float_0 and then the offset. Three arguments are not refused as such:
		// texture(sca, vec4(0.5), 0.25) compiles because its third is the depth reference, while
		// the 1.0 after a sampler2D coordinate would be a bias. For textureProj(sd, vec4(0.5)) the
		// coordinate is scaled by 1 / 0.5 = 2 first, so the lookup is at 1.0 with the reference
		// 1.0.
		const Case cases[] = {
			{ ShaderType::TypeVertex, "gl_Position = textureOffset(s, vec2(0.5), ivec2(1, 0));", "OpImageSampleExplicitLod %v4float %\\w+ %\\w+ Lod\\|ConstOffset %float_0 %\\w+\\n", nullptr },
			{ ShaderType::TypeVertex, "gl_Position = textureProj(s, vec3(0.5, 0.5, 2.0));", "OpImageSampleProjExplicitLod %v4float %\\w+ %\\w+ Lod %float_0\\n", nullptr },
			{ ShaderType::TypeVertex, "gl_Position = vec4(textureProjOffset(si, vec4(0.5, 0.5, 0.0, 2.0), ivec2(-1)));",
				"OpVectorShuffle %v3float %\\w+ %\\w+ 0 1 3 ~ OpImageSampleProjExplicitLod %v4int %\\w+ %\\w+ Lod\\|ConstOffset %float_0 %\\w+\\n", nullptr },
			{ ShaderType::TypeCompute, "float d = texture(sd, vec3(0.5));", "OpImageSampleDrefExplicitLod %float %\\w+ %\\w+ %\\w+ Lod %float_0\\n", nullptr },
			{ ShaderType::TypeCompute, "float d = textureProj(sd, vec4(0.5));", "OpVectorTimesScalar %v3float ~ OpImageSampleDrefExplicitLod %float %\\w+ %\\w+ %\\w+ Lod %float_0\\n", nullptr },
			{ ShaderType::TypeCompute, "float d = texture(sca, vec4(0.5), 0.25);", "OpImageSampleDrefExplicitLod %float %\\w+ %\\w+ %float_0_25 Lod %float_0\\n", nullptr },
			{ ShaderType::TypeCompute, "vec4 texel; int code = sparseTexture(s, vec2(0.5), texel);", "OpImageSparseSampleExplicitLod %\\w+ %\\w+ %\\w+ Lod %float_0\\n", nullptr },
			{ ShaderType::TypeGeometry, "gl_Position = texture(s, vec2(0.5)); EmitVertex();", "OpImageSampleExplicitLod %v4float %\\w+ %\\w+ Lod %float_0\\n", nullptr },
			{ ShaderType::TypeCompute, "vec4 v = texture(s, vec2(0.5), 1.0);", nullptr, "unknown internal function texture with 3 arguments\n" },
			{ ShaderType::TypeVertex, "gl_Position = textureProjOffset(s, vec3(0.5), ivec2(1), 2.0);", nullptr, "unknown internal function textureProjOffset with 4 arguments\n" },
			{ ShaderType::TypeCompute, "vec4 texel; int code = sparseTexture(s, vec2(0.5), 1.0, texel);", nullptr, "unknown internal function sparseTexture with 4 arguments\n" },
		};
		for(const Case &c : cases) {
			std::string header = declarations;
			// The stage's layout goes in front of the shared declarations. The vertex stage needs
			// none, and the geometry rows emit a single vertex at most, which max_vertices = 1
			// allows.
			if(c.type == ShaderType::TypeCompute) header = "layout(local_size_x = 8) in;\n" + header;
			else if(c.type == ShaderType::TypeGeometry) header = "layout(points) in;\nlayout(points, max_vertices = 1) out;\n" + header;
			std::string src = header + "void main() {\n" + c.body + "\n}\n";
			SCOPED_TRACE(c.body);
			Result result = compile(c.type, src.c_str(), Compiler::OptionDebug);
			if(c.error) {
				EXPECT_FALSE(result.status);
				// The bias forms are reported as an unknown function with that many arguments, so
				// the count in the message must include the sampler and, in the sparse form, the
				// texel.
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
#if NORVANE_TEST_SPIRV_TOOLS
			std::string text = disassembly(result.words);
			EXPECT_TRUE(holds(text, c.fragment)) << c.fragment << "\n" << text;
#endif
		}
	}

	// The functions tied to ray tracing, ray queries, mesh and task shaders. The declarations
	// differ by feature rather than by stage, so each row brings its own header instead of using
	// source().
	TEST(CompilerInternal, StageFunctions) {
		// The locations are what the calls refer to: the last argument of traceRayEXT picks the
		// payload at location 0, and that of executeCallableEXT picks the data at location 1. A
		// trace with 3 finds no payload and is refused.
		const char *const tracing = "#extension GL_EXT_ray_tracing : require\n"
			"layout(set = 0, binding = 0) uniform accelerationStructureEXT tlas;\n"
			"layout(location = 0) rayPayloadEXT vec4 payload;\nlayout(location = 1) callableDataEXT float data;\n";
		// Shared by the hit and the intersection rows. The attributes are read by the first, while
		// reportIntersectionEXT in the second takes just a distance and a kind.
		const char *const hit = "#extension GL_EXT_ray_tracing : require\nlayout(set = 0, binding = 0) uniform accelerationStructureEXT tlas;\n"
			"hitAttributeEXT vec2 attributes;\n";
		// The block has no instance name, so the bodies write t and k directly. Storing the
		// results there gives each query value a use with a known type, float for t and uint for
		// k.
		const char *const query = "#extension GL_EXT_ray_query : require\nlayout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) uniform accelerationStructureEXT tlas;\nlayout(set = 0, binding = 1, std430) buffer B { float t; uint k; };\n";
		// The flags, mask and indices are written as signed literals, and the instruction must
		// carry them as unsigned constants: 0xff arrives as %uint_255.
		const char *const trace = "traceRayEXT(tlas, 0, 0xff, 0, 0, 0, vec3(0.0), 0.5, vec3(0.0, 0.0, 1.0), 100.0, 0);";
		// Here the header is part of the row, since two stages share one header and one stage
		// appears with different ones.
		struct Stage {
			ShaderType::Type type;
			const char *header;
			const char *body;
			const char *fragment;
			const char *error;
		};
		// The committed argument of a query must be a constant: true becomes %int_1 and false
		// %int_0, while the variable c is refused. In the mesh row the int v is converted by a
		// bitcast, and the literal 1 becomes an unsigned constant without one. The task row
		// declares two payloads and writes the later one, so the instruction must name %first, the
		// payload in use, and not simply the one declared earliest.
		const Stage cases[] = {
			{ ShaderType::TypeRayGen, tracing, trace, "OpTraceRayKHR %\\w+ %uint_0 %uint_255 %uint_0 %uint_0 %uint_0 %\\w+ %float_0_5 %\\w+ %float_100 %payload\\n", nullptr },
			{ ShaderType::TypeRayGen, tracing, "traceRayEXT(tlas, 0, 0xff, 0, 0, 0, vec3(0.0), 0.5, vec3(1.0), 100.0, 3);", nullptr, "unknown reference for traceRayEXT\n" },
			// any-hit shaders trace no rays: their payload is refused where it is declared
			{ ShaderType::TypeFirstHit, tracing, trace, nullptr, "unexpected \"rayPayloadEXT\"\n" },
			{ ShaderType::TypeRayGen, tracing, "executeCallableEXT(2, 1);", "OpExecuteCallableKHR %uint_2 %data\\n", nullptr },
			{ ShaderType::TypeFirstHit, hit, "if(attributes.x > 0.5) ignoreIntersectionEXT(); terminateRayEXT();", "OpIgnoreIntersectionKHR\\n ~ OpTerminateRayKHR\\n", nullptr },
			{ ShaderType::TypeIntersection, hit, "bool accepted = reportIntersectionEXT(1.0, 0u);", "OpReportIntersectionKHR %bool %float_1 %uint_0\\n", nullptr },
			{ ShaderType::TypeRayGen, tracing, "reportIntersectionEXT(1.0, 0u);", nullptr, "unknown internal function reportIntersectionEXT with 2 arguments\n" },
			{ ShaderType::TypeCompute, query,
				"rayQueryEXT q;\nrayQueryInitializeEXT(q, tlas, 0u, 0xffu, vec3(0.0), 0.0, vec3(1.0), 10.0);\nwhile(rayQueryProceedEXT(q)) {}\n"
				"t = rayQueryGetIntersectionTEXT(q, true) + rayQueryGetRayTMinEXT(q);\nk = rayQueryGetIntersectionTypeEXT(q, false);",
				"OpCapability RayQueryKHR ~ OpRayQueryInitializeKHR %q %\\w+ %uint_0 %uint_255 ~ OpRayQueryProceedKHR %bool %q\\n ~ OpRayQueryGetIntersectionTKHR %float %q %int_1\\n ~ "
				"OpRayQueryGetRayTMinKHR %float %q\\n ~ OpRayQueryGetIntersectionTypeKHR %uint %q %int_0\\n", nullptr },
			{ ShaderType::TypeCompute, query, "rayQueryEXT q;\nbool c = t > 0.0;\nt = rayQueryGetIntersectionTEXT(q, c);", nullptr, "invalid committed argument of rayQueryGetIntersectionTEXT function\n" },
			{ ShaderType::TypeCompute, query, "rayQueryEXT q;\nt = rayQueryGetIntersectionTEXT(q);", nullptr, "unknown internal function rayQueryGetIntersectionTEXT with 1 arguments\n" },
			{ ShaderType::TypeCompute, query, "rayQueryTerminateEXT(t);", nullptr, "unknown internal function rayQueryTerminateEXT with 1 arguments\n" },
			{ ShaderType::TypeMesh, "layout(local_size_x = 1) in;\nlayout(triangles, max_vertices = 3, max_primitives = 1) out;\n", "int v = 3;\nSetMeshOutputsEXT(v, 1);",
				"OpBitcast %uint ~ OpSetMeshOutputsEXT %\\w+ %uint_1\\n", nullptr },
			{ ShaderType::TypeTask, "layout(local_size_x = 1) in;\ntaskPayloadSharedEXT uint second;\ntaskPayloadSharedEXT uint first;\n", "first = 1u;\nEmitMeshTasksEXT(1, 2u, 1);",
				"OpEmitMeshTasksEXT %uint_1 %uint_2 %uint_1 %first\\n", nullptr },
			{ ShaderType::TypeCompute, "layout(local_size_x = 1) in;\n", "EmitMeshTasksEXT(1, 1, 1);", nullptr, "unknown internal function EmitMeshTasksEXT with 3 arguments\n" },
		};
		for(const Stage &c : cases) {
			// The header ends in a line break, which the extension directives rely on: text added
			// without one would run into the declaration of main.
			std::string src = std::string(c.header) + "void main() {\n" + c.body + "\n}\n";
			SCOPED_TRACE(c.body);
			Result result = compile(c.type, src.c_str(), Compiler::OptionDebug);
			if(c.error) {
				EXPECT_FALSE(result.status);
				EXPECT_EQ(result.log, std::string("Compiler::compileGLSL(): ") + c.error);
				// The offset is checked for refused rows, where a caller would use it to find the
				// place of the error.
				EXPECT_LE(result.offset, src.size());
				continue;
			}
			ASSERT_TRUE(result.status) << result.log;
			expectValid(result.words, src.c_str());
#if NORVANE_TEST_SPIRV_TOOLS
			std::string text = disassembly(result.words);
			EXPECT_TRUE(holds(text, c.fragment)) << c.fragment << "\n" << text;
#endif
		}
	}

	TEST(CompilerInternal, CooperativeMatrices) {
		// no validator knows the instructions: their words are checked
		const std::string header = "#extension GL_KHR_cooperative_matrix : require\n#extension GL_EXT_shader_explicit_arithmetic_types : require\n"
			"layout(local_size_x = 32) in;\nlayout(set = 0, binding = 0, std430) buffer Data { float16_t values[]; };\n"
			"layout(set = 0, binding = 1, std430) buffer Out { float results[]; };\n";
		// Hides the function source() in this test. The sizes of a and b are fixed at 16 by 8 and
		// 8 by 16, so their product is 16 by 16, and the two parameters give the size of c. Any
		// other size makes the same program fail in coopMatMulAdd.
		auto source = [&](const char *c_rows, const char *c_columns) {
			return header + "void main() {\n"
				"coopmat<float16_t, gl_ScopeSubgroup, 16, 8, gl_MatrixUseA> a;\ncoopmat<float16_t, gl_ScopeSubgroup, 8, 16, gl_MatrixUseB> b;\n"
				"coopmat<float, gl_ScopeSubgroup, " + c_rows + ", " + c_columns + ", gl_MatrixUseAccumulator> c;\n"
				"coopMatLoad(a, values, 0, 16u, gl_CooperativeMatrixLayoutRowMajor);\ncoopMatLoad(b, values, 128, 16u, 0);\n"
				"c = coopMatMulAdd(a, b, c);\ncoopMatStore(c, results, 0, 16u, 0);\n}\n";
		};
		std::string src = source("16", "16");
		Result result = compile(Compute, src.c_str(), Compiler::OptionDebug);
		ASSERT_TRUE(result.status) << result.log;
		// The instructions are looked up by their opcode numbers. Two loads are expected, for a
		// and b, with one product and one store for c.
		std::vector<Instruction> loads = find(result.words, 4457), stores = find(result.words, 4458), products = find(result.words, 4459);
		ASSERT_EQ(loads.size(), 2u);
		ASSERT_EQ(stores.size(), 1u);
		ASSERT_EQ(products.size(), 1u);
		// result type, id, pointer, layout, stride; then the id stored into the matrix
		EXPECT_EQ(loads[0].operands.size(), 5u);
		// The load yields a value and not a write to the variable, so a separate store has to put
		// it into a. In the load, operand 0 is the type and operand 1 the result id; in OpStore,
		// operand 0 is the pointer and operand 1 the value. The flag gathers over all stores
		// because their order is not part of the test. Looking up a by name needs the debug option
		// given above.
		bool stored = false;
		for(const Instruction &store : find(result.words, SpvOpStore)) stored |= (store.operands[1] == loads[0].operands[1] && store.operands[0] == named(result.words, "a"));
		EXPECT_TRUE(stored);
		// the product: c's type, id, a, b, c and no operand mask
		EXPECT_EQ(products[0].operands.size(), 5u);
		// A store has no result, so it lacks the type and the id of a load: pointer, matrix,
		// layout and stride are left.
		EXPECT_EQ(stores[0].operands.size(), 4u);

		// The first two rows vary the size of c. With 16 by 8 its columns differ from the 16 of b,
		// and the message gives the expected 16 and the found 8; with 8 by 16 its rows differ from
		// the 16 of a. The other rows bring a body of their own, and their sizes are then not
		// used.
		const struct { const char *rows; const char *columns; const char *body; const char *error; } errors[] = {
			{ "16", "8", nullptr, "invalid bc size 16 8\n" },
			{ "8", "16", nullptr, "invalid ac size 16 8\n" },
			{ "16", "16", "float x = 1.0;\nx = coopMatMulAdd(x, x, x);", "invalid arguments for coopMatMulAdd\n" },
			{ "16", "16", "coopmat<float, gl_ScopeSubgroup, 16, 16, gl_MatrixUseAccumulator> d;\ncoopMatLoad(d, values, 0, 16u, 0, 1);", "too many arguments for coopMatLoad\n" },
		};
		for(const auto &e : errors) {
			// A null body selects the full program with the sizes of the row; otherwise the body
			// is placed after the same header, so values and results stay available to it.
			std::string text = (e.body) ? header + "void main() {\n" + e.body + "\n}\n" : source(e.rows, e.columns);
			SCOPED_TRACE(e.error);
			// Compiled without the debug option, as no names are looked up in a refused module.
			Result failed = compile(Compute, text.c_str());
			EXPECT_FALSE(failed.status);
			EXPECT_EQ(failed.log, std::string("Compiler::compileGLSL(): ") + e.error);
			EXPECT_LE(failed.offset, text.size());
		}
	}

	TEST(CompilerInternal, Names) {
		// The compiler is kept in the test and passed to compile(), so that its function tables
		// can be read after the run. An empty main is enough, since the tables do not depend on
		// calls in the source.
		Compiler compiler;
		Result result = compile(compiler, Compute, "layout(local_size_x = 1) in;\nvoid main() {}\n");
		ASSERT_TRUE(result.status) << result.log;
		// An exact count, so adding or removing a built-in function needs a change here. It
		// catches a name lost from the set even where no row above calls it.
		EXPECT_EQ(compiler.internal_functions.size(), 238u);
		uint32_t arithmetic = 0;
		// Builds the names from their parts: the empty infix with Add gives subgroupAdd,
		// PartitionedInclusive with Xor gives subgroupPartitionedInclusiveXor. Seven infixes times
		// seven operations are the 49 names expected below.
		for(const char *infix : { "", "Inclusive", "Exclusive", "Clustered", "Partitioned", "PartitionedInclusive", "PartitionedExclusive" }) {
			for(const char *operation : { "Add", "Mul", "Min", "Max", "And", "Or", "Xor" }) {
				std::string name = std::string("subgroup") + infix + operation;
				// Missing names are only left out of the sum, so a failure shows how many are
				// absent but not which.
				arithmetic += compiler.internal_functions.find(name.c_str()) ? 1 : 0;
			}
		}
		EXPECT_EQ(arithmetic, 49u);
		// none of them is also a function of the extended set
		for(auto it = compiler.internal_functions.begin(); it; ++it) EXPECT_FALSE(compiler.external_functions.find(*it)) << *it;
	}

	TEST(CompilerInternal, Nesting) {
		// calls nested beyond the limit fail with one line, not a crash
		std::string value = "buf.count";
		// Each round wraps the value once more and adds 10 characters, so the expression ends at
		// about 100 KB. bitCount takes the uint buffer value as well as the int it returns, so the
		// types stay valid at each level and the depth is the one reason to refuse it.
		for(uint32_t i = 0; i < 10000; i++) value = "bitCount(" + value + ")";
		std::string src = std::string(compute_header) + "void main() {\nbuf.ival = " + value + ";\n}\n";
		Result result = compile(Compute, src.c_str());
		EXPECT_FALSE(result.status);
		// Counts line breaks instead of comparing the text: however many calls are open when the
		// limit is hit, the error must be logged once and not again by each of them on the way
		// out.
		EXPECT_EQ(std::count(result.log.begin(), result.log.end(), '\n'), 1) << result.log;
		EXPECT_LE(result.offset, src.size());
	}

	// blocks indexed without uniformity through an array of no size: the
	// runtime descriptor array and one line of their common extension
	TEST(CompilerInternal, NonUniformBlockArray) {
		// The source brings its own version and extension lines. Two things meet in one access:
		// the array of blocks has no size, and its index is marked as not uniform. The result is a
		// plain colour output, so nothing else in the shader asks for these features.
		const char *src =
			"#version 450\n#extension GL_EXT_nonuniform_qualifier : require\n"
			"layout(location = 0) flat in int index;\nlayout(location = 0) out vec4 color;\n"
			"layout(set = 0, binding = 0) uniform Block { vec4 v; } blocks[];\n"
			"void main() {\n\tcolor = blocks[nonuniformEXT(index)].v;\n}\n";
		Result result = compile(ShaderType::TypeFragment, src);
		ASSERT_TRUE(result.status) << result.log;
		expectValid(result.words, src);
		// Counted rather than just searched for, so that a line written twice fails the test like
		// a missing one. Both the unsized array and the non-uniform index call for the same
		// extension, which makes a repeated line the likely mistake.
		uint32_t runtime = 0, extensions = 0;
		// The capability is the single operand of its instruction and can be compared as a number.
		for(const Instruction &instruction : find(result.words, SpvOpCapability)) runtime += (instruction.operands[0] == SpvCapabilityRuntimeDescriptorArray);
		// The extension name is a string packed into the words of the instruction, so it is read
		// back from operand 0 before the comparison.
		for(const Instruction &instruction : find(result.words, SpvOpExtension)) extensions += (instruction.string(0) == "SPV_EXT_descriptor_indexing");
		EXPECT_EQ(runtime, 1u);
		EXPECT_EQ(extensions, 1u);
	}

} // namespace
