// The dialogs on the test's X server: dialogs_probe runs one scenario
// through the public classes with the GTK+ 3 library (built once per
// process), and the test drives its windows with xdotool: a search that
// waits for the window by title, a focus that waits for the focus, then keys
// through XTEST. Windows are closed with WM_DELETE_WINDOW, as a window
// manager does. Each recipe is checked on zenity first where it has the
// same dialog, so a failure points at the library. A failing test leaves a
// screenshot of the root window and names it in its log.
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NorvaneTest.h"
#include "TempDirectory.h"

namespace DialogsScreenTest {

	std::string sq(const std::string &text) {
		std::string ret = "'";
		for(char c : text) ret += (c == '\'') ? std::string("'\\''") : std::string(1, c);
		return ret + "'";
	}

	std::string shell(const std::string &command, int *status = nullptr) {
		return NorvaneTest::commandOutput(command, status);
	}

	// a bounded xdotool: --sync searches wait for ever otherwise
	std::string xdotool(const std::string &arguments, int *status = nullptr) {
		return shell("timeout 10 xdotool " + arguments + " 2>/dev/null", status);
	}

	// the first window whose title is exactly the text; 0 when none maps in time
	unsigned long window(const std::string &title) {
		// bounded: a window that never maps fails the test instead of hanging it
		std::string text = shell("timeout 60 xdotool search --sync --name " + sq("^" + title + "$") + " 2>/dev/null");
		return strtoul(text.c_str(), nullptr, 10);
	}

	bool windowExists(const std::string &title) {
		return !shell("xdotool search --name " + sq("^" + title + "$") + " 2>/dev/null").empty();
	}

	struct Geometry {
		int x = -1, y = -1, width = 0, height = 0;
	};
	Geometry geometry(const std::string &window) {
		std::string text = shell("xwininfo " + window);
		Geometry ret;
		auto value = [&](const char *key) {
			size_t pos = text.find(key);
			return (pos == std::string::npos) ? -1 : atoi(text.c_str() + pos + strlen(key));
		};
		ret.x = value("Absolute upper-left X:");
		ret.y = value("Absolute upper-left Y:");
		ret.width = value("Width:");
		ret.height = value("Height:");
		return ret;
	}
	Geometry geometry(unsigned long id) { return geometry("-id " + std::to_string(id)); }

	// the probe (or any command) with a pipe to its standard input and one from its output
	class Child {
	public:
		explicit Child(const std::string &command) {
			int in[2], out[2];
			if(pipe(in) != 0 || pipe(out) != 0) return;
			pid = fork();
			if(pid == 0) {
				dup2(in[0], 0);
				dup2(out[1], 1);
				dup2(out[1], 2);
				for(int fd : { in[0], in[1], out[0], out[1] }) ::close(fd);
				execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
				_exit(127);
			}
			::close(in[0]);
			::close(out[1]);
			input = in[1];
			output = out[0];
		}
		// a child that is still running gets a few seconds to end; one that ends must end well
		// (a leak the sanitizer finds ends the probe with a status of its own)
		~Child() {
			if(input >= 0) ::close(input);
			input = -1;
			if(pid > 0) {
				drain(3000, 10000);
				int status = -1;
				if(waitpid(pid, &status, WNOHANG) == 0) {
					kill(pid, SIGKILL);
					waitpid(pid, nullptr, 0);
				} else {
					EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
				}
			}
			if(output >= 0) ::close(output);
		}

