// Image sampler: coordinate rules, texel kinds, filtered reads (bit-exact
// against a numpy float32 transcription in fixtures/), cube faces, fills and
// multiply-add.
#include <cstring>

#include <NorvaneTest.h>

#include <foundation/PelkImageSampler.h>

#include <NorvaneTestLog.h>
#include "fixtures/SamplerFixtures.inc"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// a row of texels whose value is their column
	Image make_row(uint32_t width) {
		// The column is stored in one byte, so the width must stay at or below 256 for the values
		// to be distinct.
		Image image(Image::Type2D, FormatRu8, Size(width, 1, 1));
		for(uint32_t x = 0; x < width; x++) image.getData()[x] = (uint8_t)x;
		return image;
	}

} // namespace

TEST(ImageSamplerTest, CoordinateRule) {
	// Coordinates are passed as unsigned but are taken as signed, so 0xffffffff means -1: it
	// clamps to texel 0 and repeats to the last one.
	struct Case { uint32_t width, x; bool repeat; uint32_t texel; };
	static const Case cases[] = {
		{ 4, 2, false, 2 }, { 4, 4, false, 3 }, { 4, 5, true, 1 }, { 4, 0xffffffff, false, 0 }, { 4, 0xffffffff, true, 3 },
		// the signed remainder: -1 is the last texel for any width
		{ 10, 0xffffffff, true, 9 }, { 10, 23, true, 3 }, { 10, (uint32_t)-10, true, 0 }, { 10, (uint32_t)-11, true, 9 },
		{ 10, 0x80000000, true, 2 }, { 10, 0x80000000, false, 0 }, { 10, 0x7fffffff, false, 9 }, { 3, 1000, true, 1 },
	};
	// Width 10 tells a signed remainder from an unsigned one: 0xffffffff as unsigned leaves 5, as
	// -1 it wraps to 9. Width 4 would give 3 either way. 0x80000000 is -2147483648, whose
	// remainder -8 plus 10 gives 2.
	for(const Case &c : cases) {
		Image image = make_row(c.width);
		ImageSampler sampler(image, Slice());
		ASSERT_TRUE(sampler.isCreated());
		EXPECT_EQ(sampler.get2D(c.x, 0, c.repeat).uv[0], c.texel) << c.width << " " << c.x << " " << c.repeat;
		// The row has a height of 1, so any y must end up in row 0, clamped or repeated.
		EXPECT_EQ(sampler.get2D(0, c.x, c.repeat).uv[0], 0u);
	}
}

