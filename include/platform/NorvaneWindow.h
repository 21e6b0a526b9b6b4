// Window: the application's desktop window on the back end of a platform,
// or the plain X11 window over an existing surface, with its input state,
// callbacks and the frame loop. The virtual operations are in a fixed order,
// so that application classes derived from Window can extend them.
//
// A created window starts hidden: setHidden(false) shows it. A frame of a
// swap-chain window is render() (the next image, the chain made again after
// a resize), the work of Device::createTarget(window) between its begin() and
// end(), then present(), which submits the frame and shows the image.
#pragma once

#include <core/NorvaneFunction.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>
#include <format/NorvaneFormat.h>
#include <format/NorvaneImage.h>
#include <math/NorvaneColor.h>

#include "NorvanePlatform.h"

namespace Norvane {

	class Surface;

	class NORVANE_API Window {
		NORVANE_HANDLE_VIRTUAL_WORDS(Window, 5)

		enum Flags : uint32_t {
			FlagNone = 0,
			FlagTitle = 1 << 0,
			FlagClose = 1 << 1,
			FlagFrame = 1 << 2,
			FlagResize = 1 << 3,
			FlagMinimize = 1 << 4,
			FlagMaximize = 1 << 5,
			FlagTransient = 1 << 6,
			FlagFullscreen = 1 << 7,
			FlagTransparent = 1 << 8,
			FlagFileDropped = 1 << 9,
			FlagMultisample2 = 1 << 10,
			FlagMultisample4 = 1 << 11,
			FlagMultisample8 = 1 << 12,
			FlagVerticalSync = 1 << 13,
			FlagRefreshSync = 1 << 14,
			FlagColorRGBAu8ns = 1 << 15,
			FlagColorRGBu10Au2n = 1 << 16,
			FlagColorRGBAf16 = 1 << 17,
			NumFlags = 18,
			FlagMultisample = (FlagMultisample2 | FlagMultisample4 | FlagMultisample8),
			DefaultFlags = (FlagTitle | FlagClose | FlagResize | FlagMinimize | FlagMaximize),
		};

		enum Button : uint32_t {
			ButtonNone = 0,
			ButtonLeft = 1 << 0,
			ButtonLeft2 = 1 << 1,
			ButtonRight = 1 << 2,
			ButtonRight2 = 1 << 3,
			ButtonMiddle = 1 << 4,
			ButtonMiddle2 = 1 << 5,
			ButtonAux = 1 << 6,
			ButtonAux2 = 1 << 7,
			NumButtons = 8,
		};

		enum Axis : uint32_t {
			AxisX = 0,
			AxisY,
			AxisZ,
			AxisW,
			NumAxes,
		};

		enum Cursor : uint32_t {
			CursorArrow = 0,
			CursorInvalid,
			CursorLeft,
			CursorRight,
			CursorBottom,
			CursorTop,
			CursorWidth,
			CursorHeight,
			CursorMajor,
			CursorMinor,
			CursorAll,
			NumCursors,
		};

		/// Key codes: printable keys are their lower-case ASCII characters.
		enum Key : uint32_t {
			KeyNone = 128,
			KeyEsc,
			KeyTab,
			KeyBackspace,
			KeyDelete,
			KeyInsert,
			KeyReturn,
			KeyPause,
			KeyPrior,
			KeyNext,
			KeyEnd,
			KeyHome,
			KeyUp,
			KeyDown,
			KeyLeft,
			KeyRight,
			KeyNum,
			KeyCaps,
			KeyScroll,
			KeyShift,
			KeyCtrl,
			KeyAlt,
			KeyWin,
			KeyCmd,
			KeyMenu,
			KeyF1,
			KeyF2,
			KeyF3,
			KeyF4,
			KeyF5,
			KeyF6,
			KeyF7,
			KeyF8,
			KeyF9,
			KeyF10,
			KeyF11,
			KeyF12,
			NumKeys,
			KeyOption = KeyCtrl,
		};

		using MousePressedCallback = Function<void(Button button)>;
		using MouseReleasedCallback = Function<void(Button button)>;
		using MouseChangedCallback = Function<void(int32_t x, int32_t y)>;
		using MouseRotatedCallback = Function<void(Axis axis, float32_t delta)>;
		using TouchChangedCallback = Function<void()>;
		/// code is the Unicode character the key produces, or the key itself.
		using KeyboardPressedCallback = Function<void(uint32_t key, uint32_t code)>;
		using KeyboardReleasedCallback = Function<void(uint32_t key)>;
		using SizeChangedCallback = Function<void(uint32_t width, uint32_t height)>;
		using FocusChangedCallback = Function<void(bool focused)>;
		using PauseChangedCallback = Function<void(bool paused)>;
		using CloseClickedCallback = Function<void()>;
		using FileDroppedCallback = Function<void(const char *name, uint32_t remain)>;
		using UpdateCallback = Function<void()>;
		using PresentCallback = Function<void()>;
		using MainLoopCallback = Function<bool()>;

		/// The window of the platform's back end (PlatformAny: Vulkan); the
		/// plain X11 window for PlatformUnknown.
		explicit Window(Platform platform, uint32_t index = Maxu32);
		/// The plain X11 window over a surface: it counts as created.
		explicit Window(Surface &surface);

		Platform getPlatform() const;
		uint32_t getIndex() const;

		void setSurface(Surface &surface);
		Surface getSurface() const;

		/// The address of the native window id.
		void *getHandle() const;

		virtual bool isCreated() const;
		virtual bool create(const char *title, Flags flags = DefaultFlags);
		virtual bool create(const String &title, Flags flags = DefaultFlags);
		virtual bool create(Flags flags = DefaultFlags);
		virtual void release();

