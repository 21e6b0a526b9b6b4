// Off-screen contexts: the shared one and a second one refused beside it;
// in processes of their own, contexts handed over by an application, which
// are used and forgotten, never destroyed, and a run without a display.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <platform/NorvaneContext.h>
#include <platform/opengl/PelkGLOffscreen.h>
#include <platform/opengl/PelkGLX.h>

#include "DriverBlocks.h"
#include "GLAppContext.h"
#include "GLTestContext.h"
#include "NorvaneTest.h"
#include "NorvaneTestLog.h"

using namespace Pelk;

namespace {

	// Error output is joined in, so a failed xwininfo shows its reason in the message of the check
	// that uses the text.
	std::string window_info(::Window window) {
		return NorvaneTest::commandOutput("xwininfo -id " + std::to_string(window) + " 2>&1");
	}

} // namespace

TEST(GLOffscreen, SharedContext) {
	NORVANE_GL_CONTEXT();
	GLOffscreen &context = *NorvaneGLTest::Environment::getContext();
	EXPECT_EQ(context.getPlatform(), PlatformBase::PlatformGL);
	EXPECT_TRUE(context.isCreated());
	EXPECT_EQ(GL::getContext(), context.getContext());
	EXPECT_NE(context.getDisplay(), nullptr);
	EXPECT_NE(context.getVisual(), nullptr);
	EXPECT_NE(context.getConfig(), nullptr);
	// Creating again without a context is accepted and changes nothing visible here, while handing
	// over a context, even its own, is refused below.
	EXPECT_TRUE(context.create());
	EXPECT_TRUE(context.flush());
	EXPECT_TRUE(context.finish());
	{
		NorvaneTest::LogLines log;
		EXPECT_FALSE(context.create(context.getContext()));
		EXPECT_EQ(log.text(), "GLOffscreen::create(): is already created\n");
	}
	// the hidden window: 4 x 4, never mapped, override-redirect
	::Window window = *static_cast<::Window*>(context.getSurface());
	ASSERT_NE(window, 0u);
	std::string info = window_info(window);
	// The line end belongs to the pattern: without it a width of 40 would match too.
	EXPECT_NE(info.find("Width: 4\n"), std::string::npos) << info;
	EXPECT_NE(info.find("Height: 4\n"), std::string::npos) << info;
	EXPECT_NE(info.find("Map State: IsUnMapped"), std::string::npos) << info;
	EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
#ifndef NDEBUG
	// Debug builds must get a debug context; release builds make no claim about the flag.
	GLint flags = 0;
	glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
	EXPECT_EQ(flags & GL_CONTEXT_FLAG_DEBUG_BIT, GL_CONTEXT_FLAG_DEBUG_BIT);
#endif
}

// one loader context per process: a second is refused and its release keeps the loader
TEST(GLOffscreen, SecondIsRefused) {
	NORVANE_GL_CONTEXT();
	void *loader_context = GL::getContext();
	// Taken before the second object exists, to show after its release that the refused attempt
	// left the count of users as it was.
	int32_t users = GL::getNumUsers();
	{
		GLOffscreen second(Maxu32);
		EXPECT_EQ(*static_cast<::Window*>(second.getSurface()), 0u);
		NorvaneTest::LogLines log;
		EXPECT_FALSE(second.create());
		// The inner step logs its reason first, then create adds its own line, so the order is
		// part of the check.
		EXPECT_EQ(log.text(), "GLOffscreen::create_context(): OpenGL is already initialized\nGLOffscreen::create(): can't create context\n");
		EXPECT_FALSE(second.isCreated());
		// Without a context both calls report failure, though another context is in use by the
		// loader.
		EXPECT_FALSE(second.flush());
		EXPECT_FALSE(second.finish());
		EXPECT_EQ(*static_cast<::Window*>(second.getSurface()), 0u);
	}
	EXPECT_EQ(GL::getNumUsers(), users);
	EXPECT_EQ(GL::getContext(), loader_context);
	// The loader has to keep working and not merely keep its context: the function table, the
	// upload ring and the error state are tried in turn.
	EXPECT_EQ(GL::getProcAddress("glDispatchCompute"), reinterpret_cast<void*>(glDispatchCompute));
	EXPECT_NE(GL::getUploadBuffer(GL_COPY_WRITE_BUFFER, 32, 16).buffer_id, 0u);
	EXPECT_TRUE(GL::check());
}

