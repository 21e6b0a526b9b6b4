/*
 * Gives the public Window its behavior by forwarding to a Pelk::Window kept behind the handle. The
 * constructors set up the handle, record platform, index and surface in its extras, and only then
 * ask for the implementation, because WindowImpl::constructor() reads those extras. A surface
 * recorded there later takes precedence when the window is asked for its platform, index or
 * surface. Instance methods check the handle before they use it, while the static ones go straight
 * to Pelk::Window. Enumerations cross by cast, and callbacks are wrapped in both directions by
 * WindowBridge.
 */
#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkLog.h>
#include <foundation/PelkImage.h>
#include <platform/PelkBackend.h>

#include <format/NorvaneImagePelk.h>
#include "NorvanePlatformHandle.h"
#include "NorvaneSurfacePelk.h"
#include "NorvaneWindowPelk.h"

namespace Norvane {

	// the enumerations cast between the layers, value by value
	NORVANE_SAME_ENUM(Window::Flags, Pelk::Window::Flags, FlagNone, FlagTitle, FlagClose, FlagFrame, FlagResize, FlagMinimize, FlagMaximize, FlagTransient, FlagFullscreen, FlagTransparent,
		FlagFileDropped, FlagMultisample2, FlagMultisample4, FlagMultisample8, FlagVerticalSync, FlagRefreshSync, FlagColorRGBAu8ns, FlagColorRGBu10Au2n, FlagColorRGBAf16, NumFlags,
		FlagMultisample, DefaultFlags);
	// Buttons cross in both directions, for example in setMouseButtons() and getMouseButtons(), so
	// a value that differed between the layers would report the wrong button. A new button belongs
	// in both enumerations and in this list.
	NORVANE_SAME_ENUM(Window::Button, Pelk::Window::Button, ButtonNone, ButtonLeft, ButtonLeft2, ButtonRight, ButtonRight2, ButtonMiddle, ButtonMiddle2, ButtonAux, ButtonAux2, NumButtons);
	// NumAxes is listed with the axes, so the two layers also have to agree on how many there are.
	NORVANE_SAME_ENUM(Window::Axis, Pelk::Window::Axis, AxisX, AxisY, AxisZ, AxisW, NumAxes);
	NORVANE_SAME_ENUM(Window::Cursor, Pelk::Window::Cursor, CursorArrow, CursorInvalid, CursorLeft, CursorRight, CursorBottom, CursorTop, CursorWidth, CursorHeight, CursorMajor, CursorMinor,
		CursorAll, NumCursors);
	// This list matters even without a cast: setKeyboardKey() and getKeyboardKey() take the key as
	// a plain uint32_t and pass it on as it is. Equal numbers are the only thing that makes KeyEsc
	// the same key on both sides.
	NORVANE_SAME_ENUM(Window::Key, Pelk::Window::Key, KeyNone, KeyEsc, KeyTab, KeyBackspace, KeyDelete, KeyInsert, KeyReturn, KeyPause, KeyPrior, KeyNext,
		KeyEnd, KeyHome, KeyUp, KeyDown, KeyLeft, KeyRight, KeyNum, KeyCaps, KeyScroll, KeyShift,
		KeyCtrl, KeyAlt, KeyWin, KeyCmd, KeyMenu, KeyF1, KeyF2, KeyF3, KeyF4, KeyF5,
		KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12, NumKeys, KeyOption);

	NORVANE_HANDLE_DEFINE_OPERATIONS(Window)

	namespace {

		/// Bridge between the callables of a callback in both layers.
		template <class PelkFunction, class PublicFunction> struct WindowBridge;
		// Takes both function types apart into result and parameter types and hands the two
		// signatures to FunctionBridge. For Pelk::Function<void(int)> and Function<void(int)>, R
		// and RQ become void, and P and Q become int. The packs are deduced separately, so
		// parameter types may differ between the layers. The primary template is only declared, so
		// any other pair of types fails to compile.
		template <class R, class... P, class RQ, class... Q>
		struct WindowBridge<Pelk::Function<R(P...)>, Function<RQ(Q...)>> : FunctionBridge<R(P...), RQ(Q...)> { };

	} // namespace

