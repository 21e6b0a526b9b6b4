// The screens of the X11 desktop, their video modes and the pointer, on a
// connection of the object's own through XRandR. A mode set stays in force
// after the object goes; restoring it is the caller's call.
#pragma once

#include <core/PelkString.h>

namespace Pelk {

	class Desktop {
	public:
		Desktop();
		~Desktop();

		/// Enumerates the screens again; true when there is one.
		bool update();

		/// The box around all screens.
		uint32_t getWidth() const;
		uint32_t getHeight() const;
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		float getScale() const;

		uint32_t getNumScreens() const;
		const String &getScreenName(uint32_t index) const;
		const String &getScreenDevice(uint32_t index) const;
		/// Size and position at the last update.
		uint32_t getScreenWidth(uint32_t index) const;
		uint32_t getScreenHeight(uint32_t index) const;
		int32_t getScreenPositionX(uint32_t index) const;
		int32_t getScreenPositionY(uint32_t index) const;
		uint32_t getScreenFrequency(uint32_t index) const;

		/// Modes from the widest to the narrowest, then the tallest first.
		uint32_t getNumModes(uint32_t index) const;
		uint32_t getModeWidth(uint32_t index, uint32_t mode) const;
		uint32_t getModeHeight(uint32_t index, uint32_t mode) const;
		/// The smallest mode that holds the size; Maxu32 when none.
		uint32_t getModeIndex(uint32_t index, uint32_t width, uint32_t height) const;
		bool setMode(uint32_t index, uint32_t width, uint32_t height);
		/// Back to the mode of the last update.
		bool restoreMode(uint32_t index);

		/// The current size and position of the screen.
		uint32_t getWidth(uint32_t index) const;
		uint32_t getHeight(uint32_t index) const;
		int32_t getPositionX(uint32_t index) const;
		int32_t getPositionY(uint32_t index) const;

		/// The screen under the point; 0 when none.
		uint32_t getScreenIndex(int32_t x, int32_t y) const;

		/// The pointer in root window coordinates.
		bool setMouse(int32_t x, int32_t y);
		bool getMouse(int32_t &x, int32_t &y) const;

	private:
		Desktop(const Desktop&) = delete;
		Desktop &operator=(const Desktop&) = delete;

		struct DesktopImpl;
		DesktopImpl *impl;
	};

} // namespace Pelk
