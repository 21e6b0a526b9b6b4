// Desktop screens and modes: scripted XRandR answers, then the real calls on
// the test's Xvfb and on a Xephyr nested in it, checked with xrandr and xdotool.
#include <algorithm>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system/NorvaneDesktop.h>
#include <system/PelkDesktop.h>

#include "NorvaneTest.h"
#include "NorvaneTestLog.h"
// the X headers after gtest: their macros
#include "DesktopScript.h"

namespace {

	using Pelk::Desktop;
	using DesktopScript::Script;

	// one output per CRTC, each with the modes given
	Script screens(const std::vector<DesktopScript::Crtc> &crtcs, const std::vector<DesktopScript::Mode> &modes) {
		// The mode list is shared: every output offers all the ids, whichever mode its CRTC runs.
		// Tests that need a disconnected, failing or CRTC-less output edit the returned script
		// before they install it.
		Script ret;
		ret.modes = modes;
		ret.crtcs = crtcs;
		std::vector<RRMode> ids;
		for(const DesktopScript::Mode &mode : modes) ids.push_back(mode.id);
		// Output and CRTC are paired by index, so two CRTCs give OUT-0 and OUT-1.
		for(size_t i = 0; i < crtcs.size(); i++) ret.outputs.push_back({ "OUT-" + std::to_string(i), RR_Connected, crtcs[i].id, ids });
		return ret;
	}