	// Builds the implementation from what the public constructors stored in the extras, which is
	// why those have to be complete before the implementation is first requested.
	Pelk::Window *Window::WindowImpl::constructor(Window &window) {
		const Extras &extras = WindowImpl::extras(window);
		// The platform goes to Pelk::PlatformBase::Platform by numeric value. Platform, index and
		// surface are passed together, so the backend sees the surface when the window was made
		// from one.
		return Pelk::Backend::createWindow((Pelk::PlatformBase::Platform)extras.platform, extras.index, extras.surface);
	}

	// Opens a window by platform and index and leaves extras.surface as construct() set it.
	Window::Window(Platform platform, uint32_t index) {
		// The record has to exist before its extras can be written, so this comes first in both
		// constructors.
		HandleWrapper<Window>::construct(*this);
		WindowImpl::Extras &extras = WindowImpl::extras(*this);
		extras.platform = platform;
		extras.index = index;
		// The result is not needed; the call is made at this point so that the implementation is
		// requested with platform and index already in place.
		WindowImpl::get(*this);
	}

	// Makes a window for an existing surface, copying platform and index from it so that the two
	// agree. A null surface is logged and ends the constructor early.
	Window::Window(Surface &surface) {
		HandleWrapper<Window>::construct(*this);
		Pelk::Surface *object = SurfaceImpl::PL(&surface);
		// construct() has already run, so this early return still leaves a properly set up handle,
		// only without extras from a surface and without a request for an implementation.
		if(object == nullptr) {
			Pelk::Log::print(Pelk::Log::Error, "Window::Window(): surface is null\n");
			return;
		}
		WindowImpl::Extras &extras = WindowImpl::extras(*this);
		// The pointer is kept and used again by getPlatform(), getIndex() and getSurface(), so the
		// surface has to be alive whenever those are called.
		extras.surface = object;
		extras.platform = (Platform)object->getPlatform();
		extras.index = object->getIndex();
		WindowImpl::get(*this);
	}

	// A recorded surface answers before the window does. After setSurface() the result therefore
	// follows the new surface, whatever platform the window was constructed with.
	Platform Window::getPlatform() const {
		NORVANE_HANDLE_REQUIRE({});
		const WindowImpl::Extras &extras = WindowImpl::extras(*this);
		if(extras.surface) return (Platform)extras.surface->getPlatform();
		return (Platform)WindowImpl::ref(*this).getPlatform();
	}
	// Same precedence as getPlatform(), so the pair always describes the same source: both from
	// the surface or both from the window.
	uint32_t Window::getIndex() const {
		NORVANE_HANDLE_REQUIRE({});
		const WindowImpl::Extras &extras = WindowImpl::extras(*this);
		if(extras.surface) return extras.surface->getIndex();
		return WindowImpl::ref(*this).getIndex();
	}

	// Updates the record and the implementation together; changing one alone would let the getters
	// and the real window disagree. If the surface handle yields null, the recorded pointer is
	// cleared and the getters fall back to the window. extras.platform and extras.index keep their
	// values from construction.
	void Window::setSurface(Surface &surface) {
		NORVANE_HANDLE_REQUIRE();
		Pelk::Surface *object = SurfaceImpl::get(surface);
		WindowImpl::extras(*this).surface = object;
		WindowImpl::ref(*this).setSurface(object);
	}
	// The recorded pointer is preferred, and the implementation is asked only when there is none.
	// This way a window that was given its surface inside the lower layer can still report it.
	Surface Window::getSurface() const {
		NORVANE_HANDLE_REQUIRE({});
		Pelk::Surface *surface = WindowImpl::extras(*this).surface;
		if(surface == nullptr) surface = WindowImpl::ref(*this).getSurface();
		return SurfaceImpl::NR(surface);
	}

