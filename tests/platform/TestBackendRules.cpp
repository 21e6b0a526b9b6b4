// The rules that pick a back end (Pelk::Backend): which entry and factory a
// context, a surface, a device and a window of each platform reach, the
// index each factory receives, the lines when none serves, and the shader
// translator names a registration declares. Every platform here has all six
// factories installed, so a refusal is the rule's, not a missing factory's.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/PelkBackend.h>

#include <NorvaneTestLog.h>

#include "TestDevice.h"

namespace {

	using Pelk::Backend;
	using Pelk::PlatformBase;
	using PelkPlatform = PlatformBase::Platform;
	using NorvaneTest::LogLines;

	/// The factory calls of the recording back ends: "<platform name> <factory> <index>".
	std::vector<std::string> made;

	std::string call(PelkPlatform platform, const char *factory, uint32_t index) {
		return std::string(PlatformBase::getPlatformName(platform)) + " " + factory + " " + ((index == Pelk::Maxu32) ? std::string("none") : std::to_string(index));
	}

	/// A back-end window without an X window, over a surface of its own.
	class RuleWindow : public Pelk::Window {
	public:
		RuleWindow(PelkPlatform platform, uint32_t index, bool created = true) : Pelk::Window(index, &surface), surface(platform, index), platform(platform), created(created) {}
		Platform getPlatform() const override { return platform; }
		bool isCreated() const override { return created; }

	private:
		NorvaneTest::TestSurface surface;
		PelkPlatform platform;
		bool created;
	};

	template <PelkPlatform P> Backend recording_backend() {
		Backend ret;
		ret.offscreen = [](uint32_t index) -> Pelk::Offscreen* {
			made.push_back(call(P, "offscreen", index));
			return new NorvaneTest::TestOffscreen(P, index);
		};
		ret.surface = [](Pelk::Offscreen *context) -> Pelk::Surface* {
			uint32_t index = (context) ? context->getIndex() : Pelk::Maxu32;
			made.push_back(call(P, "surface", index));
			return new NorvaneTest::TestSurface(P, index);
		};
		ret.context_device = [](Pelk::Offscreen *context) -> Pelk::Device* {
			made.push_back(call(P, "context_device", context->getIndex()));
			return new NorvaneTest::TestDevice(P, context->getIndex());
		};
		ret.surface_device = [](Pelk::Surface *surface) -> Pelk::Device* {
			made.push_back(call(P, "surface_device", surface->getIndex()));
			return new NorvaneTest::TestDevice(P, surface->getIndex());
		};
		ret.window_device = [](Pelk::Window *window) -> Pelk::Device* {
			made.push_back(call(P, "window_device", window->getIndex()));
			return new NorvaneTest::TestDevice(P, window->getIndex());
		};
		ret.window = [](uint32_t index) -> Pelk::Window* {
			made.push_back(call(P, "window", index));
			return new RuleWindow(P, index);
		};
		return ret;
	}

	/// Every factory on Vulkan, GL, GL ES and CUDA, for one test.
	class BackendRules : public testing::Test {
	protected:
		void SetUp() override { made.clear(); }
		void TearDown() override { made.clear(); }

		Pelk::BackendEntry vulkan { PlatformBase::PlatformVK, recording_backend<PlatformBase::PlatformVK>() };
		Pelk::BackendEntry opengl { PlatformBase::PlatformGL, recording_backend<PlatformBase::PlatformGL>() };
		Pelk::BackendEntry opengles { PlatformBase::PlatformGLES, recording_backend<PlatformBase::PlatformGLES>() };
		Pelk::BackendEntry cuda { PlatformBase::PlatformCU, recording_backend<PlatformBase::PlatformCU>() };
	};

	/// A case: the platform asked for, the factory call it must make (empty: none) and the log.
	struct Case {
		PelkPlatform platform;
		const char *made;
		const char *error;
	};

	void expect_made(const Case &c, bool object, const LogLines &log) {
		EXPECT_EQ(object, (c.made[0] != '\0'));
		EXPECT_EQ(made, (c.made[0] != '\0') ? std::vector<std::string> { c.made } : std::vector<std::string>());
		EXPECT_EQ(log.text(), c.error);
		made.clear();
	}

