// Image type conversion: face layouts to cubes and back, panoramas to cubes
// and back (directions at texel centres, round-trip PSNR), the same result
// with and without a task pool, and refused input.
#include <cmath>
#include <cstring>

#include <NorvaneTest.h>

#include <core/PelkAsync.h>
#include <foundation/PelkImage.h>
#include <foundation/PelkImageSampler.h>

#include <NorvaneTestLog.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// texel value of a layout source: the cell it lies in and its place in the cell
	uint16_t cell_value(uint32_t x, uint32_t y, uint32_t size) {
		return (uint16_t)(((y / size) * 8 + (x / size)) * 256 + (y % size) * 16 + (x % size));
	}

	uint16_t texel16(const Image &image, const Slice &slice, uint32_t x, uint32_t y) {
		uint16_t ret;
		memcpy(&ret, image.getData(Origin(x, y), slice), 2);
		return ret;
	}

	// source position of texel (x, y) of a cell turned by n quarter turns clockwise
	void turned_source(uint32_t n, uint32_t size, uint32_t x, uint32_t y, uint32_t &sx, uint32_t &sy) {
		switch(n) {
			case 0: sx = x; sy = y; break;
			case 1: sx = y; sy = size - 1 - x; break;
			case 2: sx = size - 1 - x; sy = size - 1 - y; break;
			default: sx = size - 1 - y; sy = x; break;
		}
	}

	// direction through the centre of texel (i, j) of a cube face
	void face_direction(uint32_t face, uint32_t i, uint32_t j, uint32_t size, double *d) {
		double u = (i + 0.5) * 2.0 / size - 1.0, v = (j + 0.5) * 2.0 / size - 1.0;
		const double directions[6][3] = { { 1, -v, -u }, { -1, -v, u }, { u, 1, v }, { u, -1, -v }, { u, -v, 1 }, { -u, -v, -1 } };
		double k = 1.0 / std::sqrt(1.0 + u * u + v * v);
		for(uint32_t c = 0; c < 3; c++) d[c] = directions[face][c] * k;
	}

	// direction of panorama pixel (x, y): +Z at the top row
	void panorama_direction(uint32_t x, uint32_t y, uint32_t width, uint32_t height, double *d) {
		double pi = (double)3.1415927f;
		double phi = pi / 2.0 - y * pi / (height - 1);
		double theta = 2.0 * pi - x * 2.0 * pi / (width - 1);
		d[0] = std::sin(theta) * std::cos(phi);
		d[1] = std::cos(theta) * std::cos(phi);
		d[2] = std::sin(phi);
	}

	void set_vector(Image &image, const Slice &slice, uint32_t x, uint32_t y, const double *d) {
		float value[4] = { (float)d[0], (float)d[1], (float)d[2], 1.0f };
		memcpy(image.getData(Origin(x, y), slice), value, 16);
	}

	const float *get_vector(const Image &image, const Slice &slice, uint32_t x, uint32_t y) {
		return reinterpret_cast<const float*>(image.getData(Origin(x, y), slice));
	}

} // namespace

