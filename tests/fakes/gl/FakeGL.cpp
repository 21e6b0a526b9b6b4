// A libGL.so that stands in front of the system's libGL.so.1: every other
// symbol comes from the library it links, so a dlsym on this library finds
// the real functions; only the GLX lookups are filtered, by the environment:
//   FAKEGL_HIDE         names (comma list) glXGetProcAddress answers null for,
//                       also with "ARB" or "EXT" appended (the dispatch
//                       library answers any name otherwise)
//   FAKEGL_SUFFIX_ONLY  names found only with "ARB" appended
//   FAKEGL_GLX_HIDE     GLX extensions left out of glXQueryExtensionsString,
//                       with those they begin (the loader tests substrings)
// The swap-control extensions are always offered, with stubs that record the
// last interval asked for (fakegl_swap_interval, fakegl_swap_function).
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <GL/glx.h>

namespace {

	void *real_library() {
		static void *library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
		return library;
	}

	template <class Function> Function real(const char *name) {
		void *library = real_library();
		return (library) ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
	}

	// whether a comma list of the variable holds the name, or with prefix a name it begins
	bool listed(const char *variable, const std::string &name, bool prefix = false) {
		const char *value = getenv(variable);
		if(value == nullptr) return false;
		std::string list = std::string(value) + ",";
		for(size_t begin = 0, end = 0; (end = list.find(',', begin)) != std::string::npos; begin = end + 1) {
			std::string entry = list.substr(begin, end - begin);
			if(entry.empty()) continue;
			if(name == entry || (prefix && name.rfind(entry, 0) == 0)) return true;
		}
		return false;
	}

} // namespace

extern "C" {

	__attribute__((visibility("default"))) int fakegl_swap_interval = -1;
	// 1: glXSwapIntervalMESA, 2: glXSwapIntervalEXT
	__attribute__((visibility("default"))) int fakegl_swap_function = 0;

	static int swap_interval_mesa(unsigned int interval) {
		fakegl_swap_interval = (int)interval;
		fakegl_swap_function = 1;
		return 0;
	}

	static void swap_interval_ext(Display*, GLXDrawable, int interval) {
		fakegl_swap_interval = interval;
		fakegl_swap_function = 2;
	}

	__attribute__((visibility("default"))) __GLXextFuncPtr glXGetProcAddress(const GLubyte *name) {
		std::string text = reinterpret_cast<const char*>(name);
		std::string base = text;
		if(text.size() > 3 && (text.compare(text.size() - 3, 3, "ARB") == 0 || text.compare(text.size() - 3, 3, "EXT") == 0)) base = text.substr(0, text.size() - 3);
		if(listed("FAKEGL_HIDE", text) || listed("FAKEGL_HIDE", base)) return nullptr;
		if(listed("FAKEGL_SUFFIX_ONLY", text)) return nullptr;
		if(text.size() > 3 && text.compare(text.size() - 3, 3, "ARB") == 0 && listed("FAKEGL_SUFFIX_ONLY", text.substr(0, text.size() - 3))) {
			text = text.substr(0, text.size() - 3);
		}
		if(text == "glXSwapIntervalMESA") return reinterpret_cast<__GLXextFuncPtr>(&swap_interval_mesa);
		if(text == "glXSwapIntervalEXT") return reinterpret_cast<__GLXextFuncPtr>(&swap_interval_ext);
		auto get_proc = real<__GLXextFuncPtr (*)(const GLubyte*)>("glXGetProcAddress");
		return (get_proc) ? get_proc(reinterpret_cast<const GLubyte*>(text.c_str())) : nullptr;
	}

	__attribute__((visibility("default"))) __GLXextFuncPtr glXGetProcAddressARB(const GLubyte *name) {
		return glXGetProcAddress(name);
	}

	__attribute__((visibility("default"))) const char *glXQueryExtensionsString(Display *display, int screen) {
		static std::string extensions;
		auto query = real<const char *(*)(Display*, int)>("glXQueryExtensionsString");
		std::string all = (query) ? query(display, screen) : "";
		all += " GLX_MESA_swap_control GLX_EXT_swap_control ";
		extensions.clear();
		size_t begin = 0;
		while(begin < all.size()) {
			size_t end = all.find(' ', begin);
			if(end == std::string::npos) end = all.size();
			std::string name = all.substr(begin, end - begin);
			if(!name.empty() && !listed("FAKEGL_GLX_HIDE", name, true) && (" " + extensions).find(" " + name + " ") == std::string::npos) extensions += name + " ";
			begin = end + 1;
		}
		return extensions.c_str();
	}

}
