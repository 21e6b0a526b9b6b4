// Mipmap chains: bit comparison with the numpy transcription of the filters
// (fixtures/make_image_filter_fixtures.py), the named edge values, chain
// shapes, odd extents, refused formats and results that do not depend on the pool.
#include <cmath>
#include <cstring>
#include <string>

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

	// a one-channel 8-bit image from rows of values
	Image make_u8(Format format, uint32_t width, uint32_t height, std::initializer_list<int32_t> values) {
		// Values fill the image row by row from the top left and nothing checks their count, so a
		// caller must pass exactly width * height of them. A negative value is stored as its two's
		// complement byte: -3 becomes 0xfd.
		Image image;
		EXPECT_TRUE(image.create2D(format, width, height));
		uint8_t *d = image.getData();
		for(int32_t v : values) *d++ = (uint8_t)v;
		return image;
	}

	// Widens a level to one integer per byte, so it suits one-channel 8-bit formats only. The sign
	// comes from the image format: byte 0xfd reads as -3 in Ri8n and as 253 in Ru8n.
	std::vector<int32_t> level_values(const Image &image, uint32_t mipmap) {
		std::vector<int32_t> ret;
		const uint8_t *s = image.getData(Slice(Mipmap(mipmap)));
		for(size_t i = 0; i < image.getMipmapSize(mipmap); i++) ret.push_back(image.isSignedFormat() ? (int32_t)(int8_t)s[i] : (int32_t)s[i]);
		return ret;
	}

} // namespace

TEST(ImageMipmapTest, MatchesReferenceFormulas) {
	Blob blob;
	ASSERT_TRUE(blob.decodeBase64(filter_data));
	const uint8_t *data = blob.getData();
	for(const MipmapCase &test : mipmap_cases) {
		Image src;
		ASSERT_TRUE(src.create2D(test.format, test.width, test.height));
		// Each case holds offsets into one decoded blob: test.src is where the tightly packed
		// level 0 starts, test.chain is where the expected levels from 1 down start.
		memcpy(src.getData(), data + test.src, src.getDataSize());
		Image chain = src.getMipmapped(test.filter, (test.gamma) ? Image::FlagGamma : Image::FlagNone, nullptr);
		std::string name = std::string(getFormatName(test.format)) + " " + std::to_string(test.width) + "x" + std::to_string(test.height) + " filter " + std::to_string(test.filter) + ((test.gamma) ? " gamma" : "");
		ASSERT_TRUE(chain.isAllocated()) << name;
		// Level 0 of the chain must be an untouched copy of the source. If it differed, every
		// later comparison would fail as well, so the test stops here.
		ASSERT_EQ(memcmp(chain.getData(), src.getData(), src.getDataSize()), 0) << name;
		const uint8_t *expected = data + test.chain;
		for(uint32_t m = 1; m < chain.getMipmaps(); m++) {
			EXPECT_EQ(memcmp(chain.getData(Slice(Mipmap(m))), expected, chain.getMipmapSize(m)), 0) << name << " level " << m;
			// The fixture stores the levels back to back without padding. This step has to run for
			// each level, even after a mismatch, or the next level would be compared with the
			// wrong bytes.
			expected += chain.getMipmapSize(m);
		}
	}
}