		/// The next line that starts with the text, skipping the toolkit's chatter; empty after the
		/// timeout, which counts from the call (a chatty child does not extend it).
		std::string line(const std::string &start = "", int timeout_ms = 10000) {
			auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
			while(true) {
				size_t end;
				while((end = buffer.find('\n')) != std::string::npos) {
					std::string ret = buffer.substr(0, end);
					buffer.erase(0, end + 1);
					text += ret + "\n";
					if(ret.compare(0, start.size(), start) == 0) return ret;
				}
				long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
				struct pollfd p = { output, POLLIN, 0 };
				if(left <= 0 || poll(&p, 1, (int)left) <= 0) return std::string();
				char data[4096];
				ssize_t size = read(output, data, sizeof(data));
				if(size <= 0) return std::string();
				buffer.append(data, (size_t)size);
			}
		}
		void send(const std::string &command) {
			std::string data = command + "\n";
			EXPECT_EQ(write(input, data.data(), data.size()), (ssize_t)data.size());
		}
		/// Exit status after the output's end.
		int wait() {
			if(input >= 0) ::close(input);
			input = -1;
			drain(10000, 30000);
			int status = -1;
			// a child still showing a dialog after its output ended is killed, not waited for
			for(int i = 0; pid > 0 && i < 200; i++) {
				if(waitpid(pid, &status, WNOHANG) == pid) {
					pid = -1;
					return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
				}
				usleep(50000);
			}
			if(pid > 0) {
				kill(pid, SIGKILL);
				waitpid(pid, nullptr, 0);
			}
			pid = -1;
			return -1;
		}

		std::string text;	// every line read so far

	private:
		/// Reads to the output's end, a quiet spell of quiet_ms, or total_ms at most
		/// (a toolkit repeating a warning would otherwise keep it reading).
		void drain(int quiet_ms, int total_ms) {
			auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(total_ms);
			while(std::chrono::steady_clock::now() < end && !line("\x01", quiet_ms).empty()) { }
		}

		pid_t pid = -1;
		int input = -1;
		int output = -1;
		std::string buffer;
	};

	bool hasDisplay() {
		if(getenv("NORVANE_TEST_EMULATED") || getenv("DISPLAY") == nullptr) return false;
		int status = -1;
		shell("xdpyinfo > /dev/null 2>&1 && command -v xdotool > /dev/null && command -v xwininfo > /dev/null", &status);
		return (status == 0);
	}

	class DialogsScreen : public testing::Test {
	protected:
		void SetUp() override {
			if(!hasDisplay()) GTEST_SKIP() << "no display or xdotool, or emulated";
		}
		void TearDown() override {
			if(!HasFailure() || shell("command -v import").empty()) return;
			const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
			std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/dialogs-" + info->name() + ".png";
			shell("import -window root " + sq(path) + " 2>/dev/null");
			std::cout << "screenshot: " << path << std::endl;
		}

		// the HOME with the library of the toolkit, built once per process; empty without its files
		static std::string home(const char *kind) {
			std::unique_ptr<TempDirectory::Directory> &directory = (std::string(kind) == "qt5") ? qt5_home : gtk3_home;
			if(directory == nullptr) {
				directory = std::make_unique<TempDirectory::Directory>();
				std::string path = base(*directory);
				int status = -1;
				shell(environment(path, kind) + " " + sq(NORVANE_DIALOGS_PROBE) + " < /dev/null > /dev/null 2>&1", &status);
				std::string library = path + "/.norvane/dialogs_" + kind + (sizeof(void*) == 8 && !arm() ? "_x64.so" : "_arm64.so");
				struct stat info = {};
				if(stat(library.c_str(), &info) != 0) directory->path("missing");
				else built[kind] = path;
			}
			auto found = built.find(kind);
			return (found == built.end()) ? std::string() : found->second;
		}
		void needToolkit(const char *kind = "gtk3") {
			if(home(kind).empty()) GTEST_SKIP() << "no " << kind << " development files";
		}

		static bool arm() {
#if defined(__aarch64__)
			return true;
#else
			return false;
#endif
		}
		static std::string base(const TempDirectory::Directory &directory) {
			std::string ret = directory.path("");
			ret.pop_back();
			return ret;
		}
		static std::string environment(const std::string &home, const char *kind) {
			std::string ret = "cd " + sq(home) + " && exec env -i HOME=" + sq(home) + " PATH=/usr/local/bin:/usr/bin:/bin PELK_DIALOGS=" + kind;
			// the leak check's options of the test command (scripts/test.sh)
			ret += " XDG_RUNTIME_DIR=" + sq(home) + " NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=" + sq(suppressions());
			return ret + " DISPLAY=" + sq(getenv("DISPLAY"));
		}
		/// What the toolkits keep for the life of the process: GTK+, GLib (with its I/O
		/// library), fontconfig, and Qt 5 with the D-Bus library its platform code opens.
		static const std::string &suppressions() {
			static TempDirectory::Directory directory;
			static const std::string path = directory.path("leaks.txt");
			static const bool written = NorvaneTest::writeFile(path, "leak:libgtk\nleak:libglib\nleak:libgio\nleak:libfontconfig\nleak:libQt5\nleak:libdbus\n");
			(void)written;
			return path;
		}
		/// The probe's command line for a scenario.
		std::string probe(const std::string &arguments, const char *kind = "gtk3") {
			return environment(home(kind), kind) + " " + sq(NORVANE_DIALOGS_PROBE) + " " + arguments;
		}

