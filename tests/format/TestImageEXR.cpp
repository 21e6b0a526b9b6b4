// OpenEXR stream: the constant tables, the chunk encodings on hand-made
// chunks, the channel rules and refused headers on files built here, files of
// the OpenEXR tools and oiiotool compared with oiiotool's dump, and our saves
// checked by exrheader, exrinfo and oiiotool.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageEXR.h>
#include <math/PelkFloat.h>

#include "../core/StreamTest.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using Bytes = std::vector<uint8_t>;
using EXR = ImageStreamEXR;

namespace {

	/*
	 * Files built here: scan-line chunks of one line, stored raw
	 */
	struct TestChannel {
		std::string name;
		// A half takes two bytes a sample in build(); the other known formats take the size in
		// EXR::pixel_sizes.
		uint32_t format = EXR::FormatHalf;
		// The sampling goes into the channel list alone. build() still writes one sample for each
		// pixel, so a value other than 1 suits a header that is refused before its pixels are
		// read.
		uint32_t sampling_x = 1, sampling_y = 1;
	};

	// Lowest byte first whatever the host, so 0x01312f76 is written as 76 2f 31 01.
	void put_u32(Bytes &bytes, uint32_t value) {
		for(uint32_t i = 0; i < 4; i++) bytes.push_back((uint8_t)(value >> (8 * i)));
	}
	void put_u64(Bytes &bytes, uint64_t value) {
		for(uint32_t i = 0; i < 8; i++) bytes.push_back((uint8_t)(value >> (8 * i)));
	}
	// The zero byte is the only end mark of a name. An empty text is therefore a single zero,
	// which is how lists and headers are closed.
	void put_text(Bytes &bytes, const std::string &text) {
		bytes.insert(bytes.end(), text.begin(), text.end());
		bytes.push_back(0);
	}
	// The size counts the value alone, without the name, the type or the size field, so a reader
	// can step over an attribute it does not use.
	void put_attribute(Bytes &bytes, const std::string &name, const std::string &type, const Bytes &value) {
		put_text(bytes, name);
		put_text(bytes, type);
		put_u32(bytes, (uint32_t)value.size());
		bytes.insert(bytes.end(), value.begin(), value.end());
	}
	// Corners in the order left, top, right, bottom, the last two inclusive: a 4x3 image is 0 0 3
	// 2. Negative corners keep their two's complement bits through the cast.
	Bytes box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
		Bytes ret;
		for(int32_t v : { x0, y0, x1, y1 }) put_u32(ret, (uint32_t)v);
		return ret;
	}

	// the sample of a channel at a pixel: distinct bits per channel
	uint32_t sample(uint32_t channel, uint32_t x, uint32_t y) { return 0x3000 + channel * 0x400 + y * 32 + x; }

	// Builds a whole file in memory from a few settings, so that a test can change one of them and
	// look at what the loader says. The chunks follow width and height; window and chunk_count
	// change the header alone and may contradict them.
	struct TestFile {
		std::vector<TestChannel> channels;		// in name order
		uint32_t width = 4, height = 3;
		uint32_t compression = EXR::CompressionNone;
		std::vector<std::pair<std::string, std::pair<std::string, Bytes>>> extra;
		// 64 bits wide, so that a count such as 0x80000000 can be told from the −1 that leaves the
		// attribute out.
		int64_t chunk_count = -1;				// written as given when not -1
		Bytes window;							// data window when not empty

		// Writes the magic, the version, the attributes, the offset table and the chunks, in this
		// order. The table comes before the chunks it points at, so it is first written as zeros
		// and patched as each chunk begins.
		Bytes build() const {
			Bytes ret;
			put_u32(ret, EXR::Magic);
			// Version 2 with no flag bits: a single part of scan lines. Tests that need tiles set
			// the flag in the built bytes.
			put_u32(ret, 2);
			Bytes list;
			for(const TestChannel &c : channels) {
				put_text(list, c.name);
				put_u32(list, c.format);
				// Four bytes the format keeps for the linearity flag and its padding; the sampling
				// fields must start after them.
				put_u32(list, 0);
				put_u32(list, c.sampling_x);
				put_u32(list, c.sampling_y);
			}
			// An empty name ends the channel list. Without it a reader would take the next
			// attribute for a channel.
			list.push_back(0);
			put_attribute(ret, "channels", "chlist", list);
			put_attribute(ret, "compression", "compression", Bytes{ (uint8_t)compression });
			put_attribute(ret, "dataWindow", "box2i", (window.empty()) ? box(0, 0, (int32_t)width - 1, (int32_t)height - 1) : window);
			put_attribute(ret, "displayWindow", "box2i", box(0, 0, (int32_t)width - 1, (int32_t)height - 1));
			// Twelve bytes are the three floats of a v3f. Files holding this attribute are
			// expected to load, so a name the loader does not use must not stop it.
			put_attribute(ret, "unknown", "v3f", Bytes(12, 0));
			for(const auto &e : extra) put_attribute(ret, e.first, e.second.first, e.second.second);
			if(chunk_count >= 0) {
				Bytes count;
				put_u32(count, (uint32_t)chunk_count);
				put_attribute(ret, "chunkCount", "int", count);
			}
			// An empty attribute name ends the header, and the offset table starts at the very
			// next byte.
			ret.push_back(0);
			size_t table = ret.size();
			// One 8-byte entry for each line, as every chunk holds one line.
			for(uint32_t y = 0; y < height; y++) put_u64(ret, 0);
			for(uint32_t y = 0; y < height; y++) {
				// Offsets count from the start of the file and name the chunk's line number, not
				// its pixels, so this is taken before anything of the chunk is written.
				uint64_t offset = ret.size();
				// The address is taken anew for each line, because appending to the vector may
				// move its storage.
				memcpy(ret.data() + table + 8 * y, &offset, 8);
				put_u32(ret, y);
				Bytes line;
				// A line holds all samples of the first channel, then all of the second, and so
				// on; the pixels are not interleaved.
				for(uint32_t c = 0; c < channels.size(); c++) {
					for(uint32_t x = 0; x < width; x++) {
						// For channel 1 at x 2, y 1 this is 0x3000 + 0x400 + 32 + 2 = 0x3422.
						// Values stay distinct while images are at most 32 pixels wide and high,
						// so a swapped channel, row or column shows.
						uint32_t value = sample(c, x, y);
						// A format outside the table, as in the refused header test, is written
						// with two bytes a sample, which keeps the index inside pixel_sizes.
						for(uint32_t i = 0; i < ((channels[c].format < EXR::NumFormats) ? EXR::pixel_sizes[channels[c].format] : 2); i++) line.push_back((uint8_t)(value >> (8 * i)));
					}
				}
				// The size covers the pixel bytes alone. With the line number before it, each
				// chunk has 8 bytes ahead of its pixels, a figure the tests use to find the offset
				// table from the end of the file.
				put_u32(ret, (uint32_t)line.size());
				ret.insert(ret.end(), line.begin(), line.end());
			}
			return ret;
		}
	};

	// Runs the stream on bytes in memory, either for the header alone or for the whole image. The
	// result is passed on unchecked, since many callers expect a failure.
	bool load_bytes(const Bytes &bytes, Image &image, bool info = false) {
		Blob blob(bytes.data(), bytes.size());
		if(info) return image_stream_exr.info(blob, image, Image::FlagNone, 0, nullptr);
		return image_stream_exr.load(blob, image, Image::FlagNone, 0, nullptr);
	}

	// Gives the stored bits of one component, not its value, so that floats compare exactly and
	// formats of every component size up to four bytes share one path.
	uint32_t component(const Image &image, uint32_t x, uint32_t y, uint32_t c, uint32_t mipmap = 0, uint32_t face = 0, uint32_t layer = 0) {
		// For RGBAf16 this is 8 / 4 = 2 bytes.
		uint32_t size = image.getPixelSize() / image.getComponents();
		const uint8_t *p = image.getData(Origin(x, y, 0), Slice(face, 1, layer, 1, mipmap, 1)) + size * c;
		// Cleared first, as the copy fills just the low bytes of a component shorter than four
		// bytes on a little-endian host.
		uint32_t ret = 0;
		memcpy(&ret, p, size);
		return ret;
	}

	Bytes save_bytes(const Image &image, Image::Flags flags = Image::FlagNone) {
		Blob blob;
		// An expectation and not an assertion, because gtest's fatal assertions can't be used in a
		// function that returns a value. After a failed save the caller still gets whatever bytes
		// the blob holds.
		EXPECT_TRUE(image_stream_exr.save(blob, image, flags, 0));
		return Bytes(blob.getData(), blob.getData() + blob.getSize());
	}

	// a test image of distinct floats, halves or integers
	Image make_image(Image::Type type, Format format, uint32_t width, uint32_t height, uint32_t layers, bool mipmaps) {
		Image image;
		image.create(type, format, Size(width, height, 1), layers, (mipmaps) ? Image::FlagMipmaps : Image::FlagNone);
		uint8_t *data = image.getData();
		size_t size = image.getDataSize();
		uint32_t component_size = image.getPixelSize() / image.getComponents();
		// One running index over the whole data buffer, so that the pattern goes on from one
		// level, face or layer to the next instead of starting again.
		for(size_t i = 0; i < size / component_size; i++) {
			// Runs from 0.25 to 0.25 + 4092 / 256 = 16.234375 in steps of 1/256. The period 4093
			// is a prime, so rows of usual widths do not repeat each other. Halves from 8 upwards
			// have steps of 1/128, so neighbours may round to the same value there.
			float value = 0.25f + (float)(i % 4093) / 256.0f;
			if(component_size == 1) {
				data[i] = (uint8_t)i;
			} else if(component_size == 2) {
				float16_t h(value);
				memcpy(data + 2 * i, &h.bits, 2);
			} else if(isFloatFormat(format)) {
				memcpy(data + 4 * i, &value, 4);
			} else {
				// The odd multiplier gives a different value for each index below 2^32 and uses
				// all 32 bits, so a conversion through float on the way would lose bits and be
				// noticed.
				uint32_t u = (uint32_t)(i * 2654435761u);
				memcpy(data + 4 * i, &u, 4);
			}
		}
		return image;
	}

	/*
	 * Peers
	 */
	bool has_tool(const char *name) {
		// The shell's own lookup decides: command -v exits with 0 when the name can be run.
		int status = 0;
		NorvaneTest::commandOutput(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
		return (status == 0);
	}

	// For commands whose files matter and whose text does not: both output streams are dropped and
	// the exit status is the whole result.
	int run(const std::string &command) {
		int status = 0;
		NorvaneTest::commandOutput(command + " >/dev/null 2>&1", &status);
		return status;
	}

	// exrinfo -v's listing in short, in its order: the part count, then a line a
	// part with its name, channels, size and levels ("<single> R:half 16x96
	// mipmap cube 7x7"). Its exit status varies from run to run on one file: the
	// listing is what it read
	std::string exrinfo_parts(const std::string &listing) {
		// Lines are known by their exact beginning, indentation included, and any other line is
		// passed over. The order of the result is thus the order in which the tool prints the
		// parts, channels, size, levels and map type.
		std::string ret;
		std::istringstream lines(listing);
		for(std::string line; std::getline(lines, line);) {
			// The rest of the current line after the first place where the text occurs, or an
			// empty string when it does not occur.
			auto after = [&line](const char *text) {
				size_t pos = line.find(text);
				return (pos == std::string::npos) ? std::string() : line.substr(pos + strlen(text));
			};
			if(line.rfind(" parts: ", 0) == 0) ret += "parts " + after(": ");
			else if(line.rfind(" part ", 0) == 0) ret += "\n" + after(": ");
			else if(line.rfind("  dataWindow: ", 0) == 0) {
				// The size follows the closing bracket of the window; with its spaces removed,
				// "100 x 30" becomes "100x30".
				std::string size = after("] ");
				size.erase(std::remove(size.begin(), size.end(), ' '), size.end());
				ret += " " + size;
			} else if(line.rfind("   '", 0) == 0 && line.find("': ") != std::string::npos) {
				// The type is the first word after the quoted name, so the sampling that follows
				// it is cut off. The name itself starts at column 4, after three spaces and the
				// quote.
				std::string type = after("': ");
				ret += " " + line.substr(4, line.find("': ") - 4) + ":" + type.substr(0, type.find(' '));
			} else if(line.rfind("  tiles: ", 0) == 0) {
				// The level mode is the word in the first pair of parentheses on the line.
				std::string mode = after(" (");
				ret += " " + mode.substr(0, mode.find(')'));
			} else if(line.rfind("  tiled image has levels: x ", 0) == 0) {
				// From "x 7 y 7" the four words are read in turn, and the two numbers give "7x7".
				std::istringstream levels(after("levels: "));
				std::string x, width, y, height;
				levels >> x >> width >> y >> height;
				ret += " " + width + "x" + height;
			} else if(line.rfind("  envmap: envmap ", 0) == 0) ret += " " + after(": envmap ");
		}
		return ret;
	}

	using Dump = std::vector<std::vector<std::string>>;

	// oiiotool's dumps of the first part and level of each file, in one run:
	// the values of each pixel as printed
	std::vector<Dump> dump(const std::vector<std::string> &paths) {
		// One dump for each path, in the order of the paths, which is how callers find them. The
		// paths go to the shell unquoted and so must hold no spaces.
		std::vector<Dump> ret;
		std::string command = "oiiotool --dumpdata";
		for(const std::string &path : paths) command += " " + path;
		// scanned by hand: the dumps are megabytes of text
		std::string text = NorvaneTest::commandOutput(command);
		size_t begin = 0;
		while(begin < text.size()) {
			size_t end = text.find('\n', begin);
			if(end == std::string::npos) end = text.size();
			// This search is not held to the current line. A match at or past its end, or none at
			// all, is sorted out by the comparison with end below, npos being the largest value.
			size_t colon = text.find("):", begin);
			// The ten characters are four spaces, the word and one space. Lines that fail this are
			// either the line that names a file or other indented text.
			if(text.compare(begin, 10, "    Pixel ") != 0 || colon >= end) {
				// a file's line starts each dump
				if(end > begin && text[begin] != ' ') ret.emplace_back();
			} else if(!ret.empty()) {
				std::vector<std::string> pixel;
				size_t pos = colon + 2;
				while(pos < end) {
					while(pos < end && text[pos] == ' ') pos++;
					// Only the values ahead of a parenthesis are taken; what the tool prints
					// inside it is left out.
					if(pos == end || text[pos] == '(') break;
					size_t next = text.find(' ', pos);
					// The last value of a line has no space after it, so the search would run into
					// the next line; the end of this line bounds it.
					if(next == std::string::npos || next > end) next = end;
					pixel.emplace_back(text, pos, next - pos);
					pos = next;
				}
				ret.back().push_back(std::move(pixel));
			}
			begin = end + 1;
		}
		// A run that gave fewer dumps still yields one entry for each path. The added ones are
		// empty, and compare_dump() reports them as Maxu32 instead of a caller indexing past the
		// end.
		ret.resize(paths.size());
		return ret;
	}

	// our value of a component as oiiotool prints it
	std::string print(const Image &image, uint32_t x, uint32_t y, uint32_t c, uint32_t mipmap = 0, uint32_t layer = 0) {
		// Values are compared as text, so that neither side is parsed and rounded again; the
		// formats must therefore match the tool's own printing digit for digit.
		uint32_t face = 0;
		if(image.isCubeType()) {
			// A cube is stored in the file as six faces one above the other. With faces of 16
			// pixels, row 35 is face 35 / 16 = 2, row 35 % 16 = 3. The width of the asked level is
			// used, as the faces shrink with it.
			face = y / image.getWidth(mipmap);
			y %= image.getWidth(mipmap);
		}
		uint32_t bits = component(image, x, y, c, mipmap, face, layer);
		char buffer[64];
		if(isf16Format(image.getFormat())) snprintf(buffer, sizeof(buffer), "%.9f", (double)float16_t((uint16_t)bits).get());
		else if(isFloatFormat(image.getFormat())) {
			float f;
			memcpy(&f, &bits, 4);
			snprintf(buffer, sizeof(buffer), "%.9f", (double)f);
		} else snprintf(buffer, sizeof(buffer), "%u", bits);
		return buffer;
	}

	// a level of the image against the dump; the number of differing values
	uint32_t compare_dump(const Image &image, const Dump &values, uint32_t mipmap = 0, uint32_t layer = 0) {
		// Counts differing components; Maxu32 means that the shapes do not fit, so that a missing
		// or short dump can't pass for an equal one.
		uint32_t width = image.getWidth(mipmap);
		uint32_t rows = image.getHeight(mipmap) * ((image.isCubeType()) ? 6 : 1);
		// The dump has its own width, which may exceed the image's: 100 pixels halved three times
		// give 13 when rounded up and 12 when rounded down. Rows are stepped by the dump's width
		// and its extra columns are not compared.
		uint32_t dump_width = (uint32_t)(values.size() / rows);
		uint32_t ret = 0;
		if(rows == 0 || dump_width < width) return Maxu32;
		for(uint32_t y = 0; y < rows; y++) {
			for(uint32_t x = 0; x < width; x++) {
				const std::vector<std::string> &pixel = values[(size_t)y * dump_width + x];
				if(pixel.size() < image.getComponents()) return Maxu32;
				for(uint32_t c = 0; c < image.getComponents(); c++) {
					if(print(image, x, y, c, mipmap, layer) != pixel[c]) ret++;
				}
			}
		}
		return ret;
	}

	// the studio lights of blender-data, unpacked by the set-up script
	std::string studio_light(const char *name) { return NorvaneTest::sourcePath((std::string("build/fixtures/studiolights/") + name).c_str()); }

	// One file stands for the whole set: the others are not looked for here.
	bool has_studio_lights() {
		struct stat st;
		return (stat(studio_light("world/city.exr").c_str(), &st) == 0);
	}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they are
// written in, which has to be the test itself. With CI set a missing tool is a failure, and its
// return keeps the skip from being reached; elsewhere the test is skipped.
#define REQUIRE_PEERS(...) \
	do { \
		for(const char *tool : { __VA_ARGS__ }) { \
			if(!has_tool(tool)) { \
				if(getenv("CI")) { FAIL() << tool << " is missing"; } \
				GTEST_SKIP() << tool << " is missing"; \
			} \
		} \
	} while(0)

// A macro for the same reason as REQUIRE_PEERS: the return must leave the test.
#define REQUIRE_STUDIO_LIGHTS() \
	do { \
		if(!has_studio_lights()) { \
			if(getenv("CI")) { FAIL() << "blender-data studio lights are missing: run scripts/setup.sh"; } \
			GTEST_SKIP() << "blender-data studio lights are missing"; \
		} \
	} while(0)

} // namespace