TEST(ImageTypeTest, FaceLayoutsToCube) {
	// cells of a 6x1 strip, a 1x6 strip, a 4x3 cross and a 3x4 cross (turns of the vertical cross cells)
	struct Case { uint32_t width, height; uint32_t cells[6][3]; };
	static const Case cases[] = {
		{ 60, 10, { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 }, { 5, 0, 0 } } },
		{ 10, 60, { { 0, 0, 0 }, { 0, 1, 0 }, { 0, 2, 0 }, { 0, 3, 0 }, { 0, 4, 0 }, { 0, 5, 0 } } },
		{ 40, 30, { { 2, 1, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { 1, 2, 0 }, { 1, 1, 0 }, { 3, 1, 0 } } },
		{ 30, 40, { { 1, 1, 0 }, { 1, 3, 2 }, { 1, 0, 3 }, { 1, 2, 1 }, { 0, 1, 0 }, { 2, 1, 0 } } },
	};
	for(const Case &c : cases) {
		Image source(Image::Type2D, FormatRu16, Size(c.width, c.height, 1), 2, Image::FlagMipmaps);
		uint32_t size = 10;
		for(uint32_t l = 0; l < 2; l++) {
			for(uint32_t y = 0; y < c.height; y++) {
				for(uint32_t x = 0; x < c.width; x++) {
					uint16_t value = (uint16_t)(cell_value(x, y, size) + l * 0x8000);
					memcpy(source.getData(Origin(x, y), Slice(Layer(l))), &value, 2);
				}
			}
		}
		LogLines log;
		Image cube = source.toType(Image::TypeCube);
		EXPECT_TRUE(log.lines.empty()) << c.width << "x" << c.height << ": " << log.text();
		ASSERT_EQ(cube.getType(), Image::TypeCube);
		ASSERT_EQ(cube.getWidth(), size);
		ASSERT_EQ(cube.getLayers(), 2u);
		ASSERT_EQ(cube.getMipmaps(), 4u);
		for(uint32_t l = 0; l < 2; l++) {
			for(uint32_t f = 0; f < 6; f++) {
				for(uint32_t y = 0; y < size; y++) {
					for(uint32_t x = 0; x < size; x++) {
						uint32_t sx, sy;
						turned_source(c.cells[f][2], size, x, y, sx, sy);
						uint16_t expected = (uint16_t)(cell_value(c.cells[f][0] * size + sx, c.cells[f][1] * size + sy, size) + l * 0x8000);
						ASSERT_EQ(texel16(cube, Slice(Layer(l), Face(f)), x, y), expected) << c.width << "x" << c.height << " face " << f << " at " << x << ", " << y;
					}
				}
				// level 1 is cut from the source's level 1
				uint32_t sx, sy;
				turned_source(c.cells[f][2], 5, 0, 0, sx, sy);
				EXPECT_EQ(texel16(cube, Slice(Layer(l), Face(f), Mipmap(1)), 0, 0), texel16(source, Slice(Layer(l), Mipmap(1)), c.cells[f][0] * 5 + sx, c.cells[f][1] * 5 + sy));
			}
		}
	}
}

TEST(ImageTypeTest, CubeToCrossAndBack) {
	Image cube(Image::TypeCube, FormatRGBAu8n, Size(8, 8, 1), 3, Image::FlagMipmaps);
	for(size_t i = 0; i < cube.getDataSize(); i++) cube.getData()[i] = (uint8_t)(i * 31 + 7);
	Image cross = cube.toType(Image::Type2D);
	ASSERT_EQ(cross.getType(), Image::Type2D);
	EXPECT_EQ(cross.getWidth(), 32u);
	EXPECT_EQ(cross.getHeight(), 24u);
	EXPECT_EQ(cross.getLayers(), 3u);
	// the empty cells are zero
	static const uint32_t empty_cells[6][2] = { { 0, 0 }, { 2, 0 }, { 3, 0 }, { 0, 2 }, { 2, 2 }, { 3, 2 } };
	for(const uint32_t *cell : empty_cells) EXPECT_EQ(cross.getData(Origin(cell[0] * 8 + 3, cell[1] * 8 + 5), Slice(Layer(2)))[1], 0);
	// face 4 sits in the middle of the cross
	EXPECT_EQ(memcmp(cross.getData(Origin(8, 8), Slice(Layer(1))), cube.getData(Slice(Layer(1), Face(4))), 32), 0);
	Image back = cross.toType(Image::TypeCube);
	EXPECT_EQ(back.compare(cube), 0);

	// 64-texel faces: 256x192 as a cross, 256x128 as a panorama
	Image big(Image::TypeCube, FormatRu8, Size(64, 64, 1));
	EXPECT_EQ(big.toType(Image::Type2D).getWidth(), 256u);
	EXPECT_EQ(big.toType(Image::Type2D).getHeight(), 192u);
	Image panorama = big.toType(Image::Type2D, Image::FlagPanorama);
	EXPECT_EQ(panorama.getWidth(), 256u);
	EXPECT_EQ(panorama.getHeight(), 128u);
	// the same type is a copy
	EXPECT_EQ(panorama.toType(Image::Type2D).compare(panorama), 0);
}