	// An untyped pointer from the implementation; the caller has to know from getPlatform() what
	// to cast it to. A failed check gives null.
	void *Window::getHandle() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getHandle(); }

	bool Window::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isCreated(); }
	bool Window::create(const char *title, Flags flags) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).create(title, (Pelk::Window::Flags)flags); }
	// Hands over the character pointer of the String, so the title must stay unchanged until
	// create() returns. The result is the same as calling the const char overload with
	// title.get().
	bool Window::create(const String &title, Flags flags) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).create(title.get(), (Pelk::Window::Flags)flags); }
	bool Window::create(Flags flags) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).create((Pelk::Window::Flags)flags); }
	void Window::release() { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).release(); }

	// The layers have separate color types, so the color is rebuilt component by component in the
	// order r, g, b, a.
	bool Window::clear(const Color &color) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).clear(Pelk::Color(color.r, color.g, color.b, color.a)); }
	// Writes into the caller's image, so the image handle must already hold an implementation
	// object. If it does not, the short-circuit returns false and the window is not asked.
	bool Window::grab(Image &image) const {
		NORVANE_HANDLE_REQUIRE({});
		Pelk::Image *object = ImageImpl::get(image);
		return (object && WindowImpl::ref(*this).grab(*object));
	}

	// In render(), present() and finish() false stands for a failed check as well as for a failure
	// reported by the implementation.
	bool Window::render() { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).render(); }
	bool Window::present() { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).present(); }
	bool Window::finish() { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).finish(); }

	Format Window::getColorFormat() const { NORVANE_HANDLE_REQUIRE({}); return (Format)WindowImpl::ref(*this).getColorFormat(); }
	Format Window::getDepthFormat() const { NORVANE_HANDLE_REQUIRE({}); return (Format)WindowImpl::ref(*this).getDepthFormat(); }
	uint32_t Window::getMultisample() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getMultisample(); }
	bool Window::hasMultisample() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).hasMultisample(); }

	// Static, so there is no handle to check and the call goes directly to the lower layer.
	uint32_t Window::getNumWindows() { return Pelk::Window::getNumWindows(); }
	// The implementation returns a reference, and its address is wrapped in a public handle, so no
	// new window is opened. Keep index below getNumWindows(); it is passed on without a test.
	Window Window::getWindow(uint32_t index) { return HandleWrapper<Window>::NR(&Pelk::Window::getWindow(index)); }
	bool Window::update(bool wait) { return Pelk::Window::update(wait); }

	void Window::setFlags(Flags flags) { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).setFlags((Pelk::Window::Flags)flags); }
	Window::Flags Window::getFlags() const { NORVANE_HANDLE_REQUIRE({}); return (Flags)WindowImpl::ref(*this).getFlags(); }
	// hasFlag() and hasFlags() are separate questions in the implementation, so keep them
	// forwarded to the method of the same name and do not merge them.
	bool Window::hasFlag(Flags flags) const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).hasFlag((Pelk::Window::Flags)flags); }
	bool Window::hasFlags(Flags flags) const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).hasFlags((Pelk::Window::Flags)flags); }

	void Window::setRefreshRate(uint32_t rate) { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).setRefreshRate(rate); }
	uint32_t Window::getRefreshRate() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getRefreshRate(); }

	// The setters for window state return whether the implementation accepted the change. For the
	// matching queries false may also mean a failed check, so isHidden() returning false does not
	// prove that a window is visible.
	bool Window::setHidden(bool hidden) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setHidden(hidden); }
	bool Window::isHidden() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isHidden(); }
	bool Window::setFocused(bool focused) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setFocused(focused); }
	bool Window::isFocused() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isFocused(); }
	bool Window::setMinimized(bool minimized) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setMinimized(minimized); }
	bool Window::isMinimized() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isMinimized(); }
	bool Window::setFullscreen(bool fullscreen) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setFullscreen(fullscreen); }
	bool Window::isFullscreen() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isFullscreen(); }
	bool Window::isOccluded() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isOccluded(); }

	bool Window::setTitle(const char *title) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setTitle(title); }
	bool Window::setTitle(const String &title) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setTitle(title.get()); }
	// BridgeValue turns the Pelk string into a public one, as getPasteText() does for the
	// clipboard.
	String Window::getTitle() const { NORVANE_HANDLE_REQUIRE({}); return BridgeValue<String, Pelk::String>::convert(WindowImpl::ref(*this).getTitle()); }

	// An image handle without an object is not an error here: a default Pelk::Image is passed in
	// its place, so the implementation is still called. grab() treats the same case as failure.
	bool Window::setIcon(const Image &image) {
		NORVANE_HANDLE_REQUIRE({});
		const Pelk::Image *object = ImageImpl::get(image);
		// One branch is an existing image and the other a temporary, so the language makes the
		// whole expression a temporary in both cases. It lives until setIcon() returns, and the
		// caller's image is not the object that the implementation sees.
		return WindowImpl::ref(*this).setIcon((object) ? *object : Pelk::Image());
	}
	// Taking the address works because the implementation returns the icon by reference; it would
	// not compile with a return by value.
	Image Window::getIcon() const { NORVANE_HANDLE_REQUIRE({}); return ImageImpl::NR(&WindowImpl::ref(*this).getIcon()); }

	// Positions are signed because a window may lie left of or above the desktop origin, while
	// sizes are unsigned.
	bool Window::setGeometry(int32_t x, int32_t y, uint32_t width, uint32_t height, bool force) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setGeometry(x, y, width, height, force); }
	bool Window::setPosition(int32_t x, int32_t y, bool force) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setPosition(x, y, force); }
	int32_t Window::getPositionX(bool title) const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getPositionX(title); }
	int32_t Window::getPositionY(bool title) const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getPositionY(title); }
	bool Window::setSize(uint32_t width, uint32_t height, bool force) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setSize(width, height, force); }
	uint32_t Window::getWidth() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getWidth(); }
	uint32_t Window::getHeight() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getHeight(); }
	float32_t Window::getScale() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getScale(); }
	uint32_t Window::getDpiX() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getDpiX(); }
	uint32_t Window::getDpiY() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getDpiY(); }

	bool Window::setMouse(int32_t x, int32_t y, bool force) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setMouse(x, y, force); }
	void Window::setMouseDelta(int32_t dx, int32_t dy) { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).setMouseDelta(dx, dy); }
	bool Window::isMouseInside() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isMouseInside(); }
	int32_t Window::getMouseX() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getMouseX(); }
	int32_t Window::getMouseY() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getMouseY(); }
	int32_t Window::getMouseDX() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getMouseDX(); }
	int32_t Window::getMouseDY() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getMouseDY(); }
	bool Window::setMouseHidden(bool hidden, bool force) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setMouseHidden(hidden, force); }
	bool Window::isMouseHidden() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isMouseHidden(); }
	bool Window::setMouseClipped(bool clipped, bool force) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setMouseClipped(clipped, force); }
	bool Window::isMouseClipped() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isMouseClipped(); }
	// The cast relies on the cursor list checked near the top, so a cursor added to one layer
	// needs its twin there.
	bool Window::setMouseCursor(Cursor cursor, bool force) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setMouseCursor((Pelk::Window::Cursor)cursor, force); }
	Window::Cursor Window::getMouseCursor() const { NORVANE_HANDLE_REQUIRE({}); return (Cursor)WindowImpl::ref(*this).getMouseCursor(); }

	void Window::setMouseButtons(Button buttons) { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).setMouseButtons((Pelk::Window::Button)buttons); }
	Window::Button Window::getMouseButtons() const { NORVANE_HANDLE_REQUIRE({}); return (Button)WindowImpl::ref(*this).getMouseButtons(); }
	void Window::setMouseButton(Button buttons, bool value) { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).setMouseButton((Pelk::Window::Button)buttons, value); }
	// Not const, because clear lets the query change the stored button state; pass false to look
	// without consuming the press.
	bool Window::getMouseButton(Button buttons, bool clear) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getMouseButton((Pelk::Window::Button)buttons, clear); }
	void Window::releaseMouseButtons(Button buttons) { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).releaseMouseButtons((Pelk::Window::Button)buttons); }
	Window::Button Window::clearMouseButtons() { NORVANE_HANDLE_REQUIRE({}); return (Button)WindowImpl::ref(*this).clearMouseButtons(); }

	void Window::setMouseAxis(Axis axis, float32_t value) { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).setMouseAxis((Pelk::Window::Axis)axis, value); }
	float32_t Window::getMouseAxis(Axis axis) const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getMouseAxis((Pelk::Window::Axis)axis); }
	float32_t Window::clearMouseAxis(Axis axis) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).clearMouseAxis((Pelk::Window::Axis)axis); }

	// Zero after a failed check, so a loop over the touches ends before getTouchX() or getTouchY()
	// is called.
	uint32_t Window::getNumTouches() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getNumTouches(); }
	uint32_t Window::addTouch(int32_t x, int32_t y) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).addTouch(x, y); }
	int32_t Window::getTouchX(uint32_t touch) const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getTouchX(touch); }
	int32_t Window::getTouchY(uint32_t touch) const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getTouchY(touch); }
	uint32_t Window::findTouch(int32_t x, int32_t y) const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).findTouch(x, y); }
	void Window::clearTouches() { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).clearTouches(); }

	void Window::setKeyboardKey(uint32_t key, bool value) { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).setKeyboardKey(key, value); }
	// Like getMouseButton(), this may reset what it reads when clear is set, which is why it is
	// not const.
	bool Window::getKeyboardKey(uint32_t key, bool clear) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).getKeyboardKey(key, clear); }

	bool Window::setCopyText(const char *text) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setCopyText(text); }
	bool Window::setCopyText(const String &text) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).setCopyText(text.get()); }
	String Window::getPasteText() { NORVANE_HANDLE_REQUIRE({}); return BridgeValue<String, Pelk::String>::convert(WindowImpl::ref(*this).getPasteText()); }

