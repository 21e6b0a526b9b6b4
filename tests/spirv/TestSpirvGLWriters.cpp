// The GLSL writers' texts compute what their modules compute: kernels built
// by glslang and by our compiler run on the Vulkan CPU driver and, written by
// GLSL_GL and GLSL_GLES, on the GL driver (GL 4.5 and GLES 3.2), and the words
// of their block must be equal. A fragment shader of a Vulkan 1.3 module
// discards on the GL driver where the module does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#if NORVANE_TEST_EGL && NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG

#include <format/shader/PelkShaderSpirv.h>

#include "../foundation/CompilerTest.h"
#include "GLRun.h"
#include "SpirvGlslang.h"
#include "SpirvRun.h"

namespace {

	using Pelk::ShaderType;
	using Words = std::vector<uint32_t>;
	using Bytes = std::vector<uint8_t>;

	struct Writer {
		const char *format;
		NorvaneTestGL::API api;
	};
	const Writer writers[] = { { "GLSL_GL", NorvaneTestGL::API::GL }, { "GLSL_GLES", NorvaneTestGL::API::GLES } };

	/// The text of a writer for the words, with the Error lines logged on the way.
	std::string translate(const char *format, const Words &words, std::string &errors) {
		NorvaneTest::LogLines log;
		std::string ret;
		if(Pelk::ShaderSpirv *spirv = Pelk::ShaderSpirv::get(format)) {
			Pelk::Array<uint32_t> array;
			array.copy(words.data(), (uint32_t)words.size());
			if(spirv->load(array)) ret = spirv->getSource().get();
			delete spirv;
		}
		errors = log.text();
		return ret;
	}

