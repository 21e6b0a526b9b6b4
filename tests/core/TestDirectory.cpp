// Directory listings and path operations on small trees built per test in a
// fresh directory under /tmp; copies are checked with diff -r.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <NorvaneTest.h>

#include <core/NorvaneDirectory.h>
#include <system/PelkDirectory.h>

#include "StreamTest.h"

using Pelk::Directory;
using StreamTest::ErrorLines;
using Strings = std::vector<std::string>;

namespace {

	// Gives each test a new directory of its own and removes it afterwards. The helpers take names
	// relative to that root, except read() and mode(), which take full paths.
	class DirectoryTree : public testing::Test {
	protected:
		void SetUp() override {
			// mkdtemp() writes the final name over the X characters, so this has to be a writable
			// array, and root is set after the call.
			char name[] = "/tmp/norvane-directory-XXXXXX";
			ASSERT_NE(mkdtemp(name), nullptr);
			root = name;
		}
		void TearDown() override {
			// a locked directory of a test that ran without root
			std::error_code error;
			for(auto it = std::filesystem::recursive_directory_iterator(root, error); it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
				// The chmod happens while the iterator stands on the directory, before increment()
				// tries to enter it. Links are left out because chmod() follows them and would
				// change a target that may lie outside the tree.
				if(it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0755);
			}
			std::filesystem::remove_all(root, error);
		}

		std::string path(const std::string &relative) const { return root + "/" + relative; }

