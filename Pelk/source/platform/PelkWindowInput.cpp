// Input rules of the windows on plain data (see PelkWindowInput.h).
#include <cstring>

#include "PelkWindowInput.h"

namespace Pelk {

	namespace WindowInput {

		namespace {

			// shifted characters of a US keyboard and their unshifted keys
			constexpr char window_input_shifted[][2] = {
				{ '!', '1' }, { '"', '\'' }, { '#', '3' }, { '$', '4' }, { '%', '5' }, { '&', '7' }, { '(', '9' }, { ')', '0' },
				{ '*', '8' }, { '+', '=' }, { ':', ';' }, { '>', '.' }, { '?', '/' }, { '@', '2' }, { '^', '6' }, { '_', '-' },
				{ '{', '[' }, { '|', '\\' }, { '}', ']' },
			};

			// named keysyms (X11 keysymdef values) and their key codes
			struct WindowInputNamedKey {
				uint32_t keysym;
				uint32_t key;
			};
			// Left and right variants such as 0xffe1 and 0xffe2 share one key code, so the sides
			// cannot be told apart after translation.
			constexpr WindowInputNamedKey window_input_named[] = {
				{ 0xff08, Window::KeyBackspace }, { 0xff09, Window::KeyTab }, { 0xff0d, Window::KeyReturn },
				{ 0xff13, Window::KeyPause }, { 0xff14, Window::KeyScroll }, { 0xff1b, Window::KeyEsc },
				{ 0xff50, Window::KeyHome }, { 0xff51, Window::KeyLeft }, { 0xff52, Window::KeyUp },
				{ 0xff53, Window::KeyRight }, { 0xff54, Window::KeyDown }, { 0xff55, Window::KeyPrior },
				{ 0xff56, Window::KeyNext }, { 0xff57, Window::KeyEnd }, { 0xff63, Window::KeyInsert },
				{ 0xff67, Window::KeyMenu }, { 0xff7f, Window::KeyNum },
				{ 0xffe1, Window::KeyShift }, { 0xffe2, Window::KeyShift }, { 0xffe3, Window::KeyCtrl }, { 0xffe4, Window::KeyCtrl },
				{ 0xffe5, Window::KeyCaps }, { 0xffe9, Window::KeyAlt }, { 0xffea, Window::KeyAlt },
				{ 0xffeb, Window::KeyWin }, { 0xffec, Window::KeyWin }, { 0xffff, Window::KeyDelete },
			};
			// XK_F1 to XK_F12
			constexpr uint32_t WindowInputF1 = 0xffbe;

			// Tells which keysyms are already key codes, apart from the capitals that translateKey
			// lowers. Each ASCII character refused here has a row in window_input_shifted, so the
			// two must be changed together.
			bool window_input_kept(uint64_t c) {
				return (c <= 32 || c == 127 || c == '\'' || (c >= ',' && c <= '9') || (c >= ';' && c <= '=') || (c >= 'A' && c <= 'Z') ||
					(c >= '[' && c <= ']') || (c >= '`' && c <= 'z') || c == '~');
			}

		} // namespace

		// The first matching stage wins: plain ASCII, shifted ASCII, function keys, then named
		// keys. A keysym outside them, such as 0xe4, gives KeyNone, which is 128 and still a valid
		// index into the key flags.
		uint32_t translateKey(uint64_t keysym) {
			if(window_input_kept(keysym)) {
				if(keysym >= 'A' && keysym <= 'Z') return (uint32_t)(keysym - 'A' + 'a');
				return (uint32_t)keysym;
			}
			for(const auto &pair : window_input_shifted) {
				if(keysym == (uint8_t)pair[0]) return (uint8_t)pair[1];
			}
			// Relies on KeyF1 to KeyF12 being consecutive: 0xffc2 is 4 above the base and becomes
			// KeyF5.
			if(keysym >= WindowInputF1 && keysym < WindowInputF1 + 12) return Window::KeyF1 + (uint32_t)(keysym - WindowInputF1);
			for(const WindowInputNamedKey &named : window_input_named) {
				if(keysym == named.keysym) return named.key;
			}
			return Window::KeyNone;
		}

		namespace {

			// X buttons 1 left, 2 middle, 3 right: the plain bit; the double-click bit is the next one
			Window::Button window_input_button(uint32_t index) {
				switch(index) {
					case 1: return Window::ButtonLeft;
					case 2: return Window::ButtonMiddle;
					case 3: return Window::ButtonRight;
					// Wheel buttons 4 to 7 end here too, so press_button ignores them and rotate
					// handles them.
					default: return Window::ButtonNone;
				}
			}

		} // namespace

		// The double-click bit wins while it is set: index 1 with ButtonLeft2 (2) pressed gives 2,
		// otherwise 1. Whether the plain bit is pressed is not checked here; release_button does
		// that.
		Window::Button releasedButton(uint32_t index, uint32_t buttons) {
			uint32_t button = window_input_button(index);
			if(button && (buttons & (button << 1))) return (Window::Button)(button << 1);
			return (Window::Button)button;
		}

		bool selectionText(String &text, SelectionType type, int32_t format, const void *data, size_t items) {
			if(type != SelectionString && type != SelectionUtf8) return false;
			// The upper bound keeps the cast of the item count below from losing bits.
			if(format != 8 || data == nullptr || items == 0 || items >= Maxu32) return false;
			text.copy(static_cast<const char*>(data), (uint32_t)items);
			return true;
		}

