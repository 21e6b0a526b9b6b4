// Compressed blocks of the stream base: zlib and LZ4 blocks, the unframed
// transcoders against files made by gzip, Python's zlib and python3-lz4
// (tests/data/make_stream.py), our output read back by those peers, and
// truncated, corrupted and hostile input.
#include <cstring>
#include <string>

#include <unistd.h>
#include <zlib.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>

#include "StreamTest.h"

using namespace Pelk;
using namespace StreamTest;
using NorvaneTest::LogLines;

namespace {

	Bytes bytes_of(const Blob &blob) {
		const uint8_t *data = blob.getData();
		return (data) ? Bytes(data, data + blob.getSize()) : Bytes();
	}

	Blob blob_of(const Bytes &bytes) {
		return Blob(bytes.data(), bytes.size());
	}

	// bytes that compress, with runs, repeats and noise
	Bytes sample(size_t size, uint32_t seed = 1) {
		Bytes ret(size);
		uint32_t state = seed;
		for(size_t i = 0; i < size; i++) {
			state = state * 1664525u + 1013904223u;
			uint32_t kind = (uint32_t)(i >> 12) % 4;
			if(kind == 0) ret[i] = (uint8_t)(state >> 24);
			else if(kind == 1) ret[i] = (uint8_t)"stream block "[i % 13];
			else if(kind == 2) ret[i] = 0;
			else ret[i] = (uint8_t)((i >> 3) ^ (state >> 29));
		}
		return ret;
	}

	// block with a u32e packed-size prefix
	Blob framed(const Bytes &packed) {
		Blob blob;
		blob.writeu32e((uint32_t)packed.size());
		blob.write(packed.data(), packed.size());
		blob.seek(0);
		return blob;
	}

	std::string temp_path(const char *name) {
		const char *dir = getenv("TMPDIR");
		return std::string((dir && dir[0]) ? dir : "/tmp") + "/norvane_zip_" + std::to_string(getpid()) + "_" + name;
	}

	void write_file(const std::string &path, const Bytes &bytes) {
		FILE *file = fopen(path.c_str(), "wb");
		ASSERT_NE(file, nullptr);
		fwrite(bytes.data(), 1, bytes.size(), file);
		fclose(file);
	}

	// runs a Python script on the file in, which writes the file out; false when Python or its module is missing
	bool run_python(const char *module, const std::string &script, const Bytes &input, Bytes &output) {
		if(access("/usr/bin/python3", X_OK) != 0) return false;
		std::string check = std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null";
		if(system(check.c_str()) != 0) return false;
		std::string in = temp_path("in"), out = temp_path("out");
		write_file(in, input);
		std::string command = "/usr/bin/python3 -c '" + script + "' " + in + " " + out;
		int result = system(command.c_str());
		EXPECT_EQ(result, 0) << command;
		output = read_file(out);
		remove(in.c_str());
		remove(out.c_str());
		return true;
	}

} // namespace

TEST(Zip, ZlibBlocksRoundTrip) {
	Bytes data = sample(100000);
	for(int32_t level : { -1, 0, 1, 6, 9 }) {
		SCOPED_TRACE(level);
		Blob blob;
		EXPECT_EQ(blob.writeZip(data.data(), data.size(), level), data.size());
		EXPECT_LT(blob.getSize(), (level == 0) ? data.size() + 100 : data.size() / 2);
		blob.seek(0);
		Bytes out(data.size());
		EXPECT_EQ(blob.readZip(out.data(), out.size()), data.size());
		EXPECT_EQ(out, data);
		EXPECT_FALSE(blob.isAvailable());
	}
	Blob fast, best;
	EXPECT_EQ(fast.writeZipFast(data.data(), data.size()), data.size());
	EXPECT_EQ(best.writeZipBest(data.data(), data.size()), data.size());
	for(Blob *blob : { &fast, &best }) {
		blob->seek(0);
		Bytes out(data.size());
		EXPECT_EQ(blob->readZip(out.data(), out.size()), data.size());
		EXPECT_EQ(out, data);
	}

	Blob empty;
	EXPECT_EQ(empty.writeZip(nullptr, 0), 0u);
	empty.seek(0);
	EXPECT_EQ(empty.readZip(nullptr, 0), 0u);
}

