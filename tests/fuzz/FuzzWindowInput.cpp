// The input rules of the windows on events made from any bytes, as other
// clients can send them: each record is an opcode byte and its fields
// (keysyms, X key codes, buttons, 32-bit times, positions, selection types,
// formats and property chunks). Key presses and releases go through the key
// translation and the auto-repeat test, buttons through the double-click
// state machine, focus changes release the keys, and selection chunks through
// the acceptance of selection data. The state must stay within its arrays.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <platform/PelkWindowInput.h>

#include "FuzzLog.h"

using namespace Pelk;

namespace {

	struct Reader {
		const uint8_t *data;
		size_t size;

		uint32_t u8() { return (size) ? (size--, *data++) : 0; }
		uint32_t u32() {
			uint32_t ret = 0;
			for(uint32_t i = 0; i < 4; i++) ret |= u8() << (i * 8);
			return ret;
		}
		int32_t i16() { return (int16_t)(u8() | (u8() << 8)); }
	};

	void check(const WindowInput::State &state) {
		if(state.released_keys.size() > Window::NumKeys) abort();
		for(uint32_t key : state.released_keys) {
			if(key >= Window::NumKeys) abort();
		}
		for(uint8_t flag : state.keyboard_keys) {
			if(flag > 1) abort();
		}
		// pressed buttons are the plain and double bits of left, middle and right
		const uint32_t buttons = Window::ButtonLeft | Window::ButtonLeft2 | Window::ButtonMiddle | Window::ButtonMiddle2 | Window::ButtonRight | Window::ButtonRight2;
		if((state.mouse_buttons & ~buttons) || (state.mouse_release & ~state.mouse_buttons)) abort();
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Reader reader = { data, size };
	WindowInput::State state;
	String text;
	// the previous event for the auto-repeat test
	bool previous_release = false;
	uint64_t previous_time = 0;
	uint32_t previous_code = 0;
	while(reader.size) {
		uint32_t op = reader.u8() % 8;
		bool release = false;
		uint64_t time = 0;
		uint32_t code = 0;
		switch(op) {
			case 0:
			case 1: {
				// key press or release: keysym of 1 to 4 bytes, key code, time
				uint32_t bytes = 1 + reader.u8() % 4;
				uint64_t keysym = 0;
				for(uint32_t i = 0; i < bytes; i++) keysym |= (uint64_t)reader.u8() << (i * 8);
				code = reader.u8();
				time = reader.u32();
				uint32_t key = WindowInput::translateKey(keysym);
				if(key >= Window::NumKeys) abort();
				if(op == 0) {
					state.press_key(key, WindowInput::isAutoRepeat(previous_release, previous_time, previous_code, time, code));
				} else {
					state.release_key(key);
					release = true;
				}
				state.getKeyboardKey(key, (code & 1) != 0);
				break;
			}
			case 2: {
				uint32_t button = reader.u8() % 10;
				uint64_t t = reader.u32();
				int32_t x = reader.i16(), y = reader.i16();
				Window::Axis axis = Window::AxisX;
				float32_t delta = 0.0f;
				Window::Button pressed = state.press_button(button, t, x, y);
				if(pressed == Window::ButtonNone && state.rotate(button, axis, delta) && axis >= Window::NumAxes) abort();
				break;
			}
			case 3:
				state.release_button(reader.u8() % 10);
				break;
			case 4:
				if(reader.u8() & 1) state.focus_in();
				else state.focus_out([](uint32_t key) { return (key != 0 && key < Window::NumKeys) ? true : (abort(), false); });
				break;
			case 5:
				state.press_keymap(WindowInput::translateKey(reader.u8()), [](uint32_t key) { return (key < Window::NumKeys) ? true : (abort(), false); });
				break;
			case 6:
				state.start_update();
				break;
			case 7: {
				// a selection reply: type, format, item count and a chunk of the rest
				WindowInput::SelectionType type = (WindowInput::SelectionType)(reader.u8() % 4);
				int32_t format = (int32_t)(reader.u8() % 40);
				size_t items = reader.u8() | (reader.u8() << 8);
				size_t chunk = (items < reader.size) ? items : reader.size;
				if(WindowInput::selectionText(text, type, format, reader.data, chunk) && text.size() != chunk) abort();
				reader.data += chunk;
				reader.size -= chunk;
				break;
			}
		}
		previous_release = release;
		previous_time = time;
		previous_code = code;
		check(state);
	}
	return 0;
}
