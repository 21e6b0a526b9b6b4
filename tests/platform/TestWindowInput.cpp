// The input rules of the windows on plain data (key translation, double
// clicks, auto-repeat, focus, selection data) and the window state that
// needs no display: a window over a surface only carries state.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/PelkSurface.h>
#include <platform/PelkWindow.h>
#include <platform/PelkWindowInput.h>

namespace {

	using Pelk::Window;
	namespace Input = Pelk::WindowInput;

	// Checks translateKey() in two passes: a table of exact pairs, then a sweep that only checks
	// the range of the result.
	TEST(WindowInput, KeyTranslation) {
		struct Case {
			// Kept at 64 bits so that a case can carry bits above the low word: 0x100000061 must
			// not be cut down to 0x61 and read as 'a'.
			uint64_t keysym;
			uint32_t key;
		};
		// Where a shifted character is folded, its partner is the one on a US keyboard, such as
		// '^' to '6' and '"' to '\''.
		const Case cases[] = {
			// printable keys are their unshifted lower-case characters
			{ 'a', 'a' }, { 'A', 'a' }, { 'Z', 'z' }, { '1', '1' }, { ' ', ' ' }, { '\'', '\'' }, { '`', '`' },
			{ '!', '1' }, { '"', '\'' }, { '@', '2' }, { '^', '6' }, { '_', '-' }, { '+', '=' }, { ':', ';' },
			{ '>', '.' }, { '?', '/' }, { '{', '[' }, { '|', '\\' }, { '}', ']' }, { '(', '9' }, { ')', '0' },
			// unlike its partner '>', '<' stays, and so does '~'
			{ '<', '<' }, { '~', '~' }, { 127, 127 }, { 0, 0 }, { 13, 13 },
			// named keysyms
			{ 0xff08, Window::KeyBackspace }, { 0xff09, Window::KeyTab }, { 0xff0d, Window::KeyReturn }, { 0xff1b, Window::KeyEsc },
			{ 0xff13, Window::KeyPause }, { 0xff14, Window::KeyScroll }, { 0xff7f, Window::KeyNum }, { 0xffe5, Window::KeyCaps },
			{ 0xff50, Window::KeyHome }, { 0xff57, Window::KeyEnd }, { 0xff55, Window::KeyPrior }, { 0xff56, Window::KeyNext },
			{ 0xff51, Window::KeyLeft }, { 0xff52, Window::KeyUp }, { 0xff53, Window::KeyRight }, { 0xff54, Window::KeyDown },
			{ 0xff63, Window::KeyInsert }, { 0xffff, Window::KeyDelete }, { 0xff67, Window::KeyMenu },
			{ 0xffe1, Window::KeyShift }, { 0xffe2, Window::KeyShift }, { 0xffe3, Window::KeyCtrl }, { 0xffe4, Window::KeyCtrl },
			{ 0xffe9, Window::KeyAlt }, { 0xffea, Window::KeyAlt }, { 0xffeb, Window::KeyWin }, { 0xffec, Window::KeyWin },
			{ 0xffbe, Window::KeyF1 }, { 0xffc3, Window::KeyF6 }, { 0xffc9, Window::KeyF12 },
			// F13, Meta_L, keypad Enter, a Latin-1 letter, Unicode keysyms and the top word: no key
			{ 0xffca, Window::KeyNone }, { 0xffe7, Window::KeyNone }, { 0xff8d, Window::KeyNone }, { 0xe9, Window::KeyNone },
			{ 0x10000e9, Window::KeyNone }, { 0x100000061ull, Window::KeyNone }, { '$' + 0x100000000ull, Window::KeyNone },
		};
		for(const Case &c : cases) {
			EXPECT_EQ(Input::translateKey(c.keysym), c.key) << std::hex << c.keysym;
		}
		// every result is a key code the keyboard array holds
		for(uint64_t keysym = 0; keysym < 0x10000; keysym++) ASSERT_LT(Input::translateKey(keysym), (uint32_t)Window::NumKeys) << keysym;
	}

	// One step of a click sequence: the arguments of press_button() and, in button, the result
	// expected from it.
	struct Press {
		uint32_t index;
		uint64_t time;
		int32_t x;
		int32_t y;
		Window::Button button;
	};