		static void close(unsigned long id) {
			int status = -1;
			shell(sq(NORVANE_DIALOGS_PROBE) + " close " + std::to_string(id), &status);
			EXPECT_EQ(status, 0);
		}
		static void keys(unsigned long id, const std::string &keys) {
			int status = -1;
			xdotool("windowfocus --sync " + std::to_string(id) + " key --delay 20 " + keys, &status);
			EXPECT_EQ(status, 0) << keys;
		}
		static void type(unsigned long id, const std::string &text) {
			int status = -1;
			xdotool("windowfocus --sync " + std::to_string(id) + " type --delay 2 " + sq(text), &status);
			EXPECT_EQ(status, 0);
		}
		/// Keys until the child answers a line of start: a dialog just mapped may
		/// not take keys yet. Once the window is gone the answer is only waited for.
		static std::string answer(Child &child, unsigned long id, const std::string &keys, const std::string &start) {
			// a loaded machine can take many seconds before a new window takes keys
			for(int i = 0; i < 15; i++) {
				int status = -1;
				xdotool("windowfocus --sync " + std::to_string(id) + " key --delay 20 " + keys, &status);
				std::string line = child.line(start, (status == 0 && i < 14) ? 2000 : 10000);
				if(!line.empty()) return line;
				// keys refused by a window still there (not yet viewable) are sent again
				if(shell("xdotool getwindowname " + std::to_string(id) + " 2>/dev/null").empty()) return child.line(start);
			}
			return std::string();
		}
		/// Return until the child answers: the chooser may still be reading the folder.
		/// Once the window is gone the answer is only waited for.
		static std::string accept(Child &child, unsigned long id, const std::string &start) {
			// a loaded machine can take many seconds to fill a folder's list
			for(int i = 0; i < 30; i++) {
				int status = -1;
				xdotool("windowfocus --sync " + std::to_string(id) + " key Return", &status);
				std::string line = child.line(start, (status == 0) ? 1000 : 10000);
				if(!line.empty()) return line;
				// keys refused by a window still there (not yet viewable) are sent again
				if(shell("xdotool getwindowname " + std::to_string(id) + " 2>/dev/null").empty()) return child.line(start);
			}
			return std::string();
		}

		static inline std::unique_ptr<TempDirectory::Directory> gtk3_home;
		static inline std::unique_ptr<TempDirectory::Directory> qt5_home;
		static inline std::map<std::string, std::string> built;
	};

	// zenity's dialog for the recipe; its exit status, or -1 without zenity
	struct Zenity {
		explicit Zenity(const std::string &arguments, const std::string &home) {
			if(shell("command -v zenity").empty()) return;
			child = std::make_unique<Child>("cd " + sq(home) + " && env -i HOME=" + sq(home) + " PATH=/usr/bin:/bin NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory DISPLAY="
				+ sq(getenv("DISPLAY")) + " zenity --title='zenity recipe' " + arguments + "; echo \"status $?\"");
		}
		int status() {
			if(child == nullptr) return -1;
			std::string line = child->line("status ");
			return line.empty() ? -2 : atoi(line.c_str() + 7);
		}
		std::unique_ptr<Child> child;
	};

} // namespace DialogsScreenTest

using namespace DialogsScreenTest;

