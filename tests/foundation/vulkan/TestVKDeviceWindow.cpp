// The Vulkan device of a swap-chain window under the X display: the seam's
// factory borrows the window's context, the window presents its frame and the
// device flips what it recorded after it; the public Device of a public
// window does the same.
#include <cstdlib>
#include <memory>
#include <vector>

#include <foundation/PelkBuffer.h>
#include <foundation/vulkan/PelkVKDevice.h>
#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneTarget.h>
#include <platform/NorvaneWindow.h>
#include <platform/PelkBackend.h>
#include <platform/vulkan/PelkVKWindow.h>

#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"

namespace {

	using namespace Pelk;

	// Fixture that holds one loader reference and a validation messenger for each test. The window
	// is a member, so when an ASSERT leaves a test early TearDown still destroys it before the
	// loader closes.
	class VKDeviceWindowTest : public testing::Test {
		protected:
			void SetUp() override {
				const char *display = getenv("DISPLAY");
				if(display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
				NorvaneTestVK::setEnvironment();
				if(NorvaneTestVK::getDriverFile().empty()) {
					if(NorvaneTestVK::isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation";
					FAIL() << "no Vulkan driver file";
				}
				// Set before the open is asserted: TearDown runs after a failed or skipped SetUp
				// too, and must give back a reference only if one was taken.
				retained = true;
				if(VK::retain()) {
					ASSERT_TRUE(VK::open());
				}
				messenger = new NorvaneTestVK::Messenger();
			}
			void TearDown() override {
				// The order matters: the window goes while the loader is open and the messenger
				// still listens, then the messenger, then the loader reference. After a skip both
				// pointers are null and nothing is released.
				window.reset();
				delete messenger;
				if(retained && VK::release()) VK::close();
				EXPECT_FALSE(VK::isOpened());
			}

			NorvaneTest::DriverBlocks driver_blocks;
			bool retained = false;
			NorvaneTestVK::Messenger *messenger = nullptr;
			std::unique_ptr<VKWindow> window;
	};

	TEST_F(VKDeviceWindowTest, DeviceOfTheWindow) {
		window = std::make_unique<VKWindow>(0);
		window->setSize(64, 64);
		ASSERT_TRUE(window->create("device"));
		Backend backend = BackendEntry::get(PlatformBase::PlatformVK);
		ASSERT_NE(backend.window_device, nullptr);
		std::unique_ptr<Device> device(backend.window_device(window.get()));
		ASSERT_NE(device, nullptr);
		// The same pointer on both sides shows that the device borrows the window's context and
		// didn't make its own.
		EXPECT_EQ(static_cast<VKDevice*>(device.get())->getContext(), window->getContext());
		Buffer *buffer = device->createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 256, FormatUnknown);
		ASSERT_NE(buffer, nullptr);
		std::vector<uint8_t> data(256), result(256);
		// The bytes shift with the frame, so a read-back left from the frame before fails: byte
		// 255 is 255 in frame 0 and wraps to 0 in frame 1.
		for(uint32_t frame = 0; frame < 4; frame++) {
			ASSERT_TRUE(window->render());
			ASSERT_TRUE(window->present());
			for(uint32_t i = 0; i < 256; i++) data[i] = (uint8_t)(i + frame);
			ASSERT_TRUE(device->setBuffer(buffer, 0, data.data(), data.size()));
			ASSERT_TRUE(device->flip(nullptr));
			ASSERT_TRUE(device->getBuffer(buffer, 0, result.data(), result.size()));
			EXPECT_EQ(result, data) << frame;
		}
		// The raw buffer goes back to its device before the device is destroyed, and the device
		// goes before the window whose context it borrows.
		device->releaseBuffer(buffer);
		ASSERT_TRUE(device->finish());
		device.reset();
		// the window keeps its context
		ASSERT_TRUE(window->render());
		ASSERT_TRUE(window->present());
	}

	TEST_F(VKDeviceWindowTest, PublicDeviceOfTheWindow) {
		// A local window, so the fixture's stays null. Locals die in reverse order: the buffer and
		// device go before the window, and all before TearDown checks the loader.
		Norvane::Window window(Norvane::PlatformVK, 0);
		window.setSize(64, 64);
		ASSERT_TRUE(window.create("public device"));
		// Capture starts once the window exists, so the empty log expected at the end covers the
		// device's work and not the window's creation.
		NorvaneTest::LogLines log;
		Norvane::Device device(window);
		ASSERT_TRUE((bool)device);
		EXPECT_TRUE(device.isOwnerPtr());
		EXPECT_EQ(device.getPlatform(), Norvane::PlatformVK);
		EXPECT_EQ(device.getIndex(), 0u);
		Norvane::Buffer buffer = device.createBuffer((Norvane::Buffer::Flags)(Norvane::Buffer::FlagStorage | Norvane::Buffer::FlagSource), 256);
		ASSERT_TRUE((bool)buffer);
		std::vector<uint8_t> data(256), result(256);
		for(uint32_t frame = 0; frame < 3; frame++) {
			ASSERT_TRUE(window.render());
			ASSERT_TRUE(window.present());
			// Byte 100 of frame 2 is 702, stored as 190.
			for(uint32_t i = 0; i < 256; i++) data[i] = (uint8_t)(i * 7 + frame);
			ASSERT_TRUE(device.setBuffer(buffer, 0, data.data(), data.size()));
			ASSERT_TRUE(device.flip());
			ASSERT_TRUE(device.getBuffer(buffer, 0, result.data(), result.size()));
			EXPECT_EQ(result, data) << frame;
		}
		// the window gives an owning target
		EXPECT_TRUE(device.finish());
		Norvane::Target target = device.createTarget(window);
		ASSERT_TRUE((bool)target);
		EXPECT_TRUE(target.isOwnerPtr());
		// Assigning an empty handle drops the target here, so the last finish and the log check
		// come after its release.
		target = Norvane::Target();
		device.releaseBuffer(buffer);
		EXPECT_TRUE(device.finish());
		EXPECT_EQ(log.text(), "");
	}

} // namespace
