// Hostile SPIR-V modules made at test time, through a kernel's
// createShaderSPIRV and loadShaderSPIRV on lavapipe: each is refused with the reader's one Error line
// before the driver sees it, within 5 s and 1 GB of peak memory (the peak
// of the process reset through /proc/self/clear_refs). Release build only:
// the large modules and the measures are for optimised code.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <foundation/vulkan/PelkVKKernel.h>
#include <foundation/vulkan/PelkVKShader.h>

#include <NorvaneTest.h>
#include <NorvaneTestBounds.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include "../../format/SpirvProbe.h"
#include "../../platform/vulkan/VKTestContext.h"

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using SpirvProbe::Module;

	/// A compute module: %1 void, %2 void(), the entry %3 with its block %4;
	/// types go before the function and body instructions into its block.
	template <class Types, class Body> std::vector<uint32_t> compute(uint32_t bound, Types &&types, Body &&body) {
		Module module(bound);
		module.op(17, { 1 });                   // OpCapability Shader
		module.op(14, { 0, 1 });                // OpMemoryModel Logical GLSL450
		module.op(15, { 5, 3 }, "main");        // OpEntryPoint GLCompute %3
		module.op(16, { 3, 17, 1, 1, 1 });      // OpExecutionMode %3 LocalSize 1 1 1
		module.op(19, { 1 }).op(33, { 2, 1 });
		types(module);
		module.op(54, { 1, 3, 0, 2 }).op(248, { 4 });
		body(module);
		module.op(253, {}).op(56, {});
		return module.words;
	}

	/// %6 int, %7 the constant 1, then the instructions.
	template <class Types> std::vector<uint32_t> withInt(uint32_t bound, Types &&types) {
		return compute(bound, [&](Module &module) { module.op(21, { 6, 32, 0 }).op(43, { 6, 7, 1 }); types(module); }, [](Module&) {});
	}

	struct Hostile {
		const char *name;
		std::vector<uint32_t> (*make)();
		const char *error;
	};

	const Hostile hostiles[] = {
		// 140 bytes
		{ "BoundOfAllOnes", [] { return compute(0xffffffffu, [](Module&) {}, [](Module&) {}); }, "ShaderSpirv::load(): invalid bound 4294967295\n" },
		// %6 { %6 } and a private variable of it
		{ "StructureOfItself", [] {
			return compute(9, [](Module &module) { module.op(30, { 6, 6 }).op(32, { 7, 6, 6 }).op(59, { 7, 8, 6 }); }, [](Module&) {});
		}, "ShaderSpirv::load(): invalid instruction 30 at word 26\n" },
		// %6 { %7 }, %7 { %6 }
		{ "StructuresOfEachOther", [] {
			return compute(10, [](Module &module) { module.op(30, { 6, 7 }).op(30, { 7, 6 }).op(32, { 8, 6, 7 }).op(59, { 8, 9, 6 }); }, [](Module&) {});
		}, "ShaderSpirv::load(): invalid instruction 30 at word 26\n" },
		// %8 = %8[1]
		{ "ArrayOfItself", [] {
			return withInt(11, [](Module &module) { module.op(28, { 8, 8, 7 }).op(32, { 9, 6, 8 }).op(59, { 9, 10, 6 }); });
		}, "ShaderSpirv::load(): invalid instruction 28 at word 34\n" },
		// 10^5 arrays of one element, each of the one before
		{ "NestedArrays", [] {
			const uint32_t count = 100000, first = 8, pointer = first + count;
			return withInt(pointer + 2, [&](Module &module) {
				module.op(28, { first, 6, 7 });
				for(uint32_t i = 1; i < count; i++) module.op(28, { first + i, first + i - 1, 7 });
				module.op(32, { pointer, 6, pointer - 1 }).op(59, { pointer, pointer + 1, 6 });
			});
		}, "ShaderSpirv::load(): types nest too deep at word 1054\n" },
		// %8 = %8 + 1
		{ "ValueOfItself", [] {
			return compute(9, [](Module &module) { module.op(21, { 6, 32, 0 }).op(43, { 6, 7, 1 }); }, [](Module &module) { module.op(128, { 6, 8, 8, 7 }); });
		}, "ShaderSpirv::load(): invalid instruction 128 at word 41\n" },
	};

	/// Time and peak memory of a call, the peak counted from the memory at its start.
	template <class Func> void measure(const char *what, Func &&func) {
		NorvaneTest::resetPeakMemory();
		uint64_t before = NorvaneTest::statusKiB("VmRSS:");
		auto begin = std::chrono::steady_clock::now();
		func();
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
		uint64_t peak = NorvaneTest::statusKiB("VmHWM:");
		uint64_t grown = (peak > before) ? peak - before : 0;
		std::printf("%s: %.3f s, %.1f MiB\n", what, seconds, grown / 1024.0);
		EXPECT_LT(seconds, 5.0) << what;
		EXPECT_LT(grown, 1024u * 1024u) << what;
	}

	class VKShaderHostile : public NorvaneTestVK::VKTest, public testing::WithParamInterface<Hostile> {
	};

	TEST_P(VKShaderHostile, Refused) {
		const Hostile &hostile = GetParam();
		std::vector<uint32_t> words = hostile.make();
		Array<uint32_t> array;
		array.copy(words.data(), (uint32_t)words.size());
		TempDirectory::Directory directory;
		std::string file = directory.path("hostile.spv");
		ASSERT_TRUE(NorvaneTest::writeFile(file, std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4)));
		for(bool from_file : { false, true }) {
			SCOPED_TRACE(from_file ? "loadShaderSPIRV" : "createShaderSPIRV");
			VKKernel kernel(0);
			LogLines log;
			measure(hostile.name, [&] {
				bool created = (from_file) ? kernel.loadShaderSPIRV(file.c_str()) : kernel.createShaderSPIRV(array);
				EXPECT_FALSE(created);
				// a module let through reaches the driver's compiler here
				if(created) {
					EXPECT_FALSE(kernel.create());
				}
			});
			EXPECT_EQ(log.text(), hostile.error);
		}
	}

	INSTANTIATE_TEST_SUITE_P(Modules, VKShaderHostile, testing::ValuesIn(hostiles), [](const testing::TestParamInfo<Hostile> &info) { return std::string(info.param.name); });

	class VKShaderLargeFile : public NorvaneTestVK::VKTest {
	};

	// 3 GB without a block on the disk: refused by its size before a word is read
	TEST_F(VKShaderLargeFile, Refused) {
		TempDirectory::Directory directory;
		std::string file = directory.path("large.spv");
		ASSERT_TRUE(NorvaneTest::writeFile(file, ""));
		ASSERT_EQ(truncate(file.c_str(), (off_t)3 << 30), 0);
		VKShader shader(0);
		LogLines log;
		measure("LargeFile", [&] { EXPECT_FALSE(shader.loadSPIRV(Shader::TypeCompute, file.c_str())); });
		EXPECT_EQ(log.text(), "Shader::loadSPIRV(): \"" + file + "\" file is larger than 256 MiB\n");
	}

} // namespace

#endif
