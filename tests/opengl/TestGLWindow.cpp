// OpenGL windows on the X server, each test in a process of its own on a
// fresh loader: the colour a frame clears to as the peers read it back, the
// configurations asked for, the refused colour formats, and two windows on
// the loader's one context.
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include <platform/opengl/PelkGLSurface.h>
#include <platform/opengl/PelkGLWindow.h>
#include <platform/opengl/PelkGLX.h>

#include "DriverBlocks.h"
#include "GLTestContext.h"
#include "NorvaneTest.h"
#include "NorvaneTestLog.h"

using namespace Pelk;

namespace {

	std::string xid_text(const Pelk::Window &window) { return std::to_string(*static_cast<unsigned long*>(window.getHandle())); }

	// the window shown and its events handled until the server has it mapped
	void show(Pelk::Window &window) {
		ASSERT_TRUE(window.setHidden(false));
		auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
		while(std::chrono::steady_clock::now() < end) {
			Pelk::Window::update(false);
			if(NorvaneTest::commandOutput("xwininfo -id " + xid_text(window) + " 2>&1").find("IsViewable") != std::string::npos) break;
			usleep(10000);
		}
	}

	// the colour of one pixel as ImageMagick reads it from the server
	std::string peer_pixel(const Pelk::Window &window) {
		std::string text = NorvaneTest::commandOutput("timeout 10 import -window " + xid_text(window) + " -crop 1x1+8+8 -depth 8 txt:- 2>&1");
		size_t hash = text.find(" #");
		if(hash != std::string::npos) hash++;
		return (hash == std::string::npos) ? text : text.substr(hash, 7);
	}

	const GLSurface &surface_of(const GLWindow &window) { return *static_cast<const GLSurface*>(window.getSurface()); }

} // namespace

