// The Vulkan device on the scripted driver: driver versions and vendors as
// text, the cooperative-matrix flags, block formats answered without the
// driver, extra devices on missing queues and adapters, copy devices failing
// at each creation call, flushes gathered into one barrier and the fence of a
// flip signalled before the frame's submit.
#include <memory>
#include <string>

#include <foundation/PelkBuffer.h>
#include <foundation/PelkFence.h>
#include <foundation/PelkTexture.h>
#include <foundation/vulkan/PelkVKDevice.h>
#include <foundation/vulkan/PelkVKFence.h>
#include <foundation/vulkan/PelkVKQuery.h>
#include <platform/PelkSurface.h>

#include <NorvaneTest.h>

#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	class FakeVKDevice : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				device.reset();
				FakeVK::TearDown();
			}
			bool open() {
				if(openAdapter() == nullptr) return false;
				device = std::make_unique<VKDevice>(0u, 2u);
				return (device->getContext() != nullptr);
			}
			std::unique_ptr<VKDevice> device;
	};

	TEST_F(FakeVKDevice, VersionAndVendorText) {
		struct Case {
			uint32_t version;
			uint32_t vendor;
			const char *text;
			const char *vendor_text;
		};
		const Case cases[] = {
			{ (7u << 22) | (10u << 12), 4660, "7.10.0", "0x1234" },
			{ (1u << 29) | (1u << 22) | 5u, 0x10de, "1.1.0.5", nullptr },
			{ 5u, 0x10005, "5", "0x10005" },
			{ 0u, 0x1, "", "0x0001" },
			{ 3u << 12, 0x1, "3.0", "0x0001" },
		};
		for(const Case &c : cases) {
			driver.device(0).properties.driverVersion = c.version;
			driver.device(0).properties.vendorID = c.vendor;
			ASSERT_TRUE(open());
			EXPECT_EQ(std::string(device->getVersion().get()), c.text) << c.version;
			if(c.vendor_text) EXPECT_EQ(std::string(device->getVendor().get()), c.vendor_text);
			else EXPECT_EQ(std::string(device->getVendor().get()), device->getAdapter()->getVendor());
			EXPECT_EQ(device->getFeatures().vendorID, c.vendor);
			device.reset();
			VK::close();
		}
	}

	TEST_F(FakeVKDevice, CooperativeMatrixFlags) {
		struct Entry {
			uint32_t m, n, k;
			VkComponentTypeKHR c;
		};
		const VkComponentTypeKHR f16 = VK_COMPONENT_TYPE_FLOAT16_NV, f32 = VK_COMPONENT_TYPE_FLOAT32_NV;
		struct Case {
			Entry entry;
			// matrix16f16, 16x8x8f16, 16x8x16f16, 16f16f32, 16x8x8f16f32, 16x8x16f16f32
			bool flags[6];
		};
		const Case cases[] = {
			{ { 16, 16, 16, f16 }, { true, false, false, false, false, false } },
			{ { 16, 8, 8, f16 }, { false, true, false, false, false, false } },
			{ { 16, 8, 16, f16 }, { false, false, true, false, false, false } },
			{ { 16, 16, 16, f32 }, { false, false, false, true, false, false } },
			{ { 16, 8, 8, f32 }, { false, false, false, false, true, false } },
			{ { 16, 8, 16, f32 }, { false, false, false, false, false, true } },
			// M other than 16 counts for nothing
			{ { 8, 16, 16, f16 }, { false, false, false, false, false, false } },
		};
		uint32_t id = 0x3000;
		for(const Case &c : cases) {
			// a record not seen before, so that it is filled anew
			driver.device(0).properties.deviceID = id++;
			ASSERT_TRUE(open());
			VkCooperativeMatrixPropertiesKHR entry = {};
			entry.sType = VK_STRUCTURE_TYPE_COOPERATIVE_MATRIX_PROPERTIES_KHR;
			entry.MSize = c.entry.m;
			entry.NSize = c.entry.n;
			entry.KSize = c.entry.k;
			entry.AType = f16;
			entry.BType = f16;
			entry.CType = c.entry.c;
			entry.ResultType = VK_COMPONENT_TYPE_SINT8_NV;
			const_cast<Array<VkCooperativeMatrixPropertiesKHR>&>(device->getAdapter()->getCooperativeMatrixProperties()).append(entry);
			const Device::Features &f = device->getFeatures();
			const bool got[6] = { f.matrix16f16, f.matrix16x8x8f16, f.matrix16x8x16f16, f.matrix16f16f32, f.matrix16x8x8f16f32, f.matrix16x8x16f16f32 };
			for(uint32_t i = 0; i < 6; i++) EXPECT_EQ(got[i], c.flags[i]) << c.entry.m << "x" << c.entry.n << "x" << c.entry.k << " flag " << i;
			device.reset();
			VK::close();
		}
	}

	TEST_F(FakeVKDevice, BlockTargetsWithoutTheDriver) {
		ASSERT_TRUE(open());
		uint32_t calls = driver.calls("vkGetPhysicalDeviceFormatProperties");
		EXPECT_FALSE(device->hasTarget(FormatBC7RGBAu8n));
		EXPECT_FALSE(device->hasTarget(FormatETC2RGBu8n));
		EXPECT_EQ(driver.calls("vkGetPhysicalDeviceFormatProperties"), calls);
		// compressed textures follow their features, whatever the format properties say
		EXPECT_EQ(device->hasTexture(FormatASTC44RGBAu8n), (bool)device->getAdapter()->getFeatures().textureCompressionASTC_LDR);
	}

	TEST_F(FakeVKDevice, DevicesOfAdapters) {
		addDevice(0x1002, VK_DRIVER_ID_AMD_PROPRIETARY, 2);
		addDevice(0x8086, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 3);
		ASSERT_TRUE(open());
		for(uint32_t index = 0; index < 3; index++) {
			LogLines log;
			std::unique_ptr<Device> other(device->createDevice(index, 2));
			ASSERT_NE(other, nullptr) << index;
			EXPECT_EQ(other->getIndex(), index);
			EXPECT_EQ(static_cast<VKDevice*>(other.get())->getAdapter(), VK::getAdapter(index));
			EXPECT_EQ(log.text(), "");
		}
		LogLines log;
		EXPECT_EQ(device->createDevice(9, 2), nullptr);
		EXPECT_EQ(log.lines.back(), "VKDevice::createDevice(): can't create 9 device\n");
	}

	TEST_F(FakeVKDevice, NoComputeOrCopyQueue) {
		driver.device(0).families[0].queueFlags = VK_QUEUE_GRAPHICS_BIT;
		ASSERT_TRUE(open());
		ASSERT_EQ(device->getAdapter()->getComputeFamily(), Maxu32);
		LogLines log;
		EXPECT_EQ(device->createComputeDevice(2), nullptr);
		EXPECT_EQ(device->createCopyDevice(2), nullptr);
		EXPECT_EQ(log.text(), "");
	}

	TEST_F(FakeVKDevice, CopyDeviceFailingAtEachStep) {
		ASSERT_TRUE(open());
		const uint32_t live = driver.getNumLive();
		const char *calls[] = {
			"vkCreateFence", "vkCreateCommandPool", "vkAllocateCommandBuffers", "vkBeginCommandBuffer",
			"vkCreateBuffer", "vkAllocateMemory", "vkBindBufferMemory", "vkMapMemory",
		};
		for(const char *call : calls) {
			driver.clearFailures();
			driver.fail(call, 1, VK_ERROR_OUT_OF_DEVICE_MEMORY);
			LogLines log;
			Device *copy = device->createCopyDevice(2);
			EXPECT_EQ(copy, nullptr) << call;
			delete copy;
			ASSERT_FALSE(log.lines.empty()) << call;
			EXPECT_EQ(log.lines.back(), "VKDevice::createCopyDevice(): can't create device\n") << call;
			device->getAdapter()->freeMemory();
			EXPECT_EQ(driver.getNumLive(), live) << call;
		}
		driver.clearFailures();
		std::unique_ptr<Device> copy(device->createCopyDevice(2));
		EXPECT_NE(copy, nullptr);
	}

	TEST_F(FakeVKDevice, FlushesInOneBarrier) {
		ASSERT_TRUE(open());
		Buffer *buffers[3] = {};
		for(Buffer *&buffer : buffers) {
			buffer = device->createBuffer((Buffer::Flags)Buffer::FlagStorage, 256, FormatUnknown);
			ASSERT_NE(buffer, nullptr);
		}
		Texture *textures[2] = {};
		for(Texture *&texture : textures) {
			texture = device->createTexture2D(FormatRGBAu8n, 16);
			ASSERT_NE(texture, nullptr);
		}
		uint32_t barriers = driver.calls("vkCmdPipelineBarrier");
		EXPECT_TRUE(device->flushBuffers(buffers, 3, (Buffer::Flags)Buffer::FlagStorage));
		EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 1);
		// no access changes, no barrier
		EXPECT_TRUE(device->flushBuffers(buffers, 3, (Buffer::Flags)Buffer::FlagStorage));
		EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 1);
		EXPECT_TRUE(device->flushTextures(textures, 2, (Texture::Flags)Texture::FlagSurface));
		EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 2);
		EXPECT_TRUE(device->flushTextures(textures, 2, (Texture::Flags)Texture::FlagSurface));
		EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 2);
		for(Buffer *buffer : buffers) device->releaseBuffer(buffer);
		for(Texture *texture : textures) device->releaseTexture(texture);
		EXPECT_TRUE(device->finish());
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	TEST_F(FakeVKDevice, FlipSignalsTheFenceFirst) {
		ASSERT_TRUE(open());
		Fence *fence = device->createFence((Fence::Flags)Fence::FlagSemaphore);
		ASSERT_NE(fence, nullptr);
		VkSemaphore semaphore = static_cast<VKFence*>(fence)->getSemaphore();
		ASSERT_NE(semaphore, VK_NULL_HANDLE);
		uint32_t submits = driver.record().num_submits;
		EXPECT_TRUE(device->flip(fence));
		// the fence's submit signals it, the frame's submit comes after
		ASSERT_EQ(driver.record().num_submits, submits + 2);
		ASSERT_EQ(driver.record().submits[submits].num_signals, 1u);
		EXPECT_EQ(driver.record().submits[submits].signals[0], semaphore);
		EXPECT_EQ(driver.record().submits[submits + 1].num_signals, 0u);
		EXPECT_EQ(device->getContext()->getFrameIndex(), 1u);
		delete fence;
		EXPECT_TRUE(device->finish());
	}

	// misuse stops a debug build with the line of the check
	using FakeVKDeviceDeathTest = FakeVKDevice;

	TEST_F(FakeVKDeviceDeathTest, Misuse) {
		ASSERT_TRUE(open());
		Surface other;
		EXPECT_CHECK_DEATH(VKDevice((VKContext*)nullptr, false), "VKDevice::VKDevice\\(\\): context is null");
		EXPECT_CHECK_DEATH(VKDevice((Surface*)nullptr, nullptr), "VKDevice::VKDevice\\(\\): surface is null");
		EXPECT_CHECK_DEATH(VKDevice((Pelk::Window*)nullptr, nullptr), "VKDevice::VKDevice\\(\\): window is null");
		EXPECT_CHECK_DEATH(VKDevice(&other, nullptr), "Platform::cast\\(\\): invalid platform");
		Query *query = device->createQuery();
		Buffer *buffer = device->createBuffer((Buffer::Flags)Buffer::FlagStorage, 64, FormatUnknown);
		Buffer *uncreated = device->createBuffer();
		ASSERT_NE(buffer, nullptr);
		EXPECT_CHECK_DEATH(device->copyQuery(query, buffer, 0), "VKDevice::copyQuery\\(\\): query is not created");
		ASSERT_TRUE(query->create(Query::TypeClock));
		EXPECT_CHECK_DEATH(device->copyQuery(query, uncreated, 0), "VKDevice::copyQuery\\(\\): buffer is not created");
		EXPECT_CHECK_DEATH(device->copyQueries(&query, 1, uncreated, 0, 0), "VKDevice::copyQueries\\(\\): buffer is not created");
		delete query;
		delete uncreated;
		device->releaseBuffer(buffer);
	}

} // namespace
