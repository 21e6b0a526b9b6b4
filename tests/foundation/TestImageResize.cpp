// Image resizing: bit comparison with the numpy transcription of the filters
// (fixtures/make_image_filter_fixtures.py), tolerance comparison with Pillow,
// shortcuts, extents, refused input and results that do not depend on the pool.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <NorvaneTest.h>

#include <core/PelkAsync.h>
#include <core/PelkBlob.h>
#include <foundation/PelkImage.h>

#include <NorvaneTestLog.h>

#include "ImageTest.h"
#include "fixtures/ImageFilterFixtures.inc"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// the fixture elements, decoded once per test
	struct FixtureData {
		// A failed decode is recorded as a test failure but does not stop the test, because
		// gtest's ASSERT macros need a function returning void and can't be used in a constructor.
		FixtureData() { EXPECT_TRUE(blob.decodeBase64(filter_data)); }
		// The pointer leads into blob's storage, so the FixtureData object must outlive every use
		// of it.
		const uint8_t *get() const { return blob.getData(); }
		Blob blob;
	};

	// Builds a source image from raw bytes. The caller must supply at least getDataSize() bytes,
	// laid out exactly as the image stores them, since the length comes from the image and not
	// from the data.
	Image make_image(Format format, uint32_t width, uint32_t height, const uint8_t *data) {
		Image image;
		EXPECT_TRUE(image.create2D(format, width, height));
		memcpy(image.getData(), data, image.getDataSize());
		return image;
	}

} // namespace

// Walks the fixture cases without a pool and demands equal bytes. The size and mipmap checks come
// first and are fatal, so the byte loop never runs over a result whose extent differs from the
// expected one.
TEST(ImageResizeTest, MatchesReferenceFormulas) {
	FixtureData fixture;
	const uint8_t *data = fixture.get();
	for(const ResizeCase &test : resize_cases) {
		// test.src and test.dest are byte offsets into the one decoded block that all cases share.
		Image src = make_image(test.format, test.src_width, test.src_height, data + test.src);
		Image dest = src.getResized(Size(test.width, test.height), test.min, test.mag, (test.gamma) ? Image::FlagGamma : Image::FlagNone, nullptr);
		// The name carries everything needed to find a failing case in the table, as the loop
		// index is not reported.
		std::string name = std::string(getFormatName(test.format)) + " " + std::to_string(test.src_width) + "x" + std::to_string(test.src_height) + " to " +
			std::to_string(test.width) + "x" + std::to_string(test.height) + " min " + std::to_string(test.min) + " mag " + std::to_string(test.mag) + ((test.gamma) ? " gamma" : "");
		ASSERT_TRUE(dest.isAllocated()) << name;
		ASSERT_EQ(dest.getWidth(), test.width) << name;
		ASSERT_EQ(dest.getHeight(), test.height) << name;
		ASSERT_EQ(dest.getMipmaps(), 1u) << name;
		const uint8_t *expected = data + test.dest;
		size_t size = dest.getDataSize();
		// A hand-written scan instead of memcmp, so that a failure can report where the images
		// part. Reaching i == size means that every byte matched.
		size_t i = 0;
		while(i < size && dest.getData()[i] == expected[i]) i++;
		EXPECT_EQ(i, size) << name << ": first difference at byte " << i << " of " << size;
	}
}

