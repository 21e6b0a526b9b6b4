// X11 windows on the display of the environment: creation and hints read by
// xprop and xwininfo, read-back against xwd and ImageMagick, input from
// xdotool and XTest, the clipboard with xclip and xsel, deterministic event
// sequences queued with XPutBackEvent, frame pacing, a process without a
// display, and the frame offsets of a reparenting window manager. Every
// suite skips without a display. The windows share one display for the
// process, so the suites run in a process of their own, on one thread.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef NORVANE_TEST_XTEST
	#include <X11/extensions/XTest.h>
#endif

#include <foundation/PelkImage.h>
#include <platform/PelkWindow.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

namespace {

	using Pelk::Window;

	// the probe stays connected: a server that resets when its last client
	// leaves would refuse the windows' connection while it does
	bool has_display() {
		static Display *probe = XOpenDisplay(nullptr);
		return (probe != nullptr);
	}

#define WINDOW_SKIP_WITHOUT_DISPLAY() \
	if(!has_display()) GTEST_SKIP() << "no X display"

	unsigned long xid(const Window &window) { return *static_cast<unsigned long*>(window.getHandle()); }
	std::string xid_text(const Window &window) { return std::to_string(xid(window)); }
	Display *window_display() { return static_cast<Display*>(Window::getDisplay()); }

	/// Updates the windows until cond holds, for at most timeout.
	template <class Func> bool pump_until(Func &&cond, uint32_t timeout_ms = 3000) {
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
		while(true) {
			Window::update(false);
			if(cond()) return true;
			if(std::chrono::steady_clock::now() > end) return false;
			usleep(1000);
		}
	}
	void pump(uint32_t ms) {
		pump_until([] { return false; }, ms);
	}

	/// A peer command in a child process; the windows are updated while it runs.
	class Child {
	public:
		explicit Child(const std::string &command) {
			int fds[2];
			if(pipe(fds) != 0) return;
			pid = fork();
			if(pid == 0) {
				// a group of its own: a pipeline's commands end with the shell
				setpgid(0, 0);
				dup2(fds[1], 1);
				close(fds[0]);
				close(fds[1]);
				execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
				_exit(127);
			}
			// (here too: a kill may come before the child has run)
			if(pid > 0) setpgid(pid, pid);
			close(fds[1]);
			out = fds[0];
			fcntl(out, F_SETFL, O_NONBLOCK);
		}
		~Child() { stop(); }

		/// Updates until the child ends (or is ended after the timeout); its output.
		std::string finish(uint32_t timeout_ms = 5000) {
			pump_until([&] { return read_done(); }, timeout_ms);
			stop();
			return output;
		}
		void stop() {
			if(pid > 0) {
				if(waitpid(pid, &exit_status, WNOHANG) == 0) {
					kill(-pid, SIGKILL);
					kill(pid, SIGKILL);
					// a child that does not end within 5 s is left behind rather than waited for
					for(uint32_t i = 0; i < 500 && waitpid(pid, &exit_status, WNOHANG) == 0; i++) usleep(10000);
				} else {
					kill(-pid, SIGKILL);
				}
				pid = -1;
			}
			if(out >= 0) {
				read_done();
				close(out);
				out = -1;
			}
		}
		int status() const { return exit_status; }

	private:
		bool read_done() {
			char buffer[65536];
			while(true) {
				ssize_t size = read(out, buffer, sizeof(buffer));
				if(size > 0) output.append(buffer, (size_t)size);
				else return (size == 0);
				if(size < 0 && errno == EAGAIN) return false;
			}
		}

		pid_t pid = -1;
		int out = -1;
		int exit_status = -1;
		std::string output;
	};

	std::string xprop(const Window &window, const char *property) {
		return NorvaneTest::commandOutput("LC_ALL=C.UTF-8 timeout 10 xprop -id " + xid_text(window) + " " + property + " 2>&1");
	}

	/// A created window of the given size, shown and mapped.
	void show(Window &window, uint32_t width, uint32_t height, Window::Flags flags = Window::DefaultFlags) {
		window.setSize(width, height);
		ASSERT_TRUE(window.create("test", flags));
		ASSERT_TRUE(window.setHidden(false));
		// the server has mapped it once the window is viewable
		ASSERT_TRUE(pump_until([&] {
			XWindowAttributes attributes;
			return (XGetWindowAttributes(window_display(), xid(window), &attributes) && attributes.map_state == IsViewable);
		}));
	}

	/// A second connection, as another client would have.
	struct Peer {
		Peer() : display(XOpenDisplay(nullptr)) {}
		~Peer() {
			if(display) XCloseDisplay(display);
		}
		Display *display;
	};

	/// Gives a window the focus as a peer does; true once the window has seen it.
	bool focus(Window &window) {
		NorvaneTest::commandOutput("timeout 10 xdotool windowfocus " + xid_text(window) + " 2>&1");
		return pump_until([&] { return window.isFocused(); });
	}

