// The dialogs loader's tables and steps, without building a real library: a
// fake compiler script stands in for clang++.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <core/PelkFile.h>
#include <system/PelkDialogs.h>
#include <system/PelkDirectory.h>

#include "NorvaneTest.h"
#include "NorvaneTestLog.h"
#include "TempDirectory.h"

using namespace Pelk;

namespace DialogsTest {

	// sets or removes a variable for the scope
	struct Variable {
		// A null value removes the variable instead of setting it. HomeDirectory needs this for an
		// unset HOME, NoDisplayLoadsNothing for DISPLAY.
		Variable(const char *name, const char *value) : name(name) {
			const char *old = getenv(name);
			// The old value is copied before setenv runs, because the pointer from getenv may no
			// longer hold it afterwards. The flag tells a variable that was set to an empty text
			// from one that was not set at all.
			if(old) saved = old, had = true;
			if(value) setenv(name, value, 1);
			else unsetenv(name);
		}
		~Variable() {
			// Objects for the same name have to end in reverse order of their creation, as scopes
			// do, or an older value would be overwritten by a newer one.
			if(had) setenv(name.c_str(), saved.c_str(), 1);
			else unsetenv(name.c_str());
		}
		std::string name, saved;
		bool had = false;
	};

	// Copies the row numbers into a standard vector, which the test framework can compare with a
	// braced list and print on a mismatch.
	std::vector<uint32_t> attempts(const char *filter) {
		Array<uint32_t> rows = Dialogs::getAttempts(filter);
		return std::vector<uint32_t>(rows.get(), rows.get() + rows.size());
	}

	// The length travels with the bytes in both directions, so a zero byte ends nothing: the 8
	// bytes 'a', zero, "Maxi32" come back as 12, the first two followed by the ten of
	// "0x7fffffff".
	std::string prepared(const std::string &text) {
		String ret = Dialogs::prepare(text.data(), text.size());
		return std::string(ret.get(), ret.size());
	}

#if defined(__aarch64__)
	const std::string arch = "arm64";
#else
	const std::string arch = "x64";
#endif

	// the name with its '%' replaced by the architecture
	std::string named(std::string name) {
		// Only the first '%' is replaced, and a name without one, such as "src.cpp", comes back as
		// it is. On x64 "dialogs_gtk2_%.so" becomes "dialogs_gtk2_x64.so".
		size_t pos = name.find('%');
		return (pos == std::string::npos) ? name : name.replace(pos, 1, arch);
	}

	// clang++ stand-in: --version answers like clang; otherwise it writes the
	// file after -o unless FAKE_CC says how to fail, and prints one line
	const char *const fake_compiler =
		"case \"$1\" in --version) echo 'fake clang version 1.0'; exit 0;; esac\n"
		"out=; prev=\n"
		"for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
		"[ \"$FAKE_CC\" = quiet ] || echo \"fake warning: $1\" >&2\n"
		"case \"$FAKE_CC\" in\n"
		"fail) exit 1;;\n"
		"stale) printf x > \"$out\"; [ \"$1\" = -shared ] && exit 1;;\n"
		"nolib) [ \"$1\" = -shared ] && exit 0;;\n"
		"esac\n"
		"printf x > \"$out\"\n";

	// the stand-in as the compiler of the builds; the mode reaches it in its
	// text, since the build's environment is fixed
	struct Compiler {
		explicit Compiler(const std::string &mode = std::string()) {
			std::string script = bin.path("clang++");
			NorvaneTest::writeFile(script, std::string("#!/bin/sh\nFAKE_CC='") + mode + "'\n" + fake_compiler);
			chmod(script.c_str(), 0755);
			// The loader gets the directory, not the script's path, so the file in it has to be
			// named clang++. It is written and made executable before this call.
			Dialogs::setCompilers(bin.path("").c_str());
		}
		// The body of a destructor runs before the members are destroyed, so the loader lets go of
		// the directory while it still exists.
		~Compiler() { Dialogs::setCompilers(nullptr); }
		TempDirectory::Directory bin;
	};

