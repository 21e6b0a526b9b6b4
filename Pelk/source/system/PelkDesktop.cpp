/*
 * Reads the connected monitors of an X display through XRandR, switches and restores their modes,
 * and moves or reads the pointer. The constructor opens the display and fills the screen list;
 * update() rebuilds it. Each screen holds two sets of geometry: one read by update_screens(),
 * which restoreMode() returns to, and a current one, which update_modes() reads again after a
 * switch. X is reached through a table of function pointers. A Desktop whose display didn't open
 * has no screens.
 */
#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkSet.h>
#include <platform/PelkWindow.h>

#include "PelkDesktop.h"
#include "PelkDesktopCalls.h"

namespace Pelk {

	namespace {

		int desktop_default_screen(Display *display) { return DefaultScreen(display); }
		::Window desktop_root_window(Display *display, int screen) { return RootWindow(display, screen); }
		bool desktop_record_errors(Display *display, bool record) { return Window::recordErrors(display, record); }
		bool desktop_has_errors(Display *display) { return Window::hasErrors(display); }

		const DesktopCalls desktop_real_calls = {
			XOpenDisplay, XCloseDisplay, desktop_default_screen, desktop_root_window,
			XRRQueryExtension, XRRQueryVersion, XRRGetScreenResources, XRRFreeScreenResources,
			XRRGetOutputInfo, XRRFreeOutputInfo, XRRGetCrtcInfo, XRRFreeCrtcInfo, XRRSetCrtcConfig,
			XGrabServer, XUngrabServer, XSync, desktop_record_errors, desktop_has_errors,
			XWarpPointer, XQueryPointer,
		};
		const DesktopCalls *desktop_calls = &desktop_real_calls;

		struct DesktopMode {
			uint32_t width = 0;
			uint32_t height = 0;
			RRMode mode = 0;
		};

		// the widest mode first, then the tallest
		struct DesktopModeCompare {
			// A negative result puts m0 first: 1920x1200 against 1920x1080 ties on width and gives
			// -1 on height. Zero makes two modes duplicates, so modes that differ only in refresh
			// rate count as one.
			int32_t operator()(const DesktopMode &m0, const DesktopMode &m1) const {
				// the sign of the difference, which a 32-bit difference of sizes past 2^31 would lose
				if(m0.width != m1.width) return (m0.width > m1.width) ? -1 : 1;
				if(m0.height != m1.height) return (m0.height > m1.height) ? -1 : 1;
				return 0;
			}
		};

		// The crtc, output, rotation and mode ids are kept because a switch or a restore has to
		// pass them back to XRandR.
		struct DesktopScreen {
			String name;
			String device;
			uint32_t width = 0;
			uint32_t height = 0;
			int32_t position_x = 0;
			int32_t position_y = 0;
			uint32_t frequency = 0;
			uint32_t mode_width = 0;
			uint32_t mode_height = 0;
			int32_t mode_position_x = 0;
			int32_t mode_position_y = 0;
			Array<DesktopMode> modes;
			RRCrtc crtc = 0;
			RROutput output = 0;
			Rotation rotation = 0;
			RRMode mode = 0;
		};

	} // namespace

	const DesktopCalls &getDesktopCalls() { return desktop_real_calls; }

	// A null pointer brings the real table back. A Desktop binds the table by reference when it is
	// built, so a change reaches only later objects, and the table must outlive those built with
	// it.
	void setDesktopCalls(const DesktopCalls *calls) {
		desktop_calls = (calls) ? calls : &desktop_real_calls;
	}

	/*****************************************************************************\
	 *
	 * DesktopImpl
	 *
	\*****************************************************************************/

	struct Desktop::DesktopImpl {
		DesktopImpl() : calls(*desktop_calls) {}

		bool update_screens();
		void update_modes();
		void update_desktop();
		bool set_crtc(DesktopScreen &screen, RRMode mode);

		const DesktopCalls &calls;

		uint32_t width = 0;
		uint32_t height = 0;
		int32_t position_x = 0;
		int32_t position_y = 0;
		float scale = 1.0f;
		Array<DesktopScreen> screens;
		// Owned, and held between updates because set_crtc() and update_modes() pass it on.
		// Screens are appended only while it is non-null, so a screen in the list implies valid
		// resources.
		XRRScreenResources *resources = nullptr;
		Display *display = nullptr;
		int32_t screen = 0;
		::Window window = 0;
	};

