// Native image container: round trips over formats, types, layers, levels and
// compression, loading from a later level, names that outlive renumbering,
// the stored layout, and refused or broken files.

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageIMAGE.h>

#include "../core/StreamTest.h"
#include "../foundation/ImageTest.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Counts the bytes before the extents: magic, version, type, format and both names. Callers
	// pass the name lengths plus one extra byte for each string, then add the extents and the
	// level count to reach the offset table. For a 2D RGBAu8n image that is 10 + 2 + 2 + 7 = 21,
	// and 4 more bytes make 25.
	constexpr size_t TableOffset(size_t names) { return 4 + 4 + 1 + 1 + names; }

	// Rewinds the blob before returning it, so that it can be loaded at once. A failed save is
	// recorded as a test failure and the blob is still returned.
	Blob save_image(const Image &image, Image::Flags flags = Image::FlagNone) {
		Blob blob;
		EXPECT_TRUE(image_stream_image.save(blob, image, flags, 0)) << image.getDescription().get();
		blob.seek(0);
		return blob;
	}

	// every level of every layer and face its own bytes
	Image make_image(Image::Type type, Format format, const Size &size, uint32_t layers, bool mipmaps, uint32_t seed = 1) {
		Image image;
		EXPECT_TRUE(image.create(type, format, size, layers, (mipmaps) ? Image::FlagMipmaps : Image::FlagNone));
		ImageTest::fill(image, seed);
		return image;
	}

	// bytes of a file header written field by field
	struct Header {
		// The defaults describe a valid 4 x 4 image, so a test changes only the field it is about.
		// Numbers and names are separate fields and may contradict each other.
		uint8_t type = Image::Type2D;
		uint8_t format = FormatRGBAu8n;
		const char *type_name = "2D";
		const char *format_name = "RGBAu8n";
		uint32_t width = 4, height = 4, depth = 1, layers = 1, mipmaps = 1;
		uint32_t magic = ImageStreamIMAGE::Magic, version = ImageStreamIMAGE::Version;

		// Writes the header and nothing after it: no offset table and no level data. A header that
		// is accepted therefore still fails in a full load.
		StreamTest::Bytes bytes() const {
			Blob blob;
			blob.writeu32(magic);
			blob.writeu32(version);
			blob.writeu8(type);
			blob.writeu8(format);
			blob.writeString(type_name);
			blob.writeString(format_name);
			blob.writeu32e(width);
			// The type number, not the name, decides which extents are written. A cube stores only
			// its width, since its faces are square.
			if(type != Image::TypeCube) blob.writeu32e(height);
			if(type == Image::Type3D) blob.writeu32e(depth);
			blob.writeu32e(layers);
			blob.writeu8((uint8_t)mipmaps);
			return StreamTest::Bytes(blob.getData(), blob.getData() + blob.getSize());
		}
	};

	// The offset is the number of leading levels to skip. Each call makes its own blob, so calls
	// share no stream position.
	bool load_bytes(const StreamTest::Bytes &bytes, Image &image, uint32_t offset = 0) {
		Blob blob(bytes.data(), bytes.size());
		return image_stream_image.load(blob, image, Image::FlagNone, offset, nullptr);
	}

	StreamTest::Bytes to_bytes(const Blob &blob) { return StreamTest::Bytes(blob.getData(), blob.getData() + blob.getSize()); }

} // namespace

/*
 */
