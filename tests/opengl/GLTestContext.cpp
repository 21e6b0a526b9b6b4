// The shared off-screen context of the OpenGL suite.
#include "GLTestContext.h"

namespace NorvaneGLTest {

	namespace {
		bool context_created = false;
	}

	void Environment::SetUp() {
		context_created = false;
	}

	void Environment::TearDown() {
		context_created = false;
	}

	bool Environment::hasContext() {
		return context_created;
	}

} // namespace NorvaneGLTest