	// Keeps the order of the object's own list, so comparing the result also checks how the modes
	// were sorted.
	std::vector<std::string> mode_list(const Desktop &desktop, uint32_t index) {
		std::vector<std::string> ret;
		for(uint32_t i = 0; i < desktop.getNumModes(index); i++) ret.push_back(std::to_string(desktop.getModeWidth(index, i)) + "x" + std::to_string(desktop.getModeHeight(index, i)));
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Scripted
	 *
	\*****************************************************************************/

	TEST(DesktopScripted, TwoScreensSideBySide) {
		// The second screen starts where the first ends, at x = 1920, and is 56 rows shorter,
		// which leaves a strip below it that belongs to no screen.
		Script script = screens({ { 1, 0, 0, 1920, 1080, 11 }, { 2, 1920, 0, 1280, 1024, 12 } }, { { 11, 1920, 1080 }, { 12, 1280, 1024 } });
		DesktopScript::Installed installed(script);
		{
			Desktop desktop;
			ASSERT_EQ(desktop.getNumScreens(), 2u);
			// The box around both screens: 1920 + 1280 = 3200 wide, and as high as the taller one,
			// 1080.
			EXPECT_EQ(desktop.getWidth(), 3200u);
			EXPECT_EQ(desktop.getHeight(), 1080u);
			EXPECT_EQ(desktop.getPositionX(), 0);
			EXPECT_EQ(desktop.getPositionY(), 0);
			EXPECT_EQ(std::string(desktop.getScreenName(1).get()), "OUT-1");
			EXPECT_EQ(desktop.getScreenPositionX(1), 1920);
			EXPECT_EQ(desktop.getScreenIndex(2000, 500), 1u);
			// Row 1050 is below the second screen's 1024 rows, so the point is on no screen and
			// the answer falls back to index 0.
			EXPECT_EQ(desktop.getScreenIndex(2000, 1050), 0u);
			EXPECT_EQ(desktop.getScreenIndex(100, 100), 0u);
			EXPECT_EQ(desktop.getScale(), 1.0f);
			EXPECT_EQ(std::string(desktop.getScreenDevice(0).get()), "");
			EXPECT_EQ(desktop.getScreenFrequency(0), 0u);
		}
		// The inner block has already destroyed the Desktop, so everything it took from the script
		// must have been given back by now.
		EXPECT_EQ(script.live, 0);
	}

	// a position near the top of the 32-bit range plus a width: no wrap
	TEST(DesktopScripted, BoxAtTheEdgeOfTheRange) {
		Script script = screens({ { 1, -1000, -5, 500, 400, 11 }, { 2, 2147483000, 0, 4000, 300, 11 } }, { { 11, 500, 400 } });
		DesktopScript::Installed installed(script);
		Desktop desktop;
		ASSERT_EQ(desktop.getNumScreens(), 2u);
		EXPECT_EQ(desktop.getPositionX(), -1000);
		EXPECT_EQ(desktop.getPositionY(), -5);
		// The right edge is 2147483000 + 4000 = 2147487000, past the signed 32-bit maximum of
		// 2147483647. Measured from the left edge at -1000 the width is 2147488000, which fits an
		// unsigned number only.
		EXPECT_EQ(desktop.getWidth(), 2147488000u);
		// From the top at -5 to the lowest edge, -5 + 400 = 395; the second screen ends higher, at
		// 300.
		EXPECT_EQ(desktop.getHeight(), 400u);
		// The point is 600 pixels into the second screen. A test against x + width in signed
		// 32-bit arithmetic would miss it, as that sum wraps.
		EXPECT_EQ(desktop.getScreenIndex(2147483600, 10), 1u);
	}

	TEST(DesktopScripted, ModesAndBestMode) {
		// Ids 11 and 16 have the same size, and the sizes are given out of order, so both the
		// merging of duplicates and the sorting are put to work.
		Script script = screens({ { 1, 0, 0, 1920, 1080, 11 } }, { { 11, 1920, 1080 }, { 12, 1280, 1024 }, { 13, 1280, 720 }, { 14, 1920, 1200 }, { 15, 1600, 1200 }, { 16, 1920, 1080 } });
		DesktopScript::Installed installed(script);
		Desktop desktop;
		ASSERT_EQ(desktop.getNumScreens(), 1u);
		// Widest first, and among equal widths the higher one first.
		EXPECT_EQ(mode_list(desktop, 0), (std::vector<std::string> { "1920x1200", "1920x1080", "1600x1200", "1280x1024", "1280x720" }));
		// 1920x1080 at two rates: listed once, with the later id
		EXPECT_TRUE(desktop.setMode(0, 1900, 1080));
		// The CRTC already runs 1920x1080 as mode 11, yet the request goes out with 16, because
		// that is the id the merged entry holds.
		EXPECT_EQ(script.switches, std::vector<RRMode> { 16 });
		// A candidate must be at least as large in both directions, and the nearest wins:
		// 1920x1200, 1920x1080 and 1600x1200 all cover 1600x1000, and the last, at index 2, is
		// closest.
		EXPECT_EQ(desktop.getModeIndex(0, 1600, 1000), 2u);
		// Every mode covers 1x1, so the smallest one, 1280x720 at the end of the list, is taken.
		EXPECT_EQ(desktop.getModeIndex(0, 1, 1), 4u);
		EXPECT_EQ(desktop.getModeIndex(0, 1920, 1080), 1u);
		NorvaneTest::LogLines log;
		// No mode is 2000 wide, and a larger height elsewhere doesn't help. The all-ones index
		// means no candidate; the lookup itself logs nothing, since the text checked below holds
		// the line of setMode alone.
		EXPECT_EQ(desktop.getModeIndex(0, 2000, 100), 0xffffffffu);
		// far past every mode: no wrap into a candidate
		EXPECT_EQ(desktop.getModeIndex(0, 0x90000000u, 100), 0xffffffffu);
		EXPECT_FALSE(desktop.setMode(0, 2000, 100));
		EXPECT_EQ(log.text(), "Desktop::setMode(): can't get 2000x100 mode\n");
	}

	TEST(DesktopScripted, SwitchAndRestore) {
		Script script = screens({ { 1, 0, 0, 1920, 1080, 11 } }, { { 11, 1920, 1080 }, { 12, 800, 600 } });
		DesktopScript::Installed installed(script);
		Desktop desktop;
		// the current size: no request
		EXPECT_TRUE(desktop.setMode(0, 1920, 1080));
		// Nothing was switched, so there is nothing to undo: this succeeds without a request and
		// without grabbing the server.
		EXPECT_TRUE(desktop.restoreMode(0));
		EXPECT_TRUE(script.switches.empty());
		EXPECT_EQ(script.grabs, 0);
		EXPECT_TRUE(desktop.setMode(0, 800, 600));
		EXPECT_EQ(desktop.getWidth(0), 800u);
		// Two notions of size: getWidth(0) follows the switch at once, while the screen width and
		// the whole desktop's box keep what the last update read.
		EXPECT_EQ(desktop.getScreenWidth(0), 1920u);
		EXPECT_EQ(desktop.getWidth(), 1920u);
		EXPECT_TRUE(desktop.restoreMode(0));
		EXPECT_EQ(script.switches, (std::vector<RRMode> { 12, 11 }));
		EXPECT_EQ(desktop.getWidth(0), 1920u);
		// after an update the mode in force is the one to restore
		EXPECT_TRUE(desktop.setMode(0, 800, 600));
		// The update reads the 800x600 mode as the screen's own, so the earlier 1920x1080 is
		// forgotten as the mode to go back to.
		EXPECT_TRUE(desktop.update());
		EXPECT_EQ(desktop.getScreenWidth(0), 800u);
		// Emptied so that the check below sees only what restoreMode adds.
		script.switches.clear();
		EXPECT_TRUE(desktop.restoreMode(0));
		EXPECT_TRUE(script.switches.empty());
		// A grab left open would keep every other client of the X server waiting, so the two
		// counts must match after any path.
		EXPECT_EQ(script.grabs, script.ungrabs);
	}

	TEST(DesktopScripted, FailedSwitches) {
		Script script = screens({ { 1, 0, 0, 1920, 1080, 11 } }, { { 11, 1920, 1080 }, { 12, 800, 600 } });
		DesktopScript::Installed installed(script);
		Desktop desktop;
		// A switch can fail in two ways: the call reports a failed status, or it reports success
		// while an X error arrives. The second pair makes sure that the status alone isn't
		// believed.
		const std::tuple<Status, bool> cases[] = { { RRSetConfigFailed, false }, { RRSetConfigSuccess, true } };	// status, X error
		for(const auto &[status, error] : cases) {
			script.set_status = status;
			script.set_error = error;
			// A new log for each round, so the text compared is one line and not the sum of both
			// rounds.
			NorvaneTest::LogLines log;
			EXPECT_FALSE(desktop.setMode(0, 800, 600));
			EXPECT_EQ(log.text(), "Desktop::setMode(): XRRSetCrtcConfig(): failed\n");
			// A failed switch must not change the recorded size, or a later restoreMode would try
			// to undo something that never happened.
			EXPECT_EQ(desktop.getWidth(0), 1920u);
			EXPECT_EQ(script.grabs, script.ungrabs);
		}
		script.set_status = RRSetConfigSuccess;
		script.set_error = false;
		// One switch has to succeed first: with the original mode in force restoreMode returns
		// true without a request, and its failure path would not be reached.
		EXPECT_TRUE(desktop.setMode(0, 800, 600));
		script.set_error = true;
		NorvaneTest::LogLines log;
		EXPECT_FALSE(desktop.restoreMode(0));
		EXPECT_EQ(log.text(), "Desktop::restoreMode(): XRRSetCrtcConfig(): failed\n");
		EXPECT_EQ(script.grabs, script.ungrabs);
	}

	TEST(DesktopScripted, SkippedOutputsAndFailures) {
		// Five outputs in the end, of which only OUT-0 is usable: OUT-1 is disconnected, OUT-2 has
		// a failing CRTC, and the two added below have no CRTC and no readable information.
		Script script = screens({ { 1, 0, 0, 1024, 768, 11 }, { 2, 1024, 0, 1024, 768, 11 }, { 3, 2048, 0, 1024, 768, 11 } }, { { 11, 1024, 768 } });
		script.outputs[1].connection = RR_Disconnected;
		script.outputs.push_back({ "NO-CRTC", RR_Connected, 0, { 11 } });
		script.outputs.push_back({ "FAILS", RR_Connected, 1, { 11 }, true });
		script.crtcs[2].fails = true;
		DesktopScript::Installed installed(script);
		NorvaneTest::LogLines log;
		{
			Desktop desktop;
			ASSERT_EQ(desktop.getNumScreens(), 1u);
			EXPECT_EQ(std::string(desktop.getScreenName(0).get()), "OUT-0");
			// Failed calls are logged in output order, the CRTC of OUT-2 before the output FAILS.
			// The disconnected output and the one without a CRTC are normal states and are passed
			// over silently.
			EXPECT_EQ(log.text(), "Desktop::update(): XRRGetCrtcInfo(): failed\nDesktop::update(): XRRGetOutputInfo(): failed\n");
		}
		// The failing paths must release what they had already fetched, too.
		EXPECT_EQ(script.live, 0);
	}

	TEST(DesktopScripted, VersionsAndMissingPieces) {
		struct Case {
			const char *name;
			bool extension, version;
			int major, minor;
			bool resources;
			const char *log;
			bool found;
		};
		// The version is judged as a pair: 0.9 is refused although its minor number is above 2,
		// and 2.0 is accepted although its minor number is below. Missing resources give no
		// screens and no log line.
		const Case cases[] = {
			{ "1.1", true, true, 1, 1, true, "Desktop::update(): Xrandr 1.2 is not supported\n", false },
			{ "0.9", true, true, 0, 9, true, "Desktop::update(): Xrandr 1.2 is not supported\n", false },
			{ "2.0", true, true, 2, 0, true, "", true },
			{ "1.2", true, true, 1, 2, true, "", true },
			{ "no extension", false, true, 1, 6, true, "Desktop::update(): Xrandr is not supported\n", false },
			{ "no version", true, false, 1, 6, true, "Desktop::update(): XRRQueryVersion(): failed\n", false },
			{ "no resources", true, true, 1, 6, false, "", false },
		};
		for(const Case &c : cases) {
			Script script = screens({ { 1, 0, 0, 640, 480, 11 } }, { { 11, 640, 480 } });
			script.extension = c.extension;
			script.version = c.version;
			script.major = c.major;
			script.minor = c.minor;
			script.resources = c.resources;
			DesktopScript::Installed installed(script);
			NorvaneTest::LogLines log;
			Desktop desktop;
			EXPECT_EQ(desktop.getNumScreens(), c.found ? 1u : 0u) << c.name;
			EXPECT_EQ(desktop.update(), c.found) << c.name;
			// The text is expected twice, once from the update made by the constructor and once
			// from the explicit call above.
			EXPECT_EQ(log.text(), std::string(c.log) + c.log) << c.name;
		}
	}

	TEST(DesktopScripted, NoDisplayAndPointer) {
		Script script;
		script.display = false;
		{
			DesktopScript::Installed installed(script);
			// Started before the Desktop, whose constructor is what logs the failure.
			NorvaneTest::LogLines log;
			Desktop desktop;
			EXPECT_EQ(log.text(), "Desktop::Desktop(): can't open display\n");
			EXPECT_EQ(desktop.getNumScreens(), 0u);
			EXPECT_EQ(desktop.getWidth() + desktop.getHeight(), 0u);
			EXPECT_EQ(desktop.getPositionX(), 0);
			EXPECT_FALSE(desktop.update());
			int32_t x = 0, y = 0;
			EXPECT_FALSE(desktop.setMouse(1, 2));
			EXPECT_FALSE(desktop.getMouse(x, y));
		}
		// The first installation ended with its block, so the script can be replaced as a whole
		// before it is installed again.
		script = screens({ { 1, 0, 0, 640, 480, 11 } }, { { 11, 640, 480 } });
		DesktopScript::Installed installed(script);
		Desktop desktop;
		int32_t x = 0, y = 0;
		EXPECT_TRUE(desktop.setMouse(30, 40));
		EXPECT_TRUE(desktop.getMouse(x, y));
		EXPECT_EQ(std::make_pair(x, y), std::make_pair(30, 40));
		// Changed while installed, and the next calls follow it: the display stays open, but both
		// pointer calls fail.
		script.pointer = false;
		EXPECT_FALSE(desktop.setMouse(1, 2));
		EXPECT_FALSE(desktop.getMouse(x, y));
	}

	TEST(DesktopScripted, InvalidIndex) {
		Script script = screens({ { 1, 0, 0, 640, 480, 11 } }, { { 11, 640, 480 } });
		DesktopScript::Installed installed(script);
		Desktop desktop;
		// With one screen, index 1 is the first one past the end, and the array's own bounds check
		// is what stops the program.
		EXPECT_CHECK_DEATH(desktop.getScreenWidth(1), "Array::operator\\[\\]\\(\\): invalid index");
		// Here the screen index is valid, so it is the mode index that trips the check.
		EXPECT_CHECK_DEATH(desktop.getModeWidth(0, 1), "Array::operator\\[\\]\\(\\): invalid index");
	}

	TEST(DesktopPublic, Handle) {
		Script script = screens({ { 1, 0, 0, 640, 480, 11 } }, { { 11, 640, 480 } });
		DesktopScript::Installed installed(script);
		EXPECT_TRUE(Norvane::Desktop::null.isConstPtr());
		Norvane::Desktop desktop;
		// The handle is still empty; the first call that needs the object, just below, makes it.
		EXPECT_FALSE((bool)desktop);
		EXPECT_EQ(desktop.getNumScreens(), 1u);
		EXPECT_EQ(desktop.getWidth(), 640u);
		EXPECT_EQ(std::string(desktop.getScreenName(0).get()), "OUT-0");
		EXPECT_STREQ(desktop.getClassName(), "Desktop");
		EXPECT_CHECK_DEATH(desktop.clonePtr(), "Desktop::Desktop::clonePtr\\(\\): can't clone noncopy class");
		// The shared null handle is constant. Even with the const cast away, a call that would
		// need to make an object has to stop rather than fill the handle everyone shares.
		EXPECT_CHECK_DEATH(const_cast<Norvane::Desktop&>(Norvane::Desktop::null).update(), "DesktopImpl::ref\\(\\): constant pointer");
	}

	/*****************************************************************************\
	 *
	 * X servers
	 *
	\*****************************************************************************/

	// the xrandr -q lines of the first screen's modes: "800x600"
	std::vector<std::string> xrandr_modes(const std::string &display) {
		std::string text = NorvaneTest::commandOutput("DISPLAY=" + display + " xrandr -q 2>/dev/null");
		std::vector<std::string> ret;
		// Mode lines are indented by three spaces and output headers are not, so a line feed and
		// three spaces mark a mode. From "   800x600   60.00*+" the text up to the next space is
		// taken: "800x600". No output gives an empty list.
		for(size_t pos = text.find("\n   "); pos != std::string::npos; pos = text.find("\n   ", pos + 1)) {
			size_t begin = text.find_first_not_of(' ', pos + 1);
			ret.push_back(text.substr(begin, text.find(' ', begin) - begin));
		}
		return ret;
	}

	std::string xrandr_current(const std::string &display) {
		std::string text = NorvaneTest::commandOutput("DISPLAY=" + display + " xrandr -q 2>/dev/null");
		size_t pos = text.find(" current ");
		if(pos == std::string::npos) return "";
		// Skips the nine characters of " current ". From "current 1280 x 1024, maximum" the part
		// up to the comma remains, and dropping its spaces gives "1280x1024", the form the mode
		// list uses.
		pos += 9;
		std::string ret = text.substr(pos, text.find(',', pos) - pos);
		ret.erase(std::remove(ret.begin(), ret.end(), ' '), ret.end());
		return ret;
	}

	// the display of the test environment's X server, for the time of a test
	struct DisplayScope {
		// The old value is copied before setenv runs, because setenv may invalidate the pointer
		// that getenv returned.
		explicit DisplayScope(const std::string &name) : previous(getenv("DISPLAY") ? getenv("DISPLAY") : "") { setenv("DISPLAY", name.c_str(), 1); }
		~DisplayScope() {
			// Unset and empty are both remembered as an empty text, and both end as unset.
			if(previous.empty()) unsetenv("DISPLAY");
			else setenv("DISPLAY", previous.c_str(), 1);
		}
		std::string previous;
	};

	TEST(DesktopXvfb, OneScreen) {
		const char *display = getenv("DISPLAY");
		if(display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X server";
		std::string current = xrandr_current(display);
		Desktop desktop;
		ASSERT_EQ(desktop.getNumScreens(), 1u);
		EXPECT_EQ(std::string(desktop.getScreenName(0).get()), "screen");
		// Without xrandr the text is empty and the size can't be compared; the remaining checks
		// still run.
		if(!current.empty()) {
			EXPECT_EQ(std::to_string(desktop.getWidth()) + "x" + std::to_string(desktop.getHeight()), current);
		}
		EXPECT_EQ(desktop.getNumModes(0), 1u);
		EXPECT_EQ(desktop.getPositionX(), 0);
		EXPECT_EQ(desktop.getPositionY(), 0);
		EXPECT_TRUE(desktop.setMode(0, desktop.getWidth(0), desktop.getHeight(0)));
		NorvaneTest::LogLines log;
		EXPECT_FALSE(desktop.setMode(0, 16000, 12000));
		EXPECT_EQ(log.text(), "Desktop::setMode(): can't get 16000x12000 mode\n");
		// A point outside the only screen falls back to index 0.
		EXPECT_EQ(desktop.getScreenIndex(5000, 5000), 0u);
		EXPECT_EQ(desktop.getScale(), 1.0f);
		EXPECT_EQ(desktop.getScreenFrequency(0), 0u);
		// the pointer, against xdotool
		if(NorvaneTest::commandOutput("command -v xdotool").empty()) return;
		EXPECT_TRUE(desktop.setMouse(100, 120));
		std::string location = NorvaneTest::commandOutput("xdotool getmouselocation");
		// xdotool prints the screen and window after the position, so the line is cut before "
		// screen".
		EXPECT_EQ(location.substr(0, location.find(" screen")), "x:100 y:120");
		// Moved by another process this time, so getMouse has to ask the server and can't answer
		// from the last setMouse.
		NorvaneTest::commandOutput("xdotool mousemove 30 40");
		int32_t x = 0, y = 0;
		EXPECT_TRUE(desktop.getMouse(x, y));
		EXPECT_EQ(std::make_pair(x, y), std::make_pair(30, 40));
	}

	// A Xephyr of the given screen size nested in the test's X server; its
	// display name is empty when it can't be had.
	struct Xephyr {
		explicit Xephyr(const char *screen) {
			// On an early return pid stays -1 and the name empty: callers skip the test, and the
			// destructor has nothing to stop.
			if(NorvaneTest::commandOutput("command -v Xephyr").empty()) return;
			int fds[2];
			if(pipe(fds) != 0) return;
			pid = fork();
			if(pid == 0) {
				// The server writes the display number it chose to descriptor 3, which is made the
				// pipe's writing end here. The server picks a free number, so parallel tests don't
				// collide.
				dup2(fds[1], 3);
				int null = open("/dev/null", O_WRONLY);
				dup2(null, 1);
				dup2(null, 2);
				execlp("Xephyr", "Xephyr", "-displayfd", "3", "-screen", screen, "-nolisten", "tcp", (char*)nullptr);
				// Reached only when the server can't be started. _exit leaves the child without
				// running the parent's exit handlers or flushing its copied buffers.
				_exit(127);
			}
			// The parent's copy of the writing end must go: while it is open, a server that dies
			// early would not give the reader an end of file.
			close(fds[1]);
			// the number and a line feed, once the server is ready
			std::string number;
			char c = 0;
			// bounded: a server that never gets ready gives no name
			struct pollfd ready = { fds[0], POLLIN, 0 };
			while(poll(&ready, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
			close(fds[0]);
			// The text "7" followed by a line feed gives the display name ":7".
			if(!number.empty()) name = ":" + number;
		}
		~Xephyr() {
			// The guard matters: kill with a pid of -1 would signal every process it may reach. A
			// server that started but gave no name still has a pid and is stopped and reaped as
			// well.
			if(pid > 0) {
				kill(pid, SIGTERM);
				waitpid(pid, nullptr, 0);
			}
		}
		pid_t pid = -1;
		std::string name;
	};

	TEST(DesktopXephyr, ModesAndSwitches) {
		const char *host = getenv("DISPLAY");
		if(host == nullptr || host[0] == '\0') GTEST_SKIP() << "no X server";
		if(getenv("NORVANE_TEST_EMULATED")) GTEST_SKIP() << "no nested X server under the emulator";
		Xephyr xephyr("1280x1024");
		if(xephyr.name.empty()) GTEST_SKIP() << "no Xephyr";
		// Declared after the server and before the Desktop, so destruction goes the other way: the
		// Desktop closes its connection, DISPLAY is put back, and the server stops last.
		DisplayScope scope(xephyr.name);
		Desktop desktop;
		ASSERT_EQ(desktop.getNumScreens(), 1u);
		std::vector<std::string> modes = mode_list(desktop, 0);
		EXPECT_EQ(modes.size(), 15u);
		EXPECT_EQ(modes.front(), "1600x1200");
		EXPECT_EQ(modes.back(), "160x160");
		// the server lists them in an order of its own
		std::vector<std::string> sorted = modes, theirs = xrandr_modes(xephyr.name);
		std::sort(sorted.begin(), sorted.end());
		std::sort(theirs.begin(), theirs.end());
		EXPECT_EQ(sorted, theirs);
		for(uint32_t i = 1; i < desktop.getNumModes(0); i++) {
			uint32_t w0 = desktop.getModeWidth(0, i - 1), w1 = desktop.getModeWidth(0, i);
			// Strictly descending, so a size listed twice would fail as well as a wrong order.
			EXPECT_TRUE(w0 > w1 || (w0 == w1 && desktop.getModeHeight(0, i - 1) > desktop.getModeHeight(0, i))) << modes[i];
		}
		uint32_t mode = desktop.getModeIndex(0, 1000, 700);
		ASSERT_NE(mode, 0xffffffffu);
		EXPECT_EQ(modes[mode], "1024x768");

		ASSERT_TRUE(desktop.setMode(0, 800, 600));
		// The size is asked of the server through another client, not of the object that made the
		// switch.
		EXPECT_EQ(xrandr_current(xephyr.name), "800x600");
		EXPECT_EQ(desktop.getWidth(0), 800u);
		ASSERT_TRUE(desktop.restoreMode(0));
		EXPECT_EQ(xrandr_current(xephyr.name), "1280x1024");
		// after an update the mode in force is the one to restore
		ASSERT_TRUE(desktop.setMode(0, 640, 480));
		ASSERT_TRUE(desktop.update());
		ASSERT_TRUE(desktop.setMode(0, 800, 600));
		// The target is the mode read by the last update, 640x480, and not the one in force when
		// the server started.
		ASSERT_TRUE(desktop.restoreMode(0));
		EXPECT_EQ(xrandr_current(xephyr.name), "640x480");

		// a mode deleted behind the object's back: an X error, recorded, not fatal
		std::string output = NorvaneTest::commandOutput("DISPLAY=" + xephyr.name + " xrandr -q | awk '/ connected/ { print $1; exit }'");
		// The output's name ends in a line feed, which would break the shell commands built from
		// it.
		output.erase(output.find_last_not_of("\n") + 1);
		std::string xrandr = "DISPLAY=" + xephyr.name + " xrandr ";
		// The first number after the clock and the fifth are the visible size, so the mode named
		// stale is 300x200.
		NorvaneTest::commandOutput(xrandr + "--newmode stale 5 300 310 320 330 200 205 210 215 2>&1; " + xrandr + "--addmode " + output + " stale 2>&1");
		// Brings the new mode's id into the object's list. No update follows the deletion further
		// down, so setMode asks for an id the server no longer knows.
		ASSERT_TRUE(desktop.update());
		ASSERT_EQ(desktop.getModeWidth(0, desktop.getModeIndex(0, 300, 200)), 300u);
		NorvaneTest::commandOutput(xrandr + "--delmode " + output + " stale 2>&1; " + xrandr + "--rmmode stale 2>&1");
		NorvaneTest::LogLines log;
		EXPECT_FALSE(desktop.setMode(0, 300, 200));
		EXPECT_EQ(log.text(), "Desktop::setMode(): XRRSetCrtcConfig(): failed\n");
		// the server was released: another client is served
		EXPECT_EQ(xrandr_current(xephyr.name), "640x480");
	}

} // namespace
