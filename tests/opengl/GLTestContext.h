// The shared off-screen context of the OpenGL suite: made by the global
// environment when DISPLAY is set, so that the loader is initialised for
// every test that needs a current context; a test calls NORVANE_GL_CONTEXT()
// first and skips without it. Suites named GLFresh* run in processes of their
// own without it (tests/opengl/CMakeLists.txt), on a loader nobody touched.
#pragma once

#include <gtest/gtest.h>

#include <platform/opengl/PelkGLOffscreen.h>

namespace NorvaneGLTest {

	class Environment : public testing::Environment {
	public:
		void SetUp() override;
		void TearDown() override;

		/// The shared context, created and current; null when there is none.
		static Pelk::GLOffscreen *getContext();
		/// DISPLAY is set and the run is not emulated.
		static bool hasDisplay();
		/// This process runs a GLFresh* group: no shared context is made.
		static bool isFresh();
	};

} // namespace NorvaneGLTest

#define NORVANE_GL_CONTEXT() do { if(NorvaneGLTest::Environment::getContext() == nullptr) GTEST_SKIP() << "no shared OpenGL context (DISPLAY unset, no GLX, or a fresh-loader process)"; } while(0)
// a fresh-loader test: its own process, nothing initialised before it
#define NORVANE_GL_FRESH() do { \
		if(!NorvaneGLTest::Environment::hasDisplay()) GTEST_SKIP() << "no DISPLAY"; \
		if(!NorvaneGLTest::Environment::isFresh() || Pelk::GL::isOpened() || Pelk::GL::getNumUsers()) GTEST_SKIP() << "runs alone in a process of its own (--gtest_filter=" << ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() << ".*)"; \
	} while(0)
