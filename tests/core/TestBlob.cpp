// Memory blobs: growth, positions, ownership transfers, base64 against
// coreutils' base64, MD5 and SHA-1 against hashlib, md5sum and sha1sum, the
// embedded resources (fixtures from tests/data/make_blob.py), and the public
// Blob and Stream handles over them.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <NorvaneTest.h>

#include <core/NorvaneBlob.h>
#include <core/NorvaneBlobPelk.h>
#include <core/PelkBlob.h>

#include "StreamTest.h"

using namespace Pelk;
using namespace StreamTest;

namespace {

	#include "../data/blob/Resource.inc"

	// pattern byte i of the fixtures: the top byte of i * 2654435761 (mod 2^32)
	Bytes pattern(size_t size) {
		Bytes ret(size);
		for(size_t i = 0; i < size; i++) ret[i] = (uint8_t)(((uint32_t)i * 2654435761u) >> 24);
		return ret;
	}

	Bytes bytes_of(const Blob &blob) {
		const uint8_t *data = blob.getData();
		return (data) ? Bytes(data, data + blob.getSize()) : Bytes();
	}

	// lines "n text..." of a fixture; "-" stands for an empty text
	std::vector<std::pair<size_t, std::vector<std::string>>> table(const char *name) {
		std::vector<std::pair<size_t, std::vector<std::string>>> ret;
		std::istringstream lines(to_string(data_file(name)));
		std::string line;
		while(std::getline(lines, line)) {
			std::istringstream fields(line);
			size_t n = 0;
			fields >> n;
			std::vector<std::string> texts;
			std::string text;
			while(fields >> text) texts.push_back((text == "-") ? std::string() : text);
			ret.push_back({ n, texts });
		}
		return ret;
	}

	using BlobDeathTest = testing::Test;
	using PublicBlobDeathTest = testing::Test;

} // namespace

TEST(Blob, FreshBlobAndGrowth) {
	Blob blob;
	EXPECT_TRUE(blob.isOpened());
	EXPECT_TRUE(blob.isMapped());
	EXPECT_FALSE(blob.isAvailable());
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_EQ(blob.getCapacity(), 0u);
	EXPECT_EQ(blob.getData(), nullptr);
	uint8_t byte = 0;
	EXPECT_EQ(blob.read(&byte, 1), 0u);

	Bytes ten = pattern(10);
	EXPECT_EQ(blob.write(ten.data(), 10), 10u);
	EXPECT_EQ(blob.getSize(), 10u);
	EXPECT_EQ(blob.getCapacity(), 16u);
	EXPECT_EQ(blob.write(ten.data(), 10), 10u);
	EXPECT_EQ(blob.getCapacity(), 31u);
	EXPECT_EQ(blob.getSize(), 20u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(blob.getData()) % 16, 0u);

	// inside the content: overwrites, the length stays
	blob.seek(2);
	EXPECT_EQ(blob.write("abcd", 4), 4u);
	EXPECT_EQ(blob.getSize(), 20u);
	EXPECT_EQ(blob.tell(), 6u);
	EXPECT_EQ(memcmp(blob.getData() + 2, "abcd", 4), 0);

	// writing its own bytes, across a growth of the buffer
	blob.seekBack(0);
	EXPECT_EQ(blob.write(blob.getData(), 20), 20u);
	EXPECT_EQ(blob.getSize(), 40u);
	EXPECT_EQ(memcmp(blob.getData(), blob.getData() + 20, 20), 0);

	blob.shrink();
	EXPECT_EQ(blob.getCapacity(), 40u);
	EXPECT_EQ(blob.tell(), 40u);
	blob.setCapacity(41);
	EXPECT_EQ(blob.getCapacity(), 62u);
	blob.setSize(100);
	EXPECT_EQ(blob.getCapacity(), 100u);
	EXPECT_EQ(blob.getSize(), 100u);
	blob.clear();
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_EQ(blob.getCapacity(), 100u);
	blob.shrink();
	EXPECT_EQ(blob.getCapacity(), 0u);
	EXPECT_EQ(blob.getData(), nullptr);
	blob.write("x", 1);
	blob.release();
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_EQ(blob.getData(), nullptr);
	EXPECT_TRUE(blob.isOpened());
}