// blocks reuse one deflate state per thread: whatever level and size came
// before, each block is the bytes compress2 gives at its level
TEST(Zip, ZlibBlocksEqualCompress2InAnyOrder) {
	struct Block {
		int32_t level;
		size_t size;
	};
	const Block blocks[] = { { 9, 100000 }, { 1, 17 }, { 9, 3 }, { -1, 70000 }, { 0, 5000 }, { 6, 1 }, { 1, 200000 }, { 9, 0 }, { 4, 33333 } };
	uint32_t seed = 1;
	for(const Block &block : blocks) {
		SCOPED_TRACE(block.level);
		SCOPED_TRACE(block.size);
		Bytes data = sample(block.size, seed++);
		uLongf size = compressBound((uLong)data.size());
		Bytes expected(size);
		ASSERT_EQ(compress2(expected.data(), &size, data.data(), (uLong)data.size(), block.level), Z_OK);
		expected.resize(size);
		Blob blob;
		EXPECT_EQ(blob.writeZip(data.data(), data.size(), block.level), data.size());
		blob.seek(0);
		bool status = true;
		EXPECT_EQ(blob.readu32e(&status), expected.size());
		Bytes packed(expected.size());
		EXPECT_EQ(blob.read(packed.data(), packed.size()), packed.size());
		EXPECT_EQ(packed, expected);
	}
	// a refused level leaves the state usable
	Bytes data = sample(1000);
	Blob refused;
	LogLines lines;
	EXPECT_EQ(refused.writeZip(data.data(), data.size(), 10), 0u);
	EXPECT_EQ(lines.text(), "Stream::writeZip(): can't compress stream -2\n");
	Blob blob;
	EXPECT_EQ(blob.writeZip(data.data(), data.size(), 6), data.size());
	blob.seek(0);
	Bytes out(data.size());
	EXPECT_EQ(blob.readZip(out.data(), out.size()), data.size());
	EXPECT_EQ(out, data);
}

TEST(Zip, ZlibBlockOfAnotherSizeFails) {
	Bytes data = sample(5000);
	Blob blob;
	blob.writeZip(data.data(), data.size());
	ErrorLines errors;
	// larger: zlib succeeds with fewer bytes; smaller: zlib runs out of room
	Bytes out(data.size() + 1);
	blob.seek(0);
	EXPECT_EQ(blob.readZip(out.data(), data.size() + 1), 0u);
	blob.seek(0);
	EXPECT_EQ(blob.readZip(out.data(), data.size() - 1), 0u);
	EXPECT_EQ(errors.lines, (std::vector<std::string> {
		"Stream::readZip(): can't uncompress stream 0\n",
		"Stream::readZip(): can't uncompress stream -5\n",
	}));
}

TEST(Zip, Lz4BlocksRoundTrip) {
	Bytes data = sample(150000);
	for(int32_t level : { -20, -1, 0, 1, 9, 12 }) {
		SCOPED_TRACE(level);
		Blob blob;
		EXPECT_EQ(blob.writeLz4(data.data(), data.size(), level), data.size());
		blob.seek(0);
		Bytes out(data.size());
		EXPECT_EQ(blob.readLz4(out.data(), out.size()), data.size());
		EXPECT_EQ(out, data);
	}
	Blob fast, best;
	EXPECT_EQ(fast.writeLz4Fast(data.data(), data.size()), data.size());
	EXPECT_EQ(best.writeLz4Best(data.data(), data.size()), data.size());
	EXPECT_LT(best.getSize(), fast.getSize());
	// room for more than the block holds: the bytes produced
	best.seek(0);
	Bytes out(data.size() + 10);
	EXPECT_EQ(best.readLz4(out.data(), out.size()), data.size());

	// an empty block gives 0 bytes without a message
	ErrorLines errors;
	Blob empty = blob_of(Bytes { 0x80 });
	EXPECT_EQ(empty.readLz4(out.data(), out.size()), 0u);
	EXPECT_TRUE(errors.lines.empty());
}

