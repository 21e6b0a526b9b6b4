// Files: opening by name, descriptor and pipe, positions, the transfer on
// copy, the queries on names and the public handle.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/PelkFile.h>
#include <core/NorvaneFile.h>

#include "StreamTest.h"

using StreamTest::ErrorLines;
using TempDirectory::pattern;

namespace {

	class File : public testing::Test {
	protected:
		TempDirectory::Directory dir;
	};
	// no temporary directory: a death test's child never removes one
	using FileDeathTest = testing::Test;

	std::string message(const char *format, const std::string &name) {
		char buffer[1024];
		snprintf(buffer, sizeof(buffer), format, name.c_str());
		return buffer;
	}

	std::string read_all(Pelk::Stream &stream) {
		std::string ret;
		char buffer[256];
		size_t size;
		while((size = stream.read(buffer, sizeof(buffer))) > 0) ret.append(buffer, size);
		return ret;
	}

} // namespace

TEST_F(File, MissingFileFailsWithOneLineAndStaysReusable) {
	std::string missing = dir.path("missing.bin");
	std::string present = dir.write("present.bin", pattern(10));
	Pelk::File file;
	{
		ErrorLines errors;
		EXPECT_FALSE(file.open(missing.c_str(), "rb"));
		EXPECT_EQ(errors.text(), message("File::open(): can't open \"%s\" file\n", missing));
	}
	EXPECT_FALSE(file.isOpened());
	// the failed name is not kept, and the file opens again
	ASSERT_TRUE(file.open(present.c_str(), "rb"));
	EXPECT_EQ(std::string(file.getName().get()), present);
	EXPECT_EQ(file.getSize(), 10u);
}

TEST_F(File, DirectoryDoesNotOpen) {
	// fopen accepts a directory for reading, but no read would ever succeed
	for(const char *mode : { "rb", "r+b", "wb" }) {
		SCOPED_TRACE(mode);
		Pelk::File file;
		ErrorLines errors;
		EXPECT_FALSE(file.open(dir.root.c_str(), mode));
		EXPECT_FALSE(file.isOpened());
		EXPECT_EQ(errors.text(), message("File::open(): can't open \"%s\" file\n", dir.root));
	}
	EXPECT_FALSE(Pelk::File::isFile(dir.root.c_str()));
}

TEST_F(File, PositionsAndSizeAtOpeningTime) {
	std::string name = dir.path("numbers.bin");
	{
		Pelk::File file;
		ASSERT_TRUE(file.open(name.c_str(), "wb"));
		EXPECT_EQ(file.getSize(), 0u);
		for(uint32_t i = 0; i < 8; i++) EXPECT_TRUE(file.writeu32(0x01020304u * i));
		// the size is the one of the opening
		EXPECT_EQ(file.getSize(), 0u);
		EXPECT_TRUE(file.flush());
		EXPECT_EQ(Pelk::File::getSize(name.c_str()), 32u);
	}
	Pelk::File file;
	ASSERT_TRUE(file.open(name.c_str(), "rb"));
	EXPECT_FALSE(file.isMapped());
	EXPECT_EQ(file.getData(), nullptr);
	EXPECT_EQ(file.getSize(), 32u);

	EXPECT_TRUE(file.seekBack(0));
	EXPECT_EQ(file.tell(), 32u);
	EXPECT_TRUE(file.seekBack(4));
	EXPECT_EQ(file.readu32(), 0x01020304u * 7);
	EXPECT_TRUE(file.seek(8));
	EXPECT_EQ(file.readu32(), 0x01020304u * 2);
	EXPECT_TRUE(file.seekCur(0));
	EXPECT_EQ(file.tell(), 12u);
	EXPECT_TRUE(file.seekCur(-8));
	EXPECT_EQ(file.readu32(), 0x01020304u * 1);
	EXPECT_TRUE(file.seekCur(12));
	EXPECT_EQ(file.tell(), 20u);
	// before the start
	EXPECT_FALSE(file.seekBack(33));
	EXPECT_FALSE(file.seekCur(-21));
	EXPECT_EQ(file.tell(), 20u);

	// the end shows once a read has met it
	EXPECT_TRUE(file.isAvailable());
	uint8_t buffer[64];
	EXPECT_EQ(file.read(buffer, sizeof(buffer)), 12u);
	EXPECT_FALSE(file.isAvailable());
	bool status = true;
	EXPECT_EQ(file.readu32(&status), 0u);
	EXPECT_FALSE(status);
}