	bool Desktop::DesktopImpl::update_screens() {
		if(resources) calls.freeScreenResources(resources);
		resources = nullptr;
		screens.clear();
		if(display == nullptr) return false;

		screen = calls.defaultScreen(display);
		window = calls.rootWindow(display, screen);

		int event_base = 0, error_base = 0, major = 0, minor = 0;
		if(!calls.queryExtension(display, &event_base, &error_base)) {
			Log::print(Log::Error, "Desktop::update(): Xrandr is not supported\n");
			return false;
		}
		if(!calls.queryVersion(display, &major, &minor)) {
			Log::print(Log::Error, "Desktop::update(): XRRQueryVersion(): failed\n");
			return false;
		}
		// the version as a pair: 2.0 is newer than 1.2
		if(major < 1 || (major == 1 && minor < 2)) {
			Log::print(Log::Error, "Desktop::update(): Xrandr 1.2 is not supported\n");
			return false;
		}

		resources = calls.getScreenResources(display, window);
		if(resources) {
			// Outputs list their modes by id only, so this map leads from an id to the entry with
			// its size.
			Map<unsigned long, XRRModeInfo*> infos;
			for(int32_t i = 0; i < resources->nmode; i++) infos.append(resources->modes[i].id, &resources->modes[i]);
			for(int32_t i = 0; i < resources->noutput; i++) {
				XRROutputInfo *output = calls.getOutputInfo(display, resources, resources->outputs[i]);
				if(output == nullptr) {
					Log::print(Log::Error, "Desktop::update(): XRRGetOutputInfo(): failed\n");
					continue;
				}
				// An output without a CRTC shows no picture and has no position, so even a
				// connected monitor that is switched off is left out.
				if(output->crtc == 0 || output->connection != RR_Connected) {
					calls.freeOutputInfo(output);
					continue;
				}
				XRRCrtcInfo *crtc = calls.getCrtcInfo(display, resources, output->crtc);
				if(crtc == nullptr) {
					Log::print(Log::Error, "Desktop::update(): XRRGetCrtcInfo(): failed\n");
					calls.freeOutputInfo(output);
					continue;
				}
				DesktopScreen &s = screens.append();
				s.name = String(output->name, (output->nameLen > 0) ? (uint32_t)output->nameLen : 0);
				s.width = s.mode_width = crtc->width;
				s.height = s.mode_height = crtc->height;
				s.position_x = s.mode_position_x = crtc->x;
				s.position_y = s.mode_position_y = crtc->y;
				s.crtc = output->crtc;
				s.output = resources->outputs[i];
				s.rotation = crtc->rotation;
				s.mode = crtc->mode;
				// a later mode of an equal size replaces the earlier one
				Set<DesktopMode, DesktopModeCompare> modes;
				for(int32_t j = 0; j < output->nmode; j++) {
					auto it = infos.find(output->modes[j]);
					if(!it) continue;
					const XRRModeInfo *info = it->data;
					modes.append(DesktopMode { info->width, info->height, info->id });
				}
				for(auto it = modes.begin(); it; ++it) s.modes.append(*it);
				calls.freeCrtcInfo(crtc);
				calls.freeOutputInfo(output);
			}
		}
		update_desktop();
		return (screens.size() > 0);
	}

	// Refreshes only the mode_ fields and leaves the geometry of the last update alone, since
	// restoreMode() needs it. A screen whose CRTC can't be read keeps its previous values.
	void Desktop::DesktopImpl::update_modes() {
		for(DesktopScreen &s : screens) {
			XRRCrtcInfo *crtc = calls.getCrtcInfo(display, resources, s.crtc);
			if(crtc == nullptr) continue;
			s.mode_width = crtc->width;
			s.mode_height = crtc->height;
			s.mode_position_x = crtc->x;
			s.mode_position_y = crtc->y;
			calls.freeCrtcInfo(crtc);
		}
	}