/*
 * Tables
 */
TEST(ImageEXRTest, TablesHoldTheFormatValues) {
	const char *names[] = { "none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab" };
	const uint32_t heights[] = { 1, 1, 1, 16, 32, 16, 32, 32, 32, 256 };
	// The index is the compression number stored in files, so the order of the entries is tested
	// along with their values. Both arrays above must have an entry for each value below
	// NumCompressions.
	for(uint32_t i = 0; i < EXR::NumCompressions; i++) {
		EXPECT_STREQ(EXR::compression_names[i], names[i]);
		EXPECT_EQ(EXR::scanline_heights[i], heights[i]) << names[i];
	}
	EXPECT_EQ(EXR::pixel_sizes[EXR::FormatUInt], 4u);
	EXPECT_EQ(EXR::pixel_sizes[EXR::FormatHalf], 2u);
	EXPECT_EQ(EXR::pixel_sizes[EXR::FormatFloat], 4u);
	// Rows are one to four components, columns the pixel types in the numbering of the file:
	// unsigned integer, half, float.
	const char *formats[4][3] = { { "Ru32", "Rf16", "Rf32" }, { "RGu32", "RGf16", "RGf32" }, { "RGBu32", "RGBf16", "RGBf32" }, { "RGBAu32", "RGBAf16", "RGBAf32" } };
	for(uint32_t c = 0; c < 4; c++) {
		for(uint32_t t = 0; t < 3; t++) EXPECT_STREQ(getFormatName(EXR::channel_formats[c][t]), formats[c][t]);
	}
}

