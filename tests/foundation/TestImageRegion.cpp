// Slices, regions, components and quarter turns of images (against numpy in
// fixtures/), cube turns checked through the sampler, ordering, raw
// sub-resource copies and memory sizes.
#include <cstring>

#include <NorvaneTest.h>

#include <foundation/PelkImage.h>
#include <foundation/PelkImageSampler.h>

#include <NorvaneTestLog.h>
#include "fixtures/RotateFixtures.inc"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	Image make_source() {
		// The fixture holds both layers with all their levels in the image's own memory order, so
		// one copy fills everything. The size check catches a fixture and an image layout that no
		// longer agree.
		Image image(Image::Type2D, FormatRGBu8, Size(rotate_fixture_size[0], rotate_fixture_size[1], 1), rotate_fixture_size[2], Image::FlagMipmaps);
		EXPECT_EQ(image.getDataSize(), sizeof(rotate_fixture_source));
		memcpy(image.getData(), rotate_fixture_source, sizeof(rotate_fixture_source));
		return image;
	}

	// A refused operation returns an unallocated image and yields false here. The sizes are
	// compared before memcmp, so it never reads past the shorter buffer.
	bool same_bytes(const Image &image, const uint8_t *expected, size_t size) {
		return (image.isAllocated() && image.getDataSize() == size && memcmp(image.getData(), expected, size) == 0);
	}

	void fill(Image &image) {
		// The factor 13 is odd, so the byte sequence repeats only after 256 bytes and neighbouring
		// texels differ.
		for(size_t i = 0; i < image.getDataSize(); i++) image.getData()[i] = (uint8_t)(i * 13 + 5);
	}

} // namespace

TEST(ImageRegionTest, QuarterTurnsMatchReference) {
	Image source = make_source();
	struct Case { int32_t angle; const uint8_t *expected; size_t size; };
	// Angles count quarter turns and are reduced modulo 4, negative ones included: -1 equals 3, -6
	// equals 2, and 4 equals 0, which returns the source bytes.
	const Case cases[] = {
		{ 1, rotate_fixture_turn_1, sizeof(rotate_fixture_turn_1) }, { 2, rotate_fixture_turn_2, sizeof(rotate_fixture_turn_2) },
		{ 3, rotate_fixture_turn_3, sizeof(rotate_fixture_turn_3) }, { -1, rotate_fixture_turn_3, sizeof(rotate_fixture_turn_3) },
		{ -6, rotate_fixture_turn_2, sizeof(rotate_fixture_turn_2) }, { 4, rotate_fixture_source, sizeof(rotate_fixture_source) },
		{ 0, rotate_fixture_source, sizeof(rotate_fixture_source) },
	};
	for(const Case &c : cases) {
		Image rotated = source.getRotated(c.angle);
		EXPECT_TRUE(same_bytes(rotated, c.expected, c.size)) << c.angle;
		// An odd number of turns swaps the 5x3 extent to 3x5. Layers and levels keep their counts
		// in either case.
		bool odd = (c.angle % 2 != 0);
		EXPECT_EQ(rotated.getWidth(), odd ? 3u : 5u);
		EXPECT_EQ(rotated.getLayers(), 2u);
		EXPECT_EQ(rotated.getMipmaps(), 3u);
	}
	// one layer and one level of it
	Image part = source.getRotated(1, Slice(0, 1, 1, 1, 1, 1));
	// The slice numbers are pairs of base and count for faces, layers and levels. Level 1 of the
	// source is 2x1, so its quarter turn is 1x2, and the result holds that level alone.
	ASSERT_TRUE(part.isAllocated());
	EXPECT_EQ(part.getWidth(), 1u);
	EXPECT_EQ(part.getHeight(), 2u);
	EXPECT_EQ(part.getMipmaps(), 1u);
	// layer 1 level 1 of the turned chain: after layer 0 (45 + 6 + 3 bytes) and level 0 of layer 1
	EXPECT_EQ(memcmp(part.getData(), rotate_fixture_turn_1 + 54 + 45, 6), 0);
}