// the named edge values, readable without the fixture
TEST(ImageResizeTest, FootprintValues) {
	// The block is one 2x2 footprint in row order. It is tiled over a 4x4 image and halved, so
	// each of the four result pixels covers one copy of it and all four must equal expected.
	struct Case { uint8_t block[4]; Image::Filter filter; Image::Flags flags; uint8_t expected; };
	// The plain mean of 1, 2, 3, 4 is 2.5 and comes out as 2, so the fraction is dropped. With the
	// gamma flag 0, 0, 255, 255 gives 197 where a mean of the stored bytes would give 127, and a
	// constant 255 comes back as 254 while a constant 200 is kept.
	const Case cases[] = {
		{ { 1, 2, 3, 4 }, Image::FilterBox, Image::FlagNone, 2 },
		{ { 0, 0, 255, 255 }, Image::FilterBox, Image::FlagGamma, 197 },
		{ { 255, 255, 255, 255 }, Image::FilterBox, Image::FlagGamma, 254 },
		{ { 200, 200, 200, 200 }, Image::FilterBox, Image::FlagGamma, 200 },
		{ { 10, 20, 30, 5 }, Image::FilterMax, Image::FlagNone, 30 },
		{ { 10, 20, 30, 5 }, Image::FilterMin, Image::FlagNone, 5 },
		// by 2 the point pick is the top-left pixel of the footprint
		{ { 10, 20, 30, 5 }, Image::FilterPoint, Image::FlagNone, 10 },
	};
	for(const Case &test : cases) {
		Image src;
		ASSERT_TRUE(src.create2D(FormatRu8n, 4, 4));
		for(uint32_t y = 0; y < 4; y++) {
			// The low bits of x and y select the block element: x = 3, y = 2 reads block[0 * 2 +
			// 1], the second value.
			for(uint32_t x = 0; x < 4; x++) src.getData()[y * 4 + x] = test.block[(y & 1) * 2 + (x & 1)];
		}
		// 4 to 2 shrinks both axes, so only the min filter decides the result; the mag filter is a
		// placeholder.
		Image dest = src.getResized(Size(2, 2), test.filter, Image::FilterPoint, test.flags, nullptr);
		ASSERT_TRUE(dest.isAllocated());
		for(uint32_t i = 0; i < 4; i++) EXPECT_EQ(dest.getData()[i], test.expected) << "filter " << test.filter << " flags " << test.flags;
	}

	// by 3 the point pick is the middle pixel
	Image src;
	ASSERT_TRUE(src.create2D(FormatRu8n, 3, 3));
	// Each pixel holds its own index, so the expected 4 names the pixel at column 1, row 1 (1 * 3
	// + 1).
	for(uint32_t i = 0; i < 9; i++) src.getData()[i] = (uint8_t)i;
	EXPECT_EQ(src.getResized(Size(1, 1), Image::FilterPoint, Image::FilterPoint, nullptr).getData()[0], 4);

	// doubling 2x2 bilinearly: pixels 0 and 1 are the first source pixel, pixel 2 the mean
	ASSERT_TRUE(src.create2D(FormatRf32, 2, 2));
	// Both rows are equal, so the vertical pass changes nothing and only the horizontal rule
	// shows. The expected values fit a source coordinate of x / 2 - 0.5: -0.5 is clamped to the
	// first pixel, 0 hits it exactly, and 0.5 gives (1 + 3) / 2 = 2.
	float values[4] = { 1.0f, 3.0f, 1.0f, 3.0f };
	memcpy(src.getData(), values, sizeof(values));
	Image dest = src.getResized(Size(4, 4), Image::FilterPoint, Image::FilterLinear, nullptr);
	const float *row = (const float*)dest.getData();
	EXPECT_EQ(row[0], 1.0f);
	EXPECT_EQ(row[1], 1.0f);
	EXPECT_EQ(row[2], 2.0f);

	// Catmull-Rom overshoot: clamped for 8-bit, kept for floats
	ASSERT_TRUE(src.create2D(FormatRu8n, 4, 1));
	// A hard step in the middle of the row makes the cubic kernel's negative lobes push results
	// below the low side and above the high side.
	const uint8_t edge[4] = { 0, 0, 255, 255 };
	memcpy(src.getData(), edge, 4);
	dest = src.getResized(Size(16, 1), Image::FilterPoint, Image::FilterCubic, nullptr);
	// Both start at the opposite end of the byte range, so the loop has to find a real 0 and a
	// real 255 for the checks to hold.
	uint32_t low = 255, high = 0;
	for(uint32_t i = 0; i < 16; i++) {
		low = std::min<uint32_t>(low, dest.getData()[i]);
		high = std::max<uint32_t>(high, dest.getData()[i]);
	}
	EXPECT_EQ(low, 0u);
	EXPECT_EQ(high, 255u);
	ASSERT_TRUE(src.create2D(FormatRf32, 4, 1));
	// The same step scaled to 0 and 1. Floats have no range to clamp to, so the minimum must fall
	// below 0 and the maximum rise above 1.
	const float fedge[4] = { 0.0f, 0.0f, 1.0f, 1.0f };
	memcpy(src.getData(), fedge, sizeof(fedge));
	dest = src.getResized(Size(16, 1), Image::FilterPoint, Image::FilterCubic, nullptr);
	const float *fdest = (const float*)dest.getData();
	EXPECT_LT(*std::min_element(fdest, fdest + 16), 0.0f);
	EXPECT_GT(*std::max_element(fdest, fdest + 16), 1.0f);
}

