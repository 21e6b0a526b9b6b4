// System information and the desktop beside the tools that tell the same:
// Info construction against psutil's equivalent calls and against lscpu plus
// uname -a (both run by the shell: their process start-up is part of their
// time), getCPUUtilization per call against psutil.cpu_percent(None) per call
// (timed inside Python), and on a Xephyr nested in the display Desktop::update
// against xrandr -q and a mode round trip against xrandr --mode (start-up of
// xrandr included). Runs needing a peer or a display skip without it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <system/PelkDesktop.h>
#include <system/PelkInfo.h>

#include <BenchRatio.h>

namespace {

	bool bench_shell(const std::string &command) {
		return system(command.c_str()) == 0;
	}

	bool bench_has_psutil() {
		static const bool ret = bench_shell("/usr/bin/python3 -c 'import psutil' >/dev/null 2>&1");
		return ret;
	}

	void BM_InfoCreate(benchmark::State &state) {
		for(auto _ : state) {
			Pelk::Info info;
			benchmark::DoNotOptimize(info.getCPUCount());
		}
	}
	void BM_PsutilInfo(benchmark::State &state) {
		if(!bench_has_psutil()) return state.SkipWithError("no psutil");
		for(auto _ : state) {
			bench_shell("/usr/bin/python3 -c 'import platform, psutil; psutil.cpu_count(False); psutil.cpu_count(); psutil.virtual_memory(); psutil.cpu_freq(); psutil.boot_time(); platform.uname(); platform.freedesktop_os_release()' >/dev/null 2>&1");
		}
	}
	void BM_LscpuUname(benchmark::State &state) {
		for(auto _ : state) bench_shell("lscpu >/dev/null 2>&1; uname -a >/dev/null 2>&1");
	}
	BENCHMARK(BM_InfoCreate)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_PsutilInfo)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_LscpuUname)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_InfoCreate", "BM_PsutilInfo");
	NORVANE_BENCH_RATIO("BM_InfoCreate", "BM_LscpuUname");

	void BM_InfoUtilization(benchmark::State &state) {
		static Pelk::Info info;
		for(auto _ : state) {
			auto begin = std::chrono::steady_clock::now();
			benchmark::DoNotOptimize(info.getCPUUtilization(0));
			state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
		}
	}
	// manual time: the seconds of one call measured inside Python over many calls
	void BM_PsutilCpuPercent(benchmark::State &state) {
		if(!bench_has_psutil()) return state.SkipWithError("no psutil");
		FILE *pipe = popen("/usr/bin/python3 -c 'import psutil, time\nn = 20000\nt = time.perf_counter()\nfor i in range(n): psutil.cpu_percent(None)\nprint((time.perf_counter() - t) / n)'", "r");
		double seconds = 0.0;
		if(pipe == nullptr || fscanf(pipe, "%lf", &seconds) != 1) seconds = 0.0;
		if(pipe) pclose(pipe);
		if(seconds <= 0.0) return state.SkipWithError("psutil did not answer");
		for(auto _ : state) state.SetIterationTime(seconds);
	}
	BENCHMARK(BM_InfoUtilization)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_PsutilCpuPercent)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
	NORVANE_BENCH_RATIO("BM_InfoUtilization", "BM_PsutilCpuPercent");

	// one Xephyr for the desktop runs, nested in the display; empty name without one
	const std::string &bench_xephyr() {
		static std::string name;
		static bool tried = false;
		if(tried) return name;
		tried = true;
		const char *display = getenv("DISPLAY");
		if(display == nullptr || display[0] == '\0' || !bench_shell("command -v Xephyr >/dev/null 2>&1")) return name;
		int fds[2];
		if(pipe(fds) != 0) return name;
		static pid_t pid = fork();
		if(pid == 0) {
			dup2(fds[1], 3);
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(null, 2);
			execlp("Xephyr", "Xephyr", "-displayfd", "3", "-screen", "1280x1024", "-nolisten", "tcp", (char*)nullptr);
			_exit(127);
		}
		close(fds[1]);
		// the number and a line feed, once the server is ready
		std::string number;
		char c = 0;
		while(read(fds[0], &c, 1) == 1 && c != '\n') number += c;
		close(fds[0]);
		if(!number.empty()) name = ":" + number;
		atexit([] {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		});
		if(!name.empty()) setenv("DISPLAY", name.c_str(), 1);
		return name;
	}

	Pelk::Desktop *bench_desktop() {
		static Pelk::Desktop *desktop = bench_xephyr().empty() ? nullptr : new Pelk::Desktop();
		return (desktop && desktop->getNumScreens()) ? desktop : nullptr;
	}

	void BM_DesktopUpdate(benchmark::State &state) {
		Pelk::Desktop *desktop = bench_desktop();
		if(desktop == nullptr) return state.SkipWithError("no Xephyr");
		for(auto _ : state) benchmark::DoNotOptimize(desktop->update());
	}
	void BM_XrandrQuery(benchmark::State &state) {
		if(bench_desktop() == nullptr) return state.SkipWithError("no Xephyr");
		for(auto _ : state) bench_shell("xrandr -q >/dev/null 2>&1");
	}
	void BM_DesktopModeRoundTrip(benchmark::State &state) {
		Pelk::Desktop *desktop = bench_desktop();
		if(desktop == nullptr) return state.SkipWithError("no Xephyr");
		for(auto _ : state) {
			desktop->setMode(0, 800, 600);
			desktop->restoreMode(0);
		}
	}
	void BM_XrandrModeRoundTrip(benchmark::State &state) {
		if(bench_desktop() == nullptr) return state.SkipWithError("no Xephyr");
		for(auto _ : state) bench_shell("xrandr --output default --mode 800x600 >/dev/null 2>&1; xrandr --output default --mode 1280x1024 >/dev/null 2>&1");
	}
	BENCHMARK(BM_DesktopUpdate)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_XrandrQuery)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_DesktopModeRoundTrip)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_XrandrModeRoundTrip)->Unit(benchmark::kMicrosecond);
	NORVANE_BENCH_RATIO("BM_DesktopUpdate", "BM_XrandrQuery");
	NORVANE_BENCH_RATIO("BM_DesktopModeRoundTrip", "BM_XrandrModeRoundTrip");

} // namespace