TEST(Zip, DecodeZipMatchesPeerFiles) {
	Bytes text = data_file("stream/text.txt");
	ASSERT_GT(text.size(), 10000u);
	struct Case { const char *name; int32_t window; } cases[] = {
		{ "stream/text.txt.gz", 31 },
		{ "stream/text.zlib", 15 },
		{ "stream/text.deflate", -15 },
	};
	for(const Case &c : cases) {
		Bytes packed = data_file(c.name);
		// the whole input at once, and through small buffers that fill up many times
		for(size_t size : { (size_t)0, (size_t)packed.size(), (size_t)64, (size_t)1 }) {
			SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(size));
			Blob src = blob_of(packed);
			Blob dest;
			bool status = true;
			EXPECT_EQ(dest.decodeZip(src, size, &status, c.window), text.size());
			EXPECT_TRUE(status);
			EXPECT_EQ(bytes_of(dest), text);
		}
		// a source of unknown size that delivers a few bytes per read and cannot seek
		VectorStream stream(packed);
		stream.read_step = 7;
		stream.seekable = false;
		Blob dest;
		EXPECT_EQ(dest.decodeZip(stream, 0, nullptr, c.window), text.size());
		EXPECT_EQ(bytes_of(dest), text);
	}
}

TEST(Zip, DecodeZipGoesOnWhenInputAndOutputEndTogether) {
	// Raw deflate of identical segments, each ended by a full flush, whose
	// packed size C is exactly an eighth of their unpacked size: with input
	// buffers of C bytes every buffer's input and output run out together,
	// and inflate reports a buffer error for the empty call after. That is
	// no failure: more input follows (doubling the buffers each time would
	// fail the stream once they reach 1 MiB).
	auto deflate_segments = [](const Bytes &segment, uint32_t count, bool finish, Bytes &packed) {
		z_stream stream = {};
		deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
		packed.resize(compressBound(segment.size()) * count + 64);
		stream.next_out = packed.data();
		stream.avail_out = (uInt)packed.size();
		for(uint32_t i = 0; i < count; i++) {
			stream.next_in = (Bytef*)segment.data();
			stream.avail_in = (uInt)segment.size();
			deflate(&stream, Z_FULL_FLUSH);
		}
		if(finish) deflate(&stream, Z_FINISH);
		// erase, not resize: a shrinking resize at -O1 warns of a fill past any size
		packed.erase(packed.end() - stream.avail_out, packed.end());
		deflateEnd(&stream);
	};
	// 1000 noisy bytes and enough zeros for a ratio of exactly 8
	Bytes segment = sample(1000, 5);
	for(uint8_t &b : segment) b |= 1;
	Bytes packed;
	deflate_segments(segment, 1, false, packed);
	size_t zeros = packed.size() * 8 - segment.size();
	size_t packed_size = 0;
	for(uint32_t i = 0; i < 400 && packed_size == 0; i++, zeros++) {
		Bytes candidate = segment;
		candidate.resize(segment.size() + zeros, 0);
		deflate_segments(candidate, 1, false, packed);
		if(candidate.size() == packed.size() * 8) {
			segment = candidate;
			packed_size = packed.size();
		}
	}
	ASSERT_NE(packed_size, 0u);
	// enough input for the buffers to double past 1 MiB
	const uint32_t count = (uint32_t)(4 * 1048576 / packed_size + 8);
	deflate_segments(segment, count, true, packed);
	Blob src = blob_of(packed);
	struct Counter : VectorStream {
		size_t written = 0;
		size_t write(const void*, size_t size) override { written += size; return size; }
	} dest;
	bool status = true;
	EXPECT_EQ(dest.decodeZip(src, packed_size, &status, -15), segment.size() * count);
	EXPECT_TRUE(status);
	EXPECT_EQ(dest.written, segment.size() * count);
}

