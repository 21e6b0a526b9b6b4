// X11 windows: the shared display, window creation and hints, the setters
// on the native window, clipboard, icon, cursors, read-back, and the event
// loop with frame pacing.
//
// Compiled alone: the X headers define macros (None, Bool, Status, Success)
// and a Window type that must not reach other files.
#include <cinttypes>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>

#include <core/PelkAtomic.h>
#include <core/PelkLog.h>
#include <foundation/PelkImage.h>

#include "PelkSurface.h"
#include "PelkWindow.h"
#include "PelkWindowInput.h"

namespace Pelk {

	namespace {

		// Marks a coordinate that nobody has set. It has to be tested before any arithmetic, since
		// adding an offset to it would give a false position or overflow.
		constexpr int32_t Unplaced = INT32_MAX;
		constexpr uint32_t MaxTouches = 16;

		// key press and release, button press and release, leave window,
		// pointer motion, keymap state, visibility change, structure notify, focus change
		constexpr long WindowEventMask = 0x23406F;
		// border pixel, event mask, colormap; override-redirect and save-under when fullscreen
		constexpr unsigned long WindowValueMask = 0x2808;
		// Adds the two bits 0x200 and 0x400 to the windowed mask. The server reads only the
		// attributes whose bits are set, so filling in a field without its bit has no effect.
		constexpr unsigned long WindowFullscreenValueMask = 0x2E08;

		// cursor-font shapes in Cursor order
		constexpr unsigned int window_cursor_shapes[Window::NumCursors] = { 68, 0, 70, 96, 16, 138, 108, 116, 52, 52, 52 };

		// Motif hints: flags (functions and decorations), functions, decorations, input mode, status
		constexpr long MotifFunctionsDecorations = 3;
		// One row per window flag. set_hints() merges the rows of all flags that are set into the
		// functions and decorations words.
		struct WindowMotifBits {
			uint32_t flag;
			long functions;
			long decorations;
		};
		// A window with FlagTitle and FlagResize gets decorations 0x8 and functions 0x2, to which
		// set_hints() adds 0x4 for moving when it is not fullscreen.
		constexpr WindowMotifBits window_motif_bits[] = {
			{ Window::FlagTitle, 0, 0x8 },
			{ Window::FlagFrame, 0, 0x2 },
			{ Window::FlagClose, 0x20, 0x28 },
			{ Window::FlagResize, 0x2, 0 },
			{ Window::FlagMinimize, 0x8, 0x28 },
			{ Window::FlagMaximize, 0x10, 0x48 },
		};
		constexpr long MotifFunctionMove = 0x4;

		// the frame pacing waits to this many microseconds before the target and spins the rest
		constexpr int64_t PacingSpin = 100;
		// events getPasteText reads while it waits for the reply, and the time it waits for each
		constexpr uint32_t PasteEvents = 8;
		// In milliseconds and for each event, not for the whole paste: with PasteEvents at 8, the
		// waits can add up to about eight seconds.
		constexpr int PasteTimeout = 1000;

		// Wall-clock time, which can jump when the system clock is set. pace() limits its wait to
		// one period for that reason among others.
		uint64_t window_time_us() {
			struct timeval tv;
			gettimeofday(&tv, nullptr);
			return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
		}

		// Errors of every X connection of the process, by display: Xlib's
		// default handler would end the process. Errors of other connections go
		// to a handler set before this one as well.
		struct WindowErrorRecord {
			// The latest error of one connection. A null display is a free slot and code 0 means
			// no error.
			Display *display;
			int code;
		};
		constexpr uint32_t NumErrorRecords = 16;
		// Guards the records and the list of further displays, which the error handler shares with
		// recordErrors() and hasErrors().
		SpinLock window_error_lock;
		WindowErrorRecord window_error_records[NumErrorRecords];
		// The slot the next unknown display takes. It goes round, so a seventeenth display
		// overwrites the oldest record.
		uint32_t window_error_next = 0;
		// Stays null when Xlib's default handler was the one in force.
		XErrorHandler window_error_previous = nullptr;
		bool window_error_installed = false;
		Display *window_error_own = nullptr;
		// further connections of the library whose errors are only recorded
		constexpr uint32_t NumErrorDisplays = 8;
		Display *window_error_displays[NumErrorDisplays] = {};

		// The caller holds window_error_lock. Free slots are null and so never match a real
		// connection.
		bool window_error_is_own(Display *display) {
			if(display == window_error_own) return true;
			for(Display *d : window_error_displays) {
				if(d == display) return true;
			}
			return false;
		}

		// Notes the code under the connection's record for hasErrors() to collect. Errors of
		// foreign connections also go to the handler that was set before. Xlib forbids requests on
		// the display from inside an error handler, so nothing is sent from here.
		int window_error_handler(Display *display, XErrorEvent *event) {
			{
				AtomicLock guard(window_error_lock);
				WindowErrorRecord *record = nullptr;
				for(WindowErrorRecord &r : window_error_records) {
					if(r.display == display) record = &r;
				}
				if(record == nullptr) {
					record = &window_error_records[window_error_next];
					window_error_next = (window_error_next + 1) % NumErrorRecords;
					record->display = display;
				}
				// A later error replaces an earlier one. Callers learn that something failed since
				// their last check, not how often.
				record->code = event->error_code;
			}
			bool own = false;
			{
				AtomicLock guard(window_error_lock);
				own = window_error_is_own(display);
			}
			// Called after the lock is released, so that foreign code never runs while the spin
			// lock is held.
			if(!own && window_error_previous) return window_error_previous(display, event);
			return 0;
		}

		void window_install_error_handler() {
			if(window_error_installed) return;
			window_error_installed = true;
			// Setting null restores Xlib's default and returns the handler in force. The second
			// call then returns that default, which gives the comparison below its two values.
			XErrorHandler current = XSetErrorHandler(nullptr);
			XErrorHandler initial = XSetErrorHandler(window_error_handler);
			// Xlib hands back its default handler when none was set; that one exits
			if(current != initial && current != window_error_handler) window_error_previous = current;
		}