	// a directory's handle for the scope
	struct Handle {
		// A failed open is reported but does not stop the test: fd stays -1 and the destructor
		// then skips the close. The close-on-exec flag set here is what
		// BuildStaysInTheOpenedDirectory expects to find again after a build.
		explicit Handle(const std::string &path) : fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) { EXPECT_GE(fd, 0) << path; }
		~Handle() { if(fd >= 0) close(fd); }
		int fd;
	};

	// The path stands between single quotes in the shell command and must not hold one. Dot files
	// are listed too, so leftovers can't hide, and ls sorts the names, so callers compare with a
	// list in the same order.
	std::vector<std::string> listing(const std::string &directory) {
		std::string text = NorvaneTest::commandOutput("ls -A '" + directory + "'");
		std::vector<std::string> ret;
		size_t begin = 0;
		// Each newline closes one name: "a\nb\n" gives two entries and an empty output gives none.
		// Text after the last newline would be dropped.
		for(size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) ret.push_back(text.substr(begin, end - begin));
		return ret;
	}

	// whether the directory opens, its handle closed again
	bool opened(const std::string &path, bool create, bool system) {
		// For tests that need only the answer. Those that go on to use the directory call
		// openDirectory() themselves and close the descriptor.
		int fd = Dialogs::openDirectory(path.c_str(), create, system);
		if(fd >= 0) close(fd);
		return (fd >= 0);
	}

	// nobody as the effective user for the scope (root's saved user id brings root back)
	struct AsNobody {
		// Only the effective id changes, which is what file permission checks use. The result is
		// kept so that the destructor doesn't try to restore an id that was never given up.
		AsNobody() : changed(seteuid(65534) == 0) { EXPECT_TRUE(changed); }
		~AsNobody() {
			if(changed) {
				EXPECT_EQ(seteuid(0), 0);
			}
		}
		bool changed;
	};

} // namespace DialogsTest

using namespace DialogsTest;

TEST(Dialogs, AttemptFilter) {
	// The rows are indices into the attempts table, in the order they are to be tried. A filter
	// has to equal a kind exactly: case, a trailing blank or a shortened name like "qt" all give
	// an empty list, while null and the empty text select every row.
	struct Case { const char *filter; std::vector<uint32_t> rows; };
	const Case cases[] = {
		{ nullptr, { 0, 1, 2, 3, 4, 5 } },
		{ "", { 0, 1, 2, 3, 4, 5 } },
		{ "gtk2", { 0 } },
		{ "gtk3", { 1 } },
		{ "qt5", { 2, 4 } },
		{ "qt4", { 3, 5 } },
		{ "GTK2", {} },
		{ "qt", {} },
		{ "gtk2 ", {} },
		{ "motif", {} },
	};
	// A null filter can't be streamed as text, hence the substitute in the message.
	for(const Case &c : cases) EXPECT_EQ(attempts(c.filter), c.rows) << (c.filter ? c.filter : "null");
}

TEST(Dialogs, AttemptRowsDefineTheirKind) {
	// each row compiles the section of its own kind and links that kind's libraries
	for(const Dialogs::Attempt &attempt : Dialogs::attempts) {
		std::string kind = attempt.kind;
		std::string define = "-DPELK_";
		// For "gtk2" this builds "-DPELK_GTK2". The check then asks for position 0 and a blank
		// behind it, so the flag must come first and a longer macro name that merely starts the
		// same doesn't pass.
		for(char c : kind) define += (char)toupper(c);
		EXPECT_EQ(std::string(attempt.cflags).find(define + " "), 0u) << kind;
		std::string libs = attempt.libs;
		if(kind == "gtk2" || kind == "gtk3") {
			// The digit after "gtk" picks the package: "gtk3" looks for "gtk+-3.0".
			EXPECT_NE(libs.find("gtk+-" + kind.substr(3) + ".0"), std::string::npos) << kind;
		}
		if(kind == "qt5") {
			EXPECT_NE(libs.find("-lQt5Widgets"), std::string::npos);
		}
		if(kind == "qt4") {
			EXPECT_NE(libs.find("-lQtGui"), std::string::npos);
		}
		// both halves of a Qt row ask the same tool
		std::string tool = std::string(attempt.cflags).find("qtchooser") != std::string::npos ? "qtchooser -qt=" + kind.substr(2) : "`qmake";
		// The tool was read from the compile flags: a "qt5" row that mentions qtchooser must also
		// link through "qtchooser -qt=5", any other Qt row through a backtick call of qmake.
		// Mixing the two could pair headers and libraries of different Qt installations.
		if(kind[0] == 'q') {
			EXPECT_NE(libs.find(tool), std::string::npos) << kind;
		}
	}
}

