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

} // namespace

#endif
