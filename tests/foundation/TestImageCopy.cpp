// Image data access: pointers, region and level copies, component swaps and
// copies, and flips, checked against plain per-texel reference loops.
#include <cstring>

#include <NorvaneTest.h>

#include <foundation/PelkImage.h>

#include <NorvaneTestLog.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// every byte of the image gets a distinct pattern value
	void fill(Image &image, uint32_t seed) {
		// The step 7 is odd, so values differ within any 256 consecutive bytes and then repeat.
		for(size_t i = 0; i < image.getDataSize(); i++) image.getData()[i] = (uint8_t)(i * 7 + seed);
	}

	// texel address by the layout rules, written out independently
	const uint8_t *texel(const Image &image, uint32_t face, uint32_t layer, uint32_t mipmap, uint32_t x, uint32_t y, uint32_t z) {
		// Collects two sizes in one pass: offset sums the levels before the requested one, unit
		// the whole mipmap chain of one face. This holds for formats stored per texel, not for
		// block formats.
		size_t offset = 0;
		size_t unit = 0;
		for(uint32_t m = 0; m < image.getMipmaps(); m++) {
			size_t level = (size_t)image.getWidth(m) * image.getHeight(m) * image.getDepth(m) * image.getPixelSize();
			if(m < mipmap) offset += level;
			unit += level;
		}
		// Faces lie next to each other within a layer, so face 1 of layer 1 in a cube is chain 1 +
		// 1 * 6 = 7.
		offset += unit * (face + layer * image.getFaces());
		size_t width = image.getWidth(mipmap), height = image.getHeight(mipmap);
		return image.getData() + offset + ((z * height + y) * width + x) * image.getPixelSize();
	}

} // namespace

TEST(ImageCopyTest, DataPointers) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 16, 16, Image::FlagMipmaps));
	// Rows are packed without padding: (3 * 16 + 5) * 4 = 212.
	EXPECT_EQ(image.getData(Origin(5, 3, 0), Slice()) - image.getData(), 212);
	EXPECT_EQ(image.getData(Origin(1, 1), Slice(Mipmap(1))), texel(image, 0, 0, 1, 1, 1, 0));
	ASSERT_TRUE(image.create2D(FormatBC1RGBu8n, 16, 16));
	// BC1 stores 8 bytes for each 4x4 block, so a row of four blocks takes 32 bytes. Texel (5, 3)
	// is in block (1, 0) at 8, texel (5, 4) in block (1, 1) at 32 + 8 = 40.
	EXPECT_EQ(image.getData(Origin(5, 3, 0), Slice()) - image.getData(), 8);
	EXPECT_EQ(image.getData(Origin(5, 4, 0), Slice()) - image.getData(), 40);
}

TEST(ImageCopyTest, RegionCopyAcrossLevels) {
	Image src, dest;
	ASSERT_TRUE(src.create2D(FormatRGBAu8n, 16, 16, 2, Image::FlagMipmaps));
	ASSERT_TRUE(dest.create2D(FormatRGBAu8n, 16, 16, 3, Image::FlagMipmaps));
	fill(src, 1);
	// Snapshot that supplies the expected value of every texel outside the copied region.
	Image before(dest);
	// a 4x4 region at (8, 8) of levels 0 and 1 of both layers into layers 1 and 2 at (2, 4)
	ASSERT_TRUE(dest.copy(src, Origin(2, 4), Region(8, 8, 4, 4), Slice(0, 1, 1, 1, 0, 1), Slice(0, 1, 0, 2, 0, 2)));
	// The destination slice gives only the first layer and level; how many are copied comes from
	// the source slice. All texels are visited, so a write outside the region fails as well.
	for(uint32_t l = 0; l < 3; l++) {
		for(uint32_t m = 0; m < dest.getMipmaps(); m++) {
			for(uint32_t y = 0; y < dest.getHeight(m); y++) {
				for(uint32_t x = 0; x < dest.getWidth(m); x++) {
					// Origins and sizes halve with each level: on level 1 a 2x2 region goes from
					// (4, 4) to (1, 2).
					uint32_t w = (m == 0) ? 4 : 2, dx = 2 >> m, dy = 4 >> m, sx = 8 >> m, sy = 8 >> m;
					bool inside = (l >= 1 && m < 2 && x >= dx && x < dx + w && y >= dy && y < dy + w);
					// l - 1 is evaluated only when inside is true, which requires l >= 1, so the
					// unsigned layer can't wrap.
					const uint8_t *expected = (inside) ? texel(src, 0, l - 1, m, sx + x - dx, sy + y - dy, 0) : texel(before, 0, l, m, x, y, 0);
					ASSERT_EQ(memcmp(texel(dest, 0, l, m, x, y, 0), expected, 4), 0) << l << " " << m << " " << x << " " << y;
				}
			}
		}
	}
}