	TEST(WindowInput, DoubleClicks) {
		struct Case {
			const char *name;
			std::vector<Press> presses;
		};
		// Both limits are inclusive, and the distance is taken per axis: (-4, 4) is over 5 px away
		// in a straight line and still pairs. From 0xffffff00 to 0x10 is 0x110, or 272 ms, in
		// 32-bit arithmetic, so it pairs; 1000 to 900 wraps to a huge span and does not. The far
		// coordinates differ by 2^32 - 1, which as a wrapped 32-bit difference would be -1 and
		// look close.
		const Case cases[] = {
			{ "300 ms, 3 px, then a third press", { { 1, 1000, 10, 10, Window::ButtonLeft }, { 1, 1300, 13, 7, Window::ButtonLeft2 }, { 1, 1400, 13, 7, Window::ButtonLeft } } },
			{ "400 ms and 4 px are still a double click", { { 3, 5000, 0, 0, Window::ButtonRight }, { 3, 5400, -4, 4, Window::ButtonRight2 } } },
			{ "401 ms", { { 1, 1000, 10, 10, Window::ButtonLeft }, { 1, 1401, 10, 10, Window::ButtonLeft } } },
			{ "5 px", { { 1, 1000, 10, 10, Window::ButtonLeft }, { 1, 1100, 15, 10, Window::ButtonLeft } } },
			{ "another button between", { { 2, 10, 0, 0, Window::ButtonMiddle }, { 1, 20, 0, 0, Window::ButtonLeft }, { 2, 30, 0, 0, Window::ButtonMiddle } } },
			// the third press after a double click pairs with the fourth
			{ "four presses", { { 2, 100, 5, 5, Window::ButtonMiddle }, { 2, 200, 5, 5, Window::ButtonMiddle2 }, { 2, 300, 5, 5, Window::ButtonMiddle }, { 2, 400, 5, 5, Window::ButtonMiddle2 } } },
			// X times are 32-bit and wrap; an earlier time is no double click
			{ "time wraps", { { 1, 0xffffff00u, 0, 0, Window::ButtonLeft }, { 1, 0x10, 0, 0, Window::ButtonLeft2 } } },
			{ "time goes back", { { 1, 1000, 0, 0, Window::ButtonLeft }, { 1, 900, 0, 0, Window::ButtonLeft } } },
			{ "far coordinates", { { 1, 10, INT32_MIN, INT32_MAX, Window::ButtonLeft }, { 1, 20, INT32_MAX, INT32_MIN, Window::ButtonLeft } } },
			{ "first press at time 0", { { 1, 0, 0, 0, Window::ButtonLeft }, { 1, 100, 0, 0, Window::ButtonLeft2 } } },
			{ "other buttons", { { 4, 10, 0, 0, Window::ButtonNone }, { 8, 20, 0, 0, Window::ButtonNone }, { 0, 30, 0, 0, Window::ButtonNone } } },
		};
		for(const Case &c : cases) {
			// A fresh state for each case, since the last press is remembered and could pair with
			// the first press of the next case.
			Input::State state;
			uint32_t pressed = 0;
			for(const Press &press : c.presses) {
				EXPECT_EQ(state.press_button(press.index, press.time, press.x, press.y), press.button) << c.name << " at " << press.time;
				pressed |= press.button;
			}
			// With no release and no update in between, the bits only add up: a double click
			// leaves both the single and the double bit set, and a later press removes neither.
			EXPECT_EQ(state.mouse_buttons, pressed) << c.name;
		}
	}

	// A release works in two steps: release_button() names the button at once, but its bit leaves
	// mouse_buttons only in the next start_update(). A press and release within one update
	// therefore can still be seen by a reader of the mask.
	TEST(WindowInput, ButtonReleases) {
		Input::State state;
		state.press_button(1, 100, 0, 0);
		state.press_button(1, 200, 0, 0);
		EXPECT_EQ(state.mouse_buttons, (uint32_t)(Window::ButtonLeft | Window::ButtonLeft2));
		// the release of a double click names its second press, once
		EXPECT_EQ(state.release_button(1), Window::ButtonLeft2);
		// The single bit is still set here, yet a second release in the same update does not fall
		// through to it.
		EXPECT_EQ(state.release_button(1), Window::ButtonNone);
		// pressed until the next update
		EXPECT_EQ(state.mouse_buttons, (uint32_t)(Window::ButtonLeft | Window::ButtonLeft2));
		state.start_update();
		EXPECT_EQ(state.mouse_buttons, (uint32_t)Window::ButtonLeft);
		// After the update only the single bit is left, so the same call now names ButtonLeft.
		EXPECT_EQ(state.release_button(1), Window::ButtonLeft);
		// Button 3 was not pressed and 9 is no known button; both give ButtonNone and leave the
		// mask alone.
		EXPECT_EQ(state.release_button(3), Window::ButtonNone);
		EXPECT_EQ(state.release_button(9), Window::ButtonNone);
		state.start_update();
		EXPECT_EQ(state.mouse_buttons, 0u);
		EXPECT_EQ(Input::releasedButton(3, Window::ButtonRight2), Window::ButtonRight2);
		// The double bit of another button does not count: index 3 looks for ButtonRight2, finds
		// only ButtonLeft2 and falls back to the single button.
		EXPECT_EQ(Input::releasedButton(3, Window::ButtonLeft2), Window::ButtonRight);
	}