TEST(ImageTypeTest, PanoramaDirections) {
	// a panorama holding its own pixel directions becomes a cube holding its texel directions
	const uint32_t width = 128, height = 64;
	Image panorama(Image::Type2D, FormatRGBAf32, Size(width, height, 1));
	for(uint32_t y = 0; y < height; y++) {
		for(uint32_t x = 0; x < width; x++) {
			double d[3];
			panorama_direction(x, y, width, height, d);
			set_vector(panorama, Slice(), x, y, d);
		}
	}
	Image cube = panorama.toType(Image::TypeCube);
	ASSERT_EQ(cube.getWidth(), 32u);
	double worst = 1.0;
	for(uint32_t f = 0; f < 6; f++) {
		for(uint32_t j = 0; j < 32; j++) {
			for(uint32_t i = 0; i < 32; i++) {
				double d[3];
				face_direction(f, i, j, 32, d);
				const float *v = get_vector(cube, Slice(Face(f)), i, j);
				double dot = d[0] * v[0] + d[1] * v[1] + d[2] * v[2];
				// near the poles whole panorama rows meet: the interpolated vectors shrink there
				if(std::fabs(d[2]) < 0.9) worst = std::min(worst, dot);
			}
		}
		// the face centre looks along the face's axis
		const float *v = get_vector(cube, Slice(Face(f)), 16, 16);
		const float axes[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
		EXPECT_GT(v[0] * axes[f][0] + v[1] * axes[f][1] + v[2] * axes[f][2], 0.99f) << f;
	}
	EXPECT_GT(worst, 0.999);

	// and back: a cube of texel directions becomes a panorama of pixel directions, +Z on row 0
	Image directions(Image::TypeCube, FormatRGBAf32, Size(32, 32, 1));
	for(uint32_t f = 0; f < 6; f++) {
		for(uint32_t j = 0; j < 32; j++) {
			for(uint32_t i = 0; i < 32; i++) {
				double d[3];
				face_direction(f, i, j, 32, d);
				set_vector(directions, Slice(Face(f)), i, j, d);
			}
		}
	}
	Image back = directions.toType(Image::Type2D, Image::FlagPanorama);
	ASSERT_EQ(back.getWidth(), width);
	ASSERT_EQ(back.getHeight(), height);
	worst = 1.0;
	for(uint32_t y = 0; y < height; y++) {
		for(uint32_t x = 0; x < width; x++) {
			double d[3];
			panorama_direction(x, y, width, height, d);
			const float *v = get_vector(back, Slice(), x, y);
			double length = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
			worst = std::min(worst, (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / length);
		}
	}
	EXPECT_GT(worst, 0.999);
	EXPECT_GT(get_vector(back, Slice(), 17, 0)[2], 0.99f);
	EXPECT_LT(get_vector(back, Slice(), 90, height - 1)[2], -0.99f);
}

TEST(ImageTypeTest, PanoramaRoundTripAndPools) {
	// a smooth 8-bit panorama survives panorama -> cube -> panorama
	const uint32_t width = 256, height = 128;
	Image panorama(Image::Type2D, FormatRGBAu8n, Size(width, height, 1), 2, Image::FlagNone);
	for(uint32_t l = 0; l < 2; l++) {
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				double d[3];
				panorama_direction(x, y, width, height, d);
				uint8_t *texel = panorama.getData(Origin(x, y), Slice(Layer(l)));
				for(uint32_t c = 0; c < 3; c++) texel[c] = (uint8_t)(127.5 + 127.0 * std::sin(2.0 * d[c] + c + l));
				texel[3] = 255;
			}
		}
	}
	Image cube = panorama.toType(Image::TypeCube);
	ASSERT_EQ(cube.getWidth(), 64u);
	ASSERT_EQ(cube.getLayers(), 2u);
	Image back = cube.toType(Image::Type2D, Image::FlagPanorama);
	ASSERT_EQ(back.getWidth(), width);
	ASSERT_EQ(back.getHeight(), height);
	double error = 0.0;
	for(size_t i = 0; i < back.getDataSize(); i++) {
		double e = (double)back.getData()[i] - panorama.getData()[i];
		error += e * e;
	}
	double psnr = 10.0 * std::log10(255.0 * 255.0 / (error / back.getDataSize()));
	EXPECT_GT(psnr, 35.0);

	// the same bits with a pool, and with a pool that has no workers
	Async async;
	ASSERT_TRUE(async.init(4, 1048576));
	EXPECT_EQ(panorama.toType(Image::TypeCube, &async).compare(cube), 0);
	Async idle;
	LogLines log;
	EXPECT_EQ(panorama.toType(Image::TypeCube, &idle).compare(cube), 0);
	EXPECT_TRUE(log.lines.empty()) << log.text();
	async.shutdown();
}