TEST(ImageMipmapTest, EdgeValues) {
	struct Case { Format format; uint32_t width, height; std::initializer_list<int32_t> values; Image::Filter filter; Image::Flags flags; int32_t expected; };
	// Each case is 2x2, so level 1 is a single texel. Plain box: 10 + 20 + 30 + 41 = 101, and 101
	// / 4 gives 25. Signed: -3 / 4 gives 0 and -7 / 4 gives -1. Under the gamma curve, half black
	// and half full scale gives 197 where a plain average would give 127. The round trip through
	// the curve is not exact: flat 255 returns as 254 and 64 as 63, while 128 survives.
	const Case cases[] = {
		{ FormatRu8n, 2, 2, { 10, 20, 30, 41 }, Image::FilterBox, Image::FlagNone, 25 },
		// truncation toward zero, not -1
		{ FormatRi8n, 2, 2, { -1, -2, 0, 0 }, Image::FilterBox, Image::FlagNone, 0 },
		{ FormatRi8n, 2, 2, { -5, -2, 0, 0 }, Image::FilterBox, Image::FlagNone, -1 },
		{ FormatRu8n, 2, 2, { 0, 255, 0, 255 }, Image::FilterBox, Image::FlagGamma, 197 },
		{ FormatRu8n, 2, 2, { 255, 255, 255, 255 }, Image::FilterBox, Image::FlagGamma, 254 },
		{ FormatRu8n, 2, 2, { 128, 128, 128, 128 }, Image::FilterBox, Image::FlagGamma, 128 },
		{ FormatRu8n, 2, 2, { 64, 64, 64, 64 }, Image::FilterBox, Image::FlagGamma, 63 },
		// signed samples below 0 count as 0 under the gamma curve
		{ FormatRi8n, 2, 2, { -100, 127, -128, 127 }, Image::FilterBox, Image::FlagGamma, 98 },
		{ FormatRi8n, 2, 2, { 0, 127, 0, 127 }, Image::FilterBox, Image::FlagGamma, 98 },
		{ FormatRu8n, 2, 2, { 9, 3, 7, 1 }, Image::FilterMax, Image::FlagNone, 9 },
		{ FormatRi8n, 2, 2, { 9, -3, 7, 1 }, Image::FilterMin, Image::FlagNone, -3 },
	};
	for(const Case &test : cases) {
		Image chain = make_u8(test.format, test.width, test.height, test.values).getMipmapped(test.filter, test.flags, nullptr);
		// A 2x2 source has exactly one level below it. The check also guards the access to level 1
		// on the next line.
		ASSERT_EQ(chain.getMipmaps(), 2u);
		EXPECT_EQ(level_values(chain, 1)[0], test.expected) << getFormatName(test.format) << " filter " << test.filter << " flags " << test.flags;
	}

	// four unsigned 32-bit full-scale samples: the sum is formed in 64 bits
	Image wide;
	// Four times 4294967295 needs 34 bits. A 32-bit sum would wrap to 4294967292 and the average
	// would come out as 1073741823 instead of full scale.
	ASSERT_TRUE(wide.create2D(FormatRu32, 2, 2));
	memset(wide.getData(), 0xff, wide.getDataSize());
	Image chain = wide.getMipmapped(Image::FilterBox, nullptr);
	EXPECT_EQ(((const uint32_t*)chain.getData(Slice(Mipmap(1))))[0], 4294967295u);

	// point picks a position that moves from block to block
	Image grid;
	// Each texel stores 10 * y + x, so a value read from a lower level names the source texel it
	// came from: 21 is row 2, column 1.
	ASSERT_TRUE(grid.create2D(FormatRu8n, 4, 4));
	for(uint32_t y = 0; y < 4; y++) {
		for(uint32_t x = 0; x < 4; x++) grid.getData()[y * 4 + x] = (uint8_t)(10 * y + x);
	}
	chain = grid.getMipmapped(Image::FilterPoint, nullptr);
	ASSERT_EQ(chain.getMipmaps(), 3u);
	// Blocks (0,0) and (1,1) take their top left texel, giving 0 and 22. Blocks (1,0) and (0,1)
	// take the texel one step to the right, giving 3 and 21.
	EXPECT_EQ(level_values(chain, 1), std::vector<int32_t>({ 0, 3, 21, 22 }));
	EXPECT_EQ(level_values(chain, 2), std::vector<int32_t>({ 0 }));

	// six taps on flat images: the weights sum to just under 1
	for(uint8_t flat : { 255, 100 }) {
		// A 16x16 source is large enough for the six taps, which smaller sources do not get. The
		// two flat values pin the rounding from both sides: 255 loses one step, 100 does not.
		Image image;
		ASSERT_TRUE(image.create2D(FormatRu8n, 16, 16));
		memset(image.getData(), flat, image.getDataSize());
		chain = image.getMipmapped(Image::FilterMip, nullptr);
		for(int32_t v : level_values(chain, 1)) EXPECT_EQ(v, (flat == 255) ? 254 : 100);
	}
}