TEST(ImageIMAGETest, RoundTripsEveryLayout) {
	struct Shape {
		Image::Type type;
		Size size;
	};
	const Shape shapes[] = {
		{ Image::Type2D, Size(13, 7, 1) },
		{ Image::Type3D, Size(5, 4, 3) },
		{ Image::TypeCube, Size(8, 8, 1) },
	};
	const Image::Flags compressions[] = { Image::FlagNone, Image::FlagFast, Image::FlagBest, Image::FlagFast | Image::FlagBest };
	uint32_t count = 0;
	// Starts at 1 because format 0 names no usable format.
	for(uint32_t f = 1; f < NumFormats; f++) {
		Format format = (Format)f;
		for(const Shape &shape : shapes) {
			{
				// formats the image model does not lay out (depth) are refused there
				LogLines log;
				Image probe;
				// Asks the image model without allocating memory. A refused pair of type and
				// format is skipped, not failed.
				if(!probe.create(shape.type, format, shape.size, 1, Image::FlagNoAllocate)) continue;
			}
			for(uint32_t layers : { 1u, 3u }) {
				for(bool mipmaps : { false, true }) {
					Image image = make_image(shape.type, format, shape.size, layers, mipmaps, f);
					for(Image::Flags compression : compressions) {
						std::string name = std::string(image.getDescription().get()) + " flags " + std::to_string(compression);
						Blob blob = save_image(image, compression);
						// every marker carries the compression bit, or none does
						size_t table = TableOffset(2 + strlen(image.getTypeName()) + strlen(image.getFormatName())) + 3 + ((image.isCubeType()) ? 0 : 1) + ((image.is3DType()) ? 1 : 0);
						// The table position counts one byte for each extent, as these small
						// values need no more, and one for the level count. That is 4 bytes for
						// 2D, 5 for 3D with its depth, and 3 for a cube.
						const uint8_t *data = blob.getData();
						for(uint32_t m = 0; m < image.getMipmaps(); m++) {
							uint64_t entry = 0;
							// Each entry is 8 bytes and may be unaligned, so it is copied out. It
							// counts from the start of the table, not of the file.
							memcpy(&entry, data + table + m * 8, 8);
							uint8_t marker = data[table + entry];
							// A level's block starts with its own number, and the top bit tells
							// that it is compressed: level 2 is 0x02 when raw and 0x82 when
							// compressed.
							EXPECT_EQ(marker, (compression) ? (m | 0x80) : m) << name << " level " << m;
						}
						Image loaded;
						loaded.setMetaInfo("stale");
						ASSERT_TRUE(image_stream_image.load(blob, loaded, Image::FlagNone, 0, nullptr)) << name;
						EXPECT_TRUE(ImageTest::sameImages(image, loaded)) << name;
						// The load must stop exactly after its last level, or data following in
						// the same stream would be misread.
						EXPECT_EQ(blob.tell(), blob.getSize()) << name;
						count++;
					}
				}
			}
		}
	}
	// Guards against a loop that skips nearly everything and still passes. Each accepted pair of
	// shape and format adds 2 * 2 * 4 = 16 round trips, so at least 63 pairs must be accepted.
	EXPECT_GT(count, 1000u);
}

TEST(ImageIMAGETest, StoresHeightAndDepthByType) {
	struct Case {
		Image::Type type;
		Size size;
		std::vector<uint32_t> extents;	// width, then height and depth as stored, then layers
	};
	const Case cases[] = {
		{ Image::Type2D, Size(5, 6, 1), { 5, 6, 2 } },
		{ Image::Type3D, Size(5, 6, 7), { 5, 6, 7, 1 } },
		{ Image::TypeCube, Size(5, 5, 1), { 5, 2 } },
	};
	for(const Case &test : cases) {
		// Layers are 2 where the case allows it, so the layer count cannot be mistaken for the
		// level count of 1 that follows it.
		Image image = make_image(test.type, FormatRu8n, test.size, (test.type == Image::Type3D) ? 1 : 2, false);
		Blob blob = save_image(image);
		size_t position = TableOffset(2 + strlen(image.getTypeName()) + strlen("Ru8n"));
		Blob expected;
		// The expected bytes come from the same variable-length writer, so the test pins the order
		// and number of the extents and not their encoding.
		for(uint32_t value : test.extents) expected.writeu32e(value);
		std::vector<uint8_t> stored(blob.getData() + position, blob.getData() + position + expected.getSize());
		EXPECT_EQ(stored, std::vector<uint8_t>(expected.getData(), expected.getData() + expected.getSize())) << image.getTypeName();
		// All extents here are below 8 and take one byte each, so their count is also their size,
		// and the next byte is the number of levels.
		EXPECT_EQ(blob.getData()[position + test.extents.size()], 1) << image.getTypeName();
	}
}

