// TIFF writer: the directories it writes, the shared values, raw and Deflate
// strips, refused images, and files that would pass 4 GiB.
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageTIFF.h>

#include "../foundation/ImageTest.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using Bytes = std::vector<uint8_t>;

namespace {

	// Bytes are put together low byte first, so 0x34 0x12 reads as 0x1234. The index is not
	// checked: a caller needs offset + 1 (for get32, offset + 3) to lie inside the file.
	uint32_t get16(const Bytes &bytes, size_t offset) { return bytes[offset] | (uint32_t)bytes[offset + 1] << 8; }
	uint32_t get32(const Bytes &bytes, size_t offset) { return get16(bytes, offset) | get16(bytes, offset + 2) << 16; }

	struct Entry {
		uint32_t tag, type, count, value;
	};

	struct Directory {
		std::vector<Entry> entries;
		uint32_t next = 0;

		// Returns the first entry with the tag, or null when the directory has none. The pointer
		// goes into entries, so it lasts no longer than the directory itself.
		const Entry *find(uint32_t tag) const {
			for(const Entry &entry : entries) {
				if(entry.tag == tag) return &entry;
			}
			return nullptr;
		}
	};

	// the chain of directories of a saved little-endian file
	std::vector<Directory> read_directories(const Bytes &bytes) {
		std::vector<Directory> ret;
		// The bytes 49 49 2A 00: "II" for little-endian and the number 42, read here as one
		// little-endian word.
		EXPECT_EQ(get32(bytes, 0), 0x002A4949u);
		// A next offset of 0 ends the chain. The cap of 16 directories ends the loop too if a
		// broken writer links a directory back to an earlier one.
		for(uint32_t offset = get32(bytes, 4); offset && ret.size() < 16;) {
			Directory directory;
			uint32_t count = get16(bytes, offset);
			for(uint32_t i = 0; i < count; i++) {
				// A directory is a 16-bit count, count entries of 12 bytes and the 32-bit offset
				// of the next directory. With 14 entries that offset stands at 2 + 14 * 12 = 170
				// bytes from the start.
				size_t entry = offset + 2 + i * 12;
				// The last field is read as 32 bits whatever the type. A single 16-bit value sits
				// in its low half, two fill it together, and anything longer leaves a file offset
				// there.
				directory.entries.push_back(Entry { get16(bytes, entry), get16(bytes, entry + 2), get32(bytes, entry + 4), get32(bytes, entry + 8) });
			}
			directory.next = offset = get32(bytes, offset + 2 + count * 12);
			ret.push_back(directory);
		}
		return ret;
	}

	Bytes save(const Image &image, Image::Flags flags = Image::FlagNone) {
		Blob blob;
		// EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
		// After a failure the caller still goes on with whatever the blob holds.
		EXPECT_TRUE(image_stream_tiff.save(blob, image, flags, 0)) << image.getDescription().get();
		return Bytes(blob.getData(), blob.getData() + blob.getSize());
	}

	Image load(const Bytes &bytes) {
		Blob blob(bytes.data(), bytes.size());
		Image image;
		EXPECT_TRUE(image_stream_tiff.load(blob, image, Image::FlagNone, 0, nullptr));
		return image;
	}

	std::vector<uint32_t> tags(const Directory &directory) {
		std::vector<uint32_t> ret;
		for(const Entry &entry : directory.entries) ret.push_back(entry.tag);
		return ret;
	}

