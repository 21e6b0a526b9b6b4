// The fixture of the loader, adapter, memory and context tests on the
// scripted driver: the test scripts the driver, then opens the loader; the
// loader is closed before the driver goes.
#pragma once

#include <gtest/gtest.h>

#include <platform/vulkan/PelkVK.h>
#include <platform/vulkan/PelkVKAdapter.h>

#include <NorvaneTestLog.h>

#include "FakeDriver.h"

namespace NorvaneTest {

	class FakeVK : public ::testing::Test {
		protected:
			void SetUp() override {
				if(!NorvaneTest::hasVulkanLoader() && NorvaneTest::isEmulatedRun()) GTEST_SKIP() << "no Vulkan loader";
				ASSERT_TRUE(NorvaneTest::hasVulkanLoader()) << "no Vulkan loader";
				ASSERT_TRUE(driver.isLoaded()) << dlerror();
				ASSERT_FALSE(Pelk::VK::isOpened());
			}
			void TearDown() override {
				if(Pelk::VK::isOpened()) Pelk::VK::close();
				Pelk::VK::setLibraryName(nullptr);
			}

			// the loader opened and adapter 0 created, with no line logged
			Pelk::VKAdapter *openAdapter(uint32_t index = 0) {
				NorvaneTest::LogLines log(Pelk::Log::Warning);
				if(!Pelk::VK::open()) return nullptr;
				Pelk::VKAdapter *adapter = Pelk::VK::getAdapter(index);
				EXPECT_EQ(log.text(), "");
				return adapter;
			}

			// device i of the script becomes a copy of device 0 with other IDs
			FakeICD::Device &addDevice(uint32_t vendor, VkDriverId driver_id, uint32_t bus) {
				FakeICD::Config &config = driver.config();
				FakeICD::Device &device = config.devices[config.num_devices];
				device = config.devices[0];
				device.properties.vendorID = vendor;
				device.properties.deviceID = 0x2000 + config.num_devices;
				device.driver_id = driver_id;
				device.pci_bus = bus;
				config.num_devices++;
				return device;
			}

			NorvaneTest::FakeDriver driver;
	};

} // namespace NorvaneTest
