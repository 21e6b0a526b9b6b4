// Sources: mapped files, memory, the cached reader (through a pipe, and
// through a file whose mapping a child process's address-space limit
// refuses), the open callbacks of both layers, sub-range views and the
// transfer on copy.
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <utime.h>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/NorvaneBlob.h>
#include <core/NorvaneSource.h>
#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <core/PelkSource.h>

#include "StreamTest.h"

using StreamTest::Bytes;
using StreamTest::ErrorLines;
using TempDirectory::pattern;

namespace {

	class Source : public testing::Test {
	protected:
		void TearDown() override {
			// the callbacks are process-wide
			Norvane::Source::setCallback(nullptr, nullptr, nullptr);
		}
		TempDirectory::Directory dir;
	};
	// no temporary directory: a death test's child never removes one
	using SourceDeathTest = testing::Test;

	std::string message(const char *format, const std::string &name) {
		char buffer[1024];
		snprintf(buffer, sizeof(buffer), format, name.c_str());
		return buffer;
	}

	// reads in pieces of step bytes until a read delivers nothing
	Bytes read_all(Pelk::Stream &stream, size_t step) {
		Bytes ret;
		Bytes buffer(step);
		size_t size;
		while((size = stream.read(buffer.data(), step)) > 0) ret.insert(ret.end(), buffer.begin(), buffer.begin() + size);
		return ret;
	}

	Bytes slice(const Bytes &bytes, size_t offset, size_t size) {
		return Bytes(bytes.begin() + offset, bytes.begin() + offset + size);
	}

	// test callbacks: names under "virtual:" are blobs the callback makes
	Pelk::Stream *open_virtual(const char *name, void *data) {
		(*static_cast<int32_t*>(data))++;
		if(strcmp(name, "virtual:greeting") != 0) return nullptr;
		return new Pelk::Blob((const uint8_t*)"hello there", 11, "greeting blob");
	}
	bool is_virtual(const char *name, void*) {
		return (strncmp(name, "virtual:", 8) == 0);
	}
	Pelk::Stream *open_bytes(const char*, void *data) {
		const Bytes &bytes = *static_cast<const Bytes*>(data);
		return new Pelk::Blob(bytes.data(), bytes.size(), "blob");
	}
	// a closed stream: the source looks for the file itself
	Pelk::Stream *open_closed(const char*, void*) {
		return new Pelk::File();
	}

} // namespace

