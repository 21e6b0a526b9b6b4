// The dialogs loader's tables and steps, without building a real library: a
// fake compiler script stands in for clang++.
#include <cstdlib>
#include <string>
#include <vector>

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
		Variable(const char *name, const char *value) : name(name) {
			const char *old = getenv(name);
			if(old) saved = old, had = true;
			if(value) setenv(name, value, 1);
			else unsetenv(name);
		}
		~Variable() {
			if(had) setenv(name.c_str(), saved.c_str(), 1);
			else unsetenv(name.c_str());
		}
		std::string name, saved;
		bool had = false;
	};

	std::vector<uint32_t> attempts(const char *filter) {
		Array<uint32_t> rows = Dialogs::getAttempts(filter);
		return std::vector<uint32_t>(rows.get(), rows.get() + rows.size());
	}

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
		size_t pos = name.find('%');
		return (pos == std::string::npos) ? name : name.replace(pos, 1, arch);
	}

	// clang++ stand-in: --version answers like clang; otherwise it writes the
	// file after -o unless FAKE_CC says how to fail, and prints one line
	const char *const fake_compiler =
		"#!/bin/sh\n"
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

	struct Compiler {
		Compiler() : path("PATH", getenv("PATH")) {
			std::string script = bin.path("clang++");
			NorvaneTest::writeFile(script, fake_compiler);
			chmod(script.c_str(), 0755);
			setenv("PATH", (bin.path("") + ":" + path.saved).c_str(), 1);
		}
		TempDirectory::Directory bin;
		Variable path;
	};

	std::vector<std::string> listing(const std::string &directory) {
		std::string text = NorvaneTest::commandOutput("ls -A '" + directory + "'");
		std::vector<std::string> ret;
		size_t begin = 0;
		for(size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) ret.push_back(text.substr(begin, end - begin));
		return ret;
	}

} // namespace DialogsTest

using namespace DialogsTest;

TEST(Dialogs, AttemptFilter) {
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
	for(const Case &c : cases) EXPECT_EQ(attempts(c.filter), c.rows) << (c.filter ? c.filter : "null");
}

