// Public App: the command-line parser, the process-wide defaults and the
// build information.
#include <cstring>
#include <new>

#include <NorvaneApp.h>
#include <core/PelkLog.h>
#include <core/PelkString.h>
#include <system/PelkDebugger.h>

namespace Norvane {

	// Keeps the state of an App inside the object's own reserved words and fills it from
	// process-wide defaults, then from the command line. The constructor builds the record in
	// place, and the getters and create reach it through get. setPlatform and setSize change only
	// the defaults, so they affect an App constructed or cleared afterwards. Arguments the parser
	// doesn't use are kept in order for the isArgument and getArgument lookups.
	struct App::AppImpl {
		Platform platform;
		uint32_t device;
		uint32_t width;
		uint32_t height;
		uint32_t multisample;
		Array<String> arguments;
		// Owned: made by create, deleted when replaced or in the destructor. clear leaves it
		// alone.
		Pelk::Debugger *debugger = nullptr;

		static inline Platform default_platform = PlatformAny;
		static inline uint32_t default_device = Maxu32;
		static inline uint32_t default_width = 1600;
		static inline uint32_t default_height = 900;
		static inline uint32_t default_multisample = 0;

		// The record is made by placement new in raw storage, so the cast pointer has to be
		// laundered before use. It is valid only between the App constructor and destructor.
		static AppImpl &get(App &app) { return *std::launder(reinterpret_cast<AppImpl*>(app.reserved)); }
		static const AppImpl &get(const App &app) { return *std::launder(reinterpret_cast<const AppImpl*>(app.reserved)); }

		void clear() {
			platform = default_platform;
			device = default_device;
			width = default_width;
			height = default_height;
			multisample = default_multisample;
			arguments.clear();
		}
		void init(int32_t argc, char **argv);
		bool set_mode(const char *value);
	};

	namespace AppParser {

		constexpr uint32_t Version = 20240515;

		struct Mode {
			const char *name;
			uint32_t width;
			uint32_t height;
		};
		// Names must be lower case here, because set_mode lowers the user's text before comparing.
		constexpr Mode modes[] = {
			{ "8k", 7680, 4320 },
			{ "6k", 6144, 3456 },
			{ "5k", 5120, 2880 },
			{ "4k", 3840, 2160 },
			{ "3k", 2880, 1620 },
			{ "w2k", 3440, 1440 },
			{ "2k", 2560, 1440 },
			{ "wfhd", 2560, 1080 },
			{ "fhd", 1920, 1080 },
			{ "hd+", 1600, 900 },
			{ "hd", 1280, 720 },
		};

		struct Switch {
			const char *name;
			Platform platform;
		};
		constexpr Switch switches[] = {
			{ "vk", PlatformVK },
			{ "gl", PlatformGL },
			{ "gles", PlatformGLES },
			{ "cu", PlatformCU },
		};

		bool is(const char *name, const char *full, const char *brief) {
			return (strcmp(name, full) == 0 || strcmp(name, brief) == 0);
		}
		// the name of an option without its leading dashes; null for another argument
		const char *option_name(const char *argument) {
			// Any number of dashes counts, so "-vk" and "--vk" both give "vk", and a lone "-"
			// gives an empty name.
			if(argument[0] != '-') return nullptr;
			while(*argument == '-') argument++;
			return argument;
		}

		// getArgument returns this by reference when nothing matches, so it has to outlive the
		// call.
		const String empty;

	} // namespace AppParser

	// Placement new checks no sizes, so a field that makes the record too large has to stop the
	// build here.
	static_assert(sizeof(App::AppImpl) <= 8 * sizeof(void*) && alignof(App::AppImpl) <= alignof(void*), "App: the state record fits its words");

	// Matches regardless of case: "FHD" sets 1920 by 1080. An unknown name is logged and leaves
	// the size as it was; init ignores the result and still consumes the value.
	bool App::AppImpl::set_mode(const char *value) {
		Pelk::String name = Pelk::String(value).lower();
		for(const AppParser::Mode &mode : AppParser::modes) {
			if(name == mode.name) {
				width = mode.width;
				height = mode.height;
				return true;
			}
		}
		Pelk::Log::printf(Pelk::Log::Error, "App::init(): unknown mode %s\n", name.get());
		return false;
	}

