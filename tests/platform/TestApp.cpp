// The application command line: options and display modes, kept arguments,
// the process-wide defaults, the interface version and the build report.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneApp.h>
#include <NorvaneTestLog.h>

namespace {

	using Norvane::App;
	using Norvane::Platform;

	// an App over a list of texts
	struct Arguments {
		// Copies the texts because argv needs writable characters. The pointers lead into the
		// copies, so texts must not change afterwards, and a copied Arguments would still point
		// into its source. No null pointer follows the last entry.
		explicit Arguments(const std::vector<std::string> &texts) : texts(texts) {
			for(std::string &text : this->texts) pointers.push_back(text.data());
		}
		int32_t argc() const { return (int32_t)pointers.size(); }
		char **argv() { return pointers.data(); }
		std::vector<std::string> texts;
		std::vector<char*> pointers;
	};

	std::vector<std::string> kept(const App &app) {
		std::vector<std::string> ret;
		for(uint32_t i = 0; i < app.getNumArguments(); i++) ret.push_back(app.getArgument(i).get());
		return ret;
	}

	TEST(App, Parsing) {
		struct Case {
			std::vector<std::string> arguments;
			Platform platform;
			uint32_t width, height, device, multisample;
			std::vector<std::string> kept;
			const char *error;
		};
		const uint32_t any = Norvane::Maxu32;
		// The number of leading dashes doesn't matter (-mode, --mode, ---cu), and mode names
		// ignore case. An unknown mode is still consumed with its option: the size stays 1600 x
		// 900 and nothing is kept.
		const Case cases[] = {
			{ { "program", "-w", "1920", "--height", "1080", "scene.mesh" }, Norvane::PlatformAny, 1920, 1080, any, 0, { "scene.mesh" }, "" },
			{ { "program", "-m", "4K" }, Norvane::PlatformAny, 3840, 2160, any, 0, {}, "" },
			{ { "program", "--mode", "HD+", "-mode", "w2k" }, Norvane::PlatformAny, 3440, 1440, any, 0, {}, "" },
			{ { "program", "-m", "Cinema" }, Norvane::PlatformAny, 1600, 900, any, 0, {}, "App::init(): unknown mode cinema\n" },
			{ { "program", "-gl", "-vk" }, Norvane::PlatformVK, 1600, 900, any, 0, {}, "" },
			{ { "program", "---cu", "-d", "2", "-ms", "4" }, Norvane::PlatformCU, 1600, 900, 2, 4, {}, "" },
			{ { "program", "-foo", "bar" }, Norvane::PlatformAny, 1600, 900, any, 0, { "-foo", "bar" }, "" },
			// a value option as the last argument has no value and is kept
			{ { "program", "-w" }, Norvane::PlatformAny, 1600, 900, any, 0, { "-w" }, "" },
			{ { "program", "-gles", "-m" }, Norvane::PlatformGLES, 1600, 900, any, 0, { "-m" }, "" },
			// names are case-sensitive; the first argument is parsed when it is an option
			{ { "-W", "5", "-h", "720" }, Norvane::PlatformAny, 1600, 720, any, 0, { "-W", "5" }, "" },
			{ { "program", "first", "-", "--" }, Norvane::PlatformAny, 1600, 900, any, 0, { "first", "-", "--" }, "" },
			// the unsigned conversion: no digits give 0, too many saturate
			{ { "program", "-d", "-1", "-w", "abc", "-ms", "99999999999" }, Norvane::PlatformAny, 0, 900, 0, 0xffffffffu, {}, "" },
			// the last one wins
			{ { "program", "-w", "10", "-width", "20", "-vk", "-gles" }, Norvane::PlatformGLES, 20, 900, any, 0, {}, "" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.arguments[0] + " " + ((c.arguments.size() > 1) ? c.arguments[1] : ""));
			// Parsing happens in the constructor, so the capture has to start before app exists.
			// An empty error demands a silent parse.
			NorvaneTest::LogLines log;
			Arguments arguments(c.arguments);
			App app(arguments.argc(), arguments.argv());
			EXPECT_EQ(app.getPlatform(), c.platform);
			EXPECT_EQ(app.getWidth(), c.width);
			EXPECT_EQ(app.getHeight(), c.height);
			EXPECT_EQ(app.getDevice(), c.device);
			EXPECT_EQ(app.getMultisample(), c.multisample);
			EXPECT_EQ(kept(app), c.kept);
			EXPECT_EQ(log.text(), c.error);
		}
	}

	TEST(App, KeptOptions) {
		// App knows none of these options, so all five texts after the program name are kept.
		Arguments arguments({ "program", "-foo", "bar", "--size", "-x", "file" });
		App app(arguments.argc(), arguments.argv());
		EXPECT_TRUE(app.isArgument("foo"));
		EXPECT_TRUE(app.isArgument("x"));
		// Only kept texts with a dash count as options, and the lookup takes the name without it.
		EXPECT_FALSE(app.isArgument("bar"));
		EXPECT_FALSE(app.isArgument("-foo"));
		EXPECT_STREQ(app.getArgument("foo").get(), "bar");
		// the next kept argument, whatever it is
		EXPECT_STREQ(app.getArgument("size").get(), "-x");
		EXPECT_STREQ(app.getArgument("x").get(), "file");
		// A missing name gives an empty string, not null.
		EXPECT_STREQ(app.getArgument("missing").get(), "");
		EXPECT_STREQ(app.getClassName(), "App");

		// nothing to parse
		App none(0, nullptr);
		EXPECT_EQ(none.getNumArguments(), 0u);
		EXPECT_EQ(none.getWidth(), 1600u);
		// A negative count, like a null vector, is taken as an empty command line.
		App negative(-1, arguments.argv());
		EXPECT_EQ(negative.getNumArguments(), 0u);
		App null_vector(3, nullptr);
		EXPECT_EQ(null_vector.getNumArguments(), 0u);
		EXPECT_STREQ(none.getArgument("foo").get(), "");
	}