		// Creates or truncates the file; its parent must already exist. The stream is a temporary,
		// so the content is flushed and closed by the end of the statement.
		void file(const std::string &relative, const std::string &content = "") const {
			std::ofstream(path(relative), std::ios::binary) << content;
		}
		// A failing ASSERT returns from this helper alone; the test that called it goes on with
		// the failure recorded.
		void dir(const std::string &relative) const {
			ASSERT_EQ(mkdir(path(relative).c_str(), 0755), 0) << relative;
		}
		// The target is stored as given and need not exist. A relative one such as ".." is
		// resolved from the directory that holds the link.
		void link(const std::string &target, const std::string &relative) const {
			ASSERT_EQ(symlink(target.c_str(), path(relative).c_str()), 0) << relative;
		}
		// A missing file reads as an empty string, the same as an empty one. Within the fixture
		// this name hides the system call, which therefore has to be written ::read.
		static std::string read(const std::string &name) {
			std::ifstream stream(name, std::ios::binary);
			return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
		}
		// Follows links, keeps the setuid, setgid and sticky bits along with the permissions, and
		// returns 0 when stat() fails.
		static mode_t mode(const std::string &name) {
			struct stat st;
			return (stat(name.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0;
		}

		std::string root;
	};

	Strings files(const Directory &directory) {
		Strings ret;
		for(uint32_t i = 0; i < directory.getNumFiles(); i++) ret.push_back(directory.getFileName(i).get());
		return ret;
	}
	Strings directories(const Directory &directory) {
		Strings ret;
		for(uint32_t i = 0; i < directory.getNumDirectories(); i++) ret.push_back(directory.getDirectoryName(i).get());
		return ret;
	}
	// The size of a directory is the number of files below it, not bytes. An unknown name records
	// a failure and returns a value that no expected count equals.
	uint32_t size_of(const Directory &directory, const char *name) {
		for(uint32_t i = 0; i < directory.getNumDirectories(); i++) {
			if(directory.getDirectoryName(i) == name) return directory.getDirectorySize(i);
		}
		ADD_FAILURE() << "no directory " << name;
		return Pelk::Maxu32;
	}

	bool contains(const ErrorLines &errors, const std::string &text) {
		return (errors.text().find(text) != std::string::npos);
	}

	// Sets an environment variable while it lives.
	class ScopedVariable {
	public:
		// The old value is copied before setenv() runs, since that call may invalidate the
		// pointer. The name is kept as a pointer and has to outlive the object; the tests pass
		// literals.
		ScopedVariable(const char *n, const std::string &value) : name(n) {
			const char *old = getenv(n);
			had = (old != nullptr);
			if(had) saved = old;
			setenv(n, value.c_str(), 1);
		}
		// A variable that was not set before is removed again, not left behind as an empty string.
		~ScopedVariable() {
			if(had) setenv(name, saved.c_str(), 1);
			else unsetenv(name);
		}

	private:
		const char *name;
		std::string saved;
		bool had = false;
	};

} // namespace

TEST_F(DirectoryTree, ListsFilesAndDirectoriesInByteOrder) {
	file("b", "12345");
	file("a");
	file("C");
	file("a.txt");
	dir("d");
	dir("B");
	file("d/inner");
	ASSERT_EQ(chmod(path("b").c_str(), 0640), 0);

	Directory directory;
	ASSERT_TRUE(directory.open(root.c_str()));
	EXPECT_TRUE(directory.isOpened());
	EXPECT_EQ(directory.getName(), root.c_str());
	// Byte order puts capitals before small letters, and a name before any longer name that starts
	// with it: "C", "a", "a.txt".
	EXPECT_EQ(files(directory), (Strings { "C", "a", "a.txt", "b" }));
	EXPECT_EQ(directories(directory), (Strings { "B", "d" }));
	// not recursive: no subtree sizes
	EXPECT_EQ(size_of(directory, "d"), 0u);

	// The position of "b" in the sorted list above; the getters with an index all follow that
	// order.
	const uint32_t b = 3;
	EXPECT_EQ(directory.getFileSize(b), 5u);
	// Mode 0640 gives read and write: attributes come from the owner bits, and the read bit of the
	// group adds nothing.
	EXPECT_EQ(directory.getFileAttributes(b), Directory::AttributeRead | Directory::AttributeWrite);
	struct stat st;
	ASSERT_EQ(stat(path("b").c_str(), &st), 0);
	EXPECT_EQ(directory.getFileMTime(b), (uint64_t)st.st_mtime);
	EXPECT_EQ(directory.getFileATime(b), (uint64_t)st.st_atime);
	EXPECT_EQ(directory.getFileCTime(b), (uint64_t)st.st_ctime);
	EXPECT_EQ(directory.getDirectoryAttributes(1), Directory::AttributeRead | Directory::AttributeWrite | Directory::AttributeExecute);
	EXPECT_EQ(directory.getFiles().size(), 4u);
	EXPECT_EQ(directory.getDirectories().size(), 2u);

	// Closing also empties both lists, so the counts drop to 0.
	directory.close();
	EXPECT_FALSE(directory.isOpened());
	EXPECT_EQ(directory.getNumFiles(), 0u);
	EXPECT_EQ(directory.getNumDirectories(), 0u);
}

TEST_F(DirectoryTree, RecursiveListingCountsTheFilesOfEverySubtree) {
	dir("x");
	dir("x/y");
	file("x/y/leaf");
	dir("a");
	dir("a/b");
	dir("a/empty");
	file("a/1");
	file("a/2");
	file("a/b/3");
	file("a.txt");
	file("top");

	Directory directory;
	ASSERT_TRUE(directory.open(root.c_str(), true));
	// '.' sorts before '/': byte order over the whole relative names
	EXPECT_EQ(files(directory), (Strings { "a.txt", "a/1", "a/2", "a/b/3", "top", "x/y/leaf" }));
	EXPECT_EQ(directories(directory), (Strings { "a", "a/b", "a/empty", "x", "x/y" }));
	// The three are a/1, a/2 and a/b/3. The file a.txt starts with the same letter but lies beside
	// the directory, so it must not be counted.
	EXPECT_EQ(size_of(directory, "a"), 3u);
	EXPECT_EQ(size_of(directory, "a/b"), 1u);
	EXPECT_EQ(size_of(directory, "a/empty"), 0u);
	EXPECT_EQ(size_of(directory, "x"), 1u);
	EXPECT_EQ(size_of(directory, "x/y"), 1u);

	// a second listing of the same object starts afresh
	directory.close();
	// The object has to be closed first, because open() on an opened directory is a fatal error.
	// The names are now relative to x, so "x/y" appears as "y".
	ASSERT_TRUE(directory.open(path("x").c_str(), true));
	EXPECT_EQ(files(directory), (Strings { "y/leaf" }));
	EXPECT_EQ(directories(directory), (Strings { "y" }));
}

// Links are listed as what they lead to, and a linked directory is entered. Dangling links,
// devices, pipes and sockets appear in neither list.
TEST_F(DirectoryTree, ListsLinksByTheirTargetsAndSkipsSpecialEntries) {
	dir("outside");
	file("outside/target", "data");
	dir("tree");
	file("tree/plain");
	link(path("outside/target"), "tree/file_link");
	link(path("outside"), "tree/dir_link");
	link(path("missing"), "tree/dangling");
	link("/dev/null", "tree/char_device");
	ASSERT_EQ(mkfifo(path("tree/fifo").c_str(), 0644), 0);

	// a socket's mode has both the file and the directory bits
	int unix_socket = socket(AF_UNIX, SOCK_STREAM, 0);
	// The file type in a mode is one number and not a set of flags: a socket is 0140000, which
	// contains both 0100000 for a regular file and 0040000 for a directory. Testing single bits
	// would list the socket, so it is part of the tree here.
	ASSERT_GE(unix_socket, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	std::string socket_path = path("tree/socket");
	// The path must be shorter than the array to leave room for the terminating zero that strcpy()
	// writes.
	ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
	strcpy(address.sun_path, socket_path.c_str());
	ASSERT_EQ(bind(unix_socket, (struct sockaddr*)&address, sizeof(address)), 0);

	// a block device's mode has the directory bit
	for(const char *device : { "/dev/loop0", "/dev/vda", "/dev/sda", "/dev/zram0" }) {
		struct stat st;
		// Which block devices exist depends on the machine. With none of these present the link is
		// left out, and the expected lists stay the same.
		if(stat(device, &st) == 0 && S_ISBLK(st.st_mode)) {
			link(device, "tree/block_device");
			break;
		}
	}

	Directory directory;
	ASSERT_TRUE(directory.open(path("tree").c_str(), true));
	EXPECT_EQ(files(directory), (Strings { "dir_link/target", "file_link", "plain" }));
	EXPECT_EQ(directories(directory), (Strings { "dir_link" }));
	// Index 1 is file_link, and its size is the 4 bytes of "data" in the target, not the length of
	// the link.
	EXPECT_EQ(directory.getFileSize(1), 4u);
	EXPECT_EQ(size_of(directory, "dir_link"), 1u);
	close(unix_socket);
}

TEST_F(DirectoryTree, OpenFailsOnWhatIsNotADirectory) {
	file("file");
	struct Case {
		std::string name;
		const char *error;
	} cases[] = {
		{ path("file"), "Not a directory" },
		{ path("missing"), "No such file or directory" },
		{ "", "No such file or directory" },
	};
	for(const Case &c : cases) {
		ErrorLines errors;
		Directory directory;
		EXPECT_FALSE(directory.open(c.name.c_str(), true)) << c.name;
		EXPECT_FALSE(directory.isOpened());
		// The whole captured text is compared, so the failure has to give exactly one message: the
		// name as passed in, then the system's reason. An empty name counts as missing.
		EXPECT_EQ(errors.text(), "Directory::open(): can't open \"" + c.name + "\" directory\n" + c.error + "\n");
	}
}

// no tree of their own: a death test's child never cleans up
TEST(DirectoryDeathTest, OpenOnAnOpenDirectory) {
	Directory directory;
	ASSERT_TRUE(directory.open("/"));
	EXPECT_CHECK_DEATH(directory.open("/"), "Directory::open\\(\\): is already opened");
}

// Builds links that lead upwards: up and self both reach a, and a/b/root reaches the root of the
// listing. Following any of them would never end.
TEST_F(DirectoryTree, LinkLoopsEndTheRecursionWithAnErrorLine) {
	dir("a");
	dir("a/b");
	file("a/b/f");
	link("..", "a/b/up");
	link(".", "a/self");
	link(root, "a/b/root");
	link("loop", "loop");

	ErrorLines errors;
	Directory directory;
	ASSERT_TRUE(directory.open(root.c_str(), true));
	EXPECT_EQ(files(directory), (Strings { "a/b/f" }));
	EXPECT_EQ(directories(directory), (Strings { "a", "a/b" }));
	EXPECT_EQ(size_of(directory, "a"), 1u);
	// One line for each of the three links that lead to a parent. The link called loop points at
	// itself, so it can't be resolved and is in neither list.
	EXPECT_EQ(errors.lines.size(), 3u) << errors.text();
	EXPECT_TRUE(contains(errors, "Directory::open(): \"" + root + "/a/b/up\" leads back to a parent directory, skipped\n")) << errors.text();

	// copying and removing end too
	std::string copy = path("copy");
	// The destination lies inside the source, so the call has to end even though the tree it reads
	// gains a directory.
	EXPECT_TRUE(Directory::copyDirectory(root.c_str(), copy.c_str()));
	EXPECT_EQ(read(copy + "/a/b/f"), "");
	EXPECT_FALSE(std::filesystem::exists(copy + "/a/b/up"));
	EXPECT_TRUE(Directory::removeDirectory(copy.c_str(), true));
	// This tree still has the upward links. They are removed as links, so the root they point to
	// stays.
	EXPECT_TRUE(Directory::removeDirectory(path("a").c_str(), true));
	EXPECT_FALSE(std::filesystem::exists(path("a")));
}

TEST_F(DirectoryTree, ASubdirectoryThatCanNotBeReadIsReportedAndKept) {
	dir("ok");
	file("ok/f");
	dir("locked");
	file("locked/g");
	// mkdtemp() creates the root with mode 0700. Without this the unprivileged user in the child
	// could not even open the top directory.
	ASSERT_EQ(chmod(root.c_str(), 0755), 0);
	ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);

	// permission bits do not stop root: list as an unprivileged user in a child
	int pipe_fds[2];
	ASSERT_EQ(pipe(pipe_fds), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	// The child sends its findings through the pipe, since test failures recorded in its memory
	// would never reach the parent. It leaves through _exit(), which skips the fixture's cleanup
	// and doesn't flush output buffers inherited from the parent.
	if(pid == 0) {
		close(pipe_fds[0]);
		// The exit codes tell the failures apart: 2 when the user can't be changed, 3 when the
		// report was not written in full.
		if(geteuid() == 0 && setuid(65534) != 0) _exit(2);
		std::string report;
		{
			ErrorLines errors;
			Directory directory;
			bool ret = directory.open(root.c_str(), true);
			// The report starts with the result, the number of files and the number of
			// directories. The expected "1 1 2" means success, the file ok/f, and the directories
			// locked and ok. The error text is added while errors still exists.
			report = std::string(ret ? "1" : "0") + " " + std::to_string(directory.getNumFiles()) + " " + std::to_string(directory.getNumDirectories()) + "\n" + errors.text();
		}
		ssize_t written = write(pipe_fds[1], report.data(), report.size());
		_exit((written == (ssize_t)report.size()) ? 0 : 3);
	}
	// The parent has to close its own writing end, or the read loop below would never see the end
	// of the pipe.
	close(pipe_fds[1]);
	std::string report;
	char buffer[1024];
	ssize_t size;
	while((size = ::read(pipe_fds[0], buffer, sizeof(buffer))) > 0) report.append(buffer, (size_t)size);
	close(pipe_fds[0]);
	int status = 0;
	// Waiting comes after the pipe is drained; a child blocked on a full pipe would otherwise
	// never exit.
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status));
	ASSERT_EQ(WEXITSTATUS(status), 0);
	// the listing succeeds with the readable part; the locked directory stays listed
	EXPECT_EQ(report, "1 1 2\nDirectory::open(): can't open \"" + root + "/locked\" directory\nPermission denied\n");
}

TEST_F(DirectoryTree, CreateDirectoryMakesEveryMissingParent) {
	std::string deep = path("one/two/three");
	EXPECT_TRUE(Directory::createDirectory(deep.c_str(), true));
	EXPECT_TRUE(Directory::isDirectory(deep.c_str()));
	// A directory that already exists counts as success, with or without a trailing slash and also
	// when parents are not asked for.
	EXPECT_TRUE(Directory::createDirectory(deep.c_str(), true));
	EXPECT_TRUE(Directory::createDirectory((deep + "/").c_str(), true));
	EXPECT_TRUE(Directory::createDirectory(deep.c_str()));

	// relative to the working directory
	std::string cwd = Directory::getCurrentDirectory().get();
	// The working directory belongs to the whole process, so it is changed just for the relative
	// call and put back before the other tests run.
	ASSERT_TRUE(Directory::changeDirectory(root.c_str()));
	// The system reports the working directory with links resolved, so the expected path is made
	// canonical too, in case /tmp is itself a link.
	EXPECT_EQ(Directory::getCurrentDirectory(), std::filesystem::canonical(root).c_str());
	EXPECT_TRUE(Directory::createDirectory("p/q/r", true));
	ASSERT_TRUE(Directory::changeDirectory(cwd.c_str()));
	EXPECT_TRUE(Directory::isDirectory(path("p/q/r").c_str()));

	// without children a missing parent fails; a file in the way fails
	file("blocker");
	struct Case {
		std::string name;
		bool children;
		std::string failed;
	} cases[] = {
		{ path("no/parent"), false, path("no/parent") },
		{ path("blocker/below"), true, path("blocker") },
		{ path("blocker"), false, path("blocker") },
	};
	// The message names the path that could not be made, which need not be the one asked for: for
	// "blocker/below" it is the file "blocker" in the way.
	for(const Case &c : cases) {
		ErrorLines errors;
		EXPECT_FALSE(Directory::createDirectory(c.name.c_str(), c.children)) << c.name;
		ASSERT_EQ(errors.lines.size(), 1u) << errors.text();
		// Compares the first line of the message and leaves out the system's reason that follows
		// it.
		EXPECT_EQ(errors.lines[0].substr(0, errors.lines[0].find('\n') + 1), "Directory::createDirectory(): can't create \"" + c.failed + "\" directory\n");
	}

	ErrorLines errors;
	EXPECT_FALSE(Directory::changeDirectory(path("missing").c_str()));
	EXPECT_EQ(errors.text(), "Directory::changeDirectory(): can't change \"" + path("missing") + "\" directory\nNo such file or directory\n");
}

TEST_F(DirectoryTree, RemoveDirectoryRemovesLinksAsLinks) {
	dir("outside");
	file("outside/keep", "kept");
	file("outside_file", "kept too");
	dir("tree");
	dir("tree/sub");
	dir("tree/sub/deeper");
	file("tree/sub/deeper/f");
	file("tree/g");
	link(path("outside"), "tree/sub/to_outside");
	link(path("outside_file"), "tree/to_file");
	link(path("missing"), "tree/dangling");

	{
		ErrorLines errors;
		// Without the recursive flag a directory that still has entries is refused and nothing is
		// removed.
		EXPECT_FALSE(Directory::removeDirectory(path("tree").c_str()));
		EXPECT_EQ(errors.text(), "Directory::removeDirectory(): can't remove \"" + path("tree") + "\" directory\nDirectory not empty\n");
	}

	// a link given as the tree is not followed
	link(path("outside"), "outside_link");
	{
		ErrorLines errors;
		// Following this link would empty the directory outside, so the call has to fail and leave
		// the file there as it was.
		EXPECT_FALSE(Directory::removeDirectory(path("outside_link").c_str(), true));
		EXPECT_EQ(errors.text(), "Directory::removeDirectory(): can't remove \"" + path("outside_link") + "\" directory\nNot a directory\n");
		EXPECT_EQ(read(path("outside/keep")), "kept");
	}

	EXPECT_TRUE(Directory::removeDirectory(path("tree").c_str(), true));
	// symlink_status() looks at the name itself, so a link left under that name would still be
	// noticed; a plain exists() would follow it.
	EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path("tree"))));
	EXPECT_EQ(read(path("outside/keep")), "kept");
	EXPECT_EQ(read(path("outside_file")), "kept too");

	ErrorLines errors;
	EXPECT_FALSE(Directory::removeDirectory(path("tree").c_str(), true));
	EXPECT_EQ(errors.text(), "Directory::removeDirectory(): can't remove \"" + path("tree") + "\" directory\nNo such file or directory\n");
}

