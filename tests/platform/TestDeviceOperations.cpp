// The device's convenience operations over the recording test device: the
// defaults they pass, shaders and textures made through them, targets made
// from texture lists, tracings and tables made by the creating pattern. Once
// more on the Vulkan device, where the ranges the defaults give are checked by
// the contents read back.
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>
#include <core/PelkBlob.h>

#include "TestDevice.h"
#include "TestDeviceBack.h"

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

		// The fields are set before the call is forwarded, so they hold what the convenience
		// overload passed even when the base refuses the call. The order here is destination
		// offset, source offset, size.
		bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) override {
			args = { dest_offset, src_offset, size };
			return TestObjectDevice::copyBuffer(buffer, dest_offset, src, src_offset, size);
		}
		// The source pointer is kept as 0 or 1, so a case can compare the whole vector without
		// knowing an address.
		bool clearBuffer(Buffer *buffer, Pelk::Format format, size_t offset, const void *src, size_t size) override {
			args = { (size_t)format, offset, size, (size_t)(src != nullptr) };
			return TestObjectDevice::clearBuffer(buffer, format, offset, src, size);
		}
		// slices[0] is the destination and slices[1] the source, while the region belongs to the
		// source and the origin to the destination. Cases index the vector by that order.
		bool copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) override {
			slices = { dest_slice, src_slice };
			region = src_region;
			origin = dest_origin;
			return TestObjectDevice::copyTexture(texture, dest_origin, dest_slice, src, src_region, src_slice);
		}
		// The parameter hides the field of the same name, hence the this-> on the region.
		bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *src) override {
			this->region = region;
			slices = { slice };
			return TestObjectDevice::clearTexture(texture, region, slice, src);
		}
		// Of the two arrays only the first entries are kept, with both counts in args. They are
		// read before the base sees the call, so a caller has to pass at least one region and one
		// slice.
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
		// Whether the last entry is set shows that the list arrived at its full length. The list
		// must not be empty: a count of 0 would wrap the index to 4294967295.
		bool flushTextures(Texture **textures, uint32_t num_textures, Texture::Flags flags) override {
			args = { num_textures, (size_t)(textures[num_textures - 1] != nullptr) };
			return TestObjectDevice::flushTextures(textures, num_textures, flags);
		}

		// Each recording call replaces the vector instead of appending, and its layout depends on
		// the operation. A check therefore has to follow its call directly, before another
		// operation overwrites the values.
		std::vector<size_t> args;
		std::vector<Slice> slices;
		Region region;
		Origin origin;
	};

	class DeviceOperationsTest : public NorvaneTest::DeviceBackTest {
	protected:
		/// On Vulkan the buffer's bytes equal the model (nothing on the test back end).
		void expectBuffer(Pelk::Device &device, Buffer *buffer, const std::vector<uint8_t> &model) {
			if(onTest()) return;
			std::vector<uint8_t> bytes(model.size());
			// A failed assertion here leaves only this helper; the calling case goes on with its
			// next step.
			ASSERT_TRUE(device.getBuffer(buffer, 0, bytes.data(), bytes.size()));
			EXPECT_EQ(bytes, model);
		}
	};

	/// RGBA8 pixels of a level of a layer all equal to a value.
	bool filled(const Pelk::Image &image, uint32_t layer, uint32_t mipmap, uint32_t value) {
		// The slice picks one face, one layer and one level, so the pointer starts at that level's
		// first pixel and the loop stays within it.
		const uint8_t *data = image.getData(Slice(0, 1, layer, 1, mipmap, 1));
		size_t size = image.getMipmapSize(mipmap);
		for(size_t i = 0; i < size; i += 4) {
			uint32_t pixel = 0;
			// The four bytes are copied instead of read through a cast pointer, which keeps clear
			// of alignment and aliasing rules.
			memcpy(&pixel, data + i, 4);
			if(pixel != value) return false;
		}
		// A level of no bytes would pass the loop without a comparison, so it counts as not
		// filled.
		return (size != 0);
	}

	// Comparing field by field lets a failure name the part of the range that differs.
	void expectSlice(const Slice &slice, const Slice &expected) {
		EXPECT_EQ(slice.face, expected.face);
		EXPECT_EQ(slice.faces, expected.faces);
		EXPECT_EQ(slice.layer, expected.layer);
		EXPECT_EQ(slice.layers, expected.layers);
		EXPECT_EQ(slice.mipmap, expected.mipmap);
		EXPECT_EQ(slice.mipmaps, expected.mipmaps);
	}

	TEST_P(DeviceOperationsTest, BufferDefaults) {
		ArgumentDevice recording;
		Pelk::Device &device = choose(recording);
		// sources: Vulkan reads them back through a copy
		Buffer *a = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 64, Pelk::FormatUnknown);
		// Only this buffer has the write flag, and it is the one mapped at the end of the case. At
		// 32 bytes it is half as long as the other, so a default size taken from the wrong buffer
		// shows.
		Buffer *b = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource | Buffer::FlagWrite), 32, Pelk::FormatUnknown);
		ASSERT_TRUE(a && b);
		uint8_t bytes[64] = { 1, 2, 3 };
		// The model follows the first buffer: each operation on the device is repeated on it with
		// memcpy. The pattern runs from 0x80 to 0x9f, values the first buffer doesn't start with,
		// so copied bytes can be told from old ones.
		std::vector<uint8_t> model(bytes, bytes + 64), pattern(32);
		for(uint32_t i = 0; i < 32; i++) pattern[i] = (uint8_t)(0x80 + i);
		// No size is passed, so the array has to be as long as the buffer, here 64 bytes.
		EXPECT_TRUE(device.setBuffer(a, bytes));
		EXPECT_TRUE(device.setBuffer(b, pattern.data()));
		// The two numbers are the destination offset and the size; the source offset defaults to
		// 0. Bytes 0 to 7 of the pattern land at 16 to 23.
		EXPECT_TRUE(device.copyBuffer(a, 16, b, 8));
		if(onTest()) {
			EXPECT_EQ(recording.args, (std::vector<size_t> { 16, 0, 8 }));
		}
		memcpy(model.data() + 16, pattern.data(), 8);
		expectBuffer(device, a, model);
		// Without a range the size is that of the source: 32 bytes from offset 0 to offset 0,
		// leaving bytes 32 to 63 of the destination alone.
		EXPECT_TRUE(device.copyBuffer(a, b));
		if(onTest()) {
			EXPECT_EQ(recording.args, (std::vector<size_t> { 0, 0, 32 }));
		}
		memcpy(model.data(), pattern.data(), 32);
		expectBuffer(device, a, model);
		// The defaults are an unknown format, offset 0, the buffer's full 64 bytes and no source
		// data, which clears to zero.
		EXPECT_TRUE(device.clearBuffer(a));
		if(onTest()) {
			EXPECT_EQ(recording.args, (std::vector<size_t> { Pelk::FormatUnknown, 0, 64, 0 }));
		}
		expectBuffer(device, a, std::vector<uint8_t>(64, 0));
		uint8_t read[64] = {};
		EXPECT_TRUE(device.getBuffer(a, read));
		EXPECT_EQ(read[2], 0u);
		// the copies left the source as it was
		expectBuffer(device, b, pattern);
		EXPECT_NE(device.mapBuffer(b), nullptr);
		EXPECT_TRUE(device.unmapBuffer(b));
		device.releaseBuffer(a);
		device.releaseBuffer(b);
	}

	TEST_P(DeviceOperationsTest, TextureDefaults) {
		ArgumentDevice recording;
		Pelk::Device &device = choose(recording);
		Texture *texture = device.createTexture2D(Pelk::FormatRGBAu8n, 64, 32, 3, (Texture::Flags)(Texture::FlagMipmaps | Texture::FlagSource));
		Texture *cube = device.createTextureCube(Pelk::FormatRGBAu8n, 16);
		ASSERT_TRUE(texture && cube);
		EXPECT_EQ(texture->getLayers(), 3u);
		EXPECT_EQ(cube->getFaces(), 6u);
		// The range an omitted slice should give: one face, all three layers and every level the
		// texture has.
		Slice whole(0, 1, 0, 3, 0, texture->getMipmaps());

		// on Vulkan: one colour per layer in the base level, read back whole
		const uint32_t colors[3] = { 0x40302010u, 0x80706050u, 0xc0b0a090u };
		// This image has a base level only, so the smaller levels checked further down can come
		// from nothing but createMipmaps().
		Pelk::Image layers(Pelk::Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(64, 32, 1), 3);
		for(uint32_t l = 0; l < 3; l++) {
			uint8_t *data = layers.getData(Slice(0, 1, l, 1, 0, 1));
			for(size_t i = 0; i < layers.getMipmapSize(0); i += 4) memcpy(data + i, &colors[l], 4);
		}
		// One image with a full chain of levels receives every read-back. Each read overwrites the
		// last, so its checks have to come before the next read.
		Pelk::Image image(Pelk::Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(64, 32, 1), 3, Pelk::Image::FlagMipmaps);
		// Returns false on the test back end, so that the content checks under it are skipped. On
		// Vulkan it returns true even after a failed read, which the expectation has already
		// reported.
		auto read = [&](Texture *src) {
			if(onTest()) return false;
			EXPECT_TRUE(device.getTexture(src, image));
			return true;
		};
		if(!onTest()) {
			ASSERT_TRUE(device.setTexture(texture, Pelk::Origin(), Slice(0, 1, 0, 3, 0, 1), layers, Slice(0, 1, 0, 3, 0, 1)));
		}

		// every level of every layer from the base level
		EXPECT_TRUE(device.createMipmaps(texture));
		if(onTest()) expectSlice(recording.slices[0], whole);
		// Each layer is a single colour, so averaging its pixels gives the same colour again and
		// every level can be compared exactly.
		if(read(texture)) {
			for(uint32_t l = 0; l < 3; l++) {
				for(uint32_t m = 0; m < texture->getMipmaps(); m++) EXPECT_TRUE(filled(image, l, m, colors[l])) << l << " " << m;
			}
		}
		// the whole of one level of one layer
		EXPECT_TRUE(device.clearTexture(texture, Slice(0, 1, 1, 1, 2, 1), nullptr));
		if(onTest()) {
			EXPECT_EQ(recording.region.width, 16u);
			EXPECT_EQ(recording.region.height, 8u);
		}
		if(read(texture)) {
			EXPECT_TRUE(filled(image, 1, 2, 0));
			// The neighbours in both directions, levels 1 and 3 of the same layer and level 2 of
			// the other layers, must keep their colours, or the clear reached too far.
			EXPECT_TRUE(filled(image, 1, 1, colors[1]));
			EXPECT_TRUE(filled(image, 1, 3, colors[1]));
			EXPECT_TRUE(filled(image, 0, 2, colors[0]));
			EXPECT_TRUE(filled(image, 2, 2, colors[2]));
		}
		// With no slice the region is the base level's 64x32 and the slice covers all layers and
		// levels.
		EXPECT_TRUE(device.clearTexture(texture, nullptr));
		if(onTest()) {
			EXPECT_EQ(recording.region.width, 64u);
			expectSlice(recording.slices[0], whole);
		}
		if(read(texture)) {
			for(uint32_t l = 0; l < 3; l++) {
				for(uint32_t m = 0; m < texture->getMipmaps(); m++) EXPECT_TRUE(filled(image, l, m, 0)) << l << " " << m;
			}
			// the colours once more for the copies below
			ASSERT_TRUE(device.setTexture(texture, Pelk::Origin(), Slice(0, 1, 0, 3, 0, 1), layers, Slice(0, 1, 0, 3, 0, 1)));
			ASSERT_TRUE(device.createMipmaps(texture));
		}

		Texture *copy = device.createTexture2D(Pelk::FormatRGBAu8n, 64, 32, 3, Texture::FlagMipmaps);
		ASSERT_NE(copy, nullptr);
		// A new texture has no defined contents on Vulkan. Clearing it first makes the zeros
		// expected around the copied level meaningful.
		if(!onTest()) {
			ASSERT_TRUE(device.clearTexture(copy, nullptr));
		}
		// level 1 of layer 0 from level 1 of layer 2: its whole 32x16
		EXPECT_TRUE(device.copyTexture(copy, Slice(0, 1, 0, 1, 1, 1), texture, Slice(0, 1, 2, 1, 1, 1)));
		if(onTest()) {
			EXPECT_EQ(recording.region.width, 32u);
			EXPECT_EQ(recording.region.height, 16u);
			EXPECT_EQ(recording.origin.x, 0u);
		}
		if(read(copy)) {
			// The source layer's colour differs from that of layer 0, so a copy that took the
			// destination's layer for the source would fail here.
			EXPECT_TRUE(filled(image, 0, 1, colors[2]));
			EXPECT_TRUE(filled(image, 0, 0, 0));
			EXPECT_TRUE(filled(image, 0, 2, 0));
			EXPECT_TRUE(filled(image, 2, 1, 0));
		}
		EXPECT_TRUE(device.copyTexture(copy, texture));
		if(onTest()) {
			expectSlice(recording.slices[0], whole);
			expectSlice(recording.slices[1], whole);
		}
		if(read(copy)) {
			for(uint32_t l = 0; l < 3; l++) {
				for(uint32_t m = 0; m < copy->getMipmaps(); m++) EXPECT_TRUE(filled(image, l, m, colors[l])) << l << " " << m;
			}
		}

		// The list overload passes the array and its length on: the recorded 3 is the count and
		// the 1 says that the last entry is set.
		EXPECT_TRUE(device.flushTextures({ texture, cube, copy }));
		if(onTest()) {
			EXPECT_EQ(recording.args, (std::vector<size_t> { 3, 1 }));
		}
		device.releaseTexture(texture);
		device.releaseTexture(cube);
		device.releaseTexture(copy);
	}

	/// The texture in a list of the sequence's length.
	template <size_t... Index> bool setRepeated(Pelk::Device &device, Pelk::TextureTable *table, Texture *texture, std::index_sequence<Index...>) {
		// Each index of the pack becomes one copy of the texture through the comma operator, so a
		// sequence of 1024 builds a list of 1024 entries. The cast to void only drops the unused
		// index.
		return device.setTextureTable(table, 0, { ((void)Index, texture)... }, false);
	}

	TEST_P(DeviceOperationsTest, Lists) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		Texture *color0 = device.createTexture2D(Pelk::FormatRGBAu8n, 8);
		Texture *depth = device.createTexture2D(Pelk::FormatDf32, 8);
		Texture *color1 = device.createTexture2D(Pelk::FormatRGBAf16, 8);
		// The depth texture stands between the colours on purpose: it is sorted out by its format
		// and takes no colour index, so the third entry becomes colour 1.
		Pelk::Target *target = device.createTarget({ color0, depth, color1 }, Pelk::Target::OpLoadStore);
		ASSERT_NE(target, nullptr);
		EXPECT_EQ(target->getNumTargets(), 2u);
		EXPECT_EQ(target->getColorTexture(0), color0);
		EXPECT_EQ(target->getColorTexture(1), color1);
		EXPECT_EQ(target->getDepthTexture(), depth);
		EXPECT_EQ(target->getDepthOp(), Pelk::Target::OpLoadStore);
		delete target;

		// no target from the device: no texture is looked at
		if(onTest()) {
			recording.targets = false;
			EXPECT_EQ(device.createTarget({ nullptr }), nullptr);
		}

		// a list of exactly the fixed size passes, one more is a caller error
		// released also when the death check skips the rest (release builds)
		auto release = NorvaneTest::deferred([&] {
			device.releaseTexture(color0);
			device.releaseTexture(depth);
			device.releaseTexture(color1);
		});
		if(!hasTables()) return;
		// With 1025 slots the table has room for both lists, so the failure of the longer one
		// comes from the list's own limit and not from the table's size.
		Pelk::TextureTable *table = device.createTextureTable(Texture::Type2D, 1025);
		ASSERT_NE(table, nullptr);
		// Deferred calls run in reverse order of their declaration, so the table is released
		// before the textures in it.
		auto release_table = NorvaneTest::deferred([&] { device.releaseTextureTable(table); });
		EXPECT_TRUE(setRepeated(device, table, color0, std::make_index_sequence<1024>()));
		EXPECT_EQ(table->get(1023), color0);
		EXPECT_CHECK_DEATH(setRepeated(device, table, color0, std::make_index_sequence<1025>()), "copyList\\(\\): invalid array size");
	}

	// a table size above the limit is an Error line and no table, never an abort in the slot arrays
	TEST_P(DeviceOperationsTest, TableSizeAboveTheLimit) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		if(!hasTables()) return;
		ErrorLines log;
		EXPECT_EQ(device.createBufferTable(0xffffffffu), nullptr);
		EXPECT_EQ(device.createTextureTable(Texture::Type2D, 0xffffffffu), nullptr);
		if(onTest()) {
			EXPECT_EQ(log.text(), "BufferTable::create(): invalid table size 4294967295\nTextureTable::create(): invalid table size 4294967295\n");
		} else {
			// The assertion guards the two indexed reads below. Only the start of each line is
			// compared, since the limit that follows depends on the adapter.
			ASSERT_EQ(log.lines.size(), 2u) << log.text();
			EXPECT_EQ(log.lines[0].rfind("VKBufferTable::create(): table size 4294967295 is above the limit ", 0), 0u) << log.text();
			EXPECT_EQ(log.lines[1].rfind("VKTextureTable::create(): table size 4294967295 is above the limit ", 0), 0u) << log.text();
		}
	}

	TEST_P(DeviceOperationsTest, TextureTableFromList) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		Texture *cube = device.createTextureCube(Pelk::FormatRGBAu8n, 8);
		ASSERT_NE(cube, nullptr);
		if(hasTables()) {
			// the type comes from the first texture present
			Texture *textures[3] = { nullptr, cube, nullptr };
			// The null first entry has to be skipped to find the type. The table doesn't own the
			// cube, which is released on its own at the end.
			Pelk::TextureTable *table = device.createTextureTable(textures, 3, false);
			ASSERT_NE(table, nullptr);
			EXPECT_EQ(table->getType(), Texture::TypeCube);
			EXPECT_EQ(table->get(1), cube);
			device.releaseTextureTable(table);
		}

		Texture *none[2] = { nullptr, nullptr };
		// Started after the cube exists, so that only what the refused call leaves behind is
		// counted.
		NorvaneTest::Counters counters;
		{
			ErrorLines log;
			EXPECT_EQ(device.createTextureTable(none, 2, false), nullptr);
			EXPECT_EQ(log.lines, std::vector<std::string> { "Device::createTextureTable(): no texture in the list\n" });
		}
		EXPECT_EQ(counters.memoryDelta(), 0u);
		device.releaseTexture(cube);
	}

	TEST_P(DeviceOperationsTest, Tracings) {
		// The order of the test matters: the device pointer is null on the test back end.
		if(!onTest() && !vulkan->getFeatures().rayTracing) GTEST_SKIP() << "the adapter has no acceleration structures";
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		// Three vertices of three floats, 3 * 4 = 12 bytes apart, and three 32-bit indices make
		// one triangle geometry.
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
		ASSERT_NE(scratch, nullptr);
		{
			ErrorLines log;
			// scratch offset 0; the description has no buffers yet
			EXPECT_FALSE(device.buildTracing(triangles, scratch));
			if(onTest()) {
				EXPECT_EQ(log.lines, std::vector<std::string> { "Tracing::build(): vertex buffer is not defined\n" });
			} else {
				EXPECT_EQ(log.text(), "Tracing::build(): vertex buffer is not defined\nVKTracing::build(): can't build tracing\n");
			}
		}
		delete triangles;
		delete bounds;
		device.releaseBuffer(scratch);
	}

	TEST_P(DeviceOperationsTest, Shaders) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		// Vulkan compiles the text: without both macros it has no main
		const char *src = "#if SIZE == 16\n#ifdef NAME\nvoid main() {}\n#endif\n#endif\n";
		Pelk::Shader *shader = device.createShader(Pelk::Shader::TypeFragment, src, "SIZE=%u;NAME=%s", 16u, "x");
		ASSERT_NE(shader, nullptr);
		EXPECT_EQ(shader->getType(), Pelk::Shader::TypeFragment);
		EXPECT_TRUE(shader->isCreated());
		if(onTest()) {
			// The cast holds only on the test back end, whose shaders keep the macro text. The
			// formatted macros are stored with NAME before SIZE, the reverse of the order given.
			EXPECT_NE(static_cast<NorvaneTest::TestShader*>(shader)->macros.find("NAME=x; SIZE=16"), std::string::npos) << static_cast<NorvaneTest::TestShader*>(shader)->macros;
		}
		delete shader;
		NorvaneTest::Counters counters;
		{
			ErrorLines log;
			EXPECT_EQ(device.createShader(Pelk::Shader::TypeFragment, "bad", nullptr), nullptr);
			EXPECT_EQ(device.createShaderSPIRV(Pelk::Shader::TypeCompute, Pelk::Array<uint32_t>()), nullptr);
			if(!onTest()) {
				// a macro of another value leaves no main
				EXPECT_EQ(device.createShader(Pelk::Shader::TypeFragment, src, "SIZE=%u;NAME=%s", 8u, "x"), nullptr);
				EXPECT_FALSE(log.lines.empty());
			}
		}
		EXPECT_EQ(counters.memoryDelta(), 0u);
		if(onTest()) {
			// One accepted and two refused calls: the SPIR-V form counts under the same name, and
			// a refused create still reaches the back end.
			EXPECT_EQ(recording.count("createShader"), 3u);
		}
	}

	TEST_P(DeviceOperationsTest, LoadTexture) {
		// a 2x1 PNG written through the library's own image writer
		Pelk::Image image;
		ASSERT_TRUE(image.create2D(Pelk::FormatRGBAu8n, 2, 1));
		const uint8_t pixels[8] = { 10, 20, 30, 255, 200, 150, 100, 50 };
		memcpy(image.getData(), pixels, sizeof(pixels));
		TempDirectory::Directory directory;
		std::string path = directory.path("small.png");
		ASSERT_TRUE(image.save(path.c_str()));

		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		// a source texture: Vulkan reads it back
		Texture *texture = device.loadTexture(path.c_str(), Texture::FlagSource);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getWidth(), 2u);
		EXPECT_EQ(texture->getHeight(), 1u);
		if(!onTest()) {
			Pelk::Image read;
			ASSERT_TRUE(read.create2D(Pelk::FormatRGBAu8n, 2, 1));
			ASSERT_TRUE(device.getTexture(texture, read));
			// PNG is lossless, so all 8 bytes must return exactly, the partly transparent alpha of
			// 50 included.
			EXPECT_EQ(std::vector<uint8_t>(read.getData(), read.getData() + 8), std::vector<uint8_t>(pixels, pixels + 8));
		}
		device.releaseTexture(texture);

		{
			ErrorLines log;
			EXPECT_EQ(device.loadTexture(directory.path("missing.png").c_str()), nullptr);
			// Reading the last line of an empty list would be undefined, hence the assertion. The
			// last line is the device's own; the image loader may report before it.
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines.back(), "Device::loadTexture(): can't load \"" + directory.path("missing.png") + "\" image\n");
		}
		Pelk::Blob blob("broken");
		blob.write("junk", 4);
		// Writing leaves the position behind the four bytes; going back to 0 makes the loader read
		// the junk instead of an empty rest.
		blob.seek(0);
		ErrorLines log;
		EXPECT_EQ(device.loadTexture(blob), nullptr);
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines.back(), "Device::loadTexture(): can't load \"broken\" stream\n");
	}

	// Every case runs once per back end, its name ending in "/Test" or "/Vulkan". The fixture
	// looks for that ending to decide whether the suite needs the shared Vulkan device.
	INSTANTIATE_TEST_SUITE_P(Back, DeviceOperationsTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
