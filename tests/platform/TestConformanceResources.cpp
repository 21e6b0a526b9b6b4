// What every back end's resources must do, seen through the device model:
// buffer transfers of odd sizes at odd offsets, copies and fills; textures of
// every format the back end samples and of every type, uploaded and read
// back, and cleared per format class; the range refusals with their generic
// lines; samplers keeping their state; fences and queries. The test device
// keeps buffer bytes but no texels and runs no GPU work: the cases that read
// texels or results back skip there, after the checks it can answer.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../foundation/ImageTest.h"
#include "TestDevice.h"
#include "TestDeviceBack.h"

namespace {

	using NorvaneTest::LogLines;
	using NorvaneTest::TestObjectDevice;
	using Pelk::Buffer;
	using Pelk::Format;
	using Pelk::Image;
	using Pelk::Query;
	using Pelk::Slice;
	using Pelk::Texture;

	constexpr size_t MiB = 0x100000;

	// Callers pass a different seed for each block of bytes, so a transfer that lands in the wrong
	// place or brings the wrong source shows up as a mismatch.
	std::vector<uint8_t> pattern(size_t size, uint32_t seed) { return NorvaneTest::randomBytes(size, seed); }

	// Adds nothing to its base: choose(), onTest(), finish() and flushContext() all come from
	// DeviceBackTest. Every test hands choose() a local TestObjectDevice declared before the
	// device reference, so that object outlives all the calls made through the reference.
	class ConformanceResourcesTest : public NorvaneTest::DeviceBackTest {};

