// The harness's compute kernels, built by our compiler, through the GL
// translators on the GL driver (llvmpipe in CI): GL_SPV and GLSL_GL on GL
// 4.5, GLSL_GLES on GLES 3.2. The block read back must equal, word for word,
// the same module's on the Vulkan CPU driver (the float kernels too: llvmpipe
// rounds as lavapipe does).
#include <cstdio>
#include <cstring>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#if NORVANE_TEST_EGL && NORVANE_TEST_VULKAN

#include <format/shader/PelkShaderSpirv.h>

#include "../foundation/CompilerTest.h"
#include "GLRun.h"
#include "SpirvKernels.h"
#include "SpirvRun.h"

namespace {

	using Pelk::ShaderType;
	using Bytes = std::vector<uint8_t>;

	// One test parameter. The api picks the context, but two rows share the GL one, so the code
	// below tells SPIR-V from GLSL by comparing the name.
	struct Format {
		// Serves as translator key, as key into the unwritten table and as test name suffix, so it
		// may hold only letters, digits and underscores.
		const char *name;
		NorvaneTestGL::API api;
	};

	const Format formats[] = {
		{ "GL_SPV", NorvaneTestGL::API::GL },
		{ "GLSL_GL", NorvaneTestGL::API::GL },
		{ "GLSL_GLES", NorvaneTestGL::API::GLES },
	};

	// kernels of the harness the GL runs leave out, and why
	const struct { const char *kernel; const char *reason; } vulkan_only[] = {
		{ "buffer references", "buffer device addresses are Vulkan's" },
		{ "sampling", "the GL runner binds no textures to a dispatch" },
		{ "implicit levels outside fragment shaders", "the GL runner binds no textures to a dispatch" },
		{ "storage images", "the GL runner binds no images to a dispatch" },
	};

	// kernels outside what a GLSL writer writes, and why
	const struct { const char *kernel; const char *format; const char *reason; } unwritten[] = {
		{ "64-bit integers", "GLSL_GL", "its shift by a 64-bit count, which Mesa's GLSL refuses" },
		{ "subgroup vote and ballot", "GLSL_GL", "the GLSL writers have subgroup arithmetic only" },
		{ "subgroup shuffles and quads", "GLSL_GL", "the GLSL writers have subgroup arithmetic only" },
		{ "subgroup arithmetic", "GLSL_GL", "its bitwise and vote operations: the GLSL writers have sums, products, minima and maxima only" },
	};

	// Under std430 the int arrays are packed: a takes words 0 to 63, b 64 to 127 and r 128 to 191.
	// A mismatch that compare reports at word 130 is therefore r[2]. With a local size of 64, one
	// group reaches each index once.
	const char *const block = "#version 450\nlayout(local_size_x = 64) in;\n"
		"layout(set = 0, binding = 0, std430) buffer Data { int a[64]; int b[64]; int r[64]; };\n";