	TEST(WindowX11, CreateAndShow) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		NorvaneTest::LogLines log;
		Window window;
		ASSERT_NE(Window::getDisplay(), nullptr);
		EXPECT_FALSE(window.isCreated());
		ASSERT_TRUE(window.create(Window::DefaultFlags));
		EXPECT_TRUE(window.isCreated());
		EXPECT_EQ(window.getWidth(), 1600u);
		EXPECT_EQ(window.getHeight(), 900u);
		EXPECT_TRUE(window.isHidden());
		std::string info = NorvaneTest::commandOutput("timeout 10 xwininfo -id " + xid_text(window));
		EXPECT_NE(info.find("Width: 1600"), std::string::npos) << info;
		EXPECT_NE(info.find("Height: 900"), std::string::npos) << info;
		EXPECT_NE(info.find("Map State: IsUnMapped"), std::string::npos) << info;

		// the map notification keeps the window shown; an unmap hides it
		EXPECT_TRUE(window.setHidden(false));
		EXPECT_TRUE(pump_until([&] { return NorvaneTest::commandOutput("timeout 10 xwininfo -id " + xid_text(window)).find("IsViewable") != std::string::npos; }));
		pump(20);
		EXPECT_FALSE(window.isHidden());
		Peer peer;
		XUnmapWindow(peer.display, xid(window));
		XSync(peer.display, False);
		EXPECT_TRUE(pump_until([&] { return window.isHidden(); }));

		// geometry set before or after creation reaches the window
		EXPECT_TRUE(window.setGeometry(30, 40, 320, 200));
		info = NorvaneTest::commandOutput("timeout 10 xwininfo -id " + xid_text(window));
		EXPECT_NE(info.find("-geometry 320x200+30+40"), std::string::npos) << info;
		EXPECT_EQ(log.text(), "");