// taps wrap around the row: a single bright column of an 8-wide image
TEST(ImageMipmapTest, SixTapsWrapAroundTheRow) {
	struct Case { uint32_t column; float expected[4]; };
	// Output x reads sources 2x - 2 to 2x + 3. Column 3 is source 2x + 3 of output 0, 2x + 1 of
	// output 1 and 2x - 1 of output 2, so the row shows the weights -0.185, 0.57951 and 0.10549,
	// which sum to 0.5. Column 7 reaches output 0 only by wrapping, as source -1 of the 8-wide
	// row, hence 10.549 in first place.
	const Case cases[] = {
		{ 3, { -18.5f, 57.951f, 10.549f, 0.0f } },
		{ 7, { 10.549f, 0.0f, -18.5f, 57.951f } },
	};
	for(const Case &test : cases) {
		// constant down the columns, so the vertical pass scales every value by the same sum
		Image image;
		// A float format shows the weights without integer rounding. Only one column is written
		// below, so the test relies on a new image starting out zeroed.
		ASSERT_TRUE(image.create2D(FormatRf32, 8, 8));
		float *values = (float*)image.getData();
		for(uint32_t y = 0; y < 8; y++) values[y * 8 + test.column] = 100.0f;
		Image chain = image.getMipmapped(Image::FilterMip, nullptr);
		const float *level = (const float*)chain.getData(Slice(Mipmap(1)));
		for(uint32_t x = 0; x < 4; x++) {
			// negative float results are raised to 0
			float expected = std::max(test.expected[x], 0.0f);
			// The table is rounded to three decimals, hence the tolerance.
			EXPECT_NEAR(level[x], expected, 1e-3f) << "column " << test.column << " x " << x;
			// Index 12 + x is the last row of the 4x4 level. Its vertical taps wrap past the
			// bottom just as those of row 0 wrap past the top, and with constant columns both must
			// give exactly the same value.
			EXPECT_EQ(level[x], level[12 + x]);
		}
	}
}

TEST(ImageMipmapTest, ChainShapes) {
	// 1x1: a one-level copy; an existing chain is rebuilt from level 0
	Image single = make_u8(FormatRu8n, 1, 1, { 77 });
	// With no level below 1x1 the result has to equal the source in description and data.
	Image chain = single.getMipmapped(nullptr);
	EXPECT_TRUE(ImageTest::sameImages(chain, single));
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 16, 8));
	ImageTest::fill(image, 1);
	Image with_levels;
	// The lower levels first get bytes from another seed and then only level 0 is replaced. A
	// chain that reused those old levels would differ from the one built from the plain image.
	ASSERT_TRUE(with_levels.create2D(FormatRGBAu8n, 16, 8, Image::FlagMipmaps));
	ImageTest::fill(with_levels, 2);
	ASSERT_TRUE(with_levels.copy(image, Slice(), Slice()));
	EXPECT_TRUE(ImageTest::sameImages(with_levels.getMipmapped(nullptr), image.getMipmapped(nullptr)));

	// 8x2: 4x1, 2x1, 1x1; the 2x1 level counts each sample of the 4x1 level twice
	Image strip = make_u8(FormatRu8n, 8, 2, { 10, 10, 21, 21, 0, 0, 0, 0, 10, 10, 21, 21, 0, 0, 0, 0 });
	// With a height of 1 the missing second row repeats the first. Level 2 starts with (10 + 21 +
	// 10 + 21) / 4 = 62 / 4, cut to 15, and level 3 is (15 + 0 + 15 + 0) / 4 = 30 / 4, cut to 7.
	// Starting level 3 from unrounded values would not show this order of truncation.
	chain = strip.getMipmapped(Image::FilterBox, nullptr);
	ASSERT_EQ(chain.getMipmaps(), 4u);
	EXPECT_EQ(chain.getWidth(1), 4u);
	EXPECT_EQ(chain.getHeight(1), 1u);
	EXPECT_EQ(level_values(chain, 1), std::vector<int32_t>({ 10, 21, 0, 0 }));
	EXPECT_EQ(level_values(chain, 2), std::vector<int32_t>({ 15, 0 }));
	EXPECT_EQ(level_values(chain, 3), std::vector<int32_t>({ 7 }));
	// The same values standing upright: here the width is 1, so each sample counts twice
	// horizontally and level 2 must match that of the strip.
	Image column = make_u8(FormatRu8n, 1, 8, { 10, 10, 21, 21, 0, 0, 0, 0 });
	chain = column.getMipmapped(Image::FilterBox, nullptr);
	EXPECT_EQ(level_values(chain, 2), std::vector<int32_t>({ 15, 0 }));
}

