// Vulkan windows on lavapipe under the X display of the environment: the
// image-count rule, the colour format the flags select among the formats
// vulkaninfo lists for the same display, the present mode, depth format and
// image count of the real surface, 300 frames of a clear colour read back
// through a copy and through xwd, resizes and a resize storm, multisampled
// windows, a process without a display, and vkcube on the same display.
// Every suite needing a display skips without one; the windows share one
// display for the process, so the suites run in a process of their own.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <foundation/PelkImage.h>
#include <foundation/vulkan/PelkVKTarget.h>
#include <platform/PelkBackend.h>
#include <platform/vulkan/PelkVK.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKContext.h>
#include <platform/vulkan/PelkVKSurface.h>
#include <platform/vulkan/PelkVKWindow.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "VKTestContext.h"

// last: the X headers' macros stay away from the library's headers
#include <X11/Xlib.h>

namespace {

	using Pelk::Format;
	using Pelk::VKTarget;
	using Pelk::VKWindow;
	using NorvaneTest::LogLines;
	using PWindow = Pelk::Window;

	// The connection is opened at the first call and kept for the life of the process, so later
	// calls just give the same answer.
	bool has_display() {
		static Display *probe = XOpenDisplay(nullptr);
		return (probe != nullptr);
	}

	unsigned long xid(const PWindow &window) { return *static_cast<unsigned long*>(window.getHandle()); }
	Display *window_display() { return static_cast<Display*>(PWindow::getDisplay()); }

	TEST(VKWindowImageCount, Rule) {
		struct Case {
			uint32_t min;
			uint32_t max;
			uint32_t count;
		};
		// One image more than the minimum, held to the maximum; a maximum of 0 means no limit in
		// Vulkan. So 2 with 0 gives 3, 3 with 3 would be 4 and stays 3, and 5 with 16 gives 6.
		const Case cases[] = {
			{ 2, 0, 3 },
			{ 3, 0, 4 },
			{ 3, 3, 3 },
			{ 1, 2, 2 },
			{ 5, 16, 6 },
		};
		for(const Case &c : cases) {
			VkSurfaceCapabilitiesKHR capabilities = {};
			capabilities.minImageCount = c.min;
			capabilities.maxImageCount = c.max;
			EXPECT_EQ(VKWindow::getImageCount(capabilities), c.count) << c.min << " " << c.max;
		}
	}

	/// What vulkaninfo lists for the surfaces of the display.
	struct SurfaceInfo {
		std::vector<std::string> formats;
		std::vector<std::string> modes;

		bool hasFormat(const char *name) const {
			for(const std::string &f : formats) if(f == name) return true;
			return false;
		}
	};

	SurfaceInfo read_surface_info() {
		SurfaceInfo ret;
		std::string text = NorvaneTest::commandOutput("timeout 60 env -u VK_INSTANCE_LAYERS vulkaninfo 2>/dev/null");
		size_t begin = text.find("Presentable Surfaces:");
		if(begin == std::string::npos) return ret;
		std::istringstream stream(text.substr(begin));
		std::string line;
		bool modes = false;
		while(std::getline(stream, line)) {
			// Ends at the surface's capabilities or the device groups, whichever comes first, so
			// names printed further down are not taken into the lists.
			if(line.find("Device Groups:") != std::string::npos || line.find("VkSurfaceCapabilitiesKHR") != std::string::npos) break;
			size_t pos = line.find("format = FORMAT_");
			// "format = " has 9 characters, so the copy starts at FORMAT_: "format =
			// FORMAT_B8G8R8A8_UNORM" becomes VK_FORMAT_B8G8R8A8_UNORM, the spelling the tests'
			// tables use.
			if(pos != std::string::npos) ret.formats.push_back("VK_" + line.substr(pos + 9));
			if(line.find("Present Modes:") != std::string::npos) modes = true;
			else if(modes && line.find("PRESENT_MODE_") != std::string::npos) ret.modes.push_back("VK_" + line.substr(line.find("PRESENT_MODE_")));
		}
		return ret;
	}