// sinc ringing of a signed image keeps the negative values inside the type's range
TEST(ImageResizeTest, SincOfSignedImagesSaturates) {
	Image src;
	ASSERT_TRUE(src.create2D(FormatRi8n, 16, 1));
	// A square wave with a period of 8 pixels: columns 0-3 and 8-11 hold -128, the others 127. The
	// double cast stores the signed value's bit pattern in the unsigned byte buffer.
	for(uint32_t x = 0; x < 16; x++) src.getData()[x] = (uint8_t)(int8_t)((x & 4) ? 127 : -128);
	Image dest = src.getResized(Size(5, 1), Image::FilterSinc, Image::FilterPoint, nullptr);
	ASSERT_TRUE(dest.isAllocated());
	bool negative = false;
	// The bytes must be read back as int8_t. If the filter clamped to an unsigned range, no result
	// would be negative and the flag would stay false.
	for(uint32_t x = 0; x < 5; x++) negative |= ((int8_t)dest.getData()[x] < 0);
	EXPECT_TRUE(negative);
}

// Covers the requests that are answered by copying stored pixels. Block-compressed and 3D images
// are refused when they really need filtering, as RefusedInput shows, so their success here
// depends on the shortcut being taken before those checks.
TEST(ImageResizeTest, Shortcuts) {
	// the own size: a copy of any image, 3D and block formats included
	for(Format format : { FormatRGBAu8n, FormatBC1RGBu8n }) {
		Image src;
		// The source has a mipmap chain and meta info, so the copy is checked to carry more than
		// the top level.
		ASSERT_TRUE(src.create2D(format, 8, 8, Image::FlagMipmaps));
		ImageTest::fill(src, 1);
		src.setMetaInfo(String("meta"));
		Image dest = src.getResized(Size(8, 8), Image::FilterBox, Image::FilterLinear, nullptr);
		EXPECT_TRUE(ImageTest::sameImages(dest, src));
		EXPECT_TRUE(dest.getMetaInfo() == "meta");
	}
	Image volume;
	ASSERT_TRUE(volume.create3D(FormatRu8n, 4, 4, 4));
	ImageTest::fill(volume, 2);
	EXPECT_TRUE(ImageTest::sameImages(volume.getResized(Size(4, 4, 4), nullptr), volume));

	// the size of level 2 of an 8x8 chain: levels 2 and 3, unfiltered
	Image src;
	// An 8x8 chain has the levels 8, 4, 2 and 1. A 2x2 request matches level 2, so the result
	// starts there and keeps the rest of the chain, which makes two mipmaps.
	ASSERT_TRUE(src.createCube(FormatRGBAu8n, 8, 2, Image::FlagMipmaps));
	ImageTest::fill(src, 3);
	Image dest = src.getResized(Size(2, 2), Image::FilterBox, Image::FilterLinear, nullptr);
	ASSERT_EQ(dest.getMipmaps(), 2u);
	ASSERT_EQ(dest.getLayers(), 2u);
	ASSERT_TRUE(dest.isCubeType());
	for(uint32_t l = 0; l < 2; l++) {
		for(uint32_t f = 0; f < 6; f++) {
			for(uint32_t m = 0; m < 2; m++) {
				// The slices are pairs of base and count. Level m of the result is compared with
				// level m + 2 of the source for every face and layer, so a mix-up of faces or
				// layers fails too.
				EXPECT_EQ(memcmp(dest.getData(Slice(f, 1, l, 1, m, 1)), src.getData(Slice(f, 1, l, 1, m + 2, 1)), dest.getMipmapSize(m)), 0);
			}
		}
	}
}

