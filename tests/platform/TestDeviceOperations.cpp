// The device's convenience operations over the recording test device: the
// defaults they pass, shaders and textures made through them, targets made
// from texture lists, tracings and tables made by the creating pattern.
#include <utility>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>
#include <core/PelkBlob.h>

#include "TestDevice.h"

namespace {

	using NorvaneTest::ErrorLines;
	using NorvaneTest::TestObjectDevice;
	using Pelk::Buffer;
	using Pelk::Slice;
	using Pelk::Texture;
	using Pelk::Tracing;

	/// Records the arguments of the forwarded operations.
	class ArgumentDevice : public TestObjectDevice {
	public:
		using TestObjectDevice::TestObjectDevice;

		bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) override {
			args = { dest_offset, src_offset, size };
			return TestObjectDevice::copyBuffer(buffer, dest_offset, src, src_offset, size);
		}
		bool clearBuffer(Buffer *buffer, Pelk::Format format, size_t offset, const void *src, size_t size) override {
			args = { (size_t)format, offset, size, (size_t)(src != nullptr) };
			return TestObjectDevice::clearBuffer(buffer, format, offset, src, size);
		}
		bool copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) override {
			slices = { dest_slice, src_slice };
			region = src_region;
			origin = dest_origin;
			return TestObjectDevice::copyTexture(texture, dest_origin, dest_slice, src, src_region, src_slice);
		}
		bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *src) override {
			this->region = region;
			slices = { slice };
			return TestObjectDevice::clearTexture(texture, region, slice, src);
		}
		bool bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit, Pelk::Fence *fence) override {
			region = regions[0];
			this->slices = { slices[0] };
			args = { num_regions, num_slices };
			return TestObjectDevice::bindTexture(texture, regions, num_regions, slices, num_slices, commit, fence);
		}
		bool createMipmaps(Texture *texture, const Slice &slice) override {
			slices = { slice };
			return TestObjectDevice::createMipmaps(texture, slice);
		}
		bool flushTextures(Texture **textures, uint32_t num_textures, Texture::Flags flags) override {
			args = { num_textures, (size_t)(textures[num_textures - 1] != nullptr) };
			return TestObjectDevice::flushTextures(textures, num_textures, flags);
		}

		std::vector<size_t> args;
		std::vector<Slice> slices;
		Region region;
		Origin origin;
	};

	void expectSlice(const Slice &slice, const Slice &expected) {
		EXPECT_EQ(slice.face, expected.face);
		EXPECT_EQ(slice.faces, expected.faces);
		EXPECT_EQ(slice.layer, expected.layer);
		EXPECT_EQ(slice.layers, expected.layers);
		EXPECT_EQ(slice.mipmap, expected.mipmap);
		EXPECT_EQ(slice.mipmaps, expected.mipmaps);
	}

	TEST(DeviceOperations, BufferDefaults) {
		ArgumentDevice recording;
		Pelk::Device &device = recording;
		Buffer *a = device.createBuffer(Buffer::FlagStorage, 64, Pelk::FormatUnknown);
		Buffer *b = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource | Buffer::FlagWrite), 32, Pelk::FormatUnknown);
		ASSERT_TRUE(a && b);
		uint8_t bytes[64] = { 1, 2, 3 };
		EXPECT_TRUE(device.setBuffer(a, bytes));
		EXPECT_TRUE(device.copyBuffer(a, 16, b, 8));
		EXPECT_EQ(recording.args, (std::vector<size_t> { 16, 0, 8 }));
		EXPECT_TRUE(device.copyBuffer(a, b));
		EXPECT_EQ(recording.args, (std::vector<size_t> { 0, 0, 32 }));
		EXPECT_TRUE(device.clearBuffer(a));
		EXPECT_EQ(recording.args, (std::vector<size_t> { Pelk::FormatUnknown, 0, 64, 0 }));
		uint8_t read[64] = {};
		EXPECT_TRUE(device.getBuffer(a, read));
		EXPECT_EQ(read[2], 0u);
		EXPECT_NE(device.mapBuffer(b), nullptr);
		device.releaseBuffer(a);
		device.releaseBuffer(b);
	}

	TEST(DeviceOperations, TextureDefaults) {
		ArgumentDevice recording;
		Pelk::Device &device = recording;
		Texture *texture = device.createTexture2D(Pelk::FormatRGBAu8n, 64, 32, 3, (Texture::Flags)(Texture::FlagMipmaps | Texture::FlagSource));
		Texture *cube = device.createTextureCube(Pelk::FormatRGBAu8n, 16);
		ASSERT_TRUE(texture && cube);
		EXPECT_EQ(texture->getLayers(), 3u);
		EXPECT_EQ(cube->getFaces(), 6u);
		Slice whole(0, 1, 0, 3, 0, texture->getMipmaps());

		EXPECT_TRUE(device.createMipmaps(texture));
		expectSlice(recording.slices[0], whole);
		EXPECT_TRUE(device.clearTexture(texture, Slice(0, 1, 1, 1, 2, 1), nullptr));
		EXPECT_EQ(recording.region.width, 16u);
		EXPECT_EQ(recording.region.height, 8u);
		EXPECT_TRUE(device.clearTexture(texture, nullptr));
		EXPECT_EQ(recording.region.width, 64u);
		expectSlice(recording.slices[0], whole);

		Texture *copy = device.createTexture2D(Pelk::FormatRGBAu8n, 64, 32, 3, Texture::FlagMipmaps);
		EXPECT_TRUE(device.copyTexture(copy, Slice(0, 1, 0, 1, 1, 1), texture, Slice(0, 1, 2, 1, 1, 1)));
		EXPECT_EQ(recording.region.width, 32u);
		EXPECT_EQ(recording.region.height, 16u);
		EXPECT_EQ(recording.origin.x, 0u);
		EXPECT_TRUE(device.copyTexture(copy, texture));
		expectSlice(recording.slices[0], whole);
		expectSlice(recording.slices[1], whole);

		EXPECT_TRUE(device.flushTextures({ texture, cube, copy }));
		EXPECT_EQ(recording.args, (std::vector<size_t> { 3, 1 }));
		device.releaseTexture(texture);
		device.releaseTexture(cube);
		device.releaseTexture(copy);
	}

	/// The texture in a list of the sequence's length.
	template <size_t... Index> bool setRepeated(Pelk::Device &device, Pelk::TextureTable *table, Texture *texture, std::index_sequence<Index...>) {
		return device.setTextureTable(table, 0, { ((void)Index, texture)... }, false);
	}

	TEST(DeviceOperations, Lists) {
		TestObjectDevice recording;
		Pelk::Device &device = recording;
		Texture *color0 = device.createTexture2D(Pelk::FormatRGBAu8n, 8);
		Texture *depth = device.createTexture2D(Pelk::FormatDf32, 8);
		Texture *color1 = device.createTexture2D(Pelk::FormatRGBAf16, 8);
		Pelk::Target *target = device.createTarget({ color0, depth, color1 }, Pelk::Target::OpLoadStore);
		ASSERT_NE(target, nullptr);
		EXPECT_EQ(target->getNumTargets(), 2u);
		EXPECT_EQ(target->getColorTexture(0), color0);
		EXPECT_EQ(target->getColorTexture(1), color1);
		EXPECT_EQ(target->getDepthTexture(), depth);
		EXPECT_EQ(target->getDepthOp(), Pelk::Target::OpLoadStore);
		delete target;

		// no target from the device: no texture is looked at
		recording.targets = false;
		EXPECT_EQ(device.createTarget({ nullptr }), nullptr);

		// a list of exactly the fixed size passes, one more is a caller error
		Pelk::TextureTable *table = device.createTextureTable(Texture::Type2D, 1025);
		ASSERT_NE(table, nullptr);
		EXPECT_TRUE(setRepeated(device, table, color0, std::make_index_sequence<1024>()));
		EXPECT_EQ(table->get(1023), color0);
		EXPECT_CHECK_DEATH(setRepeated(device, table, color0, std::make_index_sequence<1025>()), "copyList\\(\\): invalid array size");
		device.releaseTextureTable(table);
		device.releaseTexture(color0);
		device.releaseTexture(depth);
		device.releaseTexture(color1);
	}

	TEST(DeviceOperations, TextureTableFromList) {
		TestObjectDevice recording;
		Pelk::Device &device = recording;
		Texture *cube = device.createTextureCube(Pelk::FormatRGBAu8n, 8);
		// the type comes from the first texture present
		Texture *textures[3] = { nullptr, cube, nullptr };
		Pelk::TextureTable *table = device.createTextureTable(textures, 3, false);
		ASSERT_NE(table, nullptr);
		EXPECT_EQ(table->getType(), Texture::TypeCube);
		EXPECT_EQ(table->get(1), cube);
		device.releaseTextureTable(table);

		Texture *none[2] = { nullptr, nullptr };
		NorvaneTest::Counters counters;
		{
			ErrorLines log;
			EXPECT_EQ(device.createTextureTable(none, 2, false), nullptr);
			EXPECT_EQ(log.lines, std::vector<std::string> { "Device::createTextureTable(): no texture in the list\n" });
		}
		EXPECT_EQ(counters.memoryDelta(), 0u);
		device.releaseTexture(cube);
	}

	TEST(DeviceOperations, Tracings) {
		TestObjectDevice recording;
		Pelk::Device &device = recording;
		Tracing *triangles = device.createTracing(3, Pelk::FormatRGBf32, 12, 3, Pelk::FormatRu32, Tracing::FlagFastTrace);
		ASSERT_NE(triangles, nullptr);
		EXPECT_EQ(triangles->getNumGeometries(), 1u);
		EXPECT_EQ(triangles->getNumIndices(0), 3u);
		Tracing *bounds = device.createTracing(4, 24, nullptr, 0, Tracing::FlagNone);
		ASSERT_NE(bounds, nullptr);
		EXPECT_TRUE(bounds->isBoundType());
		{
			// a refused create leaves nothing behind
			NorvaneTest::Counters counters;
			ErrorLines log;
			EXPECT_EQ(device.createTracing(0, nullptr, 0, Tracing::FlagNone), nullptr);
			EXPECT_EQ(device.createTracing(4, nullptr, 0, Tracing::FlagTransparent), nullptr);
			EXPECT_EQ(log.lines.size(), 2u);
			EXPECT_EQ(counters.memoryDelta(), 0u);
		}
		Buffer *scratch = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), 256, Pelk::FormatUnknown);
		{
			ErrorLines log;
			// scratch offset 0; the description has no buffers yet
			EXPECT_FALSE(device.buildTracing(triangles, scratch));
			EXPECT_EQ(log.lines, std::vector<std::string> { "Tracing::build(): vertex buffer is not defined\n" });
		}
		delete triangles;
		delete bounds;
		device.releaseBuffer(scratch);
	}

	TEST(DeviceOperations, Shaders) {
		TestObjectDevice recording;
		Pelk::Device &device = recording;
		Pelk::Shader *shader = device.createShader(Pelk::Shader::TypeFragment, "void main() {}", "SIZE=%u;NAME=%s", 16u, "x");
		ASSERT_NE(shader, nullptr);
		EXPECT_EQ(shader->getType(), Pelk::Shader::TypeFragment);
		EXPECT_NE(static_cast<NorvaneTest::TestShader*>(shader)->macros.find("NAME=x; SIZE=16"), std::string::npos) << static_cast<NorvaneTest::TestShader*>(shader)->macros;
		delete shader;
		NorvaneTest::Counters counters;
		EXPECT_EQ(device.createShader(Pelk::Shader::TypeFragment, "bad", nullptr), nullptr);
		EXPECT_EQ(device.createShaderSPIRV(Pelk::Shader::TypeCompute, Pelk::Array<uint32_t>()), nullptr);
		EXPECT_EQ(counters.memoryDelta(), 0u);
		EXPECT_EQ(recording.count("createShader"), 3u);
	}

	TEST(DeviceOperations, LoadTexture) {
		// a 2x1 PNG written through the library's own image writer
		Pelk::Image image;
		ASSERT_TRUE(image.create2D(Pelk::FormatRGBAu8n, 2, 1));
		TempDirectory::Directory directory;
		std::string path = directory.path("small.png");
		ASSERT_TRUE(image.save(path.c_str()));

		TestObjectDevice recording;
		Pelk::Device &device = recording;
		Texture *texture = device.loadTexture(path.c_str());
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getWidth(), 2u);
		EXPECT_EQ(texture->getHeight(), 1u);
		device.releaseTexture(texture);

		{
			ErrorLines log;
			EXPECT_EQ(device.loadTexture(directory.path("missing.png").c_str()), nullptr);
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines.back(), "Device::loadTexture(): can't load \"" + directory.path("missing.png") + "\" image\n");
		}
		Pelk::Blob blob("broken");
		blob.write("junk", 4);
		blob.seek(0);
		ErrorLines log;
		EXPECT_EQ(device.loadTexture(blob), nullptr);
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines.back(), "Device::loadTexture(): can't load \"broken\" stream\n");
	}

} // namespace
