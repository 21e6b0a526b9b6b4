// Loader scenarios, each in a dialogs_probe process of its own with its own
// HOME, PATH and PELK_DIALOGS under the test display. Real builds: GTK+ 2
// with clang++ (cached for the other scenarios), GTK+ 3 with g++ alone and
// Qt 5; the rest use stand-in compilers that copy the cached library.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NorvaneTest.h"
#include "TempDirectory.h"

namespace DialogsProbeTest {

#if defined(__aarch64__)
	// Part of the library's file name. It has to agree with the name the loader uses, since the
	// tests plant and look for files by it.
	const std::string library_arch = "arm64";
#else
	const std::string library_arch = "x64";
#endif

	// For example, "gtk2" on arm64 gives "dialogs_gtk2_arm64.so".
	std::string library(const char *kind) {
		return std::string("dialogs_") + kind + "_" + library_arch + ".so";
	}

	// the directory's path without a trailing '/'
	std::string base(const TempDirectory::Directory &directory) {
		// pop_back relies on path("") ending with '/'. Callers add "/.norvane/" themselves and
		// compare the result with log lines, where a doubled slash would not match.
		std::string ret = directory.path("");
		ret.pop_back();
		return ret;
	}

	// Quotes a text as one shell word. A single quote closes the word, adds an escaped quote and
	// opens it again: a'b becomes 'a'\''b'. Nothing else needs escaping inside single quotes.
	std::string sq(const std::string &text) {
		std::string ret = "'";
		for(char c : text) ret += (c == '\'') ? std::string("'\\''") : std::string(1, c);
		return ret + "'";
	}

	// What one probe printed, sorted by parse(). functions stays -1 when the probe never reported
	// a count, which differs from a reported 0.
	struct Output {
		std::vector<std::string> lines;
		bool init = false;
		bool again = false;
		int functions = -1;
		// log lines that start with the text
		std::vector<std::string> find(const std::string &start) const {
			std::vector<std::string> ret;
			for(const std::string &line : lines) if(line.compare(0, start.size(), start) == 0) ret.push_back(line);
			return ret;
		}
		std::string text() const {
			std::string ret;
			for(const std::string &line : lines) ret += line + "\n";
			return ret;
		}
	};

	// Status lines go into the fields and the rest into lines, so an empty lines means that
	// nothing was logged. "init 0" and "again 0" are dropped because false is the default. Text
	// after the last newline is ignored.
	Output parse(const std::string &text) {
		Output ret;
		size_t begin = 0;
		for(size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
			std::string line = text.substr(begin, end - begin);
			if(line == "init 1") ret.init = true;
			else if(line == "again 1") ret.again = true;
			else if(line.compare(0, 10, "functions ") == 0) ret.functions = atoi(line.c_str() + 10);
			else if(line != "init 0" && line != "again 0") ret.lines.push_back(line);
		}
		return ret;
	}

	// The environment and program of one probe run. A null pointer or an empty compilers leaves
	// that variable unset. dialogs and library_path are not copied here, so the strings behind
	// them must live until the command line has been made.
	struct Scenario {
		std::string home;
		std::string path = "/usr/local/bin:/usr/bin:/bin";
		// the directory of the compilers, when not /usr/bin
		std::string compilers;
		const char *dialogs = nullptr;
		const char *library_path = nullptr;
		bool display = true;
		std::string arguments;
		std::string program = NORVANE_DIALOGS_PROBE;
	};

	// the probe's command line with its whole environment
	std::string command(const Scenario &scenario, const std::string &run) {
		// bounded: a probe that shows a dialog nobody answers fails instead of hanging
		std::string ret = "cd " + sq(scenario.home) + " && timeout 120 env -i HOME=" + sq(scenario.home) + " PATH=" + sq(scenario.path);
		// env -i empties the environment, so whatever the probe and its compilers need from it has
		// to be named in this function.
		ret += " XDG_RUNTIME_DIR=" + sq(run) + " NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory ASAN_OPTIONS=detect_leaks=0";
		// DISPLAY is the one value taken over from the test's own environment; without it there
		// the probe gets none either.
		if(scenario.display && getenv("DISPLAY")) ret += " DISPLAY=" + sq(getenv("DISPLAY"));
		if(scenario.dialogs) ret += std::string(" PELK_DIALOGS=") + sq(scenario.dialogs);
		if(scenario.library_path) ret += std::string(" LD_LIBRARY_PATH=") + sq(scenario.library_path);
		if(!scenario.compilers.empty()) ret += " DIALOGS_PROBE_COMPILERS=" + sq(scenario.compilers);
		// The arguments are added as they are: they need a leading space and their own quoting.
		// stderr is joined to stdout so that one text holds both.
		return ret + " " + sq(scenario.program) + scenario.arguments + " < /dev/null 2>&1";
	}