TEST(ImageRegionTest, RegionsSlicesAndComponents) {
	Image source = make_source();
	Image region = source.getRegion(Region(1, 1, 3, 2));
	EXPECT_TRUE(same_bytes(region, rotate_fixture_region, sizeof(rotate_fixture_region)));
	// A 3x2 region has levels 3x2 and 1x1, one fewer than the 5x3 source.
	EXPECT_EQ(region.getMipmaps(), 2u);
	// Two identities that need no fixture: the full region gives back the source, and the full
	// region of one layer equals the slice of that layer.
	EXPECT_EQ(source.getRegion(source.getRegion()).compare(source), 0);
	EXPECT_EQ(source.getRegion(Region(0, 0, 5, 3), Slice(0, 1, 1, 1, 0, 2)).compare(source.getSlice(Slice(0, 1, 1, 1, 0, 2))), 0);

	Image component = source.getComponent(1);
	EXPECT_EQ(component.getFormat(), FormatRu8);
	EXPECT_TRUE(same_bytes(component, rotate_fixture_component, sizeof(rotate_fixture_component)));

	// a slice of layer 1, levels 1 and 2: the same bytes as the source's
	Image slice = source.getSlice(Slice(0, 1, 1, 1, 1, 2));
	ASSERT_TRUE(slice.isAllocated());
	EXPECT_EQ(slice.getWidth(), 2u);
	EXPECT_EQ(slice.getMipmaps(), 2u);
	// Levels 1 and 2 are 2x1 and 1x1 texels of three bytes, 6 + 3 = 9 bytes that lie back to back
	// in the source.
	EXPECT_EQ(memcmp(slice.getData(), source.getData(Slice(0, 1, 1, 1, 1, 1)), 9), 0);

	// cube slices: one face is 2D, three faces a cube whose other faces are zero
	Image cube(Image::TypeCube, FormatRGBAu8n, Size(4, 4, 1));
	fill(cube);
	Image face = cube.getSlice(Slice(Face(2)));
	EXPECT_EQ(face.getType(), Image::Type2D);
	EXPECT_EQ(memcmp(face.getData(), cube.getData(Slice(Face(2))), 64), 0);
	// Base 1, count 3: source faces 1 to 3 land on faces 0 to 2 of the result. At 4 * 4 * 4 = 64
	// bytes a face, the remaining faces start at byte 192.
	Image faces = cube.getSlice(Slice(Face(1, 3)));
	ASSERT_EQ(faces.getType(), Image::TypeCube);
	EXPECT_EQ(memcmp(faces.getData(), cube.getData(Slice(Face(1))), 3 * 64), 0);
	for(uint32_t i = 3 * 64; i < 6 * 64; i++) ASSERT_EQ(faces.getData()[i], 0) << i;

	// a turned cube face is a 2D image
	Image turned = cube.getRotated(1, Slice(Face(4)));
	EXPECT_EQ(turned.getType(), Image::Type2D);
	// One turn and three more make a full circle, so the result must equal the face it started
	// from.
	EXPECT_EQ(turned.getRotated(3).compare(cube.getSlice(Slice(Face(4)))), 0);
}

