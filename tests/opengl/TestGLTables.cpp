// The loader's tables without a driver: the entry-point rows, the vendor
// rule and the error texts.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <platform/opengl/PelkGLX.h>

#include "NorvaneTestLog.h"

using namespace Pelk;

namespace {

	// One entry point of the loader: the list it comes from and whether that list marks it as
	// required.
	struct Row {
		const char *name;
		const char *kind;
		bool required;
	};

	// The .inc files hold only macro calls, so defining the macros first turns each call into one
	// row. GLX rows come first, then the GL ones, and the fixed indices checked below depend on
	// that order.
	const Row rows[] = {
#define PELK_GLX_LIBRARY(NAME, TYPE) { #NAME, "glx", true },
#define PELK_GLX_EXTENSION(NAME, TYPE, EXTENSION) { #NAME, "glx extension", false },
#include <platform/opengl/PelkGLXFunctions.inc>
#undef PELK_GLX_LIBRARY
#undef PELK_GLX_EXTENSION
#define PELK_GL_LIBRARY(NAME, TYPE) { #NAME, "library", true },
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED) { #NAME, "context", (REQUIRED) != 0 },
#include <platform/opengl/PelkGLFunctions.inc>
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION
	};

	// each variable has the pointer type of its function
#define PELK_GL_LIBRARY(NAME, TYPE) static_assert(std::is_same_v<decltype(Pelk::NAME), TYPE>);
// The same list expanded a second time, now into compile-time checks: a variable whose type
// differs from its row stops the build.
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED) static_assert(std::is_same_v<decltype(Pelk::NAME), TYPE>);
#include <platform/opengl/PelkGLFunctions.inc>
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION

} // namespace

TEST(GLTables, EntryPointRows) {
	struct Count {
		const char *kind;
		bool required;
		uint32_t count;
	};
	// The groups add up to the whole table: 10 + 4 + 62 + 591 + 27 = 694.
	const Count counts[] = {
		{ "glx", true, 10 },
		{ "glx extension", false, 4 },
		{ "library", true, 62 },
		{ "context", true, 591 },
		{ "context", false, 27 },
	};
	// Fatal on a mismatch, because the checks below index up to rows[693] and a shorter table
	// would be read past its end.
	ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 694u);
	for(const Count &count : counts) {
		uint32_t found = 0;
		for(const Row &row : rows) found += (std::string(row.kind) == count.kind && row.required == count.required);
		EXPECT_EQ(found, count.count) << count.kind << " " << count.required;
	}
	std::set<std::string> names;
	for(const Row &row : rows) {
		// insert returns false in second when the name is already in the set, which is how a
		// duplicate row is found.
		EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
		// rfind with position 0 can match only at the start, so this is a prefix test; glX names
		// pass it too.
		EXPECT_EQ(std::string(row.name).rfind("gl", 0), 0u) << row.name;
	}
	// the rows keep the order the loader resolves them in
	EXPECT_STREQ(rows[0].name, "glXGetCurrentContext");
	EXPECT_STREQ(rows[9].name, "glXGetVisualFromFBConfig");
	EXPECT_STREQ(rows[10].name, "glXCreateContextAttribsARB");
	// The indices mark the group borders: 10 + 4 GLX rows put the first library row at 14, 62 more
	// put the first context row at 76, and 591 required ones put the first optional row at 667.
	EXPECT_STREQ(rows[14].name, "glCullFace");
	EXPECT_STREQ(rows[76].name, "glDrawRangeElements");
	EXPECT_STREQ(rows[666].name, "glTextureBarrier");
	EXPECT_STREQ(rows[667].name, "glMultiDrawArraysIndirectCount");
	EXPECT_STREQ(rows[693].name, "glGetVertexAttribLui64vARB");
}

TEST(GLTables, VendorLastMatchWins) {
	struct Case {
		const char *vendor;
		const char *renderer;
		uint32_t id;
	};
	// Both strings count. "Intel Open Source" with an NVIDIA renderer gives 0x10DE, so the later
	// match replaces the earlier one. Strings naming no known vendor give 0, as do empty and null
	// ones.
	const Case cases[] = {
		{ "Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", 0 },
		{ "Mesa", "AMD Radeon RX 6800 (navi21)", 0x1002 },
		{ "Intel", "Mesa Intel(R) UHD Graphics 630", 0x8086 },
		{ "Intel Open Source", "NVIDIA GeForce RTX", 0x10DE },
		{ "NVIDIA Corporation", "NVIDIA GeForce GTX 1080/PCIe/SSE2", 0x10DE },
		{ "ATI Technologies Inc.", "AMD Radeon Pro", 0x1002 },
		{ "", "", 0 },
		{ nullptr, nullptr, 0 },
	};
	for(const Case &c : cases) {
		EXPECT_EQ(GL::findVendorID(c.vendor, c.renderer), c.id) << (c.vendor ? c.vendor : "null") << " / " << (c.renderer ? c.renderer : "null");
	}
}

TEST(GLTables, ErrorTexts) {
	struct Case {
		GLenum code;
		const char *line;
	};
	// The last two codes have no text of their own and are expected as four hex digits.
	const Case cases[] = {
		{ 0x0500, "GL::error(): invalid enum\n" },
		{ 0x0505, "GL::error(): out of memory\n" },
		{ 0x0506, "GL::error(): invalid framebuffer operation\n" },
		{ 0x0507, "GL::error(): 0x0507\n" },
		{ 0x8031, "GL::error(): 0x8031\n" },
	};
	for(const Case &c : cases) {
		// A new collector for each code, so the text compared holds only the line of this call.
		NorvaneTest::LogLines log;
		EXPECT_TRUE(GL::error(c.code));
		EXPECT_EQ(log.text(), c.line);
	}
	NorvaneTest::LogLines log;
	EXPECT_FALSE(GL::error(GL_NO_ERROR));
	EXPECT_TRUE(log.lines.empty());
}

TEST(GLTables, GroupIndexAsserts) {
#ifdef NDEBUG
	// With NDEBUG the assert is compiled out, so the calls would not end the process and the death
	// tests would fail.
	GTEST_SKIP() << "assertions are off";
#else
	// The group index selects one of three dimensions, 0 to 2, so 3 is the first invalid one. The
	// expected message is a regular expression, hence the escaped parentheses.
	EXPECT_DEATH(GL::getMaxGroupSize(3), "GL::getMaxGroupSize\\(\\): invalid group index");
	EXPECT_DEATH(GL::getMaxGroupCount(3), "GL::getMaxGroupCount\\(\\): invalid group index");
#endif
}