TEST(ImageCopyTest, RegionCopyClipsScaledLevels) {
	// a region at the odd last column: its scaled origin falls outside the
	// smaller levels, which must then be left alone
	Image src, dest;
	ASSERT_TRUE(src.create2D(FormatRu8, 5, 5, Image::FlagMipmaps));
	ASSERT_TRUE(dest.create2D(FormatRu8, 5, 5, Image::FlagMipmaps));
	fill(src, 3);
	// The levels are 5, 2 and 1 texels wide. Column 4 scales to 2 on level 1 and to 1 on level 2,
	// each one past the last column.
	ASSERT_TRUE(dest.copy(src, Origin(4, 4), Region(4, 4, 1, 1)));
	EXPECT_EQ(*texel(dest, 0, 0, 0, 4, 4, 0), *texel(src, 0, 0, 0, 4, 4, 0));
	// Expecting 0 relies on a newly created image being zeroed.
	for(uint32_t m = 1; m < 3; m++) {
		for(size_t i = 0; i < dest.getMipmapSize(m); i++) EXPECT_EQ(dest.getData(Slice(Mipmap(m)))[i], 0) << m;
	}
	Image flipped(src);
	EXPECT_TRUE(flipped.flipX(Region(4, 0, 1, 5)));
	EXPECT_EQ(memcmp(flipped.getData(Slice(Mipmap(1))), src.getData(Slice(Mipmap(1))), src.getMipmapSize(1)), 0);
}

TEST(ImageCopyTest, BlockRegionCopy) {
	Image src, dest;
	ASSERT_TRUE(src.create2D(FormatBC1RGBu8n, 16, 16));
	ASSERT_TRUE(dest.create2D(FormatBC1RGBu8n, 16, 16));
	fill(src, 5);
	// The width of 6 texels is rounded up to two blocks, 16 bytes. They fill block columns 1 and
	// 2, so column 3, read at (12, 8), must still be 0.
	ASSERT_TRUE(dest.copy(src, Origin(4, 8), Region(8, 4, 6, 4)));
	// two blocks of block row 1 land in block row 2 from column 1
	EXPECT_EQ(memcmp(dest.getData(Origin(4, 8)), src.getData(Origin(8, 4)), 16), 0);
	EXPECT_EQ(dest.getData(Origin(12, 8))[0], 0);
	LogLines log;
	// x = 2 lies inside a block, and a block can't be written in part.
	EXPECT_FALSE(dest.copy(src, Origin(2, 0), Region(0, 0, 4, 4)));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "Image::copy(): can't copy 2D BC1RGBu8n 16x16 image into 2D BC1RGBu8n 16x16\n");
}