TEST(Blob, FailedGrowthKeepsTheContent) {
	// sizes no allocation can meet: an Error line each, the blob as it was
	const size_t huge = SIZE_MAX - 4;
	Bytes ten = pattern(10);
	Blob blob(ten.data(), ten.size());
	blob.seek(10);
	ErrorLines errors;
	EXPECT_EQ(blob.write(ten.data(), huge - 10), 0u);
	blob.setSize(huge);
	blob.setCapacity(huge);
	EXPECT_FALSE(blob.setData(ten.data(), huge));
	std::string line = "Blob::reserve(): can't allocate " + std::to_string(huge) + " bytes\n";
	EXPECT_EQ(errors.text(), line + line + line + line);
	EXPECT_EQ(blob.getSize(), 10u);
	EXPECT_EQ(blob.getCapacity(), 10u);
	EXPECT_EQ(bytes_of(blob), ten);
	EXPECT_EQ(blob.write("x", 1), 1u);
	EXPECT_EQ(blob.getSize(), 11u);
}

TEST(Blob, SeeksClampToTheContent) {
	Bytes data = pattern(10);
	Blob blob(data.data(), data.size(), "ten");
	EXPECT_EQ(blob.getName(), "ten");
	struct Case { const char *what; size_t start; int kind; int64_t offset; bool result; size_t position; } cases[] = {
		{ "seek inside", 0, 0, 4, true, 4 },
		{ "seek to the end", 0, 0, 10, true, 10 },
		{ "seek past the end", 3, 0, 11, false, 10 },
		{ "seekBack 0", 3, 1, 0, true, 10 },
		{ "seekBack to the start", 3, 1, 10, true, 0 },
		{ "seekBack past the start", 3, 1, 11, false, 0 },
		{ "seekCur forward", 3, 2, 5, true, 8 },
		{ "seekCur back", 3, 2, -3, true, 0 },
		{ "seekCur before the start", 0, 2, -1, false, 0 },
		{ "seekCur far before the start", 5, 2, INT64_MIN, false, 0 },
		{ "seekCur past the end", 5, 2, 6, false, 10 },
		{ "seekCur far past the end", 5, 2, INT64_MAX, false, 10 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		blob.seek(c.start);
		bool result = (c.kind == 0) ? blob.seek((size_t)c.offset) : (c.kind == 1) ? blob.seekBack((size_t)c.offset) : blob.seekCur(c.offset);
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(blob.tell(), c.position);
	}
	// a shorter size moves a position past the new end to it
	blob.seek(8);
	blob.setSize(5);
	EXPECT_EQ(blob.tell(), 5u);
	EXPECT_FALSE(blob.isAvailable());
}

TEST(Blob, OwnershipTransfers) {
	Bytes data = pattern(50);
	Blob a(data.data(), data.size(), "a");
	a.seek(7);
	// taking over: content, name and position; the source stays open and empty
	Blob b(a, true);
	EXPECT_EQ(bytes_of(b), data);
	EXPECT_EQ(b.getName(), "a");
	EXPECT_EQ(b.tell(), 7u);
	EXPECT_TRUE(a.isOpened());
	EXPECT_EQ(a.getSize(), 0u);
	EXPECT_TRUE(a.getName().empty());

	// a copy leaves the source as it was
	Blob c(b, false);
	EXPECT_EQ(bytes_of(c), data);
	EXPECT_EQ(c.getName(), "a");
	EXPECT_EQ(bytes_of(b), data);

	// assignment transfers
	Blob d;
	d = b;
	EXPECT_EQ(bytes_of(d), data);
	EXPECT_TRUE(b.isOpened());
	EXPECT_EQ(b.getSize(), 0u);

	// moving closes the source
	Blob e(std::move(d));
	EXPECT_FALSE(d.isOpened());
	EXPECT_EQ(bytes_of(e), data);
	Blob f;
	f = std::move(e);
	EXPECT_FALSE(e.isOpened());

	Stream *moved = f.move();
	EXPECT_EQ(moved->getSize(), data.size());
	EXPECT_TRUE(f.isOpened());
	EXPECT_EQ(f.getSize(), 0u);
	delete moved;

	// copying from a closed blob empties this one
	Blob g(data.data(), data.size());
	EXPECT_FALSE(g.setData(e));
	EXPECT_EQ(g.getSize(), 0u);
	EXPECT_TRUE(g.setData(c));
	EXPECT_EQ(bytes_of(g), data);
	EXPECT_TRUE(g.setData(g.getData() + 10, 20));
	EXPECT_EQ(bytes_of(g), Bytes(data.begin() + 10, data.begin() + 30));
}

TEST(Blob, Base64MatchesCoreutils) {
	auto cases = table("blob/base64.txt");
	ASSERT_EQ(cases.size(), 301u);
	Bytes data = pattern(300);
	for(const auto &c : cases) {
		SCOPED_TRACE(c.first);
		ASSERT_EQ(c.second.size(), 1u);
		Blob blob(data.data(), c.first);
		EXPECT_EQ(blob.encodeBase64(), c.second[0].c_str());
		EXPECT_EQ(blob.tell(), c.first);
		Blob back;
		EXPECT_TRUE(back.decodeBase64(c.second[0].c_str()));
		EXPECT_EQ(bytes_of(back), Bytes(data.begin(), data.begin() + c.first));
	}
}

TEST(Blob, Base64WrapsAfterLinesOf80) {
	// with wrap 76 a line ends after the group that takes it past 76
	// characters; base64 -w80 ends every line, the last one too, where ours
	// ends only lines closed by a complete group
	Bytes data = pattern(300);
	for(const auto &c : table("blob/base64_wrap.txt")) {
		SCOPED_TRACE(c.first);
		std::string expected = c.second.empty() ? std::string() : c.second[0];
		for(char &ch : expected) if(ch == '|') ch = '\n';
		bool full_last_line = (c.first % 60 == 0 && c.first > 0);
		if(!expected.empty() && !full_last_line) expected.pop_back();
		Blob blob(data.data(), c.first);
		EXPECT_EQ(blob.encodeBase64(0, 76), expected.c_str());
		// the line breaks are blanks to the decoder
		Blob back;
		EXPECT_TRUE(back.decodeBase64(expected.c_str()));
		EXPECT_EQ(bytes_of(back), Bytes(data.begin(), data.begin() + c.first));
	}
	Blob ninety(data.data(), 90);
	String text = ninety.encodeBase64(0, 76);
	EXPECT_EQ(text.size(), 121u);
	EXPECT_EQ(text.find('\n'), 80u);
	// wrap 0: a break after every group
	Blob six(data.data(), 6);
	EXPECT_EQ(six.encodeBase64(0, 0), "AJ48\n2ngX\n");
}

TEST(Blob, Base64RangesAndDecodeCases) {
	Bytes data = pattern(10);
	Blob blob(data.data(), data.size());
	blob.seek(4);
	EXPECT_EQ(blob.encodeBase64(3), "eBe1");
	EXPECT_EQ(blob.tell(), 7u);
	// a size past the content is clamped to the bytes left
	EXPECT_EQ(blob.encodeBase64(1000), "U/GP");
	EXPECT_EQ(blob.tell(), 10u);
	EXPECT_EQ(blob.encodeBase64(), "");

	struct Case { const char *text; bool result; Bytes bytes; } cases[] = {
		{ "", true, {} },
		{ "QUJD", true, { 'A', 'B', 'C' } },
		{ "QU JD\n", true, { 'A', 'B', 'C' } },
		{ "\t QUI=", true, { 'A', 'B' } },
		{ "QQ==", true, { 'A' } },
		{ "QQ=", true, { 'A' } },
		{ "QUJD=QUJD", true, { 'A', 'B', 'C' } },
		{ "QUJDQUJD", true, { 'A', 'B', 'C', 'A', 'B', 'C' } },
		// outside the alphabet counts as 0 and is no error
		{ "Q*JD", true, { 0x40, 0x02, 0x43 } },
		{ "QUJ", false, {} },
		{ "QUJDQ", false, { 'A', 'B', 'C' } },
		{ "Q", false, {} },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.text);
		Blob out;
		EXPECT_EQ(out.decodeBase64(c.text), c.result);
		// a failure drops what was not yet written to the blob
		EXPECT_EQ(bytes_of(out), c.result ? c.bytes : Bytes());
	}
	// the bytes go to the position, growing the blob
	Blob at(data.data(), data.size());
	at.seek(8);
	EXPECT_TRUE(at.decodeBase64("QUJD"));
	EXPECT_EQ(at.getSize(), 11u);
	EXPECT_EQ(at.getData()[10], 'C');

	// large text: the 32768-byte buffer is written out in pieces
	Bytes big = pattern(100000);
	Blob src(big.data(), big.size());
	String text = src.encodeBase64(0, 76);
	Blob back;
	EXPECT_TRUE(back.decodeBase64(text.get()));
	EXPECT_EQ(bytes_of(back), big);
	// truncated after pieces were written: those stay
	text.removeBack(3);
	Blob partial;
	EXPECT_FALSE(partial.decodeBase64(text.get()));
	EXPECT_GE(partial.getSize(), 32766u);
	EXPECT_LT(partial.getSize(), big.size());
}

