// System services: environment, shell commands, dynamic libraries, the
// desktop handler (against fake handlers on a private search path) and
// thread identifiers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/NorvaneSystem.h>
#include <core/PelkLog.h>
#include <core/PelkSystem.h>

using namespace Pelk;

using NorvaneTest::ErrorLines;

namespace {

	// The environment belongs to the whole process, so each test that sets this variable removes
	// it again before it ends.
	const char *const Variable = "NORVANE_TEST_SYSTEM";

	// A temporary directory that is the whole search path while the test
	// runs. Each fake handler records its argument count and first argument
	// in files named after it, then exits with the status it was given.
	class SystemOpen : public testing::Test {
	protected:
		// mkdtemp writes the final name into its argument, which is why the pattern is a local
		// array and not a pointer to a literal.
		void SetUp() override {
			char pattern[] = "/tmp/norvane-system-XXXXXX";
			ASSERT_NE(mkdtemp(pattern), nullptr);
			directory = pattern;
			// The old value is copied before PATH changes, since a later change may invalidate the
			// pointer from getenv. had_path keeps an unset PATH distinct from an empty one.
			const char *path = getenv("PATH");
			had_path = (path != nullptr);
			if(path) old_path = path;
			// From here on a handler installed on the machine can't be found by name.
			ASSERT_TRUE(System::setEnvironment("PATH", directory.c_str()));
		}
		// PATH goes back first because the shell needs it to find rm.
		void TearDown() override {
			if(had_path) setenv("PATH", old_path.c_str(), 1);
			else unsetenv("PATH");
			std::string command = "rm -rf '" + directory + "'";
			EXPECT_EQ(system(command.c_str()), 0);
		}

		// The script names its interpreter by absolute path because PATH holds only the fake
		// handlers. Its printf adds no newline, so the argument record can be compared byte for
		// byte. The doubled percent signs are reduced to one by fprintf.
		void addHandler(const char *name, int status) {
			std::string file = directory + "/" + name;
			FILE *script = fopen(file.c_str(), "w");
			ASSERT_NE(script, nullptr);
			fprintf(script, "#!/bin/sh\nprintf '%%s' \"$#\" > '%s.count'\nprintf '%%s' \"$1\" > '%s.argument'\nexit %d\n", file.c_str(), file.c_str(), status);
			// The file must be closed before it is run, because Linux refuses to execute a file
			// that is open for writing.
			fclose(script);
			// fopen creates the file without execute permission.
			ASSERT_EQ(chmod(file.c_str(), 0755), 0);
		}

		// whole content of a record file; false when the handler did not run
		bool read(const char *name, const char *kind, std::string &text) const {
			std::string file = directory + "/" + name + "." + kind;
			FILE *stream = fopen(file.c_str(), "rb");
			if(stream == nullptr) return false;
			text.clear();
			char buffer[4096];
			size_t size = 0;
			while((size = fread(buffer, 1, sizeof(buffer), stream)) > 0) text.append(buffer, size);
			fclose(stream);
			return true;
		}
		// The count file is the proof of a run, as every script writes it before it exits.
		bool ran(const char *name) const {
			std::string count;
			return read(name, "count", count);
		}
		// A count of 1 shows that the name was not split into words. The scripts truncate their
		// records, so in a loop the argument is that of the latest run. A failed ASSERT leaves
		// only this helper, not the calling test.
		void expectArgument(const char *name, const std::string &expected) const {
			std::string count, argument;
			ASSERT_TRUE(read(name, "count", count)) << name << " did not run";
			EXPECT_EQ(count, "1");
			ASSERT_TRUE(read(name, "argument", argument));
			EXPECT_EQ(argument, expected);
		}

		std::string directory;
		std::string old_path;
		bool had_path = false;
	};

} // namespace

TEST(System, Environment) {
	// Drops a value that the test process may have inherited.
	unsetenv(Variable);
	EXPECT_STREQ(System::getEnvironment(Variable).get(), "");
	EXPECT_TRUE(System::setEnvironment(Variable, "first value"));
	EXPECT_STREQ(System::getEnvironment(Variable).get(), "first value");
	EXPECT_STREQ(getenv(Variable), "first value");
	EXPECT_TRUE(System::setEnvironment(Variable, "second"));
	EXPECT_STREQ(System::getEnvironment(Variable).get(), "second");
	// set but empty reads like unset
	EXPECT_TRUE(System::setEnvironment(Variable, ""));
	// An empty value keeps the variable defined. Only a null value, as below, removes it.
	EXPECT_NE(getenv(Variable), nullptr);
	EXPECT_STREQ(System::getEnvironment(Variable).get(), "");
	EXPECT_TRUE(System::setEnvironment(Variable, nullptr));
	EXPECT_EQ(getenv(Variable), nullptr);
	EXPECT_STREQ(System::getEnvironment(Variable).get(), "");

	// names the system refuses
	EXPECT_FALSE(System::setEnvironment("", "value"));
	EXPECT_FALSE(System::setEnvironment("A=B", "value"));
	EXPECT_FALSE(System::setEnvironment(nullptr, "value"));
	EXPECT_STREQ(System::getEnvironment(nullptr).get(), "");
}