// the application's context initialises the loader and stays the application's
TEST(GLFreshAdopt, ApplicationContext) {
	NORVANE_GL_FRESH();
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	NorvaneGLTest::AppContext app;
	// The context must be current first, since create(nullptr) below is given none and takes the
	// current one.
	ASSERT_TRUE(app.makeCurrent());
	{
		GLOffscreen first(Maxu32);
		EXPECT_EQ(first.getPlatform(), PlatformBase::PlatformGL);
		EXPECT_TRUE(first.create(nullptr));
		EXPECT_TRUE(GL::isInitialized());
		EXPECT_EQ(GL::getContext(), app.context);
		// Adopting the current context initialises the loader, but the object itself holds no
		// context: it does not count as created, and flush fails.
		EXPECT_FALSE(first.isCreated());
		EXPECT_EQ(first.getContext(), nullptr);
		EXPECT_FALSE(first.flush());
		{
			GLOffscreen second(Maxu32);
			EXPECT_TRUE(second.create(app.context));
			// A context passed by name is held by the object, so here isCreated and finish
			// succeed.
			EXPECT_TRUE(second.isCreated());
			EXPECT_TRUE(second.finish());
			NorvaneTest::LogLines log;
			EXPECT_FALSE(second.create(app.context));
			EXPECT_EQ(log.text(), "GLOffscreen::create(): is already created\n");
		}
		// the second user's release left the loader to its initialiser
		EXPECT_TRUE(GL::isInitialized());
		EXPECT_NE(glDispatchCompute, nullptr);
		EXPECT_TRUE(app.works());
	}
	// The first user's release closes the loader. The application's context must still work
	// afterwards, which shows that it was not destroyed along with it.
	EXPECT_FALSE(GL::isOpened());
	EXPECT_FALSE(GL::isInitialized());
	EXPECT_TRUE(app.works());
}

TEST(GLFreshNoDisplay, OpenFails) {
	NORVANE_GL_FRESH();
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	std::string display = getenv("DISPLAY");
	// The variable has to go before the object is built, because the constructor already tries to
	// open the display.
	unsetenv("DISPLAY");
	{
		NorvaneTest::LogLines log;
		GLOffscreen context(Maxu32);
		EXPECT_FALSE(context.create());
		// One line each from the constructor, the loader and create, in the order in which they
		// give up.
		EXPECT_EQ(log.text(), "GLOffscreen::GLOffscreen(): can't open display\nGL::open(): can't open display\nGLOffscreen::create(): can't open OpenGL\n");
		EXPECT_FALSE(GL::isOpened());
	}
	setenv("DISPLAY", display.c_str(), 1);
	// A failed open must not leave a user counted.
	EXPECT_EQ(GL::getNumUsers(), 0);
}

// the public context reaches the back end through its registration
TEST(GLFreshPublic, ContextOfPlatformGL) {
	NORVANE_GL_FRESH();
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	{
		// The log is captured before the context is made, so a message from its constructor would
		// be caught as well.
		NorvaneTest::LogLines log;
		Norvane::Context context(Norvane::PlatformGL, 0);
		EXPECT_EQ(context.getPlatform(), Norvane::PlatformGL);
		EXPECT_TRUE(context.create());
		EXPECT_TRUE(context.isCreated());
		EXPECT_TRUE(GL::isInitialized());
		EXPECT_EQ(log.text(), "");
	}
	// Destroying the public context has to release the loader, its only user in this process.
	EXPECT_FALSE(GL::isOpened());
}