	TEST(ImageTIFFWrite, MipmapChain) {
		Image image;
		// A 4x4 image has the levels 4x4, 2x2 and 1x1, hence three directories.
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 4, 4, Image::FlagMipmaps));
		ImageTest::fill(image, 3);
		Bytes bytes = save(image);
		std::vector<Directory> directories = read_directories(bytes);
		ASSERT_EQ(directories.size(), 3u);
		uint32_t bits_offset = 0;
		for(uint32_t m = 0; m < 3; m++) {
			const Directory &directory = directories[m];
			// The whole tag list is compared, so an entry that is added, lost or out of ascending
			// order fails here.
			EXPECT_EQ(tags(directory), std::vector<uint32_t>({ 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296, 317, 338 }));
			EXPECT_EQ(directory.find(256)->value, 4u >> m);
			EXPECT_EQ(directory.find(257)->value, 4u >> m);
			EXPECT_EQ(directory.find(259)->value, 8u);
			EXPECT_EQ(directory.find(262)->value, 2u);
			EXPECT_EQ(directory.find(317)->value, 2u);
			EXPECT_EQ(directory.find(338)->value, 2u);
			// one array of four 8s shared by every directory
			const Entry *bits = directory.find(258);
			// Four 16-bit values take 8 bytes and do not fit the 4-byte field, so the field holds
			// their offset. The first directory's offset is kept and the later ones must repeat
			// it.
			EXPECT_EQ(bits->count, 4u);
			if(m == 0) bits_offset = bits->value;
			EXPECT_EQ(bits->value, bits_offset);
			// the strip: a zlib stream of the differenced rows
			const Entry *offset = directory.find(273);
			const Entry *size = directory.find(279);
			// Fatal, since uncompress() below reads this range. The cast widens the sum, so that
			// two large 32-bit values cannot wrap round and pass.
			ASSERT_LE((size_t)offset->value + size->value, bytes.size());
			Bytes strip(image.getMipmapSize(m));
			// Goes in as the room in strip and comes back as the number of bytes unpacked.
			// Equality with strip.size() shows that the strip fills the level exactly: 4 * 4 * 4 =
			// 64 bytes for the first one.
			uLongf length = strip.size();
			EXPECT_EQ(::uncompress(strip.data(), &length, bytes.data() + offset->value, size->value), Z_OK);
			EXPECT_EQ(length, strip.size());
			const uint8_t *pixels = image.getData(image.getSlice(m));
			EXPECT_EQ(strip[0], pixels[0]);
			if(m == 0) {
				// The predictor stores a pixel as its difference from the one to its left, channel
				// by channel, so byte 4 is the second red minus the first. The cast brings the int
				// difference back to modulo 256: 3 - 250 becomes 9.
				EXPECT_EQ(strip[4], (uint8_t)(pixels[4] - pixels[0]));
			}
		}
		EXPECT_EQ(get16(bytes, bits_offset), 8u);
		EXPECT_EQ(get16(bytes, bits_offset + 6), 8u);
		EXPECT_EQ(directories[2].next, 0u);
		// resolution 72/1 stored once
		EXPECT_EQ(get32(bytes, directories[0].find(282)->value), 72u);
		EXPECT_EQ(get32(bytes, directories[0].find(282)->value + 4), 1u);

		Image loaded = load(bytes);
		EXPECT_TRUE(ImageTest::sameImages(image, loaded));
	}

	TEST(ImageTIFFWrite, Layouts) {
		// one float channel: bits in the field, sample format 3, no predictor
		Image image;
		ASSERT_TRUE(image.create2D(FormatRf32, 5, 3));
		ImageTest::fill(image, 4);
		Bytes bytes = save(image);
		std::vector<Directory> directories = read_directories(bytes);
		ASSERT_EQ(directories.size(), 1u);
		EXPECT_EQ(tags(directories[0]), std::vector<uint32_t>({ 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296, 339 }));
		EXPECT_EQ(directories[0].find(258)->value, 32u);
		EXPECT_EQ(directories[0].find(339)->value, 3u);
		EXPECT_EQ(directories[0].find(259)->value, 8u);
		EXPECT_EQ(directories[0].find(262)->value, 1u);
		EXPECT_TRUE(ImageTest::sameImages(image, load(bytes)));

		// two signed channels: both values in the field
		ASSERT_TRUE(image.create2D(FormatRGi16n, 3, 2));
		ImageTest::fill(image, 5);
		bytes = save(image);
		directories = read_directories(bytes);
		// Two 16-bit values of 16 share the field, the first in the low half. The sample formats
		// below are packed alike, with 2 for signed integers.
		EXPECT_EQ(directories[0].find(258)->value, 0x00100010u);
		EXPECT_EQ(directories[0].find(339)->value, 0x00020002u);
		EXPECT_EQ(directories[0].find(338)->value, 2u);
		EXPECT_EQ(directories[0].find(317), nullptr);
		EXPECT_TRUE(ImageTest::sameImages(image, load(bytes)));

		// fast: uncompressed, no predictor, the raw pixels
		ASSERT_TRUE(image.create2D(FormatRGBu8n, 3, 2));
		ImageTest::fill(image, 6);
		bytes = save(image, Image::FlagFast);
		directories = read_directories(bytes);
		EXPECT_EQ(directories[0].find(259)->value, 1u);
		EXPECT_EQ(directories[0].find(317), nullptr);
		EXPECT_EQ(directories[0].find(338), nullptr);
		// 3 * 2 pixels of 3 bytes: rows of 9 bytes follow each other without padding.
		EXPECT_EQ(directories[0].find(279)->value, 18u);
		EXPECT_EQ(memcmp(bytes.data() + directories[0].find(273)->value, image.getData(), 18), 0);

		// two layers: the first layer's levels before the second's
		ASSERT_TRUE(image.create2D(FormatRu8n, 2, 2, 2, Image::FlagMipmaps));
		ImageTest::fill(image, 7);
		bytes = save(image, Image::FlagFast);
		directories = read_directories(bytes);
		ASSERT_EQ(directories.size(), 4u);
		const uint32_t sizes[] = { 2, 1, 2, 1 };
		// In the order the directories are expected: the third argument steps with the layer and
		// the fifth with the level.
		const Slice slices[] = { Slice(0, 1, 0, 1, 0, 1), Slice(0, 1, 0, 1, 1, 1), Slice(0, 1, 1, 1, 0, 1), Slice(0, 1, 1, 1, 1, 1) };
		for(uint32_t i = 0; i < 4; i++) {
			EXPECT_EQ(directories[i].find(256)->value, sizes[i]) << i;
			const Entry *offset = directories[i].find(273);
			EXPECT_EQ(memcmp(bytes.data() + offset->value, image.getData(slices[i]), sizes[i] * sizes[i]), 0) << i;
		}
	}

	TEST(ImageTIFFWrite, Refused) {
		struct Case {
			Image::Type type;
			Format format;
			const char *line;
		};
		const Case cases[] = {
			{ Image::TypeCube, FormatRGBAu8n, "ImageStreamTIFF::save(): can't save Cube image\n" },
			{ Image::Type3D, FormatRu8n, "ImageStreamTIFF::save(): can't save 3D image\n" },
			{ Image::Type2D, FormatBC1RGBu8n, "ImageStreamTIFF::save(): can't save BC1RGBu8n image\n" },
			{ Image::Type2D, FormatDf32, "ImageStreamTIFF::save(): can't save Df32 image\n" },
			{ Image::Type2D, FormatRGBAu4n, "ImageStreamTIFF::save(): can't save RGBAu4n image\n" },
			{ Image::Type2D, FormatRf64, "ImageStreamTIFF::save(): can't save Rf64 image\n" },
		};
		for(const Case &c : cases) {
			Image image;
			// The 3D case gets a depth of 2, the others 1. The log is opened after this call, so
			// it holds what save() reports and nothing from creating the image.
			ASSERT_TRUE(image.create(c.type, c.format, Size(4, 4, (c.type == Image::Type3D) ? 2 : 1), 1)) << c.line;
			Blob blob;
			LogLines log;
			EXPECT_FALSE(image_stream_tiff.save(blob, image, Image::FlagNone, 0)) << c.line;
			EXPECT_EQ(log.text(), c.line);
			// The refusal has to come before the first byte goes out, or the caller would be left
			// with a cut-off file.
			EXPECT_EQ(blob.getSize(), 0u) << c.line;
		}
	}

	// keeps no bytes; writes of strips move its position by 4 GiB
	class HugeStream : public Stream {
	public:
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return false; }
		size_t getSize() const override { return size; }
		const String &getName() const override { return String::null; }
		size_t tell() override { return position; }
		bool seek(size_t offset) override { position = offset; return true; }
		bool seekBack(size_t offset) override { position = size - offset; return true; }
		bool seekCur(int64_t offset) override { position += offset; return true; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void*, size_t) override { return 0; }
		size_t write(const void*, size_t length) override {
			// Writes under 16 bytes count as they are. A longer one counts as 4 GiB but returns
			// its true length, so the writer takes it for a normal success.
			position += (length >= 16) ? (size_t)1 << 32 : length;
			if(position > size) size = position;
			return length;
		}
		bool flush() override { return true; }

		size_t position = 0;
		size_t size = 0;
	};

	// 32-bit offsets cannot reach past 4 GiB: the strip there is refused
	TEST(ImageTIFFWrite, FourGiB) {
		Image image;
		// Each of the two layers is a raw strip of 4 * 4 * 4 = 64 bytes. Once one is written the
		// position is past 4 GiB, and no 32-bit offset can name the start of the next. The fast
		// flag matters: Deflate could shrink a strip below the 16 bytes that trigger the jump.
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 4, 4, 2, Image::FlagNone));
		HugeStream stream;
		LogLines log;
		EXPECT_FALSE(image_stream_tiff.save(stream, image, Image::FlagFast, 0));
		EXPECT_EQ(log.text(), "ImageStreamTIFF::save(): can't write strip\n");
	}

} // namespace
