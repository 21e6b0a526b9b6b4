// Cache file: blobs found again by a new cache object, damaged and foreign
// files, empty blobs and keys dropped after a failed read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/PelkBlob.h>
#include <core/PelkCache.h>

#include "StreamTest.h"
#include <TempDirectory.h>

namespace {

	using StreamTest::Bytes;
	using StreamTest::ErrorLines;

	bool save(Pelk::Cache &cache, const char *key, const std::string &text, bool header = true) {
		Pelk::Blob blob((const uint8_t*)text.data(), text.size());
		return cache.save(Pelk::String(key), blob, header);
	}

	std::string load(Pelk::Cache &cache, const char *key) {
		Pelk::Blob blob;
		if(!cache.load(Pelk::String(key), blob)) return "<none>";
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	uint32_t get32(const Bytes &b, size_t offset) {
		return (uint32_t)b[offset] | ((uint32_t)b[offset + 1] << 8) | ((uint32_t)b[offset + 2] << 16) | ((uint32_t)b[offset + 3] << 24);
	}

	// a cache file of two blobs; returns its bytes
	Bytes make_cache(const std::string &path) {
		Pelk::Cache cache;
		EXPECT_TRUE(cache.open(path.c_str()));
		EXPECT_TRUE(save(cache, "first", "blob one"));
		EXPECT_TRUE(save(cache, "second", "the second blob"));
		cache.clear();
		return StreamTest::read_file(path);
	}

} // namespace

TEST(Cache, BlobsFoundAgain) {
	TempDirectory::Directory dir;
	std::string path = dir.path("cache.bin");
	{
		Pelk::Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		EXPECT_TRUE(cache.isOpened());
		EXPECT_FALSE(cache.check(Pelk::String("first")));
		EXPECT_EQ(load(cache, "first"), "<none>");
	}
	Bytes bytes = make_cache(path);
	// blob one, blob two, one header whose last four bytes give its length
	ASSERT_GT(bytes.size(), 23u + 20u);
	EXPECT_EQ(StreamTest::to_string(Bytes(bytes.begin(), bytes.begin() + 23)), "blob onethe second blob");
	uint32_t length = get32(bytes, bytes.size() - 4);
	EXPECT_EQ(length, bytes.size() - 23);
	EXPECT_EQ(StreamTest::to_string(Bytes(bytes.begin() + 23, bytes.begin() + 35)), "PelkShader01");

	Pelk::Cache cache;
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_TRUE(cache.check(Pelk::String("first")));
	EXPECT_EQ(load(cache, "second"), "the second blob");
	EXPECT_EQ(load(cache, "first"), "blob one");
	// a third blob after reopening goes where the header was
	EXPECT_TRUE(save(cache, "third", "3"));
	cache.clear();
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_EQ(load(cache, "third"), "3");
	EXPECT_EQ(load(cache, "first"), "blob one");
	EXPECT_EQ(StreamTest::read_file(path)[23], '3');
}

TEST(Cache, ZeroSizeBlob) {
	TempDirectory::Directory dir;
	std::string path = dir.path("cache.bin");
	Pelk::Cache cache;
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_TRUE(save(cache, "empty", ""));
	EXPECT_TRUE(save(cache, "full", "data"));
	EXPECT_FALSE(cache.check(Pelk::String("empty")));
	EXPECT_EQ(load(cache, "empty"), "<none>");
	cache.clear();
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_FALSE(cache.check(Pelk::String("empty")));
	EXPECT_EQ(load(cache, "full"), "data");
}

TEST(Cache, DroppedKey) {
	TempDirectory::Directory dir;
	std::string path = dir.path("cache.bin");
	Bytes bytes = make_cache(path);
	// the second blob's size now reaches into the header
	Pelk::Cache cache;
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_TRUE(save(cache, "a-long-key-for-the-big-blob", std::string(100, 'b')));
	cache.clear();
	bytes = StreamTest::read_file(path);
	// cut the file before the header, then put the header back so that the
	// blob of "a-long-key-for-the-big-blob" points past where the blobs end
	size_t length = get32(bytes, bytes.size() - 4);
	Bytes cut = bytes;
	cut.erase(cut.begin() + 23 + 50, cut.end() - length);
	dir.write("cache.bin", cut);
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_TRUE(cache.check(Pelk::String("a-long-key-for-the-big-blob")));
	{
		ErrorLines errors;
		EXPECT_EQ(load(cache, "a-long-key-for-the-big-blob"), "<none>");
		EXPECT_EQ(errors.text(), "Cache::load(): can't read \"a-long-key-for-the-big-blob\" cache\n");
	}
	EXPECT_FALSE(cache.check(Pelk::String("a-long-key-for-the-big-blob")));
	EXPECT_EQ(load(cache, "first"), "blob one");
	// an empty blob under a short key: the new header, written where the old
	// one starts, is shorter than it and the file ends right after it
	EXPECT_TRUE(save(cache, "s", ""));
	Bytes saved = StreamTest::read_file(path);
	EXPECT_EQ(get32(saved, saved.size() - 4) + 23 + 50, saved.size());
	cache.clear();
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_FALSE(cache.check(Pelk::String("a-long-key-for-the-big-blob")));
	EXPECT_EQ(load(cache, "first"), "blob one");
	// the next save of the key adds a new entry
	EXPECT_TRUE(save(cache, "a-long-key-for-the-big-blob", "small now"));
	EXPECT_EQ(load(cache, "a-long-key-for-the-big-blob"), "small now");
}

TEST(Cache, DamagedAndForeignFiles) {
	TempDirectory::Directory dir;
	std::string path = dir.path("cache.bin");
	Bytes good = make_cache(path);
	size_t header = 23;
	auto with = [&](size_t offset, std::vector<uint8_t> patch) {
		Bytes ret = good;
		for(size_t i = 0; i < patch.size(); i++) ret[offset + i] = patch[i];
		return ret;
	};
	struct Case { const char *what; Bytes bytes; const char *error; bool recreated; };
	std::vector<Case> cases = {
		{ "length before the start", with(good.size() - 4, { 0xff, 0xff, 0, 0 }), "Cache::open(): can't seek to the header\n", true },
		{ "length larger than the file", with(good.size() - 4, { 0xff, 0xff, 0xff, 0xff }), "Cache::open(): can't seek to the header\n", true },
		{ "huge key count", with(header + 12, { 0xff, 0xff, 0xff, 0x7f }), "Cache::open(): can't read indices\n", true },
		{ "damaged magic", with(header + 4, { 'X' }), "Cache::open(): invalid magic 0x6b6c6550 0x64616858 0x31307265\n", false },
		{ "empty file", Bytes(), "", true },
		{ "foreign file", StreamTest::to_bytes("just some text that is not a cache at all"), "Cache::open(): can't seek to the header\n", false },
		{ "tiny foreign file", StreamTest::to_bytes("tiny"), "Cache::open(): can't seek to the header\n", false },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		dir.write("cache.bin", c.bytes);
		Pelk::Cache cache;
		ErrorLines errors;
		bool opened = cache.open(path.c_str());
		EXPECT_EQ(opened, c.recreated);
		EXPECT_EQ(cache.isOpened(), c.recreated);
		if(c.recreated) {
			EXPECT_EQ(errors.text(), c.error);
			EXPECT_EQ(StreamTest::read_file(path).size(), 0u);
			EXPECT_FALSE(cache.check(Pelk::String("first")));
			EXPECT_TRUE(save(cache, "new", "fresh"));
			EXPECT_EQ(load(cache, "new"), "fresh");
		} else {
			EXPECT_EQ(errors.text(), std::string(c.error) + "Cache::open(): \"" + path + "\" is not a cache file\n");
			EXPECT_EQ(StreamTest::read_file(path), c.bytes);
			EXPECT_FALSE(save(cache, "new", "fresh"));
		}
	}
}

TEST(Cache, EntryIndexOutOfRange) {
	TempDirectory::Directory dir;
	std::string path = dir.path("cache.bin");
	// a header naming entry index 0xffffffff: magic, one key "k", index, no entries
	Bytes bytes = StreamTest::to_bytes("PelkShader01");
	bytes.insert(bytes.end(), { 1, 0, 0, 0, 0x81, 'k', 0x7f, 0x7f, 0x7f, 0x7f, 0x8f });
	uint32_t length = (uint32_t)bytes.size() + 4;
	bytes.insert(bytes.end(), { (uint8_t)length, 0, 0, 0 });
	dir.write("cache.bin", bytes);
	Pelk::Cache cache;
	ErrorLines errors;
	EXPECT_TRUE(cache.open(path.c_str()));
	EXPECT_EQ(errors.text(), "Cache::open(): can't read indices\n");
	EXPECT_FALSE(cache.check(Pelk::String("k")));
}