	// The runtime directory is a local, so it stays in place until the command's output has been
	// read.
	Output probe(const Scenario &scenario) {
		TempDirectory::Directory run;
		return parse(NorvaneTest::commandOutput(command(scenario, run.path(""))));
	}

	// A missing directory gives an empty list, the same as an empty one, because the error of ls
	// is discarded. -A lists dot files too, so hidden leftovers are seen.
	std::vector<std::string> listing(const std::string &directory) {
		std::string text = NorvaneTest::commandOutput("ls -A " + sq(directory) + " 2>/dev/null");
		std::vector<std::string> ret;
		size_t begin = 0;
		for(size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) ret.push_back(text.substr(begin, end - begin));
		return ret;
	}

	// A DISPLAY that is set may still have no server behind it, so xdpyinfo has to connect. A
	// missing xdpyinfo counts as no display.
	bool hasDisplay() {
		if(getenv("NORVANE_TEST_EMULATED") || getenv("DISPLAY") == nullptr) return false;
		int status = -1;
		NorvaneTest::commandOutput("xdpyinfo > /dev/null 2>&1", &status);
		return (status == 0);
	}

	bool hasPackage(const char *name) {
		int status = -1;
		NorvaneTest::commandOutput(std::string("pkg-config --exists ") + name, &status);
		return (status == 0);
	}

	// a directory of links to /usr/bin without the programs named by the patterns
	std::string withoutPrograms(const TempDirectory::Directory &directory, const char *patterns) {
		// The patterns stay unquoted for the shell to expand them inside the new directory. The &&
		// chain keeps rm from running anywhere else if cd fails, and it removes links, not the
		// programs behind them.
		std::string bin = directory.path("bin");
		NorvaneTest::commandOutput("mkdir -p " + sq(bin) + " && cd " + sq(bin) + " && ln -s /usr/bin/* . && rm -f " + patterns);
		return bin;
	}

	// clang++ stand-in that copies the library given or runs the commands given
	std::string standIn(const TempDirectory::Directory &directory, const std::string &body) {
		std::string bin = directory.path("fake");
		mkdir(bin.c_str(), 0755);
		std::string script = bin + "/clang++";
		// The script answers --version itself and then scans its arguments: $out becomes the one
		// after -o, $last the final one. The body runs after that scan and can use both, as well
		// as "$1".
		NorvaneTest::writeFile(script, "#!/bin/sh\n"
			"case \"$1\" in --version) echo 'clang version 1 (stand-in)'; exit 0;; esac\n"
			"out=; prev=; last=\n"
			"for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; last=\"$a\"; done\n" + body);
		// writeFile makes a plain file; without the execute bits it could not be started as a
		// compiler.
		chmod(script.c_str(), 0755);
		return bin;
	}

	// A body for standIn(). A call that begins with -shared is the link step and gets the finished
	// library as its output; other calls get a one-byte file so that the build goes on.
	std::string copying(const std::string &library) {
		return "if [ \"$1\" = -shared ]; then cp " + sq(library) + " \"$out\"; else printf x > \"$out\"; fi\n";
	}

	class DialogsProbe : public testing::Test {
	protected:
		void SetUp() override {
			// A skip in SetUp keeps gtest from running the test's body.
			if(!hasDisplay()) GTEST_SKIP() << "no display, or emulated";
		}

