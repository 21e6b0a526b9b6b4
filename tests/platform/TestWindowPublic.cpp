// The public Window: the back-end window chosen by platform (fake factories
// here, so no display is needed), the window over a surface, and the
// callbacks wrapped across the layers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/NorvaneSurface.h>
#include <platform/NorvaneWindow.h>
#include <platform/PelkBackend.h>

#include "../../source/platform/NorvaneWindowPelk.h"

#include <NorvaneTestLog.h>

#include "TestDevice.h"

namespace {

	using Norvane::Window;
	using PelkPlatform = Pelk::PlatformBase::Platform;

	// a back-end window without an X window: it lives over a surface of its own
	class FakeWindow : public Pelk::Window {
	public:
		// The base is initialized before the members, so it receives the address of surface before
		// that member is constructed. The index goes through unchanged.
		FakeWindow(PelkPlatform platform, uint32_t index) : Pelk::Window(index, &surface), platform(platform) {}
		Platform getPlatform() const override { return platform; }

		// Both counters are shared by the tests in this process and are not reset, so a test saves
		// made first and compares against the saved value.
		static inline uint32_t made = 0;
		static inline uint32_t last_index = 0;

	private:
		Pelk::Surface surface;
		PelkPlatform platform;
	};

	// The platform is a template argument, so the two lambdas can use it without capturing
	// anything.
	template <PelkPlatform P> Pelk::Backend fake_window_backend() {
		Pelk::Backend ret;
		// The 4 is the index that OverSurface later expects from a window built on this surface.
		ret.surface = [](Pelk::Offscreen*) -> Pelk::Surface* { return new NorvaneTest::TestSurface(P, 4); };
		ret.window = [](uint32_t index) -> Pelk::Window* {
			FakeWindow::made++;
			FakeWindow::last_index = index;
			return new FakeWindow(P, index);
		};
		return ret;
	}