TEST_F(File, AdoptedDescriptorIsClosedWithTheFile) {
	std::string name = dir.write("adopted.txt", StreamTest::to_bytes("adopted"));
	// without a name too: an adopted descriptor is no pipe
	for(const char *label : { "adopted", (const char*)nullptr }) {
		int fd = open(name.c_str(), O_RDONLY);
		ASSERT_GE(fd, 0);
		Pelk::File file;
		ASSERT_TRUE(file.open(fd, label, "rb"));
		EXPECT_EQ(std::string(file.getName().get()), std::string((label) ? label : ""));
		EXPECT_EQ(file.getSize(), 0u);
		EXPECT_EQ(read_all(file), "adopted");
		file.close();
		EXPECT_FALSE(file.isOpened());
		errno = 0;
		EXPECT_EQ(fcntl(fd, F_GETFD), -1);
		EXPECT_EQ(errno, EBADF);
	}
	{
		Pelk::File file;
		ErrorLines errors;
		EXPECT_FALSE(file.open(-1, "bad", "rb"));
		EXPECT_EQ(errors.text(), "File::open(): can't open \"bad\" file\n");
		EXPECT_FALSE(file.isOpened());
	}
}

TEST_F(File, PipeReadsAndFeedsACommand) {
	Pelk::File file;
	ASSERT_TRUE(file.popen("printf 'first line\\nsecond'", "r"));
	EXPECT_TRUE(file.getName().empty());
	EXPECT_EQ(file.getSize(), 0u);
	EXPECT_EQ(std::string(file.readLine().get()), "first line");
	EXPECT_EQ(std::string(file.gets().get()), "second");
	file.close();
	EXPECT_FALSE(file.isOpened());

	// close waits for the command, so its output is complete afterwards
	std::string name = dir.path("fed.txt");
	ASSERT_TRUE(file.popen(("cat > '" + name + "'").c_str(), "w"));
	EXPECT_TRUE(file.puts("fed through a pipe"));
	file.close();
	Pelk::File check;
	ASSERT_TRUE(check.open(name.c_str(), "rb"));
	EXPECT_EQ(read_all(check), "fed through a pipe");
}

TEST_F(File, CopyTransfersTheOpenFile) {
	std::string name = dir.write("transfer.bin", pattern(100));
	Pelk::File a;
	ASSERT_TRUE(a.open(name.c_str(), "rb"));
	a.seek(40);

	Pelk::File b(a);
	EXPECT_FALSE(a.isOpened());
	ASSERT_TRUE(b.isOpened());
	EXPECT_EQ(std::string(b.getName().get()), name);
	EXPECT_EQ(b.getSize(), 100u);
	EXPECT_EQ(b.tell(), 40u);
	// the source got a fresh record and opens again
	ASSERT_TRUE(a.open(name.c_str(), "rb"));
	EXPECT_EQ(a.tell(), 0u);

	Pelk::File c;
	c = b;
	EXPECT_FALSE(b.isOpened());
	EXPECT_EQ(c.tell(), 40u);
	Pelk::File &alias = c;
	c = alias;
	EXPECT_TRUE(c.isOpened());

	// move() hands out a heap file in the same state
	Pelk::Stream *moved = c.move();
	EXPECT_FALSE(c.isOpened());
	ASSERT_NE(moved, nullptr);
	EXPECT_TRUE(moved->isOpened());
	EXPECT_EQ(moved->tell(), 40u);
	EXPECT_EQ(moved->readu8(), pattern(100)[40]);
	delete moved;

	// the move constructor leaves no record at all
	Pelk::File d(std::move(a));
	EXPECT_FALSE(a.isOpened());
	EXPECT_TRUE(d.isOpened());
	a = std::move(d);
	EXPECT_TRUE(a.isOpened());
}