TEST(ImageIMAGETest, LoadsFromLaterLevels) {
	Image image = make_image(Image::Type2D, FormatRGBAu8n, Size(256, 128, 1), 1, true);
	// 256 halves to 1 in eight steps, which makes nine levels, numbered 0 to 8.
	ASSERT_EQ(image.getMipmaps(), 9u);
	for(Image::Flags compression : { Image::FlagNone, Image::FlagBest }) {
		Blob blob = save_image(image, compression);
		struct Case {
			uint32_t offset;
			uint32_t first;		// first file level read
			uint32_t width, height, mipmaps;
		};
		// Skipping 3 levels gives 256 >> 3 = 32 by 128 >> 3 = 16 and leaves 9 - 3 = 6 levels. An
		// offset past the chain is held at the last level, so 20 acts like 8.
		const Case cases[] = {
			{ 3, 3, 32, 16, 6 },
			{ 8, 8, 1, 1, 1 },
			{ 20, 8, 1, 1, 1 },
		};
		for(const Case &test : cases) {
			Image info;
			blob.seek(0);
			ASSERT_TRUE(image_stream_image.info(blob, info, Image::FlagNone, test.offset, nullptr));
			// The info call reports the same reduced size as a load but must not allocate pixels.
			EXPECT_FALSE(info.isAllocated());
			EXPECT_EQ(info.getWidth(), test.width);
			EXPECT_EQ(info.getMipmaps(), test.mipmaps);

			Image loaded;
			blob.seek(0);
			ASSERT_TRUE(image_stream_image.load(blob, loaded, Image::FlagNone, test.offset, nullptr)) << test.offset;
			ASSERT_EQ(loaded.getWidth(), test.width);
			ASSERT_EQ(loaded.getHeight(), test.height);
			ASSERT_EQ(loaded.getMipmaps(), test.mipmaps);
			for(uint32_t m = 0; m < test.mipmaps; m++) {
				size_t size = loaded.getMipmapSize(m);
				ASSERT_EQ(size, image.getMipmapSize(test.first + m));
				// Level m of the loaded image is level first + m of the source. One layer and one
				// face cover the whole 2D image.
				EXPECT_EQ(memcmp(loaded.getData(Slice(0, 1, 0, 1, m, 1)), image.getData(Slice(0, 1, 0, 1, test.first + m, 1)), size), 0) << test.offset << " level " << m;
			}
			// Skipped levels must not leave the stream short of its end.
			EXPECT_EQ(blob.tell(), blob.getSize());
		}
	}
}

TEST(ImageIMAGETest, RestoresRenumberedTypesAndFormatsByName) {
	Image image = make_image(Image::Type2D, FormatRGBAu8n, Size(4, 2, 1), 2, true);
	StreamTest::Bytes bytes = to_bytes(save_image(image));
	struct Case {
		uint8_t type, format;
		std::vector<std::string> warnings;
	};
	const Case cases[] = {
		{ Image::Type2D, FormatRGBAu8n, {} },
		{ 9, FormatRGBAu8n, { "ImageStreamIMAGE::create(): restore 2D type\n" } },
		{ 0, FormatRGBAu8n, { "ImageStreamIMAGE::create(): restore 2D type\n" } },
		{ Image::Type2D, FormatRGBAu8, { "ImageStreamIMAGE::create(): restore RGBAu8n format\n" } },
		{ Image::Type2D, 0xff, { "ImageStreamIMAGE::create(): restore RGBAu8n format\n" } },
		{ 7, 0, { "ImageStreamIMAGE::create(): restore 2D type\n", "ImageStreamIMAGE::create(): restore RGBAu8n format\n" } },
	};
	for(const Case &test : cases) {
		// Bytes 8 and 9 follow the 4-byte magic and the 4-byte version. The names further on stay
		// intact, and they decide when the numbers disagree.
		bytes[8] = test.type;
		bytes[9] = test.format;
		Image loaded;
		LogLines log(Log::Warning);
		ASSERT_TRUE(load_bytes(bytes, loaded)) << (int)test.type << " " << (int)test.format;
		EXPECT_TRUE(ImageTest::sameImages(image, loaded));
		// One warning for each number that was replaced, the type before the format, and none when
		// both already match.
		EXPECT_EQ(log.lines, test.warnings) << (int)test.type << " " << (int)test.format;
	}
}

