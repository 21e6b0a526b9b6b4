// JPEG stream: files of cjpeg's variants decode to djpeg's bytes, CMYK loads as
// four components, EXIF and GPS written by exiftool become metadata text with
// exiftool's values, saves decode in the peers at their quality, and refused
// or broken input gives its lines.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageJPEG.h>

#include "../core/StreamTest.h"
#include "../foundation/ImageTest.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using StreamTest::Bytes;

namespace {

	// Neither side is a multiple of 8, the side of a JPEG block: 61 = 7 * 8 + 5 and 45 = 5 * 8 +
	// 5, so the last column and the last row of blocks are partly filled. Halved colour planes
	// have to round up as well. SavesAtTheGivenQuality repeats both numbers as text in its Pillow
	// check, which must change with them.
	constexpr uint32_t Width = 61, Height = 45;

	// smooth colours with some detail, as photographs have
	Bytes source_pixels(uint32_t components) {
		Bytes ret;
		for(uint32_t y = 0; y < Height; y++) {
			for(uint32_t x = 0; x < Width; x++) {
				// Components are interleaved with no padding between rows, so the result can be
				// copied into an image or appended to a PNM header as it is. The sum wraps at 256.
				// At x = 1, y = 1, component 0 is 4 + 3 + 7 = 14 and component 1 is 4 + 6 + 20 =
				// 30.
				for(uint32_t c = 0; c < components; c++) ret.push_back((uint8_t)((x * 4 + y * (c + 1) * 3 + ((x * y * 7 + c * 13) % 23)) & 0xff));
			}
		}
		return ret;
	}

	// Three components give a 13 byte header followed by 61 * 45 * 3 = 8235 pixel bytes. A failed
	// write is noted with EXPECT, since ASSERT can't be used in a function that returns a value.
	// The path is returned in either case.
	std::string write_pnm(const TempDirectory::Directory &directory, const char *name, uint32_t components) {
		std::string text = std::string((components == 1) ? "P5" : "P6") + "\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
		Bytes pixels = source_pixels(components);
		text.append(pixels.begin(), pixels.end());
		EXPECT_TRUE(NorvaneTest::writeFile(directory.path(name), text));
		return directory.path(name);
	}

	// the pixels of a binary PNM file
	Bytes pnm_pixels(const std::string &text, uint32_t &components) {
		std::istringstream stream(text);
		std::string magic;
		uint32_t width = 0, height = 0, maxval = 0;
		stream >> magic >> width >> height >> maxval;
		// Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
		// general would also eat leading pixels of value 9, 10, 13 or 32 and shift the rest.
		stream.get();
		components = (magic == "P5") ? 1 : 3;
		size_t size = (size_t)width * height * components;
		size_t start = (size_t)stream.tellg();
		// Empty output of a failed tool leaves maxval at 0, and this is tested before start is
		// used, because tellg() gives -1 on a failed stream. Callers take an empty result as
		// failure.
		if(maxval != 255 || text.size() < start + size) return Bytes();
		return Bytes(text.begin() + start, text.begin() + start + size);
	}

	std::string run(const std::string &command, int *status = nullptr) { return NorvaneTest::commandOutput(command, status); }

	double mean_error(const Bytes &a, const Bytes &b) {
		// A size mismatch or empty input gives a huge error, so the EXPECT_LT checks of the
		// callers fail on it and nothing is read past the shorter buffer. For { 10, 20 } and { 12,
		// 20 } the result is 2 / 2 = 1.
		if(a.size() != b.size() || a.empty()) return 1e9;
		double sum = 0.0;
		for(size_t i = 0; i < a.size(); i++) sum += std::fabs((double)a[i] - (double)b[i]);
		return sum / (double)a.size();
	}

} // namespace

/*
 */