	TEST(WindowInput, Wheel) {
		Input::State state;
		const struct {
			uint32_t index;
			Window::Axis axis;
			float delta;
		} cases[] = { { 4, Window::AxisY, 1.0f }, { 5, Window::AxisY, -1.0f }, { 6, Window::AxisX, 1.0f }, { 7, Window::AxisX, -1.0f } };
		for(const auto &c : cases) {
			// Starts at an axis that no case expects, so a rotate() that returns true without
			// writing its outputs fails the checks below.
			Window::Axis axis = Window::AxisW;
			float delta = 0.0f;
			ASSERT_TRUE(state.rotate(c.index, axis, delta));
			EXPECT_EQ(axis, c.axis);
			EXPECT_EQ(delta, c.delta);
		}
		Window::Axis axis = Window::AxisW;
		float delta = 0.0f;
		// 3 and 8 are the neighbours of the wheel range 4 to 7, which pins both of its ends.
		EXPECT_FALSE(state.rotate(3, axis, delta));
		EXPECT_FALSE(state.rotate(8, axis, delta));
		state.rotate(4, axis, delta);
		state.rotate(4, axis, delta);
		// The axis sums up the steps of one update. The loop above already added +1 and -1 to each
		// axis, which cancel out, so the two further steps of index 4 give 2.
		EXPECT_EQ(state.mouse_axes[Window::AxisY], 2.0f);
		EXPECT_EQ(state.mouse_axes[Window::AxisX], 0.0f);
		state.start_update();
		EXPECT_EQ(state.mouse_axes[Window::AxisY], 0.0f);
	}

	TEST(WindowInput, KeysAcrossUpdates) {
		Input::State state;
		// a press and its release in one update read released at once
		state.press_key('a', false);
		// With false as the second argument the read leaves the key as it is; true, used further
		// down, also clears it.
		EXPECT_TRUE(state.getKeyboardKey('a', false));
		state.release_key('a');
		EXPECT_FALSE(state.getKeyboardKey('a', false));
		state.start_update();
		EXPECT_FALSE(state.getKeyboardKey('a', false));

		// auto-repeat: each repeat is a release and a press of the same time; the key stays down
		state.press_key(Window::KeyShift, false);
		for(uint32_t i = 0; i < 3; i++) {
			state.start_update();
			state.release_key(Window::KeyShift);
			// The key was released just before, so this press has to withdraw that pending
			// release; otherwise the next start_update() would drop a key that is still held.
			state.press_key(Window::KeyShift, Input::isAutoRepeat(true, 100 + i, 50, 100 + i, 50));
			EXPECT_TRUE(state.getKeyboardKey(Window::KeyShift, false)) << i;
		}
		state.start_update();
		EXPECT_TRUE(state.getKeyboardKey(Window::KeyShift, false));
		// Returns the old state and clears it, which is why the same query right after it reads
		// false.
		EXPECT_TRUE(state.getKeyboardKey(Window::KeyShift, true));
		EXPECT_FALSE(state.getKeyboardKey(Window::KeyShift, false));

		// A repeat needs a following event, the same time and the same keycode; the three calls
		// after this one break one condition each.
		EXPECT_TRUE(Input::isAutoRepeat(true, 7, 38, 7, 38));
		EXPECT_FALSE(Input::isAutoRepeat(false, 7, 38, 7, 38));
		EXPECT_FALSE(Input::isAutoRepeat(true, 7, 38, 8, 38));
		EXPECT_FALSE(Input::isAutoRepeat(true, 7, 38, 7, 39));

		// releases without presses keep the list within the key codes
		for(uint32_t i = 0; i < 10000; i++) state.release_key(i % Window::NumKeys);
		// Each code is listed once however often it is released, so 10000 releases fill the list
		// to NumKeys entries and no further.
		EXPECT_EQ(state.released_keys.size(), (uint32_t)Window::NumKeys);
		// NumKeys is the first value past the valid codes and is ignored.
		state.release_key(Window::NumKeys);
		EXPECT_EQ(state.released_keys.size(), (uint32_t)Window::NumKeys);
		state.start_update();
		EXPECT_EQ(state.released_keys.size(), 0u);
	}