TEST(Zip, DecodeZipGivesBackTheInputPastTheEnd) {
	Bytes packed = data_file("stream/text.zlib");
	Blob src = blob_of(packed);
	src.seekBack(0);
	src.writeString("after");
	src.writeu32(0x12345678);
	src.seek(0);
	Blob dest;
	bool status = true;
	dest.decodeZip(src, 0, &status);
	EXPECT_TRUE(status);
	EXPECT_EQ(src.tell(), packed.size());
	EXPECT_EQ(src.readString(&status), "after");
	EXPECT_EQ(src.readu32(&status), 0x12345678u);
	EXPECT_TRUE(status);
}

TEST(Zip, DecodeZipLimitStopsInflateBombs) {
	// 16 MiB of zeros packs into a few kilobytes
	Blob zeros;
	zeros.setSize(16 << 20);
	memset(zeros.getData(), 0, zeros.getSize());
	Blob packed;
	EXPECT_EQ(zeros.encodeZipBest(packed), zeros.getSize());
	EXPECT_LT(packed.getSize(), 64u * 1024);
	zeros.release();

	ErrorLines errors;
	packed.seek(0);
	Blob dest;
	bool status = true;
	EXPECT_EQ(dest.decodeZip(packed, packed.getSize(), &status, 15, 1 << 20), 0u);
	EXPECT_FALSE(status);
	EXPECT_LE(dest.getSize(), 1u << 20);
	EXPECT_EQ(errors.text(), "Stream::decodeZip(): output is larger than 1048576 bytes\n");

	// a limit of exactly the size passes
	packed.seek(0);
	dest.clear();
	status = true;
	EXPECT_EQ(dest.decodeZip(packed, packed.getSize(), &status, 15, 16 << 20), 16u << 20);
	EXPECT_TRUE(status);
}