// a renumbered type is stored with the extents of the type it names
TEST(ImageIMAGETest, ReadsTheExtentsOfTheNamedType) {
	const Image images[] = {
		make_image(Image::Type2D, FormatRu8n, Size(6, 3, 1), 2, true),
		make_image(Image::Type3D, FormatRu8n, Size(4, 3, 2), 1, true),
		make_image(Image::TypeCube, FormatRu8n, Size(4, 4, 1), 2, false),
	};
	for(const Image &image : images) {
		StreamTest::Bytes bytes = to_bytes(save_image(image));
		// The first three numbers are valid types, so two of them contradict the stored name for
		// each image, and 0x23 matches no type. Reading by number would shift the fields: the
		// cube's 4, 2, 1 would be taken for a 2D image of width 4, height 2 and one layer.
		for(uint8_t number : { (uint8_t)Image::Type2D, (uint8_t)Image::Type3D, (uint8_t)Image::TypeCube, (uint8_t)0x23 }) {
			bytes[8] = number;
			Image loaded;
			LogLines log(Log::Warning);
			ASSERT_TRUE(load_bytes(bytes, loaded)) << image.getTypeName() << " as " << (int)number;
			EXPECT_TRUE(ImageTest::sameImages(image, loaded)) << image.getTypeName() << " as " << (int)number;
		}
	}
}

TEST(ImageIMAGETest, RefusesBadHeaders) {
	struct Case {
		const char *name;
		StreamTest::Bytes bytes;
		std::string errors;
	};
	// Applies one change to a valid header and returns its bytes, so each case differs from a good
	// file only in the field it names.
	auto header = [](auto change) {
		Header header;
		change(header);
		return header.bytes();
	};
	// A 256 x 256 image needs nine levels, so a chain of 5 is refused. The offsets case has the
	// complete chain of 4, 2, 1, passes the header checks and fails only for want of a table. In
	// the name cases the printed 0 is what the lookup found, not the number stored in the file.
	std::vector<Case> cases = {
		{ "empty", {}, "ImageStreamIMAGE::create(): can't read magic\n" },
		{ "magic", header([](Header &h) { h.magic = 0x12345678; }), "ImageStreamIMAGE::create(): invalid magic 0x12345678\n" },
		{ "short version", { 'i', 'm', 'a', 'g', 1 }, "ImageStreamIMAGE::create(): can't read version\n" },
		{ "version", header([](Header &h) { h.version = 20200316; }), "ImageStreamIMAGE::create(): invalid version 20200316\n" },
		{ "type name", header([](Header &h) { h.type_name = "4D"; }), "ImageStreamIMAGE::create(): invalid type 0 4D\n" },
		{ "unknown type", header([](Header &h) { h.type = 0; h.type_name = "Unknown"; }), "ImageStreamIMAGE::create(): invalid type 0 Unknown\n" },
		{ "format name", header([](Header &h) { h.format_name = "RGBAu8x"; }), "ImageStreamIMAGE::create(): invalid format 0 RGBAu8x\n" },
		{ "layers", header([](Header &h) { h.layers = 0; }), "ImageStreamIMAGE::create(): invalid header\n" },
		{ "mipmaps", header([](Header &h) { h.mipmaps = 0; }), "ImageStreamIMAGE::create(): invalid header\n" },
		{ "chain", header([](Header &h) { h.width = h.height = 256; h.mipmaps = 5; }), "ImageStreamIMAGE::create(): invalid mipmaps 5\n" },
		{ "offsets", header([](Header &h) { h.mipmaps = 3; }), "ImageStreamIMAGE::load(): can't read offset\n" },
	};
	StreamTest::Bytes short_header = header([](Header&) {});
	// Removes the level count, the last byte of the header.
	short_header.pop_back();
	cases.push_back({ "short header", short_header, "ImageStreamIMAGE::create(): can't read header\n" });

	for(const Case &test : cases) {
		for(bool info : { false, true }) {
			Image image;
			LogLines log(Log::Warning);
			Blob blob(test.bytes.data(), test.bytes.size());
			bool ret = (info) ? image_stream_image.info(blob, image, Image::FlagNone, 0, nullptr) : image_stream_image.load(blob, image, Image::FlagNone, 0, nullptr);
			bool in_load = (test.errors.find("load()") != std::string::npos);
			// An info call ends after the header, so it cannot meet an error that only a load
			// reports.
			if(info && in_load) continue;
			EXPECT_FALSE(ret) << test.name;
			EXPECT_FALSE(image.isLoaded()) << test.name;
			std::vector<std::string> expected = { test.errors };
			// A refused header gives two lines, the reason from create() and then one from
			// whichever call was made.
			if(!in_load) expected.push_back(std::string("ImageStreamIMAGE::") + ((info) ? "info" : "load") + "(): can't create image\n");
			EXPECT_EQ(log.lines, expected) << test.name;
		}
	}
}