		// the HOME of the first GTK+ 2 build, made once per process
		static const std::string &cached() {
			// The pointer marks that the build was tried, not that it worked. A missing package or
			// a failed build is therefore not tried again; the library file is then simply absent.
			if(cache == nullptr) {
				cache = std::make_unique<TempDirectory::Directory>();
				cache_home = base(*cache);
				if(hasPackage("gtk+-2.0")) {
					Scenario scenario;
					scenario.home = cache_home;
					first = probe(scenario);
				}
			}
			return cache_home;
		}

		// Asking for the path runs the first build if no test has done so yet.
		static std::string cachedLibrary() {
			return cached() + "/.norvane/" + library("gtk2");
		}

		void needLibrary() {
			if(!isRegular(cachedLibrary())) GTEST_SKIP() << "no GTK+ 2 development files";
		}

		// stat follows links, so a link to a regular file counts; a missing path does not.
		static bool isRegular(const std::string &path) {
			struct stat info = {};
			return (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode));
		}

		// Shared by the tests of this process. The directory has to outlive each test, since later
		// ones copy the library out of it.
		static inline std::unique_ptr<TempDirectory::Directory> cache;
		static inline Output first;
		static inline std::string cache_home;
	};

} // namespace DialogsProbeTest

using namespace DialogsProbeTest;

TEST_F(DialogsProbe, FirstBuildThenCached) {
	needLibrary();
	// cached() also fills first, so it has to run before first is read.
	const std::string home = cached();
	EXPECT_TRUE(first.init) << first.text();
	EXPECT_TRUE(first.again);
	EXPECT_EQ(first.functions, 8);
	ASSERT_EQ(first.find("V: ").size(), 1u) << first.text();
	EXPECT_EQ(first.find("V: ")[0], "V: Dialogs::create(): compile \"" + home + "/.norvane/" + library("gtk2") + "\"");
	// The library must be the only file left: no source, object or temporary file stays behind.
	EXPECT_EQ(listing(home + "/.norvane"), std::vector<std::string> { library("gtk2") });
	std::string symbols = NorvaneTest::commandOutput("nm -D --defined-only " + sq(cachedLibrary()));
	// The space before and the newline after each name make it match a whole symbol in the output
	// of nm, so "_init" does not pass for "init".
	for(const char *name : { " init", " message_run", " file_open_run", " file_save_run", " directory_run", " progress_run", " progress_close", " color_run", " menu_run" }) {
		EXPECT_NE(symbols.find(std::string(name) + "\n"), std::string::npos) << name;
	}
	EXPECT_NE(NorvaneTest::commandOutput("readelf -d " + sq(cachedLibrary())).find("libgtk-x11-2.0"), std::string::npos);

	// a second process loads it and builds nothing; the variable only restricts building
	for(const char *dialogs : { (const char*)nullptr, "qt5" }) {
		// Both runs must load the GTK+ 2 library without a single log line, even the one that asks
		// for qt5.
		Scenario scenario;
		scenario.home = home;
		scenario.dialogs = dialogs;
		Output output = probe(scenario);
		EXPECT_TRUE(output.init) << output.text();
		EXPECT_EQ(output.functions, 8);
		EXPECT_TRUE(output.lines.empty()) << output.text();
	}
}

TEST_F(DialogsProbe, Gtk3WithGccAlone) {
	if(!hasPackage("gtk+-3.0")) GTEST_SKIP() << "no GTK+ 3 development files";
	TempDirectory::Directory home;
	Scenario scenario;
	scenario.home = base(home);
	// The links leave out everything that starts with clang, so the build has to fall back to g++.
	scenario.compilers = withoutPrograms(home, "clang*");
	scenario.dialogs = "gtk3";
	Output output = probe(scenario);
	EXPECT_TRUE(output.init) << output.text();
	EXPECT_EQ(output.functions, 8);
	ASSERT_EQ(output.find("V: ").size(), 1u) << output.text();
	EXPECT_NE(output.find("V: ")[0].find(library("gtk3")), std::string::npos);
	std::string built = home.path(".norvane/") + library("gtk3");
	ASSERT_TRUE(isRegular(built));
	// Compilers leave their name in the .comment section, so the absence of "clang" there shows
	// that it took no part.
	EXPECT_EQ(NorvaneTest::commandOutput("readelf -p .comment " + sq(built)).find("clang"), std::string::npos);
}