/*
 * Chunk encodings
 */
namespace {

	// The least header the chunk coders need here: a compression and the channel formats. No file
	// is parsed, so a test can join any chunk with any compression.
	EXR::Header chunk_header(uint32_t compression, std::initializer_list<std::pair<const char*, uint32_t>> channels) {
		EXR::Header ret;
		ret.compression = (uint8_t)compression;
		for(const auto &c : channels) {
			EXR::Channel channel;
			channel.format = c.second;
			ret.channels.append(String(c.first), channel);
		}
		return ret;
	}

	Array<uint8_t> array(const Bytes &bytes) {
		Array<uint8_t> ret;
		ret.append(bytes.data(), (uint32_t)bytes.size());
		return ret;
	}

	Bytes bytes(const Array<uint8_t> &array) { return Bytes(array.get(), array.get() + array.size()); }

	// the raw bytes of predicted and interleaved data, as the format defines them
	Bytes unpredict(Bytes t) {
		// Each byte is a difference from the one before, offset by 128. The sum uses the byte
		// already restored, so this must run upwards and before the halves are put together.
		for(size_t i = 1; i < t.size(); i++) t[i] = (uint8_t)(t[i - 1] + t[i] - 128);
		Bytes ret(t.size());
		// The even bytes fill the first half and the odd ones the second. For an odd size the
		// first half is one longer: 1001 bytes are 501 and 500.
		size_t half = (t.size() + 1) / 2;
		for(size_t i = 0; i < t.size(); i++) ret[i] = (i & 1) ? t[half + i / 2] : t[i / 2];
		return ret;
	}

	// The destination is sized before the call, and that size is the amount of data the chunk has
	// to give. The bytes are handed back after a failure too, so callers must look at the result
	// first.
	bool decode(const Bytes &chunk, Bytes &raw, const EXR::Header &header, uint32_t width, uint32_t height, size_t size) {
		Array<uint8_t> src = array(chunk), dest;
		dest.resize((uint32_t)size);
		bool ret = EXR::uncompress(dest, src, header, width, height);
		raw = bytes(dest);
		return ret;
	}

} // namespace

TEST(ImageEXRTest, RunLengthBlocksMatchTheirBytes) {
	// 127 equal bytes and one other: one run block and one literal block
	Bytes t(127, 0x41);
	t.push_back(0x42);
	Bytes raw = unpredict(t);
	EXR::Header header = chunk_header(EXR::CompressionRle, { { "R", EXR::FormatHalf } });

	Array<uint8_t> src = array(raw), dest;
	ASSERT_TRUE(EXR::compress(dest, src, header));
	// A count n from 0 upwards repeats the next byte n + 1 times and a negative one copies −n
	// bytes. 0x7E is 126, so 0x41 comes 127 times; 0xFF is −1, so the single 0x42 is copied.
	EXPECT_EQ(bytes(dest), (Bytes{ 0x7E, 0x41, 0xFF, 0x42 }));

	Bytes decoded;
	// 64 halves in one line are the 128 bytes that the two blocks add up to.
	ASSERT_TRUE(decode({ 0x7E, 0x41, 0xFF, 0x42 }, decoded, header, 64, 1, 128));
	EXPECT_EQ(decoded, raw);

	// blocks past the source or the destination
	LogLines log;
	// In turn: a run without its value, a literal block of 16 bytes with two there, two runs of
	// 128 for a destination of 128, and a run of 17 that leaves the destination unfilled.
	for(const Bytes &chunk : { Bytes{ 0x7E }, Bytes{ 0xF0, 1, 2 }, Bytes{ 0x7F, 0x41, 0x7F, 0x41 }, Bytes{ 0x10, 0x41 } }) {
		EXPECT_FALSE(decode(chunk, decoded, header, 64, 1, 128));
	}
	EXPECT_EQ(log.lines, std::vector<std::string>(4, "ImageStreamEXR::uncompress(): invalid run-length data\n"));
}

TEST(ImageEXRTest, EncodingsRoundTrip) {
	// smooth data with runs and noise, of odd length
	Bytes raw(1001);
	uint32_t seed = 7;
	for(size_t i = 0; i < raw.size(); i++) {
		seed = seed * 1103515245u + 12345u;
		// 300 equal bytes for the runs, a ramp that rises by one each three bytes and suits the
		// predictor, then 301 bytes of noise that have to be kept as literals.
		raw[i] = (i < 300) ? 0x10 : (i < 700) ? (uint8_t)(i / 3) : (uint8_t)(seed >> 24);
	}
	for(uint32_t compression : { EXR::CompressionNone, EXR::CompressionRle, EXR::CompressionZips, EXR::CompressionZip }) {
		EXR::Header header = chunk_header(compression, { { "R", EXR::FormatHalf } });
		Array<uint8_t> src = array(raw), dest;
		ASSERT_TRUE(EXR::compress(dest, src, header)) << compression;
		if(compression != EXR::CompressionNone) {
			EXPECT_LT(dest.size(), raw.size()) << compression;
		}
		Bytes decoded;
		// The buffer size sets the length here and not the width and the channel, as 1001 halves
		// would take 2002 bytes.
		ASSERT_TRUE(decode(bytes(dest), decoded, header, 1001, 1, raw.size())) << compression;
		EXPECT_EQ(decoded, raw) << compression;
	}

	// noise does not shrink and is stored raw; raw sized chunks are taken as raw
	Bytes noise(64);
	for(size_t i = 0; i < noise.size(); i++) {
		seed = seed * 1103515245u + 12345u;
		noise[i] = (uint8_t)(seed >> 24);
	}
	EXR::Header header = chunk_header(EXR::CompressionZip, { { "R", EXR::FormatHalf } });
	Array<uint8_t> src = array(noise), dest;
	ASSERT_TRUE(EXR::compress(dest, src, header));
	// Encoded noise would be larger than its 64 bytes. The chunk keeps the raw bytes instead, and
	// its size equal to the raw size is what tells a reader so.
	EXPECT_EQ(bytes(dest), noise);
	Bytes decoded;
	// The header says PIZ but the chunk is as long as the destination, so it is copied as it
	// stands and no PIZ data is looked for.
	ASSERT_TRUE(decode(noise, decoded, chunk_header(EXR::CompressionPiz, { { "R", EXR::FormatHalf } }), 32, 1, 64));
	EXPECT_EQ(decoded, noise);

	// deflate data that inflates short, or is not deflate data
	LogLines log;
	Array<uint8_t> small = array(Bytes(20, 0x80)), packed;
	ASSERT_TRUE(EXR::compress(packed, small, header));
	// The packed data holds 20 bytes and the destination asks for 128: a stream that is valid in
	// itself must fail when it does not fill the lines.
	EXPECT_FALSE(decode(bytes(packed), decoded, header, 64, 1, 128));
	EXPECT_FALSE(decode(Bytes(10, 0x55), decoded, header, 64, 1, 128));
	EXPECT_FALSE(decode(bytes(packed), decoded, chunk_header(EXR::CompressionPxr24, { { "R", EXR::FormatHalf } }), 64, 1, 128));
	// The assertion guards the indexing below. Of the second line only its presence is tested, not
	// its text.
	ASSERT_EQ(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0], "ImageStreamEXR::uncompress(): can't uncompress data -3\n");
	EXPECT_EQ(log.lines[2], "ImageStreamEXR::uncompress(): can't uncompress data -3\n");
}