	TEST(App, ManyAndBinaryArguments) {
		std::vector<std::string> texts = { "program" };
		// Positions 0, 3, ..., 9999 hold "-w", 3334 in all. The first 3333 vanish with the number
		// after them, the last such pair being 9996 and 9997. The numbers at 2, 5, ... and the
		// final "-w" stay.
		for(uint32_t i = 0; i < 10000; i++) texts.push_back((i % 3 == 0) ? "-w" : std::to_string(i));
		Arguments many(texts);
		App app(many.argc(), many.argv());
		// every "-w" takes the number after it, the last one has none and stays
		EXPECT_EQ(app.getWidth(), 9997u);
		EXPECT_EQ(app.getNumArguments(), 10000u - 2 * 3333u);
		EXPECT_STREQ(app.getArgument(app.getNumArguments() - 1).get(), "-w");

		std::string binary;
		// Byte 0 is left out because it would end the argument early.
		for(uint32_t c = 1; c < 256; c++) binary += (char)c;
		// The first two texts after the program name are kept, as an unknown option and a plain
		// argument; the unknown mode is consumed and logs the one line.
		Arguments odd({ "program", "-" + binary, binary, "-m", "\xff\xfe" });
		NorvaneTest::LogLines log;
		App strange(odd.argc(), odd.argv());
		EXPECT_EQ(strange.getNumArguments(), 2u);
		EXPECT_EQ(std::string(strange.getArgument(1u).get()), binary);
		EXPECT_EQ(log.lines.size(), 1u);
		EXPECT_EQ(strange.getWidth(), 1600u);
	}

	TEST(App, DefaultsAndCreate) {
		// The defaults must be set before the App is constructed; its command line then overrides
		// only the width.
		App::setPlatform(Norvane::PlatformGL, 3);
		App::setSize(800, 600, 8);
		Arguments arguments({ "program", "-w", "1024", "file" });
		App app(arguments.argc(), arguments.argv());
		EXPECT_EQ(app.getPlatform(), Norvane::PlatformGL);
		EXPECT_EQ(app.getDevice(), 3u);
		EXPECT_EQ(app.getWidth(), 1024u);
		EXPECT_EQ(app.getHeight(), 600u);
		EXPECT_EQ(app.getMultisample(), 8u);
		// restore the process-wide defaults for the other tests
		App::setPlatform(Norvane::PlatformAny);
		// Nothing before the restore uses ASSERT, which would return on failure and leave later
		// tests with changed defaults.
		App::setSize(1600, 900);
		// clear() takes the process-wide defaults of this moment, not those app was built with, so
		// it has to follow the restore.
		app.clear();
		EXPECT_EQ(app.getPlatform(), Norvane::PlatformAny);
		EXPECT_EQ(app.getWidth(), 1600u);
		EXPECT_EQ(app.getDevice(), Norvane::Maxu32);
		EXPECT_EQ(app.getNumArguments(), 0u);

		Arguments gles({ "program", "-gles" });
		App chosen(gles.argc(), gles.argv());
		NorvaneTest::LogLines log;
		// A refused version leaves the platform from the command line in place.
		EXPECT_FALSE(chosen.create(Norvane::PlatformVK, 20240514));
		EXPECT_EQ(log.text(), "App::create(): invalid version 20240514\n");
		EXPECT_EQ(chosen.getPlatform(), Norvane::PlatformGLES);
		// PlatformUnknown keeps the platform already chosen, while a named one replaces even a
		// command-line choice.
		EXPECT_TRUE(chosen.create(Norvane::PlatformUnknown, App::getVersion()));
		EXPECT_EQ(chosen.getPlatform(), Norvane::PlatformGLES);
		// a second hook replaces the first (the leak check sees one made and deleted each)
		EXPECT_TRUE(chosen.create(Norvane::PlatformD3D12, 20240515));
		EXPECT_TRUE(chosen.create(Norvane::PlatformD3D11, 20240515));
		EXPECT_EQ(chosen.getPlatform(), Norvane::PlatformD3D11);
		EXPECT_TRUE(chosen.create(Norvane::PlatformVK, 20240515));
		EXPECT_EQ(chosen.getPlatform(), Norvane::PlatformVK);
	}

	TEST(App, Build) {
		// A new interface version has to be entered here, in the create() calls above and in the
		// build string below.
		EXPECT_EQ(App::getVersion(), 20240515u);
		EXPECT_EQ(App::getAPIHash(), 0u);
		EXPECT_FALSE(App::isBuildFloat64());
	#ifdef NDEBUG
		// The expectation follows the test's own NDEBUG, so the library has to be built with the
		// same setting.
		EXPECT_FALSE(App::isBuildDebug());
		const char *build = "release";
	#else
		EXPECT_TRUE(App::isBuildDebug());
		const char *build = "debug";
	#endif
	#if defined(__aarch64__)
		const char *processor = "arm64";
	#else
		const char *processor = "x86_64";
	#endif
		EXPECT_EQ(std::string(App::getBuildInfo().get()), std::string("version=20240515; linux; ") + processor + "; " + build + "; vk=1; gl=45; gles=32; cu=1");
		// the compiler's date form: three-letter month, the day padded with a space, the year
		const std::string date = App::getBuildDate();
		EXPECT_TRUE(std::regex_match(date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}"))) << date;
		// Only the length is compared, since the library may have been compiled on another day
		// than this test.
		EXPECT_EQ(date.size(), std::string(__DATE__).size());
	}

} // namespace
