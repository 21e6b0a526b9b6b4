// The device's own creating operations over the recording test device: the
// back end's uncreated object, then the object's create; a refused object is
// deleted. Once more on the Vulkan device, where what the test device
// records is checked by what reads back.
#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestDevice.h"
#include "TestDeviceBack.h"

namespace {

	using NorvaneTest::TestDevice;
	using Pelk::Buffer;
	using Pelk::Texture;

	class DeviceBaseTest : public NorvaneTest::DeviceBackTest {};

	TEST_P(DeviceBaseTest, CreateOrDelete) {
		TestDevice recording;
		Pelk::Device &device = choose(recording);
		{
			NorvaneTest::ErrorLines log;
			// a refused buffer leaves nothing behind
			EXPECT_EQ(device.createBuffer((Buffer::Flags)(Buffer::FlagRead | Buffer::FlagWrite), 64, Pelk::FormatUnknown), nullptr);
			if(onTest()) {
				EXPECT_EQ(log.lines.size(), 1u);
			}
			// the Vulkan buffer adds a line of its own after the refusal
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines[0], "Buffer::create(): can't create buffer with Read Write flags\n");
		}
		if(onTest()) {
			EXPECT_EQ(recording.calls, std::vector<std::string> { "createBuffer" });
		}

		// a source buffer: Vulkan reads it back through a copy
		Buffer *buffer = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 64, Pelk::FormatUnknown);
		ASSERT_NE(buffer, nullptr);
		EXPECT_TRUE(buffer->isCreated());
		EXPECT_EQ(buffer->getPlatform(), Pelk::PlatformBase::PlatformVK);
		const uint32_t words[2] = { 1, 2 };
		EXPECT_TRUE(device.setBuffer(buffer, 8, words, sizeof(words)));
		uint32_t read[2] = {};
		EXPECT_TRUE(device.getBuffer(buffer, 8, read, sizeof(read)));
		EXPECT_EQ(read[1], 2u);
		EXPECT_EQ(read[0], 1u);

		Texture *texture = device.createTexture(Texture::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(4, 4), Texture::FlagNone);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getLayers(), 1u);

		if(hasTables()) {
			// a table of no buffers stays uncreated; one of buffers holds them
			Pelk::BufferTable *empty = device.createBufferTable(nullptr, 0, false);
			ASSERT_NE(empty, nullptr);
			EXPECT_FALSE(empty->isCreated());
			Pelk::BufferTable *table = device.createBufferTable(&buffer, 1, true);
			ASSERT_NE(table, nullptr);
			EXPECT_EQ(table->get(0), buffer);
			EXPECT_TRUE(table->isOwner(0));
			Pelk::TextureTable *textures = device.createTextureTable(&texture, 1, false);
			ASSERT_NE(textures, nullptr);
			EXPECT_EQ(textures->getType(), Texture::Type2D);
			// the owned buffer goes with the table, after the frame that used it
			device.releaseBufferTable(table);
			device.releaseTextureTable(textures);
			device.releaseBufferTable(empty);
		} else {
			// an adapter without descriptor indexing refuses tables; the buffer stays the caller's
			NorvaneTest::ErrorLines log;
			EXPECT_EQ(device.createBufferTable(&buffer, 1, true), nullptr);
			EXPECT_EQ(device.createTextureTable(&texture, 1, false), nullptr);
			EXPECT_EQ(log.text(), "VKBufferTable::create(): can't create descriptor layout\nVKTextureTable::create(): can't create descriptor layout\n");
			device.releaseBuffer(buffer);
		}

		Pelk::Fence *fence = device.createFence(Pelk::Fence::FlagNone);
		ASSERT_NE(fence, nullptr);
		{
			// Vulkan says why it can't wait
			NorvaneTest::ErrorLines log;
			EXPECT_FALSE(device.waitFence(fence));
			if(!onTest()) {
				EXPECT_EQ(log.text(), "VKFence::wait(): " + std::string(fence->getDescription().get()) + " fence is not signaled\n");
			}
		}
		EXPECT_TRUE(device.flip(fence));
		EXPECT_TRUE(device.waitFence(fence));
		if(onTest()) {
			EXPECT_EQ(recording.count("setBufferTable"), 1u);
		}

		device.releaseTexture(texture);
		finish();
		delete fence;

		Pelk::Sampler *sampler = device.createSampler(Pelk::Sampler::FilterLinear, Pelk::Sampler::WrapModeClamp, 16);
		ASSERT_NE(sampler, nullptr);
		EXPECT_TRUE(sampler->isCreated());
		device.releaseSampler(sampler);
		// the base sampler's check, before any back end: once is enough
		if(!onTest()) return;
		EXPECT_CHECK_DEATH(device.createSampler(Pelk::Sampler::FilterLinear, Pelk::Sampler::WrapModeClamp, 17), "Sampler::setAnisotropy\\(\\): invalid anisotropy");
	}

	TEST_P(DeviceBaseTest, Features) {
		if(onTest()) {
			TestDevice device(Pelk::PlatformBase::PlatformCU, 2);
			const Pelk::Device &base = device;
			const Pelk::Device::Features &features = base.getFeatures();
			EXPECT_TRUE(features.initialized);
			EXPECT_EQ(&base.getFeatures(), &features);
			EXPECT_FALSE(base.isVendorNvidia());
			device.features.vendorID = Pelk::VendorQualcommID;
			EXPECT_TRUE(base.isVendorQualcomm());
			EXPECT_FALSE(base.isVendorARM());
			EXPECT_EQ(base.getIndex(), 2u);
			EXPECT_TRUE(base.isPlatformCU());
			return;
		}
		// lavapipe's record: filled once, of the vendor 0x10005 no vendor test names
		const Pelk::Device &base = *vulkan;
		const Pelk::Device::Features &features = base.getFeatures();
		EXPECT_TRUE(features.initialized);
		EXPECT_EQ(&base.getFeatures(), &features);
		EXPECT_EQ(features.vendorID, 0x10005u);
		EXPECT_FALSE(base.isVendorNvidia() || base.isVendorQualcomm() || base.isVendorARM() || base.isVendorAMD() || base.isVendorIntel() || base.isVendorApple());
		EXPECT_EQ(base.getIndex(), 0u);
		EXPECT_TRUE(base.isPlatformVK());
		EXPECT_FALSE(base.isPlatformCU());
	}

	INSTANTIATE_TEST_SUITE_P(Back, DeviceBaseTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