// A zero width or height asks for the extent that keeps the source's aspect. For 256x128 with
// height 64 the width is 256 * 64 / 128 = 128.
TEST(ImageResizeTest, AspectKeepingExtents) {
	struct Case { uint32_t src_width, src_height, width, height, expected_width, expected_height; const char *message; };
	// For 1x1000 with height 1 the division 1 * 1 / 1000 gives 0, which is raised to 1. For
	// 70000x1 with height 70000 the width is 4900000000, more than a 32-bit extent can hold, and
	// the message prints the full value.
	const Case cases[] = {
		{ 256, 128, 0, 64, 128, 64, nullptr },
		{ 256, 128, 100, 0, 100, 50, nullptr },
		// below 1 becomes 1
		{ 1, 1000, 0, 1, 1, 1, nullptr },
		{ 1000, 1, 3, 0, 3, 1, nullptr },
		// computed in 64 bits, refused past 32
		{ 70000, 1, 0, 70000, 0, 0, "Image::getResized(): can't resize 2D Ru8n 70000x1 image to 4900000000x70000\n" },
	};
	for(const Case &test : cases) {
		Image src;
		ASSERT_TRUE(src.create2D(FormatRu8n, test.src_width, test.src_height));
		// Created after the source, so the captured text holds only what getResized() logs.
		LogLines log;
		Image dest = src.getResized(Size(test.width, test.height), Image::FilterBox, Image::FilterLinear, nullptr);
		// A case with a message is a refusal, so its expected extents are unused zeros and the
		// size checks are skipped.
		if(test.message) {
			EXPECT_FALSE(dest.isAllocated());
			EXPECT_EQ(log.text(), test.message);
			continue;
		}
		ASSERT_TRUE(dest.isAllocated()) << test.width << "x" << test.height;
		EXPECT_EQ(dest.getWidth(), test.expected_width);
		EXPECT_EQ(dest.getHeight(), test.expected_height);
		EXPECT_TRUE(log.lines.empty());
	}
}