TEST(ImageSamplerTest, TexelKinds) {
	// lanes written, bytes stored (the rest of the texel pre-filled with 0xAA), lanes read back
	struct Case { Format format; uint32_t lanes[4]; uint8_t bytes[12]; uint32_t read[4]; };
	// Integer lanes are cut to the stored width and not clamped: 300 is stored as 44 and 256 as 0.
	// Reading extends the sign for signed formats, so 0x80 returns as 0xffffff80. BGRA lanes keep
	// their memory order, and lanes the format lacks read as 0.
	static const Case cases[] = {
		{ FormatRGBAu8n, { 300, 1, 255, 256 }, { 44, 1, 255, 0 }, { 44, 1, 255, 0 } },
		{ FormatRGBAi8, { 0xff, 0x80, 0x7f, 0xffffffff }, { 0xff, 0x80, 0x7f, 0xff }, { 0xffffffff, 0xffffff80, 0x7f, 0xffffffff } },
		{ FormatBGRAu8n, { 1, 2, 3, 4 }, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
		{ FormatRGu16, { 0x12345, 0xffff }, { 0x45, 0x23, 0xff, 0xff }, { 0x2345, 0xffff, 0, 0 } },
		{ FormatRi16n, { 0xffff8000 }, { 0x00, 0x80 }, { 0xffff8000, 0, 0, 0 } },
		{ FormatRGBu32, { 0xdeadbeef, 7, 0x80000000 }, { 0xef, 0xbe, 0xad, 0xde, 7, 0, 0, 0, 0, 0, 0, 0x80 }, { 0xdeadbeef, 7, 0x80000000, 0 } },
		// depth-stencil: the depth bytes only, the stencil byte stays
		{ FormatDu16Su8, { 0xabcd, 0x55 }, { 0xcd, 0xab, 0xaa, 0xaa }, { 0xabcd, 0, 0, 0 } },
		{ FormatDf32Su8, { 0x3f800000 }, { 0, 0, 0x80, 0x3f, 0xaa, 0xaa, 0xaa, 0xaa }, { 0x3f800000, 0, 0, 0 } },
		// halves: two per 32-bit lane, the format's missing ones read as half zero
		{ FormatRGf16, { 0x3c003800, 0x11112222 }, { 0x00, 0x38, 0x00, 0x3c }, { 0x3c003800, 0, 0, 0 } },
	};
	for(const Case &c : cases) {
		Image image(Image::Type2D, c.format, Size(2, 2, 1));
		// The pattern makes untouched bytes visible. The comparison below covers the whole pixel,
		// so a write that spills into the stencil or padding bytes is caught.
		memset(image.getData(), 0xaa, image.getDataSize());
		ImageSampler sampler(image, Slice());
		ASSERT_TRUE(sampler.isCreated()) << getFormatName(c.format);
		ImageColor color(c.lanes[0], c.lanes[1], c.lanes[2], c.lanes[3]);
		sampler.set2D(1, 1, color);
		// In a 2x2 image without row padding, texel (1, 1) has the linear index 1 * 2 + 1 = 3,
		// which getTexel(3) must agree with.
		const uint8_t *texel = image.getData() + 3 * image.getPixelSize();
		EXPECT_EQ(memcmp(texel, c.bytes, image.getPixelSize()), 0) << getFormatName(c.format);
		ImageColor read = sampler.get2D(1u, 1u);
		for(uint32_t k = 0; k < 4; k++) EXPECT_EQ(read.uv[k], c.read[k]) << getFormatName(c.format) << " lane " << k;
		EXPECT_EQ(sampler.getTexel(3).uv[0], c.read[0]);
	}
}

// Results are compared as bit patterns and not as floats, so a difference in the last bit or in
// the sign of zero counts as a failure.
TEST(ImageSamplerTest, FilteredReadsMatchReference) {
	for(const SamplerFixtureImage &fixture : sampler_fixtures) {
		Format format = findFormatName(fixture.format);
		Image image(Image::Type2D, format, Size(sampler_fixture_width, sampler_fixture_height, 1));
		uint32_t components = image.getComponents();
		uint32_t size = image.getPixelSize() / components;
		// Copies the leading bytes of each fixture value, as many as one component takes. On a
		// little-endian machine those are the low bits, which is where a narrow component has to
		// sit.
		for(uint32_t i = 0; i < sampler_fixture_width * sampler_fixture_height * components; i++) memcpy(image.getData() + i * size, &fixture.values[i], size);
		// The cast selects the constructor for constant images; filtered reads must work without
		// write access.
		ImageSampler sampler(static_cast<const Image&>(image), Slice());
		ASSERT_TRUE(sampler.isCreated());
		for(const SamplerFixtureCase &c : fixture.cases) {
			ImageColor color = sampler.get2D(c.x, c.y, c.repeat, (c.linear) ? Image::FilterLinear : Image::FilterCR);
			for(uint32_t k = 0; k < 4; k++) {
				// Half results are packed two to a 32-bit lane, so they are taken one by one
				// through hv. The other formats fill one lane per component.
				uint32_t lane = (format == FormatRGBAf16) ? (uint32_t)color.hv[k].bits : color.uv[k];
				EXPECT_EQ(lane, c.lanes[k]) << fixture.format << " at " << c.x << ", " << c.y << " repeat " << c.repeat << " linear " << c.linear << " lane " << k;
			}
		}
	}
}

TEST(ImageSamplerTest, FilteredReadsClampAndTruncate) {
	// two texels of 0 and 255: the middle is 127.5, truncated
	Image image(Image::Type2D, FormatRGBAu8n, Size(2, 1, 1));
	// Only the second texel is written; the expected 127 and 0 need the first one to be zero from
	// creation.
	memset(image.getData() + 4, 255, 4);
	ImageSampler sampler(image, Slice());
	// Texel centres lie at whole coordinates, so 0.5 is halfway between the two texels. At -0.5
	// both neighbours clamp to texel 0, which gives 0.
	EXPECT_EQ(sampler.get2D(0.5, 0.0, false, Image::FilterLinear).u.x, 127u);
	EXPECT_EQ(sampler.get2D(0.5, 0.0, false, Image::FilterLinear).u.w, 127u);
	EXPECT_EQ(sampler.get2D(-0.5, 0.0, false, Image::FilterLinear).u.y, 0u);

	// a sharp edge: Catmull-Rom overshoots, 8-bit kinds clamp, floats keep it
	Image edge_u8(Image::Type2D, FormatRu8n, Size(4, 1, 1));
	Image edge_f32(Image::Type2D, FormatRf32, Size(4, 1, 1));
	for(uint32_t x = 2; x < 4; x++) {
		edge_u8.getData()[x] = 255;
		float32_t one = 255.0f;
		memcpy(edge_f32.getData() + x * 4, &one, 4);
	}
	ImageSampler u8(edge_u8, Slice()), f32(edge_f32, Slice());
	// Halfway between texels the Catmull-Rom weights are -1/16, 9/16, 9/16, -1/16. At 0.5 only the
	// last tap is lit, giving -255 / 16, about -15.9. At 2.5 the tap past the border repeats
	// column 3, giving 255 * 17 / 16, about 270.9.
	EXPECT_LT(f32.get2D(0.5, 0.0, false, Image::FilterCR).f.x, 0.0f);
	EXPECT_GT(f32.get2D(2.5, 0.0, false, Image::FilterCR).f.x, 255.0f);
	EXPECT_EQ(u8.get2D(0.5, 0.0, false, Image::FilterCR).u.x, 0u);
	EXPECT_EQ(u8.get2D(2.5, 0.0, false, Image::FilterCR).u.x, 255u);
	// a constant image stays constant
	Image flat(Image::Type2D, FormatRf32, Size(3, 3, 1));
	ImageSampler flat_sampler(flat, Slice());
	// The weights sum to 1 at any position, so a constant comes back, apart from rounding in the
	// last bits. The repeat flag makes the taps wrap around the 3x3 image.
	flat_sampler.clear(ImageColor(0.75f));
	EXPECT_NEAR(flat_sampler.get2D(1.3, 0.6, true, Image::FilterCR).f.x, 0.75f, 1e-6f);
}

TEST(ImageSamplerTest, HalfResultsRoundToNearestEven) {
	// midpoints of neighbouring halves are ties
	struct Case { uint16_t a, b, expected; };
	// 0x3c00 and 0x3c01 tie to the even 0x3c00, 0x3c01 and 0x3c02 to 0x3c02. The list also covers
	// subnormals, the largest negative halves, and negative zero with the smallest positive value,
	// whose mean ties to positive zero.
	static const Case cases[] = {
		{ 0x3c00, 0x3c01, 0x3c00 }, { 0x3c01, 0x3c02, 0x3c02 }, { 0x0001, 0x0002, 0x0002 }, { 0x8000, 0x0001, 0x0000 },
		{ 0x3c00, 0x3c03, 0x3c02 }, { 0xfbfe, 0xfbff, 0xfbfe },
	};
	for(const Case &c : cases) {
		Image image(Image::Type2D, FormatRf16, Size(2, 1, 1));
		memcpy(image.getData(), &c.a, 2);
		memcpy(image.getData() + 2, &c.b, 2);
		ImageSampler sampler(image, Slice());
		EXPECT_EQ(sampler.get2D(0.5, 0.0, false, Image::FilterLinear).hv[0].bits, c.expected) << std::hex << c.a << " " << c.b;
	}
}

// Linear interpolation is exact for a function that is linear in each axis, so every expected
// value can be computed from the coordinates as x + 4 * y + 16 * z.
TEST(ImageSamplerTest, TrilinearReproducesLinearFunction) {
	Image image(Image::Type3D, FormatRf32, Size(4, 3, 5));
	ImageSampler sampler(image, Slice());
	ASSERT_TRUE(sampler.is3DType());
	// 4 * 3 * 5 texels: the count covers all depth slices.
	ASSERT_EQ(sampler.getTexels(), 60u);
	for(uint32_t z = 0; z < 5; z++) {
		for(uint32_t y = 0; y < 3; y++) {
			for(uint32_t x = 0; x < 4; x++) sampler.set3D(x, y, z, ImageColor((float32_t)(x + 4 * y + 16 * z)));
		}
	}
	EXPECT_EQ(sampler.get3D(1u, 2u, 3u).f.x, 57.0f);
	// Column 5 repeats to 1 and row -1 to 2, which gives 1 + 8 + 48. Below, outside positions
	// without repeat clamp to column 0, row 2 and slice 4, or 72.
	EXPECT_EQ(sampler.get3D(5u, 0xffffffffu, 3u, true).f.x, 1.0f + 8.0f + 48.0f);
	EXPECT_FLOAT_EQ(sampler.get3D(1.5f, 0.25f, 2.75f, false, Image::FilterLinear).f.x, 1.5f + 1.0f + 44.0f);
	// outside: clamped to the border texels
	EXPECT_FLOAT_EQ(sampler.get3D(-3.0f, 7.0f, 4.5f, false, Image::FilterLinear).f.x, 0.0f + 8.0f + 64.0f);
	// the 2D reads see the first depth slice
	EXPECT_EQ(sampler.get2D(3u, 2u).f.x, 11.0f);
}

TEST(ImageSamplerTest, CubeFaces) {
	Image cube(Image::TypeCube, FormatRu8, Size(4, 4, 1));
	ImageSampler sampler(cube, Slice(0, 6, 0, 1, 0, 1));
	ASSERT_TRUE(sampler.isCubeType());
	struct Case { float x, y, z; uint32_t face; float tx, ty; };
	// The largest component picks the face, and ties go to x before y before z, as (1, 1, 1) and
	// (0, 1, 1) show. On the 4x4 face a position s from -1 to 1 becomes (s + 1) * 2 - 0.5, so the
	// centre is 1.5 and the edges are -0.5 and 3.5. A zero vector or a NaN gives the centre of
	// face 0.
	static const Case cases[] = {
		{ 1, 0, 0, 0, 1.5f, 1.5f }, { 1, 1, 1, 0, -0.5f, -0.5f }, { 0, 1, 1, 2, 1.5f, 3.5f }, { 0, 0, -1, 5, 1.5f, 1.5f },
		{ -2, 1, 0, 1, 1.5f, 0.5f }, { 0, -1, 0.5f, 3, 1.5f, 0.5f }, { 0.5f, 0, 1, 4, 2.5f, 1.5f }, { -0.0f, 0, 3, 4, 1.5f, 1.5f },
		{ 0, 0, 0, 0, 1.5f, 1.5f }, { NAN, 1, 0, 0, 1.5f, 1.5f },
	};
	for(const Case &c : cases) {
		// Starting values that no case expects, so an output left unwritten is noticed.
		float tx = -1.0f, ty = -1.0f;
		EXPECT_EQ(sampler.getCubeFace(c.x, c.y, c.z, tx, ty), c.face) << c.x << " " << c.y << " " << c.z;
		EXPECT_FLOAT_EQ(tx, c.tx);
		EXPECT_FLOAT_EQ(ty, c.ty);
	}
	// each face its own value; border columns mark the edges
	for(uint32_t f = 0; f < 6; f++) {
		for(uint32_t y = 0; y < 4; y++) {
			for(uint32_t x = 0; x < 4; x++) cube.getData(Slice(Face(f)))[y * 4 + x] = (uint8_t)(f * 40 + ((x == 3) ? 20 : 0));
		}
	}
	// The axis order is the face order: +x, -x, +y, -y, +z, -z.
	static const float directions[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
	for(uint32_t f = 0; f < 6; f++) {
		const float *d = directions[f];
		EXPECT_EQ(sampler.getCube(d[0], d[1], d[2], Image::FilterPoint).uv[0], f * 40) << f;
	}
	// at the last column of face 4 the linear read stays on the face
	EXPECT_EQ(sampler.getCube(0.99f, 0.0f, 1.0f, Image::FilterLinear).uv[0], 180u);
	sampler.setCube(0.0f, 0.0f, -1.0f, ImageColor(7u));
	// The face centre at 1.5 is rounded up to texel 2 on both axes, which is still an interior
	// column for the reads above.
	EXPECT_EQ(cube.getData(Slice(Face(5)))[2 * 4 + 2], 7);
	// the faces are walked one layer size apart, not into the mipmaps between them
	Image mipmapped(Image::TypeCube, FormatRu8, Size(4, 4, 1), Image::FlagMipmaps);
	ImageSampler walker(mipmapped, Slice(0, 6, 0, 1, 0, 1));
	// Six faces of 16 texels. The smaller levels lie between the faces in memory but are not
	// counted.
	ASSERT_EQ(walker.getTexels(), 96u);
	walker.clear(ImageColor(9u));
	for(uint32_t f = 0; f < 6; f++) {
		for(uint32_t m = 0; m < 3; m++) EXPECT_EQ(mipmapped.getData(Slice(Face(f), Mipmap(m)))[0], (m == 0) ? 9 : 0) << f << " " << m;
	}
	// Linear indices skip the mipmaps as well: 16 * 5 + 3 is column 3 in the first row of the last
	// face.
	EXPECT_EQ(walker.getTexel(16 * 5 + 3).uv[0], 9u);
}

TEST(ImageSamplerTest, CreateFromImages) {
	Image cube(Image::TypeCube, FormatRGBAf32, Size(8, 8, 1), 2, Image::FlagMipmaps);
	// Selects face 3, layer 1, mipmap 1. A single face of a cube is sampled as a 2D image, 4
	// texels wide with 16 bytes each, hence the stride of 64.
	ImageSampler face(cube, Slice(3, 1, 1, 1, 1, 1));
	ASSERT_TRUE(face.is2DType());
	EXPECT_EQ(face.getWidth(), 4u);
	EXPECT_EQ(face.getStride(), 64u);
	EXPECT_EQ(face.getData(), cube.getData(Slice(3, 1, 1, 1, 1, 1)));
	EXPECT_EQ(face.getLayerSize(), cube.getLayerSize());

	struct Case { Format format; Image::Type type; Slice slice; const char *message; };
	// A cube slice must be one face or all six starting at face 0. The pair in the message is the
	// base face and the count, so 1-5 means five faces from face 1. The last case asks for layer 1
	// of an image with one layer.
	static const Case cases[] = {
		{ FormatBC1RGBu8n, Image::Type2D, Slice(), "ImageSampler::create(): can't access to BC1RGBu8n pixels\n" },
		{ FormatRGBu10Au2n, Image::Type2D, Slice(), "ImageSampler::create(): can't access to RGBu10Au2n pixels\n" },
		{ FormatRGBAf64, Image::Type2D, Slice(), "ImageSampler::create(): unknown RGBAf64 sampler format\n" },
		{ FormatDu24Su8, Image::Type2D, Slice(), "ImageSampler::create(): unknown Du24Su8 sampler format\n" },
		{ FormatRu8, Image::TypeCube, Slice(1, 5, 0, 1, 0, 1), "ImageSampler::create(): can't sample faces 1-5 of Cube Ru8 4x4 image\n" },
		{ FormatRu8, Image::TypeCube, Slice(0, 2, 0, 1, 0, 1), "ImageSampler::create(): can't sample faces 0-2 of Cube Ru8 4x4 image\n" },
		{ FormatRu8, Image::Type2D, Slice(0, 1, 1, 1, 0, 1), "ImageSampler::create(): can't sample 2D Ru8 4x4 image\n" },
	};
	for(const Case &c : cases) {
		Image image(c.type, c.format, Size(4, 4, 1));
		ASSERT_TRUE(image.isAllocated());
		LogLines log;
		ImageSampler sampler;
		EXPECT_FALSE(sampler.create(image, c.slice));
		EXPECT_FALSE(sampler.isCreated());
		ASSERT_FALSE(log.lines.empty());
		// Only the last line is compared, so a lower layer may log its own message first.
		EXPECT_EQ(log.lines.back(), c.message);
	}
}

TEST(ImageSamplerTest, CallerMemoryWithPadding) {
	// rows of three RGu16 texels padded to 16 bytes
	uint16_t memory[2 * 8 * 2];
	memset(memory, 0xee, sizeof(memory));
	ImageSampler sampler;
	// A 16-byte row holds four texels of 4 bytes, of which three are in use. The void pointer
	// selects the writable form; the const one further down selects the read-only form.
	ASSERT_TRUE(sampler.create(Image::Type2D, FormatRGu16, Size(3, 2, 1), 16, (void*)memory));
	// The count follows the stride and includes the padding texel of each row: 4 * 2 = 8.
	EXPECT_EQ(sampler.getTexels(), 8u);
	// Row 1 starts at memory[8] and column 2 is four 16-bit values further on. The linear index
	// steps over the padding too: 4 + 2 = 6.
	sampler.set2D(2, 1, ImageColor(5u, 6u));
	EXPECT_EQ(memory[8 + 4], 5);
	EXPECT_EQ(memory[8 + 5], 6);
	EXPECT_EQ(sampler.getTexel(6).uv[1], 6u);
	ImageSampler read_only;
	ASSERT_TRUE(read_only.create(Image::Type2D, FormatRGu16, Size(3, 2, 1), 16, (const void*)memory));
	EXPECT_EQ(read_only.get2D(2u, 1u).uv[0], 5u);
}

TEST(ImageSamplerTest, FillsAndMultiplyAdd) {
	Image image(Image::Type2D, FormatRGBAu8n, Size(3, 2, 1));
	ImageSampler sampler(image, Slice());
	// Normalised colours are scaled by 255, truncated and clamped: 0.5 gives 127.5 and stores 127,
	// 0.25 gives 63.75 and stores 63, and 2.0 stores 255.
	ASSERT_TRUE(sampler.clear(Color(0.5f, 1.0f, 0.25f, 2.0f)));
	for(uint32_t t = 0; t < 6; t++) EXPECT_EQ(memcmp(image.getData() + 4 * t, "\x7f\xff\x3f\xff", 4), 0) << t;
	// doubled in the normalised domain: 127 -> 254, the others saturate
	ASSERT_TRUE(sampler.mad(Color(2.0f), Color(0.0f)));
	EXPECT_EQ(memcmp(image.getData() + 4 * 5, "\xfe\xff\x7e\xff", 4), 0);
	// Adding -1 to the first component takes 254 below zero, where it must stop at 0 and not wrap.
	ASSERT_TRUE(sampler.mad(Color(1.0f), Color(-1.0f, 0.0f, 0.0f, 0.0f)));
	EXPECT_EQ(image.getData()[0], 0);

	// one-component bytes, halves, floats and depth keeping its stencil
	struct Case { Format format; Color color; uint8_t bytes[8]; };
	// Signed bytes map -1 to 0x80 and 1 to 0x7f. The integer depth is not normalised: 300 is
	// stored as 0x012c, low byte first, and the 0xaa bytes after it must survive the fill.
	static const Case cases[] = {
		{ FormatRu8n, Color(1.0f), { 0xff } },
		{ FormatRGf16, Color(1.0f, -2.0f, 0.0f, 0.0f), { 0x00, 0x3c, 0x00, 0xc0 } },
		{ FormatRf32, Color(-0.5f), { 0, 0, 0, 0xbf } },
		{ FormatRGi8n, Color(-1.0f, 1.0f, 0.0f, 0.0f), { 0x80, 0x7f } },
		{ FormatDu16Su8, Color(300.0f), { 0x2c, 0x01, 0xaa, 0xaa } },
	};
	for(const Case &c : cases) {
		// 15 texels are no multiple of 2, 4 or 8, so a fill that works in blocks has to get its
		// remainder right as well.
		Image fill(Image::Type2D, c.format, Size(5, 3, 1));
		memset(fill.getData(), 0xaa, fill.getDataSize());
		ImageSampler filler(fill, Slice());
		ASSERT_TRUE(filler.clear(c.color));
		uint32_t size = fill.getPixelSize();
		for(uint32_t t = 0; t < 15; t++) ASSERT_EQ(memcmp(fill.getData() + size * t, c.bytes, size), 0) << getFormatName(c.format) << " " << t;
		// The conversion to the texel's form and back must return the first component, which every
		// colour in the table allows without loss.
		ImageColor color(c.color, c.format);
		EXPECT_FLOAT_EQ(color.get(c.format).r, c.color.r) << getFormatName(c.format);
	}
}

// Misuse by the caller stops the program, in contrast to the unsupported images above, which only
// log and return false.
TEST(ImageSamplerTest, InvariantChecks) {
	Image image(Image::TypeCube, FormatRu8, Size(4, 4, 1));
	ImageSampler face(image, Slice(Face(2)));
	// It covers all six faces, so setCube() passes the sampler type requirement and it is the
	// missing write access that ends the call.
	ImageSampler read_only(static_cast<const Image&>(image), Slice(0, 6, 0, 1, 0, 1));
	ImageSampler empty;
	EXPECT_CHECK_DEATH(face.getCube(1.0f, 0.0f, 0.0f, Image::FilterPoint), "getCube\\(\\): invalid sampler type");
	// Writes don't clamp: column 4 of a 4-wide face is an error here, while get2D() would read
	// column 3.
	EXPECT_CHECK_DEATH(face.set2D(4, 0, ImageColor(1u)), "set2D\\(\\): invalid coordinates");
	// The read at fractional coordinates takes the linear and Catmull-Rom filters; point reads go
	// through the integer coordinates.
	EXPECT_CHECK_DEATH(face.get2D(0.0, 0.0, false, Image::FilterPoint), "get2D\\(\\): unknown filter");
	EXPECT_CHECK_DEATH(read_only.setCube(1.0f, 0.0f, 0.0f, ImageColor(1u)), "setCube\\(\\): can't set read-only sampler");
	EXPECT_CHECK_DEATH(read_only.mad(Color(1.0f), Color(0.0f)), "mad\\(\\): can't mad read-only sampler");
	EXPECT_CHECK_DEATH(empty.getTexel(0), "getTexel\\(\\): sampler is not created");
}