TEST_F(DialogsProbe, Qt5ThroughQtchooser) {
	int status = -1;
	// qmake is asked through qtchooser, so the test is skipped unless this route answers for Qt 5.
	NorvaneTest::commandOutput("qtchooser -qt=5 -run-tool=qmake -query QT_INSTALL_HEADERS > /dev/null 2>&1", &status);
	if(status != 0) GTEST_SKIP() << "no Qt 5 development files";
	TempDirectory::Directory home;
	Scenario scenario;
	scenario.home = base(home);
	scenario.dialogs = "qt5";
	Output output = probe(scenario);
	EXPECT_TRUE(output.init) << output.text();
	EXPECT_EQ(output.functions, 8);
	EXPECT_EQ(output.find("V: ").size(), 1u) << output.text();
	std::string built = home.path(".norvane/") + library("qt5");
	// The dynamic section lists the libraries it was linked with, which tells a Qt 5 build from a
	// GTK+ one whatever the file is called.
	EXPECT_NE(NorvaneTest::commandOutput("readelf -d " + sq(built)).find("libQt5Widgets"), std::string::npos);
}

TEST_F(DialogsProbe, FailedBuildsLeaveNoSource) {
	TempDirectory::Directory tools;
	// compiles is the number of "V: " lines expected, one for each build tried. A null warning
	// means that none is checked.
	struct Case { const char *dialogs; std::string compilers; uint32_t compiles; const char *warning; };
	// Qt 4 is missing: both of its rows fail; an unknown kind runs nothing; no compiler at all
	const Case cases[] = {
		{ "qt4", "", 2, nullptr },
		{ "motif", "", 0, nullptr },
		{ nullptr, withoutPrograms(tools, "clang* g++* c++*"), 0, "W: Dialogs::create(): can't find clang++ or g++ compiler" },
	};
	for(const Case &c : cases) {
		TempDirectory::Directory home;
		Scenario scenario;
		scenario.home = base(home);
		scenario.compilers = c.compilers;
		scenario.dialogs = c.dialogs;
		Output output = probe(scenario);
		std::string name = c.dialogs ? c.dialogs : "no compiler";
		EXPECT_FALSE(output.init) << name;
		EXPECT_FALSE(output.again) << name;
		EXPECT_EQ(output.functions, 0) << name;
		EXPECT_EQ(output.find("V: ").size(), c.compiles) << name << "\n" << output.text();
		// Just one such line is expected, although the probe reports on both init and again.
		ASSERT_EQ(output.find("E: Dialogs::init(): can't load dialogs library").size(), 1u) << name << "\n" << output.text();
		if(c.warning) {
			EXPECT_EQ(output.find(c.warning).size(), 1u) << output.text();
		}
		if(c.compiles) {
			// the build logs' lines at Message level
			EXPECT_FALSE(output.find("M: ").empty()) << output.text();
		}
		for(const std::string &file : listing(home.path(".norvane"))) EXPECT_EQ(file.find("dialogs_src"), std::string::npos) << name << " " << file;
	}
}