TEST_F(DialogsScreen, MessageButtons) {
	needToolkit();
	// the recipe on zenity's question: alt+y is yes (status 0)
	Zenity zenity("--question --text=question", home("gtk3"));
	if(zenity.child) {
		keys(window("zenity recipe"), "alt+y");
		ASSERT_EQ(zenity.status(), 0);
	}
	// FlagYesNo | FlagQuestion four times: alt+y, Return on the focused No, Escape, the close request
	Child child(probe("message 131 4"));
	EXPECT_EQ(answer(child, window("probe message 1"), "alt+y", "result ").substr(0, 8), "result 4") << child.text;
	EXPECT_EQ(answer(child, window("probe message 2"), "Return", "result ").substr(0, 8), "result 3") << child.text;
	EXPECT_EQ(answer(child, window("probe message 3"), "Escape", "result ").substr(0, 8), "result 1") << child.text;
	close(window("probe message 4"));
	EXPECT_EQ(child.line("result ").substr(0, 8), "result 1") << child.text;
	EXPECT_EQ(child.wait(), 0);

	// FlagYes alone has no GTK button: only closing answers
	Child yes(probe("message 1 1"));
	unsigned long id = window("probe message 1");
	keys(id, "Return");
	EXPECT_TRUE(yes.line("result ", 300).empty()) << yes.text;
	close(id);
	EXPECT_EQ(yes.line("result ").substr(0, 8), "result 1") << yes.text;
}

TEST_F(DialogsScreen, UpdateCallbackEndsTheMessage) {
	needToolkit();
	Child child(probe("update"));
	std::string line = child.line("result ");
	unsigned int result = 9, after = 9, ms = 999;
	ASSERT_EQ(sscanf(line.c_str(), "result %u after %u ms %u", &result, &after, &ms), 3) << child.text;
	EXPECT_EQ(result, 1u);
	// no further call, and the run returns within two ticks
	EXPECT_EQ(after, 0u);
	EXPECT_LE(ms, 20u);
}

TEST_F(DialogsScreen, PositionIsKept) {
	needToolkit();
	Child child(probe("position"));
	// placed by the toolkit: centred
	unsigned long id = window("probe position 1");
	Geometry first = geometry(id);
	// centred on whatever screen the server has
	Geometry root = geometry("-root");
	EXPECT_EQ(first.x, (root.width - first.width) / 2);
	EXPECT_EQ(first.y, (root.height - first.height) / 2);
	xdotool("windowmove --sync " + std::to_string(id) + " 100 150");
	close(id);
	EXPECT_EQ(child.line("result "), "result 1 position 100 150") << child.text;
	// the same object opens where it was left
	id = window("probe position 2");
	Geometry second = geometry(id);
	EXPECT_EQ(second.x, 100);
	EXPECT_EQ(second.y, 150);
	EXPECT_EQ(answer(child, id, "Return", "result "), "result 2 position 100 150") << child.text;
	// Maxi32 centres it again
	id = window("probe position 3");
	Geometry third = geometry(id);
	EXPECT_EQ(third.x, (root.width - third.width) / 2);
	close(id);
	child.line("result ");
	// at the pointer: the window holds it
	id = window("probe position 4");
	Geometry fourth = geometry(id);
	std::string location = xdotool("getmouselocation");
	int mouse_x = -1, mouse_y = -1;
	ASSERT_EQ(sscanf(location.c_str(), "x:%d y:%d", &mouse_x, &mouse_y), 2);
	EXPECT_LE(fourth.x, mouse_x);
	EXPECT_LE(fourth.y, mouse_y);
	EXPECT_GT(fourth.x + fourth.width, mouse_x);
	EXPECT_GT(fourth.y + fourth.height, mouse_y);
	close(id);
	EXPECT_EQ(child.wait(), 0) << child.text;
}