TEST(Blob, DigestsMatchHashlib) {
	auto cases = table("blob/digests.txt");
	ASSERT_EQ(cases.size(), 202u);
	Bytes data = pattern(cases.back().first);
	ASSERT_EQ(data.size(), 10u << 20);
	for(const auto &c : cases) {
		SCOPED_TRACE(c.first);
		const char *md5 = c.second[0].c_str();
		const char *sha1 = c.second[1].c_str();
		bool big = (c.first == data.size());
		EXPECT_EQ(Blob::getMD5(data.data(), c.first), md5);
		EXPECT_EQ(Blob::getSHA1(data.data(), c.first), sha1);
		Blob blob(data.data(), c.first);
		EXPECT_EQ(blob.getMD5(), md5);
		EXPECT_EQ(blob.tell(), c.first);
		blob.seek(0);
		EXPECT_EQ(blob.getSHA1(), sha1);
		blob.seek(0);
		EXPECT_EQ(Blob::getMD5(blob), md5);
		blob.seek(0);
		EXPECT_EQ(Blob::getSHA1(blob, c.first), sha1);
		EXPECT_EQ(blob.tell(), c.first);
		if(big || c.first < 130) {
			// the string's length counts, zero bytes included
			String str((const char*)data.data(), (uint32_t)c.first);
			EXPECT_EQ(Blob::getMD5(str), md5);
			EXPECT_EQ(Blob::getSHA1(str), sha1);
		}
		if(big || c.first % 17 == 0) {
			// a stream that is not mapped
			VectorStream stream(Bytes(data.begin(), data.begin() + c.first));
			EXPECT_EQ(Blob::getMD5(stream), md5);
			stream.seek(0);
			EXPECT_EQ(Blob::getSHA1(stream), sha1);
		}
	}
}