TEST(Zip, TruncatedAndCorruptedInput) {
	Bytes gz = data_file("stream/text.txt.gz");
	Bytes zlib_data = data_file("stream/text.zlib");
	ASSERT_GT(gz.size(), 100u);
	struct Case { const char *what; Bytes input; int32_t window; const char *message; } cases[] = {
		{ "empty", {}, 31, "Stream::decodeZip(): can't inflate stream 0\n" },
		{ "header only", Bytes(gz.begin(), gz.begin() + 10), 31, "Stream::decodeZip(): can't inflate stream 0\n" },
		{ "half", Bytes(gz.begin(), gz.begin() + gz.size() / 2), 31, "Stream::decodeZip(): can't inflate stream 0\n" },
		{ "no trailer", Bytes(gz.begin(), gz.end() - 8), 31, "Stream::decodeZip(): can't inflate stream 0\n" },
		{ "last byte", Bytes(gz.begin(), gz.end() - 1), 31, "Stream::decodeZip(): can't inflate stream 0\n" },
		{ "zlib half", Bytes(zlib_data.begin(), zlib_data.begin() + zlib_data.size() / 2), 15, "Stream::decodeZip(): can't inflate stream 0\n" },
		{ "not gzip", { 'P', 'K', 3, 4, 0, 0, 0, 0 }, 31, "Stream::decodeZip(): can't inflate stream -3\n" },
		{ "gzip as zlib", gz, 15, "Stream::decodeZip(): can't inflate stream -3\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ErrorLines errors;
		Blob src = blob_of(c.input);
		Blob dest;
		bool status = true;
		EXPECT_EQ(dest.decodeZip(src, 0, &status, c.window), 0u);
		EXPECT_FALSE(status);
		EXPECT_EQ(errors.text(), c.message);
	}
	// flipped bytes: a data error or a check failure, never a crash or a success
	for(size_t position : { (size_t)12, gz.size() / 3, gz.size() / 2, gz.size() - 6 }) {
		SCOPED_TRACE(position);
		Bytes bad = gz;
		bad[position] ^= 0x55;
		ErrorLines errors;
		Blob src = blob_of(bad);
		Blob dest;
		bool status = true;
		dest.decodeZip(src, 0, &status, 31);
		EXPECT_FALSE(status);
		ASSERT_EQ(errors.lines.size(), 1u);
		EXPECT_EQ(errors.lines[0].rfind("Stream::decodeZip(): can't inflate stream ", 0), 0u) << errors.lines[0];
	}
	// an invalid window
	ErrorLines errors;
	Blob src = blob_of(gz), dest;
	EXPECT_EQ(dest.decodeZip(src, 0, nullptr, 99), 0u);
	EXPECT_EQ(errors.text(), "Stream::decodeZip(): can't init inflate\n");
}

TEST(Zip, EncodeZipIsReadByPythonZlib) {
	Bytes data = sample(200000, 5);
	Blob src = blob_of(data);
	Blob packed;
	bool status = true;
	EXPECT_EQ(src.encodeZip(packed, 0, &status), data.size());
	EXPECT_TRUE(status);
	// ours reads it too, and the fast and best forms
	packed.seek(0);
	Blob back;
	EXPECT_EQ(back.decodeZip(packed), data.size());
	EXPECT_EQ(bytes_of(back), data);

	// at the end: nothing to do, no message, status untouched
	ErrorLines errors;
	EXPECT_EQ(src.encodeZip(packed, 0, &status), 0u);
	EXPECT_EQ(src.encodeLz4(packed, 0, &status), 0u);
	EXPECT_TRUE(status);
	EXPECT_TRUE(errors.lines.empty());

	Bytes output;
	if(!run_python("zlib", "import sys, zlib; open(sys.argv[2], \"wb\").write(zlib.decompress(open(sys.argv[1], \"rb\").read()))", bytes_of(packed), output)) {
		GTEST_SKIP() << "no /usr/bin/python3";
	}
	EXPECT_EQ(output, data);
}

TEST(Zip, Lz4BlocksFromPython) {
	Bytes text = data_file("stream/text.txt");
	for(const char *name : { "stream/text.lz4", "stream/text.lz4hc" }) {
		SCOPED_TRACE(name);
		Bytes block = data_file(name);
		Blob src = blob_of(block);
		Blob dest;
		bool status = true;
		EXPECT_EQ(dest.decodeLz4(src, 0, &status), block.size());
		EXPECT_TRUE(status);
		EXPECT_EQ(bytes_of(dest), text);
		Blob framed_block = framed(block);
		Bytes out(text.size());
		EXPECT_EQ(framed_block.readLz4(out.data(), out.size()), text.size());
		EXPECT_EQ(out, text);
	}
}

TEST(Zip, Lz4BlocksReadByPython) {
	Bytes data = sample(120000, 9);
	for(int32_t level : { -1, 9 }) {
		SCOPED_TRACE(level);
		Blob src = blob_of(data);
		Blob block;
		EXPECT_EQ(src.encodeLz4(block, 0, nullptr, level), data.size());
		Bytes output;
		std::string script = "import sys, lz4.block; open(sys.argv[2], \"wb\").write(lz4.block.decompress(open(sys.argv[1], \"rb\").read(), uncompressed_size=" + std::to_string(data.size()) + "))";
		if(!run_python("lz4.block", script, bytes_of(block), output)) {
			GTEST_SKIP() << "no /usr/bin/python3 with python3-lz4";
		}
		EXPECT_EQ(output, data);
	}
}

TEST(Zip, DecodeLz4WritesLargeOutputInPieces) {
	// mixed data, and a long run whose matches outgrow the window many times
	Bytes runs(3 << 20, 0x41);
	for(size_t i = 0; i < runs.size(); i += 100000) runs[i] = (uint8_t)i;
	for(const Bytes &data : { sample(1 << 20, 3), runs }) {
		Blob src = blob_of(data);
		Blob block;
		EXPECT_EQ(src.encodeLz4(block), data.size());
		Blob copy = framed(bytes_of(block));
		Bytes direct(data.size());
		EXPECT_EQ(copy.readLz4(direct.data(), direct.size()), data.size());
		EXPECT_EQ(direct, data);

		block.seek(0);
		VectorStream dest;
		bool status = true;
		EXPECT_EQ(dest.decodeLz4(block, 0, &status), block.getSize());
		EXPECT_TRUE(status);
		EXPECT_EQ(dest.data, direct);
		// the window is written in pieces: memory stays near 256 KiB whatever the output
		EXPECT_LE(dest.largest_write, 0x50000u);
		EXPECT_GT(dest.largest_write, 0x30000u);
	}
}

TEST(Zip, HostileLz4Blocks) {
	// a match needs three bytes after the literals, so each one is followed by a spare byte
	struct Case { const char *what; Bytes block; size_t room; bool window; } cases[] = {
		{ "offset 0", { 0x10, 'a', 0x00, 0x00, 0x00 }, 100, true },
		{ "offset before the start", { 0x10, 'a', 0x02, 0x00, 0x00 }, 100, true },
		{ "offset far before the start", { 0x30, 'a', 'b', 'c', 0xff, 0xff, 0x00 }, 100, true },
		{ "literals past the end", { 0x50, 'a', 'b' }, 100, true },
		{ "literal extension past the end", { 0xf0, 0xff, 0xff, 'a' }, 100, true },
		// the window decoder has no output limit: only the input rules apply to it
		{ "literals past the output", { 0x40, 'a', 'b', 'c', 'd' }, 3, false },
		{ "match past the output", { 0x1f, 'a', 0x01, 0x00, 0xff, 0x10 }, 100, false },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ErrorLines errors;
		Blob blob = framed(c.block);
		Bytes out(c.room);
		EXPECT_EQ(blob.readLz4(out.data(), out.size()), 0u);
		EXPECT_EQ(errors.text(), "Stream::readLz4(): can't decompress stream\n");
		if(c.window) {
			errors.lines.clear();
			Blob src = blob_of(c.block);
			Blob dest;
			bool status = true;
			EXPECT_EQ(dest.decodeLz4(src, 0, &status), 0u);
			EXPECT_FALSE(status);
			EXPECT_EQ(errors.text(), "Stream::decodeLz4(): can't decompress stream\n");
		}
	}
}

TEST(Zip, BlockPrefixBeyondTheContentFailsAtOnce) {
	ErrorLines errors;
	// a 5-byte stream whose prefix claims about 256 MiB
	Bytes bytes = { 0x7f, 0x7f, 0x7f, 0xff, 0x78 };
	Blob zip = blob_of(bytes), lz4 = blob_of(bytes);
	uint8_t out[16];
	NorvaneTest::Counters counters;
	EXPECT_EQ(zip.readZip(out, sizeof(out)), 0u);
	EXPECT_EQ(lz4.readLz4(out, sizeof(out)), 0u);
	EXPECT_EQ(counters.allocationsDelta(), 0u);
	EXPECT_EQ(errors.lines, (std::vector<std::string> { "Stream::readZip(): can't read stream\n", "Stream::readLz4(): can't read stream\n" }));

	// unknown size: the packed bytes are taken in pieces as they arrive
	errors.lines.clear();
	VectorStream stream(bytes);
	EXPECT_EQ(stream.readZip(out, sizeof(out)), 0u);
	EXPECT_LE(stream.largest_read, 65536u);
	EXPECT_EQ(errors.text(), "Stream::readZip(): can't read stream\n");

	// a block of unknown size that is real arrives whole
	Bytes data = sample(300000, 4);
	VectorStream real;
	real.writeLz4(data.data(), data.size());
	real.seek(0);
	Bytes back(data.size());
	EXPECT_EQ(real.readLz4(back.data(), back.size()), data.size());
	EXPECT_EQ(back, data);
}