// Every refusal must return an image of unknown type without storage and log exactly one known
// text. The source itself is valid in each case, which its creation asserts.
TEST(ImageResizeTest, RefusedInput) {
	struct Case { Image::Type type; Format format; Size size; Size request; Image::Filter min, mag; const char *message; };
	const Case cases[] = {
		{ Image::Type3D, FormatRu8n, Size(4, 4, 4), Size(2, 2, 2), Image::FilterBox, Image::FilterLinear, "Image::getResized(): can't resize 3D Ru8n 4x4x4 image\n" },
		{ Image::Type2D, FormatBC1RGBu8n, Size(8, 8), Size(4, 4), Image::FilterBox, Image::FilterLinear, "Image::getResized(): can't resize 2D BC1RGBu8n 8x8 image\n" },
		{ Image::Type2D, FormatDf32, Size(8, 8), Size(4, 4), Image::FilterBox, Image::FilterLinear, "Image::getResized(): can't resize 2D Df32 8x8 image\n" },
		{ Image::Type2D, FormatRGBAf64, Size(8, 8), Size(4, 4), Image::FilterBox, Image::FilterLinear, "Image::getResized(): can't resize 2D RGBAf64 8x8 image\n" },
		{ Image::Type2D, FormatRu64, Size(8, 8), Size(4, 4), Image::FilterPoint, Image::FilterPoint, "Image::getResized(): can't resize 2D Ru64 8x8 image\n" },
		{ Image::Type2D, FormatRGBf21, Size(8, 8), Size(4, 4), Image::FilterPoint, Image::FilterPoint, "Image::getResized(): can't resize 2D RGBf21 8x8 image\n" },
		{ Image::Type2D, FormatRGBAu8n, Size(8, 8), Size(0, 0), Image::FilterBox, Image::FilterLinear, "Image::getResized(): can't resize 2D RGBAu8n 8x8 image\n" },
		{ Image::Type2D, FormatRGBAu8n, Size(8, 8), Size(70000, 70000), Image::FilterBox, Image::FilterLinear, "Image::getResized(): can't resize 2D RGBAu8n 8x8 image to 70000x70000\n" },
		{ Image::Type2D, FormatRGBAu8n, Size(8, 8), Size(0xffffffffu, 1), Image::FilterBox, Image::FilterLinear, "Image::create(): invalid image parameters 4294967295x1x1 l1\n" },
	};
	// The two oversized requests are stopped at different places: 70000x70000 is refused by
	// getResized() itself, while a width of 0xffffffff gets as far as Image::create(), whose
	// message is the one logged.
	for(const Case &test : cases) {
		Image src;
		ASSERT_TRUE(src.create(test.type, test.format, test.size, 1));
		LogLines log;
		Image dest = src.getResized(test.request, test.min, test.mag, nullptr);
		EXPECT_FALSE(dest.isAllocated()) << test.message;
		EXPECT_EQ(dest.getType(), Image::TypeUnknown);
		EXPECT_EQ(log.text(), test.message);
	}

	// non-finite floats under a filter that computes; point filters move them unchanged
	for(float bad : { NAN, INFINITY, -INFINITY }) {
		Image src;
		ASSERT_TRUE(src.create2D(FormatRGBAf32, 8, 8));
		((float*)src.getData())[37] = bad;
		// 3x3 shrinks and uses the sinc filter, 16x16 enlarges and uses the cubic one, so both
		// computing paths have to find the bad value.
		for(Size request : { Size(3, 3), Size(16, 16) }) {
			LogLines log;
			EXPECT_FALSE(src.getResized(request, Image::FilterSinc, Image::FilterCubic, nullptr).isAllocated());
			EXPECT_EQ(log.text(), "Image::getResized(): can't resize 2D RGBAf32 8x8 image with non-finite values\n");
		}
		LogLines log;
		Image dest = src.getResized(Size(16, 16), Image::FilterPoint, Image::FilterPoint, nullptr);
		EXPECT_TRUE(dest.isAllocated());
		EXPECT_TRUE(log.lines.empty());
	}

	// a source without data: empty, silently
	Image empty;
	// The default-constructed image returns an empty result without a log line, unlike the
	// refusals above, so callers can pass on an earlier failure without a second message.
	LogLines log;
	EXPECT_FALSE(empty.getResized(Size(4, 4), nullptr).isAllocated());
	EXPECT_TRUE(log.lines.empty());
}

TEST(ImageResizeDeathTest, UnknownFilters) {
	Image src;
	ASSERT_TRUE(src.create2D(FormatRu8n, 8, 8));
	// The size decides which filter is looked at: shrinking to 4x4 reaches the min filter, where
	// linear is unknown, and enlarging to 16x16 reaches the mag filter, where box is unknown. The
	// expected text is a regular expression, hence the escaped parentheses.
	EXPECT_CHECK_DEATH(src.getResized(Size(4, 4), Image::FilterLinear, Image::FilterPoint, nullptr), "Image::getResized\\(\\): unknown min filter");
	EXPECT_CHECK_DEATH(src.getResized(Size(16, 16), Image::FilterPoint, Image::FilterBox, nullptr), "Image::getResized\\(\\): unknown mag filter");
}