// a created file stays a temporary beside its name until commit; close
// without commit removes it and leaves the old file
TEST_F(File, CreateCommitsOrLeavesTheOldFile) {
	std::string name = dir.write("scene.obj", pattern(10));
	Pelk::File file;
	ASSERT_TRUE(file.create(name.c_str()));
	EXPECT_EQ(std::string(file.getName().get()), name);
	EXPECT_EQ(file.write("new", 3), 3u);
	EXPECT_EQ(dir.entries().size(), 2u);
	EXPECT_EQ(NorvaneTest::readFile(name), pattern(10));
	EXPECT_TRUE(file.close());
	EXPECT_EQ(dir.entries(), std::vector<std::string> { "scene.obj" });
	EXPECT_EQ(NorvaneTest::readFile(name), pattern(10));

	ASSERT_TRUE(file.create(name.c_str()));
	EXPECT_EQ(file.write("new", 3), 3u);
	EXPECT_TRUE(file.commit());
	EXPECT_FALSE(file.isOpened());
	EXPECT_EQ(NorvaneTest::readFileText(name), "new");
	EXPECT_EQ(dir.entries(), std::vector<std::string> { "scene.obj" });

	// through a link, the link's target is replaced and the link stays
	std::string link = dir.path("link.obj");
	ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
	ASSERT_TRUE(file.create(link.c_str()));
	EXPECT_EQ(file.write("linked", 6), 6u);
	EXPECT_TRUE(file.commit());
	struct stat info;
	ASSERT_EQ(lstat(link.c_str(), &info), 0);
	EXPECT_TRUE(S_ISLNK(info.st_mode));
	EXPECT_EQ(NorvaneTest::readFileText(name), "linked");
	EXPECT_EQ(dir.entries(), (std::vector<std::string> { "link.obj", "scene.obj" }));

	// a directory that is not there
	ErrorLines errors;
	std::string missing = dir.path("missing/scene.obj");
	EXPECT_FALSE(file.create(missing.c_str()));
	EXPECT_EQ(errors.text(), message("File::create(): can't create \"%s\" file\n", missing));
}

// a full device takes the buffered bytes without a word: the loss shows when
// the file is closed, as commit's or close's false and one Error line
TEST_F(File, LostWritesShowAtClose) {
	std::string full = dir.path("full.obj");
	ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
	for(bool commit : { false, true }) {
		SCOPED_TRACE(commit);
		Pelk::File file;
		ASSERT_TRUE(file.create(full.c_str()));
		EXPECT_EQ(file.write("lost", 4), 4u);
		ErrorLines errors;
		EXPECT_FALSE((commit) ? file.commit() : file.close());
		EXPECT_EQ(errors.text().rfind(message("File::close(): can't close \"%s\" file\n", full), 0), 0u) << errors.text();
		EXPECT_FALSE(file.isOpened());
	}
	// the device is written in place: nothing else appears
	EXPECT_EQ(dir.entries(), std::vector<std::string> { "full.obj" });
	Norvane::File file;
	ASSERT_TRUE(file.open(full.c_str(), "wb"));
	EXPECT_EQ(file.write("lost", 4), 4u);
	ErrorLines errors;
	EXPECT_FALSE(file.close());
}

TEST_F(File, QueriesOnNames) {
	std::string name = dir.write("query.bin", pattern(77));
	std::string missing = dir.path("missing");
	struct utimbuf times = { 1000000000, 1234567890 };
	ASSERT_EQ(utime(name.c_str(), &times), 0);

	EXPECT_TRUE(Pelk::File::isFile(name.c_str()));
	EXPECT_EQ(Pelk::File::getSize(name.c_str()), 77u);
	EXPECT_EQ(Pelk::File::getMTime(name.c_str()), 1234567890u);
	for(const char *none : { missing.c_str(), (const char*)nullptr }) {
		EXPECT_FALSE(Pelk::File::isFile(none));
		EXPECT_EQ(Pelk::File::getSize(none), 0u);
		EXPECT_EQ(Pelk::File::getMTime(none), 0u);
	}
	EXPECT_TRUE(Pelk::File::remove(name.c_str()));
	EXPECT_FALSE(Pelk::File::remove(name.c_str()));
	EXPECT_FALSE(Pelk::File::isFile(name.c_str()));
}