TEST(Dialogs, AttemptRowsDefineTheirKind) {
	// each row compiles the section of its own kind and links that kind's libraries
	for(const Dialogs::Attempt &attempt : Dialogs::attempts) {
		std::string kind = attempt.kind;
		std::string define = "-DPELK_";
		for(char c : kind) define += (char)toupper(c);
		EXPECT_EQ(std::string(attempt.cflags).find(define + " "), 0u) << kind;
		std::string libs = attempt.libs;
		if(kind == "gtk2" || kind == "gtk3") {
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
	std::vector<std::string> bare = expected;
	for(const char *kind : { "gtk2", "gtk3", "qt4", "qt5" }) expected.push_back(home.path("") + "/.norvane/dialogs_" + kind + "_" + arch + ".so");
	Array<String> user = Dialogs::getCandidates(true);
	Array<String> system = Dialogs::getCandidates(false);
	ASSERT_EQ(user.size(), expected.size());
	for(uint32_t i = 0; i < user.size(); i++) EXPECT_EQ(std::string(user[i].get()), expected[i]);
	ASSERT_EQ(system.size(), bare.size());
	for(uint32_t i = 0; i < system.size(); i++) EXPECT_EQ(std::string(system[i].get()), bare[i]);
	// nothing planted and no directory: nothing opens, nothing is created
	EXPECT_EQ(Dialogs::load(0), nullptr);
	EXPECT_FALSE(Pelk::Directory::isDirectory(home.path(".norvane").c_str()));
}

TEST(Dialogs, HomeDirectory) {
	std::string own = NorvaneTest::commandOutput("getent passwd $(id -u) | cut -d: -f6");
	if(!own.empty() && own.back() == '\n') own.pop_back();
	struct Case { const char *home; std::string directory; };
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
		std::string command = "cd '" + directory.path("") + "' && sh -c 'printf %s \"$0\"' " + Dialogs::quote(text).get();
		EXPECT_EQ(NorvaneTest::commandOutput(command), text);
	}
	EXPECT_FALSE(File::isFile(directory.path("marker").c_str()));
}

TEST(Dialogs, Replacement) {
	// every name of the table becomes its number
	uint32_t count = 0;
	for(const Dialogs::Prefix &prefix : Dialogs::prefixes) {
		EXPECT_EQ(prefix.length, strlen(prefix.prefix));
		for(uint32_t i = 0; i < prefix.num_names; i++, count++) {
			std::string name = std::string(prefix.prefix) + prefix.names[i].name;
			EXPECT_EQ(prepared("(" + name + ")"), "(" + std::to_string(prefix.names[i].value) + ")") << name;
		}
	}
	EXPECT_EQ(count, 37u);
	struct Case { const char *text, *result; };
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
		for(size_t pos = original.find(prefix.prefix); pos != std::string::npos; pos = original.find(prefix.prefix, pos + 1)) {
			for(uint32_t i = 0; i < prefix.num_names; i++) {
				std::string name = std::string(prefix.prefix) + prefix.names[i].name;
				if(original.compare(pos, name.size(), name) != 0) continue;
				char next = original[pos + name.size()];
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
	const Case cases[] = {
		{ true, true, library, true },
		{ false, true, library, false },
		{ true, false, library, false },
		{ true, true, directory.path("missing.so"), false },
		{ true, true, directory.path("directory.so"), false },
	};
	for(const Case &c : cases) EXPECT_EQ(Dialogs::isBuilt(c.compile, c.link, c.path.c_str()), c.built) << c.compile << c.link << c.path;
}

TEST(Dialogs, DirectoryTrust) {
	TempDirectory::Directory home;
	std::string fresh = home.path("fresh");
	{
		NorvaneTest::LogLines log;
		EXPECT_TRUE(Dialogs::checkDirectory(fresh.c_str()));
		EXPECT_TRUE(log.lines.empty());
	}
	struct stat info = {};
	ASSERT_EQ(stat(fresh.c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0755u);

	std::string link = home.path("link");
	ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
	std::string open = home.path("open");
	mkdir(open.c_str(), 0755);
	chmod(open.c_str(), 0777);
	std::string group = home.path("group");
	mkdir(group.c_str(), 0755);
	chmod(group.c_str(), 0775);
	std::string file = home.path("file");
	NorvaneTest::writeFile(file, "x");
	// a trailing '/' must not make the link count as its target
	std::vector<std::string> unsafe = { link, link + "/", open, group, file };
	if(geteuid() == 0) {
		std::string foreign = home.path("foreign");
		mkdir(foreign.c_str(), 0755);
		EXPECT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
		unsafe.push_back(foreign);
	}
	for(const std::string &path : unsafe) {
		NorvaneTest::LogLines log;
		EXPECT_FALSE(Dialogs::checkDirectory(path.c_str())) << path;
		ASSERT_EQ(log.lines.size(), 1u) << path;
		EXPECT_EQ(log.lines[0], "Dialogs::create(): unsafe \"" + path + "\" directory\n");
	}
	NorvaneTest::LogLines log;
	EXPECT_FALSE(Dialogs::checkDirectory(home.path("missing/below").c_str()));
	ASSERT_FALSE(log.lines.empty());
	EXPECT_EQ(log.lines.back(), "Dialogs::create(): can't create \"" + home.path("missing/below") + "\" directory\n");
}

TEST(Dialogs, LibraryTrust) {
	TempDirectory::Directory directory;
	std::string good = directory.path("good.so");
	NorvaneTest::writeFile(good, "x");
	chmod(good.c_str(), 0644);
	int fd = Dialogs::openLibrary(good.c_str());
	EXPECT_GE(fd, 0);
	if(fd >= 0) close(fd);

	std::string writable = directory.path("writable.so");
	NorvaneTest::writeFile(writable, "x");
	chmod(writable.c_str(), 0666);
	std::string group = directory.path("group.so");
	NorvaneTest::writeFile(group, "x");
	chmod(group.c_str(), 0664);
	std::string link = directory.path("link.so");
	symlink(good.c_str(), link.c_str());
	std::vector<std::string> refused = { writable, group, link, directory.path(""), directory.path("missing.so") };
	if(geteuid() == 0) {
		std::string foreign = directory.path("foreign.so");
		NorvaneTest::writeFile(foreign, "x");
		EXPECT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
		refused.push_back(foreign);
	}
	for(const std::string &path : refused) EXPECT_EQ(Dialogs::openLibrary(path.c_str()), -1) << path;
}

TEST(Dialogs, WriteFileCreatesOnly) {
	TempDirectory::Directory directory;
	std::string path = directory.path("src.cpp");
	EXPECT_TRUE(Dialogs::writeFile(path.c_str(), String("text\n")));
	EXPECT_EQ(NorvaneTest::readFileText(path), "text\n");
	// an existing file, or a link planted in its place, is never written through
	EXPECT_FALSE(Dialogs::writeFile(path.c_str(), String("other")));
	std::string target = directory.path("target");
	NorvaneTest::writeFile(target, "kept");
	std::string link = directory.path("link.cpp");
	symlink(target.c_str(), link.c_str());
	EXPECT_FALSE(Dialogs::writeFile(link.c_str(), String("other")));
	EXPECT_EQ(NorvaneTest::readFileText(target), "kept");
	EXPECT_EQ(NorvaneTest::readFileText(path), "text\n");
}

TEST(Dialogs, BuildWithStandInCompiler) {
	Compiler compiler;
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
		TempDirectory::Directory directory;
		Variable mode("FAKE_CC", c.mode);
		std::string src = directory.path("src.cpp");
		NorvaneTest::writeFile(src, "int f() { return 0; }\n");
		NorvaneTest::LogLines log(Log::Message);
		EXPECT_EQ(Dialogs::create(directory.path("dialogs_gtk2").c_str(), "-DPELK_GTK2", "", src.c_str()), c.built) << c.mode;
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
	Compiler compiler;
	TempDirectory::Directory directory;
	Variable mode("FAKE_CC", "fail");
	std::string library = directory.path(named("dialogs_gtk3_%.so").c_str());
	NorvaneTest::writeFile(library, "old");
	NorvaneTest::writeFile(directory.path("src.cpp"), "");
	NorvaneTest::LogLines log(Log::Message);
	EXPECT_FALSE(Dialogs::create(directory.path("dialogs_gtk3").c_str(), "", "", directory.path("src.cpp").c_str()));
	EXPECT_EQ(NorvaneTest::readFileText(library), "old");
}

TEST(Dialogs, HostileDirectoryBuilds) {
	Compiler compiler;
	TempDirectory::Directory home;
	std::string hostile = home.path("a b'c\"$x`touch m1`$(touch m2);touch m3");
	ASSERT_EQ(mkdir(hostile.c_str(), 0755), 0);
	std::string src = hostile + "/src.cpp";
	NorvaneTest::writeFile(src, "");
	Variable mode("FAKE_CC", "quiet");
	std::string cwd = Pelk::Directory::getCurrentDirectory().get();
	ASSERT_TRUE(Pelk::Directory::changeDirectory(home.path("").c_str()));
	NorvaneTest::LogLines log;
	bool built = Dialogs::create((hostile + "/dialogs_qt5").c_str(), "-DPELK_QT5", "`printf %s -lm`", src.c_str());
	Pelk::Directory::changeDirectory(cwd.c_str());
	EXPECT_TRUE(built);
	EXPECT_TRUE(File::isFile((hostile + "/dialogs_qt5_" + arch + ".so").c_str()));
	for(const char *marker : { "m1", "m2", "m3" }) EXPECT_FALSE(File::isFile(home.path(marker).c_str())) << marker;
}

TEST(Dialogs, NoDisplayLoadsNothing) {
	TempDirectory::Directory home;
	Variable variable("HOME", home.path("").c_str());
	Variable display("DISPLAY", nullptr);
	NorvaneTest::LogLines log;
	EXPECT_FALSE(Dialogs::init());
	EXPECT_FALSE(Dialogs::init());
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "Dialogs::init(): can't open display\n");
	EXPECT_FALSE(Pelk::Directory::isDirectory(home.path(".norvane").c_str()));
	EXPECT_EQ(Dialogs::getFunctions().message_run, nullptr);
}