TEST(ImageCopyTest, RegionCopyRefusals) {
	Image src, dest, other;
	ASSERT_TRUE(src.create2D(FormatRGBAu8n, 8, 8));
	ASSERT_TRUE(dest.create2D(FormatRGBAu8n, 8, 8));
	ASSERT_TRUE(other.create2D(FormatRGBAu8ns, 8, 8));
	LogLines log;
	// The pixel size is equal here, but the copy requires the same format.
	EXPECT_FALSE(dest.copy(other, Origin()));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "Image::copy(): can't copy 2D RGBAu8ns 8x8 image into 2D RGBAu8n 8x8\n");
	log.lines.clear();
	// 6 + 4 exceeds the width of 8. The region check logs its own line before the copy adds a
	// second one.
	EXPECT_FALSE(dest.copy(src, Origin(), Region(6, 0, 4, 4)));
	ASSERT_EQ(log.lines.size(), 2u);
	EXPECT_EQ(log.lines[0], "Image::check(): invalid region 6x0 4x4 for 8x8 image\n");
}

TEST(ImageCopyTest, OverlappingCopyWithinImage) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRu8, 8, 1));
	for(uint32_t i = 0; i < 8; i++) image.getData()[i] = (uint8_t)i;
	// Source and destination share bytes 1 to 5. A plain forward byte copy would spread the first
	// 0 over the row; the final 7 stays because only bytes 1 to 6 are written.
	ASSERT_TRUE(image.copy(image, Origin(1, 0), Region(0, 0, 6, 1)));
	const uint8_t expected[8] = { 0, 0, 1, 2, 3, 4, 5, 7 };
	EXPECT_EQ(memcmp(image.getData(), expected, 8), 0);
	// rows moved down and up over themselves
	Image rows;
	ASSERT_TRUE(rows.create2D(FormatRu8, 2, 6));
	fill(rows, 0);
	Image before(rows);
	// Rows 2 and 3 are both read and written, so moving down needs the last rows first or a
	// buffer. The move up below needs the opposite order, and returns the first four rows to their
	// initial content.
	ASSERT_TRUE(rows.copy(rows, Origin(0, 2), Region(0, 0, 2, 4)));
	EXPECT_EQ(memcmp(rows.getData(Origin(0, 2)), before.getData(), 8), 0);
	ASSERT_TRUE(rows.copy(rows, Origin(0, 0), Region(0, 2, 2, 4)));
	EXPECT_EQ(memcmp(rows.getData(), before.getData(), 8), 0);
}

TEST(ImageCopyTest, LevelCopy) {
	Image src, dest;
	ASSERT_TRUE(src.create2D(FormatRGBAu8n, 8, 8, Image::FlagMipmaps));
	ASSERT_TRUE(dest.createCube(FormatRGBAu8n, 4, 1, Image::FlagMipmaps));
	fill(src, 9);
	// Levels 1 to 3 of the 8x8 source measure 4, 2 and 1, matching levels 0 to 2 of cube face 3.
	// The count of 3 levels is again taken from the source slice.
	ASSERT_TRUE(dest.copy(src, Slice(3, 1, 0, 1, 0, 1), Slice(0, 1, 0, 1, 1, 3)));
	for(uint32_t m = 0; m < 3; m++) EXPECT_EQ(memcmp(dest.getData(Slice(3, 1, 0, 1, m, 1)), src.getData(Slice(0, 1, 0, 1, m + 1, 1)), dest.getMipmapSize(m)), 0);
	// the same byte count with another extent is refused
	Image wide, tall;
	ASSERT_TRUE(wide.create2D(FormatRu8, 4, 1));
	ASSERT_TRUE(tall.create2D(FormatRu8, 1, 4));
	LogLines log;
	EXPECT_FALSE(wide.copy(tall, Slice()));
	EXPECT_EQ(log.lines.size(), 1u);
}