TEST(System, ExecReportsTheExitStatus) {
	struct Case {
		const char *command;
		bool result;
	};
	// "kill -9 $$" makes the shell kill itself, so it ends by a signal and not by an exit status.
	// A command that can't be found makes the shell exit with a nonzero status, which counts as
	// failure too.
	const Case cases[] = {
		{ "exit 0", true },
		{ "true", true },
		{ "exit 3", false },
		{ "false", false },
		{ "kill -9 $$", false },
		{ "/nonexistent/norvane-command 2>/dev/null", false },
	};
	for(const Case &c : cases) {
		EXPECT_EQ(System::exec(c.command, true), c.result) << c.command;
	}
	// it waits whatever it is told: the command's effect is there on return
	char pattern[] = "/tmp/norvane-exec-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	std::string file = std::string(pattern) + "/done";
	EXPECT_TRUE(System::exec(("echo done > " + file).c_str(), false));
	EXPECT_EQ(access(file.c_str(), F_OK), 0);
	EXPECT_TRUE(System::exec((std::string("rm -rf ") + pattern).c_str()));
}

TEST(System, LibraryFlags) {
#ifdef NORVANE_SANITIZER
	// the sanitizer runtimes abort a dlopen with deep binding
	EXPECT_EQ(System::LibraryFlags, RTLD_LAZY);
#else
	// Deep binding lets a loaded library prefer its own symbols over global ones of the same name.
	EXPECT_EQ(System::LibraryFlags, RTLD_LAZY | RTLD_DEEPBIND);
#endif
}

TEST(System, LoadsLibraryAndFunction) {
	// The versioned name is the one present at run time; the plain libz.so usually comes only with
	// development packages.
	void *library = System::loadLibrary("libz.so.1");
	ASSERT_NE(library, nullptr);
	using Version = const char*();
	Version *version = (Version*)System::getFunction(library, "zlibVersion");
	ASSERT_NE(version, nullptr);
	// zlib's own compatibility test: the major version matches the header's
	const char *text = version();
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(text[0], ZLIB_VERSION[0]);
	EXPECT_EQ(System::getFunction(library, "norvaneNoSuchFunction"), nullptr);
	// The version text lives inside the library, so it is read before the handle is closed.
	System::closeLibrary(library);

	EXPECT_EQ(System::loadLibrary("libnorvane-no-such-library.so"), nullptr);
	EXPECT_EQ(System::loadLibrary(nullptr), nullptr);
	// a null handle must not search the global scope
	EXPECT_EQ(System::getFunction(nullptr, "malloc"), nullptr);
	// Closing a null handle must be harmless.
	System::closeLibrary(nullptr);
}

TEST(System, ThreadID) {
	uint32_t id = System::getThreadID();
	EXPECT_EQ(id, (uint32_t)gettid());
	EXPECT_EQ(System::getThreadID(), id);
	uint32_t other = 0;
	uint32_t expected = 0;
	// The results are read only after join, which orders the thread's writes before the checks.
	std::thread thread([&]() {
		other = System::getThreadID();
		expected = (uint32_t)gettid();
	});
	thread.join();
	EXPECT_EQ(other, expected);
	// The main thread is alive while the other one runs, so the system can't give both the same
	// identifier.
	EXPECT_NE(other, id);
}

TEST_F(SystemOpen, NameReachesTheHandlerByteForByte) {
	addHandler("xdg-open", 0);
	// This is the longest accepted name. The different first character would reveal a lost or
	// shifted beginning.
	std::string huge(System::MaxOpenName, 'n');
	huge[0] = 'h';
	// The names carry quotes, substitutions, separators, control bytes and non-ASCII bytes, which
	// arrive unchanged only if no command line is built from them. The empty name must still count
	// as one argument.
	const std::string names[] = {
		"document.pdf",
		"with space.txt",
		"quotes \"double\" and 'single'",
		"semi;colon && echo injected > injected; #",
		"$(touch injected) `touch injected` $HOME ${PATH}",
		"tab\there\nnew line\\back",
		"*?[glob] ~ | < >",
		"https://example.org/a?b=c&d=e#f",
		"caf\xc3\xa9 \x01\x7f\xff",
		"",
		"not-a-dash-start",
		huge,
	};
	for(const std::string &name : names) {
		EXPECT_TRUE(System::open(name.c_str())) << name;
		expectArgument("xdg-open", name);
	}
	// nothing was run by a shell
	EXPECT_NE(access((directory + "/injected").c_str(), F_OK), 0);
	// The redirections in the names are relative, so a shell would have created the file in the
	// current directory.
	EXPECT_NE(access("injected", F_OK), 0);
}