namespace {

	// a PIZ chunk of a Huffman part: no bitmap (only the value 0)
	Bytes piz_chunk(const Bytes &huffman) {
		// The first two numbers are the first and last byte of the value bitmap, here 0x1FFF =
		// 8191 and 0. A first above the last means that no bitmap bytes follow, and the length of
		// the Huffman part comes next.
		Bytes ret = { 0xFF, 0x1F, 0x00, 0x00 };
		put_u32(ret, (uint32_t)huffman.size());
		ret.insert(ret.end(), huffman.begin(), huffman.end());
		return ret;
	}

	// Huffman part: symbols first to last, the code length bytes, the coded bits
	Bytes huffman(uint32_t first, uint32_t last, const Bytes &lengths, uint32_t bits, const Bytes &data) {
		// Five 32-bit numbers make a head of 20 bytes: first and last symbol, the table length,
		// the count of coded bits and a spare one. The table length is left at 0 and the chunks
		// still decode, as the lengths end with the last symbol.
		Bytes ret;
		put_u32(ret, first);
		put_u32(ret, last);
		put_u32(ret, 0);
		put_u32(ret, bits);
		put_u32(ret, 0);
		ret.insert(ret.end(), lengths.begin(), lengths.end());
		ret.insert(ret.end(), data.begin(), data.end());
		return ret;
	}

} // namespace

TEST(ImageEXRTest, PizChunksDecodeAndRefuseBadTables) {
	EXR::Header header = chunk_header(EXR::CompressionPiz, { { "Y", EXR::FormatHalf } });
	// symbol 0 and the run symbol 1, both of length 1 (codes 0 and 1):
	// the value 0, then the run code repeating it 63 times
	Bytes lengths = { 0x04, 0x10 };
	Bytes decoded;
	// The length bytes are 000001 000001 in 6-bit fields and four bits of padding. The ten data
	// bits are 0, then 1, then 00111111: the value once and 63 repeats, which fills the 8x8
	// halves, 64 values in 128 bytes.
	ASSERT_TRUE(decode(piz_chunk(huffman(0, 1, lengths, 10, { 0x4F, 0xC0 })), decoded, header, 8, 8, 128));
	EXPECT_EQ(decoded, Bytes(128, 0));

	struct Case {
		Bytes chunk;
		const char *message;
	};
	// The first bitmap ends at 0x2000 = 8192, past the last byte 8191; the second needs bytes 0 to
	// 16 and has one. Of the data bits, 0x8F begins with the run code, 0x7F 0xC0 asks for 255
	// repeats after one value, five bits of 0x48 leave three for an 8-bit count, and 0x48 0x00
	// gives 1 + 32 values.
	const Case cases[] = {
		{ { 0x00, 0x00, 0x00, 0x20 }, "ImageStreamEXR::uncompress(): invalid bitmap size\n" },
		{ { 0x00, 0x00, 0x10, 0x00, 0xFF }, "ImageStreamEXR::uncompress(): invalid bitmap size\n" },
		{ { 0xFF, 0x1F, 0x00, 0x00, 0x40, 0, 0, 0, 1, 2 }, "ImageStreamEXR::huffman_decode(): invalid table size\n" },
		{ piz_chunk(huffman(0, 70000, lengths, 10, { 0x4F, 0xC0 })), "ImageStreamEXR::huffman_decode(): invalid table size\n" },
		{ piz_chunk(huffman(0, 100, {}, 10, {})), "ImageStreamEXR::huffman_decode(): unexpected end of table\n" },
		// a zero run of 6 + 255 symbols beyond the last one
		{ piz_chunk(huffman(0, 1, { 0xFF, 0xFC }, 0, {})), "ImageStreamEXR::huffman_decode(): table too long\n" },
		{ piz_chunk(huffman(0, 1, lengths, 100, { 0x4F, 0xC0 })), "ImageStreamEXR::huffman_decode(): invalid bit count\n" },
		// three codes of length 1
		{ piz_chunk(huffman(0, 2, { 0x04, 0x10, 0x40 }, 0, { 0 })), "ImageStreamEXR::huffman_decode(): invalid table entry\n" },
		// the run code before any value
		{ piz_chunk(huffman(0, 1, lengths, 10, { 0x8F, 0xC0 })), "ImageStreamEXR::huffman_decode(): invalid code\n" },
		// a run beyond the 64 values, and a run count cut off
		{ piz_chunk(huffman(0, 1, lengths, 10, { 0x7F, 0xC0 })), "ImageStreamEXR::huffman_decode(): too much data\n" },
		{ piz_chunk(huffman(0, 1, lengths, 5, { 0x48 })), "ImageStreamEXR::huffman_decode(): unexpected end of data\n" },
		// 33 values of the 64
		{ piz_chunk(huffman(0, 1, lengths, 10, { 0x48, 0x00 })), "ImageStreamEXR::huffman_decode(): not enough data\n" },
	};
	for(const Case &c : cases) {
		// A new log for each case, so the comparison shows that a refusal writes exactly one line
		// and that nothing of the case before is left in it.
		LogLines log;
		EXPECT_FALSE(decode(c.chunk, decoded, header, 8, 8, 128)) << c.message;
		EXPECT_EQ(log.text(), c.message);
	}
}

namespace {

