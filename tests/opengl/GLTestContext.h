// The shared off-screen context of the OpenGL suite: made by the global
// environment when DISPLAY is set, and initialising the loader for every
// test that needs a current context. A test calls NORVANE_GL_CONTEXT() first:
// it skips without the context.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

namespace NorvaneGLTest {

	class Environment : public testing::Environment {
	public:
		void SetUp() override;
		void TearDown() override;

		/// True when the shared context is created and current.
		static bool hasContext();
	};

} // namespace NorvaneGLTest

#define NORVANE_GL_CONTEXT() do { if(!NorvaneGLTest::Environment::hasContext()) GTEST_SKIP() << "no OpenGL context (DISPLAY unset or no GLX)"; } while(0)