TEST_F(Source, MappedFile) {
	Bytes content = pattern(3000);
	std::string name = dir.write("mapped.bin", content);
	// no write permission needed to read
	ASSERT_EQ(chmod(name.c_str(), 0444), 0);
	Pelk::Source source;
	ASSERT_TRUE(source.open(name.c_str()));
	EXPECT_TRUE(source.isOpened());
	EXPECT_TRUE(source.isMapped());
	EXPECT_EQ(std::string(source.getName().get()), name);
	ASSERT_EQ(source.getSize(), 3000u);
	ASSERT_NE(source.getData(), nullptr);
	EXPECT_EQ(memcmp(source.getData(), content.data(), content.size()), 0);

	EXPECT_EQ(source.readu16(), (uint16_t)(content[0] | content[1] << 8));
	uint8_t buffer[4000];
	EXPECT_EQ(source.read(buffer, sizeof(buffer)), 2998u);
	EXPECT_FALSE(source.isAvailable());
	EXPECT_EQ(source.read(buffer, 1), 0u);
	EXPECT_EQ(source.write("x", 1), 0u);

	// outside the content: false, at the nearest end
	struct Case { const char *what; int32_t kind; int64_t offset; bool result; size_t position; } cases[] = {
		{ "seek to the end", 0, 3000, true, 3000 },
		{ "seek past the end", 0, 3001, false, 3000 },
		{ "seekBack to the end", 1, 0, true, 3000 },
		{ "seekBack before the start", 1, 3001, false, 0 },
		{ "seekCur before the start", 2, -1, false, 0 },
		{ "seekCur forward", 2, 10, true, 10 },
		{ "seekCur back", 2, -4, true, 6 },
		{ "seekCur past the end", 2, 5000, false, 3000 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		bool result = (c.kind == 0) ? source.seek((size_t)c.offset) : (c.kind == 1) ? source.seekBack((size_t)c.offset) : source.seekCur(c.offset);
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(source.tell(), c.position);
	}
	source.close();
	EXPECT_FALSE(source.isOpened());
}

TEST_F(Source, WritableMappingLeavesTheFileAlone) {
	Bytes content = pattern(64);
	std::string name = dir.write("private.bin", content);
	Pelk::Source source;
	ASSERT_TRUE(source.open(name.c_str(), false, true));
	ASSERT_TRUE(source.seek(60));
	EXPECT_EQ(source.write("ABCDEF", 6), 4u);
	EXPECT_EQ(memcmp(source.getData() + 60, "ABCD", 4), 0);
	source.close();
	ASSERT_TRUE(source.open(name.c_str()));
	EXPECT_EQ(memcmp(source.getData(), content.data(), content.size()), 0);
}

TEST_F(Source, EmptyFileIsMappedWithoutData) {
	std::string name = dir.write("empty.bin", Bytes());
	Pelk::Source source;
	ASSERT_TRUE(source.open(name.c_str()));
	EXPECT_TRUE(source.isMapped());
	EXPECT_EQ(source.getSize(), 0u);
	EXPECT_EQ(source.getData(), nullptr);
	EXPECT_FALSE(source.isAvailable());
	uint8_t byte = 0;
	EXPECT_EQ(source.read(&byte, 1), 0u);
	EXPECT_TRUE(source.seek(0));
	EXPECT_FALSE(source.seek(1));
	EXPECT_EQ(std::string(source.gets().get()), "");
}

TEST_F(Source, MissingFileOrDirectoryDoesNotOpen) {
	for(const std::string &name : { dir.path("missing.bin"), dir.root }) {
		SCOPED_TRACE(name);
		Pelk::Source source;
		ErrorLines errors;
		EXPECT_FALSE(source.open(name.c_str()));
		EXPECT_FALSE(source.isOpened());
		EXPECT_EQ(errors.text(), message("Source::open(): can't open \"%s\" file\n", name));
	}
}

TEST_F(Source, MemoryIsUsedInPlace) {
	Bytes content = pattern(100);
	Pelk::Source source(content.data(), content.size(), "memory");
	EXPECT_TRUE(source.isMapped());
	EXPECT_EQ(source.getData(), content.data());
	EXPECT_EQ(std::string(source.getName().get()), "memory");
	EXPECT_EQ(source.getSize(), 100u);
	content[5] = 0x5a;
	ASSERT_TRUE(source.seek(5));
	EXPECT_EQ(source.readu8(), 0x5a);
	// never written through
	EXPECT_EQ(source.write("x", 1), 0u);

	Pelk::Source empty;
	EXPECT_TRUE(empty.setData(nullptr, 0));
	EXPECT_EQ(empty.getSize(), 0u);
	EXPECT_FALSE(empty.isAvailable());
}

TEST_F(Source, CachedReaderOverAPipe) {
	// a pipe can't be mapped: the cached reader takes it. 4196 bytes read in
	// pieces of 512 leave the cache empty with 100 bytes still to come
	Bytes content = pattern(4196, 7);
	std::string name = dir.path("pipe");
	ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if(pid == 0) {
		int fd = open(name.c_str(), O_WRONLY);
		bool ok = (fd >= 0 && write(fd, content.data(), content.size()) == (ssize_t)content.size());
		_exit((ok) ? 0 : 1);
	}
	Pelk::Source source;
	bool opened = source.open(name.c_str());
	if(!opened) kill(pid, SIGKILL);
	int status = 0;
	Bytes bytes;
	if(opened) {
		EXPECT_FALSE(source.isMapped());
		EXPECT_EQ(source.getData(), nullptr);
		EXPECT_EQ(std::string(source.getName().get()), name);
		bytes = read_all(source, 512);
		EXPECT_FALSE(source.isAvailable());
		EXPECT_EQ(source.tell(), content.size());
	}
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(opened);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(bytes, content);
}

namespace {

	// The cached reader over a file, in a child process whose address space
	// has no room for the file's mapping. Returns 0 when every step held, 2
	// when the mapping was not refused, else 10 plus the failed step.
	int cached_file_child(const std::string &name, const Bytes &content) {
		int step = 0;
		auto fail = [&](bool ok) { step++; return !ok; };

		static bool warned = false;
		Pelk::Log::setCallback([](Pelk::Log::Level level, uint64_t, const char *str, void*) {
			if(level == Pelk::Log::Warning && strstr(str, "Source::open(): can't map \"")) warned = true;
			return true;
		}, nullptr);

		// the limit: what the process holds now and a little room
		long pages = 0;
		if(FILE *statm = fopen("/proc/self/statm", "r")) {
			if(fscanf(statm, "%ld", &pages) != 1) pages = 0;
			fclose(statm);
		}
		if(pages <= 0) return 1;
		rlim_t used = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
		struct rlimit limit = { used + (8u << 20), used + (8u << 20) };
		if(setrlimit(RLIMIT_AS, &limit) != 0) return 2;

		Pelk::Source source;
		if(!source.open(name.c_str())) return 1;
		if(source.isMapped()) return 2;
		const size_t size = content.size();
		uint8_t buffer[2048];
		bool status = true;
		if(fail(warned && source.getData() == nullptr && source.getSize() == size)) return 10 + step;

		// small reads across the cache's end, then back and forth
		for(size_t i = 0; i < 2048; i += 4) {
			uint32_t value = source.readu32(&status);
			if(value != (uint32_t)(content[i] | content[i + 1] << 8 | content[i + 2] << 16 | (uint32_t)content[i + 3] << 24)) break;
		}
		if(fail(status && source.tell() == 2048)) return 10 + step;
		if(fail(source.seekCur(-100) && source.tell() == 1948 && source.readu8() == content[1948])) return 10 + step;
		if(fail(source.seekCur(3000) && source.tell() == 4949 && source.readu8() == content[4949])) return 10 + step;
		// a read of the cache's size or more goes to the FILE directly
		if(fail(source.seek(5000) && source.read(buffer, 1500) == 1500 && Bytes(buffer, buffer + 1500) == slice(content, 5000, 1500))) return 10 + step;
		if(fail(source.tell() == 6500 && source.readu8() == content[6500])) return 10 + step;
		// the cached bytes in front of a direct read are not taken for what follows it
		if(fail(source.seek(100) && source.readu8() == content[100] && source.read(buffer, 2047) == 2047)) return 10 + step;
		if(fail(source.seekCur(-10) && source.tell() == 2138 && source.readu8() == content[2138])) return 10 + step;
		if(fail(!source.seek(size + 1) && source.tell() == size && !source.seekCur(-(int64_t)size - 1) && source.tell() == 0)) return 10 + step;

		// an empty cache and fewer bytes left than asked: a short count
		if(fail(source.seekBack(50) && source.read(buffer, 100) == 50 && Bytes(buffer, buffer + 50) == slice(content, size - 50, 50))) return 10 + step;
		if(fail(source.read(buffer, 100) == 0 && !source.isAvailable())) return 10 + step;
		// a copy loop whose last piece finds the cache empty gets the whole tail
		if(fail(source.seekBack(1074) && read_all(source, 512) == slice(content, size - 1074, 1074))) return 10 + step;

		// a sub-range of the cached file
		source.setName("part", 100, 3000);
		if(fail(source.tell() == 0 && source.getSize() == 3000 && std::string(source.getName().get()) == "part")) return 10 + step;
		if(fail(read_all(source, 700) == slice(content, 100, 3000) && !source.isAvailable())) return 10 + step;
		if(fail(source.seekBack(10) && source.readu8() == content[3090])) return 10 + step;
		if(fail(!source.seek(3001) && source.tell() == 3000)) return 10 + step;
		return 0;
	}

} // namespace

TEST_F(Source, CachedReaderWhenTheMappingIsRefused) {
	// a sparse file of 32 MiB with a pattern at both ends; the child's
	// address space has 8 MiB to spare
	const size_t size = 32u << 20;
	const size_t part = 8192;
	Bytes head = pattern(part, 1);
	Bytes tail = pattern(part, 2);
	Bytes content(size, 0);
	std::copy(head.begin(), head.end(), content.begin());
	std::copy(tail.begin(), tail.end(), content.end() - part);
	std::string name = dir.write("sparse.bin", head);
	{
		FILE *file = fopen(name.c_str(), "r+b");
		ASSERT_NE(file, nullptr);
		ASSERT_EQ(fseeko(file, (off_t)(size - part), SEEK_SET), 0);
		ASSERT_EQ(fwrite(tail.data(), 1, part, file), part);
		fclose(file);
	}
	fflush(nullptr);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if(pid == 0) _exit(cached_file_child(name, content));
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
	if(WEXITSTATUS(status) == 2) GTEST_SKIP() << "the address-space limit does not refuse the mapping here (emulator)";
	EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step " << (WEXITSTATUS(status) - 10);
}

TEST_F(Source, SubRangeViews) {
	Bytes content = pattern(200);
	std::string name = dir.write("whole.bin", content);
	// the same content from memory, a mapped file and a blob of the callback
	Pelk::Source::setCallback(open_bytes, &content);
	for(int32_t kind = 0; kind < 3; kind++) {
		SCOPED_TRACE(kind);
		Pelk::Source source;
		const Bytes &expected = content;
		bool opened = (kind == 0) ? source.setData(content.data(), content.size(), "memory") : (kind == 1) ? source.open(name.c_str(), false) : source.open("virtual:bytes");
		ASSERT_TRUE(opened);
		std::string whole_name = source.getName().get();

		// positioned before the sub-range: moved to its start
		source.setName("entry", 10, 20);
		EXPECT_EQ(std::string(source.getName().get()), "entry");
		EXPECT_EQ(source.getSize(), 20u);
		EXPECT_EQ(source.tell(), 0u);
		ASSERT_NE(source.getData(), nullptr);
		EXPECT_EQ(Bytes(source.getData(), source.getData() + 20), slice(expected, 10, 20));

		uint8_t buffer[100];
		EXPECT_EQ(source.read(buffer, sizeof(buffer)), 20u);
		EXPECT_EQ(Bytes(buffer, buffer + 20), slice(expected, 10, 20));
		EXPECT_EQ(source.read(buffer, 1), 0u);
		EXPECT_FALSE(source.isAvailable());
		EXPECT_TRUE(source.seekBack(0));
		EXPECT_EQ(source.tell(), 20u);
		EXPECT_TRUE(source.seekBack(5));
		EXPECT_EQ(source.readu8(), expected[25]);

		// nothing outside the sub-range can be reached
		EXPECT_FALSE(source.seek(21));
		EXPECT_EQ(source.tell(), 20u);
		EXPECT_FALSE(source.seekBack(21));
		EXPECT_EQ(source.tell(), 0u);
		EXPECT_FALSE(source.seekCur(-1));
		EXPECT_EQ(source.tell(), 0u);
		EXPECT_TRUE(source.seekCur(19));
		EXPECT_FALSE(source.seekCur(2));
		EXPECT_EQ(source.tell(), 20u);
		EXPECT_EQ(source.readu32(), 0u);

		// a copy takes the sub-range only
		Pelk::Blob copy;
		ASSERT_TRUE(source.seek(0));
		EXPECT_EQ(source.readStream(copy), 20u);
		EXPECT_EQ(Bytes(copy.getData(), copy.getData() + copy.getSize()), slice(expected, 10, 20));

		// a position inside the new sub-range is kept; offsets count from the whole content
		ASSERT_TRUE(source.seek(5));
		source.setName("second", 12, 30);
		EXPECT_EQ(source.tell(), 3u);
		EXPECT_EQ(source.readu8(), expected[15]);
		// size 0: up to the end; an empty name shows the content's own
		source.setName("", 150);
		EXPECT_EQ(std::string(source.getName().get()), whole_name);
		EXPECT_EQ(source.getSize(), 50u);
		EXPECT_EQ(source.tell(), 0u);
		EXPECT_EQ(source.readu8(), expected[150]);
		// back to the whole content
		source.setName("", 0, 0);
		EXPECT_EQ(source.getSize(), 200u);
		EXPECT_EQ(source.tell(), 151u);
	}
}

TEST_F(Source, WritableSubRangeStaysInside) {
	Bytes content = pattern(64);
	std::string name = dir.write("range.bin", content);
	Pelk::Source source;
	ASSERT_TRUE(source.open(name.c_str(), false, true));
	source.setName("part", 8, 4);
	EXPECT_EQ(source.write("ABCDEFGH", 8), 4u);
	EXPECT_EQ(source.write("I", 1), 0u);
	const uint8_t *whole = source.getData() - 8;
	EXPECT_EQ(memcmp(whole + 8, "ABCD", 4), 0);
	EXPECT_EQ(whole[12], content[12]);
}

TEST_F(Source, OpenCallbackComesFirst) {
	std::string name = dir.write("real.bin", pattern(16));
	int32_t calls = 0;
	Pelk::Source::setCallback(open_virtual, is_virtual, &calls);
	EXPECT_EQ(Pelk::Source::getOpenCallback(), open_virtual);
	EXPECT_EQ(Pelk::Source::getIsCallback(), is_virtual);
	EXPECT_EQ(Pelk::Source::getCallbackData(), &calls);

	// names only the callback knows
	EXPECT_TRUE(Pelk::Source::isSource("virtual:greeting"));
	EXPECT_TRUE(Pelk::Source::isSource(name.c_str()));
	EXPECT_FALSE(Pelk::Source::isSource(dir.root.c_str()));

	Pelk::Source source;
	ASSERT_TRUE(source.open("virtual:greeting"));
	EXPECT_EQ(calls, 1);
	EXPECT_TRUE(source.isMapped());
	EXPECT_EQ(std::string(source.getName().get()), "greeting blob");
	EXPECT_EQ(source.getSize(), 11u);
	EXPECT_EQ(std::string(source.readToken().get()), "hello");
	EXPECT_EQ(std::string(source.gets().get()), "there");
	source.close();

	// not asked when callbacks are not allowed
	{
		ErrorLines errors;
		EXPECT_FALSE(source.open("virtual:greeting", false));
		EXPECT_EQ(errors.text(), "Source::open(): can't open \"virtual:greeting\" file\n");
	}
	EXPECT_EQ(calls, 1);
	// a name it does not know falls through to the file system
	ASSERT_TRUE(source.open(name.c_str()));
	EXPECT_EQ(calls, 2);
	EXPECT_EQ(std::string(source.getName().get()), name);
	source.close();

	// so does a stream that is not open
	Pelk::Source::setCallback(open_closed, nullptr);
	ASSERT_TRUE(source.open(name.c_str()));
	EXPECT_EQ(source.getSize(), 16u);
	source.close();

	// the two-argument form clears the is-callback
	Pelk::Source::setCallback(open_virtual, &calls);
	EXPECT_EQ(Pelk::Source::getIsCallback(), nullptr);
	EXPECT_FALSE(Pelk::Source::isSource("virtual:greeting"));
}

namespace {

	Norvane::Stream open_public(const char *name, void *data) {
		(*static_cast<int32_t*>(data))++;
		if(strcmp(name, "virtual:public") == 0) return Norvane::Blob((const uint8_t*)"public bytes", 12, "public blob");
		// an empty handle: the source opens the file itself
		return Norvane::Stream();
	}
	bool is_public(const char *name, void*) {
		return (strcmp(name, "virtual:public") == 0);
	}

} // namespace

TEST_F(Source, PublicOpenCallbackHandsItsStreamOver) {
	std::string name = dir.write("public.bin", pattern(24));
	int32_t calls = 0;
	Norvane::Source::setCallback(open_public, is_public, &calls);
	EXPECT_EQ(Norvane::Source::getOpenCallback(), open_public);
	EXPECT_EQ(Norvane::Source::getIsCallback(), is_public);
	EXPECT_EQ(Norvane::Source::getCallbackData(), &calls);
	EXPECT_TRUE(Norvane::Source::isSource("virtual:public"));
	EXPECT_FALSE(Norvane::Source::isSource("virtual:other"));
	{
		// the blob lives in the source until the source goes
		NorvaneTest::Counters counters;
		Norvane::Source source;
		ASSERT_TRUE(source.open("virtual:public"));
		EXPECT_EQ(std::string(source.getName().get()), "public blob");
		EXPECT_EQ(std::string(source.gets().get()), "public bytes");
		EXPECT_GT(counters.allocationsDelta(), 0u);
	}
	Norvane::Source source;
	ASSERT_TRUE(source.open(Norvane::String(name.c_str())));
	EXPECT_EQ(calls, 2);
	EXPECT_EQ(source.getSize(), 24u);
	EXPECT_TRUE(source.isMapped());

	// without an open callback neither callback is used
	Norvane::Source::setCallback(nullptr, is_public, nullptr);
	EXPECT_EQ(Pelk::Source::getOpenCallback(), nullptr);
	EXPECT_FALSE(Norvane::Source::isSource("virtual:public"));
}

TEST_F(Source, CopyTransfersTheContent) {
	Bytes content = pattern(50);
	std::string name = dir.write("transfer.bin", content);
	Pelk::Source a;
	ASSERT_TRUE(a.open(name.c_str()));
	a.setName("view", 10, 20);
	a.seek(4);

	Pelk::Source b(a);
	EXPECT_FALSE(a.isOpened());
	ASSERT_TRUE(b.isOpened());
	EXPECT_EQ(std::string(b.getName().get()), "view");
	EXPECT_EQ(b.tell(), 4u);
	ASSERT_TRUE(a.open(name.c_str()));
	b = a;
	EXPECT_FALSE(a.isOpened());
	EXPECT_EQ(b.getSize(), 50u);

	Pelk::Stream *moved = b.move();
	EXPECT_FALSE(b.isOpened());
	EXPECT_EQ(moved->getSize(), 50u);
	EXPECT_EQ(moved->readu8(), content[0]);
	delete moved;

	// the public clone takes the content and leaves the handle's source closed
	Norvane::Source source;
	EXPECT_STREQ(source.getClassName(), "Source");
	ASSERT_TRUE(source.open(name.c_str()));
	source.setName("entry", 5, 5);
	Norvane::Source clone = source.clonePtr();
	EXPECT_FALSE(source.isOpened());
	EXPECT_TRUE(clone.isOwnerPtr());
	EXPECT_EQ(std::string(clone.getName().get()), "entry");
	EXPECT_EQ(clone.getSize(), 5u);
	EXPECT_EQ(clone.readu8(), content[5]);

	Norvane::Source memory(content.data(), content.size(), "memory");
	EXPECT_EQ(memory.getData(), content.data());
	EXPECT_EQ(memory.getCountPtr(), 2u);
}

TEST_F(Source, QueriesOnNames) {
	std::string name = dir.write("query.bin", pattern(33));
	struct utimbuf times = { 1000000000, 1300000000 };
	ASSERT_EQ(utime(name.c_str(), &times), 0);
	EXPECT_TRUE(Pelk::Source::isSource(name.c_str()));
	EXPECT_TRUE(Norvane::Source::isSource(Norvane::String(name.c_str())));
	EXPECT_EQ(Pelk::Source::getSize(name.c_str()), 33u);
	EXPECT_EQ(Pelk::Source::getMTime(name.c_str()), 1300000000u);
	std::string missing = dir.path("missing");
	EXPECT_FALSE(Pelk::Source::isSource(missing.c_str()));
	EXPECT_EQ(Norvane::Source::getSize(missing.c_str()), 0u);
	EXPECT_EQ(Norvane::Source::getMTime(missing.c_str()), 0u);
}

TEST_F(SourceDeathTest, OperationsNeedTheRightState) {
	Pelk::Source closed;
	[[maybe_unused]] uint8_t byte;
	EXPECT_CHECK_DEATH(closed.tell(), "Source::tell\\(\\): is not opened");
	EXPECT_CHECK_DEATH(closed.read(&byte, 1), "Source::read\\(\\): is not opened");
	EXPECT_CHECK_DEATH(closed.setName("x"), "Source::setName\\(\\): is not opened");
	Bytes content = pattern(10);
	Pelk::Source open(content.data(), content.size());
	EXPECT_CHECK_DEATH(open.open("x"), "Source::open\\(\\): is already opened");
	EXPECT_CHECK_DEATH(open.setData(content.data(), 1), "Source::setData\\(\\): is already opened");
	EXPECT_CHECK_DEATH(open.setName("x", 11, 0), "Source::setName\\(\\): invalid offset");
	EXPECT_CHECK_DEATH(open.setName("x", 4, 7), "Source::setName\\(\\): invalid size");
}