TEST(ImageRegionTest, CubeTurnsAreRotationsAboutX) {
	// turning a cube maps direction d of the result to R^n d of the source,
	// R = (x, -z, y); texel centres map to texel centres, so point reads agree
	Image cube(Image::TypeCube, FormatRu16, Size(4, 4, 1), 2, Image::FlagMipmaps);
	fill(cube);
	for(int32_t turn = 1; turn < 4; turn++) {
		// Takes layer 1 at level 0 only. The result has a single layer, so the sampler of the
		// source reads layer 1 and the sampler of the result reads layer 0.
		Image rotated = cube.getRotated(turn, Slice(0, 6, 1, 1, 0, 1));
		ASSERT_EQ(rotated.getType(), Image::TypeCube);
		ASSERT_EQ(rotated.getLayers(), 1u);
		ImageSampler before(static_cast<const Image&>(cube), Slice(0, 6, 1, 1, 0, 1));
		ImageSampler after(static_cast<const Image&>(rotated), Slice(0, 6, 0, 1, 0, 1));
		for(uint32_t f = 0; f < 6; f++) {
			for(uint32_t j = 0; j < 4; j++) {
				for(uint32_t i = 0; i < 4; i++) {
					// Maps texel centres to the range -1 to 1: i = 0 to 3 gives -0.75, -0.25, 0.25
					// and 0.75.
					float u = (i + 0.5f) * 0.5f - 1.0f, v = (j + 0.5f) * 0.5f - 1.0f;
					// One direction for each face in the order +x, -x, +y, -y, +z, -z. The major
					// axis is exactly 1 or -1, so the direction selects the face f and the texel
					// i, j.
					const float directions[6][3] = { { 1, -v, -u }, { -1, -v, u }, { u, 1, v }, { u, -1, -v }, { u, -v, 1 }, { -u, -v, -1 } };
					float x = directions[f][0], y = directions[f][1], z = directions[f][2];
					for(int32_t k = 0; k < turn; k++) {
						// One application of R. The old y must be saved first because z still
						// needs it after y is overwritten: (0, 1, 0) becomes (0, 0, 1), then (0,
						// -1, 0).
						float t = y;
						y = -z;
						z = t;
					}
					const float *d = directions[f];
					// Exact equality is possible because the turns only swap and negate
					// coordinates, so no rounding creeps in.
					ASSERT_EQ(after.getCube(d[0], d[1], d[2], Image::FilterPoint).uv[0], before.getCube(x, y, z, Image::FilterPoint).uv[0])
						<< "turn " << turn << " face " << f << " texel " << i << " " << j;
				}
			}
		}
	}
	// all levels of a partial chain: the levels left out stay zero
	Image levels = cube.getRotated(1, Slice(0, 6, 0, 1, 0, 2));
	// Two levels were asked for, but a 4x4 cube image with a chain has three (4, 2 and 1). The
	// third exists in the result and must be zero.
	ASSERT_EQ(levels.getMipmaps(), 3u);
	for(uint32_t f = 0; f < 6; f++) EXPECT_EQ(levels.getData(Slice(Face(f), Mipmap(2)))[0], 0) << f;
	// Turning back by three quarters restores the source for the two levels that were copied.
	EXPECT_EQ(levels.getRotated(3, Slice(0, 6, 0, 1, 0, 2)).getSlice(Slice(0, 6, 0, 1, 0, 2)).compare(cube.getSlice(Slice(0, 6, 0, 1, 0, 2))), 0);
}