TEST(Dialogs, LoadOrder) {
	TempDirectory::Directory home;
	Variable variable("HOME", home.path("").c_str());
	std::vector<std::string> expected;
	for(const char *kind : { "gtk2", "gtk3", "qt4", "qt5" }) expected.push_back(std::string("dialogs_") + kind + "_" + arch + ".so");
	// The copy is taken before the per-user paths are appended, so it keeps just the four bare
	// names. That is the whole list when the per-user directory is left out; with it, the bare
	// names still come first.
	std::vector<std::string> bare = expected;
	for(const char *kind : { "gtk2", "gtk3", "qt4", "qt5" }) expected.push_back(home.path("") + "/.norvane/dialogs_" + kind + "_" + arch + ".so");
	Array<String> user = Dialogs::getCandidates(true);
	Array<String> system = Dialogs::getCandidates(false);
	// A wrong count ends the test here, before the loop indexes both lists by the same number.
	ASSERT_EQ(user.size(), expected.size());
	for(uint32_t i = 0; i < user.size(); i++) EXPECT_EQ(std::string(user[i].get()), expected[i]);
	ASSERT_EQ(system.size(), bare.size());
	for(uint32_t i = 0; i < system.size(); i++) EXPECT_EQ(std::string(system[i].get()), bare[i]);
	// nothing planted and no directory: nothing opens, nothing is created
	EXPECT_EQ(Dialogs::load(0), nullptr);
	EXPECT_FALSE(Pelk::Directory::isDirectory(home.path(".norvane").c_str()));
}

TEST(Dialogs, HomeDirectory) {
	// The expected fallback comes from the sixth field of the user's passwd entry, independently
	// of HOME. The newline that ends the output is cut off below, or no path built from it would
	// match.
	std::string own = NorvaneTest::commandOutput("getent passwd $(id -u) | cut -d: -f6");
	if(!own.empty() && own.back() == '\n') own.pop_back();
	struct Case { const char *home; std::string directory; };
	// Only an absolute HOME is used. Unset, empty and relative values all lead to the passwd
	// entry, so the directory never depends on where the program was started.
	const Case cases[] = {
		{ "/tmp/some home", "/tmp/some home/.norvane/" },
		{ nullptr, own + "/.norvane/" },
		{ "", own + "/.norvane/" },
		{ "relative/dir", own + "/.norvane/" },
	};
	for(const Case &c : cases) {
		Variable variable("HOME", c.home);
		EXPECT_EQ(std::string(Dialogs::getDirectory().get()), c.directory) << (c.home ? c.home : "unset");
	}
}

TEST(Dialogs, QuotingKeepsOneWord) {
	TempDirectory::Directory directory;
	const char *const texts[] = {
		"", "plain", "with blank", "it's", "''", "'\\''", "$x", "${HOME}", "`touch marker`", "$(touch marker)",
		"\"quoted\"", "back\\slash", "semi; touch marker", "new\nline", "*", "-n", "&& touch marker |",
	};
	for(const char *text : texts) {
		// The outer shell parses the quoted word once and hands it to the inner one as $0, which
		// prints it without further expansion. A text split into several words would lose its
		// tail, and an empty text quoted as nothing would print the shell's own name. The cd makes
		// a command that slipped through leave its marker where the last check looks.
		std::string command = "cd '" + directory.path("") + "' && sh -c 'printf %s \"$0\"' " + Dialogs::quote(text).get();
		EXPECT_EQ(NorvaneTest::commandOutput(command), text);
	}
	EXPECT_FALSE(File::isFile(directory.path("marker").c_str()));
}

TEST(Dialogs, Replacement) {
	// every name of the table becomes its number
	uint32_t count = 0;
	for(const Dialogs::Prefix &prefix : Dialogs::prefixes) {
		// The table stores each prefix's length next to its text; the two have to be changed
		// together.
		EXPECT_EQ(prefix.length, strlen(prefix.prefix));
		for(uint32_t i = 0; i < prefix.num_names; i++, count++) {
			// The parentheses show that the characters on both sides of a name survive the
			// replacement.
			std::string name = std::string(prefix.prefix) + prefix.names[i].name;
			EXPECT_EQ(prepared("(" + name + ")"), "(" + std::to_string(prefix.names[i].value) + ")") << name;
		}
	}
	// The total keeps the loops from passing on a table that lost entries. Adding a name to the
	// table means raising this number.
	EXPECT_EQ(count, 37u);
	struct Case { const char *text, *result; };
	// Replacement works on plain text without looking for the end of an identifier:
	// "Menu::ResultClickX" becomes "1X". A prefix with no known name behind it stays, and the
	// search goes on inside it: in "MaxMaxi32i32" the first "Max" is kept, "Maxi32" is replaced
	// and "i32" follows unchanged. The same flag name can give different numbers under different
	// prefixes.
	const Case cases[] = {
		{ "Maxi32", "0x7fffffff" },
		{ "x == Maxu32;", "x == 0xffffffffu;" },
		{ "Maxi3", "Maxi3" },
		{ "Menu::ResultClickX", "1X" },
		{ "Color::", "Color::" },
		{ "Color::FlagAlphaMessage::FlagYes", "11" },
		{ "QMenu::exec(); QColor::fromRgbF(0)", "QMenu::exec(); QColor::fromRgbF(0)" },
		{ "Message::FlagYe", "Message::FlagYe" },
		{ "Directory::FlagMouse|FileSave::FlagMouse|FileOpen::FlagMouse", "1|4|2" },
		{ "Progress::ResultOk Message::ResultOk", "1 2" },
		{ "MaxMaxi32i32", "Max0x7fffffffi32" },
	};
	for(const Case &c : cases) EXPECT_EQ(prepared(c.text), c.result) << c.text;
	// bytes after a zero are kept
	EXPECT_EQ(prepared(std::string("a\0Maxi32", 8)), std::string("a\0" "0x7fffffff", 12));
}