TEST_F(DialogsScreen, ChoosersTakeTypedPaths) {
	needToolkit();
	TempDirectory::Directory work;
	std::string file = work.path("chosen.txt");
	NorvaneTest::writeFile(file, "x");
	mkdir(work.path("folder").c_str(), 0755);
	mkdir(work.path("start").c_str(), 0755);

	// a typed path and Return: the result and name lines. A loaded server can let
	// Return reach the chooser before the typed path has (the folder it names
	// is read asynchronously): the chooser then answers its own folder, and the
	// recipe is tried again, up to three times. The initial names lie in the
	// small work directory: the chooser selects them once their folder is read,
	// which resets the typed text, and a folder as full as a shared /tmp can take
	// longer to read than the typing.
	auto typed = [&](const std::string &arguments, const char *title, const std::string &path, const std::string &expected) {
		std::string ret;
		for(int i = 0; i < 3 && ret != expected; i++) {
			Child child(probe(arguments));
			unsigned long id = window(title);
			type(id, path);
			ret = accept(child, id, "result ");
			ret += "\n" + child.line("name ");
			if(ret != expected) std::cout << "attempt " << (i + 1) << ":\n" << ret << "\n" << child.text << std::endl;
		}
		return ret;
	};
	EXPECT_EQ(typed("open " + sq(work.path("old.txt")) + " 0", "probe open", file, "result 1\nname " + file), "result 1\nname " + file);
	// Escape keeps the old name
	{
		Child child(probe("open " + sq(work.path("old.txt")) + " 0"));
		EXPECT_EQ(answer(child, window("probe open"), "Escape", "result "), "result 0") << child.text;
		EXPECT_EQ(child.line("name "), "name " + work.path("old.txt"));
	}
	// the directory chooser likewise
	EXPECT_EQ(typed("directory " + sq(work.path("start")) + " 0", "probe directory", work.path("folder/"), "result 1\nname " + work.path("folder")),
		"result 1\nname " + work.path("folder"));
}

TEST_F(DialogsScreen, SaveChooser) {
	needToolkit();
	TempDirectory::Directory work;
	// the recipe on zenity's save chooser: Return accepts the given name
	Zenity zenity("--file-selection --save --filename=" + sq(work.path("zenity.txt")), home("gtk3"));
	if(zenity.child) {
		keys(window("zenity recipe"), "Return");
		ASSERT_EQ(zenity.status(), 0);
	}
	// a file that does not exist yet keeps its name
	{
		Child child(probe("save " + sq(work.path("new.txt")) + " 2"));
		unsigned long id = window("probe save");
		EXPECT_EQ(accept(child, id, "result "), "result 1") << child.text;
		EXPECT_EQ(child.line("name "), "name " + work.path("new.txt"));
	}
	// FlagOverwrite on an existing file asks in a second window; Return accepts
	NorvaneTest::writeFile(work.path("old.txt"), "x");
	{
		Child child(probe("save " + sq(work.path("old.txt")) + " 2"));
		unsigned long id = window("probe save");
		// the confirmation is a second mapped window of the probe, and no answer yet
		bool asked = false;
		for(int i = 0; i < 20 && !asked; i++) {
			keys(id, "Return");
			for(int j = 0; j < 10 && !asked; j++) {
				std::string visible = shell("xdotool search --onlyvisible --classname '^dialogs_probe$' 2>/dev/null");
				asked = (std::count(visible.begin(), visible.end(), '\n') >= 2);
				if(!asked) {
					EXPECT_TRUE(child.line("result ", 50).empty()) << child.text;
				}
			}
		}
		EXPECT_TRUE(asked);
		xdotool("key --delay 20 Return");
		EXPECT_EQ(child.line("result "), "result 1") << child.text;
		EXPECT_EQ(child.line("name "), "name " + work.path("old.txt"));
	}
}

TEST_F(DialogsScreen, LongPathIsCut) {
	needToolkit();
	TempDirectory::Directory work;
	// a folder path near 1000 characters, a name of 1020 in all, and typing takes the path past 1023
	std::string folder = work.path("");
	folder.pop_back();
	while(folder.size() < 980) {
		folder += "/" + std::string(std::min<size_t>(100, 980 - folder.size()), 'd');
		mkdir(folder.c_str(), 0755);
	}
	std::string name = folder + "/" + std::string(1020 - folder.size() - 1, 'f');
	ASSERT_EQ(name.size(), 1020u);
	Child child(probe("save " + sq(name) + " 0"));
	unsigned long id = window("probe save");
	keys(id, "End");
	type(id, "typed.txt");
	EXPECT_EQ(accept(child, id, "result "), "result 1") << child.text;
	EXPECT_EQ(child.line("name "), "name " + name + "typ");
}