TEST(ImageTypeTest, PanoramaFaceSizes) {
	struct Case { uint32_t width, height, size; };
	static const Case cases[] = {
		{ 1000, 1, 256 }, { 64, 7, 16 }, { 12, 5, 2 }, { 11, 5, 1 }, { 4, 1, 1 }, { 3, 1, 1 }, { 2, 2, 1 }, { 1, 1, 1 }, { 3, 5, 1 },
	};
	for(const Case &c : cases) {
		Image image(Image::Type2D, FormatRu8, Size(c.width, c.height, 1));
		memset(image.getData(), 200, image.getDataSize());
		Image cube = image.toType(Image::TypeCube);
		ASSERT_EQ(cube.getType(), Image::TypeCube) << c.width << "x" << c.height;
		EXPECT_EQ(cube.getWidth(), c.size) << c.width << "x" << c.height;
		EXPECT_EQ(cube.getData(Slice(Face(5)))[0], 200) << c.width << "x" << c.height;
	}
}

TEST(ImageTypeTest, RefusedInput) {
	Image image(Image::Type2D, FormatRGBAu8n, Size(8, 5, 1));
	Image volume(Image::Type3D, FormatRu8, Size(4, 4, 4));
	Image cube(Image::TypeCube, FormatRu8, Size(4, 4, 1));
	Image wide(Image::Type2D, FormatRGBAf64, Size(16, 8, 1));
	Image blocks(Image::Type2D, FormatBC1RGBu8n, Size(8, 8, 1));
	Image packed(Image::TypeCube, FormatRGBu10Au2n, Size(4, 4, 1));
	struct Case { Image result; const char *message; };
	LogLines log;
	const Case cases[] = {
		{ image.toType(Image::Type3D), "Image::toType(): can't convert 2D RGBAu8n 8x5 image to 3D\n" },
		{ image.toType(Image::TypeUnknown), "Image::toType(): can't convert 2D RGBAu8n 8x5 image to Unknown\n" },
		{ volume.toType(Image::TypeCube), "Image::toType(): can't convert 3D Ru8 4x4x4 image to Cube\n" },
		{ cube.toType(Image::Type3D), "Image::toType(): can't convert Cube Ru8 4x4 image to 3D\n" },
		{ wide.toType(Image::TypeCube), "Image::toType(): can't convert 2D RGBAf64 16x8 image to Cube\n" },
		{ blocks.toType(Image::TypeCube), "Image::toType(): can't convert 2D BC1RGBu8n 8x8 image to Cube\n" },
		{ packed.toType(Image::Type2D, Image::FlagPanorama), "Image::toType(): can't convert Cube RGBu10Au2n 4x4 image to 2D\n" },
	};
	std::vector<std::string> messages;
	for(const std::string &line : log.lines) {
		if(line.rfind("ImageSampler::", 0) != 0) messages.push_back(line);
	}
	ASSERT_EQ(messages.size(), sizeof(cases) / sizeof(cases[0])) << log.text();
	for(size_t i = 0; i < messages.size(); i++) {
		EXPECT_FALSE(cases[i].result.isLoaded()) << i;
		EXPECT_EQ(messages[i], cases[i].message);
	}
	EXPECT_EQ(log.text().find("ImageSampler::create(): unknown RGBAf64 sampler format\n") != std::string::npos, true);
	EXPECT_EQ(log.text().find("ImageSampler::create(): can't access to BC1RGBu8n pixels\n") != std::string::npos, true);

	// a vertical cross of block texels can't turn its cells: those faces stay zero and are reported
	log.lines.clear();
	Image cross(Image::Type2D, FormatBC1RGBu8n, Size(12, 16, 1));
	memset(cross.getData(), 0x5a, cross.getDataSize());
	Image faces = cross.toType(Image::TypeCube);
	ASSERT_EQ(faces.getType(), Image::TypeCube);
	EXPECT_EQ(faces.getData(Slice(Face(0)))[0], 0x5a);
	EXPECT_EQ(faces.getData(Slice(Face(1)))[0], 0);
	size_t reported = 0;
	for(const std::string &line : log.lines) reported += (line == "Image::toType(): can't convert 2D BC1RGBu8n 12x16 to Cube\n");
	EXPECT_EQ(reported, 3u);
	// no data, no message
	log.lines.clear();
	EXPECT_FALSE(Image().toType(Image::TypeCube).isLoaded());
	EXPECT_TRUE(log.lines.empty());
}