TEST(ImageCopyTest, ComponentSwap) {
	Image image;
	ASSERT_TRUE(image.createCube(FormatRGBAu16, 4, 2, Image::FlagMipmaps));
	fill(image, 11);
	Image before(image);
	EXPECT_TRUE(image.swap(0, 2));
	// A pixel is four 16-bit components, 8 bytes. Dividing the whole data size covers every face,
	// layer and level in one loop.
	size_t pixels = image.getDataSize() / 8;
	for(size_t i = 0; i < pixels; i++) {
		const uint8_t *a = image.getData() + i * 8, *b = before.getData() + i * 8;
		ASSERT_EQ(memcmp(a, b + 4, 2), 0);
		ASSERT_EQ(memcmp(a + 2, b + 2, 2), 0);
		ASSERT_EQ(memcmp(a + 4, b, 2), 0);
		ASSERT_EQ(memcmp(a + 6, b + 6, 2), 0);
	}
	EXPECT_TRUE(image.swap(1, 1));
	LogLines log;
	// Valid components are 0 to 3. The block and packed formats below are refused because their
	// components are not separate whole elements.
	EXPECT_FALSE(image.swap(0, 4));
	Image block;
	ASSERT_TRUE(block.create2D(FormatBC1RGBu8n, 4, 4));
	EXPECT_FALSE(block.swap(0, 1));
	Image packed;
	ASSERT_TRUE(packed.create2D(FormatRGBu10Au2n, 4, 4));
	EXPECT_FALSE(packed.swap(0, 1));
	std::vector<std::string> expected = {
		"Image::swap(): invalid components 0 and 4 for Cube RGBAu16 4x4 l2 m3 image\n",
		"Image::swap(): can't swap 2D BC1RGBu8n 4x4 image\n",
		"Image::swap(): can't swap 2D RGBu10Au2n 4x4 image\n",
	};
	EXPECT_EQ(log.lines, expected);
}

TEST(ImageCopyTest, ComponentCopy) {
	Image rgba, alpha;
	ASSERT_TRUE(rgba.create2D(FormatRGBAu8n, 4, 3, Image::FlagMipmaps));
	ASSERT_TRUE(alpha.create2D(FormatRu8, 4, 3, Image::FlagMipmaps));
	fill(rgba, 1);
	fill(alpha, 2);
	Image before(rgba);
	// The arguments are the destination component, then the source component. Ru8 and RGBAu8n
	// differ in format, but equal component width and equal extents are enough.
	ASSERT_TRUE(rgba.copy(alpha, 3, 0));
	for(size_t i = 0; i < alpha.getDataSize(); i++) {
		ASSERT_EQ(rgba.getData()[i * 4 + 3], alpha.getData()[i]);
		ASSERT_EQ(memcmp(rgba.getData() + i * 4, before.getData() + i * 4, 3), 0);
	}
	Image wide, half;
	ASSERT_TRUE(wide.create2D(FormatRu8, 5, 3, Image::FlagMipmaps));
	ASSERT_TRUE(half.create2D(FormatRu16, 4, 3, Image::FlagMipmaps));
	LogLines log;
	// Four refusals in turn: component width, extent, destination component, source component. The
	// last two messages name the image whose component is out of range.
	EXPECT_FALSE(rgba.copy(half, 3, 0));
	EXPECT_FALSE(rgba.copy(wide, 3, 0));
	EXPECT_FALSE(rgba.copy(alpha, 4, 0));
	EXPECT_FALSE(rgba.copy(alpha, 0, 1));
	std::vector<std::string> expected = {
		"Image::copy(): can't copy 2D Ru16 4x3 m3 image info 2D RGBAu8n 4x3 m3\n",
		"Image::copy(): can't copy 2D Ru8 5x3 m3 image info 2D RGBAu8n 4x3 m3\n",
		"Image::copy(): invalid component 4 for 2D RGBAu8n 4x3 m3 image\n",
		"Image::copy(): invalid component 1 for 2D Ru8 4x3 m3 image\n",
	};
	EXPECT_EQ(log.lines, expected);
}

