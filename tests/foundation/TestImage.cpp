// Image container: layout formulas, creation and its refusals, copies,
// metadata, description and argument checks.
#include <cstring>

#include <NorvaneTest.h>

#include <foundation/PelkImage.h>

#include <NorvaneTestLog.h>

using namespace Pelk;
using NorvaneTest::LogLines;

// Exercises the image container from its size formulas to its storage. An image is created from
// type, format, size, layers and flags, which fix a layout; pixel memory follows unless
// FlagNoAllocate is given, so an image can be loaded without being allocated. Offsets, strides and
// sizes are all derived from that layout, with layers outermost, then faces, then mipmaps. Refused
// arguments leave an empty image and one log line, whereas misuse of an unloaded image or a write
// past its data ends the process.
TEST(ImageTest, MipmapCounts) {
	// The largest dimension is halved, rounding down, until it reaches 1: 4x1 gives 4, 2, 1, so
	// three levels, and 3x2 gives 3, 1, so two. Depth counts for a 3D image, where 16 gives five
	// levels, but is ignored for a 2D one.
	struct Case { Image::Type type; Size size; uint32_t mipmaps; } cases[] = {
		{ Image::Type2D, Size(1, 1), 1 }, { Image::Type2D, Size(4, 1), 3 }, { Image::Type2D, Size(3, 2), 2 },
		{ Image::Type3D, Size(4, 4, 16), 5 }, { Image::Type2D, Size(4, 4, 16), 3 }, { Image::TypeCube, Size(64, 64), 7 },
	};
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(image.create(c.type, FormatRGBAu8n, c.size, Image::FlagMipmaps | Image::FlagNoAllocate));
		EXPECT_EQ(image.getMipmaps(), c.mipmaps) << c.size.width << "x" << c.size.height << "x" << c.size.depth;
		// Loaded means that the layout is known, allocated that pixel memory exists.
		EXPECT_TRUE(image.isLoaded());
		EXPECT_FALSE(image.isAllocated());
	}
}

TEST(ImageTest, PixelSizes) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu8n, 3, 3));
	// The second argument aligns the row: three pixels of three bytes are 9 bytes, or 12 when
	// rounded up to a multiple of 4.
	EXPECT_EQ(image.getStride(0, 1), 9u);
	EXPECT_EQ(image.getStride(0, 4), 12u);
	EXPECT_EQ(image.getDataSize(), 27u);
	ASSERT_TRUE(image.create2D(FormatRGBu8n, 3, 3, Image::FlagMipmaps));
	EXPECT_EQ(image.getMipmapSize(0), 27u);
	// The second level is a single pixel of 3 bytes, so a layer takes 27 + 3 = 30 bytes. An
	// aligned level is the aligned row times the height, 12 * 3 = 36.
	EXPECT_EQ(image.getMipmapSize(1), 3u);
	EXPECT_EQ(image.getLayerSize(), 30u);
	EXPECT_EQ(image.getMipmapSize(0, 4), 36u);
	// a 10-byte row with an alignment that is not a power of two
	ASSERT_TRUE(image.create2D(FormatRGu8, 5, 1));
	// The next multiple of 3 after 10 is 12. Rounding with a bit mask would only work for powers
	// of two.
	EXPECT_EQ(image.getStride(0, 3), 12u);
}

TEST(ImageTest, BlockSizes) {
	Image image;
	// BC1 stores 4x4 pixels in 8 bytes. A 5x5 level needs 2x2 blocks, 16 bytes per row and 32 in
	// all; the 2x2 and 1x1 levels still take one whole block each, so the total is 32 + 8 + 8 =
	// 48.
	ASSERT_TRUE(image.create2D(FormatBC1RGBu8n, 5, 5, Image::FlagMipmaps));
	ASSERT_EQ(image.getMipmaps(), 3u);
	EXPECT_EQ(image.getStride(0), 16u);
	EXPECT_EQ(image.getMipmapSize(0), 32u);
	EXPECT_EQ(image.getMipmapSize(1), 8u);
	EXPECT_EQ(image.getMipmapSize(2), 8u);
	EXPECT_EQ(image.getDataSize(), 48u);
	// every depth slice has its own block rows
	ASSERT_TRUE(image.create3D(FormatASTC85RGBAu8n, 9, 6, 3));
	// The blocks cover 8x5 pixels and take 16 bytes. A 9x6 slice needs two blocks across and two
	// rows, 64 bytes, and this repeats for each of the three slices.
	EXPECT_EQ(image.getStride(0), 32u);
	EXPECT_EQ(image.getDataSize(), 32u * 2 * 3);
}

