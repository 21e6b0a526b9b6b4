// App: the command line of a graphical application: the platform, the
// adapter, the window size (directly or by a display mode name) and the
// multisample count; every other argument is kept for the application.
// Also checks the interface version and reports the library's build.
//
// Options start with one or more '-'; names are case-sensitive:
//     -width -w N, -height -h N, -device -d N, -multisample -ms N,
//     -mode -m NAME (8k 6k 5k 4k 3k w2k 2k wfhd fhd hd+ hd, any case),
//     -vk -gl -gles -cu.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneString.h>
#include <platform/NorvanePlatform.h>

namespace Norvane {

	class NORVANE_API App {
	public:
		/// Parses the arguments after the defaults are copied; argv null or argc 0 parses nothing.
		App(int32_t argc, char **argv);
		virtual ~App();
		virtual const char *getClassName() const;

		/// Platform, device, size and multisample back to the defaults, no arguments.
		void clear();

		Platform getPlatform() const;
		/// Adapter index; Maxu32 lets the back end choose.
		uint32_t getDevice() const;
		uint32_t getWidth() const;
		uint32_t getHeight() const;
		/// 0: none requested.
		uint32_t getMultisample() const;

		uint32_t getNumArguments() const;
		const Array<String> &getArguments() const;
		const String &getArgument(uint32_t index) const;
		/// A kept option equals name once its dashes are removed.
		bool isArgument(const char *name) const;
		/// The argument after the first such option; empty when there is none.
		const String &getArgument(const char *name) const;

		/// Checks the interface version the application was built against and
		/// chooses the platform (PlatformUnknown: the parsed one).
		bool create(Platform platform = PlatformUnknown, uint32_t version = 20240515);

		/// Defaults of every later App and clear; not synchronised.
		static void setPlatform(Platform platform, uint32_t device = Maxu32);
		static void setSize(uint32_t width, uint32_t height, uint32_t multisample = 0);

		static uint32_t getVersion();
		static uint64_t getAPIHash();
		static bool isBuildDebug();
		static bool isBuildFloat64();
		/// "Mmm dd yyyy", the day padded with a space.
		static const char *getBuildDate();
		/// "version=...; linux; <processor>; debug|release; vk=1; gl=45; gles=32; cu=1".
		static String getBuildInfo();

		struct AppImpl;

	private:
		App(const App&) = delete;
		App &operator=(const App&) = delete;

		alignas(void*) unsigned char reserved[8 * sizeof(void*)];
	};

} // namespace Norvane
