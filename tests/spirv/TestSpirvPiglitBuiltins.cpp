// piglit's built-in function tests (all but the operator tests) built by our
// compiler reproduce their probes on the CPU driver: all of them in release,
// a fixed 50 spread over the list in the sanitizer builds (with the operator
// run's 100, 150 in all); NORVANE_PIGLIT_BUILTINS=<count> takes another. The
// tests our compiler does not build or builds differently are listed with the
// reason in piglit_builtins.txt and must still fail, so that a mended one is
// taken off the list.
#include <gtest/gtest.h>

#if NORVANE_TEST_VULKAN

#include <map>

#include <NorvaneTest.h>

#include "../foundation/CompilerTest.h"
#include "SpirvPiglit.h"

namespace {

	using Pelk::ShaderType;

	std::vector<std::string> piglit_builtin_names() {
		std::vector<std::string> names;
		for(const std::string &name : SpirvPiglit::getNames()) {
			if(name.find("/op-") == std::string::npos) names.push_back(name);
		}
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		size_t sample = 50;
#else
		size_t sample = names.size();
#endif
		if(const char *count = getenv("NORVANE_PIGLIT_BUILTINS")) sample = strtoul(count, nullptr, 10);
		if(sample == 0) return std::vector<std::string>();
		return SpirvPiglit::sample(names, sample);
	}

	TEST(SpirvPiglit, BuiltinsBuiltByCompiler) {
		std::vector<std::string> names = piglit_builtin_names();
		if(names.empty()) GTEST_SKIP() << "piglit's tests not fetched (scripts/setup.sh)";
		SPIRV_RUN_DEVICE();
		std::map<std::string, std::string> failures = SpirvPiglit::readList("tests/spirv/piglit_builtins.txt");
		Pelk::Compiler compiler;
		uint32_t passed = 0, failed = 0;
		for(const std::string &name : names) {
			SCOPED_TRACE(name);
			std::string source, probes, error;
			ASSERT_TRUE(SpirvPiglit::load(name, source, probes));
			CompilerTest::Result result = CompilerTest::compile(compiler, ShaderType::TypeCompute, source.c_str(), Pelk::Compiler::OptionDebug);
			bool status = result.status;
			error = result.log;
#if NORVANE_TEST_SPIRV_TOOLS
			if(status) {
				EXPECT_TRUE(NorvaneTest::spirvCheck(result.words.data(), result.words.size(), &error)) << error;
			}
#endif
			if(status) status = SpirvPiglit::run(*device, result.words, probes, &error);
			if(getenv("NORVANE_PIGLIT_REPORT")) printf("%s %s %s", status ? "pass" : "fail", name.c_str(), status ? "\n" : error.c_str());
			auto failure = failures.find(name);
			if(failure == failures.end()) {
				EXPECT_TRUE(status) << error;
			} else {
				EXPECT_FALSE(status) << "listed as failing (" << failure->second << ") but passes";
			}
			passed += status;
			failed += !status;
		}
		RecordProperty("passed", (int)passed);
		RecordProperty("failed", (int)failed);
	}

} // namespace

#endif