	class VKWindowTest : public testing::Test {
		protected:
			void SetUp() override {
				if(!has_display()) GTEST_SKIP() << "no X display";
				NorvaneTestVK::setEnvironment();
				if(NorvaneTestVK::getDriverFile().empty()) {
					if(NorvaneTestVK::isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation";
					FAIL() << "no Vulkan driver file";
				}
				// Set before retain(), and left false by the skips and the failure above:
				// TearDown() runs after those too and must not release what was not retained.
				retained = true;
				// retain() is true for the first holder, which has to open the loader; release()
				// in TearDown() is true for the last, which closes it.
				if(Pelk::VK::retain()) {
					ASSERT_TRUE(Pelk::VK::open());
				}
				messenger = new NorvaneTestVK::Messenger();
			}
			void TearDown() override {
				// Users go before what they use: the target draws to the window's surface, the
				// messenger was made on the open loader, and the loader closes last. On a skipped
				// test the pointers are null and these lines do nothing.
				target.reset();
				window.reset();
				delete messenger;
				if(retained && Pelk::VK::release()) Pelk::VK::close();
				EXPECT_FALSE(Pelk::VK::isOpened());
			}

			// a shown window of the size, with a surface target clearing to the colour
			bool show(uint32_t width, uint32_t height, PWindow::Flags flags = PWindow::DefaultFlags) {
				window = std::make_unique<VKWindow>(0);
				window->setSize(width, height);
				if(!window->create("vk", flags)) return false;
				EXPECT_TRUE(window->setHidden(false));
				// Mapping happens in the X server, some time after setHidden(). The loop handles
				// events until the server reports the window viewable, or gives up after 5
				// seconds.
				auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
				while(true) {
					PWindow::update(false);
					XWindowAttributes attributes;
					if(XGetWindowAttributes(window_display(), xid(*window), &attributes) && attributes.map_state == IsViewable) break;
					if(std::chrono::steady_clock::now() > end) return false;
					usleep(1000);
				}
				target = std::make_unique<VKTarget>(window->getSurface());
				target->setClearColor(0.2f, 0.4f, 0.6f, 1.0f);
				return true;
			}

			// one frame; with a copy the acquired image is read into a download buffer before it is presented
			bool frame(Pelk::VK::BufferPtr *copy = nullptr) {
				// The order is fixed: render() comes first to get an image, the target's begin()
				// and end() clear it, the copy reads it, and present() hands it over, after which
				// it may no longer be touched. A false return leaves the rest of the frame undone.
				if(!window->render()) return false;
				if(!target->begin()) return false;
				target->end();
				if(copy) *copy = copy_image();
				if(!window->present()) return false;
				PWindow::update(false);
				return true;
			}

			Pelk::VK::BufferPtr copy_image() {
				Pelk::VKContext *context = window->getContext();
				Pelk::VKAdapter *adapter = window->getAdapter();
				uint32_t width = window->getWidth(), height = window->getHeight();
				// This counts 4 bytes a texel, so the copy is meant for colour formats of 32 bits.
				// The cast comes first so that the product is made in 64 bits.
				Pelk::VK::BufferPtr ret = context->getDownloadBuffer(16, (uint64_t)width * height * 4);
				VkImage image = window->getSwapChainImage();
				// The target's pass leaves the image as a colour attachment. The barrier makes the
				// clear visible to the copy and moves the image to the source layout the copy
				// names.
				context->barrier(image, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
				VkBufferImageCopy region = {};
				// The buffer may be a piece of a larger one, so the copy goes to its offset. Row
				// length and image height stay 0, which means tightly packed rows, as
				// count_other() expects.
				region.bufferOffset = ret.offset;
				region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
				region.imageExtent = { width, height, 1 };
				adapter->vkCmdCopyImageToBuffer(context->getCommand(), image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ret.buffer, 1, &region);
				context->barrier(image, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
				// The copy is just recorded so far; its bytes can be read after window->finish(),
				// which the callers wait for first.
				return ret;
			}

			// texels of a finished copy that are not the clear colour in BGRA
			uint32_t count_other(const Pelk::VK::BufferPtr &copy, uint32_t width, uint32_t height) {
				// The clear colour times 255: 0.2 is 51, 0.4 is 102 and 0.6 is 153, stored blue
				// first. It fits FormatBGRAu8n, the format ThreeHundredFrames expects of the
				// window.
				static const uint8_t bgra[4] = { 153, 102, 51, 255 };
				uint32_t ret = 0;
				for(uint32_t i = 0; i < width * height; i++) ret += (memcmp(copy.data + i * 4, bgra, 4) != 0);
				return ret;
			}

			// the window's pixels as the peers read them: xwd, converted by ImageMagick
			bool peer_shows_clear_color() {
				uint32_t size = window->getWidth() * window->getHeight();
				std::string expected;
				for(uint32_t i = 0; i < size; i++) expected += std::string("\x33\x66\x99", 3);
				// A presented image may reach the screen some time later, so one mismatch is not a
				// failure yet: another frame is drawn and finished, and the window read again, up
				// to 20 times.
				for(uint32_t attempt = 0; attempt < 20; attempt++) {
					std::string rgb = NorvaneTest::commandOutput("timeout 10 xwd -silent -id " + std::to_string(xid(*window)) + " | convert xwd:- -depth 8 rgb:- 2>/dev/null");
					if(rgb == expected) return true;
					EXPECT_TRUE(frame());
					EXPECT_TRUE(window->finish());
				}
				return false;
			}

			NorvaneTest::DriverBlocks driver_blocks;
			bool retained = false;
			NorvaneTestVK::Messenger *messenger = nullptr;
			std::unique_ptr<VKWindow> window;
			std::unique_ptr<VKTarget> target;
	};

	TEST_F(VKWindowTest, FactoryOfTheSeam) {
		Pelk::Backend backend = Pelk::BackendEntry::get(Pelk::PlatformBase::PlatformVK);
		ASSERT_NE(backend.window, nullptr);
		std::unique_ptr<PWindow> made(backend.window(0));
		EXPECT_EQ(made->getPlatform(), Pelk::PlatformBase::PlatformVK);
		EXPECT_NE(dynamic_cast<VKWindow*>(made.get()), nullptr);
	}

	TEST_F(VKWindowTest, SurfaceChoices) {
		SurfaceInfo info = read_surface_info();
		ASSERT_FALSE(info.formats.empty()) << "vulkaninfo lists no surface formats";
		LogLines log;
		ASSERT_TRUE(show(320, 240));
		EXPECT_EQ(log.text(), "");
		// the first mode of the preference order the surface offers
		const char *modes[] = { "VK_PRESENT_MODE_IMMEDIATE_KHR", "VK_PRESENT_MODE_MAILBOX_KHR", "VK_PRESENT_MODE_FIFO_RELAXED_KHR", "VK_PRESENT_MODE_FIFO_KHR" };
		const VkPresentModeKHR values[] = { VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR };
		for(uint32_t i = 0; i < 4; i++) {
			// Modes the surface lacks are passed over; the first one offered decides, and the
			// break keeps later ones from being compared.
			if(std::find(info.modes.begin(), info.modes.end(), modes[i]) == info.modes.end()) continue;
			EXPECT_EQ(window->getPresentMode(), values[i]) << modes[i];
			break;
		}
		EXPECT_EQ(window->getDepthFormat(), Pelk::FormatDu24Su8);
		EXPECT_EQ(window->getDepthImageFormat(), VK_FORMAT_D24_UNORM_S8_UINT);
		EXPECT_EQ(window->getSurface()->getColorFormat(), window->getColorFormat());

		// the image count against the rule on a surface of the same window
		VkXlibSurfaceCreateInfoKHR surface_info = {};
		surface_info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
		surface_info.dpy = window_display();
		surface_info.window = xid(*window);
		// This second surface on the window serves the query alone. No swap chain is made for it,
		// as the window's own chain already holds the X window.
		VkSurfaceKHR surface = VK_NULL_HANDLE;
		ASSERT_EQ(Pelk::vkCreateXlibSurfaceKHR(Pelk::VK::getInstance(), &surface_info, nullptr, &surface), VK_SUCCESS);
		VkSurfaceCapabilitiesKHR capabilities = {};
		EXPECT_EQ(Pelk::vkGetPhysicalDeviceSurfaceCapabilitiesKHR(window->getAdapter()->getAdapter(), surface, &capabilities), VK_SUCCESS);
		Pelk::vkDestroySurfaceKHR(Pelk::VK::getInstance(), surface, nullptr);
		EXPECT_EQ(window->getNumImages(), VKWindow::getImageCount(capabilities));
		EXPECT_GE(window->getNumImages(), 3u);
	}

	TEST_F(VKWindowTest, ColorFormatOfTheFlags) {
		SurfaceInfo info = read_surface_info();
		ASSERT_FALSE(info.formats.empty()) << "vulkaninfo lists no surface formats";
		struct Candidate {
			const char *name;
			Format format;
		};
		struct Case {
			PWindow::Flags flags;
			// In order of preference: the first name vulkaninfo lists is the one expected. An
			// empty list expects creation to fail, as for two colour flags at once, where the
			// message names RGBAu8ns.
			std::vector<Candidate> candidates;
			const char *error;
		};
		const Case cases[] = {
			{ PWindow::FlagNone, { { "VK_FORMAT_R8G8B8A8_UNORM", Pelk::FormatRGBAu8n }, { "VK_FORMAT_B8G8R8A8_UNORM", Pelk::FormatBGRAu8n } }, "default" },
			{ PWindow::FlagColorRGBAu8ns, { { "VK_FORMAT_R8G8B8A8_SRGB", Pelk::FormatRGBAu8ns }, { "VK_FORMAT_B8G8R8A8_SRGB", Pelk::FormatBGRAu8ns } }, "RGBAu8ns" },
			{ PWindow::FlagColorRGBu10Au2n, { { "VK_FORMAT_A2B10G10R10_UNORM_PACK32", Pelk::FormatRGBu10Au2n } }, "RGBu10Au2n" },
			{ PWindow::FlagColorRGBAf16, { { "VK_FORMAT_R16G16B16A16_SFLOAT", Pelk::FormatRGBAf16 } }, "RGBAf16" },
			{ (PWindow::Flags)(PWindow::FlagColorRGBAu8ns | PWindow::FlagColorRGBAf16), {}, "RGBAu8ns" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.error);
			// Worked out from vulkaninfo and not from the library, so the two are checked against
			// each other. FormatUnknown stays when no candidate is offered and stands for a
			// refusal.
			Format expected = Pelk::FormatUnknown;
			for(const Candidate &candidate : c.candidates) {
				if(info.hasFormat(candidate.name)) {
					expected = candidate.format;
					break;
				}
			}
			LogLines log;
			window = std::make_unique<VKWindow>(0);
			window->setSize(320, 240);
			bool created = window->create((PWindow::Flags)(PWindow::DefaultFlags | c.flags));
			if(expected != Pelk::FormatUnknown) {
				EXPECT_TRUE(created);
				EXPECT_EQ(window->getColorFormat(), expected);
				EXPECT_EQ(log.text(), "");
			} else {
				EXPECT_FALSE(created);
				EXPECT_FALSE(window->isCreated());
				ASSERT_FALSE(log.lines.empty());
				EXPECT_EQ(log.lines[0], std::string("VKWindow::create_context(): can't select ") + c.error + " color format\n");
			}
			window.reset();
		}
	}

	TEST_F(VKWindowTest, ThreeHundredFrames) {
		LogLines log;
		ASSERT_TRUE(show(320, 240));
		EXPECT_EQ(window->getColorFormat(), Pelk::FormatBGRAu8n);
		Pelk::VK::BufferPtr copy;
		for(uint32_t i = 0; i < 300; i++) {
			// Reading needs finish(), which waits for the device. Doing so at the first and last
			// frame leaves the 298 between them to run without that wait.
			bool read = (i == 0 || i == 299);
			ASSERT_TRUE(frame((read) ? &copy : nullptr)) << i;
			if(read) {
				ASSERT_TRUE(window->finish());
				EXPECT_EQ(count_other(copy, 320, 240), 0u) << i;
			}
		}
		EXPECT_TRUE(peer_shows_clear_color());
		EXPECT_EQ(log.text(), "");
	}

	TEST_F(VKWindowTest, TargetWithItsOwnOperations) {
		LogLines log;
		ASSERT_TRUE(show(320, 240));
		// the window's pass and framebuffers, then a pass and framebuffer of the
		// target's own, then the window's again: none of the window's is released
		const Pelk::Target::Operation depth_ops[] = { Pelk::Target::OpClearStore, Pelk::Target::OpClearDiscard, Pelk::Target::OpClearStore };
		for(Pelk::Target::Operation op : depth_ops) {
			target->setDepthTexture(nullptr, op);
			for(uint32_t i = 0; i < 4; i++) {
				Pelk::VK::BufferPtr copy;
				ASSERT_TRUE(frame(&copy));
				// OpClearStore matches the window's own pass, which the target then shares; the
				// other operation needs a pass of its own. The third round goes back and must find
				// the window's pass still usable.
				bool own = (op != Pelk::Target::OpClearStore);
				EXPECT_EQ(target->getRenderPass() != window->getRenderPass(), own);
				ASSERT_TRUE(window->finish());
				EXPECT_EQ(count_other(copy, 320, 240), 0u) << op << " " << i;
			}
		}
		EXPECT_EQ(log.text(), "");
	}

	TEST_F(VKWindowTest, ResizeRecreatesTheChain) {
		LogLines log;
		ASSERT_TRUE(show(320, 240));
		ASSERT_TRUE(frame());
		VkSwapchainKHR old = window->getSwapChain();
		ASSERT_TRUE(window->setSize(640, 480));
		PWindow::update(false);
		EXPECT_NE(window->getSwapChain(), old);
		EXPECT_EQ(window->getSurface()->getWidth(), 640u);
		EXPECT_EQ(window->getSurface()->getHeight(), 480u);
		Pelk::VK::BufferPtr copy;
		ASSERT_TRUE(frame(&copy));
		ASSERT_TRUE(window->finish());
		EXPECT_EQ(target->getRenderWidth(), 640u);
		EXPECT_EQ(count_other(copy, 640, 480), 0u);
		EXPECT_EQ(log.text(), "");
	}

	TEST_F(VKWindowTest, ResizeStorm) {
		LogLines log;
		ASSERT_TRUE(show(320, 240));
		const uint32_t sizes[][2] = { { 400, 300 }, { 320, 240 }, { 352, 288 }, { 256, 192 }, { 333, 217 } };
		for(uint32_t i = 0; i < 50; i++) {
			// Sent past the window's setSize(), so the window learns of it from X events, as when
			// a user drags its border. The flush sends the request without waiting, and the frame
			// races with it.
			XResizeWindow(window_display(), xid(*window), sizes[i % 5][0], sizes[i % 5][1]);
			XFlush(window_display());
			ASSERT_TRUE(frame()) << i;
		}
		// Waits until the server has handled the requests, so the frames below can take in the
		// events of the last one. The last round is i = 49, and 49 % 5 = 4 picks 333 x 217.
		XSync(window_display(), False);
		// the last size arrives and the chain follows it
		for(uint32_t i = 0; i < 10; i++) ASSERT_TRUE(frame());
		EXPECT_EQ(window->getWidth(), 333u);
		EXPECT_EQ(window->getHeight(), 217u);
		Pelk::VK::BufferPtr copy;
		ASSERT_TRUE(frame(&copy));
		ASSERT_TRUE(window->finish());
		EXPECT_EQ(count_other(copy, 333, 217), 0u);
		EXPECT_EQ(log.text(), "");
	}

	TEST_F(VKWindowTest, Multisample) {
		if(NorvaneTestVK::runWithoutLeakCheck()) return;
		struct Case {
			PWindow::Flags flags;
			const char *error;
		};
		const Case cases[] = {
			{ PWindow::FlagMultisample4, nullptr },
			{ PWindow::FlagMultisample2, "VKWindow::create_context(): 2x multisample is not supported\n" },
			{ PWindow::FlagMultisample8, "VKWindow::create_context(): 8x multisample is not supported\n" },
		};
		for(const Case &c : cases) {
			LogLines log;
			bool shown = show(320, 240, (PWindow::Flags)(PWindow::DefaultFlags | c.flags));
			if(c.error) {
				EXPECT_FALSE(shown);
				ASSERT_FALSE(log.lines.empty());
				EXPECT_EQ(log.lines[0], c.error);
				window.reset();
				continue;
			}
			ASSERT_TRUE(shown);
			EXPECT_EQ(target->getMultisample(), 4u);
			// the colour image is multisampled, the presented one is its resolve
			for(uint32_t i = 0; i < 3; i++) ASSERT_TRUE(frame());
			ASSERT_TRUE(window->finish());
			EXPECT_TRUE(peer_shows_clear_color());
			EXPECT_EQ(log.text(), "");
			// The target holds the window's surface and goes first. The next show() replaces the
			// window before the target, so a target left here would outlive its window.
			target.reset();
			window.reset();
		}
	}

	TEST_F(VKWindowTest, VkcubeOnTheSameDisplay) {
		int status = -1;
		std::string output = NorvaneTest::commandOutput("timeout 120 env -u VK_INSTANCE_LAYERS vkcube --c 300 2>&1", &status);
		EXPECT_EQ(status, 0) << output;
	}

	TEST(VKWindowProcess, WithoutDisplay) {
		if(getenv("NORVANE_TEST_EMULATED")) GTEST_SKIP() << "the binary cannot be started again under the emulator";
		int status = 0;
		// Needs a process of its own, since the display is shared by the whole process and may be
		// open by now. The path uses getpid(), because /proc/self would be the process that runs
		// the command line. The shard variables are removed, since a shard could leave the one
		// test out.
		std::string output = NorvaneTest::commandOutput("timeout 120 env -u DISPLAY -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX NORVANE_WINDOW_CHILD=1 /proc/" + std::to_string(getpid()) +
			"/exe --gtest_filter=VKWindowProcess.DISABLED_NoDisplay --gtest_also_run_disabled_tests 2>&1", &status);
		EXPECT_EQ(status, 0) << output;
		// A status of 0 is not enough: a run that skips the test, or finds none by that name, can
		// also exit with 0.
		EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
	}

	// the child process of the test above
	TEST(VKWindowProcess, DISABLED_NoDisplay) {
		if(!getenv("NORVANE_WINDOW_CHILD")) GTEST_SKIP();
		LogLines log;
		{
			// The block destroys the window before the loader is checked: neither the failed
			// creation nor the destructor may leave it open.
			VKWindow window;
			EXPECT_NE(log.text().find("VKWindow::VKWindow(): can't open display\n"), std::string::npos) << log.text();
			EXPECT_FALSE(window.create("vk"));
			EXPECT_FALSE(window.isCreated());
			EXPECT_FALSE(window.render());
			EXPECT_FALSE(window.present());
			EXPECT_FALSE(window.finish());
		}
		EXPECT_FALSE(Pelk::VK::isOpened());
	}

} // namespace
