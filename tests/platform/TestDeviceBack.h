// The back end a device suite runs on: the recording test device, or the
// Vulkan device on lavapipe (the validation layer on as in the Vulkan
// suites) over an off-screen context of adapter 0. Cases that read what the
// test back end recorded keep those checks to it; on Vulkan they check what
// can be read back.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <foundation/PelkDevice.h>

#if defined(NORVANE_TEST_VULKAN_DRIVER)
	#include <foundation/vulkan/PelkVKDevice.h>
	#include <platform/vulkan/PelkVKOffscreen.h>

	#include "../foundation/vulkan/VKTestDraw.h"
	#include "vulkan/VKTestContext.h"
#endif

namespace NorvaneTest {

	enum class DeviceBack { Test, Vulkan };

	/// Runs a call when the scope ends, also when a skip or a failed assertion returns early.
	template <class Call> struct Deferred {
		Call call;
		~Deferred() { call(); }
	};
	template <class Call> Deferred<Call> deferred(Call call) { return Deferred<Call> { call }; }

	inline std::string deviceBackName(const testing::TestParamInfo<DeviceBack> &info) { return (info.param == DeviceBack::Test) ? "Test" : "Vulkan"; }

	class DeviceBackTest : public testing::TestWithParam<DeviceBack> {
	protected:
		void SetUp() override {
			if(onTest()) return;
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			NorvaneTestVK::setEnvironment();
			if(NorvaneTestVK::getDriverFile().empty()) {
				if(NorvaneTestVK::isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation";
				FAIL() << "no Vulkan driver file: " << NORVANE_TEST_VULKAN_DRIVER;
			}
			// the blocks lavapipe's blits keep on its queue thread stay reachable
			NorvaneTestVK::keepDriverLoaded(NorvaneTestVK::getDriverFile());
			driver_blocks = std::make_unique<NorvaneTest::DriverBlocks>();
			retained = true;
			if(Pelk::VK::retain()) {
				ASSERT_TRUE(Pelk::VK::open());
			}
			messenger = std::make_unique<NorvaneTestVK::Messenger>();
			offscreen = std::make_unique<Pelk::VKOffscreen>(0);
			ASSERT_TRUE(offscreen->create());
			vulkan = std::make_unique<Pelk::VKDevice>(offscreen->getContext(), false);
	#else
			GTEST_SKIP() << "no Vulkan driver in this build";
	#endif
		}
		void TearDown() override {
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			if(vulkan) {
				EXPECT_TRUE(vulkan->finish());
			}
			vulkan.reset();
			offscreen.reset();
			messenger.reset();
			if(retained && Pelk::VK::release()) Pelk::VK::close();
			driver_blocks.reset();
	#endif
		}

		bool onTest() const { return (GetParam() == DeviceBack::Test); }

		/// The recording device on the test back end, else the Vulkan device.
		Pelk::Device &choose(Pelk::Device &recording) { return (onTest()) ? recording : *vulkan; }

		/// Buffer and texture tables: always on the test back end.
		bool hasTables() {
			if(onTest()) return true;
			const Pelk::Device::Features &features = vulkan->getFeatures();
			return (features.bufferTable && features.textureTable);
		}

		/// Waits for the frame's work, so that objects it used can be deleted
		/// at once (nothing on the test back end).
		void finish() {
			if(!onTest()) {
				EXPECT_TRUE(vulkan->finish());
			}
		}

		std::unique_ptr<Pelk::Device> vulkan;
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
		std::unique_ptr<NorvaneTest::DriverBlocks> driver_blocks;
		std::unique_ptr<NorvaneTestVK::Messenger> messenger;
		std::unique_ptr<Pelk::VKOffscreen> offscreen;
		bool retained = false;
	#endif
	};

} // namespace NorvaneTest
