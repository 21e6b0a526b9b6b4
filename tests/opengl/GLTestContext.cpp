// The shared off-screen context of the OpenGL suite.
#include <cstdlib>
#include <cstring>
#include <string>

#include <platform/opengl/PelkGL.h>

#include "DriverBlocks.h"
#include "GLTestContext.h"

namespace NorvaneGLTest {

	namespace {
		Pelk::GLOffscreen *context = nullptr;
	}

	bool Environment::hasDisplay() {
		// An empty DISPLAY counts as none, while NORVANE_TEST_EMULATED counts as soon as it
		// exists, whatever its value.
		const char *display = getenv("DISPLAY");
		return (display && *display && getenv("NORVANE_TEST_EMULATED") == nullptr);
	}

	bool Environment::isFresh() {
		// Only the beginning of the filter is compared: GLFreshA.* counts, *GLFreshA* does not.
		return (GTEST_FLAG_GET(filter).rfind("GLFresh", 0) == 0);
	}

	void Environment::SetUp() {
		if(!hasDisplay() || isFresh()) return;
		[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
		context = new Pelk::GLOffscreen(Pelk::Maxu32);
		if(!context->create()) {
			// The pointer must go back to null, as that is what makes NORVANE_GL_CONTEXT() skip.
			delete context;
			context = nullptr;
		}
	}

	void Environment::TearDown() {
		[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
		delete context;
		context = nullptr;
	}

	Pelk::GLOffscreen *Environment::getContext() {
		return context;
	}

} // namespace NorvaneGLTest