TEST_F(DirectoryTree, CopyDirectoryGivesAnEqualTree) {
	std::string big(70000, 0);
	// Fills the file with a scrambled pattern, so a block copied twice, dropped or put in the
	// wrong place changes the content that diff compares.
	for(size_t i = 0; i < big.size(); i++) big[i] = (char)((i * 2654435761u) >> 24);
	dir("src");
	dir("src/empty");
	dir("src/a");
	dir("src/a/b");
	file("src/zero");
	file("src/one", "1");
	file("src/a/big", big);
	file("src/a/b/text", "text\n");
	ASSERT_EQ(chmod(path("src/a/b/text").c_str(), 0750), 0);

	// The destination is given with a slash at its end, which must not disturb the names built
	// below it.
	ASSERT_TRUE(Directory::copyDirectory(path("src").c_str(), path("dest/").c_str()));
	std::string command = "diff -r '" + path("src") + "' '" + path("dest") + "'";
	EXPECT_EQ(system(command.c_str()), 0) << command;
	EXPECT_TRUE(Directory::isDirectory(path("dest/empty").c_str()));
	// Compares the owner bits alone, because the umask may take permissions away from the group
	// and others.
	EXPECT_EQ(mode(path("dest/a/b/text")) & 0700, 0700u);

	// the destination must be new: its parent has to exist
	{
		ErrorLines errors;
		EXPECT_FALSE(Directory::copyDirectory(path("src").c_str(), path("no/dest").c_str()));
		EXPECT_TRUE(contains(errors, "Directory::copyDirectory(): can't create \"" + path("no/dest") + "\" directory\n")) << errors.text();
	}
	{
		ErrorLines errors;
		EXPECT_FALSE(Directory::copyDirectory(path("missing").c_str(), path("dest2").c_str()));
		EXPECT_TRUE(contains(errors, "Directory::copyDirectory(): can't open \"" + path("missing") + "\" directory\n")) << errors.text();
		// The source has to be opened before the destination is made, or a failed copy would leave
		// an empty directory behind.
		EXPECT_FALSE(Directory::isDirectory(path("dest2").c_str()));
	}
}

