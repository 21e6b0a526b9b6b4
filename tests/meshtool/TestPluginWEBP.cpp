// WebP plug-in stream: cwebp's lossless and lossy files, the save refusals,
// and lossy saves checked by dwebp and ImageMagick's PSNR.
#if MESHTOOL_WEBP

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/NorvaneBlob.h>
#include <core/NorvaneFile.h>
#include <format/NorvaneImage.h>

#include "Plugins.h"

using namespace Norvane;
using NorvaneTest::LogLines;

namespace {

	std::string fixture(const char *name) {
		return NorvaneTest::sourcePath((std::string("tests/meshtool/fixtures/") + name).c_str());
	}

	using NorvaneTest::readFile;

	// a smooth 64x48 picture with detail a lossy coder has to spend bits on
	Image makePicture() {
		Image image;
		// Three bytes a pixel, but rows are addressed by the stride, since a row may be longer
		// than 64 * 3 bytes.
		image.create2D(FormatRGBu8n, 64, 48);
		uint8_t *data = image.getData();
		size_t stride = image.getStride(0);
		for(uint32_t y = 0; y < 48; y++) {
			for(uint32_t x = 0; x < 64; x++) {
				uint8_t *p = data + y * stride + x * 3;
				// The ranges are chosen so that no cast wraps: red ends at 63 * 4 = 252, green at
				// 47 * 5 = 235, and blue stays between 28 and 228. A wrap would put a hard edge
				// into the picture and lower the PSNR measured below.
				p[0] = (uint8_t)(x * 4);
				p[1] = (uint8_t)(y * 5);
				p[2] = (uint8_t)(128.0 + 100.0 * std::sin(x * 0.2) * std::cos(y * 0.15));
			}
		}
		return image;
	}

	// Calls the plug-in itself, so the quality arrives exactly as given, 0 included.
	std::vector<uint8_t> save(const Image &image, uint32_t quality) {
		Blob blob;
		EXPECT_TRUE(MeshTool::plugin_webp.save(blob, image, Image::FlagNone, quality));
		return std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize());
	}

	// The shell's command -v prints something for a program it finds and nothing otherwise, so the
	// output is tested and the exit status is not needed.
	bool have(const char *program) {
		return !NorvaneTest::commandOutput(std::string("command -v ") + program).empty();
	}

} // namespace

TEST(PluginWEBP, Registered) {
	EXPECT_TRUE(ImageStream::check(String("webp")));
	EXPECT_TRUE(ImageStream::check(String(), 0x46464952u));
}

// exact pixels against the PNG the lossless file was made from
TEST(PluginWEBP, LosslessAlpha) {
	Image webp, png;
	ASSERT_TRUE(webp.load(fixture("alpha.webp").c_str()));
	ASSERT_TRUE(png.load(fixture("alpha.png").c_str()));
	EXPECT_EQ(webp.getFormat(), FormatRGBAu8n);
	ASSERT_EQ(webp.getWidth(), 4u);
	ASSERT_EQ(webp.getHeight(), 3u);
	ASSERT_EQ(png.getFormat(), FormatRGBAu8n);
	for(uint32_t y = 0; y < 3; y++) {
		// 16 bytes are the four RGBA pixels of a row. Going row by row lets the two images have
		// different strides and leaves any padding out of the comparison.
		EXPECT_EQ(memcmp(webp.getData() + y * webp.getStride(0), png.getData() + y * png.getStride(0), 16), 0) << "row " << y;
	}
	// The last pixel, x = 3 in row 2. Its fixed values catch what the comparison can't: both
	// loaders being wrong in the same way. The alpha is 255 - 150 - 40 = 65, so it is neither
	// opaque nor empty.
	const uint8_t *last = webp.getData() + 2 * webp.getStride(0) + 12;
	EXPECT_EQ(last[0], 180);
	EXPECT_EQ(last[3], 255 - 150 - 40);
}

// no quality given is the default 75, not the worst
TEST(PluginWEBP, QualityZeroIsTheDefault) {
	Image image = makePicture();
	// The third save gives the first comparison its meaning: if quality had no effect, 0 and 75
	// would match as well.
	std::vector<uint8_t> given = save(image, 0), preset = save(image, 75), worst = save(image, 1);
	EXPECT_EQ(given, preset);
	EXPECT_NE(given, worst);
}

TEST(PluginWEBP, InfoWithoutPixels) {
	Image image;
	ASSERT_TRUE(image.info(fixture("plain640.webp").c_str()));
	EXPECT_EQ(image.getType(), Image::Type2D);
	EXPECT_EQ(image.getFormat(), FormatRGBu8n);
	EXPECT_EQ(image.getWidth(), 640u);
	EXPECT_EQ(image.getHeight(), 480u);
	// Size and format come from the header; no pixel memory may be made for them.
	EXPECT_FALSE(image.isAllocated());
}

// the image starts after other bytes of the stream
TEST(PluginWEBP, StreamNotAtStart) {
	// Filler before the image, so a loader that starts at the beginning of the stream and not at
	// its current position finds no header.
	std::vector<uint8_t> bytes(13, 0x5a);
	std::vector<uint8_t> file = readFile(fixture("alpha.webp"));
	bytes.insert(bytes.end(), file.begin(), file.end());
	// The same bytes are read once from memory and once from a file, with the position at 13 both
	// times.
	for(bool memory : { true, false }) {
		Blob blob(bytes.data(), bytes.size());
		blob.seek(13);
		Image image;
		if(memory) {
			ASSERT_TRUE(MeshTool::plugin_webp.load(blob, image, Image::FlagNone, 0, nullptr));
		} else {
			// a file stream has no memory of its own
			TempDirectory::Directory directory;
			// The directory is declared before the stream, so the stream is destroyed first and
			// the file is closed by the time its directory goes.
			std::string name = directory.write("inside.bin", bytes);
			File stream;
			ASSERT_TRUE(stream.open(name.c_str(), "rb"));
			ASSERT_TRUE(stream.seek(13));
			ASSERT_TRUE(MeshTool::plugin_webp.load(stream, image, Image::FlagNone, 0, nullptr));
		}
		EXPECT_EQ(image.getWidth(), 4u);
		EXPECT_EQ(image.getData()[0], 0);
	}
}