// the last column, row and slice of an odd extent are never read
TEST(ImageMipmapTest, OddExtentsSkipTheLastTexels) {
	for(Image::Type type : { Image::Type2D, Image::Type3D }) {
		Image image;
		ASSERT_TRUE(image.create(type, FormatRu8n, Size(5, 5, (type == Image::Type3D) ? 5 : 1), 1));
		uint32_t depth = image.getDepth();
		for(uint32_t z = 0; z < depth; z++) {
			for(uint32_t y = 0; y < 5; y++) {
				// Level 1 is 5 / 2 = 2 texels wide and covers sources 0 to 3 only. The border at
				// index 4 holds 255, so a single stray read would show: FilterMax would return 255
				// and a 2D box at least 63. In the 2D case z stays 0 and the last term never
				// applies.
				for(uint32_t x = 0; x < 5; x++) image.getData()[(z * 5 + y) * 5 + x] = (x == 4 || y == 4 || z == 4) ? 255 : 0;
			}
		}
		for(Image::Filter filter : { Image::FilterBox, Image::FilterMax, Image::FilterPoint }) {
			Image chain = image.getMipmapped(filter, nullptr);
			ASSERT_EQ(chain.getMipmaps(), 3u);
			EXPECT_EQ(chain.getWidth(1), 2u);
			for(int32_t v : level_values(chain, 1)) EXPECT_EQ(v, 0) << "type " << type << " filter " << filter;
		}
	}
}

TEST(ImageMipmapTest, VolumesAndSmallLevelsUseTheBox) {
	// 3D: eight samples, /8; point index from x ^ y ^ z
	Image volume;
	ASSERT_TRUE(volume.create3D(FormatRu8n, 8, 8, 8));
	// The byte is x + 8 * y + 64 * z, cut to 8 bits. Level 1 texel (2,0,0) starts at source x = 4
	// and picks 5, one to the right; (2,2,0) starts at 36 and picks 36 itself. For (2,2,2) the
	// source index is 256 + 36 + 1 = 293, stored as 37.
	for(uint32_t i = 0; i < 512; i++) volume.getData()[i] = (uint8_t)i;
	Image chain = volume.getMipmapped(Image::FilterPoint, nullptr);
	ASSERT_EQ(chain.getMipmaps(), 4u);
	const uint8_t *level = chain.getData(Slice(Mipmap(1)));
	EXPECT_EQ(level[2], 5);
	EXPECT_EQ(level[2 * 4], 33);
	EXPECT_EQ(level[2 * 4 + 2], 36);
	EXPECT_EQ(level[(2 * 4 + 2) * 4 + 2], 37);
	Image small;
	ASSERT_TRUE(small.create3D(FormatRu8n, 2, 2, 2));
	// The eight values 3, 13 up to 73 sum to 304, and 304 / 8 = 38.
	for(uint32_t i = 0; i < 8; i++) small.getData()[i] = (uint8_t)(i * 10 + 3);
	EXPECT_EQ(small.getMipmapped(Image::FilterBox, nullptr).getData(Slice(Mipmap(1)))[0], 38);

	// the six taps need 8x8 sources: below that, and for volumes, the box
	for(Image::Flags flags : { Image::FlagNone, Image::FlagGamma }) {
		Image image;
		// Wide enough but only 4 high, so the height alone rules out the six taps and the whole
		// chain must equal the box chain.
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 16, 4));
		ImageTest::fill(image, 5);
		EXPECT_TRUE(ImageTest::sameImages(image.getMipmapped(Image::FilterMip, flags, nullptr), image.getMipmapped(Image::FilterBox, flags, nullptr)));
		ImageTest::fill(volume, 6);
		EXPECT_TRUE(ImageTest::sameImages(volume.getMipmapped(Image::FilterMip, flags, nullptr), volume.getMipmapped(Image::FilterBox, flags, nullptr)));
		// 32x32: levels 1 to 3 by six taps (sources of 8x8 and up), 4 and 5 by the box
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 32, 32));
		ImageTest::fill(image, 7);
		Image mip = image.getMipmapped(Image::FilterMip, flags, nullptr);
		Image box = image.getMipmapped(Image::FilterBox, flags, nullptr);
		// Confirms that the two filters really differ at level 1. Without this, the comparisons
		// that expect box results could pass even if FilterMip were the box everywhere.
		EXPECT_NE(memcmp(mip.getData(Slice(Mipmap(1))), box.getData(Slice(Mipmap(1))), mip.getMipmapSize(1)), 0);
		// Level 3 of a 32x32 chain is 4x4. Taking it out and running the box on it must reproduce
		// levels 4 and 5, which shows that each level is built from the stored level above it. The
		// two levels lie back to back, so one comparison covers 16 + 4 bytes.
		Image rest = Image(Image::Type2D, FormatRGBAu8n, Size(4, 4));
		ASSERT_TRUE(rest.copy(mip, Slice(), Slice(Mipmap(3))));
		Image rest_chain = rest.getMipmapped(Image::FilterBox, flags, nullptr);
		EXPECT_EQ(memcmp(rest_chain.getData(Slice(Mipmap(1))), mip.getData(Slice(Mipmap(4))), mip.getMipmapSize(4) + mip.getMipmapSize(5)), 0);
	}
}