	void App::AppImpl::init(int32_t argc, char **argv) {
		if(argv == nullptr || argc <= 0) return;
		for(int32_t i = 0; i < argc; i++) {
			const char *argument = argv[i];
			if(argument == nullptr) continue;
			const char *name = AppParser::option_name(argument);
			// the program name is dropped, other plain arguments kept
			if(name == nullptr) {
				if(i > 0) arguments.append(String(argument));
				continue;
			}
			// a value option takes the next argument; as the last one it is kept
			if(i + 1 < argc && argv[i + 1]) {
				// Options apply in order and later ones win: "-m fhd -w 1280" ends as 1280 by
				// 1080. A null value after the chain means the name takes no value, so the next
				// argument is not skipped.
				const char *value = argv[i + 1];
				if(AppParser::is(name, "width", "w")) width = Pelk::String::tou32(value);
				else if(AppParser::is(name, "height", "h")) height = Pelk::String::tou32(value);
				else if(AppParser::is(name, "device", "d")) device = Pelk::String::tou32(value);
				else if(AppParser::is(name, "multisample", "ms")) multisample = Pelk::String::tou32(value);
				else if(AppParser::is(name, "mode", "m")) set_mode(value);
				else value = nullptr;
				if(value) {
					i++;
					continue;
				}
			}
			bool known = false;
			for(const AppParser::Switch &s : AppParser::switches) {
				if(strcmp(name, s.name) == 0) {
					platform = s.platform;
					known = true;
				}
			}
			// Unknown options are stored with their dashes, which is how the lookups by name
			// recognise them.
			if(!known) arguments.append(String(argument));
		}
	}

	App::App(int32_t argc, char **argv) {
		AppImpl *impl = new(reserved) AppImpl();
		// The defaults must be set before parsing, so that options override them.
		impl->clear();
		impl->init(argc, argv);
	}

	App::~App() {
		AppImpl &impl = AppImpl::get(*this);
		// The destructor is called by hand because the record lives in the App's own storage; the
		// debugger is a separate heap object and goes first.
		delete impl.debugger;
		impl.~AppImpl();
	}

	const char *App::getClassName() const { return "App"; }

	void App::clear() { AppImpl::get(*this).clear(); }

	Platform App::getPlatform() const { return AppImpl::get(*this).platform; }
	uint32_t App::getDevice() const { return AppImpl::get(*this).device; }
	uint32_t App::getWidth() const { return AppImpl::get(*this).width; }
	uint32_t App::getHeight() const { return AppImpl::get(*this).height; }
	uint32_t App::getMultisample() const { return AppImpl::get(*this).multisample; }

	uint32_t App::getNumArguments() const { return AppImpl::get(*this).arguments.size(); }
	const Array<String> &App::getArguments() const { return AppImpl::get(*this).arguments; }
	const String &App::getArgument(uint32_t index) const { return AppImpl::get(*this).arguments[index]; }

	// The name is given without dashes, and a plain argument with the same text doesn't match.
	bool App::isArgument(const char *name) const {
		const Array<String> &arguments = AppImpl::get(*this).arguments;
		for(uint32_t i = 0; i < arguments.size(); i++) {
			const char *option = AppParser::option_name(arguments[i].get());
			if(option && strcmp(option, name) == 0) return true;
		}
		return false;
	}

	const String &App::getArgument(const char *name) const {
		const Array<String> &arguments = AppImpl::get(*this).arguments;
		// The first match wins and yields the argument after it: "-out a.obj" gives "a.obj" for
		// "out". The last argument has nothing after it, so the loop stops before it.
		for(uint32_t i = 0; i + 1 < arguments.size(); i++) {
			const char *option = AppParser::option_name(arguments[i].get());
			if(option && strcmp(option, name) == 0) return arguments[i + 1];
		}
		return AppParser::empty;
	}

	bool App::create(Platform platform, uint32_t version) {
		AppImpl &impl = AppImpl::get(*this);
		// PlatformUnknown means the platform chosen by the command line or the defaults.
		if(platform == PlatformUnknown) platform = impl.platform;
		// The version must be equal, not merely newer, and a mismatch returns before anything in
		// the record changes.
		if(version != AppParser::Version) {
			Pelk::Log::printf(Pelk::Log::Error, "App::create(): invalid version %u\n", version);
			return false;
		}
		// a second hook replaces the first
		if(platform == PlatformD3D12 || platform == PlatformD3D11) {
			delete impl.debugger;
			impl.debugger = new Pelk::Debugger(true);
		}
		impl.platform = platform;
		return true;
	}

	void App::setPlatform(Platform platform, uint32_t device) {
		AppImpl::default_platform = platform;
		AppImpl::default_device = device;
	}

	void App::setSize(uint32_t width, uint32_t height, uint32_t multisample) {
		AppImpl::default_width = width;
		AppImpl::default_height = height;
		AppImpl::default_multisample = multisample;
	}

	uint32_t App::getVersion() { return AppParser::Version; }
	uint64_t App::getAPIHash() { return 0; }
	bool App::isBuildDebug() { return (PELK_DEBUG != 0); }
	bool App::isBuildFloat64() { return false; }
	const char *App::getBuildDate() { return __DATE__; }

	String App::getBuildInfo() {
		#if defined(__aarch64__)
			const char *processor = "arm64";
		#elif defined(__x86_64__)
			const char *processor = "x86_64";
		#else
			const char *processor = "unknown";
		#endif
		Pelk::String info = Pelk::String::format("version=%u; %s; %s; ", AppParser::Version, "Linux", processor).lower();
		info += (PELK_DEBUG) ? "debug; " : "release; ";
		info += "vk=1; gl=45; gles=32; cu=1; ";
		// Each piece ends in "; ", so the last two characters are cut and the text ends with
		// "cu=1".
		return String(info.get(), info.size() - 2);
	}

} // namespace Norvane