TEST(PluginWEBP, BrokenInput) {
	std::vector<uint8_t> file = readFile(fixture("alpha.webp"));
	// Keeps size() - 10 from wrapping and well above the 20 bytes of the case before it, so that
	// the last case still has a full header and fails in the decoder.
	ASSERT_GT(file.size(), 40u);
	struct Case {
		size_t size;
		const char *error;
	};
	// no bytes are an invalid parameter (2); a header cut short is not enough
	// data (7) for the features, a body cut short for the decoder
	const Case cases[] = {
		{ 0, "ImageStreamWEBP::load(): can't get features 2\n" },
		{ 8, "ImageStreamWEBP::load(): can't get features 7\n" },
		{ 20, "ImageStreamWEBP::load(): can't get features 7\n" },
		{ file.size() - 10, "ImageStreamWEBP::load(): can't decode image 7\n" },
	};
	for(const Case &c : cases) {
		Blob blob(file.data(), c.size);
		LogLines log;
		Image image;
		EXPECT_FALSE(MeshTool::plugin_webp.load(blob, image, Image::FlagNone, 0, nullptr)) << c.size;
		EXPECT_EQ(log.text(), c.error) << c.size;
	}
}

TEST(PluginWEBP, SaveRefused) {
	struct Case {
		Image image;
		const char *error;
	};
	// Each image departs in one respect from a plain 2D RGBAu8n image: its format, its type or its
	// four layers. The quality below is a valid one, so the image is the only reason to refuse.
	Case cases[] = {
		{ Image(Image::Type2D, FormatRGBAu8ns, Size(4, 4)), "ImageStreamWEBP::save(): can't save RGBAu8ns image\n" },
		{ Image(Image::TypeCube, FormatRGBAu8n, Size(4, 4)), "ImageStreamWEBP::save(): can't save Cube image\n" },
		{ Image(Image::Type2D, FormatRGBAu8n, Size(4, 4), 4), "ImageStreamWEBP::save(): can't save 2D array image\n" },
	};
	for(Case &c : cases) {
		LogLines log;
		Blob blob;
		EXPECT_FALSE(MeshTool::plugin_webp.save(blob, c.image, Image::FlagNone, 75));
		EXPECT_EQ(log.text(), c.error);
	}
}

// lossy round trip through our loader, with and without alpha
TEST(PluginWEBP, SaveLoads) {
	Image image = makePicture();
	std::vector<uint8_t> bytes = save(image, 90);
	Blob blob(bytes.data(), bytes.size());
	Image again;
	// Only the bytes are given, without a name, so the loader has to recognise the format from
	// them.
	ASSERT_TRUE(again.load(blob));
	EXPECT_EQ(again.getFormat(), FormatRGBu8n);
	EXPECT_EQ(again.getWidth(), 64u);
	// Lossy pixels are not exact, so a distance is checked. Red is 0 at x = 0, which means decoded
	// values from 0 to 8 pass.
	int32_t diff = (int32_t)again.getData()[0] - (int32_t)image.getData()[0];
	EXPECT_LE(std::abs(diff), 8);

	Image alpha(Image::Type2D, FormatRGBAu8, Size(8, 8));
	// Fills the alpha with 0x80 too, so the picture really is translucent and the file needs an
	// alpha channel. Loading into the same image then has to replace the RGB format left by the
	// first load.
	memset(alpha.getData(), 0x80, alpha.getDataSize());
	bytes = save(alpha, 75);
	Blob alpha_blob(bytes.data(), bytes.size());
	ASSERT_TRUE(again.load(alpha_blob));
	EXPECT_EQ(again.getFormat(), FormatRGBAu8n);
}

// quality 95 reaches the encoder: another output, decoded above 35 dB by the peers
TEST(PluginWEBP, QualityPeer) {
	Image image = makePicture();
	std::vector<uint8_t> q95 = save(image, 95);
	std::vector<uint8_t> q75 = save(image, 75);
	EXPECT_NE(q95, q75);
	// These checks on our own output come before the skip, so they run on machines without the
	// tools as well.
	EXPECT_GT(q95.size(), q75.size());
	if(!have("dwebp") || !have("compare")) GTEST_SKIP() << "no dwebp or compare";
	TempDirectory::Directory directory;
	std::string source = directory.path("source.png");
	// The reference is a PNG, which is lossless, so the measured error comes from the WebP coding
	// alone.
	ASSERT_TRUE(image.save(source.c_str()));
	std::string webp = directory.write("q95.webp", q95);
	std::string decoded = directory.path("q95.png");
	int status = 0;
	NorvaneTest::commandOutput("dwebp -quiet '" + webp + "' -o '" + decoded + "'", &status);
	ASSERT_EQ(status, 0);
	// compare writes the metric to stderr, hence the redirection, and null: drops its difference
	// image. Its exit status is not read, because it is non-zero for images that merely differ.
	std::string psnr = NorvaneTest::commandOutput("compare -metric PSNR '" + source + "' '" + decoded + "' null: 2>&1");
	// stod() takes the leading number and ignores what follows it; it throws when the output
	// doesn't start with one, such as an error message.
	EXPECT_GT(std::stod(psnr), 35.0) << psnr;
}

#endif