	// Computes the box around the screens: 1920x1080 at 0,0 and 1280x1024 at 1920,0 give max_x
	// 3200 and max_y 1080, so 3200x1080 at 0,0.
	void Desktop::DesktopImpl::update_desktop() {
		// in 64 bits: a position plus a size can't wrap
		int64_t min_x = 0x7fffffff, min_y = 0x7fffffff, max_x = 0, max_y = 0;
		for(const DesktopScreen &s : screens) {
			if(min_x > s.position_x) min_x = s.position_x;
			if(min_y > s.position_y) min_y = s.position_y;
			// The cast also keeps the sign right: -1920 plus an unsigned 1280 would otherwise
			// become 4294966656 instead of -640.
			if(max_x < (int64_t)s.position_x + s.width) max_x = (int64_t)s.position_x + s.width;
			if(max_y < (int64_t)s.position_y + s.height) max_y = (int64_t)s.position_y + s.height;
		}
		position_x = (int32_t)min_x;
		position_y = (int32_t)min_y;
		width = (screens.size()) ? (uint32_t)(max_x - min_x) : 0;
		height = (screens.size()) ? (uint32_t)(max_y - min_y) : 0;
	}

	bool Desktop::DesktopImpl::set_crtc(DesktopScreen &s, RRMode mode) {
		// errors of the requests are recorded, not fatal; the server is released on every path
		calls.hasErrors(display);
		calls.grabServer(display);
		// The position and rotation are those of the last update, so only the mode changes. The
		// one output is passed as a list of length 1.
		Status status = calls.setCrtcConfig(display, resources, s.crtc, CurrentTime, s.position_x, s.position_y, mode, s.rotation, &s.output, 1);
		// Requests are buffered and their errors arrive later, so the errors can be judged only
		// after this round trip.
		calls.sync(display, False);
		bool errors = calls.hasErrors(display);
		calls.ungrabServer(display);
		// Sends the ungrab out now; left in the buffer, it would keep other clients blocked.
		calls.sync(display, False);
		return (status == RRSetConfigSuccess && !errors);
	}

	/*****************************************************************************\
	 *
	 * Desktop
	 *
	\*****************************************************************************/

	Desktop::Desktop() : impl(new DesktopImpl()) {
		impl->display = impl->calls.openDisplay(nullptr);
		if(impl->display == nullptr) {
			Log::print(Log::Error, "Desktop::Desktop(): can't open display\n");
			return;
		}
		impl->calls.recordErrors(impl->display, true);
		impl->update_screens();
	}

	Desktop::~Desktop() {
		if(impl->resources) impl->calls.freeScreenResources(impl->resources);
		if(impl->display) {
			impl->calls.recordErrors(impl->display, false);
			impl->calls.closeDisplay(impl->display);
		}
		delete impl;
	}

	bool Desktop::update() { return impl->update_screens(); }

	uint32_t Desktop::getWidth() const { return impl->width; }
	uint32_t Desktop::getHeight() const { return impl->height; }
	int32_t Desktop::getPositionX() const { return impl->position_x; }
	int32_t Desktop::getPositionY() const { return impl->position_y; }
	float Desktop::getScale() const { return impl->scale; }

	uint32_t Desktop::getNumScreens() const { return impl->screens.size(); }
	// The getters by index don't check it: it must be below getNumScreens(), and a mode below
	// getNumModes(). The returned string belongs to the screen list, which update() clears.
	const String &Desktop::getScreenName(uint32_t index) const { return impl->screens[index].name; }
	const String &Desktop::getScreenDevice(uint32_t index) const { return impl->screens[index].device; }
	uint32_t Desktop::getScreenWidth(uint32_t index) const { return impl->screens[index].width; }
	uint32_t Desktop::getScreenHeight(uint32_t index) const { return impl->screens[index].height; }
	int32_t Desktop::getScreenPositionX(uint32_t index) const { return impl->screens[index].position_x; }
	int32_t Desktop::getScreenPositionY(uint32_t index) const { return impl->screens[index].position_y; }
	uint32_t Desktop::getScreenFrequency(uint32_t index) const { return impl->screens[index].frequency; }

	uint32_t Desktop::getNumModes(uint32_t index) const { return impl->screens[index].modes.size(); }
	uint32_t Desktop::getModeWidth(uint32_t index, uint32_t mode) const { return impl->screens[index].modes[mode].width; }
	uint32_t Desktop::getModeHeight(uint32_t index, uint32_t mode) const { return impl->screens[index].modes[mode].height; }

