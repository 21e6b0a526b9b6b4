// glslang's own test shaders (fetched into build/fixtures/glslang-test by
// scripts/setup.sh): of the stage files glslang builds for Vulkan 1.3, ours
// builds every one that is not listed with its reason in glslang_tests.txt
// into a module that validates. A listed file that now passes must
// come off the list. Release takes every stage file, the sanitizer builds a
// fixed spread of 60; glslang's verdicts are kept in the build directory.
#include <gtest/gtest.h>

#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_VULKAN

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>


#include <NorvaneTest.h>

#include "../foundation/CompilerTest.h"
#include "SpirvGlslang.h"
#include "SpirvPiglit.h"
#include "SpirvReflect.h"

namespace {

	using Pelk::ShaderType;

	// the files glslang builds, from the build directory's record of an earlier
	// run over the same files or by glslang now
	std::vector<std::string> glslang_accepted(const std::string &directory, const std::vector<std::string> &files) {
		std::string header = "# glslang for Vulkan 1.3 over";
		for(const std::string &file : files) header += " " + file;
		const char *record = "glslang_tests_accepted.txt";
		std::vector<std::string> ret;
		{
			std::ifstream in(record);
			std::string line;
			if(std::getline(in, line) && line == header) {
				while(std::getline(in, line)) ret.push_back(line);
				return ret;
			}
		}
		for(const std::string &file : files) {
			std::string source = NorvaneTest::readFileText(directory + "/" + file);
			if(!SpirvGlslang::compileVulkan13(SpirvGlslang::getStage(file), source).empty()) ret.push_back(file);
		}
		std::ofstream out(record);
		out << header << "\n";
		for(const std::string &file : ret) out << file << "\n";
		return ret;
	}

	TEST(SpirvGlslangFiles, BuiltByCompiler) {
		std::string directory = NorvaneTest::sourcePath("build/fixtures/glslang-test");
		std::vector<std::string> files = SpirvGlslang::getTestFiles(directory);
		if(files.empty()) GTEST_SKIP() << "glslang's tests not fetched (scripts/setup.sh)";
		std::vector<std::string> accepted = glslang_accepted(directory, files);
		std::map<std::string, std::string> failures = SpirvPiglit::readList("tests/spirv/glslang_tests.txt");
		Pelk::Compiler compiler;
		uint32_t passed = 0, failed = 0;
		for(const std::string &file : accepted) {
			SCOPED_TRACE(file);
			std::string source = NorvaneTest::readFileText(directory + "/" + file);
			CompilerTest::Result result = CompilerTest::compile(compiler, SpirvGlslang::getStage(file), source.c_str(), Pelk::Compiler::DefaultOptions);
			std::string error = result.log.substr(0, result.log.find('\n'));
			bool status = result.status;
#if NORVANE_TEST_SPIRV_TOOLS
			// a module that does not validate counts as a failure, so that it is listed
			if(status && !NorvaneTest::spirvCheck(result.words.data(), result.words.size(), &error)) {
				status = false;
				error = "invalid module: " + error.substr(0, error.find('\n'));
			}
#endif
			if(getenv("NORVANE_GLSLANG_REPORT")) printf("%s %s %s\n", status ? "pass" : "fail", file.c_str(), error.c_str());
			auto failure = failures.find(file);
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

	// The modules ours builds declare what glslang's declare (resources by set
	// and binding with their members' offsets, locations, built-ins, modes and
	// capabilities), less the storage-block, half-float and folded-width
	// differences; a file whose reflection differs otherwise is listed with
	// the reason in glslang_reflection.txt, and a listed file that agrees fails.
	// the differences of every file that are intended
	const char *const glslang_reflection_allowed[] = {
		// the work-group size as literals (LocalSize) where glslang writes constant ids (LocalSizeId)
		"^execution mode: 38 \\(.*\\) present in the reference, absent in the module",
		"^execution mode: 17 \\(.*\\) absent in the reference, present in the module",
		// Shader declared beside the stage capability that implies it
		"^capability: 1 absent in the reference, present in the module",
		// PointSize and ClipDistance of glslang's implicit gl_PerVertex, not used by the shader
		"^built-in (input|output): BuiltIn [34] present in the reference, absent in the module",
	};

	TEST(SpirvGlslangFiles, ReflectionAsGlslang) {
		std::string directory = NorvaneTest::sourcePath("build/fixtures/glslang-test");
		std::vector<std::string> files = SpirvGlslang::getTestFiles(directory);
		if(files.empty()) GTEST_SKIP() << "glslang's tests not fetched (scripts/setup.sh)";
		std::vector<std::string> accepted = glslang_accepted(directory, files);
		std::map<std::string, std::string> failures = SpirvPiglit::readList("tests/spirv/glslang_tests.txt");
		std::map<std::string, std::string> listed = SpirvPiglit::readList("tests/spirv/glslang_reflection.txt");
		uint32_t allow = SpirvReflect::AllowIntended & ~(uint32_t)SpirvReflect::AllowLayout;
		Pelk::Compiler compiler;
		uint32_t compared = 0;
		for(const std::string &file : accepted) {
			if(failures.count(file)) continue;
			SCOPED_TRACE(file);
			std::string source = NorvaneTest::readFileText(directory + "/" + file);
			CompilerTest::Result result = CompilerTest::compile(compiler, SpirvGlslang::getStage(file), source.c_str(), Pelk::Compiler::DefaultOptions);
			if(!result.status) continue;
			std::string error;
			std::vector<uint32_t> reference = SpirvGlslang::compileVulkan13(SpirvGlslang::getStage(file), source, &error);
			ASSERT_FALSE(reference.empty()) << error;
			SpirvReflect::Module theirs, ours;
			ASSERT_TRUE(SpirvReflect::reflect(reference, theirs, &error)) << error;
			std::string difference;
			if(!SpirvReflect::reflect(result.words, ours, &error)) {
				difference = "reflection: " + error;
			} else {
				std::vector<std::string> lines;
				for(const std::string &line : SpirvReflect::compare(theirs, ours, allow)) {
					bool allowed = false;
					for(const char *pattern : glslang_reflection_allowed) allowed = allowed || std::regex_search(line, std::regex(pattern));
					if(!allowed) lines.push_back(line);
				}
				if(!lines.empty()) difference = lines[0] + ((lines.size() > 1) ? " (and " + std::to_string(lines.size() - 1) + " more)" : "");
				if(getenv("NORVANE_GLSLANG_REPORT")) for(const std::string &line : lines) printf("  %s\n", line.c_str());
			}
			if(getenv("NORVANE_GLSLANG_REPORT")) printf("%s %s\n", file.c_str(), difference.empty() ? "same" : difference.c_str());
			auto entry = listed.find(file);
			if(entry == listed.end()) {
				EXPECT_TRUE(difference.empty()) << difference;
			} else {
				EXPECT_FALSE(difference.empty()) << "listed (" << entry->second << ") but agrees";
			}
			compared++;
		}
		RecordProperty("compared", (int)compared);
	}

} // namespace

#endif