TEST(Dialogs, PreparedSourceHoldsNoName) {
	String source = Dialogs::getSource();
	// An empty or cut-off source would pass every search below that expects to find nothing, so a
	// plausible size is required first.
	ASSERT_GT(source.size(), 1000u);
	std::string text = prepared(std::string(source.get(), source.size()));
	EXPECT_EQ(text.find("Maxi32"), std::string::npos);
	EXPECT_EQ(text.find("Maxu32"), std::string::npos);
	for(const Dialogs::Prefix &prefix : Dialogs::prefixes) {
		for(uint32_t i = 0; i < prefix.num_names; i++) {
			// a name that runs on into an identifier would have left its tail behind
			std::string name = std::string(prefix.prefix) + prefix.names[i].name;
			EXPECT_EQ(text.find(name), std::string::npos) << name;
		}
		std::string original(source.get(), source.size());
		// Looks at every place in the unprepared source where the prefix occurs, moving on by one
		// character so that none is skipped.
		for(size_t pos = original.find(prefix.prefix); pos != std::string::npos; pos = original.find(prefix.prefix, pos + 1)) {
			for(uint32_t i = 0; i < prefix.num_names; i++) {
				std::string name = std::string(prefix.prefix) + prefix.names[i].name;
				if(original.compare(pos, name.size(), name) != 0) continue;
				// For a name at the very end of the source this reads the terminating zero of the
				// string, which is a valid index and no identifier character.
				char next = original[pos + name.size()];
				// Needed because the replacement ignores identifier borders and would turn a
				// longer identifier into a number with a tail. A table name that begins another
				// one would be reported here too, wherever the longer one is used.
				EXPECT_FALSE(isalnum((unsigned char)next) || next == '_') << "identifier extends " << name;
			}
		}
	}
	EXPECT_NE(text.find("PelkVersion = 20220926"), std::string::npos);
}

TEST(Dialogs, SuccessRule) {
	TempDirectory::Directory directory;
	std::string library = directory.path("library.so");
	NorvaneTest::writeFile(library, "x");
	mkdir(directory.path("directory.so").c_str(), 0755);
	struct Case { bool compile, link; std::string path; bool built; };
	// The first row meets all conditions and each other row breaks exactly one: a failed compile,
	// a failed link, or a path that is not a regular file. Exit codes alone are not enough, and
	// neither is a file alone.
	const Case cases[] = {
		{ true, true, "library.so", true },
		{ false, true, "library.so", false },
		{ true, false, "library.so", false },
		{ true, true, "missing.so", false },
		{ true, true, "directory.so", false },
		{ true, true, "link.so", false },
	};
	std::string link = directory.path("link.so");
	// The link leads to the valid library, so its row can fail only because links are not
	// followed.
	ASSERT_EQ(symlink(library.c_str(), link.c_str()), 0);
	Handle handle(directory.path(""));
	for(const Case &c : cases) EXPECT_EQ(Dialogs::isBuilt(c.compile, c.link, handle.fd, c.path.c_str()), c.built) << c.compile << c.link << c.path;
}