// no pool, a pool without workers, and pools of 4 and 8 workers give the same bits
TEST(ImageResizeTest, PoolsGiveIdenticalResults) {
	// Never initialized, so it stands for the pool without workers. It is also the one that needs
	// no shutdown at the end.
	Async idle;
	Async four;
	Async eight;
	ASSERT_TRUE(four.init(4, 1 << 20));
	ASSERT_TRUE(eight.init(8, 1 << 20));
	Async *pools[] = { &idle, &four, &eight };

	struct Case { Format format; Size request; Image::Filter min, mag; Image::Flags flags; };
	// Against the 61x1200 image the requests shrink both axes, enlarge both, keep the width
	// (61x1100), or enlarge the width while shrinking the height (130x700). The last kind uses a
	// min and a mag filter in one call.
	const Case cases[] = {
		{ FormatRGBAu8n, Size(17, 300), Image::FilterSinc, Image::FilterPoint, Image::FlagGamma },
		{ FormatRGBAu8n, Size(40, 33), Image::FilterBox, Image::FilterPoint, Image::FlagNone },
		{ FormatRGBAu8n, Size(130, 700), Image::FilterPoint, Image::FilterCubic, Image::FlagNone },
		{ FormatRGf32, Size(200, 1500), Image::FilterPoint, Image::FilterLinear, Image::FlagNone },
		{ FormatRu16n, Size(61, 1100), Image::FilterMax, Image::FilterPoint, Image::FlagNone },
	};
	for(const Case &test : cases) {
		Image src;
		ASSERT_TRUE(src.createCube(test.format, 64, 2, Image::FlagNone));
		Image plain;
		ASSERT_TRUE(plain.create2D(test.format, 61, 1200));
		for(Image *image : { &src, &plain }) {
			ImageTest::fill(*image, test.format);
			// Arbitrary fill bytes can form NaN or infinite floats, which the computing filters
			// refuse. They are replaced by finite values from 0 up to but not including 1; element
			// 1000 becomes 23 / 977. The division by 4 assumes 32-bit floats.
			if(isFloatFormat(test.format)) {
				float *values = (float*)image->getData();
				for(size_t i = 0; i < image->getDataSize() / 4; i++) values[i] = (float)(i % 977) / 977.0f;
			}
			// Cube faces are square, so the cube image takes the request's width for both axes.
			Size request = (image == &src) ? Size(test.request.width, test.request.width) : test.request;
			// The run without a pool is the reference for the three pools; correctness of the
			// values is left to the other tests.
			Image expected = image->getResized(request, test.min, test.mag, test.flags, nullptr);
			ASSERT_TRUE(expected.isAllocated());
			for(Async *pool : pools) {
				LogLines log;
				Image dest = image->getResized(request, test.min, test.mag, test.flags, pool);
				EXPECT_TRUE(ImageTest::sameImages(dest, expected)) << getFormatName(test.format) << " to " << request.width << "x" << request.height << " with " << pool->getNumThreads() << " workers";
				EXPECT_TRUE(log.lines.empty());
			}
		}
	}
	four.shutdown();
	eight.shutdown();
}

namespace {

	const char *python = "/usr/bin/python3";

	// Checks for an executable interpreter first, so no shell is started without one. The import's
	// exit status then tells whether both modules are present, and its error text is discarded.
	bool has_pillow() {
		if(access(python, X_OK) != 0) return false;
		return (system((std::string(python) + " -c 'import PIL, numpy' 2>/dev/null").c_str()) == 0);
	}

	// The process id keeps test processes running at the same time apart. Within one process the
	// names repeat from call to call, so each call has to finish with its files before the next.
	std::string temp_path(const char *name) {
		return std::string(testing::TempDir()) + "TestImageResize." + std::to_string(getpid()) + "." + name;
	}

