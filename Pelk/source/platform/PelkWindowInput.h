// The input rules of the windows on plain data, without a display: key
// translation of keysyms into key codes, the keyboard with its released list
// and auto-repeat, buttons with double clicks, wheel axes and focus, and the
// acceptance of selection data from other clients.
#pragma once

#include <core/PelkArray.h>

#include "PelkWindow.h"

namespace Pelk {

	namespace WindowInput {

		/// Key code of a keysym (group 0, level 0); KeyNone for keys without one.
		uint32_t translateKey(uint64_t keysym);

		/// Button of a release of X button index while buttons are pressed.
		Window::Button releasedButton(uint32_t index, uint32_t buttons);

		/// A KeyPress is an auto-repeat when the previous event was a KeyRelease
		/// of the same key code at the same time.
		inline bool isAutoRepeat(bool previous_release, uint64_t previous_time, uint32_t previous_code, uint64_t time, uint32_t code) {
			return (previous_release && previous_time == time && previous_code == code);
		}

		/// Type of a selection reply.
		enum SelectionType : uint32_t {
			SelectionOther = 0,
			SelectionString,
			SelectionUtf8,
		};
		/// Selection data becomes the text only as format 8 of STRING or
		/// UTF8_STRING type, with the item count the server returned; false
		/// leaves the text as it was.
		bool selectionText(String &text, SelectionType type, int32_t format, const void *data, size_t items);

		/// Double clicks: the same X button again within this time and distance.
		constexpr uint64_t DoubleClickTime = 400;
		constexpr int32_t DoubleClickDistance = 4;

		/// Keyboard, buttons, wheel and focus of one window.
		struct State {
			/// The start of an update: wheel reset, marked buttons and released keys applied.
			void start_update();

			/// A press of key: true when its flag is set (not an auto-repeat).
			void press_key(uint32_t key, bool repeat);
			/// A release: the key joins the released list, read as released at once.
			void release_key(uint32_t key);
			/// Keys of a keymap notification not pressed yet become pressed; the callback gets each.
			template <class Func> bool press_keymap(uint32_t key, Func &&func) {
				if(key == 0 || key >= Window::NumKeys || keyboard_keys[key]) return true;
				keyboard_keys[key] = 1;
				return func(key);
			}

			/// The button of a press of X button index at time and position,
			/// added to the pressed set; ButtonNone for other indices.
			Window::Button press_button(uint32_t index, uint64_t time, int32_t x, int32_t y);
			/// The button of a release, marked released at the next update;
			/// ButtonNone when it is not pressed or already marked.
			Window::Button release_button(uint32_t index);
			/// Wheel buttons 4 to 7: the axis and step, false for other buttons.
			bool rotate(uint32_t index, Window::Axis &axis, float32_t &delta);

			void focus_in();
			/// Focus lost: func gets every pressed key before the flags are
			/// cleared; false from func ends at once (the state is gone).
			template <class Func> bool focus_out(Func &&func) {
				focused = false;
				clear_buttons();
				for(uint32_t key = 1; key < Window::NumKeys; key++) {
					if(keyboard_keys[key] && !func(key)) return false;
				}
				clear_keys();
				return true;
			}

			void setKeyboardKey(uint32_t key, bool value);
			bool getKeyboardKey(uint32_t key, bool clear);

			void clear_buttons();
			void clear_keys();
			void drop_released(uint32_t key);

			bool focused = false;
			uint32_t mouse_buttons = 0;
			uint32_t mouse_release = 0;
			float32_t mouse_axes[Window::NumAxes] = {};
			uint8_t keyboard_keys[Window::NumKeys] = {};
			ArrayStack<uint32_t, 128> released_keys;
			// the last press that may start a double click; time 0 after one
			uint64_t mouse_button_time = 0;
			uint32_t mouse_button_index = 0;
			int32_t mouse_button_x = 0;
			int32_t mouse_button_y = 0;
		};

	} // namespace WindowInput

} // namespace Pelk
