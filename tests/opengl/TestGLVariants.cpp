// The loader on altered drivers, each test a ctest entry of its own with the
// environment that makes its variant (tests/opengl/CMakeLists.txt): forced
// vendor strings, a 4.4-only driver, shadowed libraries and the GL shim
// (tests/fakes/gl). Run any other way they skip.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <platform/opengl/PelkGLOffscreen.h>
#include <platform/opengl/PelkGLWindow.h>
#include <platform/opengl/PelkGLX.h>

#include "DriverBlocks.h"
#include "GLAppContext.h"
#include "GLTestContext.h"
#include "NorvaneTestLog.h"

using namespace Pelk;

// a fresh loader in the variant's environment
#define NORVANE_GL_VARIANT(VARIABLE, VALUE) \
	NORVANE_GL_FRESH(); \
	if(getenv(VARIABLE) == nullptr || std::string(getenv(VARIABLE)).find(VALUE) == std::string::npos) GTEST_SKIP() << "a variant: its ctest entry sets " VARIABLE; \
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks

namespace {

	struct Row {
		const char *name;
		void *pointer;
		bool required;
	};

	// the loader's context made on its own, its lines collected down to Warning
	struct Variant {
		NorvaneTest::LogLines log { Log::Warning };
		GLOffscreen context { Maxu32 };
		bool created = context.create();
	};

} // namespace

TEST(GLFreshVariant, VendorNvidia) {
	NORVANE_GL_VARIANT("force_gl_vendor", "NVIDIA");
	Variant offscreen;
	ASSERT_TRUE(offscreen.created) << offscreen.log.text();
	EXPECT_EQ(GL::getVendorID(), 0x10DEu);
	EXPECT_TRUE(GL::isVendorNvidia());
	EXPECT_EQ(GL::getSubGroupSize(), GL::hasShaderBallotARB() ? 32u : 0u);
	EXPECT_EQ(GL::hasGLSpirv(), GL::checkExtension("ARB_gl_spirv"));
}

TEST(GLFreshVariant, VendorIntel) {
	NORVANE_GL_VARIANT("force_gl_vendor", "Intel");
	Variant offscreen;
	ASSERT_TRUE(offscreen.created) << offscreen.log.text();
	EXPECT_EQ(GL::getVendorID(), 0x8086u);
	EXPECT_FALSE(GL::hasGLSpirv());
	EXPECT_EQ(GL::getSubGroupSize(), 0u);
}

// the driver refuses a 4.5 context with an X error: recorded, not fatal
TEST(GLFreshVariant, Version44) {
	NORVANE_GL_VARIANT("MESA_GL_VERSION_OVERRIDE", "4.4");
	for(uint32_t attempt = 0; attempt < 2; attempt++) {
		Variant offscreen;
		EXPECT_FALSE(offscreen.created);
		EXPECT_EQ(offscreen.log.text(), "GLOffscreen::create_context(): glXCreateContextAttribsARB(): failed\nGLOffscreen::create(): can't create context\n");
		EXPECT_FALSE(GL::isInitialized());
	}
	EXPECT_FALSE(GL::isOpened());
}

TEST(GLFreshVariant, NoLibrary) {
	NORVANE_GL_VARIANT("NORVANE_GL_SHADOW", "both");
	Variant offscreen;
	EXPECT_FALSE(offscreen.created);
	ASSERT_EQ(offscreen.log.lines.size(), 2u) << offscreen.log.text();
	// the loader's text, with the system's reason when dlopen leaves one in errno
	EXPECT_EQ(offscreen.log.lines[0].rfind("GL::open(): can't load libGL.so library\n", 0), 0u) << offscreen.log.lines[0];
	EXPECT_EQ(offscreen.log.lines[1], "GLOffscreen::create(): can't open OpenGL\n");
	EXPECT_FALSE(GL::isOpened());
}

TEST(GLFreshVariant, VersionedNameOnly) {
	NORVANE_GL_VARIANT("NORVANE_GL_SHADOW", "so");
	Variant offscreen;
	EXPECT_TRUE(offscreen.created) << offscreen.log.text();
	EXPECT_TRUE(GL::isInitialized());
}

