// The OpenGL loader: the library, the GLX probe, the entry-point table, the
// driver's strings, vendor, flags and limits, and the context resources (the
// upload ring, the shared samplers, compute programs, error texts).
#include <cerrno>
#include <cstring>

#include <core/PelkAtomic.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkSystem.h>
#include <math/PelkScalar.h>
#include <platform/PelkWindow.h>

#include "PelkGLX.h"

namespace Pelk {

// The same .inc rows are expanded several times with different macro bodies: here into the pointer
// variables, below into the tables that fill them. One new row therefore yields the variable, its
// name and its table entry together.
#define PELK_GL_LIBRARY(NAME, TYPE) TYPE NAME = nullptr;
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED) TYPE NAME = nullptr;
#include "PelkGLFunctions.inc"
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION
#define PELK_GLX_LIBRARY(NAME, TYPE) TYPE NAME = nullptr;
#define PELK_GLX_EXTENSION(NAME, TYPE, EXTENSION) TYPE NAME = nullptr;
#include "PelkGLXFunctions.inc"
#undef PELK_GLX_LIBRARY
#undef PELK_GLX_EXTENSION

	namespace GL {

		using Pointer = void (*)();

		// Ties an entry point's name to the address of its global pointer, so that one loop can
		// resolve a whole table without naming the functions.
		struct Function {
			const char *name;
			Pointer *pointer;
			// When false, a missing function leaves the pointer null and loading goes on; callers
			// then have to test the pointer before use.
			bool required;
		};

// The name text is made from the variable's own name, so a variable must be spelled exactly as the
// exported function.
#define PELK_GLX_LIBRARY(NAME, TYPE) { #NAME, reinterpret_cast<Pointer*>(&NAME), true },
// Expands to nothing: the .inc mixes both kinds of rows, and this table takes the library ones
// only.
#define PELK_GLX_EXTENSION(NAME, TYPE, EXTENSION)
		static const Function glx_functions[] = {
#include "PelkGLXFunctions.inc"
		};
#undef PELK_GLX_LIBRARY
#undef PELK_GLX_EXTENSION

		// Like Function, but the pointer is filled only when the GLX extension string contains the
		// extension's name.
		struct Extension {
			const char *name;
			Pointer *pointer;
			const char *extension;
		};
#define PELK_GLX_LIBRARY(NAME, TYPE)
#define PELK_GLX_EXTENSION(NAME, TYPE, EXTENSION) { #NAME, reinterpret_cast<Pointer*>(&NAME), EXTENSION },
		static const Extension glx_extensions[] = {
#include "PelkGLXFunctions.inc"
		};
#undef PELK_GLX_LIBRARY
#undef PELK_GLX_EXTENSION

#define PELK_GL_LIBRARY(NAME, TYPE) { #NAME, reinterpret_cast<Pointer*>(&NAME), true },
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED)
		static const Function library_functions[] = {
#include "PelkGLFunctions.inc"
		};
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION
#define PELK_GL_LIBRARY(NAME, TYPE)
// Unlike the library rows, these carry their own required flag and are resolved by init, not by
// open.
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED) { #NAME, reinterpret_cast<Pointer*>(&NAME), (REQUIRED) != 0 },
		static const Function context_functions[] = {
#include "PelkGLFunctions.inc"
		};
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION

		// the flags and limits, indexed in table order
		enum FlagIndex : uint32_t {
// The enumerators and flag_extensions come from the same rows in the same order, which is what
// lets a Flag_ value index both that table and State::flags.
#define PELK_GL_FLAG(NAME, EXTENSION_0, EXTENSION_1) Flag_##NAME,
#include "PelkGLFlags.inc"
#undef PELK_GL_FLAG
			NumFlags,
		};
		struct Flag {
			// Either name sets the flag; a null entry is skipped.
			const char *extensions[2];
		};
		static const Flag flag_extensions[NumFlags] = {
#define PELK_GL_FLAG(NAME, EXTENSION_0, EXTENSION_1) { { EXTENSION_0, EXTENSION_1 } },
#include "PelkGLFlags.inc"
#undef PELK_GL_FLAG
		};

		// Selects the flag a limit depends on. The values index the conditions array in
		// read_limits, so both must keep the same order.
		enum Condition : uint32_t {
			ConditionAlways = 0,
			ConditionSparseBuffer,
			ConditionSparseTexture,
			ConditionMeshShader,
		};
		enum LimitIndex : uint32_t {
#define PELK_GL_LIMIT(NAME, QUERY, CONDITION) Limit_##NAME,
#define PELK_GL_LIMIT_INDEXED(NAME, QUERY)
#include "PelkGLLimits.inc"
#undef PELK_GL_LIMIT
#undef PELK_GL_LIMIT_INDEXED
			NumLimits,
		};
		enum IndexedLimitIndex : uint32_t {
#define PELK_GL_LIMIT(NAME, QUERY, CONDITION)
#define PELK_GL_LIMIT_INDEXED(NAME, QUERY) Indexed_##NAME,
#include "PelkGLLimits.inc"
#undef PELK_GL_LIMIT
#undef PELK_GL_LIMIT_INDEXED
			NumIndexedLimits,
		};
		// one row of the limits in reading order: a single value or three indexed ones
		struct Limit {
			GLenum query;
			Condition condition;
			// Index into State::limits or -1. A row has either this or indexed set and the other
			// at -1; read_limits chooses the kind of query by the sign of single.
			int32_t single;
			int32_t indexed;
		};
		// Both kinds of rows go into one table. Indexed rows get ConditionAlways because their
		// macro has no condition argument.
		static const Limit limit_queries[] = {
#define PELK_GL_LIMIT(NAME, QUERY, CONDITION) { QUERY, CONDITION, Limit_##NAME, -1 },
#define PELK_GL_LIMIT_INDEXED(NAME, QUERY) { QUERY, ConditionAlways, -1, Indexed_##NAME },
#include "PelkGLLimits.inc"
#undef PELK_GL_LIMIT
#undef PELK_GL_LIMIT_INDEXED
		};
		constexpr uint32_t NumGroupIndices = 3;

		struct Vendor {
			const char *text;
			uint32_t id;
		};
		// The texts must be in lower case, as findVendorID lowers the driver's strings before it
		// searches them. The order matters too: a later match replaces an earlier one.
		static const Vendor vendors[] = {
			{ "amd", 0x1002 },
			{ "intel", 0x8086 },
			{ "nvidia", 0x10DE },
		};

		// debug messages switched off per vendor: id, source, type
		struct DebugID {
			// Compared with State::vendor_id, so the entries take effect only when findVendorID
			// has recognised the driver.
			uint32_t vendor;
			GLuint id;
			// Source and type are stored with the id because OpenGL does not accept GL_DONT_CARE
			// for them when glDebugMessageControl is given a list of ids.
			GLenum source;
			GLenum type;
		};
		static const DebugID debug_ids[] = {
			{ 0x10DE, 0x20071, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER },
			{ 0x10DE, 0x20084, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER },
			{ 0x10DE, 0x20072, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE },
			{ 0x8086, 8, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_PERFORMANCE },
		};
		// Indexed by the distance from GL_DEBUG_SOURCE_API, so the order has to follow the OpenGL
		// constants. The two arrays below work the same way from GL_DEBUG_TYPE_ERROR and
		// GL_INVALID_ENUM.
		static const char *const debug_sources[] = { "api", "window system", "shader compiler", "third party", "application" };
		static const char *const debug_types[] = { "error", "deprecated", "undefined", "portability", "performance" };
		static const char *const error_texts[] = { "invalid enum", "invalid value", "invalid operation", "stack overflow", "stack underflow", "out of memory", "invalid framebuffer operation" };

		// Tried in this order. The unversioned name is often installed only with development
		// packages, so the second one serves ordinary systems.
		constexpr const char *library_names[2] = { "libGL.so", "libGL.so.1" };

		// the loader's static state
		struct State {
			Atomici32 counter;
			// Non-null means opened: isOpened tests nothing else.
			void *handle = nullptr;
			String vendor;
			String version;
			String renderer;
			String language;
			String extensions;
			uint32_t vendor_id = 0;
			uint64_t video_memory = 0;
			bool flags[NumFlags] = {};
			GLint shader_binary_format = 0;
			GLint program_binary_format = 0;
			GLint subgroup_size = 0;
			GLint limits[NumLimits] = {};
			GLint indexed_limits[NumIndexedLimits][NumGroupIndices] = {};
			GLint max_clip_cull_count = 0;
			UploadRing ring;
			GLuint point_sampler_id = 0;
			GLuint bipoint_sampler_id = 0;
			// Non-null means initialised. init sets it as its last step.
			void *context = nullptr;
			// Found functions by name, for getProcAddress. The keys are the literals of the static
			// tables, so they last as long as the program.
			Map<const char*, void*> functions;
			// the probe's connection, opened once and kept: GLX may keep using it
			Display *probe_display = nullptr;
			// a context handed over by its maker, destroyed by close
			Display *kept_display = nullptr;
			GLXContext kept_context = nullptr;
		};

		// The state is a local static, constructed at the first call, so it does not depend on the
		// initialisation order of other globals.
		static State &get_state() {
			static State state;
			return state;
		}

		// Tries the plain name, then the suffixes in order, and stops at the first result that is
		// not null. A name such as glClipControl would be followed by glClipControlARB and
		// glClipControlEXT. The result may still be null; init decides whether that matters.
		static Pointer get_context_function(const char *name) {
			Pointer function = glXGetProcAddress(reinterpret_cast<const GLubyte*>(name));
			static const char *const suffixes[] = { "ARB", "EXT" };
			for(uint32_t i = 0; function == nullptr && i < sizeof(suffixes) / sizeof(suffixes[0]); i++) {
				String retry = String(name) + suffixes[i];
				function = glXGetProcAddress(reinterpret_cast<const GLubyte*>(retry.get()));
			}
			return function;
		}

		// Called by the driver once GL_DEBUG_OUTPUT is enabled. The length can be ignored because
		// OpenGL passes a null-terminated text.
		static void APIENTRY debug_message(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar *str, const void *ptr) {
			(void)length;
			(void)ptr;
			// The range test guards the array index. GL_DEBUG_SOURCE_SHADER_COMPILER is two above
			// GL_DEBUG_SOURCE_API and gives "shader compiler"; GL_DEBUG_SOURCE_OTHER lies just
			// past the range and gives "other".
			const char *source_name = (source >= GL_DEBUG_SOURCE_API && source <= GL_DEBUG_SOURCE_APPLICATION) ? debug_sources[source - GL_DEBUG_SOURCE_API] : "other";
			const char *type_name = (type >= GL_DEBUG_TYPE_ERROR && type <= GL_DEBUG_TYPE_PERFORMANCE) ? debug_types[type - GL_DEBUG_TYPE_ERROR] : "other";
			// Stays at Verbose for notifications and for severities not listed below.
			Log::Level level = Log::Verbose;
			if(severity == GL_DEBUG_SEVERITY_HIGH) level = Log::Error;
			else if(severity == GL_DEBUG_SEVERITY_MEDIUM) level = Log::Warning;
			else if(severity == GL_DEBUG_SEVERITY_LOW) level = Log::Message;
			Log::printf(level, "OpenGL: %s %s %u: %s\n", source_name, type_name, id, str);
		}

		// the hidden-window probe: the GLX extension functions need a current context
		static bool probe_extensions(State &s) {
			// A later open finds the connection still there, since close does not touch it, and
			// goes straight on to the window.
			if(s.probe_display == nullptr) {
				s.probe_display = XOpenDisplay(nullptr);
				if(s.probe_display == nullptr) {
					Log::print(Log::Error, "GL::open(): can't open display\n");
					return false;
				}
				Window::recordErrors(s.probe_display, true);
			}
			Display *display = s.probe_display;
			GLXContext old_context = glXGetCurrentContext();
			GLXDrawable old_drawable = glXGetCurrentDrawable();

			int32_t screen = DefaultScreen(display);
			::Window root = RootWindow(display, screen);
			// Asks for little on purpose: the context serves only to look up functions, so any
			// renderable single-buffered configuration will do.
			static const int attributes[] = { GLX_X_RENDERABLE, True, GLX_DOUBLEBUFFER, False, None };
			int32_t num_configs = 0;
			GLXFBConfig *configs = glXChooseFBConfig(display, screen, attributes, &num_configs);
			if(configs == nullptr || num_configs == 0) {
				if(configs) XFree(configs);
				Log::print(Log::Error, "GL::open(): glXChooseFBConfig(): failed\n");
				return false;
			}
			// GLXFBConfig is a handle, so the copy stays usable after the array that held it is
			// freed.
			GLXFBConfig config = configs[0];
			XFree(configs);
			XVisualInfo *visual = glXGetVisualFromFBConfig(display, config);
			if(visual == nullptr) {
				Log::print(Log::Error, "GL::open(): glXGetVisualFromFBConfig(): failed\n");
				return false;
			}

			XSetWindowAttributes window_attributes = {};
			// The window gets a colormap made for its own visual, because the root window's
			// colormap belongs to a visual that may be a different one.
			window_attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
			// Keeps the window manager away from the window, which is also never mapped.
			window_attributes.override_redirect = True;
			// The result is dropped: this call comes before the request so that the check after it
			// speaks about XCreateWindow.
			Window::hasErrors(display);
			::Window window = XCreateWindow(display, root, -32768, -32768, 4, 4, 0, visual->depth, InputOutput, visual->visual, CWColormap | CWOverrideRedirect, &window_attributes);
			// The id alone proves nothing, as Xlib hands it out on the client side before the
			// server has answered. A refusal arrives later as an X error, hence the second test.
			if(window == 0 || Window::hasErrors(display)) {
				Log::print(Log::Error, "GL::open(): XCreateWindow(): failed\n");
				XFreeColormap(display, window_attributes.colormap);
				XFree(visual);
				return false;
			}
			// The shared way out once the window exists. A context has to be destroyed before this
			// is called, as the failure path of glXMakeCurrent and the normal end both do.
			auto destroy_window = [&]() {
				XDestroyWindow(display, window);
				XFreeColormap(display, window_attributes.colormap);
				XFree(visual);
				Window::hasErrors(display);
			};

			GLXContext context = glXCreateContext(display, visual, nullptr, True);
			if(context == nullptr || Window::hasErrors(display)) {
				Log::print(Log::Error, "GL::open(): glXCreateContext(): failed\n");
				destroy_window();
				return false;
			}
			if(!glXMakeCurrent(display, window, context)) {
				Log::print(Log::Error, "GL::open(): glXMakeCurrent(): failed\n");
				glXDestroyContext(display, context);
				destroy_window();
				return false;
			}

			const char *extensions = glXQueryExtensionsString(display, screen);
			for(const Extension &extension : glx_extensions) {
				*extension.pointer = nullptr;
				// The extension string decides, not the returned pointer: glXGetProcAddress may
				// give a non-null address for a function the driver does not support. Extensions
				// that are absent leave null, which users such as init test for.
				if(extensions && strstr(extensions, extension.extension)) {
					*extension.pointer = glXGetProcAddress(reinterpret_cast<const GLubyte*>(extension.name));
				}
			}

			// the caller's binding back (none releases the probe's context)
			glXMakeCurrent(display, old_drawable, old_context);
			// Comes after the binding was changed, because GLX defers the destruction of a context
			// for as long as it is current.
			glXDestroyContext(display, context);
			destroy_window();

			// The one extension function that open insists on. The test stands after the clean-up,
			// so this failure leaves no window or context behind.
			if(glXCreateContextAttribsARB == nullptr) {
				Log::print(Log::Error, "GL::open(): can't get glXCreateContextAttribsARB() function\n");
				return false;
			}
			return true;
		}

		// Needs the flags, so init calls it after they are set.
		static void read_limits(State &s) {
			// Indexed by Condition, in the order of that enumeration.
			const bool conditions[] = {
				true,
				s.flags[Flag_hasSparseBufferARB],
				s.flags[Flag_hasSparseTextureARB],
				s.flags[Flag_hasMeshShaderNV],
			};
			for(const Limit &limit : limit_queries) {
				// Asking for a limit of an absent extension would raise GL_INVALID_ENUM. The
				// skipped value stays as it was, which is 0 from the start.
				if(!conditions[limit.condition]) continue;
				if(limit.single >= 0) {
					glGetIntegerv(limit.query, &s.limits[limit.single]);
				} else {
					for(uint32_t i = 0; i < NumGroupIndices; i++) glGetIntegeri_v(limit.query, i, &s.indexed_limits[limit.indexed][i]);
				}
			}
			GLint clip = 0, cull = 0;
			glGetIntegerv(GL_MAX_CLIP_DISTANCES, &clip);
			glGetIntegerv(GL_MAX_CULL_DISTANCES, &cull);
			s.max_clip_cull_count = (clip < cull) ? clip : cull;
		}

		// Returns the first format of the driver's list, or 0 when the list is empty.
		static GLint read_first_format(GLenum count_query, GLenum formats_query) {
			GLint num_formats = 0;
			glGetIntegerv(count_query, &num_formats);
			if(num_formats <= 0) return 0;
			// The second query writes the whole list, so the array must hold the full count even
			// though one element is used.
			Array<GLint> formats(num_formats, 0);
			glGetIntegerv(formats_query, formats.get());
			return formats[0];
		}

	} // namespace GL

	/*
	 */
	bool GL::retain() {
		State &s = get_state();
		s.counter++;
		// Only reports that the library still has to be opened; the caller makes the call to open
		// itself.
		return !isOpened();
	}

	// Only counts. The caller that gets true is the one to call close.
	bool GL::release() {
		State &s = get_state();
		PELK_ASSERT(s.counter.get() > 0, "GL::release(): reference counter is zero");
		return (--s.counter == 0);
	}

	int32_t GL::getNumUsers() {
		return get_state().counter.get();
	}

	bool GL::isOpened() {
		return (get_state().handle != nullptr);
	}

	// The order is fixed: the library gives the GLX functions, these make the probe possible, and
	// the OpenGL functions follow. Every failure path goes through close, which copes with a
	// half-opened state, so open can be tried again.
	bool GL::open() {
		State &s = get_state();
		PELK_ASSERT(!isOpened(), "GL::open(): is already opened");

		errno = 0;
		for(const char *name : library_names) {
			// The first name that loads wins; the handle then keeps the remaining name from being
			// tried.
			if(s.handle == nullptr) s.handle = System::loadLibrary(name);
		}
		if(s.handle == nullptr) {
			Log::printe(Log::Error, "GL::open(): can't load libGL.so library\n");
			close();
			return false;
		}

		for(const Function &function : glx_functions) {
			*function.pointer = reinterpret_cast<Pointer>(System::getFunction(s.handle, function.name));
			if(*function.pointer == nullptr) {
				Log::printf(Log::Error, "GL::open(): can't find \"%s\" function\n", function.name);
				close();
				return false;
			}
			s.functions.append(function.name, reinterpret_cast<void*>(*function.pointer));
		}

		if(!probe_extensions(s)) {
			close();
			return false;
		}

		for(const Function &function : library_functions) {
			*function.pointer = reinterpret_cast<Pointer>(System::getFunction(s.handle, function.name));
			if(*function.pointer == nullptr) {
				Log::printf(Log::Error, "GL::open(): can't find \"%s\" function\n", function.name);
				close();
				return false;
			}
			s.functions.append(function.name, reinterpret_cast<void*>(*function.pointer));
		}
		return true;
	}

	// Undoes open from the top down: the context resources first, because deleting them calls into
	// the library, then the kept context, then the library itself. The pointers cleared at the end
	// would otherwise lead into unloaded code.
	void GL::close() {
		State &s = get_state();
		shutdown();
		// The function pointer is tested because open may fail, and call close, before it was
		// found.
		if(s.kept_context && glXDestroyContext) {
			// Unbinds first, since destroying a current context would only mark it for later
			// destruction.
			if(glXGetCurrentContext() == s.kept_context) glXMakeCurrent(s.kept_display, None, nullptr);
			glXDestroyContext(s.kept_display, s.kept_context);
		}
		s.kept_context = nullptr;
		s.kept_display = nullptr;
		if(s.handle) System::closeLibrary(s.handle);
		s.handle = nullptr;
		s.functions.clear();
		for(const Function &function : glx_functions) *function.pointer = nullptr;
		for(const Extension &extension : glx_extensions) *extension.pointer = nullptr;
	}

	// Only stores the pair. From here on the maker must not destroy the context, as close will.
	void GL::keepContext(void *display, void *context) {
		State &s = get_state();
		s.kept_display = static_cast<Display*>(display);
		s.kept_context = static_cast<GLXContext>(context);
	}

	/*
	 */
	bool GL::init(void *c) {
		// The context c has to be current already: the queries below go to whichever context is
		// current, and c itself is merely remembered.
		State &s = get_state();
		PELK_ASSERT(!isInitialized(), "GL::init(): is already initialized");

		for(const Function &function : context_functions) {
			*function.pointer = get_context_function(function.name);
			if(*function.pointer == nullptr) {
				// An optional function stays null and is left out of the map.
				if(!function.required) continue;
				Log::printf(Log::Warning, "GL::init(): can't find \"%s\" function\n", function.name);
				return false;
			}
			s.functions.append(function.name, reinterpret_cast<void*>(*function.pointer));
		}

		// glGetString can return null; that becomes an empty string, so the searches below need no
		// test.
		auto get_string = [](GLenum name) { const GLubyte *str = glGetString(name); return String((str) ? reinterpret_cast<const char*>(str) : ""); };
		s.vendor = get_string(GL_VENDOR);
		s.version = get_string(GL_VERSION);
		s.renderer = get_string(GL_RENDERER);
		s.language = get_string(GL_SHADING_LANGUAGE_VERSION);
		uint32_t vendor_id = findVendorID(s.vendor.get(), s.renderer.get());
		// A driver that matches no vendor leaves the id unchanged, which is 0 at the first init.
		if(vendor_id) s.vendor_id = vendor_id;

		s.extensions.clear();
		GLint num_extensions = 0;
		// The names are fetched one by one because core profiles no longer offer the single
		// extension string.
		glGetIntegerv(GL_NUM_EXTENSIONS, &num_extensions);
		for(GLint i = 0; i < num_extensions; i++) {
			const char *name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, (GLuint)i));
			if(name == nullptr) continue;
			// The list holds names without the prefix, so the names in the flag table must lack it
			// too; checkExtension strips it from its argument.
			if(strncmp(name, "GL_", 3) == 0) name += 3;
			s.extensions += name;
			s.extensions += ' ';
		}

		for(uint32_t i = 0; i < NumFlags; i++) {
			// Cleared first, so a repeated init cannot inherit a flag from an earlier context.
			s.flags[i] = false;
			for(const char *name : flag_extensions[i].extensions) {
				if(name && s.extensions.contains(name)) s.flags[i] = true;
			}
		}

		// ATI_meminfo and NVX_gpu_memory_info report KiB, the renderer query MiB
		if(s.flags[Flag_hasMeminfoATI]) {
			GLint memory[4] = {};
			glGetIntegerv(0x87FB, memory);
			// Widened to 64 bits before the multiplication: 8 GiB is reported as 8388608 KiB, and
			// its product with 1024 would not fit in 32 bits.
			s.video_memory = (uint64_t)(uint32_t)memory[0] * 1024;
		} else if(s.flags[Flag_hasGpuMemoryInfoNVX]) {
			GLint memory = 0;
			glGetIntegerv(0x9047, &memory);
			s.video_memory = (uint64_t)(uint32_t)memory * 1024;
		} else if(glXQueryCurrentRendererIntegerMESA) {
			unsigned int memory = 0;
			if(glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_VIDEO_MEMORY_MESA, &memory)) s.video_memory = (uint64_t)memory * 1048576;
		}

		s.shader_binary_format = read_first_format(GL_NUM_SHADER_BINARY_FORMATS, GL_SHADER_BINARY_FORMATS);
		s.program_binary_format = read_first_format(GL_NUM_PROGRAM_BINARY_FORMATS, GL_PROGRAM_BINARY_FORMATS);
		// Must come after the flags and the vendor id, both of which it reads.
		if(s.flags[Flag_hasShaderBallotARB] && isVendorNvidia()) s.subgroup_size = 32;
		read_limits(s);
		// Overrides the extension list: on these vendors the SPIR-V flag reads false even when the
		// driver lists the extension.
		if(isVendorIntel() || isVendorAMD()) {
			s.flags[Flag_hasGLSpirv] = false;
			s.subgroup_size = 0;
		}

		// Later calls override earlier ones, so this goes from general to particular: everything
		// on, notifications off, then the single ids of this vendor off.
		glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
		glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
		for(const DebugID &debug : debug_ids) {
			if(debug.vendor == s.vendor_id) glDebugMessageControl(debug.source, debug.type, GL_DONT_CARE, 1, &debug.id, GL_FALSE);
		}
		glDebugMessageCallback(debug_message, nullptr);
		// The callback is installed but silent: messages arrive only after someone enables
		// GL_DEBUG_OUTPUT.
		glDisable(GL_DEBUG_OUTPUT);

		// Clip-space depth runs from 0 to 1 instead of the OpenGL default of -1 to 1, so
		// projection matrices have to be built for that range.
		glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
		glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
		glDisable(GL_DITHER);

		if(!reserveUploadBuffers(UploadBufferSize)) {
			Log::print(Log::Error, "GL::init(): can't reserve upload buffers\n");
			shutdown();
			return false;
		}
		s.point_sampler_id = createSamplerID(GL_NEAREST, GL_NEAREST, GL_REPEAT);
		// Differs from the point sampler in the minification filter: this one picks the nearest
		// mipmap level, while GL_NEAREST reads the base level alone.
		s.bipoint_sampler_id = createSamplerID(GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_REPEAT);
		// Set last, so isInitialized stays false until the resources exist.
		s.context = c;
		return true;
	}

	bool GL::isInitialized() {
		return (get_state().context != nullptr);
	}

	// Also reached through close when init never ran. The ring is empty and the sampler ids are 0
	// then, so no OpenGL function is called through a null pointer. When there are resources,
	// their context must be current.
	void GL::shutdown() {
		State &s = get_state();
		s.vendor.release();
		s.version.release();
		s.renderer.release();
		s.language.release();
		s.extensions.release();
		s.ring.clear();
		if(s.point_sampler_id) glDeleteSamplers(1, &s.point_sampler_id);
		if(s.bipoint_sampler_id) glDeleteSamplers(1, &s.bipoint_sampler_id);
		s.point_sampler_id = 0;
		s.bipoint_sampler_id = 0;
		s.functions.clear();
		s.context = nullptr;
	}

	void *GL::getContext() {
		return get_state().context;
	}

	/*
	 */
	const String &GL::getVendor() { return get_state().vendor; }
	const String &GL::getVersion() { return get_state().version; }
	const String &GL::getRenderer() { return get_state().renderer; }
	const String &GL::getLanguage() { return get_state().language; }
	const String &GL::getExtensions() { return get_state().extensions; }

	// Both texts are searched because the vendor string alone may not name the maker: "ATI
	// Technologies Inc." matches nothing, but a renderer text with "AMD" in it gives 0x1002. If
	// the texts contain both "intel" and "nvidia", the later table row wins and the result is
	// 0x10DE.
	uint32_t GL::findVendorID(const char *vendor, const char *renderer) {
		String texts[2] = { String(vendor ? vendor : ""), String(renderer ? renderer : "") };
		for(String &text : texts) {
			for(uint32_t i = 0; i < text.size(); i++) {
				char c = text[i];
				// Lowers ASCII letters by hand, which keeps the result independent of the locale.
				if(c >= 'A' && c <= 'Z') text[i] = (char)(c - 'A' + 'a');
			}
		}
		uint32_t ret = 0;
		for(const Vendor &v : vendors) {
			if(texts[0].contains(v.text) || texts[1].contains(v.text)) ret = v.id;
		}
		return ret;
	}

	uint32_t GL::getVendorID() { return get_state().vendor_id; }
	uint64_t GL::getVideoMemory() { return get_state().video_memory; }

	bool GL::checkExtension(const char *name) {
		if(name == nullptr) return false;
		if(strncmp(name, "GL_", 3) == 0) name += 3;
		// A bare "GL_" has nothing left after the prefix and counts as not found.
		if(*name == '\0') return false;
		return get_state().extensions.contains(name);
	}