TEST(ImageCopyTest, Flips) {
	struct Case { bool x; Region region; } cases[] = {
		{ true, Region(2, 0, 4, 2) }, { false, Region(1, 1, 3, 5) }, { true, Region(0, 0, 7, 6) }, { false, Region(0, 0, 7, 6) },
		{ true, Region(3, 3, 3, 3) },
	};
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBu16, 7, 6, 2, Image::FlagMipmaps));
		fill(image, 4);
		Image before(image);
		ASSERT_TRUE((c.x) ? image.flipX(c.region) : image.flipY(c.region));
		for(uint32_t l = 0; l < 2; l++) {
			for(uint32_t m = 0; m < image.getMipmaps(); m++) {
				// the region scaled to the level and clipped to its edges
				uint32_t w = image.getWidth(m), h = image.getHeight(m);
				uint32_t x0 = c.region.x >> m, y0 = c.region.y >> m;
				// A scaled size never drops below 1 before clipping. w - x0 and h - y0 are
				// unsigned, so a new case must not start beyond the edge of any level.
				uint32_t rw = std::min(std::max(c.region.width >> m, 1u), w - x0), rh = std::min(std::max(c.region.height >> m, 1u), h - y0);
				for(uint32_t y = 0; y < h; y++) {
					for(uint32_t x = 0; x < w; x++) {
						uint32_t sx = x, sy = y;
						if(x >= x0 && x < x0 + rw && y >= y0 && y < y0 + rh) {
							// Mirrors within the region, not the image: for x0 = 2 and rw = 4,
							// column 2 takes column 5 and column 3 takes column 4.
							if(c.x) sx = x0 + rw - 1 - (x - x0);
							else sy = y0 + rh - 1 - (y - y0);
						}
						ASSERT_EQ(memcmp(texel(image, 0, l, m, x, y, 0), texel(before, 0, l, m, sx, sy, 0), 6), 0) << m << " " << x << " " << y;
					}
				}
			}
		}
	}
	Image one;
	ASSERT_TRUE(one.create2D(FormatRu8, 1, 3));
	one.getData()[0] = 1;
	one.getData()[2] = 3;
	// Mirroring a single column succeeds and changes nothing, while flipY() exchanges rows 0 and 2
	// and leaves row 1.
	EXPECT_TRUE(one.flipX());
	EXPECT_EQ(one.getData()[0], 1);
	EXPECT_TRUE(one.flipY());
	EXPECT_EQ(one.getData()[0], 3);
	EXPECT_EQ(one.getData()[2], 1);
	Image cube, volume, block;
	ASSERT_TRUE(cube.createCube(FormatRu8, 4));
	ASSERT_TRUE(volume.create3D(FormatRu8, 4));
	ASSERT_TRUE(block.create2D(FormatBC1RGBu8n, 4));
	LogLines log;
	EXPECT_FALSE(cube.flipX());
	EXPECT_FALSE(volume.flipY());
	EXPECT_FALSE(block.flipY());
	EXPECT_FALSE(one.flipX(Region(0, 0, 2, 1)));
	// Four refusals give five lines, since the region 2 texels wide on a 1 texel wide image is
	// reported twice, as in RegionCopyRefusals.
	ASSERT_EQ(log.lines.size(), 5u);
	EXPECT_EQ(log.lines[0], "Image::flipX(): can't flip Cube Ru8 4x4 image\n");
	EXPECT_EQ(log.lines[2], "Image::flipY(): can't flip 2D BC1RGBu8n 4x4 image\n");
}

TEST(ImageCopyDeathTest, Unallocated) {
	Image image, src;
	ASSERT_TRUE(src.create2D(FormatRu8, 2));
	// Using an unallocated image fails a check and ends the process, unlike the refusals above
	// that log and return false.
	EXPECT_CHECK_DEATH(image.copy(src, Origin()), "image is not allocated");
	EXPECT_CHECK_DEATH(image.swap(0, 1), "image is not allocated");
	// For a width of 2 the valid columns are 0 and 1, so x = 2 is the first invalid origin.
	EXPECT_CHECK_DEATH(src.getData(Origin(2, 0)), "invalid origin");
}