TEST_F(DirectoryTree, CopyFileCopiesContentAndAttributes) {
	file("source", "content");
	// The owner may read and execute but not write. The copy must end with these bits and still
	// hold the full content.
	ASSERT_EQ(chmod(path("source").c_str(), 0500), 0);
	EXPECT_TRUE(Directory::copyFile(path("source").c_str(), path("copy").c_str()));
	EXPECT_EQ(read(path("copy")), "content");
	EXPECT_EQ(mode(path("copy")) & 0700, 0500u);

	file("other", "longer old content");
	// The new content is shorter than the old, so the target has to be truncated: otherwise the 7
	// new bytes would be followed by the rest of the 18 old ones.
	EXPECT_TRUE(Directory::copyFile(path("source").c_str(), path("other").c_str(), false));
	EXPECT_EQ(read(path("other")), "content");

	// onto itself, also through a link: refused before anything is truncated
	ASSERT_EQ(chmod(path("source").c_str(), 0600), 0);
	link(path("source"), "alias");
	// The alias has another name but leads to the same file, so comparing names would not be
	// enough. Opening the target for writing would empty the source before it was read.
	for(const char *target : { "source", "alias" }) {
		ErrorLines errors;
		EXPECT_FALSE(Directory::copyFile(path("source").c_str(), path(target).c_str()));
		EXPECT_EQ(errors.text(), "Directory::copyFile(): can't copy \"" + path("source") + "\" file onto itself\n");
		EXPECT_EQ(read(path("source")), "content");
	}

	ErrorLines errors;
	EXPECT_FALSE(Directory::copyFile(path("missing").c_str(), path("copy2").c_str()));
	EXPECT_TRUE(contains(errors, "Directory::copyFile(): can't open \"" + path("missing") + "\" file\n")) << errors.text();
	EXPECT_FALSE(std::filesystem::exists(path("copy2")));
}