// six taps of signed images keep their negative values, clamped to the type
TEST(ImageMipmapTest, SignedSixTapsSaturate) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRi8n, 8, 8));
	// Only column 3 holds -128. Output 1 weighs it by 0.57951, about -74, which is below the -64
	// tested. Output 0 weighs it by -0.185, about 24, which is why the first value must be
	// positive.
	for(uint32_t i = 0; i < 64; i++) image.getData()[i] = (uint8_t)(int8_t)(((i & 7) == 3) ? -128 : 0);
	Image chain = image.getMipmapped(Image::FilterMip, nullptr);
	std::vector<int32_t> level = level_values(chain, 1);
	EXPECT_LT(*std::min_element(level.begin(), level.end()), -64);
	// the outer taps weigh negatively
	EXPECT_GT(level[0], 0);
}

TEST(ImageMipmapTest, RefusedFormats) {
	struct Case { Format format; Image::Filter filter; };
	// The entries under FilterPoint are formats refused even though that filter computes nothing.
	// The packed formats and BGRAu8ns are refused here under computing filters only; the loop
	// further down shows that point accepts them.
	const Case cases[] = {
		{ FormatDf32, Image::FilterBox },
		{ FormatBC7RGBAu8n, Image::FilterPoint },
		{ FormatRi64, Image::FilterPoint },
		{ FormatRGBAf64, Image::FilterBox },
		{ FormatRGBf21, Image::FilterPoint },
		{ FormatRGBAu4n, Image::FilterBox },
		{ FormatRGBu10Au2n, Image::FilterMax },
		{ FormatRGf11Bf10, Image::FilterBox },
		{ FormatBGRAu8ns, Image::FilterBox },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create2D(test.format, 8, 8));
		// Capture starts after the image is created, and the comparison is with the whole log
		// text, so a refusal must log exactly this one line.
		LogLines log;
		Image chain = image.getMipmapped(test.filter, nullptr);
		EXPECT_FALSE(chain.isAllocated()) << getFormatName(test.format);
		EXPECT_EQ(log.text(), "Image::getMipmapped(): can't create mipmaps for 2D " + std::string(getFormatName(test.format)) + " 8x8 image\n");
	}

	// under point the packed formats, sRGB BGRA and half floats move their bit patterns
	for(Format format : { FormatRGBAu4n, FormatRGBu10Au2n, FormatRGf11Bf10, FormatBGRAu8ns, FormatRGBAf16 }) {
		Image image;
		ASSERT_TRUE(image.create2D(format, 4, 4));
		for(uint32_t y = 0; y < 4; y++) {
			for(uint32_t x = 0; x < 4; x++) {
				// Texels differ in every byte, so a moved pattern can be traced to its source. For
				// RGBAf16 the bytes also form a NaN: at x = 0, y = 1 the third component is 0xfe9a
				// in little-endian order. Point must carry it through without refusing the image.
				for(uint32_t b = 0; b < image.getPixelSize(); b++) image.getData()[(y * 4 + x) * image.getPixelSize() + b] = (uint8_t)(10 * y + x + 100 * b);
			}
		}
		LogLines log;
		Image chain = image.getMipmapped(Image::FilterPoint, nullptr);
		ASSERT_TRUE(chain.isAllocated()) << getFormatName(format);
		const uint8_t *level = chain.getData(Slice(Mipmap(1)));
		uint32_t size = image.getPixelSize();
		// Texel 1 of level 1 comes from source texel 3 (x = 3, y = 0) and texel 2 from source
		// texel 9 (x = 1, y = 2), the same positions as in the 4x4 grid of EdgeValues.
		EXPECT_EQ(memcmp(level + size, image.getData() + 3 * size, size), 0) << getFormatName(format);
		EXPECT_EQ(memcmp(level + 2 * size, image.getData() + 9 * size, size), 0) << getFormatName(format);
		EXPECT_TRUE(log.lines.empty());
	}

	// non-finite floats under a computing filter
	Image image;
	// Float 9 is the second channel of texel 4. One NaN in one channel is enough to refuse the
	// whole chain under a filter that computes or compares.
	ASSERT_TRUE(image.create2D(FormatRGf32, 8, 8));
	((float*)image.getData())[9] = NAN;
	for(Image::Filter filter : { Image::FilterBox, Image::FilterMip, Image::FilterMax }) {
		LogLines log;
		EXPECT_FALSE(image.getMipmapped(filter, nullptr).isAllocated());
		EXPECT_EQ(log.text(), "Image::getMipmapped(): can't create mipmaps for 2D RGf32 8x8 image with non-finite values\n");
	}
	// One capture spans both calls: point accepts the NaN, and an empty image gives an empty
	// result, neither with a message.
	LogLines log;
	EXPECT_TRUE(image.getMipmapped(Image::FilterPoint, nullptr).isAllocated());
	EXPECT_FALSE(Image().getMipmapped(nullptr).isAllocated());
	EXPECT_TRUE(log.lines.empty());
}