	// Picks the mode that covers the request with the least excess in width plus height, or Maxu32
	// when none is large enough. With 2560x1440, 1920x1080 and 1280x720, a request for 1600x900
	// scores 1500 and 500 and skips the last, so 1920x1080 wins. On a tie the earlier index stays.
	uint32_t Desktop::getModeIndex(uint32_t index, uint32_t width, uint32_t height) const {
		const DesktopScreen &s = impl->screens[index];
		uint32_t ret = Maxu32;
		int64_t best = 0;
		for(uint32_t i = 0; i < s.modes.size(); i++) {
			// in 64 bits: a request past 2^31 above a mode must not wrap into a candidate
			int64_t dw = (int64_t)s.modes[i].width - width;
			int64_t dh = (int64_t)s.modes[i].height - height;
			if(dw < 0 || dh < 0) continue;
			if(ret == Maxu32 || dw + dh < best) {
				ret = i;
				best = dw + dh;
			}
		}
		return ret;
	}

	// Success can mean a larger mode than asked for, so the size in use has to be read from
	// getWidth(index) and getHeight(index) afterwards. A failure leaves the stored fields as they
	// were.
	bool Desktop::setMode(uint32_t index, uint32_t width, uint32_t height) {
		DesktopScreen &s = impl->screens[index];
		if(s.mode_width == width && s.mode_height == height) return true;
		uint32_t mode = getModeIndex(index, width, height);
		if(mode == Maxu32) {
			Log::printf(Log::Error, "Desktop::setMode(): can't get %ux%u mode\n", width, height);
			return false;
		}
		if(!impl->set_crtc(s, s.modes[mode].mode)) {
			Log::print(Log::Error, "Desktop::setMode(): XRRSetCrtcConfig(): failed\n");
			return false;
		}
		impl->update_modes();
		return true;
	}

	// Returns to the mode of the last update. An update() made after a switch records the switched
	// mode, which then becomes the one to restore.
	bool Desktop::restoreMode(uint32_t index) {
		DesktopScreen &s = impl->screens[index];
		if(s.mode_width == s.width && s.mode_height == s.height) return true;
		if(!impl->set_crtc(s, s.mode)) {
			Log::print(Log::Error, "Desktop::restoreMode(): XRRSetCrtcConfig(): failed\n");
			return false;
		}
		impl->update_modes();
		return true;
	}

	uint32_t Desktop::getWidth(uint32_t index) const { return impl->screens[index].mode_width; }
	uint32_t Desktop::getHeight(uint32_t index) const { return impl->screens[index].mode_height; }
	int32_t Desktop::getPositionX(uint32_t index) const { return impl->screens[index].mode_position_x; }
	int32_t Desktop::getPositionY(uint32_t index) const { return impl->screens[index].mode_position_y; }

	// Right and bottom edges are exclusive: with two 1920 wide screens side by side from 0, x 1919
	// gives 0 and x 1920 gives 1. A point outside the screens also gives 0, so the result alone
	// doesn't prove a hit.
	uint32_t Desktop::getScreenIndex(int32_t x, int32_t y) const {
		for(uint32_t i = 0; i < impl->screens.size(); i++) {
			const DesktopScreen &s = impl->screens[i];
			if(x >= s.mode_position_x && x < (int64_t)s.mode_position_x + s.mode_width && y >= s.mode_position_y && y < (int64_t)s.mode_position_y + s.mode_height) return i;
		}
		return 0;
	}

	bool Desktop::setMouse(int32_t x, int32_t y) {
		if(impl->display == nullptr) return false;
		// No source window means the pointer moves wherever it is; the root window as target makes
		// x and y root coordinates.
		if(!impl->calls.warpPointer(impl->display, None, impl->window, 0, 0, 0, 0, x, y)) return false;
		impl->calls.sync(impl->display, False);
		return true;
	}

	bool Desktop::getMouse(int32_t &x, int32_t &y) const {
		if(impl->display == nullptr) return false;
		::Window root = 0, child = 0;
		int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
		unsigned int mask = 0;
		// Fails when the pointer is on another X screen than the root window; x and y then stay
		// untouched.
		if(!impl->calls.queryPointer(impl->display, impl->window, &root, &child, &root_x, &root_y, &window_x, &window_y, &mask)) return false;
		x = root_x;
		y = root_y;
		return true;
	}

} // namespace Pelk
