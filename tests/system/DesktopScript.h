// A scripted stand-in of the desktop's X calls: answers from a description
// of outputs, CRTCs and modes, and records the requests it gets.
#pragma once

#include <string>
#include <vector>

#include <system/PelkDesktopCalls.h>

namespace DesktopScript {

	// Installed points current() at a test's Script and passes the calls table to Pelk, so desktop
	// queries are answered from that Script instead of an X server. The query functions build Xlib
	// structures from its modes, CRTCs and outputs, and the matching free functions release them,
	// with live holding the balance. A successful set_crtc rewrites the scripted CRTC, so later
	// queries see the new mode. Functions that consult the Script dereference current() unchecked,
	// so one has to be installed first.
	struct Mode {
		RRMode id;
		uint32_t width, height;
	};
	struct Crtc {
		RRCrtc id;
		int32_t x, y;
		uint32_t width, height;
		RRMode mode;
		bool fails = false;
	};
	struct Output {
		std::string name;
		Connection connection;
		RRCrtc crtc;
		std::vector<RRMode> modes;
		// get_resources still lists a failing output; only get_output for its id returns null.
		bool fails = false;
	};

	struct Script {
		bool display = true;
		bool extension = true;
		bool version = true;
		int major = 1, minor = 6;
		bool resources = true;
		std::vector<Mode> modes;
		std::vector<Crtc> crtcs;
		std::vector<Output> outputs;
		// Any value but RRSetConfigSuccess makes set_crtc return it and leave the CRTC as it was.
		Status set_status = RRSetConfigSuccess;
		bool set_error = false;			// the switch raises an X error
		bool pointer = true;
		int32_t pointer_x = 0, pointer_y = 0;

		// what was asked
		std::vector<RRMode> switches;
		int grabs = 0, ungrabs = 0;
		int live = 0;					// descriptions handed out and not freed
		bool pending_error = false;
	};

	// Returns a reference to the pointer itself so that Installed can assign it; the static of an
	// inline function is one variable for the whole program.
	inline Script *&current() {
		static Script *script = nullptr;
		return script;
	}

	// Only the address matters, as a non-null handle; nothing here reads through it.
	inline Display *fake_display() {
		static char display;
		return reinterpret_cast<Display*>(&display);
	}

	inline Display *open_display(const char*) { return (current()->display) ? fake_display() : nullptr; }
	inline int close_display(Display*) { return 0; }
	inline int default_screen(Display*) { return 0; }
	inline ::Window root_window(Display*, int) { return 1; }
	inline Bool query_extension(Display*, int *event, int *error) { *event = *error = 0; return current()->extension; }
	inline Status query_version(Display*, int *major, int *minor) {
		*major = current()->major;
		*minor = current()->minor;
		return current()->version;
	}

	inline XRRScreenResources *get_resources(Display*, ::Window) {
		Script &s = *current();
		if(!s.resources) return nullptr;
		XRRScreenResources *r = new XRRScreenResources();
		r->nmode = (int)s.modes.size();
		// The spare zeroed element is not counted in nmode, so an empty script still yields a
		// readable array.
		r->modes = new XRRModeInfo[s.modes.size() + 1]();
		for(size_t i = 0; i < s.modes.size(); i++) {
			r->modes[i].id = s.modes[i].id;
			r->modes[i].width = s.modes[i].width;
			r->modes[i].height = s.modes[i].height;
		}
		r->noutput = (int)s.outputs.size();
		r->outputs = new RROutput[s.outputs.size() + 1]();
		// An output's id is 100 plus its index, which get_output undoes: the third output is 102.
		for(size_t i = 0; i < s.outputs.size(); i++) r->outputs[i] = 100 + (RROutput)i;
		s.live++;
		return r;
	}
	inline void free_resources(XRRScreenResources *r) {
		delete [] r->modes;
		delete [] r->outputs;
		delete r;
		current()->live--;
	}

