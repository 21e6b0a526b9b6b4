// The harness reproduces piglit's probes on glslang's modules, so that a later
// failure of the same tests is the compiler's: 200 tests spread over the corpus
// in release, 50 of them under the validation layer in the AddressSanitizer
// build. The tests the driver itself fails are listed with the reason in
// piglit_lavapipe.txt, and must still fail.
#include <gtest/gtest.h>

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG

#include <map>
#include <sstream>

#include <NorvaneTest.h>

#include "SpirvCheck.h"
#include "SpirvGlslang.h"
#include "SpirvPiglit.h"

namespace {

	using Pelk::ShaderType;

	// the tests of the sample, evenly spaced over the sorted index;
	// NORVANE_PIGLIT_SAMPLE=<count> takes another count (all of them when larger)
	std::vector<std::string> piglit_names() {
#if defined(__SANITIZE_ADDRESS__)
		size_t piglit_sample = 50;
#else
		size_t piglit_sample = 200;
#endif
		if(const char *count = getenv("NORVANE_PIGLIT_SAMPLE")) piglit_sample = strtoul(count, nullptr, 10);
		std::vector<std::string> names;
		// the operator tests run on our compiler's modules (TestSpirvPiglitOperators.cpp)
		for(const std::string &name : SpirvPiglit::getNames()) {
			if(name.find("/op-") == std::string::npos) names.push_back(name);
		}
		return SpirvPiglit::sample(names, piglit_sample);
	}

	TEST(SpirvPiglit, GlslangModules) {
		std::vector<std::string> names = piglit_names();
		if(names.empty()) GTEST_SKIP() << "piglit's tests not fetched (scripts/setup.sh)";
		SPIRV_RUN_DEVICE();
		std::map<std::string, std::string> failures = SpirvPiglit::readList("tests/spirv/piglit_lavapipe.txt");
		uint32_t passed = 0;
		for(const std::string &name : names) {
			SCOPED_TRACE(name);
			std::string source, probes, error;
			ASSERT_TRUE(SpirvPiglit::load(name, source, probes));
			std::vector<uint32_t> words = SpirvGlslang::compile(ShaderType::TypeCompute, source, &error);
			ASSERT_FALSE(words.empty()) << error;
#if NORVANE_TEST_SPIRV_TOOLS
			ASSERT_TRUE(NorvaneTest::spirvCheck(words.data(), words.size(), &error)) << error;
#endif
			bool status = SpirvPiglit::run(*device, words, probes, &error);
			auto failure = failures.find(name);
			if(failure == failures.end()) {
				EXPECT_TRUE(status) << error;
				passed += status;
			} else {
				EXPECT_FALSE(status) << "listed as failing on the driver (" << failure->second << ") but passes";
			}
		}
		RecordProperty("passed", (int)passed);
	}

	// the probes catch a wrong module
	TEST(SpirvPiglit, WrongModuleFails) {
		std::vector<std::string> names = SpirvPiglit::getNames();
		if(names.empty()) GTEST_SKIP() << "piglit's tests not fetched (scripts/setup.sh)";
		SPIRV_RUN_DEVICE();
		struct Case {
			const char *name;
			const char *from;
			const char *to;
		};
		const Case cases[] = {
			// the comparison inverted: every probe sees red
			{ "glsl-4.30/abs-ivec2", "result == expected", "result != expected" },
			// one pixel of two left to the clear colour
			{ "glsl-4.30/sin-vec3", "tex_pixels[coord.y * 2 + coord.x]", "tex_pixels[0]" },
			// the 64-bit argument lost
			{ "arb_gpu_shader_int64/abs-i64vec2", "abs(arg0)", "abs(arg0 - arg0)" },
		};
		for(const Case &test : cases) {
			SCOPED_TRACE(test.name);
			std::string source, probes, error;
			ASSERT_TRUE(SpirvPiglit::load(test.name, source, probes));
			size_t at = source.find(test.from);
			ASSERT_NE(at, std::string::npos);
			std::vector<uint32_t> words = SpirvGlslang::compile(ShaderType::TypeCompute, source, &error);
			ASSERT_FALSE(words.empty()) << error;
			EXPECT_TRUE(SpirvPiglit::run(*device, words, probes, &error)) << error;
			source.replace(at, strlen(test.from), test.to);
			words = SpirvGlslang::compile(ShaderType::TypeCompute, source, &error);
			ASSERT_FALSE(words.empty()) << error;
			EXPECT_FALSE(SpirvPiglit::run(*device, words, probes, &error));
			EXPECT_NE(error.find("the pixel is "), std::string::npos) << error;
		}
	}

} // namespace

#endif
