// The screens of the X11 desktop, their video modes and the mouse pointer.
//
// The object keeps an X connection of its own, opened on first use. Screens
// are the connected outputs that drive a CRTC; their modes are listed from
// the widest to the narrowest, the tallest first for equal widths, one mode
// per size:
//
//     Norvane::Desktop desktop;
//     if(desktop.getNumScreens() && desktop.setMode(0, 1280, 720)) {
//         ...
//         desktop.restoreMode(0);
//     }
//
// A mode set stays in force after the object goes. Failures log one Error
// line and return false.
#pragma once

#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>

namespace Norvane {

	class NORVANE_API Desktop {
		NORVANE_HANDLE(Desktop)
	public:
		/// Enumerates the screens again; true when there is one. restoreMode
		/// returns to the modes in force now.
		bool update();

		/// The box around all screens.
		uint32_t getWidth() const;
		uint32_t getHeight() const;
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		/// 1.0
		float getScale() const;

		uint32_t getNumScreens() const;
		String getScreenName(uint32_t index) const;
		/// Empty on this platform.
		String getScreenDevice(uint32_t index) const;
		/// Size and position at the last update.
		uint32_t getScreenWidth(uint32_t index) const;
		uint32_t getScreenHeight(uint32_t index) const;
		int32_t getScreenPositionX(uint32_t index) const;
		int32_t getScreenPositionY(uint32_t index) const;
		/// 0 on this platform.
		uint32_t getScreenFrequency(uint32_t index) const;

		uint32_t getNumModes(uint32_t index) const;
		uint32_t getModeWidth(uint32_t index, uint32_t mode) const;
		uint32_t getModeHeight(uint32_t index, uint32_t mode) const;
		/// The smallest mode that holds the size; 0xFFFFFFFF when none.
		uint32_t getModeIndex(uint32_t index, uint32_t width, uint32_t height) const;
		/// Switches the screen to the mode of getModeIndex.
		bool setMode(uint32_t index, uint32_t width, uint32_t height);
		/// Back to the mode of the last update.
		bool restoreMode(uint32_t index);

		/// Current size and position of the screen.
		uint32_t getWidth(uint32_t index) const;
		uint32_t getHeight(uint32_t index) const;
		int32_t getPositionX(uint32_t index) const;
		int32_t getPositionY(uint32_t index) const;

		/// The screen under the point; 0 when none.
		uint32_t getScreenIndex(int32_t x, int32_t y) const;

		/// The pointer in root window coordinates.
		bool setMouse(int32_t x, int32_t y);
		bool getMouse(int32_t &x, int32_t &y) const;
	};

} // namespace Norvane
