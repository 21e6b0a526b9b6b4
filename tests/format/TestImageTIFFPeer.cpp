// SGI log luminance and colour: files written by libtiff (directly, and by
// tiffcp -c sgilog from floating-point samples) load within 1e-3 of
// libtiff's own floating-point decoding (CIE XYZ, taken to RGB by the
// loader's matrix), and the same strips in a big-endian file load alike.
// libtiff is linked when pkg-config finds it.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <format/stream/PelkImageTIFF.h>

#include "TestImageTIFFBuilder.h"

#ifdef NORVANE_TEST_LIBTIFF
	#include <tiffio.h>
#endif

using namespace Pelk;

namespace {

#ifdef NORVANE_TEST_LIBTIFF

	// Neither dimension is a round number: 11 rows in strips of 4 make 3 strips, the last holding
	// only 3 rows, so a short final strip is covered too.
	constexpr uint32_t Width = 37, Height = 11, RowsPerStrip = 4;

	// writes float samples (Y, or X Y Z) as little-endian SGI log data; reads
	// them back as floats, and the raw strips into strips; with tiffcp the
	// samples are written uncompressed and tiffcp -c sgilog makes the log file
	std::vector<float> write_log(const std::string &path, uint32_t samples, const std::vector<float> &values, std::vector<std::vector<uint8_t>> &strips, bool tiffcp) {
		std::vector<float> ret;
		std::string written = (tiffcp) ? path + ".float.tif" : path;
		TIFF *tiff = TIFFOpen(written.c_str(), "wl");
		if(tiff == nullptr) return ret;
		TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, Width);
		TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, Height);
		TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
		TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
		TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
		TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
		// The three channels hold X Y Z here as well; PHOTOMETRIC_RGB only labels them in the
		// intermediate file.
		if(tiffcp) TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, (samples == 1) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
		else {
			TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, (samples == 1) ? PHOTOMETRIC_LOGL : PHOTOMETRIC_LOGLUV);
			TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
			// This pseudo-tag belongs to the SGI log codec, so it can be set only after the
			// compression has been chosen.
			TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
		}
		TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
		for(uint32_t y = 0; y < Height; y++) {
			// TIFFWriteScanline takes a non-const buffer, so each row is copied out of the const
			// values.
			std::vector<float> row(values.begin() + (size_t)y * Width * samples, values.begin() + (size_t)(y + 1) * Width * samples);
			if(TIFFWriteScanline(tiff, row.data(), y, 0) < 0) ADD_FAILURE() << "can't write " << path;
		}
		// Closing writes out the last strip and the directory, so it has to come before tiffcp or
		// the second TIFFOpen reads the file.
		TIFFClose(tiff);
		if(tiffcp) {
			int status = 0;
			NorvaneTest::commandOutput("tiffcp -c sgilog -r " + std::to_string(RowsPerStrip) + " " + written + " " + path + " 2>&1", &status);
			if(status != 0) return ret;
		}

		tiff = TIFFOpen(path.c_str(), "r");
		if(tiff == nullptr) return ret;
		uint16_t compression = 0;
		TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
		EXPECT_EQ(compression, COMPRESSION_SGILOG) << path;
		// The data format isn't stored in the file, so it is requested again to make
		// TIFFReadScanline deliver the floats that ret is sized for.
		TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
		ret.resize((size_t)Width * Height * samples);
		for(uint32_t y = 0; y < Height; y++) {
			if(TIFFReadScanline(tiff, ret.data() + (size_t)y * Width * samples, y, 0) < 0) ADD_FAILURE() << "can't read " << path;
		}
		for(uint32_t i = 0; i < TIFFNumberOfStrips(tiff); i++) {
			std::vector<uint8_t> strip(TIFFGetStrileByteCount(tiff, i));
			// A raw read returns the strip still compressed, which lets make_big_endian reuse the
			// bytes unchanged.
			if(TIFFReadRawStrip(tiff, i, strip.data(), (tmsize_t)strip.size()) != (tmsize_t)strip.size()) ADD_FAILURE() << "can't read strip " << i;
			strips.push_back(strip);
		}
		TIFFClose(tiff);
		return ret;
	}

	// the same strips in a big-endian file
	std::vector<uint8_t> make_big_endian(uint32_t samples, const std::vector<std::vector<uint8_t>> &strips) {
		TiffBuilder::Block block(true);
		TiffBuilder::Entry offsets { 273, 4, (uint32_t)strips.size(), {} };
		TiffBuilder::Entry sizes { 279, 4, (uint32_t)strips.size(), {} };
		for(const std::vector<uint8_t> &strip : strips) {
			// The offset is taken before the strip is appended, so it points at the strip's first
			// byte; each later offset grows by the sizes of the strips before it.
			for(uint8_t byte : block.encode32({ (uint32_t)block.bytes.size() })) offsets.data.push_back(byte);
			for(uint8_t byte : block.encode32({ (uint32_t)strip.size() })) sizes.data.push_back(byte);
			block.bytes.insert(block.bytes.end(), strip.begin(), strip.end());
		}
		TiffBuilder::Entry bits = (samples == 1) ? block.shorts(258, { 16 }) : block.shorts(258, { 16, 16, 16 });
		// The directory is built last, once the offsets and sizes are complete. Its entries run in
		// ascending tag order, 256 to 279, as TIFF requires.
		block.setFirst(block.directory({ block.longs(256, { Width }), block.longs(257, { Height }), bits, block.shorts(259, { 34676 }),
			block.shorts(262, { (samples == 1) ? 32844u : 32845u }), offsets, block.shorts(277, { samples }), block.shorts(278, { RowsPerStrip }), sizes }));
		return block.bytes;
	}

	TEST(ImageTIFFPeerLog, AgainstLibtiff) {
		TempDirectory::Directory directory;
		// The fixed seed repeats the same samples from run to run, so a failing pixel can be
		// reproduced.
		std::mt19937 random(17);
		std::uniform_real_distribution<float> luminance(0.001f, 50.0f);
		std::uniform_real_distribution<float> chroma(0.7f, 1.3f);
		for(uint32_t samples : { 1u, 3u }) {
			std::vector<float> values;
			for(uint32_t i = 0; i < Width * Height; i++) {
				float y = luminance(random);
				if(samples == 1) values.push_back(y);
				else {
					values.push_back(y * chroma(random));
					values.push_back(y);
					values.push_back(y * chroma(random));
				}
			}
			for(bool tiffcp : { false, true }) {
				std::string name = std::string((samples == 1) ? "logl" : "logluv") + ((tiffcp) ? "-tiffcp" : "");
				std::string path = directory.path((name + ".tif").c_str());
				std::vector<std::vector<uint8_t>> strips;
				std::vector<float> expected = write_log(path, samples, values, strips, tiffcp);
				// Stops here if write_log gave up early, since the loops below index expected
				// without checking.
				ASSERT_EQ(expected.size(), values.size()) << name;
				std::vector<uint8_t> big_bytes = make_big_endian(samples, strips);
				std::string big_path = directory.path((name + "-big.tif").c_str());
				ASSERT_TRUE(NorvaneTest::writeFile(big_path, std::string((const char*)big_bytes.data(), big_bytes.size())));
				Image big;
				ASSERT_TRUE(big.load(big_path.c_str())) << name;
				Image image;
				ASSERT_TRUE(image.load(path.c_str())) << name;
				ASSERT_EQ(image.getFormat(), (samples == 1) ? FormatRf32 : FormatRGBf32) << name;
				// Equal sizes must be established first, because memcmp reads that many bytes from
				// both images.
				ASSERT_EQ(image.getDataSize(), big.getDataSize()) << name;
				EXPECT_EQ(memcmp(image.getData(), big.getData(), image.getDataSize()), 0) << name;
				const float *data = (const float*)image.getData();
				for(uint32_t i = 0; i < Width * Height; i++) {
					if(samples == 1) {
						// The tolerance is relative: a luminance of 10 may be off by about 0.01.
						// The tiny constant keeps it above zero for an expected value of 0.
						ASSERT_NEAR(data[i], expected[i], 1e-3 * std::fabs(expected[i]) + 1e-12) << name << " pixel " << i;
						continue;
					}
					const float *xyz = &expected[i * 3];
					// Each matrix row sums to 1, so X = Y = Z = 1 gives RGB 1, 1, 1.
					float rgb[3] = {
						2.690f * xyz[0] - 1.276f * xyz[1] - 0.414f * xyz[2],
						-1.022f * xyz[0] + 1.978f * xyz[1] + 0.044f * xyz[2],
						0.061f * xyz[0] - 0.224f * xyz[1] + 1.163f * xyz[2],
					};
					// relative to the pixel's brightness: a component near 0 is a difference of larger ones
					float scale = std::fmax(std::fmax(std::fabs(rgb[0]), std::fabs(rgb[1])), std::fmax(std::fabs(rgb[2]), xyz[1]));
					// Since scale is at least Y, a pixel with Y = 20 allows an error of at least
					// 0.02 in each component, even one close to 0.
					for(uint32_t k = 0; k < 3; k++) ASSERT_NEAR(data[i * 3 + k], rgb[k], 1e-3 * scale) << name << " pixel " << i << " component " << k;
				}
			}
		}
	}

#else

	// Keeps the same test name, so a build without libtiff reports the test as skipped instead of
	// lacking it.
	TEST(ImageTIFFPeerLog, AgainstLibtiff) {
		GTEST_SKIP() << "libtiff was not found";
	}

#endif

} // namespace