TEST(ImageRegionTest, RefusedInput) {
	Image image(Image::Type2D, FormatRGBu8n, Size(4, 4, 1));
	Image volume(Image::Type3D, FormatRu8, Size(4, 4, 4));
	Image blocks(Image::Type2D, FormatBC1RGBu8n, Size(8, 8, 1));
	Image depth(Image::Type2D, FormatDf32, Size(4, 4, 1));
	struct Case { Image result; const char *message; };
	// Must exist before the array below, because the refusals are logged while its entries are
	// evaluated. Braced initialisers run from left to right, so message i belongs to case i.
	LogLines log;
	const Case cases[] = {
		{ image.getRotated(1, Slice(0, 1, 1, 1, 0, 1)), "Image::getRotated(): can't rotate 2D RGBu8n 4x4 image\n" },
		{ volume.getRotated(1), "Image::getRotated(): can't rotate 3D Ru8 4x4x4 image\n" },
		{ blocks.getRotated(2), "Image::getRotated(): can't rotate 2D BC1RGBu8n 8x8 image\n" },
		{ depth.getRotated(3), "Image::getRotated(): can't rotate 2D Df32 4x4 image\n" },
		{ image.getComponent(3), "Image::getComponent(): can't get 3 component from 2D RGBu8n 4x4 image\n" },
		{ blocks.getComponent(0), "Image::getComponent(): can't get 0 component from 2D BC1RGBu8n 8x8 image\n" },
		{ image.getRegion(Region(2, 2, 3, 1)), "Image::getRegion(): can't get region from 2D RGBu8n 4x4 image\n" },
		{ image.getRegion(Region(1, 1, 0, 2)), "Image::getRegion(): can't get region from 2D RGBu8n 4x4 image\n" },
		{ image.getRegion(Region(0, 0, 2, 2), Slice(0, 1, 0, 2, 0, 1)), "Image::getRegion(): can't get region from 2D RGBu8n 4x4 image\n" },
		{ image.getSlice(Slice(0, 1, 0, 1, 1, 1)), "Image::getSlice(): can't get slice from 2D RGBu8n 4x4 image\n" },
	};
	std::vector<std::string> messages;
	for(const std::string &line : log.lines) {
		// Drops the lines that start with "Image::check()", which would break the pairing of
		// messages and cases. Comparing the position with 0 makes this a prefix test.
		if(line.rfind("Image::check()", 0) != 0) messages.push_back(line);
	}
	// Stops the test on a count mismatch, since the loop uses the same index for both arrays.
	ASSERT_EQ(messages.size(), sizeof(cases) / sizeof(cases[0]));
	for(size_t i = 0; i < messages.size(); i++) {
		EXPECT_EQ(cases[i].result.getType(), Image::TypeUnknown) << i;
		EXPECT_FALSE(cases[i].result.isAllocated()) << i;
		EXPECT_EQ(messages[i], cases[i].message);
	}
	// an image without data gives an empty image silently
	log.lines.clear();
	Image empty;
	EXPECT_FALSE(empty.getRotated(1).isLoaded());
	EXPECT_FALSE(empty.getSlice(Slice()).isLoaded());
	EXPECT_FALSE(empty.getComponent(0).isLoaded());
	EXPECT_TRUE(log.lines.empty());
	// a component of the alpha channel
	Image rgba(Image::Type2D, FormatRGBAu8n, Size(2, 1, 1));
	memcpy(rgba.getData(), "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
	Image alpha = rgba.getComponent(3);
	EXPECT_EQ(alpha.getFormat(), FormatRu8n);
	// Alpha is the fourth byte of each texel: 0x04 of the first and 0x08 of the second.
	EXPECT_EQ(memcmp(alpha.getData(), "\x04\x08", 2), 0);
}

TEST(ImageRegionTest, Compare) {
	Image a(Image::Type2D, FormatRGBAu8n, Size(2, 2, 1));
	Image b(Image::Type2D, FormatRGBAf32, Size(2, 2, 1));
	Image c(Image::Type2D, FormatRGBAu8n, Size(2, 3, 1));
	Image d(Image::Type2D, FormatRGBAu8n, Size(2, 2, 1), 2, Image::FlagNone);
	// Same description as a but without data; it must order before a.
	Image e(Image::Type2D, FormatRGBAu8n, Size(2, 2, 1), Image::FlagNoAllocate);
	Image f(a);
	// Changes the last of the 16 bytes. The copy must own its data, otherwise a would change too
	// and the two would compare equal.
	f.getData()[15] = 1;
	EXPECT_EQ(a.compare(b), -1);
	EXPECT_EQ(b.compare(a), 1);
	EXPECT_EQ(a.compare(c), -1);
	EXPECT_EQ(d.compare(a), 1);
	EXPECT_EQ(a.compare(e), 1);
	EXPECT_EQ(e.compare(a), -1);
	// Differences in the description return exactly -1 or 1 above, but for differing bytes only
	// the sign is checked.
	EXPECT_LT(a.compare(f), 0);
	EXPECT_GT(f.compare(a), 0);
	EXPECT_EQ(a.compare(Image(a)), 0);
	EXPECT_EQ(Image().compare(Image()), 0);
	EXPECT_EQ(Image().compare(a), -1);
}

TEST(ImageRegionTest, RawSubresourceCopies) {
	// RGBu8 three texels wide: caller rows 12 bytes apart with alignment 4
	Image image(Image::Type2D, FormatRGBu8, Size(3, 2, 1), 2, Image::FlagMipmaps);
	// A row is 3 * 3 = 9 bytes, rounded up to 12 by the alignment of 4, so two rows take 24 bytes.
	// With a stride of 0 the row distance follows from the alignment.
	uint8_t src[24];
	for(uint32_t i = 0; i < 24; i++) src[i] = (uint8_t)(100 + i);
	ASSERT_TRUE(image.setData(src, Slice(0, 1, 1, 1, 0, 1), 4, 0));
	const uint8_t *level = image.getData(Slice(Layer(1)));
	EXPECT_EQ(memcmp(level, src, 9), 0);
	EXPECT_EQ(memcmp(level + 9, src + 12, 9), 0);
	// Only layer 1 was written, so layer 0 keeps its initial zero.
	EXPECT_EQ(image.getData(Slice(Layer(0)))[0], 0);
	// back out with an explicit stride: the padding stays untouched
	uint8_t dest[40];
	memset(dest, 0xee, sizeof(dest));
	// A stride of 20 sets the row distance directly. Bytes 9 and 29 are the first ones after each
	// 9-byte row and must still hold the fill value.
	ASSERT_TRUE(image.getData(dest, Slice(0, 1, 1, 1, 0, 1), 0, 20));
	EXPECT_EQ(memcmp(dest, src, 9), 0);
	EXPECT_EQ(dest[9], 0xee);
	EXPECT_EQ(memcmp(dest + 20, src + 12, 9), 0);
	EXPECT_EQ(dest[29], 0xee);
	// level 1 (1x1) alone
	ASSERT_TRUE(image.setData("\x07\x08\x09", Slice(0, 1, 0, 1, 1, 1), 1, 0));
	EXPECT_EQ(memcmp(image.getData(Slice(Mipmap(1))), "\x07\x08\x09", 3), 0);

	// block rows: a 10x6 BC1 level has two rows of three blocks
	Image blocks(Image::Type2D, FormatBC1RGBu8n, Size(10, 6, 1));
	uint8_t block_src[2 * 32];
	for(uint32_t i = 0; i < sizeof(block_src); i++) block_src[i] = (uint8_t)i;
	// Three 8-byte blocks make 24 bytes, rounded up to 32 by the alignment. The second block row
	// is therefore read from byte 32 and stored at byte 24.
	ASSERT_TRUE(blocks.setData(block_src, Slice(), 32, 0));
	EXPECT_EQ(memcmp(blocks.getData(), block_src, 24), 0);
	EXPECT_EQ(memcmp(blocks.getData() + 24, block_src + 32, 24), 0);

	LogLines log;
	Image empty;
	EXPECT_FALSE(empty.setData(src, Slice(), 1, 0));
	// The image has layers 0 and 1, so layer 2 makes the slice invalid. Its message is expected at
	// index 2, after a line that is not compared.
	EXPECT_FALSE(image.getData(dest, Slice(0, 1, 2, 1, 0, 1), 1, 0));
	EXPECT_FALSE(image.setData(nullptr, Slice(), 1, 0));
	ASSERT_GE(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0], "Image::setData(): image is not allocated\n");
	EXPECT_EQ(log.lines[2], "Image::getData(): invalid slice\n");
	EXPECT_EQ(log.lines.back(), "Image::setData(): invalid data\n");
}

TEST(ImageRegionTest, Memory) {
	Image image(Image::Type2D, FormatRGBAu8n, Size(16, 8, 1), Image::FlagMipmaps | Image::FlagNoAllocate);
	ASSERT_FALSE(image.isAllocated());
	// The levels are 16x8, 8x4, 4x2, 2x1 and 1x1, together 171 texels of 4 bytes, or 684 bytes.
	// They count even though nothing is allocated, so the figure comes from the description.
	EXPECT_EQ(image.getMemory(), sizeof(Image) + (size_t)4 * (128 + 32 + 8 + 2 + 1));
	EXPECT_EQ(Image().getMemory(), sizeof(Image));
}