// xdg-open runs and reports failure, gnome-open does not exist, and kde-open succeeds, which ends
// the search before firefox.
TEST_F(SystemOpen, HandlersAreTriedInOrder) {
	addHandler("xdg-open", 1);
	addHandler("kde-open", 0);
	addHandler("firefox", 0);
	EXPECT_TRUE(System::open("file.txt"));
	expectArgument("xdg-open", "file.txt");
	expectArgument("kde-open", "file.txt");
	EXPECT_FALSE(ran("gnome-open"));
	EXPECT_FALSE(ran("firefox"));
}

TEST_F(SystemOpen, FailsWhenNoHandlerSucceeds) {
	// The search path is still empty here, so this covers missing handlers; the second call covers
	// handlers that run and fail.
	EXPECT_FALSE(System::open("file.txt"));
	const char *handlers[] = { "xdg-open", "gnome-open", "kde-open", "firefox", "chrome", "opera" };
	for(const char *handler : handlers) addHandler(handler, 2);
	EXPECT_FALSE(System::open("file.txt"));
	for(const char *handler : handlers) expectArgument(handler, "file.txt");
}

// A name with a leading dash would be taken as an option by the handler, so it is refused before
// any handler starts.
TEST_F(SystemOpen, RefusesOptionsAndOverlongNames) {
	addHandler("xdg-open", 0);
	ErrorLines errors;
	EXPECT_FALSE(System::open("--help"));
	EXPECT_FALSE(System::open("-"));
	std::string overlong(System::MaxOpenName + 1, 'x');
	EXPECT_FALSE(System::open(overlong.c_str()));
	EXPECT_FALSE(ran("xdg-open"));
	ASSERT_EQ(errors.lines.size(), 3u);
	EXPECT_EQ(errors.lines[0], "System::open(): invalid name \"--help\"\n");
	EXPECT_EQ(errors.lines[1], "System::open(): invalid name \"-\"\n");
	// The limit appears as a number in the text, so a change of MaxOpenName has to be made here as
	// well.
	EXPECT_EQ(errors.lines[2], "System::open(): name is longer than 4079 characters\n");
	// a dash inside the name is fine
	EXPECT_TRUE(System::open("./-file"));
	expectArgument("xdg-open", "./-file");
}

TEST_F(SystemOpen, PublicFormsPassTheText) {
	addHandler("xdg-open", 0);
	// The length forces the text out of the inline storage, while the later "short" fits inside
	// it.
	Norvane::String name("a name longer than the thirty inline characters; with $(shell) text");
	EXPECT_TRUE(Norvane::System::open(name));
	expectArgument("xdg-open", name.get());
	EXPECT_TRUE(Norvane::System::open("short"));
	expectArgument("xdg-open", "short");

	Norvane::String variable(Variable);
	// String objects and plain literals are mixed on purpose, to reach both forms of the public
	// calls.
	EXPECT_TRUE(Norvane::System::setEnvironment(variable, Norvane::String("public value")));
	Norvane::String value = Norvane::System::getEnvironment(variable);
	EXPECT_STREQ(value.get(), "public value");
	EXPECT_STREQ(Norvane::System::getEnvironment(Variable).get(), "public value");
	EXPECT_TRUE(Norvane::System::setEnvironment(Variable, nullptr));
	EXPECT_STREQ(Norvane::System::getEnvironment(variable).get(), "");

	EXPECT_TRUE(Norvane::System::exec(Norvane::String("exit 0")));
	EXPECT_FALSE(Norvane::System::exec("exit 3", true));

	void *library = Norvane::System::loadLibrary(Norvane::String("libz.so.1"));
	ASSERT_NE(library, nullptr);
	EXPECT_NE(Norvane::System::getFunction(library, Norvane::String("zlibVersion")), nullptr);
	// Both layers must resolve the same address from the same handle.
	EXPECT_EQ(Norvane::System::getFunction(library, "zlibVersion"), System::getFunction(library, "zlibVersion"));
	Norvane::System::closeLibrary(library);
	EXPECT_EQ(Norvane::System::getThreadID(), System::getThreadID());
}