	TEST(SpirvGLWriters, TerminateInvocationIsDiscard) {
		[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks;
		// the left half is discarded by a module for Vulkan 1.3 (OpTerminateInvocation)
		const char *vertex = "#version 450\nlayout(location = 0) out vec2 uv;\n"
			"void main() { uv = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2); gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0); }\n";
		const char *fragment = "#version 450\nlayout(location = 0) in vec2 uv;\nlayout(location = 0) out vec4 color;\n"
			"void main() { if(uv.x < 0.5) discard; color = vec4(1.0, 0.5, 0.25, 1.0); }\n";
		std::string error;
		Words modules[2] = { SpirvGlslang::compileVulkan13(ShaderType::TypeVertex, vertex, &error), SpirvGlslang::compileVulkan13(ShaderType::TypeFragment, fragment, &error) };
		ASSERT_FALSE(modules[0].empty() || modules[1].empty()) << error;
		bool terminates = false;
		for(size_t i = 5; i < modules[1].size() && modules[1][i] >> 16; i += modules[1][i] >> 16) terminates = terminates || ((modules[1][i] & 0xffffu) == 4416);
		ASSERT_TRUE(terminates);
		for(const Writer &writer : writers) {
			SCOPED_TRACE(writer.format);
			GLRun::Runner *runner = GLRun::Runner::get(writer.api);
			if(runner == nullptr) GTEST_SKIP() << "no EGL device";
			std::vector<GLRun::Stage> stages(2);
			std::string texts;
			for(uint32_t i = 0; i < 2; i++) {
				std::string errors;
				stages[i].type = (i == 0) ? ShaderType::TypeVertex : ShaderType::TypeFragment;
				stages[i].text = translate(writer.format, modules[i], errors);
				EXPECT_EQ(errors, "");
				texts += stages[i].text;
			}
			EXPECT_NE(stages[1].text.find("{ discard; }"), std::string::npos) << stages[1].text;
			uint32_t program = runner->build(stages, &error);
			ASSERT_NE(program, 0u) << error << texts;
			Bytes pixels;
			ASSERT_TRUE(runner->draw(program, GLRun::Draw(), {}, pixels, &error)) << error;
			runner->destroy(program);
			// left of the middle cleared, right of it the colour
			const int expected[4] = { 255, 128, 64, 255 };
			uint32_t wrong = 0;
			for(uint32_t y = 0; y < GLRun::Size; y++) {
				for(uint32_t x = 0; x < GLRun::Size; x++) {
					const uint8_t *pixel = &pixels[(y * GLRun::Size + x) * 4];
					for(uint32_t c = 0; c < 4; c++) wrong += (std::abs((int)pixel[c] - ((x < GLRun::Size / 2) ? 0 : expected[c])) > 1);
				}
			}
			EXPECT_EQ(wrong, 0u) << texts;
		}
	}

	/// The block's start: word i holds the float 1 + 0.375 i, finite as a float and in a double.
	Bytes get_input(size_t size) {
		Bytes ret(size, 0);
		for(size_t i = 0; i + 4 <= size; i += 4) {
			float value = 1.0f + 0.375f * (float)(i / 4);
			memcpy(&ret[i], &value, 4);
		}
		return ret;
	}

	/// The block at binding 0 after one work group of the module on the Vulkan driver.
	bool run_vulkan(SpirvRun::Device &device, const Words &words, Bytes &data, std::string &error) {
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(words, &error);
		if(program == nullptr) return false;
		std::unique_ptr<SpirvRun::Buffer> block = program->createBlock(0, &error);
		if(block == nullptr) return false;
		SpirvRun::Buffer &buffer = *block;
		buffer.getData() = get_input(buffer.getData().size());
		if(!program->dispatch({ &buffer }, 1, 1, 1, &error)) return false;
		data = buffer.getData();
		return true;
	}

	/// The same block after one work group of a text on a GL context.
	bool run_gl(GLRun::Runner &runner, const std::string &text, size_t size, Bytes &data, std::string &error) {
		GLRun::Stage stage;
		stage.type = ShaderType::TypeCompute;
		stage.text = text;
		uint32_t program = runner.build({ stage }, &error);
		if(program == 0) return false;
		std::vector<GLRun::Buffer> buffers = { { 0, false, get_input(size) } };
		bool ret = runner.dispatch(program, buffers, 1, 1, 1, &error);
		runner.destroy(program);
		data = buffers[0].data;
		return ret;
	}

	std::string first_difference(const Bytes &reference, const Bytes &result) {
		if(reference.size() != result.size()) return "sizes " + std::to_string(reference.size()) + " and " + std::to_string(result.size());
		for(size_t i = 0; i + 4 <= reference.size(); i += 4) {
			uint32_t a, b;
			memcpy(&a, &reference[i], 4);
			memcpy(&b, &result[i], 4);
			char line[64];
			snprintf(line, sizeof(line), "word %zu: 0x%08x and 0x%08x", i / 4, a, b);
			if(a != b) return line;
		}
		return "";
	}

	/// A text to read in a failure, its start only when it is long.
	std::string shorten(const std::string &text) {
		return (text.size() > 4000) ? text.substr(0, 4000) + "..." : text;
	}

	struct Kernel {
		const char *name;
		std::string source;
		bool es = true;			// runs on GLES too (no doubles)
	};

	/// A compute kernel built by glslang and by our compiler: each module on the
	/// Vulkan driver against its texts on the GL contexts.
	void check_kernel(SpirvRun::Device &device, const Kernel &kernel) {
		SCOPED_TRACE(kernel.name);
		std::string error;
		Words glslang = SpirvGlslang::compile(ShaderType::TypeCompute, kernel.source, &error);
		ASSERT_FALSE(glslang.empty()) << error;
		CompilerTest::Result ours = CompilerTest::compile(ShaderType::TypeCompute, kernel.source.c_str());
		ASSERT_TRUE(ours.status) << ours.log;
		const std::pair<const char*, const Words*> modules[] = { { "glslang", &glslang }, { "ours", &ours.words } };
		for(const auto &[builder, words] : modules) {
			Bytes reference;
			ASSERT_TRUE(run_vulkan(device, *words, reference, error)) << builder << ": " << error;
			for(const Writer &writer : writers) {
				if(writer.api == NorvaneTestGL::API::GLES && !kernel.es) continue;
				GLRun::Runner *runner = GLRun::Runner::get(writer.api);
				ASSERT_NE(runner, nullptr);
				std::string errors, text = translate(writer.format, *words, errors);
				EXPECT_EQ(errors, "") << builder << " through " << writer.format;
				Bytes result;
				if(!run_gl(*runner, text, reference.size(), result, error)) {
					ADD_FAILURE() << builder << " through " << writer.format << ": " << error << "\n" << shorten(text);
					continue;
				}
				EXPECT_EQ(first_difference(reference, result), "") << builder << " through " << writer.format << "\n" << shorten(text);
			}
		}
	}

	/// The runners of both contexts and the Vulkan device, or a skipped test.
	#define GL_WRITERS_DRIVERS() \
		[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks; \
		SpirvRun::Device *device = SpirvRun::Device::get(); \
		if(device == nullptr) GTEST_SKIP() << "no Vulkan driver"; \
		if(GLRun::Runner::get(NorvaneTestGL::API::GL) == nullptr || GLRun::Runner::get(NorvaneTestGL::API::GLES) == nullptr) GTEST_SKIP() << "no EGL device";

	TEST(SpirvGLWriters, SwitchKeepsCaseOrder) {
		GL_WRITERS_DRIVERS();
		// a default between cases falls through into the next one, a case into the default
		const Kernel kernels[] = {
			{ "default between cases", R"(#version 450
layout(local_size_x = 8) in;
layout(std430, binding = 0) buffer Data { uint r[8]; };
void main() {
	uint i = gl_LocalInvocationID.x;
	uint v = 0u;
	switch(i) {
		case 0u: v += 1u; break;
		default: v += 100u;
		case 1u: v += 4u; break;
		case 2u: v += 8u;
		case 3u: v += 16u; break;
	}
	r[i] = v;
}
)" },
			{ "a case falling into the default", R"(#version 450
layout(local_size_x = 8) in;
layout(std430, binding = 0) buffer Data { int r[8]; };
void main() {
	int i = int(gl_LocalInvocationID.x) - 2;
	int v = 0;
	switch(i) {
		case -2: v = 3; break;
		case 1: v += 20;
		default: v += 300;
		case 4: v += 4000; break;
		case -1: v = 7;
	}
	r[i + 2] = v;
}
)" },
		};
		for(const Kernel &kernel : kernels) check_kernel(*device, kernel);
	}

	TEST(SpirvGLWriters, ConstantsReadBackExactly) {
		GL_WRITERS_DRIVERS();
		// floats of 8 and 9 digits below 10^-4, the limits, a subnormal, negative zero,
		// infinities; doubles that no float holds
		const Kernel kernels[] = {
			{ "floats", R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Data { float x; float f[15]; };
void main() {
	f[0] = 0.1; f[1] = 1.23456789e-6; f[2] = 9.87654321e-9; f[3] = 3.40282347e38; f[4] = 1.17549435e-38;
	f[5] = 1.0e-40; f[6] = -0.0; f[7] = 1.0 / 0.0; f[8] = -1.0 / 0.0; f[9] = x * 0.1;
	f[10] = x * 1.23456789e-6; f[11] = 16777216.0; f[12] = 0.333333343; f[13] = 65504.0; f[14] = 2.5e-5;
}
)" },
			{ "doubles", R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Data { double y; double d[7]; };
void main() {
	d[0] = y * 0.1lf; d[1] = 0.1lf; d[2] = 1.0e300lf; d[3] = 0.333333333333333315lf;
	d[4] = 2.2250738585072014e-308lf; d[5] = 1.0lf / 0.0lf; d[6] = -123456789.123456789lf;
}
)", false },
		};
		for(const Kernel &kernel : kernels) check_kernel(*device, kernel);
	}

	/// Swizzles of every width in a cycle that starts and ends with four components.
	std::string swizzle_chain(uint32_t count) {
		static const char *const cycle[] = { ".wzyx", ".yxz", ".zxy", ".yx", ".yxyx", ".zwxy" };
		std::string ret;
		for(uint32_t i = 0; i < count; i++) ret += cycle[i % 6];
		return ret;
	}

	TEST(SpirvGLWriters, SwizzleChainIsOne) {
		GL_WRITERS_DRIVERS();
		// 10^4 swizzles of one value are one swizzle: no Error line, quickly (glslang
		// folds them itself, our compiler writes one shuffle each)
		const uint32_t count = 10002;
		std::string chain = swizzle_chain(count);
		Kernel kernel = { "10002 swizzles", "#version 450\nlayout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer Data { vec4 v; uvec4 u; vec4 r; uvec4 s; };\n"
			"void main() { r = v" + chain + "; s = u" + chain + "; }\n" };
		check_kernel(*device, kernel);
		CompilerTest::Result ours = CompilerTest::compile(ShaderType::TypeCompute, kernel.source.c_str());
		ASSERT_TRUE(ours.status) << ours.log;
		uint32_t shuffles = 0;
		for(size_t i = 5; i < ours.words.size() && (ours.words[i] >> 16) != 0; i += ours.words[i] >> 16) shuffles += ((ours.words[i] & 0xffffu) == 79);
		EXPECT_GE(shuffles, 2 * count);
		for(const Writer &writer : writers) {
			auto start = std::chrono::steady_clock::now();
			std::string errors, text = translate(writer.format, ours.words, errors);
			double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			// about 0.1 s for both chains of 10^4 in the sanitizer build; the bound
			// only catches a walk of the whole chain per swizzle (seconds), not a
			// slower machine
			EXPECT_LT(seconds, 1.5) << writer.format;
			EXPECT_EQ(errors, "") << writer.format;
			EXPECT_LT(text.size(), 4000u) << writer.format;
		}
	}

} // namespace

#endif