	TEST_F(BackendRules, Offscreen) {
		const Case cases[] = {
			// any is Vulkan; the index reaches the factory as given
			{ Backend::PlatformAny, "Vulkan offscreen 3", "" },
			{ PlatformBase::PlatformVK, "Vulkan offscreen 3", "" },
			{ PlatformBase::PlatformGL, "OpenGL offscreen 3", "" },
			{ PlatformBase::PlatformGLES, "OpenGLES offscreen 3", "" },
			{ PlatformBase::PlatformCU, "Cuda offscreen 3", "" },
			// unknown is quiet; a platform without a back end is named
			{ PlatformBase::PlatformUnknown, "", "" },
			{ PlatformBase::PlatformD3D12, "", "Context::constructor(): unknown platform Direct3D12\n" },
			{ PlatformBase::PlatformHIP, "", "Context::constructor(): unknown platform Hip\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.platform);
			LogLines log;
			std::unique_ptr<Pelk::Offscreen> context(Backend::createOffscreen(c.platform, 3));
			expect_made(c, (bool)context, log);
			if(context) {
				EXPECT_EQ(context->getIndex(), 3u);
			}
		}
		// without Vulkan, any is named as asked for
		Pelk::BackendEntry none(PlatformBase::PlatformVK, Backend());
		LogLines log;
		EXPECT_EQ(Backend::createOffscreen(Backend::PlatformAny, 0), nullptr);
		EXPECT_EQ(Backend::createOffscreen(PlatformBase::PlatformVK, 0), nullptr);
		EXPECT_EQ(log.text(), "Context::constructor(): unknown platform Any\nContext::constructor(): unknown platform Vulkan\n");
		EXPECT_TRUE(made.empty());
	}

	TEST_F(BackendRules, Surface) {
		const Case cases[] = {
			{ PlatformBase::PlatformVK, "Vulkan surface none", "" },
			{ PlatformBase::PlatformGL, "OpenGL surface none", "" },
			{ PlatformBase::PlatformGLES, "OpenGLES surface none", "" },
			// never a preferred platform, never CUDA though its factory is there
			{ Backend::PlatformAny, "", "Surface::constructor(): unknown platform Any\n" },
			{ PlatformBase::PlatformCU, "", "Surface::constructor(): unknown platform Cuda\n" },
			{ PlatformBase::PlatformUnknown, "", "Surface::constructor(): unknown platform Unknown\n" },
			{ PlatformBase::PlatformMTL, "", "Surface::constructor(): unknown platform Metal\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.platform);
			LogLines log;
			std::unique_ptr<Pelk::Surface> surface(Backend::createSurface(c.platform, nullptr));
			expect_made(c, (bool)surface, log);
		}
		// over a context: created, and its index reaches the factory
		NorvaneTest::TestOffscreen context(PlatformBase::PlatformGLES, 5);
		LogLines log;
		EXPECT_EQ(Backend::createSurface(PlatformBase::PlatformGLES, &context), nullptr);
		EXPECT_EQ(log.text(), "Surface::constructor(): context is not created\n");
		EXPECT_TRUE(made.empty());
		ASSERT_TRUE(context.create());
		log.lines.clear();
		std::unique_ptr<Pelk::Surface> surface(Backend::createSurface(PlatformBase::PlatformGLES, &context));
		ASSERT_NE(surface, nullptr);
		EXPECT_EQ(surface->getIndex(), 5u);
		EXPECT_EQ(made, std::vector<std::string> { "OpenGLES surface 5" });
		EXPECT_EQ(log.text(), "");
	}

	TEST_F(BackendRules, Device) {
		struct DeviceCase {
			PelkPlatform platform;
			const char *context;
			const char *surface;
			const char *window;
		};
		// each platform from a created context, a surface and a created window
		const DeviceCase cases[] = {
			{ PlatformBase::PlatformVK, "Vulkan context_device 2", "Vulkan surface_device 2", "Vulkan window_device 2" },
			{ PlatformBase::PlatformGL, "OpenGL context_device 2", "OpenGL surface_device 2", "OpenGL window_device 2" },
			{ PlatformBase::PlatformGLES, "OpenGLES context_device 2", "OpenGLES surface_device 2", "OpenGLES window_device 2" },
			// CUDA only on a context
			{ PlatformBase::PlatformCU, "Cuda context_device 2", "", "" },
			{ PlatformBase::PlatformD3D11, "", "", "" },
		};
		for(const DeviceCase &c : cases) {
			SCOPED_TRACE(c.platform);
			std::string error = std::string("Device::constructor(): unknown platform ") + PlatformBase::getPlatformName(c.platform) + "\n";
			NorvaneTest::TestOffscreen context(c.platform, 2);
			ASSERT_TRUE(context.create());
			NorvaneTest::TestSurface surface(c.platform, 2);
			RuleWindow window(c.platform, 2);
			const struct { const char *made; Pelk::Offscreen *context; Pelk::Surface *surface; Pelk::Window *window; } froms[] = {
				{ c.context, &context, nullptr, nullptr },
				{ c.surface, nullptr, &surface, nullptr },
				{ c.window, nullptr, nullptr, &window },
			};
			for(const auto &from : froms) {
				LogLines log;
				std::unique_ptr<Pelk::Device> device(Backend::createDevice(from.context, from.surface, from.window));
				expect_made(Case { c.platform, from.made, (from.made[0] != '\0') ? "" : error.c_str() }, (bool)device, log);
				if(device) {
					EXPECT_EQ(device->getPlatform(), c.platform);
				}
			}
		}
		// an uncreated context or window is refused before any platform rule
		NorvaneTest::TestOffscreen context(PlatformBase::PlatformVK, 0);
		RuleWindow window(PlatformBase::PlatformVK, 0, false);
		LogLines log;
		EXPECT_EQ(Backend::createDevice(&context, nullptr, nullptr), nullptr);
		EXPECT_EQ(Backend::createDevice(nullptr, nullptr, &window), nullptr);
		EXPECT_EQ(Backend::createDevice(nullptr, nullptr, nullptr), nullptr);
		EXPECT_EQ(log.text(), "Device::constructor(): context is not created\nDevice::constructor(): window is not created\nDevice::constructor(): unknown platform Unknown\n");
		EXPECT_TRUE(made.empty());
	}

	TEST_F(BackendRules, Window) {
		const Case cases[] = {
			// any is Vulkan with the index as given
			{ Backend::PlatformAny, "Vulkan window 4", "" },
			{ PlatformBase::PlatformVK, "Vulkan window 4", "" },
			// the GL windows take no adapter index
			{ PlatformBase::PlatformGL, "OpenGL window none", "" },
			{ PlatformBase::PlatformGLES, "OpenGLES window none", "" },
			{ PlatformBase::PlatformCU, "", "Window::constructor(): unknown platform Cuda\n" },
			{ PlatformBase::PlatformWG, "", "Window::constructor(): unknown platform WebGPU\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.platform);
			LogLines log;
			std::unique_ptr<Pelk::Window> window(Backend::createWindow(c.platform, 4, nullptr));
			expect_made(c, (bool)window, log);
		}
		// unknown, or any platform over a surface: the generic window, no factory
		NorvaneTest::TestSurface surface(PlatformBase::PlatformVK, 6);
		for(PelkPlatform platform : { PlatformBase::PlatformUnknown, PlatformBase::PlatformVK, PlatformBase::PlatformCU }) {
			SCOPED_TRACE(platform);
			LogLines log;
			std::unique_ptr<Pelk::Window> window(Backend::createWindow(platform, 6, (platform == PlatformBase::PlatformUnknown) ? nullptr : &surface));
			ASSERT_NE(window, nullptr);
			EXPECT_EQ(window->getIndex(), 6u);
			EXPECT_EQ(window->getSurface(), (platform == PlatformBase::PlatformUnknown) ? nullptr : &surface);
			EXPECT_TRUE(made.empty());
			// without a display the generic window says so
			bool opened = (platform != PlatformBase::PlatformUnknown || Pelk::Window::getDisplay() != nullptr);
			EXPECT_EQ(log.text(), opened ? "" : "Window::Window(): can't open display\n");
		}
	}

	TEST(BackendTranslators, DeclaredByRegistration) {
		// the start-up unit's entries: Vulkan takes the words as they are
		const struct { PelkPlatform platform; const char *source; const char *binary; } names[] = {
			{ PlatformBase::PlatformUnknown, nullptr, nullptr },
			{ PlatformBase::PlatformQuorin, nullptr, nullptr },
			{ PlatformBase::PlatformD3D12, "HLSL_DXIL", nullptr },
			{ PlatformBase::PlatformD3D11, "HLSL_DXBC", nullptr },
			{ PlatformBase::PlatformMTL, "MSL", nullptr },
			{ PlatformBase::PlatformVK, nullptr, nullptr },
			{ PlatformBase::PlatformGL, "GLSL_GL", "GL_SPV" },
			{ PlatformBase::PlatformGLES, "GLSL_GLES", nullptr },
			{ PlatformBase::PlatformWG, "WGSL", nullptr },
			{ PlatformBase::PlatformCU, "CU", nullptr },
			{ PlatformBase::PlatformHIP, "HIP", nullptr },
			{ Backend::PlatformAny, nullptr, nullptr },
		};
		for(const auto &name : names) {
			SCOPED_TRACE(name.platform);
			const char *source = Backend::getSourceFormat(name.platform), *binary = Backend::getBinaryFormat(name.platform);
			EXPECT_EQ(std::string(source ? source : "(null)"), std::string(name.source ? name.source : "(null)"));
			EXPECT_EQ(std::string(binary ? binary : "(null)"), std::string(name.binary ? name.binary : "(null)"));
		}
		// a registration declares its own names while it lives
		{
			Pelk::BackendEntry gl(PlatformBase::PlatformGL, Backend { .source = "GLSL_X", .binary = "X_SPV" });
			EXPECT_STREQ(Backend::getSourceFormat(PlatformBase::PlatformGL), "GLSL_X");
			EXPECT_STREQ(Backend::getBinaryFormat(PlatformBase::PlatformGL), "X_SPV");
		}
		EXPECT_STREQ(Backend::getSourceFormat(PlatformBase::PlatformGL), "GLSL_GL");
		EXPECT_STREQ(Backend::getBinaryFormat(PlatformBase::PlatformGL), "GL_SPV");
	}

} // namespace