TEST_F(DialogsScreen, ColorChooser) {
	needToolkit();
	// the recipe on zenity: the palette has the focus, so alt+s (the mnemonic of Select) accepts
	Zenity zenity("--color-selection --color='#ff0000'", home("gtk3"));
	if(zenity.child) {
		keys(window("zenity recipe"), "alt+s");
		ASSERT_EQ(zenity.status(), 0);
	}
	// accepted: the colour shown is written; Escape keeps the stored one
	{
		Child child(probe("color ff0000ff 0"));
		EXPECT_EQ(answer(child, window("probe color"), "alt+s", "result "), "result 1") << child.text;
		EXPECT_EQ(child.line("color "), "color ff0000ff");
	}
	// the next palette swatch, selected with the keyboard, reaches the changed callback at once;
	// Escape keeps the stored colour
	{
		Child child(probe("color 80402010 0"));
		unsigned long id = window("probe color");
		keys(id, "Right space");
		std::string changed = child.line("changed ");
		EXPECT_FALSE(changed.empty()) << child.text;
		EXPECT_NE(changed, "changed 80402010");
		EXPECT_TRUE(child.line("result ", 100).empty()) << child.text;
		EXPECT_EQ(answer(child, id, "Escape", "result "), "result 0") << child.text;
		EXPECT_EQ(child.line("color "), "color 80402010");
	}
}

TEST_F(DialogsScreen, ProgressWindow) {
	needToolkit();
	Child child(probe("progress"));
	child.send("run 10 first");
	EXPECT_EQ(child.line("result "), "result 1") << child.text;
	EXPECT_EQ(child.line("dialog "), "dialog 1");
	unsigned long id = window("probe progress");
	ASSERT_NE(id, 0u);
	Geometry geometry_first = geometry(id);
	EXPECT_GE(geometry_first.width, 256);
	// a later run changes the bar: the window's pixels differ
	std::string before = shell("import -window " + std::to_string(id) + " rgb:- 2>/dev/null | md5sum");
	child.send("run 90 second");
	EXPECT_EQ(child.line("result "), "result 1") << child.text;
	std::string after;
	for(int i = 0; i < 20 && (after.empty() || after == before); i++) {
		child.send("run 90 second");
		child.line("result ");
		after = shell("import -window " + std::to_string(id) + " rgb:- 2>/dev/null | md5sum");
	}
	if(!shell("command -v import").empty()) {
		EXPECT_NE(before, after);
	}
	// Cancel (the window's only button, focused): the next run reports it
	keys(id, "space");
	std::string result;
	for(int i = 0; i < 20 && result != "result 0"; i++) {
		child.send("run 95 cancelled?");
		result = child.line("result ");
	}
	EXPECT_EQ(result, "result 0") << child.text;
	child.send("close");
	EXPECT_EQ(child.line("closed"), "closed");
	EXPECT_EQ(child.line("dialog "), "dialog 0");
	EXPECT_FALSE(windowExists("probe progress"));
	// a second window, taken down by the destructor
	child.send("run 5 again");
	child.line("result ");
	EXPECT_NE(window("probe progress"), 0u);
	child.send("destroy");
	EXPECT_EQ(child.line("destroyed"), "destroyed");
	EXPECT_FALSE(windowExists("probe progress"));
	EXPECT_EQ(child.wait(), 0) << child.text;
}

