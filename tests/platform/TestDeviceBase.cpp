// The device's own creating operations over the recording test device: the
// back end's uncreated object, then the object's create; a refused object is
// deleted.
#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestDevice.h"

namespace {

	using NorvaneTest::TestDevice;
	using Pelk::Buffer;
	using Pelk::Texture;

	TEST(DeviceBase, CreateOrDelete) {
		TestDevice device;
		{
			NorvaneTest::ErrorLines log;
			// a refused buffer leaves nothing behind
			EXPECT_EQ(device.createBuffer((Buffer::Flags)(Buffer::FlagRead | Buffer::FlagWrite), 64, Pelk::FormatUnknown), nullptr);
			EXPECT_EQ(log.lines.size(), 1u);
		}
		EXPECT_EQ(device.calls, std::vector<std::string> { "createBuffer" });

		Buffer *buffer = device.createBuffer(Buffer::FlagStorage, 64, Pelk::FormatUnknown);
		ASSERT_NE(buffer, nullptr);
		EXPECT_TRUE(buffer->isCreated());
		EXPECT_EQ(buffer->getPlatform(), Pelk::PlatformBase::PlatformVK);
		const uint32_t words[2] = { 1, 2 };
		EXPECT_TRUE(device.setBuffer(buffer, 8, words, sizeof(words)));
		uint32_t read[2] = {};
		EXPECT_TRUE(device.getBuffer(buffer, 8, read, sizeof(read)));
		EXPECT_EQ(read[1], 2u);

		Texture *texture = device.createTexture(Texture::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(4, 4), Texture::FlagNone);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getLayers(), 1u);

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

		Pelk::Fence *fence = device.createFence(Pelk::Fence::FlagNone);
		ASSERT_NE(fence, nullptr);
		EXPECT_FALSE(device.waitFence(fence));
		EXPECT_TRUE(device.flip(fence));
		EXPECT_TRUE(device.waitFence(fence));
		EXPECT_EQ(device.count("setBufferTable"), 1u);

		device.releaseBufferTable(table);
		device.releaseTextureTable(textures);
		device.releaseBufferTable(empty);
		device.releaseTexture(texture);
		delete fence;

		Pelk::Sampler *sampler = device.createSampler(Pelk::Sampler::FilterLinear, Pelk::Sampler::WrapModeClamp, 16);
		ASSERT_NE(sampler, nullptr);
		EXPECT_TRUE(sampler->isCreated());
		device.releaseSampler(sampler);
		EXPECT_CHECK_DEATH(device.createSampler(Pelk::Sampler::FilterLinear, Pelk::Sampler::WrapModeClamp, 17), "Sampler::setAnisotropy\\(\\): invalid anisotropy");
	}

	TEST(DeviceBase, Features) {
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
	}

} // namespace