TEST_F(DialogsProbe, RefusingLibraryRebuiltOnce) {
	needLibrary();
	TempDirectory::Directory work;
	std::string refusing = work.path("refusing.so");
	// extern "C" keeps the plain symbol name init. This library can be loaded, but its init always
	// says no.
	NorvaneTest::writeFile(work.path("refusing.cpp"), "extern \"C\" bool init(unsigned) { return false; }\n");
	int status = -1;
	NorvaneTest::commandOutput("c++ -shared -fPIC -o " + sq(refusing) + " " + sq(work.path("refusing.cpp")), &status);
	ASSERT_EQ(status, 0);
	struct Case { const char *name; bool planted_user; bool rebuilt_refuses; };
	const Case cases[] = {
		{ "per-user", true, false },
		{ "search path", false, false },
		{ "rebuilt refuses", true, true },
	};
	for(const Case &c : cases) {
		TempDirectory::Directory home;
		// The mode matters: a directory that its group or others can write to is refused, as
		// UntrustedDirectoryIsNotUsed checks.
		mkdir(home.path(".norvane").c_str(), 0755);
		std::string planted = c.planted_user ? home.path(".norvane/") + library("gtk2") : work.path(library("gtk2").c_str());
		NorvaneTest::commandOutput("cp " + sq(refusing) + " " + sq(planted));
		Scenario scenario;
		scenario.home = base(home);
		scenario.compilers = standIn(home, copying(c.rebuilt_refuses ? refusing : cachedLibrary()));
		scenario.dialogs = "gtk2";
		// Declared outside the condition because the scenario keeps just a pointer to its text
		// until probe() runs.
		std::string library_path = base(work);
		if(!c.planted_user) scenario.library_path = library_path.c_str();
		Output output = probe(scenario);
		EXPECT_EQ(output.init, !c.rebuilt_refuses) << c.name << "\n" << output.text();
		EXPECT_EQ(output.again, !c.rebuilt_refuses) << c.name;
		// One compile line in each case: a refusal leads to a single rebuild, and a second refusal
		// does not start another.
		EXPECT_EQ(output.find("V: ").size(), 1u) << c.name << "\n" << output.text();
		// a refusal after the rebuild fails without a further line
		EXPECT_TRUE(output.find("E: ").empty()) << c.name << "\n" << output.text();
		// work is shared by the cases, so the planted file is taken away before the next one.
		if(!c.planted_user) std::remove(planted.c_str());
	}
}

TEST_F(DialogsProbe, SearchPathIsChecked) {
	// a library planted for the bare-name step: loaded only from an absolute
	// directory of the loader's search path that passes the checks, as a file
	// that passes them; else a build is tried (and fails)
	needLibrary();
	// setup runs in HOME with W as the work directory, L as the cached library and N as its file
	// name. root marks cases that need chown, and loads tells whether the planted library may be
	// used.
	struct Case { const char *name; const char *library_path; const char *setup; bool root; bool loads; };
	const Case cases[] = {
		{ "absolute directory", "$W/lib", "", false, true },
		{ "current directory by an empty element", ":", "cp \"$L\" .", false, false },
		{ "relative directory", "lib", "mkdir lib && cp \"$L\" lib/", false, false },
		{ "library of another user", "$W/lib", "chown nobody \"$W/lib/$N\"", true, false },
		{ "directory of another user", "$W/lib", "chown nobody \"$W/lib\"", true, false },
		{ "directory writable by all", "$W/lib", "chmod 0777 \"$W/lib\"", false, false },
	};
	for(const Case &c : cases) {
		if(c.root && geteuid() != 0) continue;
		TempDirectory::Directory home;
		TempDirectory::Directory work;
		int status = -1;
		// The && chain makes any failed step show in status, so a case cannot pass with a
		// half-made setup. "true" ends the chain when there is no further setup.
		NorvaneTest::commandOutput("cd " + sq(base(home)) + " && W=" + sq(base(work)) + " L=" + sq(cachedLibrary()) + " N=" + sq(library("gtk2")) +
			" && mkdir -m 0755 \"$W/lib\" && cp \"$L\" \"$W/lib/\" && true " + (c.setup[0] ? std::string("&& ") + c.setup : std::string()), &status);
		ASSERT_EQ(status, 0) << c.name;
		std::string library_path = c.library_path;
		// command() quotes the value, so the shell would leave $W as it is. It is replaced here:
		// "$W/lib" becomes the work directory followed by "/lib".
		if(library_path.compare(0, 2, "$W") == 0) library_path = base(work) + library_path.substr(2);
		Scenario scenario;
		scenario.home = base(home);
		scenario.library_path = library_path.c_str();
		// This compiler always fails, so init can succeed only through the planted library.
		scenario.compilers = standIn(home, "exit 1\n");
		scenario.dialogs = "gtk2";
		Output output = probe(scenario);
		EXPECT_EQ(output.init, c.loads) << c.name << "\n" << output.text();
		// No compile line means that the planted library was taken; one means that it was passed
		// over and a build tried.
		EXPECT_EQ(output.find("V: ").size(), c.loads ? 0u : 1u) << c.name << "\n" << output.text();
	}
}