TEST(ImageMipmapDeathTest, UnknownFilter) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRu8n, 8, 8));
	// A filter that makes no mipmaps is a failed check that ends the process, unlike an
	// unsupported format, which returns an empty image. The message is matched as a pattern, so
	// its parentheses are escaped.
	EXPECT_CHECK_DEATH(image.getMipmapped(Image::FilterLinear, nullptr), "Image::getMipmapped\\(\\): unknown filter");
}

// no pool, a pool without workers, and pools of 4 and 8 workers give the same bits
TEST(ImageMipmapTest, PoolsGiveIdenticalResults) {
	// Never initialised, so it has no workers; it must still be accepted as a pool and produce the
	// full chain.
	Async idle;
	Async four;
	Async eight;
	ASSERT_TRUE(four.init(4, 1 << 20));
	ASSERT_TRUE(eight.init(8, 1 << 20));
	Async *pools[] = { &idle, &four, &eight };

	struct Case { Image::Type type; Format format; Size size; uint32_t layers; Image::Filter filter; Image::Flags flags; };
	// The extents lead to odd levels on the way down: 77x600 becomes 38x300, 19x150, then 9x75.
	// Layers, cube faces and volume slices are covered too, so a split of the work along any of
	// them has to give the same bits.
	const Case cases[] = {
		{ Image::Type2D, FormatRGBAu8n, Size(300, 1030), 1, Image::FilterBox, Image::FlagGamma },
		{ Image::Type2D, FormatRGBAu8n, Size(300, 1030), 1, Image::FilterPoint, Image::FlagNone },
		{ Image::Type2D, FormatRGi16, Size(77, 600), 2, Image::FilterMip, Image::FlagNone },
		{ Image::TypeCube, FormatRu16n, Size(130, 130), 2, Image::FilterMax, Image::FlagNone },
		{ Image::Type3D, FormatRGBAu8n, Size(33, 40, 300), 1, Image::FilterBox, Image::FlagGamma },
		{ Image::Type3D, FormatRf32, Size(20, 9, 270), 1, Image::FilterMin, Image::FlagNone },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create(test.type, test.format, test.size, test.layers));
		ImageTest::fill(image, test.format);
		// Arbitrary bytes can form NaN or infinity, which FilterMin refuses. Floats are therefore
		// overwritten with finite values from 0 to 990.
		if(isFloatFormat(test.format)) {
			float *values = (float*)image.getData();
			for(size_t i = 0; i < image.getDataSize() / 4; i++) values[i] = (float)(i % 991);
		}
		// The run without a pool is the reference, made once for each case and compared with every
		// pool.
		Image expected = image.getMipmapped(test.filter, test.flags, nullptr);
		ASSERT_TRUE(expected.isAllocated());
		for(Async *pool : pools) {
			LogLines log;
			EXPECT_TRUE(ImageTest::sameImages(image.getMipmapped(test.filter, test.flags, pool), expected)) << image.getDescription().get() << " with " << pool->getNumThreads() << " workers";
			EXPECT_TRUE(log.lines.empty());
		}
	}
	four.shutdown();
	eight.shutdown();
}