TEST(ImageTest, CubeLayers) {
	Image image;
	ASSERT_TRUE(image.createCube(FormatRGBAu8n, 4, 2, Image::FlagMipmaps));
	EXPECT_EQ(image.getFaces(), 6u);
	EXPECT_EQ(image.getLayers(), 2u);
	size_t unit = image.getLayerSize();
	// One unit is a single face of a single layer with its whole mipmap chain: 64 + 16 + 4 = 84
	// bytes. Two layers of six faces make twelve units.
	EXPECT_EQ(unit, 64u + 16 + 4);
	EXPECT_EQ(image.getDataSize(), unit * 12);
	// Face 2 of layer 1 is unit 1 * 6 + 2 = 8. Within the unit, level 2 starts after the 64 and 16
	// bytes of the levels before it.
	EXPECT_EQ(image.getOffset(Slice(2, 1, 1, 1, 0, 1)), unit * 8);
	EXPECT_EQ(image.getOffset(Slice(2, 1, 1, 1, 2, 1)), unit * 8 + 64 + 16);
	EXPECT_EQ(image.getDescription(), "Cube RGBAu8n 4x4 l2 m3");
	// A slice made from a mipmap number covers every face and layer of that one level.
	Slice slice = image.getSlice(2);
	EXPECT_EQ(slice.faces, 6u);
	EXPECT_EQ(slice.layers, 2u);
	EXPECT_EQ(slice.mipmap, 2u);
	EXPECT_EQ(slice.mipmaps, 1u);
	EXPECT_EQ(image.findMipmap(Size(2, 2)), 1u);
	// No level is exactly 3x3. The result is the 4x4 level above it, not the smaller 2x2 one.
	EXPECT_EQ(image.findMipmap(Size(3, 3)), 0u);
}

TEST(ImageTest, Descriptions) {
	// The layer count appears as l and the mipmap count as m, and each is left out when it is 1.
	// The 3D case counts levels from its depth: 8, 4, 2, 1.
	EXPECT_EQ(Image(Image::Type2D, FormatRGBAu8n, Size(256, 128), Image::FlagMipmaps | Image::FlagNoAllocate).getDescription(), "2D RGBAu8n 256x128 m9");
	EXPECT_EQ(Image(Image::TypeCube, FormatRGBAf16, Size(64, 64), 2, Image::FlagNoAllocate).getDescription(), "Cube RGBAf16 64x64 l2");
	EXPECT_EQ(Image(Image::Type3D, FormatRu8, Size(4, 2, 8), Image::FlagMipmaps | Image::FlagNoAllocate).getDescription(), "3D Ru8 4x2x8 m4");
}

TEST(ImageTest, RecreateKeepsStorage) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRu8, 4, 4));
	const uint8_t *data = image.getData();
	// A marker to tell kept pixels from cleared ones in the steps below, which depend on running
	// in this order.
	image.getData()[5] = 9;
	ASSERT_TRUE(image.create2D(FormatRu8, 4, 4, Image::FlagNoClear));
	EXPECT_EQ(image.getData(), data);
	EXPECT_EQ(image.getData()[5], 9);
	// The same layout reuses the memory, but without FlagNoClear the pixels are set to zero.
	ASSERT_TRUE(image.create2D(FormatRu8, 4, 4));
	EXPECT_EQ(image.getData(), data);
	EXPECT_EQ(image.getData()[5], 0);
	// Asking for no allocation gives up the memory the image held, even though the layout is
	// unchanged.
	ASSERT_TRUE(image.create2D(FormatRu8, 4, 4, Image::FlagNoAllocate));
	EXPECT_FALSE(image.isAllocated());
	ASSERT_TRUE(image.create2D(FormatRu8, 4, 4, Image::FlagMipmaps));
	EXPECT_EQ(image.getMipmaps(), 3u);
	EXPECT_TRUE(image.isAllocated());
}