TEST(Blob, DigestWordsAndRanges) {
	Blob empty;
	uint32_t words[5] = {};
	empty.getMD5(words);
	EXPECT_EQ(words[0], 0xd41d8cd9u);
	EXPECT_EQ(words[3], 0xecf8427eu);
	empty.getSHA1(words);
	EXPECT_EQ(words[0], 0xda39a3eeu);
	EXPECT_EQ(words[4], 0xafd80709u);
	EXPECT_EQ(Blob::getMD5(String()), "d41d8cd98f00b204e9800998ecf8427e");
	EXPECT_EQ(Blob::getSHA1(String("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");

	// from position 3 with size 0: the last 7 bytes
	Bytes data = pattern(10);
	Blob blob(data.data(), data.size());
	blob.seek(3);
	EXPECT_EQ(blob.getMD5(), Blob::getMD5(data.data() + 3, 7));
	EXPECT_EQ(blob.tell(), 10u);
	// a size past the content is clamped to the bytes left
	blob.seek(6);
	EXPECT_EQ(blob.getSHA1(100), Blob::getSHA1(data.data() + 6, 4));
	EXPECT_EQ(blob.tell(), 10u);

	// a stream that ends early
	ErrorLines errors;
	blob.seek(0);
	EXPECT_EQ(Blob::getMD5(blob, 11), "");
	blob.seek(0);
	EXPECT_EQ(Blob::getSHA1(blob, 100), "");
	EXPECT_EQ(errors.lines, (std::vector<std::string> { "Blob::getMD5(): can't read stream\n", "Blob::getSHA1(): can't read stream\n" }));
}

TEST(Blob, EmbeddedResourceRoundTrips) {
	Bytes text = data_file("blob/resource.txt");
	ASSERT_GT(sizeof(blob_resource) / 256, 2u);
	Blob blob(blob_resource, "resource");
	EXPECT_EQ(blob.getName(), "resource");
	EXPECT_EQ(blob.tell(), 0u);
	EXPECT_EQ(bytes_of(blob), text);

	Blob other;
	other.write("old", 3);
	EXPECT_TRUE(other.setData(blob_resource));
	EXPECT_EQ(bytes_of(other), text);
}

TEST(Blob, BrokenResourcesFail) {
	static const uint8_t end_only[1][256] = { { 255 } };
	ErrorLines errors;
	Blob blob;
	EXPECT_FALSE(blob.setData(end_only));
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_EQ(errors.text(), "Stream::decodeZip(): can't inflate stream 0\nBlob::setData(): can't set data\n");

	// rows cut after the first: the zlib stream ends early
	size_t rows = sizeof(blob_resource) / 256;
	std::vector<uint8_t> cut(256 * 2, 0);
	memcpy(cut.data(), blob_resource[0], 256);
	cut[256] = 255;
	errors.lines.clear();
	EXPECT_FALSE(blob.setData(reinterpret_cast<const uint8_t(*)[256]>(cut.data())));
	EXPECT_EQ(errors.text(), "Stream::decodeZip(): can't inflate stream 0\nBlob::setData(): can't set data\n");

	// a corrupted payload byte: a data error
	std::vector<uint8_t> bad(rows * 256);
	memcpy(bad.data(), blob_resource, bad.size());
	bad[256 + 100] ^= 0xff;
	errors.lines.clear();
	EXPECT_FALSE(blob.setData(reinterpret_cast<const uint8_t(*)[256]>(bad.data())));
	ASSERT_EQ(errors.lines.size(), 2u);
	EXPECT_EQ(errors.lines[1], "Blob::setData(): can't set data\n");

	// a row without payload ends the table as well
	std::vector<uint8_t> stop(bad.size());
	memcpy(stop.data(), blob_resource, stop.size());
	stop[256] = 254;
	errors.lines.clear();
	EXPECT_FALSE(blob.setData(reinterpret_cast<const uint8_t(*)[256]>(stop.data())));
	EXPECT_EQ(errors.text(), "Stream::decodeZip(): can't inflate stream 0\nBlob::setData(): can't set data\n");
}

TEST_F(BlobDeathTest, ClosedBlobOperations) {
	Blob a;
	Blob b(std::move(a));
	EXPECT_CHECK_DEATH(a.seek(0), "Blob::seek\\(\\): is not opened");
	EXPECT_CHECK_DEATH(a.getSize(), "Blob::getSize\\(\\): is not opened");
	EXPECT_CHECK_DEATH(a.write("x", 1), "Blob::write\\(\\): is not opened");
}

// the public handles over blobs and streams

TEST(PublicBlob, HandleRecordsFollowTheBlob) {
	static_assert(sizeof(Norvane::Stream) == 4 * sizeof(void*), "table pointer and one record");
	static_assert(sizeof(Norvane::Blob) == 7 * sizeof(void*), "two records");
	Norvane::Blob blob;
	EXPECT_FALSE(blob);
	EXPECT_TRUE(blob.isValidPtr());
	// allocated, not yet created: the stream record reports it closed
	EXPECT_FALSE(blob.isOpened());
	EXPECT_TRUE(blob.writeString("public"));
	EXPECT_TRUE(blob);
	EXPECT_TRUE(blob.isOpened());
	EXPECT_TRUE(blob.isMapped());
	EXPECT_EQ(blob.getCountPtr(), 2u);
	EXPECT_STREQ(blob.getClassName(), "Blob");

	// a Stream handle shares the blob
	Norvane::Stream stream = blob;
	EXPECT_EQ(blob.getCountPtr(), 3u);
	EXPECT_STREQ(stream.getClassName(), "Stream");
	stream.seek(0);
	EXPECT_EQ(stream.readString(), "public");
	EXPECT_EQ(blob.tell(), 7u);

	Norvane::Blob copy(blob);
	EXPECT_EQ(copy.getCountPtr(), 5u);
	EXPECT_TRUE(copy == blob);

	// an empty stream handle: nothing to create, never open
	Norvane::Stream empty;
	EXPECT_FALSE(empty);
	EXPECT_FALSE(empty.isOpened());
	EXPECT_FALSE(empty.isAvailable());
	EXPECT_FALSE(Norvane::Stream::null.isOpened());
	EXPECT_TRUE(Norvane::Stream::null.isConstPtr());
}

TEST(PublicBlob, ConstructorsAndTransfers) {
	Bytes data = pattern(40);
	Norvane::Blob named("first");
	EXPECT_TRUE(named);
	EXPECT_EQ(named.getName(), "first");
	Norvane::Blob from_string(Norvane::String("second"));
	EXPECT_EQ(from_string.getName(), "second");
	Norvane::Blob a(data.data(), data.size(), "a");
	EXPECT_EQ(a.getSize(), data.size());
	EXPECT_EQ(a.getName(), "a");

	// a copy of data and name, the source unchanged
	Norvane::Blob copy(a, false);
	EXPECT_TRUE(copy != a);
	EXPECT_EQ(memcmp(copy.getData(), data.data(), data.size()), 0);
	EXPECT_EQ(copy.getName(), "a");
	EXPECT_EQ(a.getSize(), data.size());

	// clonePtr takes the content over: the source stays open and empty
	Norvane::Blob clone = copy.clonePtr();
	EXPECT_TRUE(clone.isOwnerPtr());
	EXPECT_EQ(clone.getSize(), data.size());
	EXPECT_EQ(clone.getName(), "a");
	EXPECT_EQ(copy.getSize(), 0u);
	EXPECT_TRUE(copy.isOpened());

	// move() hands out a new owning stream with the content
	Norvane::Stream moved = clone.move();
	EXPECT_TRUE(moved.isOwnerPtr());
	EXPECT_EQ(moved.getSize(), data.size());
	EXPECT_EQ(clone.getSize(), 0u);

	// taking over a handle leaves it empty
	Norvane::Blob taken(a, true);
	EXPECT_EQ(taken.getSize(), data.size());
	EXPECT_FALSE(static_cast<Norvane::Blob&>(a));

	Norvane::Blob target;
	EXPECT_TRUE(target.setData(taken));
	EXPECT_EQ(target.getSize(), data.size());
	EXPECT_FALSE(target.setData(a));
	EXPECT_EQ(target.getSize(), 0u);

	Norvane::Blob resource(blob_resource);
	EXPECT_EQ(bytes_of(Norvane::BlobImpl::ref(resource)), data_file("blob/resource.txt"));
}

TEST(PublicBlob, Conversions) {
	Bytes data = pattern(20);
	Pelk::Blob owned(data.data(), data.size(), "kept");
	{
		// a handle over a blob someone else owns
		Norvane::Blob handle = Norvane::BlobImpl::NR(&owned);
		EXPECT_FALSE(handle.isOwnerPtr());
		EXPECT_EQ(handle.getSize(), data.size());
		handle.seekBack(0);
		handle.writeu8(7);
	}
	EXPECT_EQ(owned.getSize(), data.size() + 1);
	// an owning handle over a new blob that took the content over
	Norvane::Blob taken = Norvane::BlobImpl::NR(static_cast<const Pelk::Blob&>(owned));
	EXPECT_TRUE(taken.isOwnerPtr());
	EXPECT_EQ(taken.getSize(), data.size() + 1);
	EXPECT_EQ(owned.getSize(), 0u);
	EXPECT_TRUE(owned.isOpened());
}

TEST(PublicBlob, TextAndDigests) {
	Bytes data = pattern(300);
	Norvane::Blob blob(data.data(), data.size());
	Norvane::String text = blob.encodeBase64();
	EXPECT_EQ(text.size(), 400u);
	EXPECT_EQ(text.find('\n'), Maxu32);
	Norvane::Blob back;
	EXPECT_TRUE(back.decodeBase64(text.get()));
	EXPECT_EQ(back.getSize(), data.size());

	blob.seek(0);
	Norvane::String md5 = blob.getMD5();
	EXPECT_EQ(md5, Norvane::Blob::getMD5(data.data(), data.size()));
	blob.seek(0);
	EXPECT_EQ(Norvane::Blob::getMD5(blob), md5);
	EXPECT_EQ(Norvane::Blob::getSHA1(Norvane::String("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");

	// tokens and lines into public strings that referred to other text
	Norvane::Blob lines;
	lines.puts("first line\nsecond");
	lines.printf(" %d\n", 2);
	lines.seek(0);
	Norvane::String name = lines.getName();
	Norvane::String line = name;
	EXPECT_TRUE(lines.readLine(line));
	EXPECT_EQ(line, "first line");
	EXPECT_TRUE(lines.readToken(line));
	EXPECT_EQ(line, "second");
	EXPECT_EQ(lines.readLine(), "2");
	bool status = true;
	EXPECT_EQ(lines.readLine(&status), "");
	EXPECT_FALSE(status);

	// blocks and transcoders through the handles
	Norvane::Blob packed;
	blob.seek(0);
	EXPECT_EQ(blob.encodeZip(packed), data.size());
	packed.seek(0);
	Norvane::Blob inflated;
	EXPECT_EQ(inflated.decodeZip(packed, 0, nullptr, 15, data.size()), data.size());
	EXPECT_EQ(memcmp(inflated.getData(), data.data(), data.size()), 0);
}

TEST_F(PublicBlobDeathTest, StreamHandlesHaveNoObjectOfTheirOwn) {
	Norvane::Stream empty;
	EXPECT_CHECK_DEATH(empty.tell(), "StreamImpl::ref\\(\\): is not constructed");
	EXPECT_CHECK_DEATH(empty.clonePtr(), "Stream::Stream::clonePtr\\(\\): can't clone noncopy class");
}