	TEST(WindowPublic, FactoryByPlatform) {
		Pelk::BackendEntry vulkan(Pelk::PlatformBase::PlatformVK, fake_window_backend<Pelk::PlatformBase::PlatformVK>());
		Pelk::BackendEntry gles(Pelk::PlatformBase::PlatformGLES, fake_window_backend<Pelk::PlatformBase::PlatformGLES>());
		// This entry exists but leaves its window factory unset. Cuda and Direct3D12 have no entry
		// here at all, and the table expects the same kind of error for both situations.
		Pelk::BackendEntry gl(Pelk::PlatformBase::PlatformGL, Pelk::Backend { .source = "GLSL_GL", .binary = "GL_SPV" });
		// made and made_index are compared only when error is null, so in the failing rows they
		// are just fillers.
		struct Case {
			Norvane::Platform platform;
			uint32_t index;
			Norvane::Platform made;
			uint32_t made_index;
			const char *error;
		};
		// With both Vulkan and GLES installed, PlatformAny must give Vulkan. In the GLES row the
		// requested index 1 must be replaced by Maxu32 before the factory sees it.
		const Case cases[] = {
			{ Norvane::PlatformAny, 0, Norvane::PlatformVK, 0, nullptr },
			{ Norvane::PlatformVK, 2, Norvane::PlatformVK, 2, nullptr },
			// the GL windows take no adapter
			{ Norvane::PlatformGLES, 1, Norvane::PlatformGLES, Pelk::Maxu32, nullptr },
			// no GL factory is installed: a missing factory is an unknown platform
			{ Norvane::PlatformGL, 0, Norvane::PlatformUnknown, 0, "Window::constructor(): unknown platform OpenGL\n" },
			{ Norvane::PlatformCU, 0, Norvane::PlatformUnknown, 0, "Window::constructor(): unknown platform Cuda\n" },
			{ Norvane::PlatformD3D12, 0, Norvane::PlatformUnknown, 0, "Window::constructor(): unknown platform Direct3D12\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(Norvane::getPlatformName(c.platform));
			// A fresh log for each case, opened before the window because the constructor itself
			// writes the message.
			NorvaneTest::LogLines log;
			uint32_t made = FakeWindow::made;
			Window window(c.platform, c.index);
			if(c.error) {
				EXPECT_FALSE((bool)window);
				EXPECT_EQ(FakeWindow::made, made);
				EXPECT_EQ(log.text(), c.error);
				continue;
			}
			// An empty window has no back end to ask, so the test ends here rather than going on
			// to the getters.
			ASSERT_TRUE((bool)window);
			EXPECT_EQ(FakeWindow::made, made + 1);
			// last_index is what the factory was given and getIndex() what the public window
			// reports; checking both covers the way in and the way out.
			EXPECT_EQ(FakeWindow::last_index, c.made_index);
			EXPECT_EQ(window.getPlatform(), c.made);
			EXPECT_EQ(window.getIndex(), c.made_index);
			EXPECT_EQ(log.text(), "");
		}
		EXPECT_STREQ(Window().getClassName(), "Window");
	}

	TEST(WindowPublic, OverSurface) {
		Pelk::BackendEntry vulkan(Pelk::PlatformBase::PlatformVK, fake_window_backend<Pelk::PlatformBase::PlatformVK>());
		Norvane::Surface surface(Norvane::PlatformVK);
		uint32_t made = FakeWindow::made;
		Window window(surface);
		// the plain window over the surface, not the back end's
		EXPECT_EQ(FakeWindow::made, made);
		// No create() has been called yet: a window over a surface counts as created from the
		// start.
		EXPECT_TRUE(window.isCreated());
		EXPECT_EQ(window.getPlatform(), Norvane::PlatformVK);
		EXPECT_EQ(window.getIndex(), 4u);
		EXPECT_TRUE(window.getSurface() == surface);
		EXPECT_FALSE(window.setFullscreen(true));
		EXPECT_TRUE(window.create("unused", Window::FlagTitle));
		EXPECT_EQ(window.getFlags(), Window::FlagTitle);

		// Opened only now, so the text holds just the two failures below: the surface comes out
		// null and logs first, then the window built over it logs its own line.
		NorvaneTest::LogLines log;
		Norvane::Surface empty(Norvane::PlatformCU);
		Window none(empty);
		EXPECT_EQ(log.text(), "Surface::constructor(): unknown platform Cuda\nWindow::Window(): surface is null\n");
	}

	TEST(WindowPublic, Callbacks) {
		Pelk::BackendEntry vulkan(Pelk::PlatformBase::PlatformVK, fake_window_backend<Pelk::PlatformBase::PlatformVK>());
		Window window(Norvane::PlatformVK, 0);
		// The test holds the implementation object so that it can fire events itself, as a back
		// end would.
		Pelk::Window *object = Norvane::WindowImpl::get(window);
		ASSERT_NE(object, nullptr);

		// An unset callback must read as empty through the public getter too; a wrapper built
		// around an empty callable would test true.
		EXPECT_FALSE((bool)window.getMousePressedCallback());
		EXPECT_FALSE((bool)window.getMainLoopCallback());
		EXPECT_FALSE((bool)object->getMousePressedCallback());

		std::vector<std::string> calls;
		window.setMousePressedCallback([&](Window::Button button) { calls.push_back("pressed " + std::to_string(button)); });
		// The cast to int keeps the text short: -1.0f is recorded as "-1", not "-1.000000".
		window.setMouseRotatedCallback([&](Window::Axis axis, float delta) { calls.push_back("rotated " + std::to_string(axis) + " " + std::to_string((int)delta)); });
		window.setKeyboardPressedCallback([&](uint32_t key, uint32_t code) { calls.push_back("key " + std::to_string(key) + " " + std::to_string(code)); });
		window.setSizeChangedCallback([&](uint32_t width, uint32_t height) { calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height)); });
		window.setFileDroppedCallback([&](const char *name, uint32_t remain) { calls.push_back(std::string("dropped ") + name + " " + std::to_string(remain)); });
		window.setCloseClickedCallback([&]() { calls.push_back("close"); });

