// piglit's operator tests built by our compiler reproduce their probes on the
// CPU driver: all of them in release, a fixed 100 spread over the corpus in
// the AddressSanitizer build. The tests our compiler does not build or builds
// differently are listed with the reason in piglit_operators.txt, and must
// still fail, so that a mended one is taken off the list.
#include <gtest/gtest.h>

#if NORVANE_TEST_VULKAN

#include <map>

#include <NorvaneTest.h>

#include "../foundation/CompilerTest.h"
#include "SpirvPiglit.h"

namespace {

	using Pelk::ShaderType;

	// the operator tests; NORVANE_PIGLIT_OPERATORS=<count> takes another count
	std::vector<std::string> piglit_operator_names() {
		std::vector<std::string> names;
		for(const std::string &name : SpirvPiglit::getNames()) {
			if(name.find("/op-") != std::string::npos) names.push_back(name);
		}
#if defined(__SANITIZE_ADDRESS__)
		size_t sample = 100;
#else
		size_t sample = names.size();
#endif
		if(const char *count = getenv("NORVANE_PIGLIT_OPERATORS")) sample = strtoul(count, nullptr, 10);
		return SpirvPiglit::sample(names, sample);
	}

	TEST(SpirvPiglit, OperatorsBuiltByCompiler) {
		std::vector<std::string> names = piglit_operator_names();
		if(names.empty()) GTEST_SKIP() << "piglit's tests not fetched (scripts/setup.sh)";
		SPIRV_RUN_DEVICE();
		std::map<std::string, std::string> failures = SpirvPiglit::readList("tests/spirv/piglit_operators.txt");
		Pelk::Compiler compiler;
		uint32_t passed = 0;
		for(const std::string &name : names) {
			SCOPED_TRACE(name);
			std::string source, probes, error;
			ASSERT_TRUE(SpirvPiglit::load(name, source, probes));
			// the harness sets the uniforms by their names
			CompilerTest::Result result = CompilerTest::compile(compiler, ShaderType::TypeCompute, source.c_str(), Pelk::Compiler::OptionDebug);
			const std::vector<uint32_t> &words = result.words;
			bool status = result.status;
			error = result.log;
#if NORVANE_TEST_SPIRV_TOOLS
			// every module that compiles is valid, listed or not
			if(status) {
				EXPECT_TRUE(NorvaneTest::spirvCheck(words.data(), words.size(), &error)) << error;
			}
#endif
			if(status) status = SpirvPiglit::run(*device, words, probes, &error);
			auto failure = failures.find(name);
			if(failure == failures.end()) {
				EXPECT_TRUE(status) << error;
				passed += status;
			} else {
				EXPECT_FALSE(status) << "listed as failing (" << failure->second << ") but passes";
			}
		}
		RecordProperty("passed", (int)passed);
	}

} // namespace

#endif