	// MSB-first bit writer of the Huffman part
	struct BitWriter {
		// Collects the code lengths and the coded data of the Huffman test. count is the number of
		// bits written, which the Huffman head needs, since the last byte may be partly padding.
		Bytes bytes;
		uint32_t count = 0;
		void put(uint64_t value, uint32_t bits) {
			// Goes from the highest of the given bits down to bit 0. Writing 1 in six bits twice
			// gives 0x04 0x10, the table bytes of the PIZ test above.
			for(uint32_t i = bits; i-- > 0; count++) {
				// A new byte starts as zero, so just the set bits are written and the unused end
				// of the last byte stays zero.
				if((count & 7) == 0) bytes.push_back(0);
				if((value >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> (count & 7));
			}
		}
	};

} // namespace

TEST(ImageEXRTest, HuffmanCodesOfEveryLengthDecode) {
	// a complete code of lengths 1, 2, ..., 21, 21 over symbols spread from 5
	// to 9000, the last one the run symbol: codes of the 12-bit table, of the
	// 14-bit table and longer ones share the stream with runs
	std::vector<uint32_t> symbols, lengths;
	for(uint32_t i = 0; i < 22; i++) {
		symbols.push_back(5 + i * 409 + i * i);
		// The shares 1/2 + 1/4 + ... + 1/2^21 with the last 1/2^21 once more add up to 1, so every
		// bit pattern leads to a symbol and none is left over.
		lengths.push_back((i < 21) ? i + 1 : 21);
	}
	uint32_t first = symbols.front(), last = symbols.back();
	// the format's canonical codes: the longest take the lowest values
	std::map<uint32_t, uint32_t> length_of;
	for(uint32_t i = 0; i < symbols.size(); i++) length_of[symbols[i]] = lengths[i];
	// Indexed by code length, of which 58 is the largest. It holds the number of codes of a length
	// at first, and the loop below turns that into the first code of the length.
	uint64_t starts[59] = {};
	for(uint32_t l : lengths) starts[l]++;
	uint64_t code = 0;
	// From the longest length to the shortest. Length 21 has two codes and starts at 0, so length
	// 20 starts at (0 + 2) >> 1 = 1; each shorter length has one code and starts at 1 as well,
	// down to the single bit 1 for the first symbol.
	for(int32_t l = 58; l > 0; l--) {
		uint64_t next = (code + starts[l]) >> 1;
		starts[l] = code;
		code = next;
	}
	std::map<uint32_t, uint64_t> code_of;
	// The map goes through the symbols in rising order, and equal lengths must be numbered in that
	// order: symbol 8585 gets code 0 of length 21 and the run symbol 9035 gets code 1.
	for(auto &it : length_of) code_of[it.first] = starts[it.second]++;

	// lengths with zero runs between the symbols: 63 and a count byte (6 to
	// 261 zeros), or 58 to 62 (1 to 5)
	BitWriter table;
	for(uint32_t i = 0; i < symbols.size(); i++) {
		if(i) {
			// Symbols 5 and 415 have 409 zeros between them: 63 with count byte 255 stands for
			// 261, then 63 with 142 for the other 148. Nothing is written ahead of the first
			// symbol, as the table begins with it.
			uint32_t zeros = symbols[i] - symbols[i - 1] - 1;
			for(; zeros >= 6; zeros -= std::min(zeros, 261u)) table.put(63, 6), table.put(std::min(zeros, 261u) - 6, 8);
			if(zeros) table.put(57 + zeros, 6);
		}
		table.put(lengths[i], 6);
	}

	BitWriter data;
	std::vector<uint16_t> expected;
	uint32_t state = 7;
	for(uint32_t n = 0; n < 3000; n++) {
		state = state * 1664525u + 1013904223u;
		// The remainder is taken by one less than the number of symbols, so the run symbol is
		// never picked as a value.
		uint32_t symbol = symbols[(state >> 8) % (symbols.size() - 1)];
		data.put(code_of[symbol], length_of[symbol]);
		expected.push_back((uint16_t)symbol);
		if((state >> 20) % 7 == 0) {
			// The count fills eight bits after the run code and repeats the value before it. A
			// count of 0 is possible and must add nothing.
			uint32_t count = (state >> 4) & 0xff;
			data.put(code_of[last], length_of[last]);
			data.put(count, 8);
			expected.insert(expected.end(), count, (uint16_t)symbol);
		}
	}
	// The bit count and not the byte count goes into the head, so the padding of the last byte is
	// not decoded as further codes.
	Bytes chunk = huffman(first, last, table.bytes, data.count, data.bytes);
	std::vector<uint16_t> decoded(expected.size());
	EXR::PizBuffers buffers;
	// twice on the same buffers, as the chunks of a load
	for(uint32_t pass = 0; pass < 2; pass++) {
		// Cleared in each pass, so that a second pass which wrote nothing could not pass on the
		// values of the first. The second pass itself shows that tables left in the buffers do no
		// harm.
		std::fill(decoded.begin(), decoded.end(), 0);
		ASSERT_TRUE(EXR::huffman_decode(decoded.data(), decoded.data() + decoded.size(), chunk.data(), chunk.data() + chunk.size(), buffers));
		EXPECT_EQ(decoded, expected);
	}
	// one value too few in the stream
	LogLines log;
	// The destination is now one value longer than the stream, and the decoder has to notice that
	// the coded bits end first.
	decoded.push_back(0);
	EXPECT_FALSE(EXR::huffman_decode(decoded.data(), decoded.data() + decoded.size(), chunk.data(), chunk.data() + chunk.size(), buffers));
	EXPECT_EQ(log.text(), "ImageStreamEXR::huffman_decode(): not enough data\n");
}

TEST(ImageEXRTest, WaveletStepsInvertTheirLifting) {
	// the forward steps of the format: 14-bit mean and difference, 16-bit modular
	for(int32_t a = -8192; a < 8192; a += 97) {
		for(int32_t b = -8192; b < 8192; b += 89) {
			// The shift rounds the mean down and loses a bit, but a + b and a − b are odd
			// together, so the low bit of the difference gives it back. For a = 3, b = −2 the mean
			// is 0 and the difference 5, and 0 + 1 + (5 >> 1) is 3 again.
			int16_t m = (int16_t)((a + b) >> 1), d = (int16_t)(a - b);
			uint16_t ra = 0, rb = 0;
			EXR::wavelet14_decode((uint16_t)m, (uint16_t)d, ra, rb);
			ASSERT_EQ((int16_t)ra, a);
			ASSERT_EQ((int16_t)rb, b);
		}
	}
	for(uint32_t a = 0; a < 65536; a += 251) {
		for(uint32_t b = 0; b < 65536; b += 241) {
			int32_t ao = (int32_t)((a - 32768) & 0xffff);
			int32_t m = (ao + (int32_t)b) >> 1, d = ao - (int32_t)b;
			// The difference is kept modulo 65536 and loses its sign, so the mean is moved by
			// 32768 to make up for it. For a = 32768, b = 1: ao is 0, d is −1 and stored as 65535,
			// m becomes 32768, and b comes back as 32768 − (65535 >> 1) = 1.
			if(d < 0) m = (m + 32768) & 0xffff;
			uint16_t ra = 0, rb = 0;
			EXR::wavelet16_decode((uint16_t)(m & 0xffff), (uint16_t)(d & 0xffff), ra, rb);
			ASSERT_EQ(ra, a);
			ASSERT_EQ(rb, b);
		}
	}
}

/*
 * Headers and channels
 */
TEST(ImageEXRTest, ChannelRulesChooseTheComponents) {
	using C = TestChannel;
	const uint32_t H = EXR::FormatHalf, F = EXR::FormatFloat, U = EXR::FormatUInt;
	struct Case {
		std::vector<C> channels;
		const char *format;
		std::vector<uint32_t> sources;		// file channel of each component
	};
	// Files hold the channels in name order, so R comes last and its source is the highest index.
	// Cases cover a name with a layer prefix, single channels of any name, and a channel that is
	// left out beside Y.
	const Case cases[] = {
		{ { { "diffuse.B", H }, { "diffuse.G", H }, { "diffuse.R", H } }, "RGBf16", { 2, 1, 0 } },
		{ { { "A", H }, { "B", H }, { "G", H }, { "R", H } }, "RGBAf16", { 3, 2, 1, 0 } },
		{ { { "B", F }, { "G", F }, { "R", F } }, "RGBf32", { 2, 1, 0 } },
		{ { { "G", U }, { "R", U } }, "RGu32", { 1, 0 } },
		{ { { "Z", F } }, "Rf32", { 0 } },
		{ { { "depth", U } }, "Ru32", { 0 } },
		{ { { "Y", H }, { "mask", F } }, "Rf16", { 0 } },
	};
	for(const Case &c : cases) {
		TestFile file;
		file.channels = c.channels;
		Image image;
		LogLines log;
		ASSERT_TRUE(load_bytes(file.build(), image)) << c.format << log.text();
		ASSERT_STREQ(image.getFormatName(), c.format);
		EXPECT_TRUE(image.is2DType());
		for(uint32_t y = 0; y < file.height; y++) {
			for(uint32_t x = 0; x < file.width; x++) {
				for(uint32_t k = 0; k < c.sources.size(); k++) {
					// Component 0 of the first case is file channel 2: at x 1, y 1 its bits are
					// 0x3000 + 0x800 + 32 + 1 = 0x3821.
					uint32_t expected = sample(c.sources[k], x, y);
					if(image.getPixelSize() / image.getComponents() == 2) expected &= 0xffff;
					ASSERT_EQ(component(image, x, y, k), expected) << c.format << " " << x << " " << y << " " << k;
				}
			}
		}
	}
}

TEST(ImageEXRTest, RefusedHeadersGiveTheirLines) {
	using C = TestChannel;
	const uint32_t H = EXR::FormatHalf, F = EXR::FormatFloat;
	// The change is applied to the settings before the file is built, so the sizes and offsets
	// written agree with it.
	auto with = [](std::vector<C> channels, auto change) {
		TestFile file;
		file.channels = channels;
		change(file);
		return file.build();
	};
	auto none = [](TestFile&) {};
	Bytes tiles0;
	// A tile description: width 0, height 16 and a mode byte of 0 for a single level. The width is
	// the one bad value.
	put_u32(tiles0, 0);
	put_u32(tiles0, 16);
	tiles0.push_back(0);
	Bytes dwaa_file = with({ { "R", H } }, [](TestFile &f) { f.compression = EXR::CompressionDwaA; });
	Bytes wrong_magic = with({ { "R", H } }, none);
	// The lowest byte of the magic comes first, so the message shows the change in its last two
	// digits.
	wrong_magic[0] = 0x77;
	Bytes tiled = with({ { "R", H } }, [&](TestFile &f) { f.extra.push_back({ "tiles", { "tiledesc", tiles0 } }); });
	// The version is at bytes 4 to 7, lowest first, so bit 1 of byte 5 is 2 << 8 = 512. Without it
	// the file would still count as scan lines, whatever its tile attribute says.
	tiled[5] |= 2;		// VersionTiledImage

	struct Case {
		Bytes file;
		const char *message;
	};
	// The first case gives its channels out of order, and the message lists them by name. The
	// window of 0x7ffffff0 comes twice: with that many lines the offset table can't be read, while
	// with 3 lines and 3 offsets the table is there and the window itself is refused.
	const Case cases[] = {
		{ with({ { "Y", H }, { "RY", H }, { "BY", H } }, none), "ImageStreamEXR::create(): unsupported channels: Rf16 BY, Rf16 RY, Rf16 Y\n" },
		{ with({ { "B", F }, { "G", H }, { "R", F } }, none), "ImageStreamEXR::create(): unsupported channels: Rf32 B, Rf16 G, Rf32 R\n" },
		{ with({ { "G", H }, { "R", H, 2, 1 } }, none), "ImageStreamEXR::create(): unsupported R channel sampling 2x1\n" },
		{ with({ { "R", 3 } }, none), "ImageStreamEXR::create(): unknown R channel format 3\n" },
		{ with({ { "R", H } }, [](TestFile &f) { f.compression = EXR::CompressionB44; }), "ImageStreamEXR::create(): unsupported compression b44\n" },
		{ dwaa_file, "ImageStreamEXR::create(): unsupported compression dwaa\n" },
		{ with({ { "R", H } }, [](TestFile &f) { f.compression = 10; }), "ImageStreamEXR::create(): unknown compression 10\n" },
		{ wrong_magic, "ImageStreamEXR::create(): invalid magic 0x01312f77\n" },
		{ with({ { "R", H } }, [](TestFile &f) { f.chunk_count = 0x80000000ll; }), "ImageStreamEXR::create(): can't read chunk offsets\n" },
		{ with({ { "R", H } }, [](TestFile &f) { f.window = box(5, 0, 2, 2); }), "ImageStreamEXR::create(): invalid data window 5 0 2 2\n" },
		{ with({ { "R", H } }, [](TestFile &f) { f.window = box(0, 0, 0x7ffffff0, 0x7ffffff0); }), "ImageStreamEXR::create(): can't read chunk offsets\n" },
		{ with({ { "R", H } }, [](TestFile &f) { f.window = box(0, 0, 0x7ffffff0, 2); f.chunk_count = 3; }), "ImageStreamEXR::create(): invalid data window 0 0 2147483632 2\n" },
		{ tiled, "ImageStreamEXR::create(): invalid tile size 0x16\n" },
	};
	for(const Case &c : cases) {
		for(bool info : { true, false }) {
			Image image;
			LogLines log;
			EXPECT_FALSE(load_bytes(c.file, image, info)) << c.message;
			// Both entry points parse the same header and so give the same reason, each followed
			// by its own line.
			EXPECT_EQ(log.text(), std::string(c.message) + ((info) ? "ImageStreamEXR::info(): can't create image\n" : "ImageStreamEXR::load(): can't create image\n"));
		}
	}

	// every cut of a file fails with a line, and never reads past the end
	Bytes file = with({ { "G", H }, { "R", H } }, none);
	// Every prefix is tried, from the empty one to the file without its last byte, so each field
	// of the header, the table and the chunks is cut somewhere.
	for(size_t size = 0; size < file.size(); size++) {
		Image image;
		LogLines log;
		Bytes cut(file.begin(), file.begin() + size);
		EXPECT_FALSE(load_bytes(cut, image)) << size;
		EXPECT_FALSE(log.lines.empty()) << size;
	}
}

TEST(ImageEXRTest, ChunksOutsideTheImageAreRefused) {
	TestFile file;
	file.channels = { { "R", EXR::FormatHalf } };
	Bytes bytes = file.build();
	// the header ends with the offsets table; chunk 1 starts after chunk 0
	size_t table = bytes.size() - file.height * (8 + file.width * 2) - 8 * file.height;
	uint64_t chunk1 = 0;
	// Entry 1 of the table. Each chunk here has 8 bytes of head and 4 x 2 of pixels, so the three
	// chunks and the three offsets take the last 48 + 24 = 72 bytes of the file.
	memcpy(&chunk1, bytes.data() + table + 8, 8);

	Bytes line9 = bytes;
	// Changes the low byte of the line number from 1 to 9, in an image of three lines.
	line9[chunk1] = 9;
	Bytes beyond = bytes;
	put_u64(beyond, 0);
	uint64_t far = 1ull << 40;
	memcpy(beyond.data() + table + 8, &far, 8);
	Bytes missing = bytes;
	// The last chunk still claims 8 bytes of pixels and has 6.
	missing.erase(missing.end() - 2, missing.end());

	struct Case {
		Bytes file;
		const char *message;
	};
	const Case cases[] = {
		{ line9, "ImageStreamEXR::load(): invalid 1 scanline\n" },
		{ beyond, "ImageStreamEXR::load(): can't select 1 scanline\n" },
		{ missing, "ImageStreamEXR::load(): can't read 2 scanline\n" },
	};
	for(const Case &c : cases) {
		Image image;
		LogLines log;
		EXPECT_FALSE(load_bytes(c.file, image)) << c.message;
		// The header is sound in these files, so the load logs the chunk alone and not that the
		// image can't be created.
		EXPECT_EQ(log.text(), c.message);
		// what loaded before stays
		ASSERT_TRUE(image.isAllocated());
		EXPECT_EQ(component(image, 3, 0, 0), sample(0, 3, 0));
	}

	// a part number beyond the layers
	Image layers;
	layers.create2D(FormatRGBAf16, 4, 2, 2, Image::FlagNone);
	Blob blob;
	ASSERT_TRUE(image_stream_exr.save(blob, layers, Image::FlagNone, 0));
	Bytes parts(blob.getData(), blob.getData() + blob.getSize());
	Image info;
	EXR::Header header;
	Blob header_blob(parts.data(), parts.size());
	// Reads the header and the offsets without storage for pixels; they are needed to know where
	// the second chunk lies.
	ASSERT_TRUE(EXR::create(header_blob, header, info, Image::FlagNoAllocate));
	ASSERT_EQ(header.offsets.size(), 2u);
	// In a file of several parts a chunk begins with its part number. The two layers are parts 0
	// and 1, so 2 is the first number out of range.
	parts[header.offsets[1]] = 2;
	Image image;
	LogLines log;
	EXPECT_FALSE(load_bytes(parts, image));
	EXPECT_EQ(log.text(), "ImageStreamEXR::load(): invalid 1 scanline\n");
}

TEST(ImageEXRTest, LinesNoChunkReachesAreZero) {
	// chunk 1's offset names chunk 0 (line 0 twice), and then the last chunk
	// is cut too: the lines no chunk reached are zero, for the channels of
	// RGBA (one typed interleave) and for a file with a channel that is not
	// stored (the line walk)
	using C = TestChannel;
	const uint32_t H = EXR::FormatHalf, F = EXR::FormatFloat;
	struct Case {
		std::vector<C> channels;
		// The bytes of a pixel in the file: four halves are 8, a half and a float are 6. The table
		// is found with it, and it tells the two cases apart below.
		uint32_t pixel_bytes;
	};
	const Case cases[] = {
		{ { { "A", H }, { "B", H }, { "G", H }, { "R", H } }, 8 },
		{ { { "Y", H }, { "mask", F } }, 6 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.pixel_bytes);
		TestFile file;
		file.channels = c.channels;
		Bytes bytes = file.build();
		size_t table = bytes.size() - file.height * (8 + file.width * c.pixel_bytes) - 8 * file.height;
		memcpy(bytes.data() + table + 8, bytes.data() + table, 8);
		Bytes cut(bytes.begin(), bytes.end() - 2);
		for(const Bytes *input : { &bytes, &cut }) {
			Image image;
			LogLines log;
			// A repeated line is no error and the load succeeds; the cut file fails, yet its image
			// stays allocated and is compared as well.
			EXPECT_EQ(load_bytes(*input, image), input == &bytes);
			ASSERT_TRUE(image.isAllocated());
			for(uint32_t k = 0; k < image.getComponents(); k++) {
				for(uint32_t x = 0; x < file.width; x++) {
					// The channels of the first case are stored as A, B, G, R, so component k is
					// file channel 3 − k. In the second, Y is channel 0 and the only component.
					uint32_t channel = (c.pixel_bytes == 8) ? 3 - k : 0;
					EXPECT_EQ(component(image, x, 0, k), sample(channel, x, 0)) << x << " " << k;
					EXPECT_EQ(component(image, x, 1, k), 0u) << x << " " << k;
					// Two missing bytes cost the whole last line, even in the second case, where
					// they belong to the channel that is not stored.
					EXPECT_EQ(component(image, x, 2, k), (input == &cut) ? 0u : sample(channel, x, 2)) << x << " " << k;
				}
			}
		}
	}
}

/*
 * Saving
 */
namespace {