	// Losing focus must release whatever is held, because the real releases may go to another
	// window. Keys are reported through the callback, while the mouse buttons are dropped at once,
	// without waiting for start_update().
	TEST(WindowInput, Focus) {
		Input::State state;
		state.press_key('q', false);
		state.press_key(Window::KeyCtrl, false);
		state.press_button(1, 10, 0, 0);
		std::vector<uint32_t> released;
		EXPECT_TRUE(state.focus_out([&](uint32_t key) {
			released.push_back(key);
			return true;
		}));
		EXPECT_EQ(released, (std::vector<uint32_t> { 'q', Window::KeyCtrl }));
		EXPECT_FALSE(state.focused);
		EXPECT_EQ(state.mouse_buttons, 0u);
		EXPECT_FALSE(state.getKeyboardKey('q', false));

		// the keys held when focus returns come from the keymap notification
		state.focus_in();
		EXPECT_TRUE(state.focused);
		std::vector<uint32_t> pressed;
		// The repeated 'w' stands for a key that is already down and 0 for no key; neither may
		// reach the callback. The casts give the braced list a single element type.
		for(uint32_t key : { (uint32_t)'w', (uint32_t)'w', 0u, (uint32_t)Window::KeyAlt }) {
			state.press_keymap(key, [&](uint32_t k) {
				pressed.push_back(k);
				return true;
			});
		}
		EXPECT_EQ(pressed, (std::vector<uint32_t> { 'w', Window::KeyAlt }));
		EXPECT_TRUE(state.getKeyboardKey('w', false));
	}

	// selectionText() takes only 8-bit data of the two text types with a non-zero count. On
	// refusal it returns false and leaves the target string untouched.
	TEST(WindowInput, SelectionText) {
		struct Case {
			const char *name;
			Input::SelectionType type;
			int32_t format;
			std::string data;
			// Counted in units of format, not in characters: the accented letter is two bytes, so
			// that text has 5 items, while 8 bytes of format 32 are 2 items.
			size_t items;
			bool taken;
		};
		const Case cases[] = {
			{ "UTF8_STRING", Input::SelectionUtf8, 8, "caf\xc3\xa9", 5, true },
			{ "STRING", Input::SelectionString, 8, "plain", 5, true },
			// the count the server returned, not the terminator
			{ "embedded zero", Input::SelectionUtf8, 8, std::string("a\0b", 3), 3, true },
			{ "shorter count", Input::SelectionUtf8, 8, "abcdef", 2, true },
			{ "format 32", Input::SelectionUtf8, 32, "abcdefgh", 2, false },
			{ "format 16", Input::SelectionString, 16, "abcd", 2, false },
			{ "other type", Input::SelectionOther, 8, "INCR", 4, false },
			{ "empty", Input::SelectionUtf8, 8, "", 0, false },
		};
		for(const Case &c : cases) {
			// Preset so that a refused selection can be told from one that emptied the string.
			Pelk::String text("before");
			EXPECT_EQ(Input::selectionText(text, c.type, c.format, c.data.data(), c.items), c.taken) << c.name;
			std::string expected = (c.taken) ? c.data.substr(0, c.items) : "before";
			// Built with an explicit size, since a plain C string would end at the embedded zero
			// and hide a lost tail.
			EXPECT_EQ(std::string(text.get(), text.size()), expected) << c.name;
		}
		Pelk::String text("kept");
		// A null pointer is refused even when the count claims that there is data.
		EXPECT_FALSE(Input::selectionText(text, Input::SelectionUtf8, 8, nullptr, 4));
		EXPECT_STREQ(text.get(), "kept");
	}