TEST(ImageTest, CreateRefusals) {
	// Layers and depth stop at 65535, and a row must fit 32 bits: 0x8000000 pixels of 32 bytes are
	// exactly 2^32, one step too far, while 0x7ffffff pixels still fit. FlagNoAllocate does not
	// bypass these limits, as the last two rows show.
	struct Case { Image::Type type; Format format; Size size; uint32_t layers; Image::Flags flags; const char *line; } cases[] = {
		{ Image::TypeUnknown, FormatRu8, Size(1, 1), 1, Image::FlagNone, "invalid image type" },
		{ (Image::Type)7, FormatRu8, Size(1, 1), 1, Image::FlagNone, "invalid image type" },
		{ Image::Type2D, FormatUnknown, Size(1, 1), 1, Image::FlagNone, "invalid image format" },
		{ Image::Type2D, (Format)200, Size(1, 1), 1, Image::FlagNone, "invalid image format" },
		{ Image::Type2D, FormatRu8, Size(0, 1), 1, Image::FlagNone, "invalid image parameters" },
		{ Image::Type2D, FormatRu8, Size(1, 1), 0, Image::FlagNone, "invalid image parameters" },
		{ Image::Type2D, FormatRu8, Size(1, 1), 65536, Image::FlagNone, "invalid image parameters" },
		{ Image::Type3D, FormatRu8, Size(1, 1, 65536), 1, Image::FlagNone, "invalid image parameters" },
		{ Image::Type2D, FormatRGBAf32, Size(1u << 31, 1), 1, Image::FlagNone, "invalid image parameters" },
		{ Image::Type2D, FormatRGBAf64, Size(0x8000000, 1), 1, Image::FlagNoAllocate, "invalid image parameters" },
		// rows fit 32 bits but the whole image does not fit 64
		{ Image::TypeCube, FormatRGBAf64, Size(0x7ffffff, 0xffffffff), 65535, Image::FlagNoAllocate, "invalid image size" },
	};
	for(const Case &c : cases) {
		// Starts out loaded, so the checks below prove that a refused create() empties the image
		// instead of leaving the old contents in place.
		Image image(Image::Type2D, FormatRu8, Size(2, 2));
		LogLines log;
		EXPECT_FALSE(image.create(c.type, c.format, c.size, c.layers, c.flags));
		EXPECT_FALSE(image.isLoaded());
		EXPECT_FALSE(image.isAllocated());
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_NE(log.lines[0].find(c.line), std::string::npos) << log.lines[0];
	}
	// a large layout that fits is described without storage
	Image large;
	ASSERT_TRUE(large.create2D(FormatRGBAf32, 70000, 70000, Image::FlagNoAllocate));
	// The cast makes the product 64 bits wide, since 70000 * 70000 already exceeds 32 bits.
	EXPECT_EQ(large.getDataSize(), (size_t)70000 * 70000 * 16);
	EXPECT_TRUE(large.create2D(FormatRu8, 65535, 1, 65535, Image::FlagNoAllocate));
}

// the sanitizer's allocator stops the process on a huge request
#if defined(__has_feature)
	#if __has_feature(address_sanitizer)
		#define NORVANE_TEST_SANITIZED 1
	#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(NORVANE_SANITIZER)
	// May follow the definition above, which is allowed because both define the macro with the
	// same value.
	#define NORVANE_TEST_SANITIZED 1
#endif
#ifndef NORVANE_TEST_SANITIZED
	#define NORVANE_TEST_HUGE_ALLOCATION 1
#endif

TEST(ImageTest, CreateAllocationFailure) {
#ifdef NORVANE_TEST_HUGE_ALLOCATION
	// far beyond any memory this machine has: the allocation must fail cleanly
	Image image;
	LogLines log;
	// The row fits 32 bits and the total, just under 2^61 bytes, fits 64, so the layout checks
	// pass and the request reaches the allocator.
	EXPECT_FALSE(image.create2D(FormatRGBAf64, 0x7ffffff, 0x7ffffff, 4, Image::FlagNone));
	EXPECT_FALSE(image.isLoaded());
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_NE(log.lines[0].find("can't allocate"), std::string::npos);
#else
	GTEST_SKIP() << "the sanitizer stops on huge allocations";
#endif
}