	// the chunk count and channel order of a saved file
	EXR::Header read_header(const Bytes &bytes, Image &image) {
		// Parses a saved file back without its pixels, to look at what the image alone does not
		// tell: the version, the compression, the offsets and the channel order.
		EXR::Header header;
		Blob blob(bytes.data(), bytes.size());
		EXPECT_TRUE(EXR::create(blob, header, image, Image::FlagNoAllocate));
		return header;
	}

} // namespace

TEST(ImageEXRTest, SavesLoadBackEqual) {
	struct Case {
		Image::Type type;
		Format format;
		uint32_t width, height, layers;
		bool mipmaps;
		Image::Flags flags;
	};
	// Sizes are mostly odd or just past a power of two, so that partly filled chunks and tiles at
	// the right and lower edges are written too.
	const Case cases[] = {
		{ Image::Type2D, FormatRGBAf16, 37, 21, 1, false, Image::FlagNone },
		{ Image::Type2D, FormatRGBAf16, 37, 21, 1, false, Image::FlagFast },
		{ Image::Type2D, FormatRf32, 70, 5, 1, false, Image::FlagNone },
		{ Image::Type2D, FormatRGu32, 9, 40, 1, false, Image::FlagNone },
		{ Image::Type2D, FormatRGBf32, 100, 30, 1, true, Image::FlagNone },
		{ Image::Type2D, FormatRGBAf32, 13, 7, 1, false, Image::FlagNone },
		{ Image::Type2D, FormatRGBAu32, 21, 6, 1, true, Image::FlagFast },
		{ Image::Type2D, FormatRGBAf16, 65, 130, 3, true, Image::FlagFast },
		{ Image::Type2D, FormatRGBf16, 20, 10, 2, false, Image::FlagNone },
		{ Image::TypeCube, FormatRGBAf16, 16, 16, 1, false, Image::FlagNone },
		{ Image::TypeCube, FormatRGBf32, 16, 16, 1, true, Image::FlagNone },
	};
	for(const Case &c : cases) {
		Image image = make_image(c.type, c.format, c.width, c.height, c.layers, c.mipmaps);
		Bytes bytes = save_bytes(image, c.flags);
		Image again;
		ASSERT_TRUE(load_bytes(bytes, again)) << image.getDescription().get();
		// A result of 0 means equal images, with all levels, faces and layers of the case.
		EXPECT_EQ(again.compare(image), 0) << image.getDescription().get();

		Image info;
		// The version is 2 plus flag bits, 512 for tiles and 4096 for several parts. Mipmaps are
		// saved as tiles and layers as parts, so three layers with mipmaps give 2 + 512 + 4096 =
		// 4610.
		EXR::Header header = read_header(bytes, info);
		EXPECT_EQ(header.compression, (c.flags & Image::FlagFast) ? EXR::CompressionRle : EXR::CompressionZip);
		// a tiled multi-part file reads back with the tiled flag of its type
		EXPECT_EQ(header.version, (c.layers > 1) ? 4098u | ((c.mipmaps) ? 512u : 0u) : (c.mipmaps) ? 514u : 2u);
	}

	// a 100x30 mipmap chain is 8 tiles: 2 on the first level, one on each of the 6 others
	Image image = make_image(Image::Type2D, FormatRGBAf16, 100, 30, 1, true);
	Image info;
	Bytes bytes = save_bytes(image);
	EXR::Header header = read_header(bytes, info);
	// The widths are 100, 50, 25, 12, 6, 3 and 1. Only the first needs two tiles, which makes 2 +
	// 6 chunks.
	EXPECT_EQ(header.chunk_count, 8u);
	EXPECT_EQ(header.offsets.size(), 8u);
	EXPECT_EQ(info.getMipmaps(), 7u);
	std::string order;
	for(auto it = header.channels.begin(); it; ++it) order += it->key.get();
	EXPECT_EQ(order, "ABGR");
	// the channel list itself, as written
	const char list[] = "A\0\1\0\0\0\0\0\0\0\1\0\0\0\1\0\0\0B";
	// The text holds zero bytes, so its length comes from sizeof, less the zero the compiler adds.
	// It spells A, the format 1 for half, four zero bytes, the sampling 1 and 1, and the name of
	// the next channel.
	EXPECT_NE(std::search(bytes.begin(), bytes.end(), list, list + sizeof(list) - 1), bytes.end());

	// formats and types without a pixel type
	LogLines log;
	Blob blob;
	EXPECT_FALSE(image_stream_exr.save(blob, make_image(Image::Type2D, FormatRGBAu8n, 4, 4, 1, false), Image::FlagNone, 0));
	EXPECT_FALSE(image_stream_exr.save(blob, make_image(Image::Type3D, FormatRf32, 4, 4, 1, false), Image::FlagNone, 0));
	EXPECT_EQ(log.lines, (std::vector<std::string>{ "ImageStreamEXR::save(): can't save RGBAu8n image\n", "ImageStreamEXR::save(): can't save 3D image\n" }));
}

/*
 * Peers
 */
TEST(ImageEXRTest, DwabStudioLightsAreRefused) {
	REQUIRE_STUDIO_LIGHTS();
	uint32_t count = 0;
	for(const char *folder : { "world", "matcap" }) {
		std::string list = NorvaneTest::commandOutput("ls " + studio_light(folder) + "/*.exr");
		std::istringstream paths(list);
		std::string path;
		while(paths >> path) {
			Image image;
			LogLines log;
			EXPECT_FALSE(image.info(path.c_str())) << path;
			// Has to stop the test here, as the next line reads the first entry of the log.
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines[0], "ImageStreamEXR::create(): unsupported compression dwab\n") << path;
			count++;
		}
	}
	// Keeps the test from passing on an empty listing, where the loop would check nothing.
	EXPECT_EQ(count, 31u);
}