TEST(ImageIMAGETest, RefusesBrokenLevels) {
	Image image = make_image(Image::Type2D, FormatRGBAu8n, Size(8, 4, 1), 2, true);
	for(Image::Flags compression : { Image::FlagNone, Image::FlagFast }) {
		StreamTest::Bytes bytes = to_bytes(save_image(image, compression));
		// The names take 2 + 2 + 7 bytes, and width, height, layers and level count 4 more, so the
		// table starts at 25.
		size_t table = TableOffset(2 + 2 + 7) + 4;
		// Turns a table entry into the position of that level's marker byte. It reads the
		// untouched bytes, so it stays valid while the copies are damaged.
		auto level = [&](uint32_t m) {
			uint64_t entry = 0;
			memcpy(&entry, bytes.data() + table + m * 8, 8);
			return table + (size_t)entry;
		};
		struct Case {
			const char *name;
			StreamTest::Bytes bytes;
			std::vector<std::string> errors;
		};
		StreamTest::Bytes marker = bytes, trailer = bytes, truncated = bytes, cut = bytes;
		// Changes the level number from 1 to 3 and keeps the compression bit, so only the number
		// is wrong.
		marker[level(1)] ^= 2;
		// The byte just before level 2 is the last one of level 1's block, so the damage must be
		// reported for level 1.
		trailer[level(2) - 1] = 7;
		// Removes level 3 and the last two bytes of level 2, so levels 0 and 1 are still whole.
		truncated.resize(level(3) - 2);
		cut.resize(level(0) + 2);
		std::vector<Case> cases = {
			{ "marker", marker, { "ImageStreamIMAGE::load(): invalid mipmap data\n" } },
			{ "trailer", trailer, { "ImageStreamIMAGE::load(): can't read 1 mipmap\n" } },
		};
		// Compressed sizes are not known beforehand, so the fault shows only when level 2 is
		// unpacked, and the zip reader's line comes first.
		if(compression) {
			cases.push_back({ "truncated", truncated, { "Stream::readZip(): can't read stream\n", "ImageStreamIMAGE::load(): can't read 2 mipmap\n" } });
		} else {
			// the raw data of every wanted level must be in the stream before the image is allocated
			cases.push_back({ "truncated", truncated, { "ImageStreamIMAGE::load(): can't read " + std::to_string(image.getDataSize()) + " bytes of data\n" } });
			cases.push_back({ "cut", cut, { "ImageStreamIMAGE::load(): can't read " + std::to_string(image.getDataSize()) + " bytes of data\n" } });
		}
		for(const Case &test : cases) {
			Image loaded;
			LogLines log;
			EXPECT_FALSE(load_bytes(test.bytes, loaded)) << test.name;
			EXPECT_EQ(log.lines, test.errors) << test.name << " flags " << compression;
		}
	}
}

TEST(ImageIMAGETest, SaveLeavesTheStreamAfterTheData) {
	Image first = make_image(Image::Type2D, FormatRGu16n, Size(9, 5, 1), 1, true, 1);
	Image second = make_image(Image::TypeCube, FormatBC1RGBu8n, Size(8, 8, 1), 1, false, 2);
	Blob blob;
	ASSERT_TRUE(image_stream_image.save(blob, first, Image::FlagNone, 0));
	// The second image is written where the first ended, so its table must count from its own
	// place in the stream. After a save has gone back to fill in its table, the position must
	// return to the end of the data, or this save would overwrite the first image.
	ASSERT_TRUE(image_stream_image.save(blob, second, Image::FlagBest, 0));
	blob.seek(0);
	Image a, b;
	ASSERT_TRUE(image_stream_image.load(blob, a, Image::FlagNone, 0, nullptr));
	ASSERT_TRUE(image_stream_image.load(blob, b, Image::FlagNone, 0, nullptr));
	EXPECT_TRUE(ImageTest::sameImages(first, a));
	EXPECT_TRUE(ImageTest::sameImages(second, b));
	// Both loads together must use up the stream to the last byte.
	EXPECT_FALSE(blob.isAvailable());
}