	// the peer's result for an RGBu8n source, empty on failure
	std::vector<uint8_t> pillow_resize(const char *filter, const Image &src, uint32_t width, uint32_t height) {
		// The files hold bare pixel bytes without a header, so the extents travel as arguments.
		// The argument order is a contract with the peer script.
		std::string input = temp_path("input.rgb"), output = temp_path("output.rgb");
		FILE *file = fopen(input.c_str(), "wb");
		if(file == nullptr) return {};
		fwrite(src.getData(), 1, src.getDataSize(), file);
		fclose(file);
		std::string command = std::string(python) + " " + NorvaneTest::sourcePath("tests/foundation/TestImageResizePeer.py") + " " + filter + " " +
			std::to_string(src.getWidth()) + " " + std::to_string(src.getHeight()) + " " + std::to_string(width) + " " + std::to_string(height) + " " + input + " " + output;
		std::vector<uint8_t> ret;
		// The output is opened only after the script has exited with 0.
		if(system(command.c_str()) == 0 && (file = fopen(output.c_str(), "rb")) != nullptr) {
			ret.resize((size_t)width * height * 3);
			// A short read clears the result, so a truncated file looks the same to the caller as
			// a failed run.
			if(fread(ret.data(), 1, ret.size(), file) != ret.size()) ret.clear();
			fclose(file);
		}
		unlink(input.c_str());
		unlink(output.c_str());
		return ret;
	}

	// Peak signal-to-noise ratio in decibels for 8-bit data. An error of 1 in every byte gives 10
	// * log10(65025), about 48.1 dB; the 40 dB limit used below allows a mean squared error of
	// about 6.5.
	double psnr(const uint8_t *a, const uint8_t *b, size_t size) {
		double sum = 0.0;
		for(size_t i = 0; i < size; i++) sum += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
		// Equal images have no error to divide by, and infinity is also what the exact cases test
		// for.
		if(sum == 0.0) return INFINITY;
		return 10.0 * std::log10(255.0 * 255.0 / (sum / size));
	}

	// low-frequency colour waves
	Image smooth_image(uint32_t width, uint32_t height) {
		// The waves stay within about 27 to 228, 37 to 218 and 40 to 220, so the casts to bytes
		// can't overflow. Slow changes keep small differences between kernels from dominating the
		// comparison.
		Image image;
		EXPECT_TRUE(image.create2D(FormatRGBu8n, width, height));
		uint8_t *d = image.getData();
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				double u = (double)x / width, v = (double)y / height;
				*d++ = (uint8_t)(127.5 + 100.0 * std::sin(6.2831853 * u) * std::cos(3.1415926 * v));
				*d++ = (uint8_t)(127.5 + 90.0 * std::cos(6.2831853 * (u + v) * 0.5));
				*d++ = (uint8_t)(40.0 + 180.0 * u * v);
			}
		}
		return image;
	}

} // namespace

