// The dialogs loader in fresh probe processes: a cached Dialogs::init()
// against a bare dlopen and eight dlsym of the same library, and each
// toolkit's whole build (preparation, quoting, checks, both commands)
// against the same two commands run by the shell on the same prepared text.
// Without a display, or without a toolkit's development files, the runs skip.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <core/PelkFile.h>
#include <system/PelkDialogs.h>

#include <BenchRatio.h>

namespace {

	std::string dialogs_bench_quote(const std::string &text) {
		// The temporary String lives until the end of the statement, long enough for its
		// characters to be copied into the returned string.
		return Pelk::Dialogs::quote(text.c_str()).get();
	}

	int dialogs_bench_run(const std::string &command) {
		// Returns the status from std::system, where 0 means that the shell command succeeded.
		return std::system(command.c_str());
	}

	// a fresh directory under /tmp; removed with the process
	std::string dialogs_bench_directory() {
		// mkdtemp replaces the X characters in place, so this has to be a writable array.
		char pattern[] = "/tmp/norvane-bench-dialogs-XXXXXX";
		if(mkdtemp(pattern) == nullptr) return std::string();
		std::string ret = pattern;
		// Gathers the quoted paths of all directories made so far. It is constructed before the
		// exit handler is registered and therefore destroyed after the handler has run, which
		// still needs it.
		static std::string cleanup;
		cleanup += " " + dialogs_bench_quote(ret);
		// The initializer runs on the first call only, so a single rm -rf at exit takes every path
		// collected by then.
		static const int registered = atexit([] { dialogs_bench_run("rm -rf" + cleanup); });
		(void)registered;
		return ret;
	}

	std::string dialogs_bench_probe(const std::string &home, const char *dialogs, const std::string &arguments = std::string()) {
		// The home serves as both working directory and HOME. A null dialogs adds no PELK_DIALOGS
		// setting, and arguments go in as they are, so callers supply the leading space and the
		// quoting.
		std::string ret = "cd " + dialogs_bench_quote(home) + " && env HOME=" + dialogs_bench_quote(home) + " NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory ASAN_OPTIONS=detect_leaks=0";
		if(dialogs) ret += std::string(" PELK_DIALOGS=") + dialogs;
		return ret + " " + dialogs_bench_quote(NORVANE_DIALOGS_PROBE) + arguments + " < /dev/null > /dev/null 2>&1";
	}

	// The position is the benchmark's argument and also indexes Pelk::Dialogs::attempts, so both
	// must keep the same order.
	const char *const dialogs_bench_kinds[] = { "gtk2", "gtk3", "qt5" };

	std::string dialogs_bench_library(const std::string &home, const char *kind) {
		return home + "/.norvane/" + Pelk::Dialogs::getLibraryName(kind).get();
	}

	// the HOME of a GTK+ 2 library built once
	const std::string &dialogs_bench_cached() {
		static std::string home;
		// Kept apart from home so that a failed build is remembered too and not repeated by the
		// next benchmark.
		static bool tried = false;
		if(!tried) {
			tried = true;
			if(getenv("DISPLAY") == nullptr) return home;
			std::string directory = dialogs_bench_directory();
			dialogs_bench_run(dialogs_bench_probe(directory, "gtk2"));
			// The library file, not the probe's exit status, decides whether the build counts as
			// done.
			if(Pelk::File::isFile(dialogs_bench_library(directory, "gtk2").c_str())) home = directory;
		}
		return home;
	}

	void BM_DialogsInitCached(benchmark::State &state) {
		const std::string &home = dialogs_bench_cached();
		if(home.empty()) return state.SkipWithError("no display or no GTK+ 2 build");
		// No toolkit is named here; the library is already in this home. Process start is part of
		// the time, as it is in the dlopen run.
		std::string command = dialogs_bench_probe(home, nullptr);
		for(auto _ : state) benchmark::DoNotOptimize(dialogs_bench_run(command));
	}

	void BM_DialogsDlopen(benchmark::State &state) {
		const std::string &home = dialogs_bench_cached();
		if(home.empty()) return state.SkipWithError("no display or no GTK+ 2 build");
		std::string command = dialogs_bench_probe(home, nullptr, " dlopen " + dialogs_bench_quote(dialogs_bench_library(home, "gtk2")));
		for(auto _ : state) benchmark::DoNotOptimize(dialogs_bench_run(command));
	}

	bool dialogs_bench_buildable(const char *kind) {
		if(getenv("DISPLAY") == nullptr) return false;
		// The fourth character is the version digit, so "gtk3" asks pkg-config for gtk+-3.0. The
		// Qt kind is checked by running its qmake through qtchooser.
		std::string check = (kind[0] == 'g') ? std::string("pkg-config --exists gtk+-") + kind[3] + ".0" : "qtchooser -qt=5 -run-tool=qmake -query QT_INSTALL_HEADERS";
		return (dialogs_bench_run(check + " > /dev/null 2>&1") == 0);
	}

	void BM_DialogsBuild(benchmark::State &state) {
		const char *kind = dialogs_bench_kinds[state.range(0)];
		if(!dialogs_bench_buildable(kind)) return state.SkipWithError("toolkit not installed");
		for(auto _ : state) {
			state.PauseTiming();
			// A new home for each pass holds no library from an earlier one, so the probe has to
			// build again. Making it is kept out of the time.
			std::string home = dialogs_bench_directory();
			std::string command = dialogs_bench_probe(home, kind);
			state.ResumeTiming();
			benchmark::DoNotOptimize(dialogs_bench_run(command));
		}
	}

	void BM_DialogsShellBuild(benchmark::State &state) {
		const char *kind = dialogs_bench_kinds[state.range(0)];
		if(!dialogs_bench_buildable(kind)) return state.SkipWithError("toolkit not installed");
		const Pelk::Dialogs::Attempt &attempt = Pelk::Dialogs::attempts[state.range(0)];
		Pelk::String text = Pelk::Dialogs::getSource();
		// Prepared once before the loop, so this side times only the two compiler commands, while
		// BM_DialogsBuild also pays for the preparation in its probe.
		text = Pelk::Dialogs::prepare(text.get(), text.size());
		for(auto _ : state) {
			state.PauseTiming();
			std::string home = dialogs_bench_directory();
			std::string src = home + "/dialogs_src.cpp";
			FILE *file = fopen(src.c_str(), "wb");
			if(file) {
				fwrite(text.get(), 1, text.size(), file);
				fclose(file);
			}
			// The link runs only if the compile succeeds. --no-undefined makes a missing symbol
			// fail at the link rather than when the library is loaded.
			std::string command = std::string("clang++ -fPIC -Wall -Os ") + attempt.cflags + " -c -o " + home + "/dialogs.o " + src +
				" && clang++ -shared -Wl,--no-undefined -o " + home + "/dialogs.so " + home + "/dialogs.o " + attempt.libs + " > /dev/null 2>&1";
			state.ResumeTiming();
			benchmark::DoNotOptimize(dialogs_bench_run(command));
		}
	}

} // namespace

BENCHMARK(BM_DialogsInitCached)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DialogsDlopen)->Unit(benchmark::kMillisecond)->Iterations(20);
// The range 0 to 2 covers the three toolkits by index. The iteration count is fixed and low
// because each pass runs a whole compile and link.
BENCHMARK(BM_DialogsBuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DialogsShellBuild)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);
NORVANE_BENCH_RATIO("BM_DialogsInitCached", "BM_DialogsDlopen");
NORVANE_BENCH_RATIO("BM_DialogsBuild", "BM_DialogsShellBuild");