TEST(ImageJPEGTest, DecodesLikeDjpeg) {
	TempDirectory::Directory directory;
	std::string color = write_pnm(directory, "color.ppm", 3);
	const char *variants[] = { "", "-grayscale", "-sample 1x1", "-sample 2x1", "-sample 1x2", "-sample 2x2", "-restart 4", "-progressive", "-arithmetic" };
	for(const char *variant : variants) {
		// Each variant overwrites the same file, so the status check below is what keeps a failed
		// cjpeg from leaving the previous variant to be tested again.
		std::string path = directory.path("variant.jpg");
		int status = 0;
		run("cjpeg -quality 85 " + std::string(variant) + " -outfile " + path + " " + color, &status);
		ASSERT_EQ(status, 0) << variant;
		uint32_t components = 0;
		Bytes expected = pnm_pixels(run("djpeg -pnm " + path), components);
		ASSERT_FALSE(expected.empty()) << variant;

		Image info;
		ASSERT_TRUE(info.info(path.c_str())) << variant;
		// info() has to find the format without allocating pixels. The format it reports is
		// compared below with the one a full load gives.
		EXPECT_FALSE(info.isAllocated());
		Image image;
		LogLines log;
		ASSERT_TRUE(image.load(path.c_str())) << variant;
		EXPECT_TRUE(log.lines.empty()) << variant << ": " << log.text();
		EXPECT_STREQ(image.getFormatName(), (components == 1) ? "Ru8n" : "RGBu8n") << variant;
		EXPECT_STREQ(info.getFormatName(), image.getFormatName()) << variant;
		EXPECT_EQ(image.getWidth(), Width);
		EXPECT_EQ(image.getHeight(), Height);
		// The comparison is exact, with no tolerance for rounding, so the loader must upsample and
		// convert colours just as djpeg does for every sampling in the list.
		EXPECT_TRUE(ImageTest::bytes(image) == expected) << variant;
		EXPECT_TRUE(image.getMetaInfo().empty()) << variant;
	}
}

TEST(ImageJPEGTest, LoadsCMYKAsFourComponents) {
	TempDirectory::Directory directory;
	std::string color = write_pnm(directory, "color.ppm", 3);
	std::string path = directory.path("cmyk.jpg");
	int status = 0;
	run("convert " + color + " -colorspace CMYK " + path, &status);
	ASSERT_EQ(status, 0);
	Image image;
	ASSERT_TRUE(image.load(path.c_str()));
	EXPECT_EQ(image.getFormat(), FormatRGBAu8n);
	EXPECT_EQ(image.getWidth(), Width);
	// the peer's decoding of the same file, one byte per ink
	Bytes peer;
	// The raw output has no header, just 4 bytes per pixel: 61 * 45 * 4 = 10980. The size is
	// asserted before the comparison, so a failed command shows up there.
	std::string raw = run("convert " + path + " -depth 8 cmyk:-");
	peer.assign(raw.begin(), raw.end());
	ASSERT_EQ(peer.size(), image.getDataSize());
	// Adobe files store inverted inks, which readers undo differently
	Bytes inverted = ImageTest::bytes(image);
	for(uint8_t &value : inverted) value = (uint8_t)(255 - value);
	// Either polarity is accepted, but for the whole picture: one that is inverted in some
	// channels or rows matches neither buffer.
	EXPECT_TRUE(ImageTest::bytes(image) == peer || inverted == peer);
}