TEST(GLFreshWindow, FramesAndConfigurations) {
	NORVANE_GL_FRESH();
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	struct Case {
		const char *name;
		Pelk::Window::Flags flags;
		uint32_t samples;
		Format format;
		float red;
		const char *pixel;
	};
	const Case cases[] = {
		{ "plain", Pelk::Window::FlagNone, 1, FormatRGBAu8n, 1.0f, "#FF0000" },
		{ "4 samples", Pelk::Window::FlagMultisample4, 4, FormatRGBAu8n, 1.0f, "#FF0000" },
		// linear 0.5 is written as sRGB 188
		{ "sRGB", Pelk::Window::FlagColorRGBAu8ns, 1, FormatRGBAu8ns, 0.5f, "#BC0000" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		GLWindow window;
		EXPECT_EQ(window.getPlatform(), PlatformBase::PlatformGL);
		window.setSize(64, 48);
		ASSERT_TRUE(window.create(c.flags));
		ASSERT_NE(window.getContext(), nullptr);
		EXPECT_EQ(GL::getContext(), window.getContext());
		const GLSurface &surface = surface_of(window);
		EXPECT_EQ(surface.getPlatform(), PlatformBase::PlatformGL);
		EXPECT_EQ(surface.getMultisample(), c.samples);
		EXPECT_EQ(surface.getColorFormat(), c.format);
		EXPECT_EQ(surface.getDepthFormat(), FormatDu24Su8);
		EXPECT_EQ(surface.getContext(), window.getContext());
		EXPECT_EQ(surface.getWidth(), 64u);
		EXPECT_EQ(surface.getHeight(), 48u);
		EXPECT_EQ(window.getFramebufferID(), 0u);
		GLint samples = 0;
		glGetIntegerv(GL_SAMPLES, &samples);
		EXPECT_EQ((uint32_t)std::max(samples, 1), c.samples);
#ifndef NDEBUG
		GLint flags = 0;
		glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
		EXPECT_EQ(flags & GL_CONTEXT_FLAG_DEBUG_BIT, GL_CONTEXT_FLAG_DEBUG_BIT);
#endif
		show(window);
		uint32_t presents = 0;
		window.setPresentCallback([&presents]() { presents++; });
		for(uint32_t frame = 0; frame < 2; frame++) {
			ASSERT_TRUE(window.render());
			EXPECT_EQ(glIsEnabled(GL_FRAMEBUFFER_SRGB), (c.format == FormatRGBAu8ns) ? GL_TRUE : GL_FALSE);
			glClearColor(c.red, 0.0f, 0.0f, 1.0f);
			glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
			ASSERT_TRUE(window.present());
		}
		EXPECT_EQ(presents, 2u);
		EXPECT_TRUE(window.finish());
		EXPECT_EQ(peer_pixel(window), c.pixel);
		EXPECT_TRUE(GL::check());
	}
	EXPECT_FALSE(GL::isOpened());
}

TEST(GLFreshWindow, RefusedConfigurations) {
	NORVANE_GL_FRESH();
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	struct Case {
		Pelk::Window::Flags flags;
		const char *errors;
	};
	const Case cases[] = {
		// llvmpipe has 4 samples at most
		{ Pelk::Window::FlagMultisample8, "GLWindow::create_visual(): glXChooseFBConfig(): failed\nGLWindow::create_context(): can't create GLX config\nWindow::create(): can't create context\n" },
		{ Pelk::Window::FlagColorRGBu10Au2n, "GLWindow::create_context(): can't choose RGBu10Au2n config\nGLWindow::create_context(): can't create GLX config\nWindow::create(): can't create context\n" },
		{ Pelk::Window::FlagColorRGBAf16, "GLWindow::create_visual(): can't choose RGBAf16 config\nGLWindow::create_context(): can't create GLX config\nWindow::create(): can't create context\n" },
	};
	for(const Case &c : cases) {
		GLWindow window;
		NorvaneTest::LogLines log;
		EXPECT_FALSE(window.create(c.flags));
		EXPECT_EQ(log.text(), c.errors);
		EXPECT_FALSE(window.isCreated());
		EXPECT_EQ(window.getContext(), nullptr);
		EXPECT_FALSE(window.render());
		EXPECT_FALSE(GL::isInitialized());
	}
	EXPECT_FALSE(GL::isOpened());
}

// the first window's context serves both; the second's release keeps the
// loader, and the first shuts it down as the last user
TEST(GLFreshWindow, TwoWindowsShareTheLoader) {
	NORVANE_GL_FRESH();
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	GLWindow *first = new GLWindow();
	ASSERT_TRUE(first->create(Pelk::Window::FlagNone));
	void *context = first->getContext();
	EXPECT_EQ(GL::getContext(), context);
	{
		GLWindow second;
		ASSERT_TRUE(second.create(Pelk::Window::FlagNone));
		EXPECT_EQ(second.getContext(), context);
		EXPECT_TRUE(second.render());
		glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
		EXPECT_TRUE(second.present());
	}
	EXPECT_TRUE(GL::isInitialized());
	EXPECT_EQ(GL::getContext(), context);
	EXPECT_EQ(GL::getProcAddress("glDispatchCompute"), reinterpret_cast<void*>(glDispatchCompute));
	EXPECT_TRUE(first->render());
	EXPECT_TRUE(GL::check());

	// released and created again: the loader's context is kept
	first->release();
	EXPECT_TRUE(GL::isInitialized());
	EXPECT_EQ(first->getContext(), context);
	ASSERT_TRUE(first->create(Pelk::Window::FlagNone));
	EXPECT_EQ(first->getContext(), context);
	EXPECT_TRUE(first->render());
	delete first;
	EXPECT_FALSE(GL::isInitialized());
	EXPECT_FALSE(GL::isOpened());
}

// an off-screen context after a window: one loader context per process
TEST(GLFreshWindow, OffscreenAfterWindow) {
	NORVANE_GL_FRESH();
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	{
		GLWindow window;
		ASSERT_TRUE(window.create(Pelk::Window::FlagNone));
		GLOffscreen context(Maxu32);
		NorvaneTest::LogLines log;
		EXPECT_FALSE(context.create());
		EXPECT_EQ(log.text(), "GLOffscreen::create_context(): OpenGL is already initialized\nGLOffscreen::create(): can't create context\n");
		EXPECT_TRUE(window.render());
	}
	EXPECT_FALSE(GL::isOpened());
}