TEST_F(DialogsScreen, MenuByKeys) {
	needToolkit();
	struct Case { const char *keys; const char *clicked; const char *result; };
	const Case cases[] = {
		// Down and Return open "File", Return on its first item
		{ "Down Return Return", "clicked Open", "result 1" },
		// past the separator to the last item: the hidden item is absent
		{ "Down Down Return", "clicked Quit", "result 1" },
		{ "Escape", nullptr, "result 0" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.keys);
		Child child(probe("menu 5"));
		EXPECT_EQ(child.line("open"), "open") << child.text;
		std::string menu = xdotool("search --sync --onlyvisible --classname '^dialogs_probe$'");
		ASSERT_FALSE(menu.empty());
		xdotool("key --delay 30 " + std::string(c.keys));
		if(c.clicked) {
			EXPECT_EQ(child.line("clicked "), c.clicked) << child.text;
		}
		EXPECT_EQ(child.line("result "), c.result) << child.text;
		EXPECT_EQ(child.text.find("clicked Hidden"), std::string::npos);
	}
	// one pointer click: the menu placed so that its last row, "Quit", lies under the pointer
	int height = 0;
	{
		Child child(probe("menu 5 100 100"));
		child.line("open");
		std::string id = xdotool("search --sync --onlyvisible --classname '^dialogs_probe$'");
		height = geometry(strtoul(id.c_str(), nullptr, 10)).height;
		xdotool("key Escape");
		EXPECT_EQ(child.line("result "), "result 0") << child.text;
	}
	int mouse_x = -1, mouse_y = -1;
	ASSERT_EQ(sscanf(xdotool("getmouselocation").c_str(), "x:%d y:%d", &mouse_x, &mouse_y), 2);
	ASSERT_GT(height, 24);
	{
		Child child(probe("menu 5 " + std::to_string(mouse_x - 20) + " " + std::to_string(mouse_y - (height - 12))));
		child.line("open");
		EXPECT_FALSE(xdotool("search --sync --onlyvisible --classname '^dialogs_probe$'").empty());
		xdotool("click 1");
		EXPECT_EQ(child.line("clicked "), "clicked Quit") << child.text;
		EXPECT_EQ(child.line("result "), "result 1") << child.text;
	}
	// 1024 items: no window at all
	Child child(probe("menu 1024"));
	EXPECT_EQ(child.line("result "), "result 0") << child.text;
	EXPECT_EQ(child.text.find("open"), std::string::npos);
}

TEST_F(DialogsScreen, Qt5Smoke) {
	needToolkit("qt5");
	Child child(probe("smoke", "qt5"));
	const char *expected[] = { "message 1", "open 0 /", "save 0 /tmp/smoke.txt", "directory 0 /tmp", "color 0 ff0000ff", "progress 1", "menu 0" };
	for(const char *line : expected) {
		std::string start = std::string(line).substr(0, std::string(line).find(' ') + 1);
		EXPECT_EQ(child.line(start, 20000), line) << child.text;
	}
	EXPECT_EQ(child.wait(), 0) << child.text;

	// Escape on Qt's question answers no
	Child message(probe("message 131 1", "qt5"));
	EXPECT_EQ(answer(message, window("probe message 1"), "Escape", "result ").substr(0, 8), "result 3") << message.text;
}

TEST_F(DialogsScreen, FallbackWithoutLibrary) {
	// an unknown toolkit in a fresh HOME: nothing is built, every kind falls back
	TempDirectory::Directory fresh;
	std::string home = base(fresh);
	Child child("cd " + sq(home) + " && exec env -i HOME=" + sq(home) + " PATH=/usr/bin:/bin PELK_DIALOGS=unknown ASAN_OPTIONS=detect_leaks=0 DISPLAY=" + sq(getenv("DISPLAY")) +
		" " + sq(NORVANE_DIALOGS_PROBE) + " fallback < /dev/null");
	EXPECT_EQ(child.wait(), 0);
	// the loader's line (with the system's error text), then the dialogs'
	EXPECT_EQ(child.text.compare(0, 47, "E: Dialogs::init(): can't load dialogs library\n"), 0) << child.text;
	size_t first = child.text.find("M: ");
	ASSERT_NE(first, std::string::npos);
	const std::string expected =
		"M: DialogMessage(t): m\n"
		"U: Press Enter to exit\n"
		"message 1\n"
		"M: DialogFileOpen(t): a.txt\n"
		"open 0 a.txt\n"
		"M: DialogFileSave(t): b.txt\n"
		"save 0 b.txt\n"
		"M: DialogDirectory(t): /tmp\n"
		"directory 0 /tmp\n"
		"M: DialogProgress(t): 42 %\n"
		"progress 1\n"
		"M: DialogColor(t): 00000000\n"
		"color 0 00000000\n"
		"M: DialogMenu():\na\n\v\nb\n"
		"menu 0\n";
	EXPECT_EQ(child.text.substr(first), expected);
}