		window.release();
		EXPECT_FALSE(window.isCreated());
		EXPECT_EQ(xid(window), 0u);
	}

	TEST(WindowX11, Properties) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		window.setSize(200, 100);
		ASSERT_TRUE(window.create("caf\xc3\xa9 \xe2\x9c\x93", Window::DefaultFlags));
		EXPECT_NE(xprop(window, "_NET_WM_NAME").find("_NET_WM_NAME(UTF8_STRING) = \"caf\xc3\xa9 \xe2\x9c\x93\""), std::string::npos);
		EXPECT_NE(xprop(window, "WM_NAME").find("WM_NAME(STRING) = \"caf"), std::string::npos);
		EXPECT_NE(xprop(window, "WM_PROTOCOLS").find("WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW"), std::string::npos);
		std::string hints = xprop(window, "WM_NORMAL_HINTS");
		EXPECT_NE(hints.find("program specified minimum size: 4 by 4"), std::string::npos) << hints;
		EXPECT_NE(hints.find("program specified maximum size: 32767 by 32767"), std::string::npos) << hints;

		// a window that cannot be resized keeps its size: both limits equal it
		EXPECT_TRUE(window.create(Window::FlagTitle));
		hints = xprop(window, "WM_NORMAL_HINTS");
		EXPECT_NE(hints.find("program specified minimum size: 200 by 100"), std::string::npos) << hints;
		EXPECT_NE(hints.find("program specified maximum size: 200 by 100"), std::string::npos) << hints;
		// a placed window also carries its position
		EXPECT_TRUE(window.setGeometry(5, 6, 200, 100));
		EXPECT_NE(xprop(window, "WM_NORMAL_HINTS").find("user specified location: 5, 6"), std::string::npos);

		// Motif hints: flags, functions, decorations, input mode, status; format 32 is read as long
		struct Case {
			uint32_t flags;
			const char *value;
		};
		const Case cases[] = {
			{ Window::FlagNone, "0x3, 0x4, 0x0, 0x0, 0x0" },
			{ Window::FlagTitle, "0x3, 0x4, 0x8, 0x0, 0x0" },
			{ Window::FlagFrame, "0x3, 0x4, 0x2, 0x0, 0x0" },
			{ Window::FlagClose, "0x3, 0x24, 0x28, 0x0, 0x0" },
			{ Window::FlagResize, "0x3, 0x6, 0x0, 0x0, 0x0" },
			{ Window::FlagMinimize, "0x3, 0xc, 0x28, 0x0, 0x0" },
			{ Window::FlagMaximize, "0x3, 0x14, 0x48, 0x0, 0x0" },
			{ Window::DefaultFlags, "0x3, 0x3e, 0x68, 0x0, 0x0" },
			{ Window::FlagFullscreen | Window::FlagTitle, "0x3, 0x0, 0x8, 0x0, 0x0" },
		};
		for(const Case &c : cases) {
			ASSERT_TRUE(window.create((Window::Flags)c.flags));
			EXPECT_EQ(xprop(window, "_MOTIF_WM_HINTS"), std::string("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = ") + c.value + "\n") << c.flags;
		}
		EXPECT_NE(NorvaneTest::commandOutput("timeout 10 xwininfo -id " + xid_text(window)).find("Override Redirect State: yes"), std::string::npos);

		// the transient window names the main one
		ASSERT_TRUE(window.create(Window::DefaultFlags));
		Window dialog;
		ASSERT_TRUE(dialog.create("dialog", (Window::Flags)(Window::DefaultFlags | Window::FlagTransient)));
		char main_id[32];
		snprintf(main_id, sizeof(main_id), "0x%lx", xid(window));
		EXPECT_NE(xprop(dialog, "WM_TRANSIENT_FOR").find(std::string("window id # ") + main_id), std::string::npos) << xprop(dialog, "WM_TRANSIENT_FOR");
		EXPECT_NE(xprop(window, "WM_TRANSIENT_FOR").find("not found"), std::string::npos);
	}

	TEST(WindowX11, Icon) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		window.setSize(64, 64);
		ASSERT_TRUE(window.create("icon", Window::DefaultFlags));
		// an RGB icon is kept as RGBA
		Pelk::Image image(Pelk::Image::Type2D, Pelk::FormatRGBu8n, Pelk::Size(2, 1));
		const uint8_t pixels[] = { 0x10, 0x20, 0x30, 0xa0, 0xb0, 0xc0 };
		memcpy(image.getData(), pixels, sizeof(pixels));
		EXPECT_TRUE(window.setIcon(image));
		EXPECT_EQ(window.getIcon().getFormat(), Pelk::FormatRGBAu8);
		// width, height, then A R G B from high to low byte
		std::string icon = NorvaneTest::commandOutput("timeout 10 xprop -id " + xid_text(window) + " -f _NET_WM_ICON 32c ' = $0+\\n' _NET_WM_ICON");
		EXPECT_EQ(icon, "_NET_WM_ICON(CARDINAL) = 2, 1, 4279246896, 4288721088\n");
		EXPECT_TRUE(window.setIcon(Pelk::Image()));
		EXPECT_NE(xprop(window, "_NET_WM_ICON").find("not found"), std::string::npos);
	}

	/// The raw RGB bytes ImageMagick reads of a window through a peer command.
	std::string magick_rgb(const std::string &command) {
		return NorvaneTest::commandOutput(command + " 2>/dev/null");
	}

	TEST(WindowX11, ClearAndGrab) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		show(window, 64, 48);
		struct Case {
			Pelk::Color color;
			uint8_t rgb[3];
		};
		const Case cases[] = {
			{ Pelk::Color(0.2f, 0.4f, 0.6f), { 51, 102, 153 } },
			// clamped, and truncated after the scale to 255
			{ Pelk::Color(-1.0f, 2.0f, 0.999f), { 0, 255, 254 } },
		};
		for(const Case &c : cases) {
			ASSERT_TRUE(window.clear(c.color));
			XSync(window_display(), False);
			Pelk::Image image;
			ASSERT_TRUE(window.grab(image));
			ASSERT_EQ(image.getFormat(), Pelk::FormatRGBu8n);
			ASSERT_EQ(image.getWidth(), 64u);
			ASSERT_EQ(image.getHeight(), 48u);
			const uint8_t *data = image.getData();
			std::string ours(reinterpret_cast<const char*>(data), 64 * 48 * 3);
			bool exact = true;
			for(uint32_t i = 0; i < 64 * 48; i++) exact = exact && data[i * 3] == c.rgb[0] && data[i * 3 + 1] == c.rgb[1] && data[i * 3 + 2] == c.rgb[2];
			EXPECT_TRUE(exact) << (int)data[0] << " " << (int)data[1] << " " << (int)data[2];
			// the same pixels as the peers' read-back of the window
			EXPECT_EQ(magick_rgb("timeout 10 xwd -silent -id " + xid_text(window) + " | convert xwd:- -depth 8 rgb:-"), ours);
			EXPECT_EQ(magick_rgb("timeout 10 import -window " + xid_text(window) + " -depth 8 rgb:-"), ours);
		}

		// an unmapped window cannot be read: an error, not the end of the process
		NorvaneTest::LogLines log;
		ASSERT_TRUE(window.setHidden(true));
		Pelk::Image image;
		EXPECT_FALSE(window.grab(image));
		EXPECT_EQ(log.text(), "Window::grab(): XGetImage(): failed\n");
		// and the display is still in use
		EXPECT_TRUE(window.setTitle("after"));
		window.release();
		EXPECT_FALSE(window.clear(Pelk::Color(1.0f)));
		EXPECT_FALSE(window.grab(image));
	}

	struct Recorder {
		void attach(Window &window) {
			window.setKeyboardPressedCallback([this](uint32_t key, uint32_t code) { pressed.push_back({ key, code }); });
			window.setKeyboardReleasedCallback([this](uint32_t key) { released.push_back(key); });
			window.setMousePressedCallback([this](Window::Button button) { buttons.push_back(button); });
			window.setMouseReleasedCallback([this](Window::Button button) { button_releases.push_back(button); });
			window.setMouseRotatedCallback([this](Window::Axis axis, float delta) { rotations.push_back({ axis, delta }); });
			window.setMouseChangedCallback([this](int32_t x, int32_t y) { moves.push_back({ x, y }); });
			window.setFocusChangedCallback([this](bool focused) { focus.push_back(focused); });
			window.setCloseClickedCallback([this]() { closes++; });
		}
		std::vector<std::pair<uint32_t, uint32_t>> pressed;
		std::vector<uint32_t> released;
		std::vector<uint32_t> buttons;
		std::vector<uint32_t> button_releases;
		std::vector<std::pair<uint32_t, float>> rotations;
		std::vector<std::pair<int32_t, int32_t>> moves;
		std::vector<bool> focus;
		uint32_t closes = 0;
	};

	TEST(WindowX11, KeysFromXdotool) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		show(window, 100, 80);
		Recorder recorder;
		recorder.attach(window);
		ASSERT_TRUE(focus(window));
		NorvaneTest::commandOutput("timeout 10 xdotool key --delay 0 shift+1 A F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 Left Up Right Down Shift_L Control_R Super_L Escape Return 2>&1");
		const std::vector<std::pair<uint32_t, uint32_t>> expected = {
			{ Window::KeyShift, Window::KeyShift }, { '1', '!' },
			// A is typed with a shift of its own
			{ Window::KeyShift, Window::KeyShift }, { 'a', 'A' },
			{ Window::KeyF1, Window::KeyF1 }, { Window::KeyF2, Window::KeyF2 }, { Window::KeyF3, Window::KeyF3 }, { Window::KeyF4, Window::KeyF4 },
			{ Window::KeyF5, Window::KeyF5 }, { Window::KeyF6, Window::KeyF6 }, { Window::KeyF7, Window::KeyF7 }, { Window::KeyF8, Window::KeyF8 },
			{ Window::KeyF9, Window::KeyF9 }, { Window::KeyF10, Window::KeyF10 }, { Window::KeyF11, Window::KeyF11 }, { Window::KeyF12, Window::KeyF12 },
			{ Window::KeyLeft, Window::KeyLeft }, { Window::KeyUp, Window::KeyUp }, { Window::KeyRight, Window::KeyRight }, { Window::KeyDown, Window::KeyDown },
			{ Window::KeyShift, Window::KeyShift }, { Window::KeyCtrl, Window::KeyCtrl }, { Window::KeyWin, Window::KeyWin },
			{ Window::KeyEsc, Window::KeyEsc }, { Window::KeyReturn, Window::KeyReturn },
		};
		EXPECT_TRUE(pump_until([&] { return !recorder.released.empty() && recorder.released.back() == Window::KeyReturn; }));
		// xdotool presses a modifier key that is its own keysym twice
		recorder.pressed.erase(std::unique(recorder.pressed.begin(), recorder.pressed.end()), recorder.pressed.end());
		EXPECT_EQ(recorder.pressed, expected);
		ASSERT_FALSE(recorder.released.empty());
		EXPECT_EQ(recorder.released.back(), (uint32_t)Window::KeyReturn);
		pump(10);
		EXPECT_FALSE(window.getKeyboardKey(Window::KeyReturn));
	}

	TEST(WindowX11, PointerFromXdotool) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		show(window, 100, 80);
		Recorder recorder;
		recorder.attach(window);
		NorvaneTest::commandOutput("timeout 10 xdotool mousemove --sync --window " + xid_text(window) + " 10 20 2>&1");
		ASSERT_TRUE(pump_until([&] { return !recorder.moves.empty() && recorder.moves.back().first == 10; }));
		// y counts from the bottom row
		EXPECT_EQ(recorder.moves.back(), std::make_pair(10, 80 - 20 - 1));
		EXPECT_EQ(window.getMouseY(), 59);
		EXPECT_TRUE(window.isMouseInside());

		NorvaneTest::commandOutput("timeout 10 xdotool click 1 click 3 click 2 click 4 click 5 click 6 click 7 2>&1");
		EXPECT_TRUE(pump_until([&] { return recorder.rotations.size() == 4; }));
		EXPECT_EQ(recorder.buttons, (std::vector<uint32_t> { Window::ButtonLeft, Window::ButtonRight, Window::ButtonMiddle }));
		EXPECT_EQ(recorder.button_releases, recorder.buttons);
		const std::vector<std::pair<uint32_t, float>> rotations = { { Window::AxisY, 1.0f }, { Window::AxisY, -1.0f }, { Window::AxisX, 1.0f }, { Window::AxisX, -1.0f } };
		EXPECT_EQ(recorder.rotations, rotations);

		// the pointer warped from the window lands at its bottom-up position
		EXPECT_TRUE(window.setMouse(40, 30));
		std::string location = NorvaneTest::commandOutput("timeout 10 xdotool getmouselocation --shell 2>&1");
		EXPECT_NE(location.find("X=40\n"), std::string::npos) << location;
		EXPECT_NE(location.find("Y=49\n"), std::string::npos) << location;
	}

	TEST(WindowX11, InputFromXTest) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
