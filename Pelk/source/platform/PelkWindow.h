// Window: the native desktop window on X11. One display is opened for the
// whole process by the first window made without a surface and shared by all
// windows; the event loop (update) fills the keyboard, mouse, focus and size
// state and runs the callbacks. Back-end windows derive from it and add a
// rendering context through the four hooks; they call release() in their own
// destructors, since the base destructor cannot reach release_context.
//
// No X header is included here: X handles are kept as plain words and
// pointers, so the macros and types of Xlib stay inside the window sources.
#pragma once

#include <core/PelkFunction.h>
#include <core/PelkString.h>
#include <foundation/PelkFormat.h>
#include <math/PelkColor.h>

#include "PelkPlatform.h"

namespace Pelk {

	class Image;
	class Surface;

	class Window : public PlatformBase {
	public:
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

		/// A window with a surface has no X window of its own and only carries state.
		explicit Window(uint32_t index = Maxu32, Surface *surface = nullptr);
		virtual ~Window();

		virtual Platform getPlatform() const override;

		virtual void setSurface(Surface *surface);
		virtual Surface *getSurface() const;

		/// The address of the X window id.
		virtual void *getHandle() const;

		virtual bool isCreated() const;
		/// Sets the title, then creates the window; it stays hidden until setHidden(false).
		virtual bool create(const char *title, Flags flags = DefaultFlags);
		virtual bool create(Flags flags = DefaultFlags);
		virtual void release();

		/// Fills the client area.
		virtual bool clear(const Color &color);
		/// Reads the client area into an RGB image.
		virtual bool grab(Image &image) const;

		virtual bool render();
		virtual bool present();
		virtual bool finish();

		virtual Format getColorFormat() const;
		virtual Format getDepthFormat() const;

		// windows
		static uint32_t getNumWindows();
		static Window &getWindow(uint32_t index);

		/// One pass of the event loop of all windows; with wait it blocks until an event arrives.
		static bool update(bool wait = false);

		/// The shared display (Display*), null while it is not open.
		static void *getDisplay();
		/// True when errors were reported for the display since the last call
		/// (after a sync), which clears them; the back ends' windows read theirs.
		static bool hasErrors(void *display);
		/// Records the errors of another connection of the library (Display*)
		/// without passing them on, or stops; false when no slot is free.
		static bool recordErrors(void *display, bool record);

		// flags
		void setFlags(Flags flags);
		Flags getFlags() const;
		bool hasFlag(Flags flags) const;
		bool hasFlags(Flags flags) const;

		void setRefreshRate(uint32_t rate);
		uint32_t getRefreshRate() const;

		uint32_t getMultisample() const;
		bool hasMultisample() const;

		// state
		bool setHidden(bool hidden);
		bool isHidden() const;
		bool setFocused(bool focused);
		bool isFocused() const;
		bool setMinimized(bool minimized);
		bool isMinimized() const;
		/// Fullscreen is chosen by FlagFullscreen at creation: always false.
		bool setFullscreen(bool fullscreen);
		bool isFullscreen() const;
		bool isOccluded() const;

		bool setTitle(const char *title);
		const String &getTitle() const;

		/// Kept as RGBAu8; an empty image removes the icon.
		bool setIcon(const Image &image);
		const Image &getIcon() const;

		// geometry; Maxi32 for a coordinate that was not placed
		bool setGeometry(int32_t x, int32_t y, uint32_t width, uint32_t height, bool force = false);
		bool setPosition(int32_t x, int32_t y, bool force = false);
		/// The position, plus the frame offset with title.
		int32_t getPositionX(bool title = false) const;
		int32_t getPositionY(bool title = false) const;
		bool setSize(uint32_t width, uint32_t height, bool force = false);
		uint32_t getWidth() const;
		uint32_t getHeight() const;
		float32_t getScale() const;
		uint32_t getDpiX() const;
		uint32_t getDpiY() const;

		// mouse; y counts from the bottom row up
		bool setMouse(int32_t x, int32_t y, bool force = false);
		void setMouseDelta(int32_t dx, int32_t dy);
		bool isMouseInside() const;
		int32_t getMouseX() const;
		int32_t getMouseY() const;
		int32_t getMouseDX() const;
		int32_t getMouseDY() const;
		bool setMouseHidden(bool hidden, bool force = false);
		bool isMouseHidden() const;
		bool setMouseClipped(bool clipped, bool force = false);
		bool isMouseClipped() const;
		bool setMouseCursor(Cursor cursor, bool force = false);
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

		// touches, 16 at most
		uint32_t getNumTouches() const;
		/// Maxu32 when 16 are held.
		uint32_t addTouch(int32_t x, int32_t y);
		int32_t getTouchX(uint32_t touch) const;
		int32_t getTouchY(uint32_t touch) const;
		uint32_t findTouch(int32_t x, int32_t y) const;
		void clearTouches();

		// keyboard
		void setKeyboardKey(uint32_t key, bool value);
		bool getKeyboardKey(uint32_t key, bool clear = false);

		// clipboard
		bool setCopyText(const char *text);
		const String &getPasteText();

		// callbacks
		void setMousePressedCallback(const MousePressedCallback &func);
		const MousePressedCallback &getMousePressedCallback() const;
		void setMouseReleasedCallback(const MouseReleasedCallback &func);
		const MouseReleasedCallback &getMouseReleasedCallback() const;
		void setMouseChangedCallback(const MouseChangedCallback &func);
		const MouseChangedCallback &getMouseChangedCallback() const;
		void setMouseRotatedCallback(const MouseRotatedCallback &func);
		const MouseRotatedCallback &getMouseRotatedCallback() const;
		void setTouchChangedCallback(const TouchChangedCallback &func);
		const TouchChangedCallback &getTouchChangedCallback() const;
		void setKeyboardPressedCallback(const KeyboardPressedCallback &func);
		const KeyboardPressedCallback &getKeyboardPressedCallback() const;
		void setKeyboardReleasedCallback(const KeyboardReleasedCallback &func);
		const KeyboardReleasedCallback &getKeyboardReleasedCallback() const;
		void setSizeChangedCallback(const SizeChangedCallback &func);
		const SizeChangedCallback &getSizeChangedCallback() const;
		void setFocusChangedCallback(const FocusChangedCallback &func);
		const FocusChangedCallback &getFocusChangedCallback() const;
		void setPauseChangedCallback(const PauseChangedCallback &func);
		const PauseChangedCallback &getPauseChangedCallback() const;
		void setCloseClickedCallback(const CloseClickedCallback &func);
		const CloseClickedCallback &getCloseClickedCallback() const;
		void setFileDroppedCallback(const FileDroppedCallback &func);
		const FileDroppedCallback &getFileDroppedCallback() const;
		void setUpdateCallback(const UpdateCallback &func);
		const UpdateCallback &getUpdateCallback() const;
		void setPresentCallback(const PresentCallback &func);
		const PresentCallback &getPresentCallback() const;
		const MainLoopCallback &getMainLoopCallback() const;

		/// Calls func until it returns false (false) or stop() clears it (true).
		bool run(const MainLoopCallback &func);
		void stop();
		bool isRunning() const;

		struct WindowImpl;

	protected:
		/// Hooks of the back ends: the visual (XVisualInfo*, null for the
		/// default one) and the rendering context of the created window.
		virtual void *create_visual();
		virtual bool create_context();
		virtual bool resize_context();
		virtual void release_context();

		bool is_main() const;
		bool is_transient() const;
		bool is_fullscreen() const;

		WindowImpl *impl;

	private:
		Window(const Window&) = delete;
		Window &operator=(const Window&) = delete;
	};

} // namespace Pelk
