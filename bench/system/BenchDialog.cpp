// The message box on the X server: from the call of DialogMessage::run in a
// probe process to its mapped window (the moment xdotool's waiting search
// returns), against zenity's question from its start to its mapped window;
// and the mean interval between update calls against the nominal 10 ms of
// the library's wait, as usleep(10000) gives it here. GTK+ 3; without a
// display, xdotool, zenity or the toolkit's files the runs skip.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <core/PelkFile.h>
#include <system/PelkDialogs.h>

#include <BenchRatio.h>

namespace {

	std::string dialog_bench_quote(const std::string &text) {
		return Pelk::Dialogs::quote(text.c_str()).get();
	}

	uint64_t dialog_bench_now() {
		struct timeval tv;
		gettimeofday(&tv, nullptr);
		return (uint64_t)tv.tv_sec * 1000000 + (uint64_t)tv.tv_usec;
	}

	std::string dialog_bench_output(const std::string &command) {
		std::string ret;
		FILE *pipe = popen(command.c_str(), "r");
		if(pipe == nullptr) return ret;
		char buffer[4096];
		size_t size;
		while((size = fread(buffer, 1, sizeof(buffer), pipe)) > 0) ret.append(buffer, size);
		pclose(pipe);
		return ret;
	}

	std::string dialog_bench_environment(const std::string &home) {
		return "cd " + dialog_bench_quote(home) + " && exec env -i HOME=" + dialog_bench_quote(home) + " PATH=/usr/bin:/bin PELK_DIALOGS=gtk3 DISPLAY=" + dialog_bench_quote(getenv("DISPLAY")) +
			" XDG_RUNTIME_DIR=" + dialog_bench_quote(home) + " NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory ASAN_OPTIONS=detect_leaks=0";
	}

	// the HOME of a GTK+ 3 library built once; empty when there is none
	const std::string &dialog_bench_home() {
		static std::string home;
		static bool tried = false;
		if(tried) return home;
		tried = true;
		if(getenv("DISPLAY") == nullptr || dialog_bench_output("command -v xdotool && command -v zenity").find("zenity") == std::string::npos) return home;
		char pattern[] = "/tmp/norvane-bench-dialog-XXXXXX";
		if(mkdtemp(pattern) == nullptr) return home;
		static std::string directory = pattern;
		atexit([] { int status = std::system(("rm -rf " + dialog_bench_quote(directory)).c_str()); (void)status; });
		dialog_bench_output(dialog_bench_environment(directory) + " " + dialog_bench_quote(NORVANE_DIALOGS_PROBE) + " < /dev/null > /dev/null 2>&1");
		if(Pelk::File::isFile((directory + "/.norvane/" + Pelk::Dialogs::getLibraryName("gtk3").get()).c_str())) home = directory;
		return home;
	}

	// microseconds at which the titled window maps, then the window answered with Escape
	uint64_t dialog_bench_mapped(const std::string &title) {
		std::string id = dialog_bench_output("timeout 10 xdotool search --sync --name " + dialog_bench_quote("^" + title + "$") + " 2>/dev/null");
		uint64_t ret = dialog_bench_now();
		if(id.empty()) return 0;
		dialog_bench_output("xdotool windowfocus --sync " + id.substr(0, id.find('\n')) + " key Escape > /dev/null 2>&1");
		return ret;
	}

	void BM_DialogMessageMapped(benchmark::State &state) {
		const std::string &home = dialog_bench_home();
		if(home.empty()) return state.SkipWithError("no display, xdotool, zenity or GTK+ 3 build");
		for(auto _ : state) {
			FILE *probe = popen((dialog_bench_environment(home) + " " + dialog_bench_quote(NORVANE_DIALOGS_PROBE) + " message 131 1 2>/dev/null").c_str(), "r");
			char line[256] = {};
			unsigned long long start = 0;
			while(fgets(line, sizeof(line), probe) && sscanf(line, "start %llu", &start) != 1) { }
			uint64_t mapped = dialog_bench_mapped("probe message 1");
			while(fgets(line, sizeof(line), probe)) { }
			pclose(probe);
			if(mapped == 0 || start == 0) return state.SkipWithError("no window");
			state.SetIterationTime((double)(mapped - start) * 1e-6);
		}
	}

	void BM_DialogZenityMapped(benchmark::State &state) {
		const std::string &home = dialog_bench_home();
		if(home.empty()) return state.SkipWithError("no display, xdotool, zenity or GTK+ 3 build");
		for(auto _ : state) {
			uint64_t start = dialog_bench_now();
			FILE *zenity = popen((dialog_bench_environment(home) + " zenity --question --title='zenity question' --text='Probe question?' > /dev/null 2>&1").c_str(), "r");
			uint64_t mapped = dialog_bench_mapped("zenity question");
			pclose(zenity);
			if(mapped == 0) return state.SkipWithError("no window");
			state.SetIterationTime((double)(mapped - start) * 1e-6);
		}
	}

	void BM_DialogUpdateInterval(benchmark::State &state) {
		const std::string &home = dialog_bench_home();
		if(home.empty()) return state.SkipWithError("no display, xdotool, zenity or GTK+ 3 build");
		for(auto _ : state) {
			std::string text = dialog_bench_output(dialog_bench_environment(home) + " " + dialog_bench_quote(NORVANE_DIALOGS_PROBE) + " interval 2>/dev/null");
			size_t pos = text.find("interval ");
			if(pos == std::string::npos) return state.SkipWithError("no interval");
			state.SetIterationTime((double)strtoull(text.c_str() + pos + 9, nullptr, 10) * 1e-6);
		}
	}

	// the nominal wait as this machine's usleep gives it
	void BM_DialogUsleep10ms(benchmark::State &state) {
		for(auto _ : state) {
			uint64_t start = dialog_bench_now();
			usleep(10000);
			state.SetIterationTime((double)(dialog_bench_now() - start) * 1e-6);
		}
	}

} // namespace

BENCHMARK(BM_DialogMessageMapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DialogZenityMapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DialogUpdateInterval)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DialogUsleep10ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
NORVANE_BENCH_RATIO("BM_DialogMessageMapped", "BM_DialogZenityMapped");
NORVANE_BENCH_RATIO("BM_DialogUpdateInterval", "BM_DialogUsleep10ms");
