// The SPIR-V writers' recursions at their bounds on a thread of a 1 MiB stack
// (the task pool's): constructs, expressions and types nested past what is
// written, through every writer. Under the sanitizers frames grow a few
// times over, and the stack with them.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestBounds.h>

#include "SpirvProbe.h"
#include "SpirvWriter.h"

namespace {

	using SpirvProbe::Module;

	/// A compute module: %2 void, %3 void(), %6 bool, %7 true, %8 int, %9 the
	/// constant 0, %11 a pointer to int and, in the entry %4's block %5, the
	/// variable %10 ("x"); the types and the body go before and after it.
	std::vector<uint32_t> compute(uint32_t bound, const std::function<void(Module&)> &types, const std::function<void(Module&)> &body) {
		Module module(bound);
		module.op(17, { 1 }).op(14, { 0, 1 }).op(15, { 5, 4 }, "main").op(16, { 4, 17, 1, 1, 1 }).op(5, { 10 }, "x");
		module.op(19, { 2 }).op(33, { 3, 2 }).op(20, { 6 }).op(41, { 6, 7 }).op(21, { 8, 32, 1 }).op(43, { 8, 9, 0 }).op(32, { 11, 7, 8 });
		types(module);
		module.op(54, { 2, 4, 0, 3 }).op(248, { 5 }).op(59, { 11, 10, 7 });
		body(module);
		module.op(56, {});
		return module.words;
	}

	struct Deep {
		const char *what;
		std::vector<uint32_t> words;
		// the one Error line of the bound, none when it is not reached
		const char *error;
	};

	TEST(ShaderSpirvDepth, WritersOnSmallStacks) {
		const uint32_t count = 300;
		// ifs each inside the one before
		std::vector<uint32_t> constructs = compute(3 * count + 200, [](Module&) {}, [&](Module &module) {
			const uint32_t block = 100, merge = 100 + count + 1;
			for(uint32_t i = 0; i < count; i++) {
				if(i) module.op(248, { block + i });
				module.op(247, { merge + i, 0 }).op(250, { 7, block + i + 1, merge + i });
			}
			module.op(248, { block + count }).op(62, { 10, 9 }).op(249, { merge + count - 1 });
			for(uint32_t i = count; i-- > 0;) {
				module.op(248, { merge + i });
				if(i) module.op(249, { merge + i - 1 });
				else module.op(253, {});
			}
		});
		// products each of the one before and 0: one path down
		std::vector<uint32_t> expressions = compute(count + 200, [](Module&) {}, [&](Module &module) {
			const uint32_t first = 100;
			module.op(61, { 8, first, 10 });
			for(uint32_t i = 1; i < count; i++) module.op(132, { 8, first + i, first + i - 1, 9 });
			module.op(62, { 10, first + count - 1 }).op(253, {});
		});
		// arrays of one element each of the one before, up to the reader's limit, and a variable of them
		const uint32_t levels = 255, array = 100, pointer = array + levels;
		std::vector<uint32_t> types = compute(pointer + 2, [&](Module &module) {
			module.op(43, { 8, 12, 1 });
			for(uint32_t i = 0; i < levels; i++) module.op(28, { array + i, (i) ? array + i - 1 : 8, 12 });
			module.op(32, { pointer, 7, pointer - 1 });
		}, [&](Module &module) {
			module.op(59, { pointer, pointer + 1, 7 }).op(62, { 10, 9 }).op(253, {});
		});
		const Deep cases[] = {
			{ "constructs", constructs, "ShaderSpirv::get_block(): nesting too deep\n" },
			{ "expressions", expressions, "ShaderSpirv::get_value(): expression too deep " },
			{ "types", types, "" },
		};
		for(const Deep &deep : cases) {
			for(const char *format : { (const char*)nullptr, "GLSL_GL", "GLSL_GLES", "CU" }) {
				SCOPED_TRACE(std::string(deep.what) + " through " + ((format) ? format : "the base"));
				SpirvWriter::Result result;
				ASSERT_TRUE(NorvaneTest::runOnStack(NorvaneTest::WorkerStack, [&] { result = SpirvWriter::translate(format, deep.words); }));
				ASSERT_TRUE(result.loaded) << result.errors;
				if(*deep.error) EXPECT_EQ(result.errors.rfind(deep.error, 0), 0u) << result.errors.substr(0, 1000);
				else EXPECT_EQ(result.errors, "");
				EXPECT_LE(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors.substr(0, 1000);
			}
		}
	}

} // namespace