TEST_F(File, PlainNamesOfTheWorkingDirectoryOnly) {
	char saved[4096];
	ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
	ASSERT_EQ(chdir(dir.path("").c_str()), 0);
	int status = -1;
	NorvaneTest::commandOutput("echo kept > own.spv && echo kept > .hidden && echo kept > target && ln -s target link.spv"
		" && ln target hard.spv && mkfifo fifo.spv && mkdir sub directory.spv && ln -s sub linked && echo kept > other.spv", &status);
	ASSERT_EQ(status, 0);
	// as root the file is another user's
	bool root = (geteuid() == 0);
	if(root) {
		EXPECT_EQ(chown("other.spv", 65534, 65534), 0);
	}
	struct Case { const char *name; bool plain, opened; };
	const Case cases[] = {
		{ "new.spv", true, true },
		// a file of the user is replaced
		{ "own.spv", true, true },
		{ "", false, false },
		{ ".", false, false },
		{ "..", false, false },
		{ ".hidden", false, false },
		{ "sub/new.spv", false, false },
		{ "linked/new.spv", false, false },
		{ "/tmp/new.spv", false, false },
		{ "link.spv", true, false },
		// a second name of another file
		{ "hard.spv", true, false },
		// no reader: must neither block nor be written
		{ "fifo.spv", true, false },
		{ "directory.spv", true, false },
		{ "other.spv", true, false },
	};
	for(const Case &c : cases) {
		if(!root && strcmp(c.name, "other.spv") == 0) continue;
		EXPECT_EQ(Pelk::File::isPlainName(c.name), c.plain) << c.name;
		int fd = Pelk::File::openPlain(c.name);
		EXPECT_EQ(fd >= 0, c.opened) << c.name;
		if(fd < 0) continue;
		EXPECT_EQ(write(fd, "new", 3), 3);
		close(fd);
		EXPECT_EQ(NorvaneTest::readFileText(c.name), "new") << c.name;
	}
	EXPECT_FALSE(Pelk::File::isPlainName(nullptr));
	EXPECT_EQ(Pelk::File::openPlain(nullptr), -1);
	for(const char *name : { ".hidden", "target", "other.spv" }) EXPECT_EQ(NorvaneTest::readFileText(name), "kept\n") << name;
	EXPECT_FALSE(Pelk::File::isFile("sub/new.spv"));
	ASSERT_EQ(chdir(saved), 0);
}

TEST_F(File, PublicHandleSharesItsFileWithTheStreamLevel) {
	std::string name = dir.write("public.txt", StreamTest::to_bytes("public text"));
	Norvane::File file;
	EXPECT_STREQ(file.getClassName(), "File");
	// allocated at once, created on first use
	EXPECT_TRUE(file.isValidPtr());
	EXPECT_EQ(file.getInternalPtr(), nullptr);
	ASSERT_TRUE(file.open(Norvane::String(name.c_str()), "rb"));
	EXPECT_EQ(file.getCountPtr(), 2u);
	EXPECT_EQ(file.getSize(), 11u);

	Norvane::Stream stream(file);
	EXPECT_EQ(stream.getInternalPtr(), file.getInternalPtr());
	EXPECT_STREQ(static_cast<Norvane::Stream&>(file).getClassName(), "File");
	EXPECT_EQ(std::string(stream.readToken().get()), "public");
	EXPECT_EQ(file.tell(), 7u);

	// a clone takes the open file over
	Norvane::File clone = file.clonePtr();
	EXPECT_TRUE(clone.isOwnerPtr());
	EXPECT_NE(clone.getInternalPtr(), file.getInternalPtr());
	EXPECT_TRUE(clone.isOpened());
	EXPECT_FALSE(file.isOpened());
	EXPECT_EQ(std::string(clone.gets().get()), "text");

	EXPECT_TRUE(Norvane::File::isFile(Norvane::String(name.c_str())));
	EXPECT_EQ(Norvane::File::getSize(name.c_str()), 11u);
	Norvane::File pipe;
	ASSERT_TRUE(pipe.popen("echo piped", "r"));
	EXPECT_EQ(std::string(pipe.readLine().get()), "piped");
	{
		ErrorLines errors;
		Norvane::File none;
		EXPECT_FALSE(none.open(dir.path("none").c_str()));
		EXPECT_EQ(errors.lines.size(), 1u);
	}
}

TEST_F(FileDeathTest, OperationsNeedTheRightState) {
	Pelk::File closed;
	[[maybe_unused]] uint8_t byte;
	EXPECT_CHECK_DEATH(closed.read(&byte, 1), "File::read\\(\\): is not opened");
	EXPECT_CHECK_DEATH(closed.tell(), "File::tell\\(\\): is not opened");
	EXPECT_CHECK_DEATH(closed.seekBack(0), "File::seekBack\\(\\): is not opened");
	Pelk::File open;
	ASSERT_TRUE(open.open("/dev/null", "rb"));
	EXPECT_CHECK_DEATH(open.open("/dev/null", "rb"), "File::open\\(\\): is already opened");
	EXPECT_CHECK_DEATH(open.popen("true", "r"), "File::popen\\(\\): is already opened");
}