	TEST(WindowInputDeathTest, KeyRange) {
#ifdef NDEBUG
		GTEST_SKIP() << "invariant checks of the debug build";
#else
		Pelk::Surface surface;
		Window window(0, &surface);
		// The statement runs in a child process, so the window here stays usable for the next
		// check. The message is matched as a regular expression, hence the escaped parentheses.
		EXPECT_DEATH(window.setKeyboardKey(Window::NumKeys, true), "Window::setKeyboardKey\\(\\): invalid key");
		EXPECT_DEATH(window.getKeyboardKey(1000), "Window::getKeyboardKey\\(\\): invalid key");
		// No touch was added, so even index 0 is out of range.
		EXPECT_DEATH(window.getTouchX(0), "Window::getTouchX\\(\\): invalid touch");
#endif
	}

	// a window over a surface has no X window: everything is state
	TEST(WindowState, OverSurface) {
		// Declared before the window that points to it, so it is destroyed after the window.
		Pelk::Surface surface(3);
		Window window(7, &surface);
		EXPECT_TRUE(window.isCreated());
		EXPECT_EQ(window.getPlatform(), Pelk::PlatformBase::PlatformUnknown);
		EXPECT_EQ(window.getSurface(), &surface);
		EXPECT_EQ(window.getIndex(), 7u);
		// Clearing and fullscreen need a real window and report failure here, unlike the setters
		// below, which succeed by storing their value.
		EXPECT_FALSE(window.clear(Pelk::Color(1.0f)));
		EXPECT_FALSE(window.setFullscreen(true));
		EXPECT_TRUE(window.isHidden());

		// setters store
		EXPECT_TRUE(window.setTitle("title"));
		EXPECT_TRUE(window.setGeometry(10, 20, 300, 200));
		EXPECT_TRUE(window.setHidden(false));
		EXPECT_STREQ(window.getTitle().get(), "title");
		EXPECT_EQ(window.getPositionX(), 10);
		EXPECT_EQ(window.getPositionY(true), 20);
		EXPECT_EQ(window.getWidth(), 300u);
		EXPECT_FALSE(window.isHidden());

		// the pointer keeps its place on the screen while the window moves
		window.setMouse(50, 60);
		// The window moves by (5, 10). Mouse x drops from 50 to 45, but mouse y grows from 60 to
		// 70: it counts upwards from the bottom edge, while the window position counts downwards.
		window.setPosition(15, 30);
		EXPECT_EQ(window.getMouseX(), 45);
		EXPECT_EQ(window.getMouseY(), 70);
		EXPECT_TRUE(window.isMouseInside());
		// x equals the width of 300, one past the last column, 299.
		window.setMouse(300, 0);
		EXPECT_FALSE(window.isMouseInside());
	}

	TEST(WindowState, FlagsAndFormats) {
		Pelk::Surface surface;
		Window window(0, &surface);
		struct Case {
			uint32_t flags;
			uint32_t samples;
			Pelk::Format color;
		};
		// When flags compete, one wins: the lowest sample count (4 over 8, 2 over 8), and either
		// of the other two colour formats over RGBAf16. With no flag set the result is one sample
		// and RGBAu8n.
		const Case cases[] = {
			{ Window::FlagNone, 1, Pelk::FormatRGBAu8n },
			{ Window::FlagMultisample4 | Window::FlagMultisample8, 4, Pelk::FormatRGBAu8n },
			{ Window::FlagMultisample8 | Window::FlagColorRGBAf16, 8, Pelk::FormatRGBAf16 },
			{ Window::FlagMultisample2 | Window::FlagMultisample8 | Window::FlagColorRGBu10Au2n | Window::FlagColorRGBAf16, 2, Pelk::FormatRGBu10Au2n },
			{ Window::FlagColorRGBAu8ns | Window::FlagColorRGBAf16, 1, Pelk::FormatRGBAu8ns },
		};
		for(const Case &c : cases) {
			// Replaces the whole set, so one window serves all cases: the third gives 8 samples
			// although the second had set the flag for 4.
			window.setFlags((Window::Flags)c.flags);
			EXPECT_EQ(window.getMultisample(), c.samples) << c.flags;
			EXPECT_EQ(window.hasMultisample(), c.samples > 1) << c.flags;
			EXPECT_EQ(window.getColorFormat(), c.color) << c.flags;
		}
		EXPECT_EQ(window.getDepthFormat(), Pelk::FormatDu24Su8);
		window.setFlags(Window::DefaultFlags);
		// Pins the number itself, 32 + 16 + 8 + 2 + 1, so a change to the default set or to the
		// value of one of its flags shows up here.
		EXPECT_EQ((uint32_t)Window::DefaultFlags, 59u);
		// hasFlag() is true if any of the given bits is set, hasFlags() only if all are. The
		// defaults have FlagTitle and FlagClose but not FlagFrame.
		EXPECT_TRUE(window.hasFlag((Window::Flags)(Window::FlagTitle | Window::FlagFrame)));
		EXPECT_FALSE(window.hasFlags((Window::Flags)(Window::FlagTitle | Window::FlagFrame)));
		EXPECT_TRUE(window.hasFlags((Window::Flags)(Window::FlagTitle | Window::FlagClose)));
	}