		void window_install_error_handler(Display *display) {
			// Set before the handler goes in, so errors of this connection are never passed on to
			// the previous handler.
			window_error_own = display;
			window_install_error_handler();
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * WindowImpl
	 *
	\*****************************************************************************/

	struct Window::WindowImpl : WindowInput::State {
		explicit WindowImpl(Window *self, Surface *surface) : self(self), surface(surface) {}

		// The public object, needed to return it from getWindow() and to call resize_context() on
		// it.
		Window *self;
		// Not owned. While it is set the window counts as created, and create() makes no X window.
		Surface *surface;

		Flags flags = FlagNone;
		uint32_t refresh_rate = 60;

		bool hidden = true;
		bool minimized = false;
		bool occluded = false;

		String title;
		Image icon;

		// Position of the client area on the root window, with y growing downwards, unlike the
		// mouse position.
		int32_t position_x = Unplaced;
		int32_t position_y = Unplaced;
		// Negated place of the client area inside the window manager's frame. With a border of 4
		// and a title bar of 24 the offsets are -4 and -24, so a window at 100, 200 has its frame
		// corner at 96, 176.
		int32_t offset_x = 0;
		int32_t offset_y = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		// The size last reported. update_end() compares against it, so several size changes within
		// one update give one callback.
		uint32_t old_width = 0;
		uint32_t old_height = 0;
		float32_t scale = 1.0f;
		uint32_t dpi_x = 96;
		uint32_t dpi_y = 96;

		// In client coordinates with y counted from the bottom row, so every exchange with X flips
		// y.
		int32_t mouse_x = 0;
		int32_t mouse_y = 0;
		int32_t mouse_dx = 0;
		int32_t mouse_dy = 0;
		bool mouse_hidden = false;
		bool mouse_tracked = false;
		bool mouse_clipped = false;
		Cursor mouse_cursor = CursorArrow;

		MousePressedCallback mouse_pressed_callback;
		MouseReleasedCallback mouse_released_callback;
		MouseChangedCallback mouse_changed_callback;
		MouseRotatedCallback mouse_rotated_callback;

		uint32_t num_touches = 0;
		int32_t touch_x[MaxTouches] = {};
		int32_t touch_y[MaxTouches] = {};
		TouchChangedCallback touch_changed_callback;

		KeyboardPressedCallback keyboard_pressed_callback;
		KeyboardReleasedCallback keyboard_released_callback;
		SizeChangedCallback size_changed_callback;
		FocusChangedCallback focus_changed_callback;
		PauseChangedCallback pause_changed_callback;
		CloseClickedCallback close_clicked_callback;
		FileDroppedCallback file_dropped_callback;
		UpdateCallback update_callback;
		PresentCallback present_callback;
		MainLoopCallback main_loop_callback;

		// Serves both directions: the text offered to other clients and the text last pasted. A
		// paste from another client overwrites what was copied here.
		String buffer;

		::Window window = 0;
		Colormap colormap = 0;
		// Position to apply once when the window is next mapped, Unplaced when none is waiting.
		int32_t map_position_x = Unplaced;
		int32_t map_position_y = Unplaced;
		XIC xic = nullptr;

		// statics shared by all windows
		static ArrayStack<WindowImpl*, 16> windows;
		// When pace() last took the time, before it waited. sync_time is the length of that wait,
		// so their sum is when the wait was due to end.
		static uint64_t update_time;
		static uint64_t sync_time;
		static Display *display;
		static int screen;
		static ::Window root;
		static ::Cursor cursor_none;
		static ::Cursor cursors[NumCursors];
		static XVisualInfo visual;
		static bool has_visual;
		static XIM xim;
		static Atom utf8_string;
		static Atom net_wm_name;
		static Atom net_wm_icon;
		static Atom motif_wm_hints;
		static Atom wm_change_state;
		static Atom wm_delete_window;
		static Atom clipboard_atom;
		static Atom targets_atom;
		// the event processed last, for the auto-repeat test
		static XEvent previous;

		static bool open_display();
		/// XSync, then whether the calls since the last check went through.
		static bool sync();

		bool is_main() const { return (windows.size() && windows[0] == this); }
		/// Whether a callback has deleted the window: its record has left the list.
		bool alive() const {
			// Compares addresses and reads no member of this object, because the object may
			// already be freed when the question is asked.
			for(const WindowImpl *impl : windows) {
				if(impl == this) return true;
			}
			return false;
		}

		void set_hints();
		void set_size_hints();
		bool query_pointer(int32_t &x, int32_t &y);
		void shift_mouse(int32_t x, int32_t y);

		void process(XEvent &event);
		void process_configure(const XConfigureEvent &event);
		void process_selection_request(const XSelectionRequestEvent &request);
		void process_selection_notify(const XSelectionEvent &event);
		void update_end();

		static uint32_t translate_key(unsigned int code) {
			// Group 0 and level 0 give the unshifted symbol of the first layout, so a key reports
			// the same code on press and release whatever modifiers change in between.
			return WindowInput::translateKey(XkbKeycodeToKeysym(display, (KeyCode)code, 0, 0));
		}
		static void dispatch(XEvent &event);
		static void pace();
	};

	ArrayStack<Window::WindowImpl*, 16> Window::WindowImpl::windows;
	uint64_t Window::WindowImpl::update_time = 0;
	uint64_t Window::WindowImpl::sync_time = 0;
	Display *Window::WindowImpl::display = nullptr;
	int Window::WindowImpl::screen = 0;
	::Window Window::WindowImpl::root = 0;
	::Cursor Window::WindowImpl::cursor_none = 0;
	::Cursor Window::WindowImpl::cursors[NumCursors] = {};
	XVisualInfo Window::WindowImpl::visual = {};
	bool Window::WindowImpl::has_visual = false;
	XIM Window::WindowImpl::xim = nullptr;
	Atom Window::WindowImpl::utf8_string = 0;
	Atom Window::WindowImpl::net_wm_name = 0;
	Atom Window::WindowImpl::net_wm_icon = 0;
	Atom Window::WindowImpl::motif_wm_hints = 0;
	Atom Window::WindowImpl::wm_change_state = 0;
	Atom Window::WindowImpl::wm_delete_window = 0;
	Atom Window::WindowImpl::clipboard_atom = 0;
	Atom Window::WindowImpl::targets_atom = 0;
	XEvent Window::WindowImpl::previous = {};

	// Run by the first window that finds no display. A failure leaves the pointer null, so the
	// next window tries again.
	bool Window::WindowImpl::open_display() {
		Display *d = XOpenDisplay(nullptr);
		if(d == nullptr) {
			Log::print(Log::Error, "Window::Window(): can't open display\n");
			return false;
		}
		// Has to precede the requests below, since a failing one would reach the default handler
		// and end the process.
		window_install_error_handler(d);
		display = d;
		screen = DefaultScreen(display);
		root = RootWindow(display, screen);

		// the invisible cursor
		char bits[1] = { 0 };
		// A zero bitmap serves as both shape and mask, and a mask of zero draws nothing. The
		// server no longer needs the pixmap once the cursor exists.
		Pixmap pixmap = XCreateBitmapFromData(display, root, bits, 1, 1);
		XColor black = {};
		cursor_none = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 0, 0);
		XFreePixmap(display, pixmap);
		for(uint32_t i = 0; i < NumCursors; i++) {
			cursors[i] = XCreateFontCursor(display, window_cursor_shapes[i]);
		}

		// Not fatal: create() then falls back to the screen's default visual.
		has_visual = (XMatchVisualInfo(display, screen, 24, TrueColor, &visual) != 0);
		if(!has_visual) Log::print(Log::Error, "Window::Window(): can't create visual\n");

		xim = XOpenIM(display, nullptr, (char*)"PelkWindow", (char*)"PelkWindow");
		// The display stays usable, but create() will fail for an X window, because no input
		// context can be made without an input method.
		if(xim == nullptr) Log::print(Log::Error, "Window::Window(): can't input method\n");

		// False makes the server create an atom that does not exist yet, so the names below can be
		// compared and sent without a test for None.
		utf8_string = XInternAtom(display, "UTF8_STRING", False);
		net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
		net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
		motif_wm_hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
		wm_change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
		wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
		clipboard_atom = XInternAtom(display, "CLIPBOARD", False);
		targets_atom = XInternAtom(display, "TARGETS", False);
		return true;
	}

	bool Window::WindowImpl::sync() {
		return !Window::hasErrors(display);
	}