TEST(Dialogs, DirectoryTrust) {
	TempDirectory::Directory home;
	std::string fresh = home.path("fresh");
	{
		NorvaneTest::LogLines log;
		EXPECT_TRUE(opened(fresh, true, false));
		EXPECT_TRUE(log.lines.empty());
	}
	struct stat info = {};
	// The mode is compared without the file type bits that stat returns along with it.
	ASSERT_EQ(stat(fresh.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0755u);

	// a layout, and whether its per-user directory "p/d" passes
	struct Case { const char *name; const char *setup; bool root; bool trusted; };
	// Each setup runs in an empty directory, and mkdir's -m fixes the modes whatever the umask is.
	// The root flag marks layouts that need chown, which an ordinary user can't do; those rows are
	// skipped then.
	const Case cases[] = {
		{ "plain", "mkdir -m 0755 p p/d", false, true },
		// the chain is checked where the link leads, and a sticky directory of root is like /tmp
		{ "parent through a link", "mkdir -m 0755 real real/d && ln -s real p", false, true },
		{ "sticky parent of root", "mkdir -m 1777 p && mkdir -m 0755 p/d", false, true },
		{ "last name a link", "mkdir -m 0755 p p/real && ln -s real p/d", false, false },
		{ "writable by all", "mkdir -m 0755 p && mkdir -m 0777 p/d", false, false },
		{ "group-writable", "mkdir -m 0755 p && mkdir -m 0775 p/d", false, false },
		{ "a file", "mkdir -m 0755 p && touch p/d", false, false },
		{ "parent writable by all", "mkdir -m 0777 p && mkdir -m 0755 p/d", false, false },
		{ "grandparent group-writable", "mkdir -m 0775 g && mkdir -m 0755 g/p g/p/d && ln -s g/p p", false, false },
		{ "of another user", "mkdir -m 0755 p p/d && chown nobody p/d", true, false },
		// root's program with HOME set to another user's home
		{ "parent of another user", "mkdir -m 0755 p p/d && chown nobody p", true, false },
		{ "sticky parent of another user", "mkdir -m 1777 p && mkdir -m 0755 p/d && chown nobody p", true, false },
	};
	for(const Case &c : cases) {
		if(c.root && geteuid() != 0) continue;
		TempDirectory::Directory layout;
		int status = -1;
		NorvaneTest::commandOutput("cd '" + layout.path("") + "' && " + c.setup, &status);
		// A setup that failed halfway would also be refused and look like a pass for the untrusted
		// rows.
		ASSERT_EQ(status, 0) << c.name;
		// with the trailing '/' of the per-user directory, which must not make a link count as its target
		std::string path = layout.path("p/d/");
		// A new log for each layout, so that the count of one below means one message for this
		// directory alone.
		NorvaneTest::LogLines log;
		EXPECT_EQ(opened(path, true, false), c.trusted) << c.name;
		if(c.trusted) {
			EXPECT_TRUE(log.lines.empty()) << c.name;
			continue;
		}
		ASSERT_EQ(log.lines.size(), 1u) << c.name;
		EXPECT_EQ(log.lines[0], "Dialogs::create(): unsafe \"" + path + "\" directory\n");
	}
	NorvaneTest::LogLines log;
	// Creation makes just the last level: with "missing" absent, "missing/below" can't be made and
	// the message differs from that for an unsafe directory.
	EXPECT_FALSE(opened(home.path("missing/below"), true, false));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines.back(), "Dialogs::create(): can't create \"" + home.path("missing/below") + "\" directory\n");
	// without create nothing is made and nothing logged
	EXPECT_FALSE(opened(home.path("absent"), false, false));
	EXPECT_FALSE(Pelk::Directory::isDirectory(home.path("absent").c_str()));
	// Still the one line from the failed creation above.
	EXPECT_EQ(log.lines.size(), 1u);
}

TEST(Dialogs, LibraryTrust) {
	TempDirectory::Directory directory;
	struct Case { const char *name; const char *setup; bool root; bool trusted; };
	const Case cases[] = {
		{ "own", "echo x > l.so && chmod 0644 l.so", false, true },
		{ "writable by all", "echo x > l.so && chmod 0666 l.so", false, false },
		{ "group-writable", "echo x > l.so && chmod 0664 l.so", false, false },
		{ "link", "echo x > t.so && ln -s t.so l.so", false, false },
		{ "directory", "mkdir l.so", false, false },
		{ "missing", "true", false, false },
		{ "of another user", "echo x > l.so && chown nobody l.so", true, false },
	};
	for(const Case &c : cases) {
		if(c.root && geteuid() != 0) continue;
		// All cases share one directory, so the files of the case before are removed first. The
		// modes are set by chmod, since the umask would otherwise decide them.
		NorvaneTest::commandOutput("cd '" + directory.path("") + "' && rm -rf l.so t.so && " + c.setup);
		Handle handle(directory.path(""));
		// The result must be the same for both values here: the system flag excuses neither loose
		// permissions nor a link nor an owner who is neither root nor the user.
		for(bool system : { false, true }) {
			int fd = Dialogs::openLibrary(handle.fd, "l.so", system);
			EXPECT_EQ(fd >= 0, c.trusted) << c.name << " " << system;
			if(fd >= 0) close(fd);
		}
	}
}