TEST(ImageTest, CopiesAndMoves) {
	Image src;
	ASSERT_TRUE(src.create2D(FormatRGBAu8n, 4, 4, Image::FlagMipmaps));
	// Gives each of the 84 bytes its own value, so the comparison of the copy also catches shifted
	// data.
	for(size_t i = 0; i < src.getDataSize(); i++) src.getData()[i] = (uint8_t)i;
	src.setMetaInfo("<meta/>");
	Image copy(src);
	ASSERT_TRUE(copy.isAllocated());
	EXPECT_EQ(memcmp(copy.getData(), src.getData(), src.getDataSize()), 0);
	EXPECT_EQ(copy.getMetaInfo(), "<meta/>");
	// moving constructs a deep copy and keeps the source
	Image moved(static_cast<Image&&>(src));
	EXPECT_TRUE(src.isAllocated());
	EXPECT_EQ(moved.getMipmaps(), 3u);
	// the same layout reuses the destination storage
	const uint8_t *data = copy.getData();
	// Changed after the copy was made, so that the assignment has a visible effect while the
	// destination keeps its memory.
	src.getData()[0] = 77;
	copy = src;
	EXPECT_EQ(copy.getData(), data);
	EXPECT_EQ(copy.getData()[0], 77);
	// Assigning an image to itself must not free or clear the pixels it is about to copy.
	Image &self = copy;
	copy = self;
	EXPECT_EQ(copy.getData()[0], 77);
	// copy(Image &&) takes the storage and empties the source
	Image taken;
	taken.copy(static_cast<Image&&>(src));
	EXPECT_FALSE(src.isLoaded());
	EXPECT_EQ(taken.getData()[0], 77);
	EXPECT_EQ(taken.getMetaInfo(), "<meta/>");
	taken.setMetaInfo(String());
	EXPECT_EQ(taken.getMetaInfo(), "");
	// an empty source empties the destination
	copy.copy(Image());
	EXPECT_FALSE(copy.isLoaded());
	// Exchanges a loaded image with an empty one, so the 4x4 layout must turn up on the other
	// side.
	taken.swap(copy);
	EXPECT_FALSE(taken.isLoaded());
	EXPECT_EQ(copy.getWidth(), 4u);
}

TEST(ImageTest, Checks) {
	Image cube;
	// The levels are 8, 4, 2 and 1 pixels wide, and the messages below refer to these four
	// mipmaps.
	ASSERT_TRUE(cube.createCube(FormatRGBAu8n, 8, 1, Image::FlagMipmaps));
	Image volume;
	ASSERT_TRUE(volume.create3D(FormatRu8, 4, 4, 2));
	LogLines log;
	EXPECT_TRUE(cube.check(Origin(7, 7)));
	// The region ends at 2 + 0 and 2 + 6 = 8, exactly on the edge, which is still allowed.
	EXPECT_TRUE(cube.check(Region(2, 2, 0, 6), 0));
	EXPECT_TRUE(log.lines.empty());
	// Inside the 8x8 base level but outside level 1, which is 4x4, so the check must use the size
	// of the given mipmap.
	EXPECT_FALSE(cube.check(Origin(4, 0), 1));
	EXPECT_FALSE(cube.check(Origin(0, 0), 4));
	EXPECT_FALSE(cube.check(Region(2, 2, 7, 1)));
	// In 32 bits 0xffffffff + 2 wraps to 1, which would look valid; the check must not be fooled
	// by the sum. The mipmap case with the same number tests this for slices.
	EXPECT_FALSE(cube.check(Region(0xffffffff, 0, 2, 1)));
	EXPECT_FALSE(volume.check(Origin(0, 0, 2)));
	EXPECT_FALSE(volume.check(Region(Origin(0, 0, 1), Size(4, 4, 2))));
	// An empty range is refused as well as one that runs past the end, such as face 5 with two
	// faces out of six.
	EXPECT_FALSE(cube.check(Slice(0, 0, 0, 1, 0, 1)));
	EXPECT_FALSE(cube.check(Slice(5, 2, 0, 1, 0, 1)));
	EXPECT_FALSE(cube.check(Slice(0, 6, 0, 2, 0, 1)));
	EXPECT_FALSE(cube.check(Slice(0, 6, 0, 1, 3, 2)));
	EXPECT_FALSE(cube.check(Slice(0, 6, 0, 1, 0xffffffff, 2)));
	std::vector<std::string> expected = {
		"Image::check(): invalid origin 4x0 for 4x4 image\n",
		"Image::check(): invalid mipmap 4 for image with 4 mipmaps\n",
		"Image::check(): invalid region 2x2 7x1 for 8x8 image\n",
		"Image::check(): invalid region 4294967295x0 2x1 for 8x8 image\n",
		"Image::check(): invalid origin 0x0x2 for 4x4x2 image\n",
		"Image::check(): invalid region 0x0x1 4x4x2 for 4x4x2 image\n",
		"Image::check(): invalid faces 0-0 for image with 6 faces\n",
		"Image::check(): invalid faces 5-2 for image with 6 faces\n",
		"Image::check(): invalid layers 0-2 for image with 1 layers\n",
		"Image::check(): invalid mipmaps 3-2 for image with 4 mipmaps\n",
		"Image::check(): invalid mipmaps 4294967295-2 for image with 4 mipmaps\n",
	};
	EXPECT_EQ(log.lines, expected);
}