TEST(ImageJPEGTest, ReadsExifAndGpsAsMetadata) {
	TempDirectory::Directory directory;
	std::string color = write_pnm(directory, "color.ppm", 3);
	std::string path = directory.path("exif.jpg");
	int status = 0;
	run("cjpeg -outfile " + path + " " + color, &status);
	ASSERT_EQ(status, 0);
	// The single quotes keep the shell from acting on & and <. Both values need escaping in XML,
	// and an unescaped </a would also end the search in element() early.
	run("exiftool -q -overwrite_original '-Make=Norvane & Co' '-Model=</a' -ExposureTime=1/200 -FNumber=2.8 -ISO=400 "
		"-GPSLatitude=48.8566 -GPSLatitudeRef=N -GPSLongitude=2.3522 -GPSLongitudeRef=E -GPSAltitude=35 " + path, &status);
	ASSERT_EQ(status, 0);
	std::map<std::string, std::string> peer;
	std::istringstream lines(run("exiftool -n -s -Make -Model -ExposureTime -FNumber -ISO -GPSLatitude -GPSLongitude -GPSAltitude " + path));
	for(std::string line; std::getline(lines, line);) {
		size_t colon = line.find(" : ");
		if(colon == std::string::npos) continue;
		// A line looks like "Make : Norvane & Co" with padding before the colon. The key ends at
		// the first space, and the value starts 3 characters after the " : " separator begins.
		std::string key = line.substr(0, line.find(' '));
		peer[key] = line.substr(colon + 3);
	}
	// All eight requested tags must be there, since operator[] on the map would quietly make an
	// empty string for an absent one, and atof() turns that into 0.
	ASSERT_EQ(peer.size(), 8u);

	Image image;
	ASSERT_TRUE(image.load(path.c_str()));
	std::string meta = image.getMetaInfo().get();
	const char *head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n";
	ASSERT_EQ(meta.substr(0, strlen(head)), head) << meta;
	EXPECT_EQ(meta.substr(meta.size() - 8), "</meta>\n");
	// Returns the raw, still escaped text of the first element with this name. An absent element
	// gives "missing", which fails the string comparisons and reads as 0 in number().
	auto element = [&](const char *name) {
		std::string open = std::string("<") + name + ">";
		size_t begin = meta.find(open);
		if(begin == std::string::npos) return std::string("missing");
		begin += open.size();
		return meta.substr(begin, meta.find("</", begin) - begin);
	};
	auto number = [](const std::string &text) {
		// a rational as "n/d", several values as degrees, minutes, seconds
		size_t slash = text.find('/');
		if(slash != std::string::npos) return atof(text.substr(0, slash).c_str()) / atof(text.substr(slash + 1).c_str());
		std::istringstream stream(text);
		double value = 0.0, scale = 1.0, part = 0.0;
		// Each further value counts for a sixtieth of the one before it: 48 51 23.76 gives 48 + 51
		// / 60 + 23.76 / 3600 = 48.8566. A single value passes through unchanged.
		while(stream >> part) {
			value += part / scale;
			scale *= 60.0;
		}
		return value;
	};
	EXPECT_EQ(element("Make"), "Norvane &amp; Co");
	EXPECT_EQ(peer["Make"], "Norvane & Co");
	EXPECT_EQ(element("Model"), "&lt;/a");
	EXPECT_EQ(element("ExposureTime"), "1/200");
	EXPECT_NEAR(number(element("ExposureTime")), atof(peer["ExposureTime"].c_str()), 1e-9);
	EXPECT_NEAR(number(element("FNumber")), atof(peer["FNumber"].c_str()), 1e-9);
	// The same tag goes by a different name on each side, and its value is compared as text.
	EXPECT_EQ(element("ISOSpeedRatings"), peer["ISO"]);
	// The looser tolerance is for angles: 1e-4 degrees is 0.36 of a second, while the single
	// rationals above and below are held to 1e-9.
	EXPECT_NEAR(number(element("GPSLatitude")), atof(peer["GPSLatitude"].c_str()), 1e-4);
	EXPECT_NEAR(number(element("GPSLongitude")), atof(peer["GPSLongitude"].c_str()), 1e-4);
	EXPECT_NEAR(number(element("GPSAltitude")), atof(peer["GPSAltitude"].c_str()), 1e-9);
	// sub-directories are elements of their own, indented one tab further
	EXPECT_NE(meta.find("\n\t<exif>\n\t\t<ExposureTime>"), std::string::npos) << meta;
	EXPECT_NE(meta.find("\n\t<gps>\n"), std::string::npos) << meta;

	// an APP1 segment of another kind (XMP) is skipped
	std::string xmp = directory.path("xmp.jpg");
	run("cjpeg -outfile " + xmp + " " + color + " && exiftool -q -overwrite_original -XMP-dc:Title=Norvane " + xmp, &status);
	ASSERT_EQ(status, 0);
	// Proves that the XMP segment is really in the file. Without this the empty metadata below
	// would also be the result for a plain cjpeg file.
	ASSERT_NE(run("exiftool -s -Title " + xmp).find("Norvane"), std::string::npos);
	Image plain;
	ASSERT_TRUE(plain.load(xmp.c_str()));
	EXPECT_TRUE(plain.getMetaInfo().empty());
}