TEST(ImageIMAGETest, ReportsFailedWrites) {
	Image image = make_image(Image::Type2D, FormatRGBAu8n, Size(16, 16, 1), 1, true);
	size_t header = TableOffset(2 + 2 + 7) + 4;
	struct Case {
		const char *name;
		// The number of bytes the stream accepts before writes fail. It picks the step of the save
		// that breaks.
		size_t room;
		bool seekable;
		const char *error;
	};
	// Room for 10 bytes ends right after the type and format numbers, so the names fail. A 16 x 16
	// image has 5 levels and a 40-byte table: 20 bytes past the header stops halfway through it,
	// and 40 + 100 stops inside level 0. The last case has room for everything but cannot go back
	// to fill in the offsets.
	const Case cases[] = {
		{ "magic", 2, true, "ImageStreamIMAGE::save(): can't write magic\n" },
		{ "header", 10, true, "ImageStreamIMAGE::save(): can't write header\n" },
		{ "table", header + 20, true, "ImageStreamIMAGE::save(): can't write mipmap offsets\n" },
		{ "data", header + 5 * 8 + 100, true, "ImageStreamIMAGE::save(): can't write data\n" },
		{ "seek", SIZE_MAX, false, "ImageStreamIMAGE::save(): can't update mipmap offsets\n" },
	};
	for(const Case &test : cases) {
		StreamTest::VectorStream stream;
		stream.room = test.room;
		stream.seekable = test.seekable;
		LogLines log;
		EXPECT_FALSE(image_stream_image.save(stream, image, Image::FlagNone, 0)) << test.name;
		// One line for each failure: the save must stop at the first failed step.
		EXPECT_EQ(log.lines, std::vector<std::string>({ test.error })) << test.name;
	}
}

TEST(ImageIMAGETest, WorksThroughTheRegistry) {
	TempDirectory::Directory directory;
	Image image = make_image(Image::Type3D, FormatRGBf16, Size(6, 5, 4), 1, true);
	image.setMetaInfo("<meta/>");
	// The suffix of the path is what selects this stream for both the save and the load.
	std::string path = directory.path("volume.image");
	ASSERT_TRUE(image.save(path.c_str(), Image::FlagFast));
	Image loaded;
	ASSERT_TRUE(loaded.load(path.c_str()));
	EXPECT_TRUE(ImageTest::sameImages(image, loaded));
	// the metadata text is not stored
	EXPECT_TRUE(loaded.getMetaInfo().empty());

	// a nameless stream is recognised by its magic
	StreamTest::Bytes bytes = StreamTest::read_file(path);
	Blob blob(bytes.data(), bytes.size());
	Image by_magic;
	ASSERT_TRUE(by_magic.load(blob));
	EXPECT_TRUE(ImageTest::sameImages(image, by_magic));
}

// All threads call the one shared stream object. The file bytes and the source image are only
// read, and each load has its own blob and image.
TEST(ImageIMAGETest, LoadsOnThreadsAtOnce) {
	Image image = make_image(Image::Type2D, FormatRGBAu8n, Size(64, 48, 1), 2, true);
	StreamTest::Bytes bytes = to_bytes(save_image(image, Image::FlagFast));
	std::vector<std::thread> threads;
	std::vector<int> results(8, 0);
	for(uint32_t i = 0; i < results.size(); i++) {
		threads.emplace_back([&, i]() {
			for(uint32_t j = 0; j < 4; j++) {
				Image loaded;
				// Thread i writes only element i, so no lock is needed. Every round skips j
				// levels, giving widths 64, 32, 16 and 8, and compares the first level loaded with
				// level j of the source in the first layer. A good round adds 1, so each element
				// must reach 4.
				results[i] += (load_bytes(bytes, loaded, j) && loaded.getWidth() == (64u >> j) && memcmp(loaded.getData(), image.getData(Slice(0, 1, 0, 1, j, 1)), loaded.getMipmapSize(0)) == 0);
			}
		});
	}
	// Joining comes before the comparison, as the results are complete only once every thread has
	// ended.
	for(std::thread &thread : threads) thread.join();
	EXPECT_EQ(results, std::vector<int>(8, 4));
}