TEST(ImageTest, SliceHelpers) {
	// The arguments come in pairs of start and count for faces, layers and mipmaps.
	Slice slice(1, 4, 2, 3, 1, 5);
	// Takes over the counts of the argument and keeps the starts of the slice.
	Slice sized = slice.setSize(Slice(0, 2, 0, 1, 0, 3));
	EXPECT_EQ(sized.face, 1u);
	EXPECT_EQ(sized.faces, 2u);
	EXPECT_EQ(sized.mipmaps, 3u);
	// Moves the starts by those of the argument and shortens the counts to match, so the end stays
	// put: face 1 + 1 = 2 with 4 - 1 = 3 faces left. The counts of the argument, all 9 here, play
	// no part.
	Slice based = slice.addBase(Slice(1, 9, 2, 9, 4, 9));
	EXPECT_EQ(based.face, 2u);
	EXPECT_EQ(based.faces, 3u);
	EXPECT_EQ(based.layer, 4u);
	EXPECT_EQ(based.layers, 1u);
	EXPECT_EQ(based.mipmap, 5u);
	EXPECT_EQ(based.mipmaps, 1u);
	Slice parts(Layer(3), Face(2, 2), Mipmap(1));
	EXPECT_EQ(parts.layer, 3u);
	EXPECT_EQ(parts.faces, 2u);
	// True for more than one face; the single layer below therefore gives false, although its
	// start is 3.
	EXPECT_TRUE(parts.hasFaces());
	EXPECT_FALSE(parts.hasLayers());
}

TEST(ImageDeathTest, TrailerCatchesOverrun) {
	// Writes one byte past the nine bytes of pixel data. The memory there belongs to a guard kept
	// behind the pixels, and clear() finds the damage, so the failure appears at release and not
	// at the write itself.
	EXPECT_CHECK_DEATH({
		Image image;
		image.create2D(FormatRu8, 3, 3);
		image.getData()[image.getDataSize()] = 1;
		image.clear();
	}, "memory corruption");
}

TEST(ImageDeathTest, InvalidSliceHelpers) {
	// The parentheses are escaped because the expected text is a regular expression. A count of
	// zero faces is refused here, and below so is moving the default slice by one face.
	EXPECT_CHECK_DEATH(Slice().setSize(Slice(0, 0, 0, 1, 0, 1)), "Slice::setSize\\(\\): invalid slice");
	EXPECT_CHECK_DEATH(Slice().addBase(Slice(1, 1, 0, 1, 0, 1)), "Slice::addBase\\(\\): invalid slice");
	Image image;
	// An image without a layout has no size to report, and the query ends the process rather than
	// returning 0.
	EXPECT_CHECK_DEATH(image.getDataSize(), "image is not loaded");
}