TEST(ImageResizeTest, MatchesPillow) {
	// The peer is optional on the machine, so its absence skips the test and does not fail it.
	if(!has_pillow()) GTEST_SKIP() << "no python3-pil";
	struct Case { const char *peer; uint32_t src_size, size; Image::Filter min, mag; Image::Flags flags; double min_psnr; };
	// INFINITY as the limit asks for identical bytes and is used for the filters that pick a pixel
	// instead of computing one. Those cases use whole ratios of 3.
	const Case cases[] = {
		{ "nearest", 96, 32, Image::FilterPoint, Image::FilterPoint, Image::FlagNone, INFINITY },
		{ "nearest", 32, 96, Image::FilterPoint, Image::FilterPoint, Image::FlagNone, INFINITY },
		{ "max3", 96, 32, Image::FilterMax, Image::FilterPoint, Image::FlagNone, INFINITY },
		{ "min3", 96, 32, Image::FilterMin, Image::FilterPoint, Image::FlagNone, INFINITY },
		{ "box", 96, 24, Image::FilterBox, Image::FilterPoint, Image::FlagNone, 40.0 },
		{ "box", 96, 37, Image::FilterBox, Image::FilterPoint, Image::FlagNone, 40.0 },
		{ "lanczos", 96, 24, Image::FilterSinc, Image::FilterPoint, Image::FlagNone, 40.0 },
		{ "lanczos", 96, 41, Image::FilterSinc, Image::FilterPoint, Image::FlagNone, 40.0 },
		{ "linearbox", 96, 24, Image::FilterBox, Image::FilterPoint, Image::FlagGamma, 40.0 },
		{ "bilinear", 48, 144, Image::FilterPoint, Image::FilterLinear, Image::FlagNone, 40.0 },
		{ "bicubic", 48, 144, Image::FilterPoint, Image::FilterCubic, Image::FlagNone, 40.0 },
		{ "bicubic", 48, 100, Image::FilterPoint, Image::FilterCubic, Image::FlagNone, 40.0 },
	};
	for(const Case &test : cases) {
		Image src = smooth_image(test.src_size, test.src_size);
		Image dest = src.getResized(Size(test.size, test.size), test.min, test.mag, test.flags, nullptr);
		ASSERT_TRUE(dest.isAllocated());
		std::vector<uint8_t> peer = pillow_resize(test.peer, src, test.size, test.size);
		// A peer that could not run returns an empty vector and is caught here, before psnr()
		// reads from it.
		ASSERT_EQ(peer.size(), dest.getDataSize()) << test.peer;
		double value = psnr(dest.getData(), peer.data(), peer.size());
		// psnr() returns infinity only when the summed error is zero, so this is an equality check
		// that still reports the decibels on failure.
		if(std::isinf(test.min_psnr)) EXPECT_TRUE(std::isinf(value)) << test.peer << " " << test.src_size << " to " << test.size << ": " << value << " dB";
		else EXPECT_GE(value, test.min_psnr) << test.peer << " " << test.src_size << " to " << test.size;
	}
}

// half floats: filtered through single precision; under point filters their bits move unchanged
TEST(ImageResizeTest, HalfFloats) {
	Image half;
	ASSERT_TRUE(half.create2D(FormatRGf16, 6, 6));
	uint16_t *values = (uint16_t*)half.getData();
	// 6 * 6 pixels with two components are 72 values. Even indices are the first component, 2.0,
	// and odd ones the second, 1.0.
	for(uint32_t i = 0; i < 72; i++) values[i] = (i & 1) ? 0x3c00 : 0x4000;	// 1 and 2
	values[0] = 0x7e01;	// a NaN pattern, never computed with under point filters
	{
		LogLines log;
		EXPECT_FALSE(half.getResized(Size(2, 2), Image::FilterSinc, Image::FilterPoint, nullptr).isAllocated());
		EXPECT_EQ(log.text(), "Image::getResized(): can't resize 2D RGf16 6x6 image with non-finite values\n");
	}
	// With the finite value back, each component is constant over the image. The filter must then
	// return the very same bits, which also shows that the two components don't mix.
	values[0] = 0x4000;
	Image dest = half.getResized(Size(2, 2), Image::FilterSinc, Image::FilterPoint, nullptr);
	ASSERT_TRUE(dest.isAllocated());
	ASSERT_EQ(dest.getFormat(), FormatRGf16);
	const uint16_t *result = (const uint16_t*)dest.getData();
	for(uint32_t i = 0; i < 8; i++) EXPECT_EQ(result[i], (i & 1) ? 0x3c00 : 0x4000);
	values[0] = 0x7e01;
	// Doubling makes result pixels 0 and 1 both copies of source pixel 0. Their first components
	// sit at indices 0 and 2, and the NaN pattern must survive bit for bit.
	dest = half.getResized(Size(12, 12), Image::FilterPoint, Image::FilterPoint, nullptr);
	ASSERT_TRUE(dest.isAllocated());
	EXPECT_EQ(((const uint16_t*)dest.getData())[0], 0x7e01);
	EXPECT_EQ(((const uint16_t*)dest.getData())[2], 0x7e01);
}