// quality 0 is the default 75, between 50 and 95
TEST(ImageJPEGTest, SavesAtTheGivenQuality) {
	TempDirectory::Directory directory;
	Bytes pixels = source_pixels(3);
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu8n, Width, Height));
	memcpy(image.getData(), pixels.data(), pixels.size());
	double last_error = 1e9;
	// Pairs of the quality passed to save() and the one expected in the file. They are ordered by
	// the second number, 5, 50, 75, 95, because the loop requires the error to fall strictly from
	// one entry to the next. The 0 therefore stands third.
	const std::pair<uint32_t, uint32_t> qualities[] = { { 5u, 5u }, { 50u, 50u }, { 0u, 75u }, { 95u, 95u } };
	for(auto [quality, written] : qualities) {
		std::string path = directory.path(("q" + std::to_string(quality) + ".jpg").c_str());
		ASSERT_TRUE(image.save(path.c_str(), Image::FlagNone, quality));
		int status = 0;
		EXPECT_EQ(run("identify -format %Q " + path, &status), std::to_string(written));
		uint32_t components = 0;
		Bytes decoded = pnm_pixels(run("djpeg -pnm " + path, &status), components);
		EXPECT_EQ(status, 0);
		EXPECT_EQ(components, 3u);
		EXPECT_EQ(run("/usr/bin/python3 -c \"from PIL import Image; i = Image.open('" + path + "'); print(i.mode, i.size)\""), "RGB (61, 45)\n");
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		// Checks the loader against djpeg on the library's own output, so the error measured below
		// holds for both decoders.
		EXPECT_TRUE(ImageTest::bytes(loaded) == decoded) << quality;
		double error = mean_error(decoded, pixels);
		EXPECT_LT(error, last_error) << quality;
		last_error = error;
	}
}

TEST(ImageJPEGTest, SavesOneTwoAndFourComponents) {
	struct Case {
		Format format;
		uint32_t components;
		Format loaded;
	};
	const Case cases[] = {
		{ FormatRu8, 1, FormatRu8n },
		{ FormatRGu8n, 2, FormatRGu8n },
		{ FormatRGBAu8, 4, FormatRGBAu8n },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create2D(test.format, Width, Height));
		Bytes pixels = source_pixels(test.components);
		memcpy(image.getData(), pixels.data(), pixels.size());
		Blob blob;
		ASSERT_TRUE(image_stream_jpeg.save(blob, image, Image::FlagNone, 95));
		// only the gray file carries JFIF: the others have no colour transform to announce
		EXPECT_EQ(blob.getData()[3] == 0xe0, test.components == 1) << getFormatName(test.format);
		// Saving moved the position to the end of the data, and the load has to start at the first
		// byte.
		blob.seek(0);
		Image loaded;
		ASSERT_TRUE(image_stream_jpeg.load(blob, loaded, Image::FlagNone, 0, nullptr));
		EXPECT_EQ(loaded.getFormat(), test.loaded);
		// a transform between the channels would move them far apart
		EXPECT_LT(mean_error(ImageTest::bytes(loaded), pixels), 3.0) << getFormatName(test.format);
	}
}

TEST(ImageJPEGTest, RefusesImagesItCannotWrite) {
	struct Case {
		Image::Type type;
		Format format;
		uint32_t layers;
		const char *error;
	};
	// Each case departs in one property from a one-layer 2D RGBu8n image, which can be saved: two
	// in the format, one in the type, one in the layers.
	const Case cases[] = {
		{ Image::Type2D, FormatRGBu8ns, 1, "ImageStreamJPEG::save(): can't save RGBu8ns image\n" },
		{ Image::Type2D, FormatRu16n, 1, "ImageStreamJPEG::save(): can't save Ru16n image\n" },
		{ Image::TypeCube, FormatRGBu8n, 1, "ImageStreamJPEG::save(): can't save Cube image\n" },
		{ Image::Type2D, FormatRGBu8n, 3, "ImageStreamJPEG::save(): can't save 2D array image\n" },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create(test.type, test.format, Size(8, 8, 1), test.layers));
		Blob blob;
		LogLines log;
		EXPECT_FALSE(image_stream_jpeg.save(blob, image, Image::FlagNone, 90));
		EXPECT_EQ(log.lines, std::vector<std::string>({ test.error }));
		// The refusal has to come before any output, so that the caller's stream is left
		// untouched.
		EXPECT_EQ(blob.getSize(), 0u);
	}
}