		bool clear(const Color &color);
		bool grab(Image &image) const;

		virtual bool render();
		virtual bool present();
		/// Waits until the window's GPU work is done.
		virtual bool finish();

		Format getColorFormat() const;
		Format getDepthFormat() const;
		uint32_t getMultisample() const;
		bool hasMultisample() const;

		static uint32_t getNumWindows();
		static Window getWindow(uint32_t index);
		/// One pass of the event loop of all windows.
		static bool update(bool wait = false);

		virtual void setFlags(Flags flags);
		Flags getFlags() const;
		bool hasFlag(Flags flags) const;
		bool hasFlags(Flags flags) const;

		void setRefreshRate(uint32_t rate);
		uint32_t getRefreshRate() const;

		virtual bool setHidden(bool hidden);
		bool isHidden() const;
		virtual bool setFocused(bool focused);
		bool isFocused() const;
		virtual bool setMinimized(bool minimized);
		bool isMinimized() const;
		/// Fullscreen is chosen by FlagFullscreen at creation: always false.
		virtual bool setFullscreen(bool fullscreen);
		bool isFullscreen() const;
		bool isOccluded() const;

		virtual bool setTitle(const char *title);
		virtual bool setTitle(const String &title);
		String getTitle() const;

		virtual bool setIcon(const Image &image);
		Image getIcon() const;

		virtual bool setGeometry(int32_t x, int32_t y, uint32_t width, uint32_t height, bool force = false);
		virtual bool setPosition(int32_t x, int32_t y, bool force = false);
		int32_t getPositionX(bool title = false) const;
		int32_t getPositionY(bool title = false) const;
		virtual bool setSize(uint32_t width, uint32_t height, bool force = false);
		uint32_t getWidth() const;
		uint32_t getHeight() const;
		float32_t getScale() const;
		uint32_t getDpiX() const;
		uint32_t getDpiY() const;

		// mouse; y counts from the bottom row up
		virtual bool setMouse(int32_t x, int32_t y, bool force = false);
		void setMouseDelta(int32_t dx, int32_t dy);
		bool isMouseInside() const;
		int32_t getMouseX() const;
		int32_t getMouseY() const;
		int32_t getMouseDX() const;
		int32_t getMouseDY() const;
		virtual bool setMouseHidden(bool hidden, bool force = false);
		bool isMouseHidden() const;
		virtual bool setMouseClipped(bool clipped, bool force = false);
		bool isMouseClipped() const;
		virtual bool setMouseCursor(Cursor cursor, bool force = false);
		Cursor getMouseCursor() const;

		void setMouseButtons(Button buttons);
		Button getMouseButtons() const;
		void setMouseButton(Button buttons, bool value);
		bool getMouseButton(Button buttons, bool clear = false);
		void releaseMouseButtons(Button buttons);
		Button clearMouseButtons();

		void setMouseAxis(Axis axis, float32_t value);
		float32_t getMouseAxis(Axis axis) const;
		float32_t clearMouseAxis(Axis axis);

		uint32_t getNumTouches() const;
		uint32_t addTouch(int32_t x, int32_t y);
		int32_t getTouchX(uint32_t touch) const;
		int32_t getTouchY(uint32_t touch) const;
		uint32_t findTouch(int32_t x, int32_t y) const;
		void clearTouches();

		void setKeyboardKey(uint32_t key, bool value);
		bool getKeyboardKey(uint32_t key, bool clear = false);

		bool setCopyText(const char *text);
		bool setCopyText(const String &text);
		String getPasteText();

		void setMousePressedCallback(const MousePressedCallback &func);
		MousePressedCallback getMousePressedCallback() const;
		void setMouseReleasedCallback(const MouseReleasedCallback &func);
		MouseReleasedCallback getMouseReleasedCallback() const;
		void setMouseChangedCallback(const MouseChangedCallback &func);
		MouseChangedCallback getMouseChangedCallback() const;
		void setMouseRotatedCallback(const MouseRotatedCallback &func);
		MouseRotatedCallback getMouseRotatedCallback() const;
		void setTouchChangedCallback(const TouchChangedCallback &func);
		TouchChangedCallback getTouchChangedCallback() const;
		void setKeyboardPressedCallback(const KeyboardPressedCallback &func);
		KeyboardPressedCallback getKeyboardPressedCallback() const;
		void setKeyboardReleasedCallback(const KeyboardReleasedCallback &func);
		KeyboardReleasedCallback getKeyboardReleasedCallback() const;
		void setSizeChangedCallback(const SizeChangedCallback &func);
		SizeChangedCallback getSizeChangedCallback() const;
		void setFocusChangedCallback(const FocusChangedCallback &func);
		FocusChangedCallback getFocusChangedCallback() const;
		void setPauseChangedCallback(const PauseChangedCallback &func);
		PauseChangedCallback getPauseChangedCallback() const;
		void setCloseClickedCallback(const CloseClickedCallback &func);
		CloseClickedCallback getCloseClickedCallback() const;
		void setFileDroppedCallback(const FileDroppedCallback &func);
		FileDroppedCallback getFileDroppedCallback() const;
		void setUpdateCallback(const UpdateCallback &func);
		UpdateCallback getUpdateCallback() const;
		void setPresentCallback(const PresentCallback &func);
		PresentCallback getPresentCallback() const;
		MainLoopCallback getMainLoopCallback() const;

		/// Calls func until it returns false (false) or stop() is called (true).
		virtual bool run(const MainLoopCallback &func);
		virtual bool isRunning() const;
		virtual void stop();
	};

	constexpr Window::Flags operator|(Window::Flags f0, Window::Flags f1) { return (Window::Flags)((uint32_t)f0 | (uint32_t)f1); }

} // namespace Norvane