// The attributes stand for the owner's read, write and execute bits. The other bits of the mode
// must survive: 0777 with read alone becomes 0477, and 04755 with none becomes 04055, setuid bit
// included.
TEST_F(DirectoryTree, AttributesChangeOnlyTheOwnerBits) {
	file("f");
	std::string name = path("f");
	struct Case {
		mode_t before;
		uint32_t attributes;
		mode_t after;
	} cases[] = {
		{ 0777, Directory::AttributeRead, 0477 },
		{ 0057, Directory::AttributeRead | Directory::AttributeWrite | Directory::AttributeExecute, 0757 },
		{ 0640, Directory::AttributeWrite | Directory::AttributeHidden | Directory::AttributeTemporary, 0240 },
		{ 04755, Directory::AttributeNone, 04055 },
	};
	for(const Case &c : cases) {
		ASSERT_EQ(chmod(name.c_str(), c.before), 0);
		EXPECT_TRUE(Directory::setFileAttributes(name.c_str(), c.attributes));
		EXPECT_EQ(mode(name), c.after) << std::oct << c.before;
		// The hidden and temporary flags have no place in the mode. They are accepted when setting
		// and don't come back when reading.
		uint32_t expected = c.attributes & (Directory::AttributeRead | Directory::AttributeWrite | Directory::AttributeExecute);
		EXPECT_EQ((uint32_t)Directory::getFileAttributes(name.c_str()), expected);
	}

	ErrorLines errors;
	EXPECT_FALSE(Directory::setFileAttributes(path("missing").c_str(), Directory::AttributeRead));
	// The result is the same as for a file without any owner bits; the error line is what tells
	// the two apart.
	EXPECT_EQ(Directory::getFileAttributes(path("missing").c_str()), Directory::AttributeNone);
	ASSERT_EQ(errors.lines.size(), 2u);
	EXPECT_EQ(errors.lines[0], "Directory::setFileAttributes(): can't stat \"" + path("missing") + "\" file\nNo such file or directory\n");
	EXPECT_EQ(errors.lines[1], "Directory::getFileAttributes(): can't stat \"" + path("missing") + "\" file\nNo such file or directory\n");
}