// Generates one accessor per flag. Each returns what init stored and does not ask the driver.
#define PELK_GL_FLAG(NAME, EXTENSION_0, EXTENSION_1) bool GL::NAME() { return get_state().flags[Flag_##NAME]; }
#include "PelkGLFlags.inc"
#undef PELK_GL_FLAG

	uint32_t GL::getShaderBinaryFormat() { return (uint32_t)get_state().shader_binary_format; }
	uint32_t GL::getProgramBinaryFormat() { return (uint32_t)get_state().program_binary_format; }
	uint32_t GL::getSubGroupSize() { return (uint32_t)get_state().subgroup_size; }
#define PELK_GL_LIMIT(NAME, QUERY, CONDITION) uint32_t GL::NAME() { return (uint32_t)get_state().limits[Limit_##NAME]; }
#define PELK_GL_LIMIT_INDEXED(NAME, QUERY)
#include "PelkGLLimits.inc"
#undef PELK_GL_LIMIT
#undef PELK_GL_LIMIT_INDEXED
	uint32_t GL::getMaxGroupSize(uint32_t index) {
		// A reference to the array, not a pointer, so that sizeof in the assertion counts its
		// elements.
		const GLint (&max_group_size)[NumGroupIndices] = get_state().indexed_limits[Indexed_getMaxGroupSize];
		PELK_ASSERT(index < (sizeof(max_group_size) / sizeof(max_group_size[0])), "GL::getMaxGroupSize(): invalid group index");
		// Tests the range again, so an index above 2 gives 0 instead of a read past the array if
		// the assertion does not stop the program.
		return (index < NumGroupIndices) ? (uint32_t)max_group_size[index] : 0;
	}
	uint32_t GL::getMaxGroupCount(uint32_t index) {
		const GLint (&max_group_count)[NumGroupIndices] = get_state().indexed_limits[Indexed_getMaxGroupCount];
		PELK_ASSERT(index < (sizeof(max_group_count) / sizeof(max_group_count[0])), "GL::getMaxGroupCount(): invalid group index");
		return (index < NumGroupIndices) ? (uint32_t)max_group_count[index] : 0;
	}
	uint32_t GL::getMaxClipCullCount() { return (uint32_t)get_state().max_clip_cull_count; }

	void *GL::getProcAddress(const char *name) {
		State &s = get_state();
		auto it = s.functions.find(name);
		if(it) return it->data;
		void *function = nullptr;
		// The loader pointer is null before open and after close; the result is then null with the
		// error logged.
		if(glXGetProcAddress) function = reinterpret_cast<void*>(glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
		if(function == nullptr) Log::printf(Log::Error, "GL::getProcAddress(): can't get \"%s\" function\n", name);
		return function;
	}

	/*****************************************************************************\
	 *
	 * Upload ring
	 *
	\*****************************************************************************/

	bool GL::Buffer::create(GLenum target, size_t size) {
		PELK_ASSERT(buffer_id == 0, "GL::Buffer::create(): is already created");
		buffer_target = target;
		buffer_size = size;
		glCreateBuffers(1, &buffer_id);
		// The storage is immutable, so the mapping below can use only access bits granted here.
		// Persistent lets the GPU read while the buffer stays mapped, and coherent makes the
		// writes visible without explicit flushes.
		glNamedBufferStorage(buffer_id, (GLsizeiptr)buffer_size, nullptr, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT);
		buffer_ptr = static_cast<uint8_t*>(glMapNamedBufferRange(buffer_id, 0, (GLsizeiptr)buffer_size, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT));
		if(buffer_ptr == nullptr) {
			Log::print(Log::Error, "GL::Buffer::create(): can't map buffer\n");
			// Returns all fields to their initial values, so the object holds no OpenGL buffer
			// after a failure.
			release();
			return false;
		}
		return true;
	}

	bool GL::Buffer::allocate(GLenum target, uint32_t alignment, size_t size, const void *src, BufferID &id) {
		(void)target;
		// A fenced buffer waits for the GPU; only reset opens it again.
		if(buffer_sync) return false;
		auto round_up = [alignment](uint64_t value) { return roundUp<uint64_t>(value, alignment); };
		// With alignment 256 and buffer_offset 300, a request of 100 bytes lands at 512, and the
		// next free byte becomes 768, which is 612 rounded up.
		uint64_t offset = round_up(buffer_offset);
		// Rounding can carry the offset past the end, so that is tested first; otherwise the
		// unsigned subtraction would wrap to a huge value and let the request through.
		if(offset > buffer_size || size > buffer_size - offset) {
			// The fence signals once the GPU has finished the commands issued up to this point.
			buffer_sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
			return false;
		}
		buffer_offset = round_up(offset + size);
		// Without src the bytes are left alone, and the caller writes them through id.data.
		if(src && size) memcpy(buffer_ptr + offset, src, size);
		id.buffer_id = buffer_id;
		// Fits in 32 bits because the ring creates no buffer larger than MaxUploadBufferSize.
		id.offset = (uint32_t)offset;
		id.size = (uint32_t)buffer_size;
		id.data = buffer_ptr + offset;
		return true;
	}

	bool GL::Buffer::reset() {
		// An unfenced buffer keeps its offset, so bytes already handed out are not overwritten.
		// Only a signalled fence rewinds it to 0.
		if(buffer_sync == nullptr) return true;
		// The zero timeout makes this a poll that does not block; any other answer, an error
		// included, counts as still in use.
		if(glClientWaitSync(buffer_sync, 0, 0) != GL_ALREADY_SIGNALED) return false;
		glDeleteSync(buffer_sync);
		buffer_sync = nullptr;
		buffer_offset = 0;
		return true;
	}

	void GL::Buffer::release() {
		// Deleting the buffer also ends its mapping, so there is no separate unmap call.
		if(buffer_id) glDeleteBuffers(1, &buffer_id);
		if(buffer_sync) glDeleteSync(buffer_sync);
		buffer_id = 0;
		buffer_sync = nullptr;
		buffer_offset = 0;
		buffer_size = 0;
		buffer_ptr = nullptr;
	}

	void GL::UploadRing::recycle() {
		uint32_t num_ready = 0;
		for(Buffer *buffer : upload_buffers) {
			// Stops at the first buffer still in use: fences signal in the order they were issued,
			// so the ones behind it are not worth asking.
			if(!buffer->reset()) break;
			// an unfenced current buffer goes back too: it is taken again from the free list
			if(buffer == upload_buffer) upload_buffer = nullptr;
			free_buffers.append(buffer);
			num_ready++;
		}
		// Removed in one go after the loop, as the array must not change while it is being walked.
		if(num_ready) upload_buffers.remove(0, num_ready);
	}

	bool GL::UploadRing::reserve(size_t size) {
		recycle();
		uint32_t num_buffers = 0;
		for(const Buffer *buffer : free_buffers) {
			if(buffer->buffer_size >= size) num_buffers++;
		}
		// Small requests still get the minimum: reserving 1 MiB makes buffers of 16 MiB, while
		// reserving 20 MiB makes buffers of exactly 20 MiB.
		size_t buffer_size = (size > (size_t)UploadBufferSize) ? size : (size_t)UploadBufferSize;
		while(num_buffers < NumFrames) {
			Buffer *buffer = new Buffer();
			if(buffer_size > MaxUploadBufferSize || !buffer->create(GL_COPY_WRITE_BUFFER, buffer_size)) {
				Log::print(Log::Error, "GL::reserveUploadBuffers(): can't create buffer\n");
				delete buffer;
				// Buffers created before the failure stay in the free list.
				return false;
			}
			free_buffers.append(buffer);
			num_buffers++;
		}
		reserve_slots();
		return true;
	}

	void GL::UploadRing::reserve_slots() {
		// each buffer is in one of the arrays: room for all in both, and moves never allocate
		uint32_t total = upload_buffers.size() + free_buffers.size();
		if(upload_buffers.capacity() < total) upload_buffers.reserve(total);
		if(free_buffers.capacity() < total) free_buffers.reserve(total);
	}

	// Tries three sources in turn: the current buffer, a free one that is large enough, then a new
	// one. When the current buffer is full, its own allocate puts the fence on it, so nothing has
	// to be closed here.
	GL::BufferID GL::UploadRing::get(GLenum target, uint32_t alignment, size_t size, const void *src) {
		BufferID ret;
		if(upload_buffer && upload_buffer->allocate(target, alignment, size, src, ret)) return ret;

		recycle();
		for(uint32_t i = 0; i < free_buffers.size(); i++) {
			Buffer *buffer = free_buffers[i];
			if(buffer->buffer_size < size) continue;
			if(buffer->allocate(target, alignment, size, src, ret)) {
				upload_buffers.append(buffer);
				upload_buffer = buffer;
				// The index is stale after the removal, which is harmless only because the
				// function returns at once.
				free_buffers.remove(i);
				return ret;
			}
		}

		// a new buffer of the power of two at or above four times the request
		uint64_t needed = (size > (size_t)MaxUploadBufferSize) ? (uint64_t)MaxUploadBufferSize + 1 : (uint64_t)size * UploadMultiplier;
		uint64_t buffer_size = UploadBufferSize;
		while(buffer_size < needed && buffer_size <= MaxUploadBufferSize) buffer_size *= 2;
		Buffer *buffer = new Buffer();
		// Cleared before the attempt, so a failed creation leaves no current buffer; the previous
		// one remains in upload_buffers.
		upload_buffer = nullptr;
		if(buffer_size > MaxUploadBufferSize || !buffer->create(GL_COPY_WRITE_BUFFER, buffer_size)) {
			Log::print(Log::Error, "GL::getUploadBuffer(): can't create buffer\n");
			delete buffer;
			return BufferID();
		}
		upload_buffer = buffer;
		upload_buffers.append(buffer);
		reserve_slots();
		if(!buffer->allocate(target, alignment, size, src, ret)) {
			Log::print(Log::Error, "GL::getUploadBuffer(): can't allocate buffer\n");
			return BufferID();
		}
		return ret;
	}

	// Deleting a Buffer releases its OpenGL objects through the destructor, so the context must be
	// current.
	void GL::UploadRing::releaseFree() {
		for(Buffer *buffer : free_buffers) delete buffer;
		free_buffers.release();
	}

	void GL::UploadRing::clear() {
		for(Buffer *buffer : upload_buffers) delete buffer;
		upload_buffers.release();
		releaseFree();
		// upload_buffer does not own anything: it points to an element of upload_buffers, just
		// deleted.
		upload_buffer = nullptr;
	}

	bool GL::reserveUploadBuffers(size_t size) { return get_state().ring.reserve(size); }
	GL::BufferID GL::getUploadBuffer(GLenum target, uint32_t alignment, size_t size, const void *src) { return get_state().ring.get(target, alignment, size, src); }
	// Takes the alignment from the driver's limit, so init must have read it before.
	GL::BufferID GL::getUniformBuffer(size_t size, const void *src) { return getUploadBuffer(GL_UNIFORM_BUFFER, getUniformBufferAlignment(), size, src); }
	void GL::releaseUploadBuffers() { get_state().ring.releaseFree(); }
	const GL::UploadRing &GL::getUploadRing() { return get_state().ring; }

	/*****************************************************************************\
	 *
	 * Samplers, programs, errors
	 *
	\*****************************************************************************/

	GLuint GL::createSamplerID(GLenum min_filter, GLenum mag_filter, GLenum wrap_mode) {
		GLuint id = 0;
		glGenSamplers(1, &id);
		glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, (GLint)min_filter);
		glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, (GLint)mag_filter);
		glSamplerParameteri(id, GL_TEXTURE_WRAP_S, (GLint)wrap_mode);
		glSamplerParameteri(id, GL_TEXTURE_WRAP_T, (GLint)wrap_mode);
		glSamplerParameteri(id, GL_TEXTURE_WRAP_R, (GLint)wrap_mode);
		return id;
	}

	GLuint GL::getPointSamplerID() { return get_state().point_sampler_id; }
	GLuint GL::getBipointSamplerID() { return get_state().bipoint_sampler_id; }

	GLuint GL::createComputeProgramID(const char *src) {
		// GLSL wants #version ahead of other statements, so any text in front of it is cut off
		// here.
		const char *start = (src) ? strstr(src, "#version") : nullptr;
		if(start == nullptr) {
			Log::print(Log::Error, "GL::createComputeProgramID(): #version is not declared\n");
			return 0;
		}
		// The length reported by OpenGL includes the terminating null, so a log of length 1 is
		// empty. The string is sized for the raw text first and then cut to its real length.
		auto read_log = [](GLuint id, GLint length, bool program) {
			String log;
			if(length <= 0) return log;
			log.resize((uint32_t)length);
			if(program) glGetProgramInfoLog(id, length, nullptr, log.get());
			else glGetShaderInfoLog(id, length, nullptr, log.get());
			log.resize((uint32_t)strlen(log.get()));
			return log;
		};

		GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
		glShaderSource(shader, 1, &start, nullptr);
		glCompileShader(shader);
		GLint length = 0, status = 0;
		glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
		glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
		if(!status) {
			Log::printf(Log::Error, "GL::createComputeProgramID(): can't create shader\n%s\n", read_log(shader, length, false).get());
			glDeleteShader(shader);
			return 0;
		}
		// Compilation succeeded, so whatever the log holds is reported as a warning.
		if(length > 0) {
			String log = read_log(shader, length, false);
			if(!log.empty()) Log::printf(Log::Warning, "GL::createComputeProgramID(): %s\n", log.get());
		}

		GLuint program = glCreateProgram();
		glAttachShader(program, shader);
		glLinkProgram(program);
		// The shader is still attached, so this only marks it; it goes away together with the
		// program.
		glDeleteShader(shader);
		glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
		glGetProgramiv(program, GL_LINK_STATUS, &status);
		if(!status) {
			Log::printf(Log::Error, "GL::createComputeProgramID(): can't create kernel\n%s\n", read_log(program, length, true).get());
			glDeleteProgram(program);
			return 0;
		}
		if(length > 0) {
			String log = read_log(program, length, true);
			if(!log.empty()) Log::printf(Log::Warning, "GL::createComputeProgramID(): %s\n", log.get());
		}
		return program;
	}

	bool GL::error(GLenum error) {
		if(error == GL_NO_ERROR) return false;
		// The code picks the text by its distance from GL_INVALID_ENUM: 0x0502 gives index 2,
		// "invalid operation". Codes outside the range are printed as numbers.
		if(error >= GL_INVALID_ENUM && error <= GL_INVALID_FRAMEBUFFER_OPERATION) Log::printf(Log::Error, "GL::error(): %s\n", error_texts[error - GL_INVALID_ENUM]);
		else Log::printf(Log::Error, "GL::error(): 0x%04x\n", error);
		return true;
	}

	bool GL::check() {
		// Before the function is loaded there is nothing to ask, and that counts as no error.
		if(glGetError == nullptr) return true;
		bool ret = !error(glGetError());
		if(ret) return true;
		// Drains the remaining errors, as OpenGL may hold several. The bound ends the loop even if
		// glGetError keeps reporting, which can happen without a usable context.
		for(uint32_t i = 0; i < 64 && error(glGetError()); i++) { }
		return false;
	}

} // namespace Pelk
