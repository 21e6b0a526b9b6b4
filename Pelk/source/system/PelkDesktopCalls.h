// The Xlib and XRandR calls of Desktop, as one table: the real functions by
// default, a scripted stand-in in the tests.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace Pelk {

	struct DesktopCalls {
		Display *(*openDisplay)(const char *name);
		int (*closeDisplay)(Display *display);
		int (*defaultScreen)(Display *display);
		::Window (*rootWindow)(Display *display, int screen);
		Bool (*queryExtension)(Display *display, int *event_base, int *error_base);
		Status (*queryVersion)(Display *display, int *major, int *minor);
		XRRScreenResources *(*getScreenResources)(Display *display, ::Window window);
		void (*freeScreenResources)(XRRScreenResources *resources);
		XRROutputInfo *(*getOutputInfo)(Display *display, XRRScreenResources *resources, RROutput output);
		void (*freeOutputInfo)(XRROutputInfo *info);
		XRRCrtcInfo *(*getCrtcInfo)(Display *display, XRRScreenResources *resources, RRCrtc crtc);
		void (*freeCrtcInfo)(XRRCrtcInfo *info);
		Status (*setCrtcConfig)(Display *display, XRRScreenResources *resources, RRCrtc crtc, Time time, int x, int y, RRMode mode, Rotation rotation, RROutput *outputs, int num_outputs);
		int (*grabServer)(Display *display);
		int (*ungrabServer)(Display *display);
		int (*sync)(Display *display, Bool discard);
		/// Starts or stops recording the connection's errors.
		bool (*recordErrors)(Display *display, bool record);
		/// Errors since the last call (after a sync); clears them.
		bool (*hasErrors)(Display *display);
		int (*warpPointer)(Display *display, ::Window src, ::Window dest, int src_x, int src_y, unsigned int src_width, unsigned int src_height, int dest_x, int dest_y);
		Bool (*queryPointer)(Display *display, ::Window window, ::Window *root, ::Window *child, int *root_x, int *root_y, int *x, int *y, unsigned int *mask);
	};

	/// The table of the real functions.
	const DesktopCalls &getDesktopCalls();

	/// Desktops made from now on use the table (null: the real functions).
	void setDesktopCalls(const DesktopCalls *calls);

} // namespace Pelk