		// the implementation callbacks call the public ones with public values
		object->getMousePressedCallback()(Pelk::Window::ButtonRight2);
		object->getMouseRotatedCallback()(Pelk::Window::AxisX, -1.0f);
		object->getKeyboardPressedCallback()('1', '!');
		object->getSizeChangedCallback()(640, 480);
		object->getFileDroppedCallback()("a.png", 2);
		object->getCloseClickedCallback()();
		// and the getters give public callables over the stored ones
		window.getMousePressedCallback()(Window::ButtonMiddle);
		// Entries stand in call order, with enums and characters as numbers: ButtonRight2 is 8,
		// AxisX is 0, '1' and '!' are 49 and 33. The last entry comes from the public getter.
		const std::vector<std::string> expected = { "pressed 8", "rotated 0 -1", "key 49 33", "size 640x480", "dropped a.png 2", "close", "pressed 16" };
		EXPECT_EQ(calls, expected);
		EXPECT_FALSE((bool)window.getFocusChangedCallback());

		// Setting an empty callback must clear the stored one, not install a wrapper that would
		// call nothing.
		window.setMousePressedCallback(Window::MousePressedCallback());
		EXPECT_FALSE((bool)object->getMousePressedCallback());

		uint32_t frames = 0;
		// Frames 1, 2 and 3 return true; on the fourth 4 < 4 is false, which ends the loop and
		// makes run() return false.
		EXPECT_FALSE(window.run([&]() { return (++frames < 4); }));
		EXPECT_EQ(frames, 4u);
		// A callback returning false ends that run() but leaves the window running; the stop()
		// below is what clears the state.
		EXPECT_TRUE(window.isRunning());
		EXPECT_TRUE((bool)window.getMainLoopCallback());
		// This callback returns true, so only stop() can end the loop.
		EXPECT_TRUE(window.run([&]() {
			window.stop();
			return true;
		}));
		EXPECT_FALSE(window.isRunning());
	}

	TEST(WindowPublic, StateForwarding) {
		Pelk::BackendEntry vulkan(Pelk::PlatformBase::PlatformVK, fake_window_backend<Pelk::PlatformBase::PlatformVK>());
		Window window(Norvane::PlatformAny);
		EXPECT_TRUE(window.setTitle(Norvane::String("caf\xc3\xa9")));
		EXPECT_STREQ(window.getTitle().get(), "caf\xc3\xa9");

		// the icon is kept as RGBAu8 and read back through a handle that does not own it
		Norvane::Image image(Norvane::Image::Type2D, Norvane::FormatRGBu8n, Norvane::Size(2, 1));
		uint8_t *data = image.getData();
		const uint8_t pixels[] = { 10, 20, 30, 40, 50, 60 };
		for(uint32_t i = 0; i < 6; i++) data[i] = pixels[i];
		EXPECT_TRUE(window.setIcon(image));
		// The handle does not own the pixels, so it is read while the window is still alive.
		const Norvane::Image icon = window.getIcon();
		EXPECT_FALSE(icon.isOwnerPtr());
		EXPECT_EQ(icon.getFormat(), Norvane::FormatRGBAu8);
		ASSERT_EQ(icon.getWidth(), 2u);
		// At four bytes a pixel the second one starts at byte 4, so its red value 40 moves there
		// from byte 3 of the RGB data. Byte 7 is its added alpha, filled with 255.
		EXPECT_EQ(icon.getData()[4], 40);
		EXPECT_EQ(icon.getData()[7], 255);

		EXPECT_TRUE(window.setCopyText(Norvane::String("text")));
		EXPECT_STREQ(window.getPasteText().get(), "text");
		window.setMouseButtons(Window::ButtonLeft);
		EXPECT_EQ(window.getMouseButtons(), Window::ButtonLeft);
		// addTouch() returns the index of the new touch, 0 for the first, and that index reads its
		// position back.
		EXPECT_EQ(window.addTouch(3, 4), 0u);
		EXPECT_EQ(window.getTouchY(0), 4);
		window.setKeyboardKey(Window::KeyF12, true);
		EXPECT_TRUE(window.getKeyboardKey(Window::KeyF12));
		EXPECT_EQ(window.getColorFormat(), Norvane::FormatRGBAu8n);
	}

} // namespace