	// texts the GL translators once wrote wrong, each a kernel over the default block
	const SpirvKernels::Kernel mended[] = {
		{ "a local stored and read in two branches only", std::string(block) + R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int t;
	if(a[i] > 0) {
		t = a[i] * 2;
		r[i] = t;
	} else if(b[i] > 0) {
		t = b[i];
		r[i] = t + 1;
	} else {
		r[i] = -1;
	}
}
)", 1, 0, nullptr },
		{ "a loop counter read after the loop", std::string(block) + R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	int s = 0;
	int k;
	for(k = 0; k < int(i % 7u); k++) s += a[k];
	r[i] = s * 100 + k;
}
)", 1, 0, nullptr },
		{ "nan and infinity tests", std::string(block) + R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint bits = ((a[i] & 1) != 0) ? 0x7f800000u | uint(b[i] & 3) : ((a[i] & 2) != 0) ? 0xff800000u : 0x3f800000u + uint(i);
	float x = uintBitsToFloat(bits);
	r[i] = (isnan(x) ? 1 : 0) + (isinf(x) ? 2 : 0) + (any(isnan(vec2(x, 1.0))) ? 4 : 0) + (any(isinf(vec2(1.0, x))) ? 8 : 0);
}
)", 1, 0, nullptr },
		{ "bit counts in wider arithmetic", std::string(block) + R"(
void main() {
	uint i = gl_GlobalInvocationID.x;
	uint x = uint(a[i] + 50) * 0x01010101u + i;
	uint c = uint(bitCount(x)) - 40u;
	int l = findLSB(x) - 70000;
	int m = findMSB(int(x)) * 65536 + findMSB(x);
	r[i] = int(c ^ uint(l)) + m;
}
)", 1, 0, nullptr },
	};

	// The reason must come in empty: the result is read from it, so text left by an earlier check
	// would count as a match.
	bool is_vulkan_only(const SpirvKernels::Kernel &kernel, std::string &reason) {
		for(const auto &entry : vulkan_only) {
			if(strcmp(entry.kernel, kernel.name) == 0) reason = entry.reason;
		}
		return !reason.empty();
	}

	// Needs both names to match and, like is_vulkan_only, an empty reason on entry. The table has
	// GLSL_GL rows only; on GLES, get_missing already turns away sources that mention subgroup or
	// int64.
	bool is_unwritten(const SpirvKernels::Kernel &kernel, const char *format, std::string &reason) {
		for(const auto &entry : unwritten) {
			if(strcmp(entry.kernel, kernel.name) == 0 && strcmp(entry.format, format) == 0) reason = entry.reason;
		}
		return !reason.empty();
	}

	/// What the context lacks for the kernel's module through a format, empty when it runs.
	std::string get_missing(GLRun::Runner &runner, const Format &format, const SpirvKernels::Kernel &kernel) {
		bool es = (format.api == NorvaneTestGL::API::GLES);
		if(strcmp(format.name, "GL_SPV") == 0 && !runner.hasSpirv()) return "ARB_gl_spirv";
		// These are plain text searches of the source, so an extension directive or a comment
		// holding the word counts as use too.
		if(kernel.src.find("subgroup") != std::string::npos) {
			// the GLSL writers read subgroups through the ballot extension, SPIR-V through the Khronos one
			const char *extension = (strcmp(format.name, "GL_SPV") == 0) ? "GL_KHR_shader_subgroup" : "GL_ARB_shader_ballot";
			// GLES is refused here without asking the context, so a subgroup kernel never reaches
			// the GLES translator.
			if(es || !runner.hasExtension(extension)) return extension;
		}
		// The search for int64 also finds uint64_t, as the one for int16_t below finds uint16_t.
		if(kernel.src.find("int64") != std::string::npos && (es || !runner.hasExtension("GL_ARB_gpu_shader_int64"))) return "GL_ARB_gpu_shader_int64";
		if(kernel.src.find("int16_t") != std::string::npos && !runner.hasExtension("GL_AMD_gpu_shader_int16")) return "GL_AMD_gpu_shader_int16";
		// the GLSL writers spell 16-bit floats through the half-float extension
		if(kernel.src.find("float16_t") != std::string::npos && strcmp(format.name, "GL_SPV") != 0 && !runner.hasExtension("GL_AMD_gpu_shader_half_float")) return "GL_AMD_gpu_shader_half_float";
		return "";
	}

	/// The kernel's block before and after one dispatch on the Vulkan driver.
	bool run_vulkan(SpirvRun::Device &device, const SpirvKernels::Kernel &kernel, const std::vector<uint32_t> &words, Bytes &input, Bytes &output, std::string &error) {
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(words, &error);
		if(program == nullptr) return false;
		std::unique_ptr<SpirvRun::Buffer> block = program->createBlock(kernel.elements, &error);
		if(block == nullptr) return false;
		SpirvRun::Buffer &buffer = *block;
		SpirvKernels::fill(kernel, buffer);
		// Taken after the fill and before the dispatch, which works on this same buffer. Copied
		// later, it would hand the GL run results instead of the starting data.
		input = buffer.getData();
		if(!program->dispatch({ &buffer }, kernel.groups, 1, 1, &error)) return false;
		output = buffer.getData();
		return true;
	}

	/// The module through the format, on the context: the block after one dispatch, or what went wrong.
	std::string run_gl(GLRun::Runner &runner, const char *format, const SpirvKernels::Kernel &kernel, const std::vector<uint32_t> &words, const Bytes &input, Bytes &output, std::string &text) {
		Pelk::ShaderSpirv *spirv = Pelk::ShaderSpirv::get(format);
		if(spirv == nullptr) return std::string("no translator ") + format;
		// Must exist before load, to catch what the translator logs while it works.
		NorvaneTest::LogLines log;
		Pelk::Array<uint32_t> array;
		array.copy(words.data(), (uint32_t)words.size());
		GLRun::Stage stage;
		stage.type = ShaderType::TypeCompute;
		bool loaded = spirv->load(array);
		// The words are copied out because the translator is deleted just below. Only one of words
		// and text gets filled, and the validation further down relies on words being empty for
		// GLSL.
		if(loaded && strcmp(format, "GL_SPV") == 0) stage.words.assign(spirv->getOpcodes().get(), spirv->getOpcodes().get() + spirv->getOpcodes().size());
		else if(loaded) stage.text = spirv->getSource().get();
		delete spirv;
		// Handed out before the first failure return, so that check_kernel can print the GLSL with
		// whatever goes wrong. It stays empty for GL_SPV.
		text = stage.text;
		// A logged line fails the kernel even when load returned true.
		if(!loaded || !log.text().empty()) return "translation: " + log.text();
#if NORVANE_TEST_SPIRV_TOOLS
		std::string message;
		if(!stage.words.empty() && !NorvaneTest::spirvCheckGL(stage.words.data(), stage.words.size(), &message)) return message;
#endif
		std::string error;
		uint32_t program = runner.build({ stage }, &error);
		if(program == 0) return error + stage.text;
		// Starts from the bytes the Vulkan run started from, so the two results can be compared.
		std::vector<GLRun::Buffer> buffers = { { 0, false, input } };
		bool dispatched = runner.dispatch(program, buffers, kernel.groups, 1, 1, &error);
		// Destroyed before the dispatch result is looked at, so the failure path releases the
		// program too.
		runner.destroy(program);
		if(!dispatched) return error;
		output = buffers[0].data;
		return "";
	}

	/// The first word that differs, empty when the blocks agree.
	std::string compare(const Bytes &expected, const Bytes &seen) {
		// Equal sizes are settled first, since the loop bounds its reads of both blocks by the
		// expected size alone.
		if(expected.size() != seen.size()) return "sizes " + std::to_string(expected.size()) + " and " + std::to_string(seen.size());
		for(size_t i = 0; i + 4 <= expected.size(); i += 4) {
			uint32_t a, b;
			// Copied out because a byte vector may not be read through a uint32_t pointer under
			// the aliasing rules.
			memcpy(&a, &expected[i], 4);
			memcpy(&b, &seen[i], 4);
			// Bits are compared, not values: 0.0 and -0.0 differ, while two NaNs with the same
			// bits agree.
			if(a == b) continue;
			char text[64];
			// The seen word is printed first, then the expected one. With a 20-digit index the
			// text takes 59 characters and its terminator, within the 64.
			snprintf(text, sizeof(text), "word %zu: 0x%08x instead of 0x%08x", i / 4, b, a);
			return text;
		}
		return "";
	}

	// A failed ASSERT leaves only this function, so the calling loop goes on to the next kernel.
	void check_kernel(SpirvRun::Device &device, GLRun::Runner &runner, const Format &format, const SpirvKernels::Kernel &kernel) {
		SCOPED_TRACE(kernel.name);
		std::string reason = get_missing(runner, format, kernel);
		// The order matters: the short circuit calls each table check only while the reason is
		// still empty, and the first reason found is the one printed.
		if(!reason.empty() || is_vulkan_only(kernel, reason) || is_unwritten(kernel, format.name, reason)) {
			// Printed rather than raised with GTEST_SKIP, which would mark the whole test skipped
			// although other kernels ran.
			printf("%s through %s: not run, %s\n", kernel.name, format.name, reason.c_str());
			return;
		}
		// Compiled once, and both drivers get these same words, so a difference comes from the
		// translation or the drivers and not from two builds.
		CompilerTest::Result result = CompilerTest::compile(ShaderType::TypeCompute, kernel.src.c_str());
		ASSERT_TRUE(result.status) << result.log << " at " << result.offset;
		Bytes input, expected, seen;
		std::string error;
		ASSERT_TRUE(run_vulkan(device, kernel, result.words, input, expected, error)) << error;
		std::string text;
		error = run_gl(runner, format.name, kernel, result.words, input, seen, text);
		// Compared only after a clean GL run, as seen is still empty when run_gl fails.
		if(error.empty()) error = compare(expected, seen);
		EXPECT_EQ(error, "") << kernel.name << " through " << format.name << "\n" << text;
	}

	class SpirvGLKernels : public testing::TestWithParam<Format> {};

	TEST_P(SpirvGLKernels, AsOnVulkan) {
		SPIRV_RUN_DEVICE();
		GLRun::Runner *runner = GLRun::Runner::get(GetParam().api);
		if(runner == nullptr) GTEST_SKIP() << "no EGL device";
		for(const SpirvKernels::Kernel &kernel : SpirvKernels::getKernels()) {
			// Filters by the Vulkan device's subgroup operations, since the expected block comes
			// from there; get_missing then asks the GL side.
			if(SpirvKernels::runs(kernel, device->getSubgroupOperations())) check_kernel(*device, *runner, GetParam(), kernel);
		}
	}

	// These kernels carry no expected values either: check_kernel takes them from the Vulkan run.
	TEST_P(SpirvGLKernels, MendedTexts) {
		SPIRV_RUN_DEVICE();
		GLRun::Runner *runner = GLRun::Runner::get(GetParam().api);
		if(runner == nullptr) GTEST_SKIP() << "no EGL device";
		for(const SpirvKernels::Kernel &kernel : mended) check_kernel(*device, *runner, GetParam(), kernel);
	}

	// The suffix is the format's name, giving tests such as
	// Formats/SpirvGLKernels.AsOnVulkan/GLSL_GL, which a filter can pick out.
	INSTANTIATE_TEST_SUITE_P(Formats, SpirvGLKernels, testing::ValuesIn(formats), [](const testing::TestParamInfo<Format> &info) { return std::string(info.param.name); });

} // namespace

#endif