TEST_F(DirectoryTree, TimesSizesRemovalAndRenaming) {
	file("f", "123");
	std::string name = path("f");
	// Read before the change, because setting one time writes both: the access time has to be
	// carried over unchanged.
	uint64_t atime = Directory::getFileATime(name.c_str());
	EXPECT_TRUE(Directory::setFileMTime(name.c_str(), 1000000000));
	EXPECT_EQ(Directory::getFileMTime(name.c_str()), 1000000000u);
	EXPECT_EQ(Directory::getFileATime(name.c_str()), atime);
	EXPECT_GT(Directory::getFileCTime(name.c_str()), 0u);
	EXPECT_EQ(Directory::getFileSize(name.c_str()), 3u);
	EXPECT_TRUE(Directory::isFile(name.c_str()));
	EXPECT_FALSE(Directory::isDirectory(name.c_str()));
	EXPECT_FALSE(Directory::isFile(root.c_str()));
	EXPECT_TRUE(Directory::isDirectory(root.c_str()));

	std::string renamed = path("g");
	EXPECT_TRUE(Directory::rename(name.c_str(), renamed.c_str()));
	EXPECT_FALSE(Directory::isFile(name.c_str()));
	EXPECT_TRUE(Directory::removeFile(renamed.c_str()));
	EXPECT_FALSE(Directory::isFile(renamed.c_str()));
	dir("empty");
	// removeFile() also takes an empty directory.
	EXPECT_TRUE(Directory::removeFile(path("empty").c_str()));

	ErrorLines errors;
	// The getters return 0 on failure, which is also a valid size or time, so the error lines
	// below carry the real result.
	EXPECT_EQ(Directory::getFileMTime(name.c_str()), 0u);
	EXPECT_EQ(Directory::getFileSize(name.c_str()), 0u);
	EXPECT_FALSE(Directory::setFileMTime(name.c_str(), 1));
	EXPECT_FALSE(Directory::removeFile(name.c_str()));
	EXPECT_FALSE(Directory::rename(name.c_str(), renamed.c_str()));
	const std::string quoted = "\"" + name + "\"";
	// One message per failed call, in the order of the calls above, so adding or moving a call
	// means changing this list.
	EXPECT_EQ(errors.lines, (Strings {
		"Directory::getFileMTime(): can't stat " + quoted + " file\nNo such file or directory\n",
		"Directory::getFileSize(): can't stat " + quoted + " file\nNo such file or directory\n",
		"Directory::setFileMTime(): can't stat " + quoted + " file\nNo such file or directory\n",
		"Directory::removeFile(): can't remove " + quoted + " file\nNo such file or directory\n",
		"Directory::rename(): can't rename " + quoted + " to \"" + renamed + "\"\nNo such file or directory\n",
	}));
}