TEST(ImageEXRTest, PeerEncodingsLoadAsTheirDump) {
	REQUIRE_STUDIO_LIGHTS();
	REQUIRE_PEERS("oiiotool");
	TempDirectory::Directory directory;
	const char *lights[] = { "world/city.exr", "world/studio.exr" };
	const char *types[] = { "half", "float", "uint32" };
	const char *compressions[] = { "none", "rle", "zips", "zip", "piz", "pxr24" };
	auto name = [&](uint32_t l, uint32_t t, const char *compression) { return directory.path((std::to_string(l) + "-" + types[t] + "-" + compression + ".exr").c_str()); };

	// every encoding of both lights in one run; the dumps of the raw files and of the lossy ones in another
	std::string command = "oiiotool";
	std::vector<std::string> references;
	for(uint32_t l = 0; l < 2; l++) {
		command += " " + studio_light(lights[l]) + " --resize 256x128";
		for(uint32_t t = 0; t < 3; t++) {
			// Each output is written from the same resized image, and the type and compression
			// given before it apply to it. The files of one light thus differ in nothing but their
			// encoding.
			for(const char *compression : compressions) command += std::string(" -d ") + types[t] + " --compression " + compression + " -o " + name(l, t, compression);
			references.push_back(name(l, t, "none"));
		}
		// Makes four dumps for each light: half, float and integer raw, then the float PXR24 file.
		// The comparisons below count on this order with l * 4 + t and l * 4 + 3.
		references.push_back(name(l, 1, "pxr24"));
	}
	ASSERT_EQ(run(command), 0);
	std::vector<Dump> dumps = dump(references);
	for(uint32_t l = 0; l < 2; l++) {
		for(uint32_t t = 0; t < 3; t++) {
			// the raw file against its dump, the lossless encodings against the raw file
			Image raw;
			for(const char *compression : compressions) {
				std::string path = name(l, t, compression);
				// PXR24 keeps 24 bits of a float, so such a file has a dump of its own. Halves and
				// integers pass through it unchanged and are compared with the raw file.
				bool lossy = (t == 1 && strcmp(compression, "pxr24") == 0);
				Image image;
				LogLines log;
				ASSERT_TRUE(image.load(path.c_str())) << path << log.text();
				EXPECT_EQ(image.getWidth(), 256u);
				EXPECT_EQ(image.getHeight(), 128u);
				// The first compression of the list is "none", so the first image loaded for a
				// type becomes the reference for the rest. Moving that entry would break the
				// comparisons.
				if(!raw.isAllocated()) {
					EXPECT_EQ(compare_dump(image, dumps[l * 4 + t]), 0u) << lights[l] << " " << types[t] << " " << compression;
					raw.copy(image);
				} else if(lossy) {
					EXPECT_EQ(compare_dump(image, dumps[l * 4 + 3]), 0u) << lights[l] << " " << types[t] << " " << compression;
				} else {
					EXPECT_EQ(image.compare(raw), 0) << lights[l] << " " << types[t] << " " << compression;
				}
			}
		}
	}
}