TEST(Dialogs, RootFilesForAnotherUser) {
	// a directory and a library of root: trusted on the search path, never as the per-user directory
	if(geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
	TempDirectory::Directory directory;
	// The user nobody has to be able to pass through this directory to reach lib, or the refusals
	// below would prove nothing.
	chmod(directory.path("").c_str(), 0755);
	NorvaneTest::commandOutput("cd '" + directory.path("") + "' && mkdir -m 0755 lib && echo x > lib/l.so && chmod 0644 lib/l.so");
	std::string lib = directory.path("lib");
	// Declared after the files are made, so they belong to root, and after the directory, so root
	// is back before the directory's destructor runs.
	AsNobody nobody;
	EXPECT_FALSE(opened(lib, false, false));
	EXPECT_TRUE(opened(lib, false, true));
	int fd = Dialogs::openDirectory(lib.c_str(), false, true);
	ASSERT_GE(fd, 0);
	// The same file through the same descriptor: only the flag differs, so it alone decides
	// whether root's ownership is accepted.
	int own = Dialogs::openLibrary(fd, "l.so", false);
	int system = Dialogs::openLibrary(fd, "l.so", true);
	EXPECT_EQ(own, -1);
	EXPECT_GE(system, 0);
	// Closes whatever did open, including a descriptor that the checks above didn't expect.
	for(int descriptor : { fd, own, system }) if(descriptor >= 0) close(descriptor);
}

TEST(Dialogs, WriteFileCreatesOnly) {
	TempDirectory::Directory directory;
	Handle handle(directory.path(""));
	std::string path = directory.path("src.cpp");
	// The name is resolved against the open directory, not against the current one.
	EXPECT_TRUE(Dialogs::writeFile(handle.fd, "src.cpp", String("text\n")));
	EXPECT_EQ(NorvaneTest::readFileText(path), "text\n");
	// an existing file, or a link planted in its place, is never written through
	EXPECT_FALSE(Dialogs::writeFile(handle.fd, "src.cpp", String("other")));
	std::string target = directory.path("target");
	// The link's target exists and has known content, so a write that followed the link would show
	// as a change.
	NorvaneTest::writeFile(target, "kept");
	symlink(target.c_str(), directory.path("link.cpp").c_str());
	EXPECT_FALSE(Dialogs::writeFile(handle.fd, "link.cpp", String("other")));
	EXPECT_EQ(NorvaneTest::readFileText(target), "kept");
	EXPECT_EQ(NorvaneTest::readFileText(path), "text\n");
}

TEST(Dialogs, BuildWithStandInCompiler) {
	// The file names are in the order in which listing() returns them. In the first row each of
	// the two steps, compile and link, prints one line, and the object is gone after success;
	// "quiet" prints nothing, so no log file stays either. In "stale" the link step writes a
	// library and then fails, in "nolib" it reports success without writing one: both must count
	// as failures, and the written library must be gone.
	struct Case { const char *mode; bool built; std::vector<std::string> files; uint32_t lines; };
	// the log keeps the compiler's lines after a build that printed some; a
	// failed one leaves object and log, never a library
	const Case cases[] = {
		{ "", true, { "dialogs_gtk2_%.so", "dialogs_gtk2_%.txt", "src.cpp" }, 2 },
		{ "quiet", true, { "dialogs_gtk2_%.so", "src.cpp" }, 0 },
		{ "fail", false, { "dialogs_gtk2_%.txt", "src.cpp" }, 2 },
		{ "stale", false, { "dialogs_gtk2_%.o", "dialogs_gtk2_%.txt", "src.cpp" }, 2 },
		{ "nolib", false, { "dialogs_gtk2_%.o", "dialogs_gtk2_%.txt", "src.cpp" }, 2 },
	};
	for(const Case &c : cases) {
		Compiler compiler(c.mode);
		TempDirectory::Directory directory;
		NorvaneTest::writeFile(directory.path("src.cpp"), "int f() { return 0; }\n");
		Handle handle(directory.path(""));
		NorvaneTest::LogLines log(Log::Message);
		EXPECT_EQ(Dialogs::create(handle.fd, directory.path("").c_str(), "dialogs_gtk2", "-DPELK_GTK2", "", "src.cpp"), c.built) << c.mode;
		std::vector<std::string> files;
		for(const std::string &name : c.files) files.push_back(named(name));
		EXPECT_EQ(listing(directory.path("")), files) << c.mode;
		EXPECT_EQ(log.lines.size(), c.lines) << c.mode;
		if(c.lines) {
			EXPECT_EQ(log.lines[0], "fake warning: -fPIC\n");
		}
	}
}

TEST(Dialogs, StaleLibraryIsNoSuccess) {
	Compiler compiler("fail");
	TempDirectory::Directory directory;
	std::string library = directory.path(named("dialogs_gtk3_%.so").c_str());
	// A library from an earlier build is in place before the compiler fails. Its presence must not
	// be taken for a result of this build, and the failure must leave its content alone.
	NorvaneTest::writeFile(library, "old");
	NorvaneTest::writeFile(directory.path("src.cpp"), "");
	Handle handle(directory.path(""));
	NorvaneTest::LogLines log(Log::Message);
	EXPECT_FALSE(Dialogs::create(handle.fd, directory.path("").c_str(), "dialogs_gtk3", "", "", "src.cpp"));
	EXPECT_EQ(NorvaneTest::readFileText(library), "old");
}

TEST(Dialogs, BuildStaysInTheOpenedDirectory) {
	// the directory swapped for another after it was opened: every file of
	// the build still goes to the opened one
	Compiler compiler("quiet");
	TempDirectory::Directory home;
	std::string user = home.path("user");
	mkdir(user.c_str(), 0755);
	NorvaneTest::writeFile(user + "/src.cpp", "");
	Handle handle(user);
	// An open descriptor follows the directory through a rename, while the path given to create()
	// below now names the new, empty one. Had any step used the path, src.cpp would be missing
	// there or a file would turn up in it.
	ASSERT_EQ(rename(user.c_str(), home.path("moved").c_str()), 0);
	mkdir(user.c_str(), 0755);
	NorvaneTest::LogLines log;
	EXPECT_TRUE(Dialogs::create(handle.fd, (user + "/").c_str(), "dialogs_gtk2", "", "", "src.cpp"));
	EXPECT_TRUE(listing(user).empty());
	EXPECT_EQ(listing(home.path("moved")), (std::vector<std::string> { named("dialogs_gtk2_%.so"), "src.cpp" }));
	// the descriptor is no build's after it
	EXPECT_EQ(fcntl(handle.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(Dialogs, CompilerRunsWithAFixedEnvironment) {
	TempDirectory::Directory directory;
	std::string seen = directory.path("environment.txt");
	Compiler compiler("quiet");
	// Replaces the script that Compiler wrote; its executable bit has to survive, since no chmod
	// follows. The version query is left out of the record, and FAKE_CC is set after env has run,
	// so it doesn't show up in the list.
	NorvaneTest::writeFile(compiler.bin.path("clang++"), "#!/bin/sh\n[ \"$1\" = --version ] || env > '" + seen + "'\nFAKE_CC=quiet\n" + fake_compiler);
	// a decoy first on PATH, and variables that steer a compiler
	TempDirectory::Directory decoy;
	NorvaneTest::writeFile(decoy.path("clang++"), "#!/bin/sh\ntouch '" + directory.path("decoy") + "'\n");
	chmod(decoy.path("clang++").c_str(), 0755);
	// The old PATH is read while the argument is built, before the variable is changed, and kept
	// behind the decoy so that ordinary commands are still found.
	Variable path("PATH", (decoy.path("") + ":" + getenv("PATH")).c_str());
	Variable cpath("CPATH", "/nowhere");
	Variable override_options("CCC_OVERRIDE_OPTIONS", "#^-DHOSTILE");
	Variable prefix("GCC_EXEC_PREFIX", "/nowhere/");
	NorvaneTest::writeFile(directory.path("src.cpp"), "");
	Handle handle(directory.path(""));
	NorvaneTest::LogLines log;
	EXPECT_TRUE(Dialogs::create(handle.fd, directory.path("").c_str(), "dialogs_gtk2", "", "", "src.cpp"));
	std::string text = NorvaneTest::readFileText(seen);
	std::vector<std::string> lines;
	size_t begin = 0;
	for(size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
		// the shell's own
		if(text.compare(begin, 4, "PWD=") != 0) lines.push_back(text.substr(begin, end - begin));
	}
	// The order in which env prints its variables is not fixed. Sorted, the list can be compared
	// whole, so one extra variable is enough to fail.
	std::sort(lines.begin(), lines.end());
	EXPECT_EQ(lines, (std::vector<std::string> { "LANG=C", "PATH=/usr/bin:/bin" }));
	EXPECT_FALSE(File::isFile(directory.path("decoy").c_str()));
}

TEST(Dialogs, HostileDirectoryBuilds) {
	Compiler compiler("quiet");
	TempDirectory::Directory home;
	// One legal file name with a blank, both kinds of quote, a variable, two command substitutions
	// and a separator. Each embedded command would leave its own marker file, which tells which
	// kind of quoting broke.
	std::string hostile = home.path("a b'c\"$x`touch m1`$(touch m2);touch m3");
	ASSERT_EQ(mkdir(hostile.c_str(), 0755), 0);
	NorvaneTest::writeFile(hostile + "/src.cpp", "");
	std::string cwd = Pelk::Directory::getCurrentDirectory().get();
	// The markers have relative names, so the test moves to the directory where it looks for them
	// at the end.
	ASSERT_TRUE(Pelk::Directory::changeDirectory(home.path("").c_str()));
	NorvaneTest::LogLines log;
	bool built = false;
	{
		Handle handle(hostile);
		// The libraries argument carries a backtick command, as the Qt rows of the attempts table
		// do, while the path beside it must be taken literally.
		built = Dialogs::create(handle.fd, (hostile + "/").c_str(), "dialogs_qt5", "-DPELK_QT5", "`printf %s -lm`", "src.cpp");
	}
	// The working directory belongs to the whole process: it is put back before the checks and
	// before home's destructor runs.
	Pelk::Directory::changeDirectory(cwd.c_str());
	EXPECT_TRUE(built);
	EXPECT_TRUE(File::isFile((hostile + "/dialogs_qt5_" + arch + ".so").c_str()));
	for(const char *marker : { "m1", "m2", "m3" }) EXPECT_FALSE(File::isFile(home.path(marker).c_str())) << marker;
}

TEST(Dialogs, LoadChecksTheWholeWay) {
	// a real library planted in the per-user directory of a HOME laid out by the case
	if(getenv("NORVANE_TEST_EMULATED")) GTEST_SKIP() << "the host compiler's library does not load in the emulated process";
	TempDirectory::Directory work;
	int status = -1;
	NorvaneTest::commandOutput("echo 'int dialogs_marker(void) { return 1; }' | cc -shared -fPIC -x c -o '" + work.path("lib.so") + "' - 2>&1", &status);
	if(status != 0) GTEST_SKIP() << "no C compiler";
	struct Case { const char *name; const char *setup; bool root; bool loads; };
	// 'L' stands for the library's file name, which depends on the architecture. The setups run
	// inside the home directory, so "." there is HOME itself.
	const Case cases[] = {
		{ "own", "true", false, true },
		{ "home writable by all", "chmod 0777 .", false, false },
		{ "library a link", "mv .norvane/L .norvane/real.so && ln -s real.so .norvane/L", false, false },
		{ "home of another user", "chown nobody .", true, false },
		{ "library of another user", "chown nobody .norvane/L", true, false },
	};
	for(const Case &c : cases) {
		if(c.root && geteuid() != 0) continue;
		TempDirectory::Directory home;
		std::string library = named("dialogs_gtk3_%.so");
		std::string setup = c.setup;
		// Replaces every 'L', as some setups name the library twice. The loop ends because the
		// inserted name has no capital L.
		for(size_t pos; (pos = setup.find('L')) != std::string::npos;) setup.replace(pos, 1, library);
		NorvaneTest::commandOutput("cd '" + home.path("") + "' && mkdir -m 0755 .norvane && cp '" + work.path("lib.so") + "' .norvane/" + library + " && " + setup, &status);
		ASSERT_EQ(status, 0) << c.name;
		Variable variable("HOME", home.path("").c_str());
		void *handle = Dialogs::load(0);
		EXPECT_EQ(handle != nullptr, c.loads) << c.name;
		if(handle) {
			// The marker function exists only in the library built above, so finding it proves
			// that the planted file was loaded and not another one of the same name.
			EXPECT_NE(dlsym(handle, "dialogs_marker"), nullptr);
		}
	}
}

TEST(Dialogs, NoDisplayLoadsNothing) {
	TempDirectory::Directory home;
	Variable variable("HOME", home.path("").c_str());
	Variable display("DISPLAY", nullptr);
	NorvaneTest::LogLines log;
	// Called twice on purpose: both calls fail, but the message is logged once.
	EXPECT_FALSE(Dialogs::init());
	EXPECT_FALSE(Dialogs::init());
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "Dialogs::init(): can't open display\n");
	// Without a display, init() gives up before it touches the per-user directory, and the
	// function table stays empty.
	EXPECT_FALSE(Pelk::Directory::isDirectory(home.path(".norvane").c_str()));
	EXPECT_EQ(Dialogs::getFunctions().message_run, nullptr);
}