TEST_F(DirectoryTree, WellKnownDirectories) {
	// The directory named here is never created: the home directory is taken from the variable as
	// it stands.
	ScopedVariable home("HOME", path("home"));
	EXPECT_EQ(Directory::getHomeDirectory(), path("home").c_str());
	EXPECT_EQ(Directory::getConfigDirectory(), path("home").c_str());
	EXPECT_EQ(Directory::getTempDirectory(), "/tmp");
	Pelk::Array<Pelk::String> drives = Directory::getDriveNames();
	ASSERT_EQ(drives.size(), 1u);
	EXPECT_EQ(drives[0], "/");

	// a fake xdg-user-dir first on the path
	dir("bin");
	std::string program = path("bin/xdg-user-dir");
	// The fake program must be found before an installed one. The old search path stays behind it,
	// so other commands still work.
	ScopedVariable search("PATH", path("bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
	struct Case {
		const char *output;
		std::string expected;
	} cases[] = {
		{ "/data/Documents/\\nsecond line\\n", "/data/Documents" },
		{ "/data/My Documents\\n", "/data/My Documents" },
		{ "/\\n", path("home") },
		{ "", path("home") },
	};
	for(const Case &c : cases) {
		{
			// The inner block closes the script before it is run; a file still open for writing
			// may be refused for execution.
			std::ofstream script(program);
			// The script fails for any argument but DOCUMENTS, so the test also fixes what the
			// program is asked for. The escaped line ends in the output are turned into real ones
			// by the shell's printf.
			script << "#!/bin/sh\n[ \"$1\" = DOCUMENTS ] || exit 1\nprintf '" << c.output << "'\n";
		}
		ASSERT_EQ(chmod(program.c_str(), 0755), 0);
		EXPECT_EQ(Directory::getDocumentsDirectory(), c.expected.c_str()) << c.output;
	}
}

// the public handle forwards and converts to public strings and arrays
TEST_F(DirectoryTree, PublicDirectory) {
	file("b");
	dir("a");
	file("a/c", "xyz");

	Norvane::Directory directory;
	EXPECT_EQ(std::string(directory.getClassName()), "Directory");
	ASSERT_TRUE(directory.open(Norvane::String(root.c_str()), true));
	EXPECT_EQ(directory.getCountPtr(), 1u);
	EXPECT_EQ(directory.getName(), Norvane::String(root.c_str()));
	Norvane::Array<Norvane::String> names = directory.getFiles();
	ASSERT_EQ(names.size(), 2u);
	EXPECT_EQ(names[0], "a/c");
	EXPECT_EQ(names[1], "b");
	// Index 0 is "a/c", with its 3 bytes. The directory size two checks further down is 1, the
	// number of files in it.
	EXPECT_EQ(directory.getFileSize(0u), 3u);
	EXPECT_EQ(directory.getDirectories().size(), 1u);
	EXPECT_EQ(directory.getDirectoryName(0u), "a");
	EXPECT_EQ(directory.getDirectorySize(0u), 1u);

	Norvane::String copy(path("copy").c_str());
	// The static functions need no opened object; they take full paths as public strings.
	EXPECT_TRUE(Norvane::Directory::copyDirectory(Norvane::String(root.c_str()) + "/a", copy));
	EXPECT_TRUE(Norvane::Directory::isFile(copy + "/c"));
	EXPECT_EQ(Norvane::Directory::getFileSize(copy + "/c"), 3u);
	EXPECT_TRUE(Norvane::Directory::removeDirectory(copy, true));
	EXPECT_FALSE(Norvane::Directory::isDirectory(copy));
	EXPECT_EQ(Norvane::Directory::getDriveNames().size(), 1u);
	EXPECT_EQ(Norvane::Directory::getTempDirectory(), "/tmp");
}

TEST(DirectoryDeathTest, PublicDirectoryCanNotBeCloned) {
	// The handle has opened nothing, so the refusal does not depend on a listing.
	Norvane::Directory directory;
	EXPECT_CHECK_DEATH(directory.clonePtr(), "Directory::Directory::clonePtr\\(\\): can't clone noncopy class");
}