	// Builds the five hint words from the flags: which parts are meant, functions, decorations,
	// and two left at zero. A fullscreen window gets no move function.
	void Window::WindowImpl::set_hints() {
		long hints[5] = { MotifFunctionsDecorations, 0, 0, 0, 0 };
		if(!(flags & FlagFullscreen)) hints[1] |= MotifFunctionMove;
		for(const WindowMotifBits &bits : window_motif_bits) {
			if(flags & bits.flag) {
				hints[1] |= bits.functions;
				hints[2] |= bits.decorations;
			}
		}
		// format 32 is an array of long
		XChangeProperty(display, window, motif_wm_hints, motif_wm_hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
		set_size_hints();
	}

	// A window without FlagResize is fixed by making its smallest and largest size equal. The
	// hints therefore depend on the current size and must be sent again after each change, as
	// setSize() and setGeometry() do.
	void Window::WindowImpl::set_size_hints() {
		XSizeHints *hints = XAllocSizeHints();
		if(hints == nullptr) return;
		hints->flags = PMinSize | PMaxSize;
		if(flags & FlagResize) {
			hints->min_width = 4;
			hints->min_height = 4;
			hints->max_width = 32767;
			hints->max_height = 32767;
		} else {
			hints->min_width = hints->max_width = (int)width;
			hints->min_height = hints->max_height = (int)height;
		}
		if(position_x != Unplaced && position_y != Unplaced) {
			// Tells the window manager that the position was chosen, so that it does not place the
			// window by its own policy.
			hints->flags |= USPosition | PPosition;
			hints->x = position_x;
			hints->y = position_y;
		}
		XSetWMNormalHints(display, window, hints);
		XFree(hints);
	}

	// Returns false and leaves x and y untouched when the pointer is on another screen. The flip
	// of y turns the top row of a window 900 high into 899 and the bottom row into 0.
	bool Window::WindowImpl::query_pointer(int32_t &x, int32_t &y) {
		::Window root_window = 0, child = 0;
		int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
		unsigned int mask = 0;
		if(!XQueryPointer(display, window, &root_window, &child, &root_x, &root_y, &window_x, &window_y, &mask)) return false;
		x = window_x;
		y = (int32_t)height - window_y - 1;
		return true;
	}

	// the pointer keeps its place on the screen while the window moves
	void Window::WindowImpl::shift_mouse(int32_t x, int32_t y) {
		if(position_x == Unplaced || position_y == Unplaced || x == Unplaced || y == Unplaced) return;
		// A window moved 10 to the right lowers mouse_x by 10. Moved 10 down, it raises mouse_y by
		// 10, since that is counted from the bottom. The sums are made in 64 bits so they cannot
		// overflow on the way.
		mouse_x = (int32_t)((int64_t)mouse_x + position_x - x);
		mouse_y = (int32_t)((int64_t)mouse_y + y - position_y);
	}

	/*****************************************************************************\
	 *
	 * Window
	 *
	\*****************************************************************************/

	Window::Window(uint32_t index, Surface *surface) : PlatformBase(index), impl(new WindowImpl(this, surface)) {
		// Returns before the list and the display are touched, so a window over a surface works
		// without an X server.
		if(surface) return;
		WindowImpl::windows.append(impl);
		if(WindowImpl::display == nullptr) WindowImpl::open_display();
	}

	Window::~Window() {
		// Taken off the list first, so alive() is already false for any callback further up the
		// stack. Whichever window then stands in slot 0 is the main one.
		for(uint32_t i = 0; i < WindowImpl::windows.size(); i++) {
			if(WindowImpl::windows[i] == impl) {
				WindowImpl::windows.remove(i);
				break;
			}
		}
		release();
		delete impl;
	}

	Window::Platform Window::getPlatform() const {
		return (impl->surface) ? impl->surface->getPlatform() : PlatformUnknown;
	}

	void Window::setSurface(Surface *surface) { impl->surface = surface; }
	Surface *Window::getSurface() const { return impl->surface; }

	// The address of the X window id, not the id itself. It is valid as long as this object and
	// reads as 0 while there is no X window.
	void *Window::getHandle() const { return &impl->window; }

	bool Window::isCreated() const { return (impl->surface || impl->window); }

	bool Window::create(const char *title, Flags flags) {
		// Before the X window exists this only stores the title; create() sends it later.
		if(!setTitle(title)) return false;
		return create(flags);
	}

	// Builds in order of need: visual, colormap, window, hints, close protocol, input context,
	// title and graphics context. A failed required step undoes the earlier ones, so the object
	// can be created again.
	bool Window::create(Flags flags) {
		// a window over a surface never gets an X window
		if(impl->surface) {
			impl->flags = flags;
			return true;
		}
		Display *display = WindowImpl::display;
		if(display == nullptr) return false;
		if(impl->window) release();

		impl->flags = flags;
		// X refuses a window of zero width or height.
		if(impl->width == 0) impl->width = 1600;
		if(impl->height == 0) impl->height = 900;
		// Equal sizes keep the first update from reporting a resize that never happened.
		impl->old_width = impl->width;
		impl->old_height = impl->height;

		// The visual is taken from the first source that has one: create_visual(), then the 24-bit
		// visual found with the display, then the screen's default.
		XVisualInfo *info = static_cast<XVisualInfo*>(create_visual());
		XVisualInfo fallback = {};
		if(info == nullptr && WindowImpl::has_visual) info = &WindowImpl::visual;
		if(info == nullptr) {
			fallback.visual = DefaultVisual(display, WindowImpl::screen);
			fallback.depth = DefaultDepth(display, WindowImpl::screen);
			info = &fallback;
		}
		// A window whose visual differs from its parent's needs a colormap of that visual and a
		// border pixel of its own, or the server answers BadMatch.
		impl->colormap = XCreateColormap(display, WindowImpl::root, info->visual, AllocNone);

		XSetWindowAttributes attributes = {};
		attributes.border_pixel = 0;
		attributes.colormap = impl->colormap;
		attributes.event_mask = WindowEventMask;
		unsigned long mask = WindowValueMask;
		if(flags & FlagFullscreen) {
			// The window manager leaves such a window alone, adding no frame and not moving it.
			attributes.override_redirect = True;
			attributes.save_under = False;
			mask = WindowFullscreenValueMask;
		}
		// Unplaced must not reach the server as a coordinate.
		int x = (impl->position_x != Unplaced) ? impl->position_x : 0;
		int y = (impl->position_y != Unplaced) ? impl->position_y : 0;
		impl->window = XCreateWindow(display, WindowImpl::root, x, y, impl->width, impl->height, 0, info->depth, InputOutput, info->visual, mask, &attributes);
		// The call returns an id before the server has judged the request, so a refusal shows only
		// after the round trip in sync().
		if(impl->window == 0 || !WindowImpl::sync()) {
			Log::print(Log::Error, "Window::create(): XCreateWindow(): failed\n");
			if(impl->window) XDestroyWindow(display, impl->window);
			XFreeColormap(display, impl->colormap);
			impl->window = 0;
			impl->colormap = 0;
			return false;
		}

		impl->set_hints();
		// Ties the window to the main one. The size test keeps a lone window from becoming
		// transient for itself.
		if(is_transient() && WindowImpl::windows.size() > 1 && WindowImpl::windows[0]->window) {
			XSetTransientForHint(display, impl->window, WindowImpl::windows[0]->window);
		}

		// undoes the window after a later step failed
		auto destroy = [&](const char *message) {
			Log::print(Log::Error, message);
			if(impl->xic) XDestroyIC(impl->xic);
			XDestroyWindow(display, impl->window);
			XFreeColormap(display, impl->colormap);
			impl->xic = nullptr;
			impl->window = 0;
			impl->colormap = 0;
			// Collects errors left by the failed step, so that the next check does not blame an
			// unrelated call for them.
			WindowImpl::sync();
			return false;
		};

		// With this protocol the close button arrives as a ClientMessage. Without it the window
		// manager may cut the whole connection.
		Atom protocols = WindowImpl::wm_delete_window;
		if(!XSetWMProtocols(display, impl->window, &protocols, 1)) return destroy("Window::create(): XSetWMProtocols(): failed\n");

		if(WindowImpl::xim) {
			impl->xic = XCreateIC(WindowImpl::xim, XNClientWindow, impl->window, XNFocusWindow, impl->window, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, nullptr);
		}
		if(impl->xic == nullptr) return destroy("Window::create(): XCreateIC(): failed\n");

		// Sends the title kept from before the window existed.
		setTitle(impl->title.get());
		if(!create_context()) return destroy("Window::create(): can't create context\n");

		return WindowImpl::sync();
	}

	// Returns at once without an X window, so create() and the destructor may both call it. The
	// context goes first, while the window it belongs to still exists.
	void Window::release() {
		Display *display = WindowImpl::display;
		if(impl->window == 0 || display == nullptr) return;
		release_context();
		if(impl->xic) XDestroyIC(impl->xic);
		XUnmapWindow(display, impl->window);
		XDestroyWindow(display, impl->window);
		if(impl->colormap) XFreeColormap(display, impl->colormap);
		impl->xic = nullptr;
		impl->window = 0;
		impl->colormap = 0;
		// The offsets belong to the old window's frame and would misplace a new one.
		impl->offset_x = 0;
		impl->offset_y = 0;
		WindowImpl::sync();
	}

	bool Window::clear(const Color &color) {
		Display *display = WindowImpl::display;
		if(impl->window == 0) return false;
		// Limits the value to 0..1, takes it to 8 bits and spreads that over 16: 1.0 gives 255 *
		// 257 = 65535, and 0.5 gives 127 * 257 = 32639.
		auto component = [](float32_t c) -> unsigned short {
			c = (c < 0.0f) ? 0.0f : (c > 1.0f) ? 1.0f : c;
			return (unsigned short)((uint32_t)(c * 255.0f) * 257u);
		};
		XColor xcolor = {};
		xcolor.red = component(color.r);
		xcolor.green = component(color.g);
		xcolor.blue = component(color.b);
		xcolor.flags = DoRed | DoGreen | DoBlue;
		GC gc = XCreateGC(display, impl->window, 0, nullptr);
		if(gc == nullptr) return false;
		bool ret = (XAllocColor(display, DefaultColormap(display, WindowImpl::screen), &xcolor) != 0);
		if(ret) {
			XSetForeground(display, gc, xcolor.pixel);
			XFillRectangle(display, impl->window, gc, 0, 0, impl->width, impl->height);
		}
		XFreeGC(display, gc);
		XFlush(display);
		return ret;
	}

	bool Window::grab(Image &image) const {
		Display *display = WindowImpl::display;
		if(impl->window == 0) return false;
		XImage *ximage = XGetImage(display, impl->window, 0, 0, impl->width, impl->height, AllPlanes, ZPixmap);
		// an unmapped window is a BadMatch error, not a reason to end the process
		bool failed = !WindowImpl::sync();
		if(ximage == nullptr || ximage->data == nullptr || failed) {
			if(ximage) XDestroyImage(ximage);
			Log::print(Log::Error, "Window::grab(): XGetImage(): failed\n");
			return false;
		}
		image.create(Image::Type2D, FormatRGBu8n, Size(impl->width, impl->height));
		if(ximage->bits_per_pixel == 32) {
			// Finds how far a colour byte has to move down. A mask of 0xff0000 gives 16, and the
			// lowest byte, 0xff, falls through to 0.
			auto shift = [](unsigned long mask) -> uint32_t {
				if(mask == 0xff00) return 8;
				if(mask == 0xff0000) return 16;
				if(mask == 0xff000000) return 24;
				return 0;
			};
			unsigned long red_mask = ximage->red_mask, green_mask = ximage->green_mask, blue_mask = ximage->blue_mask;
			uint32_t red_shift = shift(red_mask), green_shift = shift(green_mask), blue_shift = shift(blue_mask);
			bool native = (ximage->byte_order == LSBFirst);
			uint8_t *dest = image.getData();
			for(uint32_t y = 0; y < impl->height; y++) {
				// Rows are found by bytes_per_line, because a row may be padded beyond its pixels.
				const uint8_t *src = reinterpret_cast<const uint8_t*>(ximage->data) + (size_t)ximage->bytes_per_line * y;
				for(uint32_t x = 0; x < impl->width; x++) {
					unsigned long pixel = 0;
					// On a little-endian host such a pixel can be copied whole. XGetPixel handles
					// the other byte order at the cost of a call per pixel.
					if(native) {
						uint32_t value;
						memcpy(&value, src + x * 4, 4);
						pixel = value;
					} else {
						pixel = XGetPixel(ximage, (int)x, (int)y);
					}
					// With the usual masks the pixel 0x336699 gives the bytes 0x33, 0x66 and 0x99.
					dest[0] = (uint8_t)((pixel & red_mask) >> red_shift);
					dest[1] = (uint8_t)((pixel & green_mask) >> green_shift);
					dest[2] = (uint8_t)((pixel & blue_mask) >> blue_shift);
					dest += 3;
				}
			}
		}
		XDestroyImage(ximage);
		return true;
	}

	bool Window::render() { return true; }
	bool Window::present() { return true; }
	bool Window::finish() { return true; }

	Format Window::getColorFormat() const {
		// The flags are tested in this order and the first one set wins. Without any of them the
		// format is the plain 8-bit one.
		if(impl->flags & FlagColorRGBAu8ns) return FormatRGBAu8ns;
		if(impl->flags & FlagColorRGBu10Au2n) return FormatRGBu10Au2n;
		if(impl->flags & FlagColorRGBAf16) return FormatRGBAf16;
		return FormatRGBAu8n;
	}
	Format Window::getDepthFormat() const { return FormatDu24Su8; }

	void *Window::create_visual() { return nullptr; }
	bool Window::create_context() { return true; }
	bool Window::resize_context() { return true; }
	void Window::release_context() {}

	bool Window::is_main() const { return impl->is_main(); }
	bool Window::is_transient() const { return ((impl->flags & FlagTransient) != 0); }
	// Also true for a transient window of a fullscreen main window, which setHidden() uses to
	// decide on the keyboard grab. isFullscreen() reports the window's own flag alone.
	bool Window::is_fullscreen() const {
		if(impl->flags & FlagFullscreen) return true;
		return ((impl->flags & FlagTransient) && WindowImpl::windows.size() && (WindowImpl::windows[0]->flags & FlagFullscreen));
	}

	uint32_t Window::getNumWindows() { return WindowImpl::windows.size(); }
	// The index is not checked here and must be below getNumWindows().
	Window &Window::getWindow(uint32_t index) { return *WindowImpl::windows[index]->self; }

	void *Window::getDisplay() { return WindowImpl::display; }

	// Adds or removes a connection whose errors are recorded but not passed to the previous
	// handler. Adding fails when all eight slots are taken. Removing clears each slot that holds
	// the display and succeeds even if there was none.
	bool Window::recordErrors(void *display, bool record) {
		if(display == nullptr) return false;
		window_install_error_handler();
		AtomicLock guard(window_error_lock);
		// a closed connection's address may come back with the next one
		for(WindowErrorRecord &r : window_error_records) {
			if(r.display == display) r.code = 0;
		}
		for(Display *&d : window_error_displays) {
			if(record && d == nullptr) {
				d = static_cast<Display*>(display);
				return true;
			}
			if(!record && d == display) d = nullptr;
		}
		return !record;
	}

	bool Window::hasErrors(void *display) {
		if(display == nullptr) return false;
		// Done before the lock is taken: pending errors are delivered during this call, and the
		// handler needs the same lock.
		XSync(static_cast<Display*>(display), False);
		AtomicLock guard(window_error_lock);
		for(WindowErrorRecord &record : window_error_records) {
			if(record.display == display && record.code != 0) {
				// Reading clears the record, so one error is reported to one caller.
				record.code = 0;
				return true;
			}
		}
		return false;
	}

	/*****************************************************************************\
	 *
	 * State
	 *
	\*****************************************************************************/

	void Window::setFlags(Flags flags) { impl->flags = flags; }
	Window::Flags Window::getFlags() const { return impl->flags; }
	// True when any of the given flags is set, while hasFlags() wants all of them. With one of two
	// asked flags set, the answers are true and false.
	bool Window::hasFlag(Flags flags) const { return ((impl->flags & flags) != 0); }
	bool Window::hasFlags(Flags flags) const { return ((impl->flags & flags) == flags); }

	// A rate of 0 takes the window out of the frame pacing.
	void Window::setRefreshRate(uint32_t rate) { impl->refresh_rate = rate; }
	uint32_t Window::getRefreshRate() const { return impl->refresh_rate; }

	uint32_t Window::getMultisample() const {
		if(impl->flags & FlagMultisample2) return 2;
		if(impl->flags & FlagMultisample4) return 4;
		if(impl->flags & FlagMultisample8) return 8;
		return 1;
	}
	bool Window::hasMultisample() const { return ((impl->flags & FlagMultisample) != 0); }

	// The wish is stored even without an X window. With one, MapNotify and UnmapNotify later
	// correct it to what the server did.
	bool Window::setHidden(bool hidden) {
		impl->hidden = hidden;
		Display *display = WindowImpl::display;
		if(impl->window == 0) return true;
		if(!hidden) {
			// Kept for MapNotify, which moves the window there once more, as a window manager may
			// choose its own place while mapping.
			impl->map_position_x = impl->position_x;
			impl->map_position_y = impl->position_y;
			XMapRaised(display, impl->window);
			// The window manager gives no focus to an override-redirect window, so keys are
			// obtained by a grab and handed back on hiding.
			if(is_fullscreen()) XGrabKeyboard(display, impl->window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
		} else {
			impl->map_position_x = Unplaced;
			impl->map_position_y = Unplaced;
			XUnmapWindow(display, impl->window);
			if(is_fullscreen()) XUngrabKeyboard(display, CurrentTime);
		}
		return WindowImpl::sync();
	}
	bool Window::isHidden() const { return impl->hidden; }

	// Changes the stacking order and the stored state. It does not ask the server for the input
	// focus.
	bool Window::setFocused(bool focused) {
		impl->focused = focused;
		if(impl->window == 0) return true;
		if(focused) XRaiseWindow(WindowImpl::display, impl->window);
		else XLowerWindow(WindowImpl::display, impl->window);
		return WindowImpl::sync();
	}
	bool Window::isFocused() const { return impl->focused; }

	bool Window::setMinimized(bool minimized) {
		impl->minimized = minimized;
		Display *display = WindowImpl::display;
		if(impl->window == 0) return true;
		if(minimized) {
			// The request to iconify is a message to the root window, and the two event masks
			// direct it to the window manager. Restoring needs no message, since mapping the
			// window does it.
			XEvent event = {};
			event.xclient.type = ClientMessage;
			event.xclient.window = impl->window;
			event.xclient.message_type = WindowImpl::wm_change_state;
			event.xclient.format = 32;
			event.xclient.data.l[0] = IconicState;
			XSendEvent(display, WindowImpl::root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
		} else {
			XMapWindow(display, impl->window);
		}
		return WindowImpl::sync();
	}
	bool Window::isMinimized() const { return impl->minimized; }

	// Fullscreen is fixed by FlagFullscreen when the window is created and cannot be switched
	// here.
	bool Window::setFullscreen(bool) { return false; }
	bool Window::isFullscreen() const { return ((impl->flags & FlagFullscreen) != 0); }
	bool Window::isOccluded() const { return impl->occluded; }

	bool Window::setTitle(const char *title) {
		impl->title = (title) ? title : "";
		Display *display = WindowImpl::display;
		if(impl->window == 0) return true;
		const char *text = impl->title.get();
		XStoreName(display, impl->window, text);
		XSetIconName(display, impl->window, text);
		// The UTF-8 title goes into its own property beside the older names set above. The length
		// is in bytes, without the terminator.
		XChangeProperty(display, impl->window, WindowImpl::net_wm_name, WindowImpl::utf8_string, 8, PropModeReplace,
			reinterpret_cast<const unsigned char*>(text), (int)impl->title.size());
		return WindowImpl::sync();
	}
	const String &Window::getTitle() const { return impl->title; }

	bool Window::setIcon(const Image &image) {
		// The packing loop below steps four bytes per pixel and takes them as R, G, B, A.
		if(image.isLoaded() && image.getFormat() != FormatRGBAu8) impl->icon = image.toFormat(FormatRGBAu8);
		else impl->icon = image;
		Display *display = WindowImpl::display;
		if(impl->window == 0) return true;
		const Image &icon = impl->icon;
		// An empty image removes the icon instead of setting one without pixels.
		if(!icon.isLoaded() || icon.getWidth() == 0 || icon.getHeight() == 0) {
			XDeleteProperty(display, impl->window, WindowImpl::net_wm_icon);
			XFlush(display);
			return true;
		}
		// format 32: width, height, then one long per pixel with B, G, R, A from low to high
		uint32_t width = icon.getWidth(), height = icon.getHeight();
		// An icon of 64 by 64 needs 2 + 4096 = 4098 entries. Xlib takes format 32 as an array of
		// long even where long has 64 bits.
		Array<long> data((uint32_t)(2 + (size_t)width * height));
		data[0] = (long)width;
		data[1] = (long)height;
		const uint8_t *src = icon.getData();
		for(uint32_t i = 0; i < width * height; i++, src += 4) {
			// R 0x11, G 0x22, B 0x33 and A 0xFF are packed to 0xFF112233.
			data[2 + i] = (long)((uint32_t)src[2] | ((uint32_t)src[1] << 8) | ((uint32_t)src[0] << 16) | ((uint32_t)src[3] << 24));
		}
		XChangeProperty(display, impl->window, WindowImpl::net_wm_icon, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data.get()), (int)data.size());
		XFlush(display);
		return true;
	}
	const Image &Window::getIcon() const { return impl->icon; }

	bool Window::setGeometry(int32_t x, int32_t y, uint32_t width, uint32_t height, bool force) {
		if(!force && x == impl->position_x && y == impl->position_y && width == impl->width && height == impl->height) return true;
		// Compares the new position with the stored one, so it has to run before position_x and
		// position_y are overwritten.
		impl->shift_mouse(x, y);
		impl->position_x = x;
		impl->position_y = y;
		impl->width = width;
		impl->height = height;
		Display *display = WindowImpl::display;
		if(impl->window == 0) return true;
		// Without a full position only the size is sent. Otherwise the offsets turn the client
		// position into that of the frame, which is what the move request places.
		if(x == Unplaced || y == Unplaced) XResizeWindow(display, impl->window, width, height);
		else XMoveResizeWindow(display, impl->window, x + impl->offset_x, y + impl->offset_y, width, height);
		impl->set_size_hints();
		return WindowImpl::sync();
	}

	// With an unset coordinate the values are stored and the window stays where it is.
	bool Window::setPosition(int32_t x, int32_t y, bool force) {
		if(!force && x == impl->position_x && y == impl->position_y) return true;
		impl->shift_mouse(x, y);
		impl->position_x = x;
		impl->position_y = y;
		if(impl->window == 0 || x == Unplaced || y == Unplaced) return true;
		XMoveWindow(WindowImpl::display, impl->window, x + impl->offset_x, y + impl->offset_y);
		return WindowImpl::sync();
	}
	// With title set, the frame's corner rather than that of the client area.
	int32_t Window::getPositionX(bool title) const { return (title) ? impl->position_x + impl->offset_x : impl->position_x; }
	int32_t Window::getPositionY(bool title) const { return (title) ? impl->position_y + impl->offset_y : impl->position_y; }

	// Leaves old_width and old_height alone, so the next update() reports this change like one
	// made by the user.
	bool Window::setSize(uint32_t width, uint32_t height, bool force) {
		if(!force && width == impl->width && height == impl->height) return true;
		impl->width = width;
		impl->height = height;
		if(impl->window == 0) return true;
		XResizeWindow(WindowImpl::display, impl->window, width, height);
		impl->set_size_hints();
		return WindowImpl::sync();
	}
	uint32_t Window::getWidth() const { return impl->width; }
	uint32_t Window::getHeight() const { return impl->height; }
	float32_t Window::getScale() const { return impl->scale; }
	uint32_t Window::getDpiX() const { return impl->dpi_x; }
	uint32_t Window::getDpiY() const { return impl->dpi_y; }

	/*****************************************************************************\
	 *
	 * Mouse, touches, keys
	 *
	\*****************************************************************************/

	bool Window::setMouse(int32_t x, int32_t y, bool force) {
		if(!force && x == impl->mouse_x && y == impl->mouse_y) return true;
		// Stored before the pointer is moved, so the next update finds no difference and counts
		// the jump as no mouse motion.
		impl->mouse_x = x;
		impl->mouse_y = y;
		if(impl->window == 0) return true;
		XWarpPointer(WindowImpl::display, 0, impl->window, 0, 0, 0, 0, x, (int)impl->height - 1 - y);
		return WindowImpl::sync();
	}
	void Window::setMouseDelta(int32_t dx, int32_t dy) {
		impl->mouse_dx = dx;
		impl->mouse_dy = dy;
	}
	bool Window::isMouseInside() const {
		// The sizes are cast to signed, because in an unsigned comparison a negative coordinate
		// would become a huge value.
		return (impl->mouse_x >= 0 && impl->mouse_x < (int32_t)impl->width && impl->mouse_y >= 0 && impl->mouse_y < (int32_t)impl->height);
	}
	int32_t Window::getMouseX() const { return impl->mouse_x; }
	int32_t Window::getMouseY() const { return impl->mouse_y; }
	int32_t Window::getMouseDX() const { return impl->mouse_dx; }
	int32_t Window::getMouseDY() const { return impl->mouse_dy; }

	bool Window::setMouseHidden(bool hidden, bool force) {
		if(!force && hidden == impl->mouse_hidden) return true;
		impl->mouse_hidden = hidden;
		if(impl->window == 0) return true;
		// Showing the pointer again uses the cursor stored by setMouseCursor(), even if it was
		// chosen while hidden.
		XDefineCursor(WindowImpl::display, impl->window, (hidden) ? WindowImpl::cursor_none : WindowImpl::cursors[impl->mouse_cursor]);
		XFlush(WindowImpl::display);
		return true;
	}
	bool Window::isMouseHidden() const { return impl->mouse_hidden; }

	bool Window::setMouseClipped(bool clipped, bool force) {
		if(!force && clipped == impl->mouse_clipped) return true;
		impl->mouse_clipped = clipped;
		if(impl->window == 0) return true;
		Display *display = WindowImpl::display;
		if(clipped) {
			unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
			// Confines the pointer to this window. Another client's grab or an unmapped window
			// makes it fail. The wish is stored by then, so a new attempt with the same value
			// needs force.
			if(XGrabPointer(display, impl->window, True, mask, GrabModeAsync, GrabModeAsync, impl->window, 0, CurrentTime) != GrabSuccess) return false;
		} else {
			XUngrabPointer(display, CurrentTime);
		}
		return WindowImpl::sync();
	}
	bool Window::isMouseClipped() const { return impl->mouse_clipped; }

	bool Window::setMouseCursor(Cursor cursor, bool force) {
		PELK_ASSERT(cursor < NumCursors, "Window::setMouseCursor(): invalid cursor");
		if(cursor >= NumCursors) return false;
		if(!force && cursor == impl->mouse_cursor) return true;
		impl->mouse_cursor = cursor;
		// While the pointer is hidden the shape is only stored, or it would replace the invisible
		// cursor.
		if(impl->window == 0 || impl->mouse_hidden) return true;
		XDefineCursor(WindowImpl::display, impl->window, WindowImpl::cursors[cursor]);
		XFlush(WindowImpl::display);
		return true;
	}
	Window::Cursor Window::getMouseCursor() const { return impl->mouse_cursor; }

	void Window::setMouseButtons(Button buttons) {
		impl->mouse_buttons = buttons;
		// Drops releases still waiting, which would otherwise act on the newly set buttons.
		impl->mouse_release = 0;
	}
	Window::Button Window::getMouseButtons() const { return (Button)impl->mouse_buttons; }
	void Window::setMouseButton(Button buttons, bool value) {
		if(value) impl->mouse_buttons |= buttons;
		else impl->mouse_buttons &= ~buttons;
	}
	// With clear the asked buttons are reset as they are read, so one press is acted on once.
	bool Window::getMouseButton(Button buttons, bool clear) {
		bool ret = ((impl->mouse_buttons & buttons) != 0);
		if(clear) impl->mouse_buttons &= ~buttons;
		return ret;
	}
	void Window::releaseMouseButtons(Button buttons) { impl->mouse_release |= buttons; }
	Window::Button Window::clearMouseButtons() {
		Button ret = (Button)impl->mouse_buttons;
		impl->mouse_buttons = 0;
		impl->mouse_release = 0;
		return ret;
	}

	void Window::setMouseAxis(Axis axis, float32_t value) {
		PELK_ASSERT(axis < NumAxes, "Window::setMouseAxis(): invalid axis");
		if(axis < NumAxes) impl->mouse_axes[axis] = value;
	}
	float32_t Window::getMouseAxis(Axis axis) const {
		PELK_ASSERT(axis < NumAxes, "Window::getMouseAxis(): invalid axis");
		return (axis < NumAxes) ? impl->mouse_axes[axis] : 0.0f;
	}
	// Reads and resets in one step, so a value gathered from the wheel is used once.
	float32_t Window::clearMouseAxis(Axis axis) {
		PELK_ASSERT(axis < NumAxes, "Window::clearMouseAxis(): invalid axis");
		if(axis >= NumAxes) return 0.0f;
		float32_t ret = impl->mouse_axes[axis];
		impl->mouse_axes[axis] = 0.0f;
		return ret;
	}

	uint32_t Window::getNumTouches() const { return impl->num_touches; }
	// Returns the new touch's index, or Maxu32 when all 16 places are taken.
	uint32_t Window::addTouch(int32_t x, int32_t y) {
		if(impl->num_touches >= MaxTouches) return Maxu32;
		impl->touch_x[impl->num_touches] = x;
		impl->touch_y[impl->num_touches] = y;
		return impl->num_touches++;
	}
	int32_t Window::getTouchX(uint32_t touch) const {
		PELK_ASSERT(touch < impl->num_touches, "Window::getTouchX(): invalid touch");
		return (touch < impl->num_touches) ? impl->touch_x[touch] : 0;
	}
	int32_t Window::getTouchY(uint32_t touch) const {
		PELK_ASSERT(touch < impl->num_touches, "Window::getTouchY(): invalid touch");
		return (touch < impl->num_touches) ? impl->touch_y[touch] : 0;
	}
	uint32_t Window::findTouch(int32_t x, int32_t y) const {
		uint32_t ret = Maxu32;
		// squared distances of 32-bit coordinates need more than 64 bits
		unsigned __int128 best = 0;
		for(uint32_t i = 0; i < impl->num_touches; i++) {
			int64_t dx = (int64_t)impl->touch_x[i] - x, dy = (int64_t)impl->touch_y[i] - y;
			uint64_t ax = (uint64_t)((dx < 0) ? -dx : dx), ay = (uint64_t)((dy < 0) ? -dy : dy);
			// Each difference is below 2^32, so its square fits 64 bits, but the sum of two
			// squares may not.
			unsigned __int128 distance = (unsigned __int128)(ax * ax) + (ay * ay);
			// The first touch is taken whatever its distance, and on equal distances the earlier
			// one stays. Searching from 7, 0 among touches at 0, 0 and 10, 0 compares 49 with 9
			// and returns index 1.
			if(ret == Maxu32 || distance < best) {
				best = distance;
				ret = i;
			}
		}
		return ret;
	}
	void Window::clearTouches() { impl->num_touches = 0; }

	void Window::setKeyboardKey(uint32_t key, bool value) { impl->setKeyboardKey(key, value); }
	bool Window::getKeyboardKey(uint32_t key, bool clear) { return impl->getKeyboardKey(key, clear); }

	/*****************************************************************************\
	 *
	 * Clipboard
	 *
	\*****************************************************************************/

	bool Window::setCopyText(const char *text) {
		// X hands over no text at this point. The window becomes the selection's owner and sends
		// the text when another client asks, so it must stay alive and keep handling events.
		impl->buffer = (text) ? text : "";
		if(impl->window == 0) return true;
		Display *display = WindowImpl::display;
		// Takes both the selection pasted with the middle button and the one used by explicit copy
		// and paste.
		XSetSelectionOwner(display, XA_PRIMARY, impl->window, CurrentTime);
		XSetSelectionOwner(display, WindowImpl::clipboard_atom, impl->window, CurrentTime);
		XFlush(display);
		return true;
	}

	// Asks the primary selection's owner first and the clipboard's after a refusal. If this window
	// is the owner, its own text is returned without a round trip. When no answer comes, the
	// buffer is returned as it was.
	const String &Window::getPasteText() {
		Display *display = WindowImpl::display;
		if(impl->window == 0 || XGetSelectionOwner(display, XA_PRIMARY) == impl->window) return impl->buffer;
		// The owner writes its answer into a property of this window and then announces it with
		// SelectionNotify.
		XConvertSelection(display, XA_PRIMARY, WindowImpl::utf8_string, WindowImpl::utf8_string, impl->window, CurrentTime);
		XSync(display, False);
		bool clipboard = false;
		for(uint32_t i = 0; i < PasteEvents; i++) {
			// an owner that never answers must not hang the application
			if(!XPending(display)) {
				struct pollfd fd = { ConnectionNumber(display), POLLIN, 0 };
				if(poll(&fd, 1, PasteTimeout) <= 0) break;
			}
			XEvent event;
			XNextEvent(display, &event);
			if(event.type != SelectionNotify || event.xselection.requestor != impl->window) {
				// Events read while waiting are handled as update() would handle them and are not
				// lost, so callbacks can run inside this call.
				WindowImpl::dispatch(event);
				WindowImpl::previous = event;
				continue;
			}
			// A zero property means that the conversion was refused or that there is no owner.
			if(event.xselection.property != 0) {
				impl->process_selection_notify(event.xselection);
				break;
			}
			if(clipboard) break;
			clipboard = true;
			XConvertSelection(display, WindowImpl::clipboard_atom, WindowImpl::utf8_string, WindowImpl::utf8_string, impl->window, CurrentTime);
			XSync(display, False);
		}
		return impl->buffer;
	}

	/*****************************************************************************\
	 *
	 * Callbacks
	 *
	\*****************************************************************************/

#define PELK_WINDOW_CALLBACK(NAME, FIELD) \
	void Window::set ## NAME ## Callback(const NAME ## Callback &func) { impl->FIELD = func; } \
	const Window::NAME ## Callback &Window::get ## NAME ## Callback() const { return impl->FIELD; }

	// Each line defines one setter and its getter; this one gives setMousePressedCallback() and
	// getMousePressedCallback(). The getter returns a reference into the window's own record,
	// valid as long as the window.
	PELK_WINDOW_CALLBACK(MousePressed, mouse_pressed_callback)
	PELK_WINDOW_CALLBACK(MouseReleased, mouse_released_callback)
	PELK_WINDOW_CALLBACK(MouseChanged, mouse_changed_callback)
	PELK_WINDOW_CALLBACK(MouseRotated, mouse_rotated_callback)
	PELK_WINDOW_CALLBACK(TouchChanged, touch_changed_callback)
	PELK_WINDOW_CALLBACK(KeyboardPressed, keyboard_pressed_callback)
	PELK_WINDOW_CALLBACK(KeyboardReleased, keyboard_released_callback)
	PELK_WINDOW_CALLBACK(SizeChanged, size_changed_callback)
	PELK_WINDOW_CALLBACK(FocusChanged, focus_changed_callback)
	PELK_WINDOW_CALLBACK(PauseChanged, pause_changed_callback)
	PELK_WINDOW_CALLBACK(CloseClicked, close_clicked_callback)
	PELK_WINDOW_CALLBACK(FileDropped, file_dropped_callback)
	PELK_WINDOW_CALLBACK(Update, update_callback)
	PELK_WINDOW_CALLBACK(Present, present_callback)

#undef PELK_WINDOW_CALLBACK

	const Window::MainLoopCallback &Window::getMainLoopCallback() const { return impl->main_loop_callback; }

	// Calls the function until stop() clears the stored copy, which gives true, or until the
	// function itself returns false, which gives false.
	bool Window::run(const MainLoopCallback &func) {
		impl->main_loop_callback = func;
		// a copy is called: stop() inside the call clears the stored one
		MainLoopCallback current = func;
		while(impl->main_loop_callback) {
			if(!current) return true;
			if(!current()) return false;
		}
		return true;
	}
	void Window::stop() { impl->main_loop_callback.clear(); }
	bool Window::isRunning() const { return (bool)impl->main_loop_callback; }

	/*****************************************************************************\
	 *
	 * Event loop
	 *
	\*****************************************************************************/

	void Window::WindowImpl::pace() {
		// The first window with a sync flag and a rate above zero sets the pace for all.
		WindowImpl *impl = nullptr;
		for(WindowImpl *w : windows) {
			if((w->flags & (FlagVerticalSync | FlagRefreshSync)) && w->refresh_rate) {
				impl = w;
				break;
			}
		}
		if(impl == nullptr) return;
		int64_t period = 1000000 / impl->refresh_rate;
		uint64_t now = window_time_us();
		// The target is one period after the end of the last wait. With 60 frames the period is
		// 16666: if the last call began at 0 and waited 4000, the target is 20666, and a call at
		// 15000 waits 5666.
		int64_t wait = (int64_t)(update_time + period + sync_time) - (int64_t)now;
		// A late frame waits not at all and does not make the next ones hurry. The upper limit
		// holds the wait to one period if the clock was set back.
		wait = (wait < 0) ? 0 : (wait > period) ? period : wait;
		sync_time = (uint64_t)wait;
		update_time = now;
		if(wait < 1) return;
		// Sleeping can overrun, so the last 100 microseconds are left to the loop below: a wait of
		// 5666 sleeps 5566.
		usleep((useconds_t)((wait > PacingSpin) ? wait - PacingSpin : 0));
		while((int64_t)(window_time_us() - update_time) < wait) { }
	}

	void Window::WindowImpl::dispatch(XEvent &event) {
		// Indexed with the size read anew each time, since a callback may create or delete
		// windows.
		for(uint32_t i = 0; i < windows.size(); i++) {
			WindowImpl *impl = windows[i];
			if(impl->window == 0) continue;
			// A KeymapNotify event does not name a useful window, so it goes to the window that
			// has the focus.
			if(impl->window == event.xany.window || (event.type == KeymapNotify && impl->focused)) impl->process(event);
		}
	}

	// One frame: wait for the pace, prepare each window's input state, handle the queued events,
	// then finish each window with the pointer, the size and the update callback.
	bool Window::update(bool wait) {
		using Impl = WindowImpl;
		if(Impl::windows.size() == 0) return true;
		Impl::pace();
		for(WindowImpl *impl : Impl::windows) {
			if(impl->window) impl->start_update();
		}
		Display *display = Impl::display;
		if(display) {
			while(XPending(display) || wait) {
				// Only the first event is waited for. After it the loop runs on until the queue is
				// empty.
				wait = false;
				XEvent event;
				XNextEvent(display, &event);
				Impl::dispatch(event);
				// Set after handling, so that a handler still sees the event before its own.
				Impl::previous = event;
			}
		}
		for(uint32_t i = 0; i < Impl::windows.size(); i++) {
			if(Impl::windows[i]->window) Impl::windows[i]->update_end();
		}
		return true;
	}

	// Takes the pointer position once per update instead of from each motion event, so the delta
	// covers the whole frame. The size is compared in the same way.
	void Window::WindowImpl::update_end() {
		int32_t x = mouse_x, y = mouse_y;
		if(query_pointer(x, y)) {
			mouse_dx = x - mouse_x;
			mouse_dy = y - mouse_y;
			mouse_x = x;
			mouse_y = y;
			if((mouse_dx || mouse_dy) && mouse_changed_callback) {
				mouse_changed_callback(x, y);
				// The callback may have deleted this window, and then no member may be touched
				// again.
				if(!alive()) return;
			}
		}
		if(width != old_width || height != old_height) {
			// Updated before the callback, so a size set inside it differs again and is reported
			// by the next update.
			old_width = width;
			old_height = height;
			if(size_changed_callback) {
				size_changed_callback(width, height);
				if(!alive()) return;
			}
			if(!self->resize_context()) Log::print(Log::Error, "Window::update_end(): can't resize context\n");
		}
		// Comes last, because nothing of this object is used after it and no alive() test is
		// needed.
		if(update_callback) update_callback();
	}

	// Turns one event into state and callbacks. In each case the callback is the last use of this
	// object, or alive() is asked before going on, because a callback may delete the window.
	void Window::WindowImpl::process(XEvent &event) {
		switch(event.type) {
			case KeyPress: {
				uint32_t key = translate_key(event.xkey.keycode);
				// X reports a held key as pairs of release and press. The event before this one
				// therefore tells whether it is a repeat, by its type, time and key code.
				bool repeat = WindowInput::isAutoRepeat(previous.type == KeyRelease, previous.xkey.time, previous.xkey.keycode, event.xkey.time, event.xkey.keycode);
				press_key(key, repeat);
				uint32_t code = key;
				// Special keys from KeyNone up to NumKeys stand for themselves. Other keys are
				// looked up as text, so that layout, modifiers and composed input count.
				if((key < KeyNone || key >= NumKeys) && xic) {
					XSetICFocus(xic);
					// One byte more than the look-up may fill, for the terminator set below.
					char text[65] = {};
					KeySym keysym = 0;
					Status status = 0;
					int length = Xutf8LookupString(xic, &event.xkey, text, 64, &keysym, &status);
					// an overflowing text is not there: the key stands for it
					if(status != XBufferOverflow && length > 0 && length <= 64) {
						text[length] = '\0';
						uint32_t c = 0;
						// The code becomes the character typed: the two UTF-8 bytes of an e with
						// acute accent give 233. Without a usable character it stays the key.
						if(String::toUtf32(text, c) && c) code = c;
					}
					XUnsetICFocus(xic);
				}
				if((key || code) && keyboard_pressed_callback) keyboard_pressed_callback(key, code);
				break;
			}
			case KeyRelease: {
				uint32_t key = translate_key(event.xkey.keycode);
				release_key(key);
				if(key && keyboard_released_callback) keyboard_released_callback(key);
				break;
			}
			case ButtonPress: {
				uint32_t index = event.xbutton.button;
				Axis axis = AxisY;
				float32_t delta = 0.0f;
				// Buttons 1 to 3 are real buttons. X reports wheel steps as presses of higher
				// numbers, so the rest is offered to rotate().
				if(index >= 1 && index <= 3) {
					Button button = press_button(index, event.xbutton.time, event.xbutton.x, event.xbutton.y);
					if(mouse_pressed_callback) mouse_pressed_callback(button);
				} else if(rotate(index, axis, delta)) {
					if(mouse_rotated_callback) mouse_rotated_callback(axis, delta);
				}
				break;
			}
			case ButtonRelease: {
				Button button = release_button(event.xbutton.button);
				if(button && mouse_released_callback) mouse_released_callback(button);
				break;
			}
			case LeaveNotify:
				// Stores where the pointer left, so isMouseInside() can turn false. The step goes
				// straight into the position and so is not part of the next delta.
				query_pointer(mouse_x, mouse_y);
				break;
			case FocusIn:
				focus_in();
				if(focus_changed_callback) focus_changed_callback(true);
				break;
			case FocusOut:
				// Keys still held are reported as released, since their real release will go to
				// another window. The function returns alive(), and a false result ends the
				// handling at once.
				if(!focus_out([this](uint32_t key) {
					if(keyboard_released_callback) keyboard_released_callback(key);
					return alive();
				})) return;
				if(focus_changed_callback) focus_changed_callback(false);
				break;
			case KeymapNotify:
				// The event carries one bit for each of the 256 key codes: byte 4, bit 6 is code
				// 38. Keys already held when the focus arrives are thus reported as pressed.
				for(uint32_t i = 0; i < 32; i++) {
					for(uint32_t bit = 0; bit < 8; bit++) {
						if(!(event.xkeymap.key_vector[i] & (1 << bit))) continue;
						if(!press_keymap(translate_key(i * 8 + bit), [this](uint32_t key) {
							if(keyboard_pressed_callback) keyboard_pressed_callback(key, key);
							return alive();
						})) return;
					}
				}
				break;
			case VisibilityNotify:
				occluded = (event.xvisibility.state == VisibilityFullyObscured);
				break;
			case UnmapNotify:
				hidden = true;
				break;
			case MapNotify:
				hidden = false;
				// Applied once and then cleared, so later maps do not pull the window back to an
				// old place.
				if(map_position_x != Unplaced && map_position_y != Unplaced) {
					XMoveWindow(display, window, map_position_x + offset_x, map_position_y + offset_y);
					map_position_x = Unplaced;
					map_position_y = Unplaced;
				}
				break;
			case ConfigureNotify:
				process_configure(event.xconfigure);
				break;
			case SelectionRequest:
				process_selection_request(event.xselectionrequest);
				break;
			case SelectionNotify:
				process_selection_notify(event.xselection);
				break;
			case ClientMessage:
				// The message is a request: the window stays open unless the callback does
				// something about it.
				if(event.xclient.format == 32 && (Atom)event.xclient.data.l[0] == wm_delete_window && close_clicked_callback) close_clicked_callback();
				break;
			default:
				break;
		}
	}

	// Takes the new size from the event and the place inside the frame from a query, because the
	// event alone does not tell the two kinds of coordinates apart.
	void Window::WindowImpl::process_configure(const XConfigureEvent &event) {
		::Window root_window = 0;
		int x = 0, y = 0;
		unsigned int w = 0, h = 0, border = 0, depth = 0;
		Status status = XGetGeometry(display, window, &root_window, &x, &y, &w, &h, &border, &depth);
		// The window may have been destroyed since the event was queued, and then the stored
		// geometry is left as it was.
		if(!sync() || !status) return;
		// a real event has the offset inside the frame, a synthetic one from the window manager the root position
		if(event.x != x && event.y != y) {
			position_x = event.x;
			position_y = event.y;
		}
		width = (uint32_t)event.width;
		height = (uint32_t)event.height;
		offset_x = -x;
		offset_y = -y;
		if(!is_main()) return;
		// Transient windows still waiting to be mapped have their pending position shifted by the
		// main window's place in its frame.
		for(WindowImpl *impl : windows) {
			if(impl == this || !(impl->flags & FlagTransient)) continue;
			if(impl->map_position_x == Unplaced || impl->map_position_y == Unplaced) continue;
			impl->map_position_x -= x;
			impl->map_position_y -= y;
		}
	}

	// Answers another client that pastes from this window: the data goes into a property of the
	// requestor, and an event then tells it that the data is there.
	void Window::WindowImpl::process_selection_request(const XSelectionRequestEvent &request) {
		if(request.selection != XA_PRIMARY && request.selection != clipboard_atom) return;
		if(request.requestor == 0 || request.property == 0) return;
		XEvent reply = {};
		reply.xselection.type = SelectionNotify;
		reply.xselection.requestor = request.requestor;
		reply.xselection.selection = request.selection;
		reply.xselection.target = request.target;
		reply.xselection.property = request.property;
		reply.xselection.time = request.time;
		// a text beyond the largest request is refused rather than sent as an oversized one
		long max_request = XExtendedMaxRequestSize(display);
		if(max_request == 0) max_request = XMaxRequestSize(display);
		// The limit is counted in units of four bytes, and 256 bytes are kept back for the request
		// itself. A limit of 65535 units allows texts below 261884 bytes.
		size_t max_bytes = (size_t)max_request * 4 - 256;
		if((request.target == XA_STRING || request.target == utf8_string) && buffer.size() < max_bytes) {
			XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
				reinterpret_cast<const unsigned char*>(buffer.get()), (int)buffer.size());
		} else if(request.target == targets_atom) {
			// The list of formats on offer has one entry, UTF-8 text, although a request for plain
			// STRING is served as well.
			long target = (long)utf8_string;
			XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&target), 1);
		} else {
			// A zero property in the reply is the agreed sign of refusal, so the requestor does
			// not wait in vain.
			reply.xselection.property = 0;
		}
		// the requestor may be gone by now: its BadWindow is recorded, not fatal
		if(!sync()) return;
		// Sent after the property is written, because the requestor reads it as soon as this event
		// arrives.
		XSendEvent(display, request.requestor, False, 0, &reply);
		sync();
	}

	// Reads the answer from the property named by the event into the buffer, for getPasteText()
	// and for replies that arrive later in the event loop.
	void Window::WindowImpl::process_selection_notify(const XSelectionEvent &event) {
		if(event.selection != XA_PRIMARY && event.selection != clipboard_atom) return;
		if(event.requestor != window || event.property == 0) return;
		Atom type = 0;
		int format = 0;
		unsigned long items = 0, after = 0;
		unsigned char *data = nullptr;
		// The length is in units of four bytes, so LONG_MAX / 4 asks for the whole property
		// without overflowing when turned into bytes. False leaves the property in place.
		int status = XGetWindowProperty(display, window, event.property, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format, &items, &after, &data);
		bool ok = sync();
		if(status == Success && ok && data) {
			WindowInput::SelectionType kind = (type == utf8_string) ? WindowInput::SelectionUtf8 : (type == XA_STRING) ? WindowInput::SelectionString : WindowInput::SelectionOther;
			WindowInput::selectionText(buffer, kind, format, data, items);
		}
		// Xlib allocates this block, and it is freed even when the text was not taken over.
		if(data) XFree(data);
	}

} // namespace Pelk