TEST_F(DialogsProbe, HostileHomeBuildsAndLoads) {
	needLibrary();
	TempDirectory::Directory work;
	// The name holds a space, both kinds of quote, a variable, two command substitutions and a
	// semicolon. If a shell ever evaluated it, one of the touch commands would leave a marker
	// file.
	std::string home = work.path("a b'c\"$x`touch m1`$(touch m2);touch m3");
	ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
	Scenario scenario;
	scenario.home = home;
	scenario.compilers = standIn(work, copying(cachedLibrary()));
	Output output = probe(scenario);
	EXPECT_TRUE(output.init) << output.text();
	EXPECT_EQ(output.find("V: ").size(), 1u);
	// A stray touch would write to its current directory, so HOME, where the probe starts, and its
	// parent are both searched.
	for(const char *marker : { "m1", "m2", "m3" }) {
		EXPECT_FALSE(isRegular(home + "/" + marker)) << marker;
		EXPECT_FALSE(isRegular(work.path(marker))) << marker;
	}
}

TEST_F(DialogsProbe, PreparedTextAsWritten) {
	TempDirectory::Directory home;
	Scenario scenario;
	scenario.home = base(home);
	// the stand-in keeps the source it is given and fails
	scenario.compilers = standIn(home, "[ \"$1\" = -shared ] || cp \"$last\" " + sq(home.path("kept.cpp")) + "\nexit 1\n");
	scenario.dialogs = "gtk2";
	Output output = probe(scenario);
	EXPECT_FALSE(output.init);
	std::string text = NorvaneTest::readFileText(home.path("kept.cpp"));
	// Without this an empty or missing file would pass the checks for absent names below.
	ASSERT_GT(text.size(), 1000u);
	// None of these names may be left in the source given to the compiler. The list has
	// "Menu::Flag" and "Menu::Result" rather than "Menu::", which would also match
	// "QMenu::triggered", and that must stay.
	for(const char *name : { "Maxi32", "Maxu32", "Message::Flag", "Message::Result", "FileOpen::", "FileSave::", "Directory::Flag", "Directory::Result", "Progress::", "Color::Flag", "Color::Result", "Menu::Flag", "Menu::Result" }) {
		EXPECT_EQ(text.find(name), std::string::npos) << name;
	}
	EXPECT_NE(text.find("QMenu::triggered"), std::string::npos);
	EXPECT_NE(text.find("QColorDialog::ShowAlphaChannel"), std::string::npos);
	EXPECT_NE(text.find("x != 0x7fffffff"), std::string::npos);
}

TEST_F(DialogsProbe, TwoFirstProcessesBothLoad) {
	needLibrary();
	// Both processes share this HOME and so aim at the same library file.
	TempDirectory::Directory home;
	TempDirectory::Directory run;
	Scenario scenario;
	scenario.home = base(home);
	// slow enough that the two builds overlap
	scenario.compilers = standIn(home, "sleep 0.3\n" + copying(cachedLibrary()));
	std::string one = command(scenario, run.path("")) + " > " + sq(home.path("one.txt"));
	std::string two = command(scenario, run.path("")) + " > " + sq(home.path("two.txt"));
	// Both run in the background, and wait holds the shell until they have ended, so the two files
	// are complete when read.
	NorvaneTest::commandOutput("( " + one + " ) & ( " + two + " ) & wait");
	for(const char *name : { "one.txt", "two.txt" }) {
		Output output = parse(NorvaneTest::readFileText(home.path(name)));
		EXPECT_TRUE(output.init) << name << "\n" << output.text();
	}
	// Neither process may leave its own temporary files beside the finished library.
	EXPECT_EQ(listing(home.path(".norvane")), std::vector<std::string> { library("gtk2") });
}

