// A height tile written by gdal_translate's SRTMHGT driver (1201 x 1201
// big-endian heights, from raw little-endian samples) loads with the heights
// it was given, the void value and the extremes included.
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <foundation/PelkImage.h>

#include "TestImagePeer.h"

using namespace Pelk;

TEST(ImageHGTPeer, GdalTileLoads) {
	REQUIRE_IMAGE_PEERS("gdal_translate");
	TempDirectory::Directory directory;
	constexpr uint32_t Side = 1201;
	std::vector<int16_t> heights((size_t)Side * Side);
	for(uint32_t y = 0; y < Side; y++) {
		for(uint32_t x = 0; x < Side; x++) heights[(size_t)y * Side + x] = (int16_t)((x * 7 + y * 13) % 9000 - 500);
	}
	heights[0] = -32768;
	heights[1] = 32767;
	heights[(size_t)Side * Side - 1] = 8848;
	std::vector<uint8_t> raw(heights.size() * 2);
	for(size_t i = 0; i < heights.size(); i++) {
		raw[2 * i] = (uint8_t)heights[i];
		raw[2 * i + 1] = (uint8_t)((uint16_t)heights[i] >> 8);
	}
	std::string source = directory.write("heights.raw", raw);
	std::string header = "ENVI\nsamples = 1201\nlines = 1201\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 2\ninterleave = bsq\nbyte order = 0\n";
	ASSERT_TRUE(NorvaneTest::writeFile(directory.path("heights.hdr"), header));
	// one degree of cells centred on the whole and half arc seconds of the tile
	std::string path = directory.path("N45E006.hgt");
	std::string output;
	ASSERT_EQ(ImagePeer::run("gdal_translate -q -of SRTMHGT -a_srs EPSG:4326 -a_ullr 5.99958333333333 46.0004166666667 7.00041666666667 44.9995833333333 '" + source + "' '" + path + "'", &output), 0) << output;
	ASSERT_EQ(StreamsTest::readFile(path).size(), raw.size());

	Image image;
	ASSERT_TRUE(image.load(path.c_str()));
	EXPECT_STREQ(image.getFormatName(), "Ri16n");
	EXPECT_EQ(image.getWidth(), Side);
	EXPECT_EQ(image.getHeight(), Side);
	ASSERT_EQ(image.getDataSize(), raw.size());
	std::vector<int16_t> loaded(heights.size());
	memcpy(loaded.data(), image.getData(), raw.size());
	EXPECT_EQ(loaded, heights);
}