	TEST_P(ConformanceResourcesTest, SetAndGetAtOddOffsets) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		struct Case {
			Buffer::Flags flags;
			size_t size;
			size_t offset;
			size_t length;
		};
		// OR on the flags gives an integer, so the result is cast back to the flag type, here and
		// wherever flags are combined below.
		const Buffer::Flags source = (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource);
		// Each row is flags, size, offset, length, and offset plus length stays within size. The
		// 100-byte row changes bytes 7 to 9 only; the 4097-byte row ends at 4005 and leaves 92
		// bytes behind the range to check. The 64 MiB row replaces the whole buffer, so there only
		// the size is put to the test.
		const Case cases[] = {
			{ source, 16, 0, 1 },
			{ source, 100, 7, 3 },
			{ source, 3 * MiB, 13, MiB + 17 },
			{ source, 64 * MiB, 0, 64 * MiB },
			// mapped paths
			{ (Buffer::Flags)(Buffer::FlagWrite | Buffer::FlagSource), 4097, 5, 4000 },
			{ (Buffer::Flags)(Buffer::FlagWrite | Buffer::FlagSource), 20 * MiB, 3, 18 * MiB },
		};
		// Runs on across the cases, two seeds to a case: 1 and 2 for the first, 3 and 4 for the
		// second. Bytes left over from an earlier case therefore don't pass for the expected ones.
		uint32_t seed = 1;
		for(const Case &c : cases) {
			SCOPED_TRACE(c.size);
			Buffer *buffer = device.createBuffer(c.flags, c.size, Pelk::FormatUnknown);
			ASSERT_NE(buffer, nullptr);
			// the bytes around the range keep the first pattern
			std::vector<uint8_t> base = pattern(c.size, seed++);
			std::vector<uint8_t> data = pattern(c.length, seed++);
			// Opened before the transfers, because the check for empty text further down has to
			// cover all of them.
			LogLines log(Pelk::Log::Warning);
			ASSERT_TRUE(device.setBuffer(buffer, 0, base.data(), c.size));
			ASSERT_TRUE(device.setBuffer(buffer, c.offset, data.data(), c.length));
			std::vector<uint8_t> back(c.size);
			ASSERT_TRUE(device.getBuffer(buffer, 0, back.data(), c.size));
			// The same overwrite done in host memory gives the expected content of the whole
			// buffer, so a write that spills over either edge of the range fails as well.
			memcpy(base.data() + c.offset, data.data(), c.length);
			EXPECT_TRUE(back == base);
			// The full read above starts at 0; this one puts the odd offset and length on the read
			// side too.
			std::vector<uint8_t> part(c.length);
			ASSERT_TRUE(device.getBuffer(buffer, c.offset, part.data(), c.length));
			EXPECT_TRUE(part == data);
			EXPECT_EQ(log.text(), "");
			device.releaseBuffer(buffer);
			finish();
		}
	}

	// copies between buffers and inside one at odd offsets; fills of one value
	// of a format (the word it packs to) and of zeros
	TEST_P(ConformanceResourcesTest, CopiesAndFills) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		const size_t size = 1000;
		const Buffer::Flags flags = (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource);
		std::vector<uint8_t> data = pattern(size, 11);
		// a starts with its bytes given at creation, b without any. Both get the same flags, size
		// and format, which the refusal texts below rely on.
		Buffer *a = device.createBuffer(flags, data.data(), size, Pelk::FormatUnknown);
		Buffer *b = device.createBuffer(flags, size, Pelk::FormatUnknown);
		ASSERT_TRUE(a && b);
		// Set up after the null check, so the lambda only gets buffers that exist.
		auto release = NorvaneTest::deferred([&] {
			device.releaseBuffer(a);
			device.releaseBuffer(b);
		});
		// Host-side models of the two buffers, changed in step with each device call and compared
		// once at the end. The zeros in expected_b are just a start: the first clear covers all
		// 1000 bytes, so b's content at creation doesn't matter.
		std::vector<uint8_t> expected_a = data, expected_b(size, 0);
		// Writes whole words, so length must be a multiple of 4 and the range must fit in the
		// vector. A length of 100 gives 25 words; one of 102 would write 26 and run two bytes too
		// far.
		auto word = [](std::vector<uint8_t> &bytes, size_t offset, size_t length, uint32_t value) {
			for(size_t i = 0; i < length; i += 4) memcpy(&bytes[offset + i], &value, 4);
		};
		const float quarter = 0.25f;
		uint32_t quarter_word = 0;
		// Copies the bits of the float: 0.25f converted to an integer would be 0.
		memcpy(&quarter_word, &quarter, 4);
		const uint8_t rgba[4] = { 1, 2, 3, 4 };
		const uint32_t seven = 7;
		ASSERT_TRUE(device.clearBuffer(b, Pelk::FormatRGBAu8, 0, rgba, size));
		// The bytes 1, 2, 3, 4 of rgba read as one word on a little-endian host.
		word(expected_b, 0, size, 0x04030201u);
		// Bytes 8 to 23, four words of 7, on top of the first fill. The fills before and after it
		// stay visible around the range, so a wrong offset or size shows.
		ASSERT_TRUE(device.clearBuffer(b, Pelk::FormatRu32, 8, &seven, 16));
		word(expected_b, 8, 16, 7);
		ASSERT_TRUE(device.clearBuffer(b, Pelk::FormatRf32, 400, &quarter, 100));
		word(expected_b, 400, 100, quarter_word);
		// no value: zeros
		ASSERT_TRUE(device.clearBuffer(b, Pelk::FormatRGBAu8, 600, nullptr, 40));
		// Zeros at 600 to 639 stand out because the first clear left 1, 2, 3, 4 there.
		memset(&expected_b[600], 0, 40);
		// Bytes 7 to 209 of a go to 101 to 303 of b, so source and destination are both unaligned
		// and so is the length.
		ASSERT_TRUE(device.copyBuffer(b, 101, a, 7, 203));
		memcpy(&expected_b[101], &data[7], 203);
		// inside one buffer: disjoint ranges
		ASSERT_TRUE(device.copyBuffer(a, 1, a, 501, 333));
		// The copy inside a writes bytes 1 to 333 and so replaces the bytes 7 to 209 that the copy
		// into b took. Both models take their bytes from data, which never changes: b must hold
		// the old bytes of a, and the order of the two copies is tested along with their ranges.
		memcpy(&expected_a[1], &data[501], 333);
		std::vector<uint8_t> back(size);
		ASSERT_TRUE(device.getBuffer(a, 0, back.data(), size));
		EXPECT_TRUE(back == expected_a);
		ASSERT_TRUE(device.getBuffer(b, 0, back.data(), size));
		EXPECT_TRUE(back == expected_b);

		// the device model's refusals come first; a back end may add a line of its own
		Buffer *plain = device.createBuffer(Buffer::FlagStorage, 64, Pelk::FormatUnknown);
		// Has Storage but no Source flag. Its 64 bytes hold the 16 asked for below, so the missing
		// flag is the reason for the refusal and not the range.
		ASSERT_NE(plain, nullptr);
		// Taken from b but also used for the refusal about a, which works because the two are
		// created with the same flags, size and format.
		const std::string description = b->getDescription().get();
		// Size minus 8 is 992, and 16 bytes from there end at 1008, past the 1000 the buffer has.
		// The source and the destination case both use this range.
		const std::string range = "Buffer::check(): invalid range 992-1008 for " + description + " buffer\n";
		// Each lambda has a type of its own, so std::function lets them share one table. The
		// strings are the leading log lines in order; lines after them are not compared.
		struct Refusal {
			std::function<bool()> call;
			std::vector<std::string> first;
		};
		// A range error in a copy gives two lines, the general check first and then the one that
		// tells source from destination. The set starts inside the buffer and ends 2 bytes past
		// it; the get starts exactly at the end, where even 1 byte is too many. An Unknown format
		// is refused when a value comes with it, since there is nothing to pack the value to.
		const Refusal refusals[] = {
			{ [&] { return device.copyBuffer(a, 0, plain, 0, 16); }, { "Buffer::copy(): can't copy non-source buffer\n" } },
			{ [&] { return device.copyBuffer(b, 0, a, size - 8, 16); }, { range, "Buffer::copy(): invalid src range\n" } },
			{ [&] { return device.copyBuffer(b, size - 8, a, 0, 16); }, { range, "Buffer::copy(): invalid dest range\n" } },
			{ [&] { return device.setBuffer(b, size - 2, rgba, 4); }, { "Buffer::check(): invalid range 998-1002 for " + description + " buffer\n" } },
			{ [&] { return device.getBuffer(b, size, back.data(), 1); }, { "Buffer::check(): invalid range 1000-1001 for " + description + " buffer\n" } },
			{ [&] { return device.clearBuffer(b, Pelk::FormatUnknown, 0, &seven, 4); }, { "Buffer::get_clear_value(): can't clear Unknown buffer\n" } },
		};
		uint32_t index = 0;
		for(const Refusal &r : refusals) {
			SCOPED_TRACE(index++);
			LogLines log;
			EXPECT_FALSE(r.call());
			// Has to stop the test, because the next line steps first.size() lines into the log
			// and would run past its end if there were fewer.
			ASSERT_GE(log.lines.size(), r.first.size()) << log.text();
			EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + r.first.size()), r.first);
		}
		device.releaseBuffer(plain);
		// the refusals changed nothing
		ASSERT_TRUE(device.getBuffer(b, 0, back.data(), size));
		EXPECT_TRUE(back == expected_b);
	}

	// Invocation i writes 3i + 1, so 0 gives 1 and 63 gives 190. No result is zero, so a buffer
	// still holding zeros doesn't match at any index. The local size and the single buffer at
	// binding 0 have to agree with setGroupSize() and setStorages() in the test below.
	const char *index_src =
		"layout(local_size_x = 64) in;\n"
		"layout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\n"
		"void main() { result[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u; }\n";

	// a read of a Read buffer returns what the dispatch or the copy recorded
	// before it wrote, after a flush, a flip or nothing at all
	TEST_P(ConformanceResourcesTest, ReadsSeeTheWorkRecordedBefore) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		Pelk::Kernel *kernel = device.createKernel(nullptr);
		ASSERT_NE(kernel, nullptr);
		auto release = NorvaneTest::deferred([&] { device.releaseKernel(kernel); });
		// Storages, group size and shader are all set before create() builds the kernel from them.
		kernel->setStorages(1);
		kernel->setGroupSize(64, 1, 1);
		ASSERT_TRUE(kernel->createShaderGLSL(index_src));
		ASSERT_TRUE(kernel->create());
		// All are multiples of the group size of 64, so no group is only partly inside the buffer.
		// With 4 bytes to a value the buffers run from 256 bytes to 1 MiB.
		const uint32_t counts[] = { 64, 192, 1024, 4096, 16384, 65536, 262144 };
		enum Wait { Flush, Flip, Nothing };
		for(uint32_t count : counts) {
			for(Wait wait : { Flush, Flip, Nothing }) {
				SCOPED_TRACE(testing::Message() << count << " " << wait);
				const size_t size = count * 4;
				std::vector<uint32_t> expected(count), back(count, 0);
				for(uint32_t i = 0; i < count; i++) expected[i] = i * 3 + 1;
				// The dispatch writes read, the copy writes copied. source is created holding the
				// same values the shader computes, so both reads are compared with one expected
				// vector.
				Buffer *read = device.createBuffer((Buffer::Flags)(Buffer::FlagRead | Buffer::FlagStorage), size, Pelk::FormatUnknown);
				Buffer *source = device.createBuffer((Buffer::Flags)(Buffer::FlagSource | Buffer::FlagStorage), expected.data(), size, Pelk::FormatUnknown);
				Buffer *copied = device.createBuffer(Buffer::FlagRead, size, Pelk::FormatUnknown);
				ASSERT_TRUE(read && source && copied);
				// The recorded work still uses these buffers, so finish() comes before the
				// releases. Being local to the loop body, this also covers the continue taken on
				// the test device.
				auto buffers = NorvaneTest::deferred([&] {
					finish();
					device.releaseBuffer(read);
					device.releaseBuffer(source);
					device.releaseBuffer(copied);
				});
				{
					// The inner scope ends the compute before the copy is recorded, so the two
					// don't overlap.
					std::unique_ptr<Pelk::Compute> compute(device.createCompute());
					ASSERT_NE(compute, nullptr);
					compute->setKernel(kernel);
					compute->setStorageBuffer(0, read, 0, size);
					compute->dispatch(count, 1, 1);
				}
				ASSERT_TRUE(device.copyBuffer(copied, 0, source, 0, size));
				// For Nothing neither call is made, and getBuffer() itself has to see to it that
				// the recorded work is done before it reads.
				if(wait == Flush) {
					ASSERT_TRUE(device.flush());
				} else if(wait == Flip) {
					ASSERT_TRUE(device.flip(nullptr));
				}
				if(onTest()) continue;
				LogLines log;
				ASSERT_TRUE(device.getBuffer(read, 0, back.data(), size));
				EXPECT_TRUE(back == expected);
				// Both reads expect the same values, so without this a second read that wrote
				// nothing would pass on what the first one left.
				std::fill(back.begin(), back.end(), 0u);
				ASSERT_TRUE(device.getBuffer(copied, 0, back.data(), size));
				EXPECT_TRUE(back == expected);
				EXPECT_EQ(log.text(), "");
			}
		}
		// Stands after the loop so that creation, dispatch, copy and the flush or flip are still
		// checked for every count.
		if(onTest()) GTEST_SKIP() << "the test device runs no work: nothing written to read";
	}

	TEST_P(ConformanceResourcesTest, EverySampledFormatRoundTrips) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		uint32_t tested = 0;
		for(uint32_t i = 1; i < Pelk::NumFormats; i++) {
			Format format = (Format)i;
			// read-backs of depth-stencil formats see depth only
			if(Pelk::isStencilFormat(format) || format == Pelk::FormatDu24) continue;
			if(!device.hasTexture(format)) continue;
			SCOPED_TRACE(Pelk::getFormatName(format));
			// Both sides are odd: a row of one-byte texels is 19 bytes long, so an upload or
			// read-back that assumes aligned rows goes wrong.
			Image image(Image::Type2D, format, Pelk::Size(19, 13, 1));
			ASSERT_TRUE(image.isAllocated());
			ImageTest::fill(image, i);
			LogLines log(Pelk::Log::Warning);
			Texture *texture = device.createTexture(image, Texture::FlagSource, nullptr);
			ASSERT_NE(texture, nullptr);
			// A back end that quietly takes another format in place of the one asked for fails
			// here.
			EXPECT_EQ(texture->getFormat(), format);
			EXPECT_EQ(texture->getWidth(), 19u);
			if(!onTest()) {
				// Made with the same type, format and size as the source image, so the two can be
				// compared as they are.
				Image back(Image::Type2D, format, Pelk::Size(19, 13, 1));
				ASSERT_TRUE(device.getTexture(texture, Slice(), back, Slice()));
				EXPECT_TRUE(ImageTest::sameImages(image, back));
			}
			EXPECT_EQ(log.text(), "");
			device.releaseTexture(texture);
			tested++;
		}
		finish();
		// Guards against an empty pass: if hasTexture() refused nearly everything, the loop would
		// skip its checks and still succeed.
		EXPECT_GT(tested, 60u);
		if(onTest()) GTEST_SKIP() << "the test device keeps no texels: formats created, none read back";
	}

	TEST_P(ConformanceResourcesTest, CubeArrayAndVolumeRoundTrip) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		// Two layers of six faces make 12 squares, so a mix-up between faces and layers has room
		// to show.
		Image cube(Image::TypeCube, Pelk::FormatRGBAf32, Pelk::Size(8, 8, 1), 2);
		ImageTest::fill(cube, 3);
		Texture *texture = device.createTexture(cube, Texture::FlagSource, nullptr);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getFaces(), 6u);
		EXPECT_EQ(texture->getLayers(), 2u);
		// Width, height and depth all differ, so swapped axes don't go unnoticed.
		Image volume(Image::Type3D, Pelk::FormatRGu16, Pelk::Size(8, 4, 5));
		ImageTest::fill(volume, 4);
		Texture *deep = device.createTexture(volume, Texture::FlagSource, nullptr);
		ASSERT_NE(deep, nullptr);
		EXPECT_EQ(deep->getDepth(), 5u);
		auto release = NorvaneTest::deferred([&] {
			device.releaseTexture(texture);
			device.releaseTexture(deep);
		});
		if(onTest()) GTEST_SKIP() << "the test device keeps no texels";
		Image back(Image::TypeCube, Pelk::FormatRGBAf32, Pelk::Size(8, 8, 1), 2);
		// The slices come from the texture and the image themselves, so the read covers the faces
		// and layers both hold.
		ASSERT_TRUE(device.getTexture(texture, texture->getSlice(), back, back.getSlice()));
		EXPECT_TRUE(ImageTest::sameImages(cube, back));
		Image volume_back(Image::Type3D, Pelk::FormatRGu16, Pelk::Size(8, 4, 5));
		ASSERT_TRUE(device.getTexture(deep, Slice(), volume_back, Slice()));
		EXPECT_TRUE(ImageTest::sameImages(volume, volume_back));
	}

	// one layer of a level cleared to a value of each format class
	TEST_P(ConformanceResourcesTest, Clears) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		// value is what the clear gets and texel what each texel must then hold. They are equal in
		// each row: the value is given in the byte layout of the format.
		struct Case {
			Format format;
			std::vector<uint8_t> value;
			std::vector<uint8_t> texel;
		};
		auto word = [](float f) { std::vector<uint8_t> ret(4); memcpy(ret.data(), &f, 4); return ret; };
		// A negative number, a small one, zero and the largest int16_t, so a lost sign or a clamp
		// to a smaller range shows.
		const int16_t shorts[4] = { -300, 7, 0, 32767 };
		std::vector<uint8_t> short_bytes((const uint8_t*)shorts, (const uint8_t*)shorts + 8);
		const Case cases[] = {
			{ Pelk::FormatRGBAu8n, { 10, 20, 30, 40 }, { 10, 20, 30, 40 } },
			// integer formats clear their integer members
			{ Pelk::FormatRGBAu8, { 1, 2, 3, 255 }, { 1, 2, 3, 255 } },
			{ Pelk::FormatRGBAi16, short_bytes, short_bytes },
			{ Pelk::FormatRf32, word(0.25f), word(0.25f) },
			{ Pelk::FormatDf32, word(0.5f), word(0.5f) },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(Pelk::getFormatName(c.format));
			// Two layers, so that the layer cleared below is not the first one.
			Texture *texture = device.createTexture(Texture::Type2D, c.format, Pelk::Size(8, 4, 1), 2, Texture::FlagSource);
			ASSERT_NE(texture, nullptr);
			auto release = NorvaneTest::deferred([&] { device.releaseTexture(texture); });
			// The slice is three pairs of first and count, for faces, layers and mipmaps: face 0,
			// layer 1, level 0. The read-back below names the same slice, so a clear that went to
			// layer 0 instead fails.
			ASSERT_TRUE(device.clearTexture(texture, texture->getRegion(0), Slice(0, 1, 1, 1, 0, 1), c.value.data()));
			if(onTest()) continue;
			Image back(Image::Type2D, c.format, Pelk::Size(8, 4, 1));
			ASSERT_TRUE(device.getTexture(texture, Slice(0, 1, 1, 1, 0, 1), back, Slice()));
			// Goes through all 8 by 4 texels as one packed run. For the 8-byte RGBAi16 texel the
			// last one starts at byte 248.
			for(uint32_t i = 0; i < 32; i++) ASSERT_EQ(memcmp(back.getData() + i * c.texel.size(), c.texel.data(), c.texel.size()), 0) << i;
		}
		finish();
		if(onTest()) GTEST_SKIP() << "the test device keeps no texels: clears checked, none read back";
	}

	// a part of a level set from an image and copied into another texture at an
	// odd origin; the rest stays as cleared
	TEST_P(ConformanceResourcesTest, RegionsAtOddOrigins) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		Texture *texture = device.createTexture2D(Pelk::FormatRGBAu8n, 13, 7, (Texture::Flags)(Texture::FlagSource | Texture::FlagMipmaps));
		Texture *copy = device.createTexture2D(Pelk::FormatRGBAu8n, 13, 7, Texture::FlagSource);
		ASSERT_TRUE(texture && copy);
		auto release = NorvaneTest::deferred([&] {
			device.releaseTexture(texture);
			device.releaseTexture(copy);
		});
		// 13x7 halves, rounded down, to 6x3, 3x1 and 1x1.
		EXPECT_EQ(texture->getMipmaps(), 4u);
		Image part(Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(5, 3, 1));
		ImageTest::fill(part, 9);
		// No value means zeros, which the comparisons at the end expect outside the written parts.
		// Both clears must come before the set and the copy.
		ASSERT_TRUE(device.clearTexture(texture, nullptr));
		ASSERT_TRUE(device.clearTexture(copy, nullptr));
		// The 5x3 part covers columns 3 to 7 and rows 1 to 3 of the first level.
		ASSERT_TRUE(device.setTexture(texture, Pelk::Origin(3, 1, 0), Slice(0, 1, 0, 1, 0, 1), part, Slice(0, 1, 0, 1, 0, 1)));
		// from the set part: columns 4..7 of rows 2..3 into 1, 4 of the copy
		ASSERT_TRUE(device.copyTexture(copy, Pelk::Origin(1, 4, 0), Slice(0, 1, 0, 1, 0, 1), texture, Pelk::Region(Pelk::Origin(4, 2, 0), Pelk::Size(4, 2, 1)), Slice(0, 1, 0, 1, 0, 1)));
		// the device model's refusals come first: past the level, past the layers
		struct Refusal {
			std::function<bool()> call;
			const char *first;
		};
		// Each row breaks one limit only. Column 10 plus 5 and column 11 plus 4 both end at 15 in
		// a level 13 wide; layer 1 is asked of a texture that has just layer 0; level 4 is one
		// past the last of levels 0 to 3.
		const Refusal refusals[] = {
			{ [&] { return device.setTexture(texture, Pelk::Origin(10, 0, 0), Slice(0, 1, 0, 1, 0, 1), part, Slice(0, 1, 0, 1, 0, 1)); }, "Texture::check(): invalid region 10x0 5x3 for 13x7 texture\n" },
			{ [&] { return device.copyTexture(copy, Pelk::Origin(11, 0, 0), Slice(0, 1, 0, 1, 0, 1), texture, Pelk::Region(Pelk::Origin(0, 0, 0), Pelk::Size(4, 2, 1)), Slice(0, 1, 0, 1, 0, 1)); }, "Texture::check(): invalid region 11x0 4x2 for 13x7 texture\n" },
			{ [&] { return device.clearTexture(texture, texture->getRegion(0), Slice(0, 1, 1, 1, 0, 1), nullptr); }, "Texture::check(): invalid layers 1-1 for texture with 1 layers\n" },
			{ [&] { return device.clearTexture(texture, texture->getRegion(0), Slice(0, 1, 0, 1, 4, 1), nullptr); }, "Texture::check(): invalid mipmap 4 for texture with 4 mipmaps\n" },
		};
		uint32_t index = 0;
		for(const Refusal &r : refusals) {
			SCOPED_TRACE(index++);
			LogLines log;
			EXPECT_FALSE(r.call());
			// The next check takes the first line, so an empty log has to end the test here.
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines[0], r.first);
		}
		if(onTest()) GTEST_SKIP() << "the test device keeps no texels";
		// Takes one 4-byte texel from packed rows. The row length comes from the image, so the
		// same lambda serves the part, 5 wide, and the read-backs, 13 wide.
		auto texel = [](const Image &image, uint32_t x, uint32_t y) {
			uint32_t ret = 0;
			memcpy(&ret, image.getData() + (y * image.getWidth() + x) * 4, 4);
			return ret;
		};
		Image back(Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(13, 7, 1));
		// Read after the refused calls, so the comparison also shows that they left the texels
		// alone.
		ASSERT_TRUE(device.getTexture(texture, Slice(0, 1, 0, 1, 0, 1), back, Slice()));
		for(uint32_t y = 0; y < 7; y++) {
			for(uint32_t x = 0; x < 13; x++) {
				bool inside = (x >= 3 && x < 8 && y >= 1 && y < 4);
				// Texel 3, 1 of the level is texel 0, 0 of the part, hence the offsets.
				ASSERT_EQ(texel(back, x, y), inside ? texel(part, x - 3, y - 1) : 0u) << x << " " << y;
			}
		}
		// Reuses the image from the first read; the level has the same 13x7 size, so all of it is
		// overwritten.
		ASSERT_TRUE(device.getTexture(copy, Slice(), back, Slice()));
		for(uint32_t y = 0; y < 7; y++) {
			for(uint32_t x = 0; x < 13; x++) {
				bool inside = (x >= 1 && x < 5 && y >= 4 && y < 6);
				// Two moves in a row: texel 1, 4 of the copy came from 4, 2 of the texture, which
				// came from 1, 1 of the part. The column shifts cancel out, and the row shifts of
				// 2 and 1 add up to 3.
				ASSERT_EQ(texel(back, x, y), inside ? texel(part, x, y - 3) : 0u) << x << " " << y;
			}
		}
	}

	TEST_P(ConformanceResourcesTest, SamplersKeepTheirState) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		for(uint32_t filter = 0; filter < Pelk::Sampler::NumFilters; filter++) {
			for(uint32_t wrap = 0; wrap < Pelk::Sampler::NumWrapModes; wrap++) {
				SCOPED_TRACE(testing::Message() << filter << " " << wrap);
				// One wrap mode is passed for all directions; the checks look at S and R to see
				// that it reached more than the first.
				Pelk::Sampler *sampler = device.createSampler((Pelk::Sampler::Filter)filter, (Pelk::Sampler::WrapMode)wrap, 4);
				ASSERT_NE(sampler, nullptr);
				EXPECT_TRUE(sampler->isCreated());
				EXPECT_EQ(sampler->getFilter(), (Pelk::Sampler::Filter)filter);
				EXPECT_EQ(sampler->getWrapModeS(), (Pelk::Sampler::WrapMode)wrap);
				EXPECT_EQ(sampler->getWrapModeR(), (Pelk::Sampler::WrapMode)wrap);
				EXPECT_EQ(sampler->getAnisotropy(), 4u);
				device.releaseSampler(sampler);
				// the default anisotropy, 0, is off
				sampler = device.createSampler((Pelk::Sampler::Filter)filter, (Pelk::Sampler::WrapMode)wrap, 0);
				ASSERT_NE(sampler, nullptr);
				EXPECT_TRUE(sampler->isCreated());
				// The getter gives the minimum, not the 0 that was passed in.
				EXPECT_EQ(sampler->getAnisotropy(), Pelk::Sampler::MinAnisotropy);
				EXPECT_FALSE(sampler->hasAnisotropy());
				device.releaseSampler(sampler);
			}
		}
		// a template's whole state is copied; the caller creates
		NorvaneTest::TestSampler state;
		state.setFilter(Pelk::Sampler::FilterPoint);
		state.setWrapMode(Pelk::Sampler::WrapModeMirror);
		// Minimum, maximum and bias, in that order; three different values, so a swap between them
		// shows in the getters below.
		state.setLod(1.0f, 4.0f, 0.5f);
		state.setBorderColor(1.0f, 0.0f, 0.0f, 1.0f);
		state.setCompareFunc(Pelk::Sampler::CompareFuncLess);
		Pelk::Sampler *sampler = device.createSampler(&state);
		ASSERT_NE(sampler, nullptr);
		auto release = NorvaneTest::deferred([&] { device.releaseSampler(sampler); });
		// The copy isn't usable yet: unlike the overload used in the loop, this one leaves
		// create() to the caller.
		EXPECT_FALSE(sampler->isCreated());
		if(onTest()) GTEST_SKIP() << "the test device's createSampler(const Sampler*) takes no template";
		ASSERT_TRUE(sampler->create());
		EXPECT_EQ(sampler->getWrapModeT(), Pelk::Sampler::WrapModeMirror);
		EXPECT_EQ(sampler->getLodMin(), 1.0f);
		EXPECT_EQ(sampler->getLodMax(), 4.0f);
		EXPECT_EQ(sampler->getLodBias(), 0.5f);
		EXPECT_EQ(sampler->getBorderColor().r, 1.0f);
		EXPECT_EQ(sampler->getCompareFunc(), Pelk::Sampler::CompareFuncLess);
	}

	TEST_P(ConformanceResourcesTest, Fences) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		using Pelk::Fence;
		// Semaphore and Signaled, each on and off.
		const Fence::Flags cases[] = { Fence::FlagNone, Fence::FlagSignaled, Fence::FlagSemaphore, (Fence::Flags)(Fence::FlagSemaphore | Fence::FlagSignaled) };
		for(Fence::Flags flags : cases) {
			SCOPED_TRACE(flags);
			Fence *fence = device.createFence(flags);
			ASSERT_NE(fence, nullptr);
			EXPECT_TRUE(fence->isCreated());
			EXPECT_EQ(fence->getFlags(), flags);
			bool signaled = ((flags & Fence::FlagSignaled) != 0);
			{
				LogLines log;
				// Passes only for a fence created signalled. The others fail the wait, and the log
				// object around it catches the line that goes with the failure.
				EXPECT_EQ(device.waitFence(fence), signaled);
			}
			// a signal from the host, then one after the frame's work
			EXPECT_TRUE(device.signalFence(fence));
			// This wait uses up the host's signal, so the one after the flip can only succeed
			// through the signal the flip gives.
			EXPECT_TRUE(device.waitFence(fence));
			EXPECT_TRUE(device.flip(fence));
			EXPECT_TRUE(device.waitFence(fence));
			if(!onTest()) {
				// a wait takes the signal (the test device's fences stay signalled)
				LogLines log;
				EXPECT_FALSE(device.waitFence(fence));
				// A failed wait is reported with exactly one line.
				EXPECT_EQ(log.lines.size(), 1u);
			}
			finish();
			// Fences are deleted directly, and only after finish(), since the flip handed this one
			// to the device's work.
			delete fence;
		}
		// an import needs a created Shared fence
		Fence *plain = device.createFence(Fence::FlagSemaphore);
		ASSERT_NE(plain, nullptr);
		{
			LogLines log;
			// The source fence is created but has only the Semaphore flag, so the import gives no
			// fence at all and says why.
			EXPECT_EQ(device.createFence(plain), nullptr);
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines[0], "Fence::create(): fence has no Shared flag\n");
		}
		delete plain;
	}

	TEST_P(ConformanceResourcesTest, Queries) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		Buffer *buffer = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 64, Pelk::FormatUnknown);
		ASSERT_NE(buffer, nullptr);
		auto release = NorvaneTest::deferred([&] { device.releaseBuffer(buffer); });
		const std::string description = buffer->getDescription().get();
		uint32_t made = 0;
		for(uint32_t type = Query::TypeTime; type < Query::NumTypes; type++) {
			// A type the back end doesn't have is passed over, not counted as a failure.
			if(!device.hasQuery((Query::Type)type)) continue;
			SCOPED_TRACE(type);
			Query *query = device.createQuery((Query::Type)type);
			ASSERT_NE(query, nullptr);
			EXPECT_TRUE(query->isCreated());
			EXPECT_EQ(query->getType(), (Query::Type)type);
			delete query;
			made++;
		}
		// Both a Clock and a Time query are used below, so fewer than two types would leave the
		// rest without a basis.
		EXPECT_GE(made, 2u);

		// a back end may hand out query slots only once its context's frames
		// have come round (a Vulkan device resets none itself)
		Query *first = device.createQuery(Query::TypeClock);
		ASSERT_NE(first, nullptr);
		// The value of this query is never read; it is there to be used once before the frames go
		// round.
		device.endQuery(first);
		for(uint32_t i = 0; i < 4; i++) ASSERT_TRUE(flushContext());
		finish();
		delete first;

		// a clock has no begin; its end writes the value
		Query *clock = device.createQuery(Query::TypeClock);
		Query *time = device.createQuery(Query::TypeTime);
		ASSERT_TRUE(clock && time);
		// Declared after the buffer's release, so it runs before it: finish() completes the
		// recorded work, then the queries go, then the buffer they were copied to.
		auto release_queries = NorvaneTest::deferred([&] {
			finish();
			delete clock;
			delete time;
		});
		{
			LogLines log;
			EXPECT_FALSE(device.beginQuery(clock));
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines[0], "Query::begin(): can't begin Clock query\n");
		}
		device.endQuery(clock);
		ASSERT_TRUE(device.beginQuery(time));
		// Gives the time query some work between begin and end. Without a value even the Unknown
		// format is accepted. It has to be recorded before the copy below, or it would wipe the
		// result at byte 8.
		ASSERT_TRUE(device.clearBuffer(buffer, Pelk::FormatUnknown, 0, nullptr, 64));
		device.endQuery(time);
		// A result takes 8 bytes, so this fills bytes 8 to 15 of the 64.
		EXPECT_TRUE(device.copyQuery(clock, buffer, 8));
		{
			// eight bytes past the end
			LogLines log;
			EXPECT_FALSE(device.copyQuery(clock, buffer, 60));
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines[0], "Query::copy(): invalid range 60-68 for " + description + " buffer\n");
		}
		if(onTest()) GTEST_SKIP() << "the test device runs no work: no query result";
		// The results exist only once the recorded work has been sent off and finished.
		ASSERT_TRUE(device.flip(nullptr));
		ASSERT_TRUE(device.finish());
		uint64_t ticks = 0, elapsed = 0;
		ASSERT_TRUE(clock->get(&ticks, sizeof(ticks), true));
		ASSERT_TRUE(time->get(&elapsed, sizeof(elapsed), true));
		// Only the clock must be other than zero; for the time query a successful get() is enough.
		EXPECT_NE(ticks, 0u);
		uint64_t copied = 0;
		ASSERT_TRUE(device.getBuffer(buffer, 8, &copied, sizeof(copied)));
		// The value fetched straight from the query and the one copied into the buffer on the
		// device must be the same.
		EXPECT_EQ(copied, ticks);
	}

	// Runs each test above once for every entry of deviceBacks(), with the name from
	// deviceBackName. A TEST_P body doesn't run at all without such an instantiation.
	INSTANTIATE_TEST_SUITE_P(Back, ConformanceResourcesTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