TEST_F(DialogsProbe, UntrustedDirectoryIsNotUsed) {
	needLibrary();
	struct Case { const char *name; const char *setup; };
	const Case cases[] = {
		{ "writable by all", "cp -a \"$CACHE/.norvane\" . && chmod 0777 .norvane" },
		{ "group-writable", "cp -a \"$CACHE/.norvane\" . && chmod 0775 .norvane" },
		{ "link", "mkdir real && cp -a \"$CACHE/.norvane/.\" real/ && ln -s real .norvane" },
	};
	for(const Case &c : cases) {
		TempDirectory::Directory home;
		// cp -a keeps the modes, so each HOME gets a library that would load from a proper
		// directory. What differs is the directory: its mode, or being a link.
		NorvaneTest::commandOutput("cd " + sq(base(home)) + " && CACHE=" + sq(cached()) + " && " + c.setup);
		Scenario scenario;
		scenario.home = base(home);
		scenario.compilers = standIn(home, copying(cachedLibrary()));
		Output output = probe(scenario);
		EXPECT_FALSE(output.init) << c.name << "\n" << output.text();
		EXPECT_EQ(output.find("E: Dialogs::create(): unsafe \"" + base(home) + "/.norvane/\" directory").size(), 1u) << c.name << "\n" << output.text();
		EXPECT_TRUE(output.find("V: ").empty()) << c.name;
	}
}

TEST_F(DialogsProbe, NoDisplayNoBuild) {
	TempDirectory::Directory home;
	Scenario scenario;
	scenario.home = base(home);
	scenario.dialogs = "qt5";
	// The display is checked first, so the outcome does not depend on Qt 5 being installed.
	scenario.display = false;
	Output output = probe(scenario);
	EXPECT_FALSE(output.init);
	EXPECT_FALSE(output.again);
	// The whole log is compared, which rules out a compile line or a second error.
	EXPECT_EQ(output.lines, std::vector<std::string> { "E: Dialogs::init(): can't open display" });
	EXPECT_TRUE(listing(home.path(".norvane")).empty());
}

TEST_F(DialogsProbe, SaveChooserTakesNewName) {
	needLibrary();
	int status = -1;
	NorvaneTest::commandOutput("command -v xdotool > /dev/null", &status);
	if(status != 0) GTEST_SKIP() << "no xdotool";
	TempDirectory::Directory home;
	// With the library already in place the probe has nothing to build before it opens the dialog.
	NorvaneTest::commandOutput("cp -a " + sq(cached() + "/.norvane") + " " + sq(base(home)));
	mkdir(home.path("out").c_str(), 0755);
	// a file that does not exist yet: accepting at once must answer it unchanged
	std::string name = home.path("out/new file.txt");
	TempDirectory::Directory run;
	Scenario scenario;
	scenario.home = base(home);
	// The leading space and the quoting are needed because command() adds the arguments unchanged,
	// and this name contains a space.
	scenario.arguments = " save " + sq(name);
	// The raw text is kept instead of using probe(), because the check spans two neighbouring
	// lines.
	std::string text = NorvaneTest::commandOutput(command(scenario, run.path("")));
	EXPECT_NE(text.find("result 1\nname " + name + "\n"), std::string::npos) << text;
}

TEST_F(DialogsProbe, SetGroupProcessUsesNoUserLibrary) {
	needLibrary();
	if(geteuid() != 0) GTEST_SKIP() << "needs root to make a set-gid copy";
	TempDirectory::Directory work;
	std::string copy = work.path("probe");
	int status = -1;
	// chmod comes last because changing the group can clear the set-gid bit.
	NorvaneTest::commandOutput("cp " + sq(NORVANE_DIALOGS_PROBE) + " " + sq(copy) + " && chgrp 65534 " + sq(copy) + " && chmod g+s " + sq(copy), &status);
	ASSERT_EQ(status, 0);
	TempDirectory::Directory home;
	// The same copied library loads in an ordinary process, so here the set-gid bit is what makes
	// the difference.
	NorvaneTest::commandOutput("cp -a " + sq(cached() + "/.norvane") + " " + sq(base(home)));
	Scenario scenario;
	scenario.home = base(home);
	scenario.program = copy;
	Output output = probe(scenario);
	// the per-user library is there, yet neither loaded nor rebuilt
	EXPECT_FALSE(output.init) << output.text();
	EXPECT_TRUE(output.find("V: ").empty()) << output.text();
	EXPECT_EQ(output.find("E: Dialogs::init(): can't load dialogs library").size(), 1u) << output.text();
}