	TEST(WindowState, Touches) {
		Pelk::Surface surface;
		Window window(0, &surface);
		// Maxu32 means no touch: here because the list is empty, further down because it is full.
		EXPECT_EQ(window.findTouch(0, 0), Pelk::Maxu32);
		for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(window.addTouch((int32_t)i * 10, -(int32_t)i), i);
		EXPECT_EQ(window.addTouch(1, 1), Pelk::Maxu32);
		EXPECT_EQ(window.getNumTouches(), 16u);
		EXPECT_EQ(window.getTouchX(15), 150);
		EXPECT_EQ(window.getTouchY(15), -15);
		// findTouch() returns the nearest touch. Touch 4 at (40, -4) has a squared distance of 16
		// + 16 = 32, touch 5 at (50, -5) one of 36 + 25 = 61.
		EXPECT_EQ(window.findTouch(44, 0), 4u);
		EXPECT_EQ(window.findTouch(INT32_MAX, INT32_MIN), 15u);
		window.clearTouches();
		EXPECT_EQ(window.getNumTouches(), 0u);
		// ties go to the first
		window.addTouch(0, 0);
		window.addTouch(10, 0);
		EXPECT_EQ(window.findTouch(5, 0), 0u);
		window.addTouch(INT32_MIN, INT32_MIN);
		// The third touch is 2^32 - 1 away on each axis, so its squared distance overflows 64 bits
		// and a wrapped 32-bit difference would make it the nearest. Touch 1 beats touch 0 by only
		// 10 px, a gap that single precision would lose.
		EXPECT_EQ(window.findTouch(INT32_MAX, INT32_MAX), 1u);
	}

	TEST(WindowState, ButtonsAxesAndRun) {
		Pelk::Surface surface;
		Window window(0, &surface);
		window.setMouseButtons((Window::Button)(Window::ButtonLeft | Window::ButtonRight));
		// Passing true clears just the button that was asked for, so ButtonLeft is still there
		// when the whole mask is taken below.
		EXPECT_TRUE(window.getMouseButton(Window::ButtonRight, true));
		EXPECT_FALSE(window.getMouseButton(Window::ButtonRight));
		window.setMouseButton(Window::ButtonMiddle, true);
		// Returns the mask as it was and empties it in one call; clearMouseAxis() does the same
		// for an axis.
		EXPECT_EQ(window.clearMouseButtons(), (Window::Button)(Window::ButtonLeft | Window::ButtonMiddle));
		EXPECT_EQ(window.getMouseButtons(), Window::ButtonNone);
		window.setMouseAxis(Window::AxisZ, 2.5f);
		EXPECT_EQ(window.clearMouseAxis(Window::AxisZ), 2.5f);
		EXPECT_EQ(window.getMouseAxis(Window::AxisZ), 0.0f);

		uint32_t calls = 0;
		// run() repeats the callback until it returns false, and passes that false on: calls 1 and
		// 2 return true, call 3 ends the loop.
		EXPECT_FALSE(window.run([&]() { return (++calls < 3); }));
		EXPECT_EQ(calls, 3u);
		// the callback stays set after a false return
		EXPECT_TRUE(window.isRunning());
		calls = 0;
		// Ending through stop() is the other way out: the fifth callback still returns true, so
		// run() returns true, and the window no longer counts as running.
		EXPECT_TRUE(window.run([&]() {
			if(++calls == 5) window.stop();
			return true;
		}));
		EXPECT_EQ(calls, 5u);
		EXPECT_FALSE(window.isRunning());
	}

} // namespace