TEST(ImageJPEGTest, HandlesBrokenFiles) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu8n, Width, Height));
	ImageTest::fill(image, 7);
	Blob blob;
	ASSERT_TRUE(image_stream_jpeg.save(blob, image, Image::FlagNone, 90));
	Bytes bytes(blob.getData(), blob.getData() + blob.getSize());
	// an APP1 segment of a given length right after the start marker
	auto segment = [&](uint8_t low, uint8_t high) {
		Bytes ret = bytes;
		const uint8_t marker[] = { 0xff, 0xe1, high, low };
		ret.insert(ret.begin() + 2, marker, marker + sizeof(marker));
		return ret;
	};
	// The metadata pass runs before decoding and logs its own line, then load() adds a second.
	// Input that passes it, such as the empty stream, is refused later with libjpeg's message
	// instead.
	const std::vector<std::string> invalid = { "ImageStreamJPEG::read_meta_info(): invalid JPEG stream\n", "ImageStreamJPEG::load(): can't read meta info\n" };
	struct Case {
		const char *name;
		Bytes bytes;
		bool loads;
		std::vector<std::string> errors;
	};
	const Case cases[] = {
		{ "first byte", Bytes({ 0x00, 0xd8 }), false, invalid },
		{ "length 0", segment(0, 0), false, invalid },
		{ "length 1", segment(1, 0), false, invalid },
		{ "segment past the end", segment(0xff, 0xff), false, { "ImageStreamJPEG::load(): can't read meta info\n" } },
		{ "empty", Bytes(), false, { "ImageStreamJPEG::output_message(): Empty input file\n", "ImageStreamJPEG::load(): can't load image\n" } },
		{ "not a JPEG", Bytes({ 0xff, 0xd8, 0xff, 0xd9 }), false, { "ImageStreamJPEG::output_message(): JPEG datastream contains no image\n", "ImageStreamJPEG::load(): can't load image\n" } },
		{ "truncated", Bytes(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3), true, { "ImageStreamJPEG::output_message(): Premature end of JPEG file\n" } },
	};
	for(const Case &test : cases) {
		Blob stream(test.bytes.data(), test.bytes.size());
		Image loaded;
		// The truncated file loads and still has to log its line, so the capture is opened at the
		// warning level.
		LogLines log(Log::Warning);
		EXPECT_EQ(image_stream_jpeg.load(stream, loaded, Image::FlagNone, 0, nullptr), test.loads) << test.name;
		EXPECT_EQ(log.lines, test.errors) << test.name;
		EXPECT_EQ(loaded.isAllocated(), test.loads) << test.name;
	}
}

TEST(ImageJPEGTest, ReportsFailedWrites) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu8n, 128, 128));
	ImageTest::fill(image, 8);
	StreamTest::VectorStream stream;
	// The 128 x 128 picture has 49152 raw bytes, and at quality 100 its file needs more than this
	// room, so the stream fails during the save.
	stream.room = 9000;
	LogLines log;
	EXPECT_FALSE(image_stream_jpeg.save(stream, image, Image::FlagNone, 100));
	// The wording of the first line is left open, and the last must be the one from save().
	EXPECT_EQ(log.lines.size(), 2u);
	EXPECT_EQ(log.lines.back(), "ImageStreamJPEG::save(): can't save image\n");
}

TEST(ImageJPEGTest, LoadsOnThreadsAtOnce) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu8n, 96, 64));
	ImageTest::fill(image, 9);
	Blob blob;
	ASSERT_TRUE(image_stream_jpeg.save(blob, image, Image::FlagNone, 80));
	Bytes bytes(blob.getData(), blob.getData() + blob.getSize());
	Image reference;
	Blob first(bytes.data(), bytes.size());
	// The reference is decoded before the threads start. They are compared with it and not with
	// the source image, which JPEG doesn't restore exactly.
	ASSERT_TRUE(image_stream_jpeg.load(first, reference, Image::FlagNone, 0, nullptr));
	std::vector<int> results(8, 0);
	std::vector<std::thread> threads;
	for(uint32_t i = 0; i < results.size(); i++) {
		// The index is captured by value because the loop goes on changing i. Each thread adds to
		// its own int, and the vector isn't resized, so no lock is needed. The bytes are shared
		// for reading, while each load has its own Blob and thus its own read position.
		threads.emplace_back([&, i]() {
			for(uint32_t j = 0; j < 4; j++) {
				Blob stream(bytes.data(), bytes.size());
				Image loaded;
				results[i] += (image_stream_jpeg.load(stream, loaded, Image::FlagNone, 0, nullptr) && ImageTest::sameImages(reference, loaded));
			}
		});
	}
	for(std::thread &thread : threads) thread.join();
	// Four good loads on each of the 8 threads. The joins above make the counters readable here.
	EXPECT_EQ(results, std::vector<int>(8, 4));
}