// Writes a setter and getter pair from one name. With SizeChanged it produces
// setSizeChangedCallback() and getSizeChangedCallback(). The setter wraps the public callable for
// the lower layer with PL(), and the getter wraps the stored one back with NR(), so the two must
// use the same pair of callback types.
#define NORVANE_WINDOW_CALLBACK(NAME) \
	void Window::set ## NAME ## Callback(const NAME ## Callback &func) { \
		NORVANE_HANDLE_REQUIRE(); \
		WindowImpl::ref(*this).set ## NAME ## Callback(WindowBridge<Pelk::Window::NAME ## Callback, NAME ## Callback>::PL(func)); \
	} \
	Window::NAME ## Callback Window::get ## NAME ## Callback() const { \
		NORVANE_HANDLE_REQUIRE({}); \
		return WindowBridge<Pelk::Window::NAME ## Callback, NAME ## Callback>::NR(WindowImpl::ref(*this).get ## NAME ## Callback()); \
	}

	// A name added to this list needs a callback type and a set and get method of that name in
	// both layers; otherwise the expansion does not compile.
	NORVANE_WINDOW_CALLBACK(MousePressed)
	NORVANE_WINDOW_CALLBACK(MouseReleased)
	NORVANE_WINDOW_CALLBACK(MouseChanged)
	NORVANE_WINDOW_CALLBACK(MouseRotated)
	NORVANE_WINDOW_CALLBACK(TouchChanged)
	NORVANE_WINDOW_CALLBACK(KeyboardPressed)
	NORVANE_WINDOW_CALLBACK(KeyboardReleased)
	NORVANE_WINDOW_CALLBACK(SizeChanged)
	NORVANE_WINDOW_CALLBACK(FocusChanged)
	NORVANE_WINDOW_CALLBACK(PauseChanged)
	NORVANE_WINDOW_CALLBACK(CloseClicked)
	NORVANE_WINDOW_CALLBACK(FileDropped)
	NORVANE_WINDOW_CALLBACK(Update)
	NORVANE_WINDOW_CALLBACK(Present)

#undef NORVANE_WINDOW_CALLBACK

	Window::MainLoopCallback Window::getMainLoopCallback() const {
		// Written by hand because the macro would also produce a setter, and the main loop
		// callback is handed over through run() instead.
		NORVANE_HANDLE_REQUIRE({});
		return WindowBridge<Pelk::Window::MainLoopCallback, MainLoopCallback>::NR(WindowImpl::ref(*this).getMainLoopCallback());
	}

	// The bridged callable is a temporary that exists until the implementation's run() returns.
	// False may also come from a failed check, in which case func is never called.
	bool Window::run(const MainLoopCallback &func) { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).run(WindowBridge<Pelk::Window::MainLoopCallback, MainLoopCallback>::PL(func)); }
	bool Window::isRunning() const { NORVANE_HANDLE_REQUIRE({}); return WindowImpl::ref(*this).isRunning(); }
	void Window::stop() { NORVANE_HANDLE_REQUIRE(); WindowImpl::ref(*this).stop(); }

} // namespace Norvane