TEST(ImageEXRTest, PeerTiledCubeAndMultiPartFilesLoad) {
	REQUIRE_PEERS("oiiotool", "exrmaketiled", "exrenvmap", "exrmultipart");
	TempDirectory::Directory directory;
	std::string base = directory.path("base.exr"), other = directory.path("other.exr"), small = directory.path("small.exr"), latlong = directory.path("latlong.exr");
	// Different seeds give base and other different pixels at the same size, so that exchanged
	// layers would show. The smaller file is for the case of parts that do not match.
	ASSERT_EQ(run("oiiotool --pattern noise:type=uniform:min=0.25:max=4:seed=3 100x30 4 -d half --compression none -o " + base + " --resize 50x15 -o " + small +
		" --pattern noise:type=uniform:min=0.25:max=4:seed=9 100x30 4 -d half --compression none -o " + other +
		" --pattern noise:type=uniform:min=0.25:max=4:seed=5 64x32 4 -d half -o " + latlong), 0);

	// mipmap, ripmap, rounded-up and single levels
	struct Tiled {
		const char *options;
		uint32_t round;
		bool levels;		// lower levels compared (oiiotool's levels of a ripmap are not its diagonal)
	};
	const Tiled tiled[] = {
		{ "-m -t 32 16 -z piz", EXR::RoundDown, true },
		{ "-m -u -t 64 64 -z rle", EXR::RoundUp, true },
		{ "-r -t 16 16 -z zip", EXR::RoundDown, false },
		{ "-o -t 24 8 -z pxr24", EXR::RoundDown, false },
	};
	// The order of this list is the order of the dumps: base, other, the levels of the tiled
	// files, and the cube at the end. The code below walks it in the same order.
	std::vector<std::string> paths = { base, other };
	std::string levels = "oiiotool";
	for(uint32_t i = 0; i < 4; i++) {
		std::string path = directory.path(("tiled" + std::to_string(i) + ".exr").c_str());
		ASSERT_EQ(run(std::string("exrmaketiled ") + tiled[i].options + " " + base + " " + path), 0) << tiled[i].options;
		for(uint32_t m = 1; tiled[i].levels && m < 7; m++) {
			std::string level = directory.path(("level" + std::to_string(i) + "-" + std::to_string(m) + ".exr").c_str());
			// Each level is written to a file of its own, since a dump covers just the first level
			// of a file.
			levels += " " + path + " --selectmip " + std::to_string(m) + " --compression none -o " + level;
			paths.push_back(level);
		}
	}
	ASSERT_EQ(run(levels), 0);
	std::string cube = directory.path("cube.exr");
	ASSERT_EQ(run("exrenvmap -c -w 16 " + latlong + " " + cube), 0);
	paths.push_back(cube);
	std::vector<Dump> dumps = dump(paths);

	// Dumps 0 and 1 are the two base files; the levels begin at 2 and are used up in the order in
	// which they were added.
	uint32_t next = 2;
	for(uint32_t i = 0; i < 4; i++) {
		std::string path = directory.path(("tiled" + std::to_string(i) + ".exr").c_str());
		Image image;
		LogLines log;
		ASSERT_TRUE(image.load(path.c_str())) << tiled[i].options << log.text();
		EXPECT_EQ(image.getMipmaps(), (i == 3) ? 1u : 7u);
		EXPECT_EQ(compare_dump(image, dumps[0]), 0u) << tiled[i].options;
		uint32_t file_height = 30;
		for(uint32_t m = 1; tiled[i].levels && m < 7; m++) {
			// A copy, because a row may be removed from it below.
			Dump values = dumps[next++];
			// a rounded-up level of one tile, one row higher than the image's, loses its first row
			file_height = (tiled[i].round == EXR::RoundUp) ? (file_height + 1) / 2 : file_height / 2;
			// From 30 rows, rounding up gives 15, 8, 4, 2, 1, 1 and the image has 15, 7, 3, 1, 1,
			// 1, so levels 2, 3 and 4 lose a row. Rounding down ends at 0 here, which is never
			// above the image's height and removes nothing.
			if(file_height > image.getHeight(m)) {
				// Taken while all rows are still there: level 3 has 52 values in 4 rows, so its
				// rows are 13 wide.
				uint32_t file_width = (uint32_t)(values.size() / file_height);
				values.erase(values.begin(), values.begin() + file_width);
			}
			EXPECT_EQ(compare_dump(image, values, m), 0u) << tiled[i].options << " level " << m;
		}
	}

	// a cube from a latitude-longitude map
	Image image;
	ASSERT_TRUE(image.load(cube.c_str()));
	EXPECT_TRUE(image.isCubeType());
	EXPECT_EQ(image.getWidth(), 16u);
	EXPECT_EQ(compare_dump(image, dumps.back()), 0u);

	// identical parts are layers; a different part leaves the first alone
	std::string same = directory.path("same.exr"), mixed = directory.path("mixed.exr");
	ASSERT_EQ(run("exrmultipart -combine -i " + base + " " + other + " -o " + same), 0);
	// The parts differ in their windows, and the tool joins parts with such conflicting attributes
	// only when told to override them.
	ASSERT_EQ(run("exrmultipart -combine -i " + base + " " + small + " -o " + mixed + " -override 1"), 0);
	Image layers;
	ASSERT_TRUE(layers.load(same.c_str()));
	EXPECT_EQ(layers.getLayers(), 2u);
	EXPECT_EQ(compare_dump(layers, dumps[0], 0, 0), 0u);
	EXPECT_EQ(compare_dump(layers, dumps[1], 0, 1), 0u);
	Image first;
	ASSERT_TRUE(first.load(mixed.c_str()));
	EXPECT_EQ(first.getLayers(), 1u);
	// The width of the first part, so the 50x15 part has neither replaced it nor become a layer.
	EXPECT_EQ(first.getWidth(), 100u);
	EXPECT_EQ(compare_dump(first, dumps[0]), 0u);
}

TEST(ImageEXRTest, PeersReadOurSaves) {
	REQUIRE_PEERS("oiiotool", "exrheader", "exrinfo");
	TempDirectory::Directory directory;
	struct Case {
		const char *name;
		Image image;
		Image::Flags flags;
		// exrinfo's parts
		const char *parts;
	};
	Case cases[] = {
		{ "scanline.exr", make_image(Image::Type2D, FormatRGBAf16, 100, 30, 1, false), Image::FlagNone, "parts 1\n<single> A:half B:half G:half R:half 100x30" },
		{ "fast.exr", make_image(Image::Type2D, FormatRGBf32, 33, 17, 1, false), Image::FlagFast, "parts 1\n<single> B:float G:float R:float 33x17" },
		{ "integer.exr", make_image(Image::Type2D, FormatRu32, 20, 9, 1, false), Image::FlagNone, "parts 1\n<single> R:uint 20x9" },
		{ "mipmap.exr", make_image(Image::Type2D, FormatRGBAf16, 100, 30, 1, true), Image::FlagNone, "parts 1\n<single> A:half B:half G:half R:half 100x30 mipmap 7x7" },
		// the six faces one above the other, their levels counted from that height
		{ "cube.exr", make_image(Image::TypeCube, FormatRGBf16, 16, 16, 1, true), Image::FlagNone, "parts 1\n<single> B:half G:half R:half 16x96 mipmap cube 7x7" },
		{ "layers.exr", make_image(Image::Type2D, FormatRGBAf32, 40, 20, 2, false), Image::FlagNone,
			"parts 2\nlayer0 A:float B:float G:float R:float 40x20\nlayer1 A:float B:float G:float R:float 40x20" },
	};
	// the files, a second level and a second part through one oiiotool run
	std::vector<std::string> paths;
	std::string extract = "oiiotool";
	for(Case &c : cases) {
		std::string path = directory.path(c.name);
		ASSERT_TRUE(c.image.save(path.c_str(), c.flags)) << c.name;
		int status = 0;
		std::string header = NorvaneTest::commandOutput("exrheader " + path + " 2>&1", &status);
		EXPECT_EQ(status, 0) << c.name << header;
		std::string info = NorvaneTest::commandOutput("exrinfo -v " + path + " 2>&1");
		EXPECT_EQ(exrinfo_parts(info), c.parts) << c.name << "\n" << info;
		paths.push_back(path);
		// Level 2 and not 1, so that a mistake in the size or the place of a level would have had
		// two steps to show.
		if(c.image.getMipmaps() > 1) extract += " " + path + " --selectmip 2 --compression none -o " + path + ".level.exr";
		if(c.image.getLayers() > 1) extract += " " + path + " --subimage 1 --compression none -o " + path + ".part.exr";
	}
	ASSERT_EQ(run(extract), 0);
	// A second walk in the order of the first, level before part, after all whole files. The dumps
	// are used up in this same order below.
	for(Case &c : cases) {
		std::string path = directory.path(c.name);
		if(c.image.getMipmaps() > 1) paths.push_back(path + ".level.exr");
		if(c.image.getLayers() > 1) paths.push_back(path + ".part.exr");
	}
	std::vector<Dump> dumps = dump(paths);
	// The first dumps are the whole files, one for each case, and the extracted ones follow.
	uint32_t next = (uint32_t)(sizeof(cases) / sizeof(cases[0]));
	// For the file with layers this covers layer 0, as a dump shows the first part alone; layer 1
	// has its own dump below.
	for(uint32_t i = 0; i < next; i++) EXPECT_EQ(compare_dump(cases[i].image, dumps[i]), 0u) << cases[i].name;
	for(Case &c : cases) {
		if(c.image.getMipmaps() > 1) {
			EXPECT_EQ(compare_dump(c.image, dumps[next++], 2), 0u) << c.name;
		}
		if(c.image.getLayers() > 1) {
			EXPECT_EQ(compare_dump(c.image, dumps[next++], 0, 1), 0u) << c.name;
		}
	}
	// The pixels of a cube would read back the same as a plain 16x96 image, so the attribute that
	// makes it a cube is looked for by itself.
	EXPECT_NE(NorvaneTest::commandOutput("exrheader " + directory.path("cube.exr")).find("envmap (type envmap): cube"), std::string::npos);
}