#ifndef NORVANE_TEST_XTEST
		GTEST_SKIP() << "built without XTest";
#else
		Window window;
		show(window, 100, 80);
		Recorder recorder;
		recorder.attach(window);
		ASSERT_TRUE(focus(window));
		Peer peer;
		ASSERT_NE(peer.display, nullptr);
		KeyCode code = XKeysymToKeycode(peer.display, 'b');
		XTestFakeKeyEvent(peer.display, code, True, 0);
		XSync(peer.display, False);
		ASSERT_TRUE(pump_until([&] { return !recorder.pressed.empty(); }));
		// held until released
		pump(10);
		EXPECT_TRUE(window.getKeyboardKey('b'));
		XTestFakeKeyEvent(peer.display, code, False, 0);
		XTestFakeMotionEvent(peer.display, -1, 0, 0, 0);
		XSync(peer.display, False);
		ASSERT_TRUE(pump_until([&] { return !recorder.released.empty(); }));
		EXPECT_EQ(recorder.pressed[0], std::make_pair((uint32_t)'b', (uint32_t)'b'));
		EXPECT_FALSE(window.getKeyboardKey('b'));
#endif
	}

	// grabs are seen by other clients, whose own grabs then fail
	TEST(WindowX11, Grabs) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Peer peer;
		::Window root = DefaultRootWindow(peer.display);
		auto peer_pointer = [&] {
			int status = XGrabPointer(peer.display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
			XUngrabPointer(peer.display, CurrentTime);
			XSync(peer.display, False);
			return status;
		};
		auto peer_keyboard = [&] {
			int status = XGrabKeyboard(peer.display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
			XUngrabKeyboard(peer.display, CurrentTime);
			XSync(peer.display, False);
			return status;
		};
		Window window;
		show(window, 60, 40);
		EXPECT_TRUE(window.setMouseClipped(true));
		EXPECT_TRUE(window.isMouseClipped());
		EXPECT_EQ(peer_pointer(), AlreadyGrabbed);
		EXPECT_TRUE(window.setMouseClipped(false));
		EXPECT_EQ(peer_pointer(), GrabSuccess);
		EXPECT_TRUE(window.setMouseCursor(Window::CursorAll));
		EXPECT_TRUE(window.setMouseHidden(true));
		EXPECT_TRUE(window.setMouseCursor(Window::CursorWidth));
		EXPECT_EQ(window.getMouseCursor(), Window::CursorWidth);
		window.release();

		// a fullscreen window holds the keyboard while it is shown
		Window fullscreen;
		show(fullscreen, 60, 40, (Window::Flags)(Window::FlagFullscreen));
		EXPECT_TRUE(fullscreen.isFullscreen());
		EXPECT_EQ(peer_keyboard(), AlreadyGrabbed);
		EXPECT_TRUE(fullscreen.setHidden(true));
		EXPECT_EQ(peer_keyboard(), GrabSuccess);
	}

	TEST(WindowX11, Focus) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window first, second;
		show(first, 50, 50);
		show(second, 50, 50);
		Recorder one, two;
		one.attach(first);
		two.attach(second);
		ASSERT_TRUE(focus(first));
		ASSERT_TRUE(focus(second));
		EXPECT_FALSE(first.isFocused());
		// without a window manager the focus may start on the window below the pointer
		ASSERT_GE(one.focus.size(), 2u);
		EXPECT_EQ(std::vector<bool>(one.focus.end() - 2, one.focus.end()), (std::vector<bool> { true, false }));
		ASSERT_FALSE(two.focus.empty());
		EXPECT_TRUE(two.focus.back());
	}

	TEST(WindowX11, CloseButton) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		ASSERT_TRUE(window.create("close", Window::DefaultFlags));
		Recorder recorder;
		recorder.attach(window);
		// the window manager's message as a peer sends it
		Peer peer;
		XEvent event = {};
		event.xclient.type = ClientMessage;
		event.xclient.window = xid(window);
		event.xclient.message_type = XInternAtom(peer.display, "WM_PROTOCOLS", False);
		event.xclient.format = 32;
		event.xclient.data.l[0] = (long)XInternAtom(peer.display, "WM_DELETE_WINDOW", False);
		XSendEvent(peer.display, xid(window), False, 0, &event);
		// a message of another format is no close
		event.xclient.format = 8;
		XSendEvent(peer.display, xid(window), False, 0, &event);
		XSync(peer.display, False);
		EXPECT_TRUE(pump_until([&] { return recorder.closes > 0; }));
		pump(20);
		EXPECT_EQ(recorder.closes, 1u);
	}

	TEST(WindowX11, ClipboardToPeers) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		ASSERT_TRUE(window.create("copy", Window::DefaultFlags));
		const std::string text = "copied \xc3\xbc \xe2\x9c\x93";
		EXPECT_TRUE(window.setCopyText(text.c_str()));
		const char *commands[] = {
			"xclip -o -selection clipboard", "xclip -o -selection primary", "xclip -o -selection clipboard -target STRING",
			"xsel -o -b", "xsel -o -p",
		};
		for(const char *command : commands) {
			Child child(command);
			EXPECT_EQ(child.finish(), text) << command;
		}
		// the owner's own text needs no round trip
		EXPECT_EQ(std::string(window.getPasteText().get()), text);
		Child targets("xclip -o -selection clipboard -target TARGETS");
		EXPECT_EQ(targets.finish(), "UTF8_STRING\n");
	}

	TEST(WindowX11, ClipboardFromPeers) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		ASSERT_TRUE(window.create("paste", Window::DefaultFlags));
		Peer peer;
		Atom clipboard = XInternAtom(peer.display, "CLIPBOARD", False);
		struct Case {
			const char *command;
			const char *text;
		};
		// the primary selection comes first, the clipboard when it has no owner
		const Case cases[] = {
			{ "printf 'from xclip' | xclip -quiet -i -selection clipboard 2>/dev/null", "from xclip" },
			{ "printf 'primary \\303\\251' | xclip -quiet -i -selection primary 2>/dev/null", "primary \xc3\xa9" },
			{ "printf 'from xsel' | xsel -n -i -b", "from xsel" },
		};
		for(const Case &c : cases) {
			// nobody owns either selection between the cases
			XSetSelectionOwner(peer.display, XA_PRIMARY, 0, CurrentTime);
			XSetSelectionOwner(peer.display, clipboard, 0, CurrentTime);
			XSync(peer.display, False);
			Child child(c.command);
			ASSERT_TRUE(pump_until([&] { return XGetSelectionOwner(peer.display, XA_PRIMARY) || XGetSelectionOwner(peer.display, clipboard); })) << c.command;
			EXPECT_EQ(std::string(window.getPasteText().get()), c.text) << c.command;
			child.stop();
		}
	}

	TEST(WindowX11, ClipboardBadInput) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		NorvaneTest::LogLines log;
		Peer peer;
		Atom clipboard = XInternAtom(peer.display, "CLIPBOARD", False);
		Window window;
		ASSERT_TRUE(window.create("bad input", Window::DefaultFlags));

		// a requestor that is gone before the answer
		EXPECT_TRUE(window.setCopyText("text"));
		XSync(window_display(), False);
		::Window requestor = XCreateSimpleWindow(peer.display, DefaultRootWindow(peer.display), 0, 0, 1, 1, 0, 0, 0);
		XConvertSelection(peer.display, clipboard, XInternAtom(peer.display, "UTF8_STRING", False), XInternAtom(peer.display, "DATA", False), requestor, CurrentTime);
		XDestroyWindow(peer.display, requestor);
		XSync(peer.display, False);
		pump(50);
		EXPECT_TRUE(window.setTitle("still here"));

		// 16 MB does not fit one request: the peer gets no text, and we go on
		std::string large(16 << 20, 'x');
		EXPECT_TRUE(window.setCopyText(large.c_str()));
		Child reader("xclip -o -selection clipboard 2>/dev/null | wc -c");
		EXPECT_EQ(reader.finish(), "0\n");

		// a peer's 16 MB comes in increments, which are no text here
		XSetSelectionOwner(peer.display, XA_PRIMARY, 0, CurrentTime);
		XSetSelectionOwner(peer.display, clipboard, 0, CurrentTime);
		XSync(peer.display, False);
		EXPECT_TRUE(window.setCopyText("kept"));
		XSetSelectionOwner(peer.display, XA_PRIMARY, 0, CurrentTime);
		XSetSelectionOwner(peer.display, clipboard, 0, CurrentTime);
		XSync(peer.display, False);
		Child writer("head -c 16777216 /dev/zero | tr '\\0' y | xclip -quiet -i -selection clipboard 2>/dev/null");
		ASSERT_TRUE(pump_until([&] { return XGetSelectionOwner(peer.display, clipboard) != 0; }, 10000));
		EXPECT_STREQ(window.getPasteText().get(), "kept");
		writer.stop();

		// an owner destroyed with its selection leaves nothing to read
		{
			Window owner;
			ASSERT_TRUE(owner.create("owner", Window::DefaultFlags));
			EXPECT_TRUE(owner.setCopyText("gone"));
		}
		Child gone("xclip -o -selection clipboard 2>/dev/null");
		EXPECT_EQ(gone.finish(), "");
		EXPECT_EQ(log.text(), "");
	}

	/// Events queued at the front of the window's display, in order.
	void queue(std::vector<XEvent> events) {
		for(auto it = events.rbegin(); it != events.rend(); ++it) XPutBackEvent(window_display(), &*it);
	}
	XEvent button_event(const Window &window, int type, uint32_t button, Time time, int x, int y) {
		XEvent event = {};
		event.xbutton.type = type;
		event.xbutton.display = window_display();
		event.xbutton.window = xid(window);
		event.xbutton.button = button;
		event.xbutton.time = time;
		event.xbutton.x = x;
		event.xbutton.y = y;
		return event;
	}
	XEvent key_event(const Window &window, int type, KeySym keysym, Time time) {
		XEvent event = {};
		event.xkey.type = type;
		event.xkey.display = window_display();
		event.xkey.window = xid(window);
		event.xkey.root = DefaultRootWindow(window_display());
		event.xkey.keycode = XKeysymToKeycode(window_display(), keysym);
		event.xkey.time = time;
		event.xkey.same_screen = True;
		return event;
	}

	TEST(WindowX11, QueuedClicks) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		ASSERT_TRUE(window.create("clicks", Window::DefaultFlags));
		struct Click {
			Time time;
			int x;
			int y;
		};
		struct Case {
			const char *name;
			std::vector<Click> clicks;
			std::vector<uint32_t> buttons;
		};
		const Case cases[] = {
			{ "300 ms and 3 px, then a third", { { 1000, 10, 10 }, { 1300, 13, 13 }, { 1400, 13, 13 } }, { Window::ButtonLeft, Window::ButtonLeft2, Window::ButtonLeft } },
			{ "401 ms", { { 5000, 10, 10 }, { 5401, 10, 10 } }, { Window::ButtonLeft, Window::ButtonLeft } },
			{ "5 px", { { 9000, 10, 10 }, { 9100, 10, 15 } }, { Window::ButtonLeft, Window::ButtonLeft } },
		};
		for(const Case &c : cases) {
			Recorder recorder;
			recorder.attach(window);
			// one click per update: the release marks the button up to the next one
			for(const Click &click : c.clicks) {
				queue({ button_event(window, ButtonPress, 1, click.time, click.x, click.y), button_event(window, ButtonRelease, 1, click.time + 50, click.x, click.y) });
				Window::update(false);
			}
			EXPECT_EQ(recorder.buttons, c.buttons) << c.name;
			EXPECT_EQ(recorder.button_releases, c.buttons) << c.name;
			Window::update(false);
			EXPECT_EQ(window.getMouseButtons(), Window::ButtonNone) << c.name;
		}
	}

	TEST(WindowX11, QueuedKeys) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		ASSERT_TRUE(window.create("keys", Window::DefaultFlags));
		Recorder recorder;
		recorder.attach(window);

		// auto-repeat: a release and a press of the same time keep the key down across updates
		queue({ key_event(window, KeyPress, 'g', 100) });
		Window::update(false);
		for(Time time = 200; time < 500; time += 100) {
			queue({ key_event(window, KeyRelease, 'g', time), key_event(window, KeyPress, 'g', time) });
			Window::update(false);
			EXPECT_TRUE(window.getKeyboardKey('g')) << time;
		}
		EXPECT_EQ(recorder.pressed.size(), 4u);
		EXPECT_EQ(recorder.released.size(), 3u);
		// a release of another time is a real one
		queue({ key_event(window, KeyRelease, 'g', 600), key_event(window, KeyPress, 'h', 600) });
		Window::update(false);
		EXPECT_FALSE(window.getKeyboardKey('g'));
		EXPECT_TRUE(window.getKeyboardKey('h'));
		// the text of a key comes from the input method: shift gives the upper case
		XEvent upper = key_event(window, KeyPress, 'h', 650);
		upper.xkey.state = ShiftMask;
		queue({ upper });
		Window::update(false);
		EXPECT_EQ(recorder.pressed.back(), std::make_pair((uint32_t)'h', (uint32_t)'H'));

		// a press and a release within one update read released in it
		queue({ key_event(window, KeyPress, 'j', 700), key_event(window, KeyRelease, 'j', 710) });
		Window::update(false);
		EXPECT_FALSE(window.getKeyboardKey('j'));

		// focus lost: the held keys are released through the callback
		recorder.released.clear();
		XEvent focus_out = {};
		focus_out.xfocus.type = FocusOut;
		focus_out.xfocus.display = window_display();
		focus_out.xfocus.window = xid(window);
		queue({ key_event(window, KeyPress, XK_Shift_L, 800), key_event(window, KeyPress, 'k', 810), focus_out });
		Window::update(false);
		EXPECT_EQ(recorder.released, (std::vector<uint32_t> { 'h', 'k', Window::KeyShift }));
		EXPECT_FALSE(window.getKeyboardKey('k'));
		EXPECT_FALSE(window.isFocused());
		ASSERT_FALSE(recorder.focus.empty());
		EXPECT_FALSE(recorder.focus.back());
	}

	// a window deleted by its own callback is not touched afterwards
	TEST(WindowX11, CallbackDeletesWindow) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window *window = new Window();
		ASSERT_TRUE(window->create("deleted", Window::DefaultFlags));
		Window *other = new Window();
		ASSERT_TRUE(other->create("deleted too", Window::DefaultFlags));
		// the callable goes with the window: deleting is the last thing it does
		window->setKeyboardReleasedCallback([&](uint32_t) {
			Window *doomed = window;
			window = nullptr;
			delete doomed;
		});
		other->setSizeChangedCallback([&](uint32_t, uint32_t) {
			Window *doomed = other;
			other = nullptr;
			delete doomed;
		});
		XEvent focus_out = {};
		focus_out.xfocus.type = FocusOut;
		focus_out.xfocus.display = window_display();
		focus_out.xfocus.window = xid(*window);
		queue({ key_event(*window, KeyPress, 'a', 10), key_event(*window, KeyPress, 'b', 11), focus_out });
		other->setSize(300, 200);
		Window::update(false);
		EXPECT_EQ(window, nullptr);
		// the size change reaches the callback only once the notification has arrived
		EXPECT_TRUE(pump_until([&] { return other == nullptr; }));
		EXPECT_EQ(Window::getNumWindows(), 0u);
	}

	TEST(WindowX11, Pacing) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		Window window;
		ASSERT_TRUE(window.create("pacing", (Window::Flags)(Window::DefaultFlags | Window::FlagVerticalSync)));
		const struct {
			uint32_t rate;
			uint32_t frames;
		} rates[] = { { 60, 30 }, { 144, 40 } };
		for(const auto &r : rates) {
			window.setRefreshRate(r.rate);
			Window::update(false);
			Window::update(false);
			const double period = 1000.0 / r.rate;
			std::vector<double> intervals;
			auto last = std::chrono::steady_clock::now();
			for(uint32_t i = 0; i < r.frames; i++) {
				Window::update(false);
				auto now = std::chrono::steady_clock::now();
				intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
				last = now;
			}
			// the targets are at least one period apart: a late frame shortens the
			// next interval, never the sum (less the lateness of the first return)
			double total = 0.0;
			uint32_t histogram[8] = {};
			for(double interval : intervals) {
				total += interval;
				double error = interval - period;
				histogram[std::clamp((int)(error / 0.25) + 4, 0, 7)]++;
			}
			EXPECT_GE(total, period * (r.frames - 1)) << r.rate;
			printf("pacing %u Hz: mean %.3f ms; error in 0.25 ms steps from < -0.75 to >= 0.75:", r.rate, total / r.frames);
			for(uint32_t count : histogram) printf(" %u", count);
			printf("\n");
		}
		// a refresh rate of 0 does not pace
		window.setRefreshRate(0);
		auto start = std::chrono::steady_clock::now();
		for(uint32_t i = 0; i < 20; i++) Window::update(false);
		double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
		EXPECT_LT(elapsed, 100.0);
	}

	// every peer command is bounded: a peer that waits for an event that never
	// comes (xdotool --sync) must not hang the suite

	/// Runs one test of this binary in a child process with the environment
	/// changes given; true when it passed.
	bool run_child(const char *test, const std::string &environment, std::string &output) {
		int status = 0;
		output = NorvaneTest::commandOutput("timeout 120 env " + environment + " NORVANE_WINDOW_CHILD=1 /proc/" + std::to_string(getpid()) +
			"/exe --gtest_filter=" + test + " --gtest_also_run_disabled_tests 2>&1", &status);
		return (status == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos);
	}

	TEST(WindowX11, ProcessWithoutDisplay) {
		// a foreign binary cannot be started again by its path without binfmt
		if(getenv("NORVANE_TEST_EMULATED")) GTEST_SKIP() << "the binary cannot be started again under the emulator";
		std::string output;
		EXPECT_TRUE(run_child("WindowChild.DISABLED_NoDisplay", "-u DISPLAY", output)) << output;
	}

	TEST(WindowX11, InputMethodLocales) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		for(const char *locale : { "C", "C.UTF-8" }) {
			std::string output;
			EXPECT_TRUE(run_child("WindowChild.DISABLED_Locale", std::string("NORVANE_WINDOW_LOCALE=") + locale, output)) << locale << "\n" << output;
		}
	}

	// the child processes of the two tests above
	TEST(WindowChild, DISABLED_NoDisplay) {
		if(!getenv("NORVANE_WINDOW_CHILD")) GTEST_SKIP();
		NorvaneTest::LogLines log;
		Window window;
		EXPECT_EQ(log.text(), "Window::Window(): can't open display\n");
		EXPECT_EQ(Window::getDisplay(), nullptr);
		EXPECT_FALSE(window.create("title", Window::DefaultFlags));
		EXPECT_FALSE(window.isCreated());
		// setters store without a window
		EXPECT_TRUE(window.setGeometry(1, 2, 30, 40));
		EXPECT_TRUE(window.setCopyText("text"));
		EXPECT_TRUE(window.setHidden(false));
		EXPECT_STREQ(window.getTitle().get(), "title");
		EXPECT_EQ(window.getWidth(), 30u);
		EXPECT_STREQ(window.getPasteText().get(), "text");
		EXPECT_TRUE(Window::update(false));
		// every later window tries again
		Window second;
		EXPECT_EQ(log.lines.size(), 2u);
	}

	TEST(WindowChild, DISABLED_Locale) {
		if(!getenv("NORVANE_WINDOW_CHILD")) GTEST_SKIP();
		ASSERT_NE(setlocale(LC_ALL, getenv("NORVANE_WINDOW_LOCALE")), nullptr);
		NorvaneTest::LogLines log;
		Window window;
		EXPECT_TRUE(window.create("locale", Window::DefaultFlags));
		EXPECT_EQ(log.text(), "");
	}

	// last: the window manager stays on the display until the test ends
	TEST(WindowX11, ReparentingWindowManager) {
		WINDOW_SKIP_WITHOUT_DISPLAY();
		if(NorvaneTest::commandOutput("command -v openbox").empty()) GTEST_SKIP() << "no openbox";
		Peer peer;
		Atom check = XInternAtom(peer.display, "_NET_SUPPORTING_WM_CHECK", False);
		Child manager("exec openbox --sm-disable --config-file /dev/null 2>/dev/null");
		auto managed = [&] {
			Atom type = 0;
			int format = 0;
			unsigned long items = 0, after = 0;
			unsigned char *data = nullptr;
			XGetWindowProperty(peer.display, DefaultRootWindow(peer.display), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data);
			if(data) XFree(data);
			return (items == 1);
		};
		ASSERT_TRUE(pump_until(managed, 10000));
		{
			Window window;
			window.setGeometry(100, 120, 200, 150);
			ASSERT_TRUE(window.create("managed", Window::DefaultFlags));
			ASSERT_TRUE(window.setHidden(false));
			// the frame puts the client area below its title bar
			EXPECT_TRUE(pump_until([&] { return window.getPositionY(true) < window.getPositionY(); }, 5000));
			EXPECT_LE(window.getPositionX(true), window.getPositionX());
			EXPECT_EQ(window.getWidth(), 200u);
			EXPECT_EQ(window.getHeight(), 150u);
		}
		manager.stop();
		// the display settles without the manager
		pump(50);
	}

} // namespace