		void State::start_update() {
			for(float32_t &axis : mouse_axes) axis = 0.0f;
			// Releases take effect one update late, so a click that starts and ends within one
			// pass can still be read from mouse_buttons until here.
			mouse_buttons &= ~mouse_release;
			mouse_release = 0;
			// The index needs no check because release_key admits only codes below NumKeys.
			for(uint32_t key : released_keys) keyboard_keys[key] = 0;
			released_keys.clear();
		}

		// Taking the key off the released list undoes the release half of an auto-repeat pair. A
		// repeat leaves the flag alone, so a key consumed by getKeyboardKey with clear stays
		// consumed while it is held.
		void State::press_key(uint32_t key, bool repeat) {
			if(key >= Window::NumKeys) return;
			drop_released(key);
			if(!repeat) keyboard_keys[key] = 1;
		}

		void State::drop_released(uint32_t key) {
			for(uint32_t i = 0; i < released_keys.size(); i++) {
				if(released_keys[i] == key) {
					released_keys.remove(i);
					return;
				}
			}
		}

		void State::release_key(uint32_t key) {
			if(key >= Window::NumKeys) return;
			// each key once: the list stays within the key codes however many releases arrive
			for(uint32_t released : released_keys) {
				if(released == key) return;
			}
			released_keys.append(key);
		}

		Window::Button State::press_button(uint32_t index, uint64_t time, int32_t x, int32_t y) {
			Window::Button button = window_input_button(index);
			if(button == Window::ButtonNone) return button;
			// X times are 32-bit milliseconds that wrap
			uint64_t elapsed = (uint32_t)(time - mouse_button_time);
			// Widened to 64 bits so that the difference of two extreme coordinates cannot
			// overflow.
			int64_t dx = (int64_t)x - mouse_button_x;
			int64_t dy = (int64_t)y - mouse_button_y;
			// A press at 1000 and (10, 10) followed by one at 1300 and (13, 12) is a double click;
			// at 1401 it is a single one. Across the wrap, 0xffffff00 to 100 counts as 356 ms.
			bool twice = (mouse_button_index == index && elapsed <= DoubleClickTime &&
				dx >= -DoubleClickDistance && dx <= DoubleClickDistance && dy >= -DoubleClickDistance && dy <= DoubleClickDistance);
			// a double click is remembered as no press, so a third press starts anew
			mouse_button_time = (twice) ? 0 : time;
			// Index 0 matches no real button, so the next press cannot pair with this one whatever
			// its time.
			mouse_button_index = (twice) ? 0 : index;
			mouse_button_x = x;
			mouse_button_y = y;
			if(twice) button = (Window::Button)(button << 1);
			mouse_buttons |= button;
			return button;
		}

		Window::Button State::release_button(uint32_t index) {
			Window::Button button = releasedButton(index, mouse_buttons);
			// A release that arrives after a focus change emptied the pressed set ends here and is
			// not reported.
			if(button == Window::ButtonNone || (mouse_buttons & button) == 0 || (mouse_release & button)) return Window::ButtonNone;
			mouse_release |= button;
			return button;
		}

		// Button 4 is +1 and 5 is -1 on AxisY, 6 and 7 the same on AxisX. Steps add up in
		// mouse_axes until the next start_update, while delta holds the single step.
		bool State::rotate(uint32_t index, Window::Axis &axis, float32_t &delta) {
			if(index < 4 || index > 7) return false;
			axis = (index <= 5) ? Window::AxisY : Window::AxisX;
			delta = (index == 4 || index == 6) ? 1.0f : -1.0f;
			mouse_axes[axis] += delta;
			return true;
		}

		// Starts with no key flags set, because press_keymap skips keys whose flag is already set.
		void State::focus_in() {
			clear_buttons();
			focused = true;
			clear_keys();
		}

		void State::setKeyboardKey(uint32_t key, bool value) {
			PELK_ASSERT(key < Window::NumKeys, "Window::setKeyboardKey(): invalid key");
			if(key >= Window::NumKeys) return;
			// A key left on the list would still read as released, and the next start_update would
			// clear the new value.
			drop_released(key);
			keyboard_keys[key] = (value) ? 1 : 0;
		}

		bool State::getKeyboardKey(uint32_t key, bool clear) {
			PELK_ASSERT(key < Window::NumKeys, "Window::getKeyboardKey(): invalid key");
			if(key >= Window::NumKeys) return false;
			for(uint32_t released : released_keys) {
				// A listed key reads as up although its flag stays set until start_update.
				if(released == key) return false;
			}
			bool ret = (keyboard_keys[key] != 0);
			if(clear) keyboard_keys[key] = 0;
			return ret;
		}

		// Emptying the released list leaves the key flags as they are, so a key waiting there
		// would read as pressed again. Both focus changes therefore call clear_keys as well.
		void State::clear_buttons() {
			mouse_buttons = 0;
			mouse_release = 0;
			released_keys.clear();
		}

		void State::clear_keys() {
			memset(keyboard_keys, 0, sizeof(keyboard_keys));
		}

	} // namespace WindowInput

} // namespace Pelk