	inline XRROutputInfo *get_output(Display*, XRRScreenResources*, RROutput id) {
		Script &s = *current();
		// The lower bound is tested first because the id is unsigned and the subtraction would
		// wrap. With two outputs, 102 gives 2 >= 2 and so null.
		if(id < 100 || id - 100 >= s.outputs.size()) return nullptr;
		const Output &o = s.outputs[id - 100];
		if(o.fails) return nullptr;
		XRROutputInfo *info = new XRROutputInfo();
		info->name = new char[o.name.size() + 1];
		memcpy(info->name, o.name.c_str(), o.name.size() + 1);
		info->nameLen = (int)o.name.size();
		info->connection = o.connection;
		info->crtc = o.crtc;
		info->nmode = (int)o.modes.size();
		info->modes = new RRMode[o.modes.size() + 1]();
		for(size_t i = 0; i < o.modes.size(); i++) info->modes[i] = o.modes[i];
		s.live++;
		return info;
	}
	inline void free_output(XRROutputInfo *info) {
		delete [] info->name;
		delete [] info->modes;
		delete info;
		current()->live--;
	}

	inline XRRCrtcInfo *get_crtc(Display*, XRRScreenResources*, RRCrtc id) {
		Script &s = *current();
		for(const Crtc &c : s.crtcs) {
			if(c.id != id || c.fails) continue;
			XRRCrtcInfo *info = new XRRCrtcInfo();
			info->x = c.x;
			info->y = c.y;
			info->width = c.width;
			info->height = c.height;
			info->mode = c.mode;
			info->rotation = RR_Rotate_0;
			s.live++;
			return info;
		}
		return nullptr;
	}
	inline void free_crtc(XRRCrtcInfo *info) {
		delete info;
		current()->live--;
	}

	inline Status set_crtc(Display*, XRRScreenResources*, RRCrtc id, Time, int, int, RRMode mode, Rotation, RROutput*, int) {
		Script &s = *current();
		// Recorded before the outcome is decided, so refused switches are in the list too.
		s.switches.push_back(mode);
		if(s.set_error) s.pending_error = true;
		// With set_error the status returned may still be success; the failure then shows only
		// through has_errors.
		if(s.set_status != RRSetConfigSuccess || s.set_error) return s.set_status;
		// the CRTC takes the mode's size
		for(Crtc &c : s.crtcs) {
			if(c.id != id) continue;
			for(const Mode &m : s.modes) {
				if(m.id != mode) continue;
				c.mode = mode;
				c.width = m.width;
				c.height = m.height;
			}
		}
		return RRSetConfigSuccess;
	}

	inline int grab(Display*) { current()->grabs++; return 1; }
	inline int ungrab(Display*) { current()->ungrabs++; return 1; }
	inline int sync(Display*, Bool) { return 1; }
	inline bool record_errors(Display*, bool) { return true; }
	// Reading clears the flag, so one raised error is reported once.
	inline bool has_errors(Display*) {
		bool ret = current()->pending_error;
		current()->pending_error = false;
		return ret;
	}
	inline int warp(Display*, ::Window, ::Window, int, int, unsigned int, unsigned int, int x, int y) {
		if(!current()->pointer) return 0;
		current()->pointer_x = x;
		current()->pointer_y = y;
		return 1;
	}
	inline Bool query_pointer(Display*, ::Window, ::Window *root, ::Window *child, int *root_x, int *root_y, int *x, int *y, unsigned int *mask) {
		*root = 1;
		*child = 0;
		*root_x = *x = current()->pointer_x;
		*root_y = *y = current()->pointer_y;
		*mask = 0;
		return current()->pointer;
	}

	// The initialisers are positional and must follow the member order of DesktopCalls; swapping
	// two of the same signature, such as grab and ungrab, would still compile.
	inline const Pelk::DesktopCalls calls = {
		open_display, close_display, default_screen, root_window, query_extension, query_version,
		get_resources, free_resources, get_output, free_output, get_crtc, free_crtc, set_crtc,
		grab, ungrab, sync, record_errors, has_errors, warp, query_pointer,
	};

	/// Desktops made while it lives answer from the script.
	struct Installed {
		// Keeps a pointer, not a copy, so the script must outlive this object.
		explicit Installed(Script &script) {
			current() = &script;
			Pelk::setDesktopCalls(&calls);
		}
		// Resets to null instead of an earlier script, so installations do not nest.
		~Installed() {
			Pelk::setDesktopCalls(nullptr);
			current() = nullptr;
		}
	};

} // namespace DesktopScript