// without GLX_ARB_create_context open fails after putting the caller's binding back
TEST(GLFreshVariant, NoCreateContext) {
	NORVANE_GL_VARIANT("FAKEGL_GLX_HIDE", "GLX_ARB_create_context");
	NorvaneGLTest::AppContext app;
	ASSERT_TRUE(app.makeCurrent());
	{
		Variant offscreen;
		EXPECT_FALSE(offscreen.created);
		EXPECT_EQ(offscreen.log.text(), "GL::open(): can't get glXCreateContextAttribsARB() function\nGLOffscreen::create(): can't open OpenGL\n");
		EXPECT_FALSE(GL::isOpened());
	}
	EXPECT_EQ(app.get_current(), app.context);
	EXPECT_TRUE(app.works());
}

TEST(GLFreshVariant, RequiredHidden) {
	NORVANE_GL_VARIANT("FAKEGL_HIDE", "glTexStorage3DMultisample");
	Variant offscreen;
	EXPECT_FALSE(offscreen.created);
	EXPECT_EQ(offscreen.log.text(), "GL::init(): can't find \"glTexStorage3DMultisample\" function\nGLOffscreen::create_context(): can't init OpenGL\nGLOffscreen::create(): can't create context\n");
	EXPECT_FALSE(GL::isInitialized());
}

// a function found only as N + "ARB" is stored under N
TEST(GLFreshVariant, SuffixOnly) {
	NORVANE_GL_VARIANT("FAKEGL_SUFFIX_ONLY", "glTexStorage3DMultisample");
	Variant offscreen;
	ASSERT_TRUE(offscreen.created) << offscreen.log.text();
	ASSERT_NE(glTexStorage3DMultisample, nullptr);
	EXPECT_EQ(GL::getProcAddress("glTexStorage3DMultisample"), reinterpret_cast<void*>(glTexStorage3DMultisample));
	EXPECT_EQ(offscreen.log.text(), "");
}

TEST(GLFreshVariant, OptionalHidden) {
	NORVANE_GL_VARIANT("FAKEGL_HIDE", "glMultiDrawArraysIndirectCount");
	Variant offscreen;
	ASSERT_TRUE(offscreen.created) << offscreen.log.text();
	const Row rows[] = {
#define PELK_GL_LIBRARY(NAME, TYPE)
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED) { #NAME, reinterpret_cast<void*>(Pelk::NAME), (REQUIRED) != 0 },
#include <platform/opengl/PelkGLFunctions.inc>
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION
	};
	uint32_t count = 0;
	for(const Row &row : rows) {
		if(row.required) continue;
		EXPECT_EQ(row.pointer, nullptr) << row.name;
		count++;
	}
	EXPECT_EQ(count, 27u);
	EXPECT_EQ(offscreen.log.text(), "");
}

// the shim's recording stubs: the MESA function when offered, else the EXT one
TEST(GLFreshWindowVariant, SwapInterval) {
	NORVANE_GL_FRESH();
	const char *expected = getenv("NORVANE_GL_SWAP");
	if(expected == nullptr) GTEST_SKIP() << "a variant: its ctest entry sets NORVANE_GL_SWAP";
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	{
		GLWindow window;
		window.setSize(32, 32);
		ASSERT_TRUE(window.create(Pelk::Window::FlagVerticalSync));
		void *shim = dlopen("libGL.so", RTLD_LAZY | RTLD_NOLOAD);
		ASSERT_NE(shim, nullptr);
		int *interval = static_cast<int*>(dlsym(shim, "fakegl_swap_interval"));
		int *function = static_cast<int*>(dlsym(shim, "fakegl_swap_function"));
		ASSERT_NE(interval, nullptr);
		ASSERT_NE(function, nullptr);
		EXPECT_EQ(*interval, 1);
		EXPECT_EQ(*function, (std::string(expected) == "mesa") ? 1 : 2);
		dlclose(shim);
	}
	EXPECT_FALSE(GL::isOpened());
}