// half floats are filtered in single precision, 8-bit sRGB in linear 16 bits,
// and each comes back in its own format
TEST(ImageMipmapTest, WiderCopies) {
	Image half;
	ASSERT_TRUE(half.create2D(FormatRf16, 2, 2));
	const uint16_t values[4] = { 0x3c00, 0x4000, 0x4200, 0x4400 };	// 1, 2, 3, 4
	memcpy(half.getData(), values, sizeof(values));
	// (1 + 2 + 3 + 4) / 4 = 2.5 is exact in half precision, so the bit pattern can be compared
	// directly. Point picks the first texel, 1, whose pattern must come back unchanged.
	Image chain = half.getMipmapped(Image::FilterBox, nullptr);
	ASSERT_EQ(chain.getFormat(), FormatRf16);
	EXPECT_EQ(((const uint16_t*)chain.getData(Slice(Mipmap(1))))[0], 0x4100);	// 2.5
	chain = half.getMipmapped(Image::FilterPoint, nullptr);
	EXPECT_EQ(((const uint16_t*)chain.getData(Slice(Mipmap(1))))[0], 0x3c00);

	// a black and white sRGB checker averages to mid-grey in linear light, 188 in sRGB;
	// FlagGamma does not linearise the decoded copy a second time
	for(Format format : { FormatRGBAu8ns, FormatRGBu8ns }) {
		Image image;
		ASSERT_TRUE(image.create2D(format, 2, 2));
		uint32_t components = image.getComponents();
		for(uint32_t i = 0; i < 4; i++) {
			// Texels 1 and 2 are white, 0 and 3 black. Alpha is 100 in all four; the branch for c
			// == 3 is never taken in the three-channel format.
			for(uint32_t c = 0; c < components; c++) image.getData()[i * components + c] = (c == 3) ? 100 : ((i == 1 || i == 2) ? 255 : 0);
		}
		for(Image::Flags flags : { Image::FlagNone, Image::FlagGamma }) {
			LogLines log;
			chain = image.getMipmapped(Image::FilterBox, flags, nullptr);
			ASSERT_TRUE(chain.isAllocated()) << log.text();
			ASSERT_EQ(chain.getFormat(), format);
			const uint8_t *level = chain.getData(Slice(Mipmap(1)));
			for(uint32_t c = 0; c < 3; c++) EXPECT_NEAR(level[c], 188, 1) << getFormatName(format) << " flags " << flags;
			if(components == 4) {
				// Alpha is not sRGB encoded, so a constant alpha must come back exactly, while the
				// colours are allowed one step of rounding.
				EXPECT_EQ(level[3], 100);
			}
		}
	}
}
