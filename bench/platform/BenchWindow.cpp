// The X11 window against bare Xlib on the same display and thread: update()
// over 10,000 queued events against an XNextEvent loop draining them, the
// frame pacing error at 60 and 144 Hz against a clock_nanosleep loop (the
// error is the time reported, so the ratio compares errors), and grab() of a
// 1600 x 900 window against XGetImage and a plain copy. Without a display
// every run is skipped.
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <foundation/PelkImage.h>
#include <platform/PelkWindow.h>

#include <BenchRatio.h>

namespace {

	constexpr uint32_t NumEvents = 10000;

	/// The shown window of the runs, made on first use; null without a display.
	Pelk::Window *bench_window(uint32_t width, uint32_t height) {
		static Pelk::Window *window = nullptr;
		// Limits setup to one attempt: after a failure the pointer stays null, and later runs are
		// skipped without trying again.
		static bool tried = false;
		if(!tried) {
			tried = true;
			// Probes with a connection of its own and closes it, so without a display no Window is
			// ever constructed.
			Display *display = XOpenDisplay(nullptr);
			if(display == nullptr) return nullptr;
			XCloseDisplay(display);
			window = new Pelk::Window();
			if(!window->create("bench", Pelk::Window::DefaultFlags) || !window->setHidden(false)) {
				delete window;
				window = nullptr;
				return nullptr;
			}
		}
		// The runs share one window at two sizes, 320 x 240 and 1600 x 900. A resize in X goes
		// through the server and comes back as events, so a bounded number of updates follows to
		// take them in.
		if(window && (window->getWidth() != width || window->getHeight() != height)) {
			window->setSize(width, height);
			for(uint32_t i = 0; i < 20; i++) Pelk::Window::update(false);
		}
		return window;
	}
	// Meant to be called after bench_window() has returned a window, as all callers here do.
	Display *bench_display() { return static_cast<Display*>(Pelk::Window::getDisplay()); }
	// The handle is a pointer to the X window id, so it is dereferenced and not cast to the id.
	unsigned long bench_xid(const Pelk::Window &window) { return *static_cast<unsigned long*>(window.getHandle()); }

	// Fills the local Xlib queue without involving the server. XPutBackEvent copies the event, so
	// one struct serves for all, and it pushes to the head of the queue, so events come out in
	// reverse, from time 9999 down to 0.
	void queue_events(const Pelk::Window &window) {
		XEvent event = {};
		event.xbutton.display = bench_display();
		event.xbutton.window = bench_xid(window);
		for(uint32_t i = 0; i < NumEvents; i++) {
			event.xbutton.type = (i & 1) ? ButtonRelease : ButtonPress;
			// Each press and release pair shares a button: i = 0 and 1 give button 1, 12 and 13
			// give 7, and 14 starts again at 1.
			event.xbutton.button = 1 + (i / 2) % 7;
			event.xbutton.time = i;
			XPutBackEvent(bench_display(), &event);
		}
	}

	void BM_WindowUpdateEvents(benchmark::State &state) {
		Pelk::Window *window = bench_window(320, 240);
		if(window == nullptr) return state.SkipWithError("no X display");
		for(auto _ : state) {
			// Queueing costs time of its own, so it is kept outside the measurement, here and in
			// the Xlib loop.
			state.PauseTiming();
			queue_events(*window);
			state.ResumeTiming();
			Pelk::Window::update(false);
		}
		state.SetItemsProcessed(state.iterations() * NumEvents);
	}
	void BM_XlibNextEventLoop(benchmark::State &state) {
		Pelk::Window *window = bench_window(320, 240);
		if(window == nullptr) return state.SkipWithError("no X display");
		Display *display = bench_display();
		for(auto _ : state) {
			state.PauseTiming();
			queue_events(*window);
			state.ResumeTiming();
			XEvent event;
			// XPending returns 0 on an empty queue, whereas XNextEvent would block, so the check
			// has to come before each read.
			while(XPending(display)) {
				XNextEvent(display, &event);
				benchmark::DoNotOptimize(event);
			}
		}
		state.SetItemsProcessed(state.iterations() * NumEvents);
	}

	// Seconds on the monotonic clock, which setting the wall clock doesn't move, so differences
	// between two calls are usable as frame times.
	double bench_now() {
		struct timespec ts;
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
	}

	// the time of an iteration is its distance from one period after the previous frame
	void BM_WindowPacingError(benchmark::State &state) {
		Pelk::Window *window = bench_window(320, 240);
		if(window == nullptr) return state.SkipWithError("no X display");
		const double period = 1.0 / (double)state.range(0);
		window->setFlags((Pelk::Window::Flags)(Pelk::Window::DefaultFlags | Pelk::Window::FlagVerticalSync));
		window->setRefreshRate((uint32_t)state.range(0));
		// One frame runs before the first timestamp, so the flag and rate changes don't count
		// towards the first interval.
		Pelk::Window::update(false);
		double last = bench_now();
		for(auto _ : state) {
			Pelk::Window::update(false);
			double now = bench_now();
			// Early and late frames count alike: at 60 Hz the period is 16.667 ms, so a frame
			// after 17.0 ms reports 0.333 ms.
			state.SetIterationTime(std::fabs(now - last - period));
			last = now;
		}
		// The window is shared, so vertical sync must be off again before another benchmark uses
		// it.
		window->setFlags(Pelk::Window::DefaultFlags);
	}
	void BM_ClockNanosleepPacingError(benchmark::State &state) {
		const long period = 1000000000L / (long)state.range(0);
		struct timespec target;
		clock_gettime(CLOCK_MONOTONIC, &target);
		double last = bench_now();
		for(auto _ : state) {
			// Advances from the previous target and not from the wake-up time, so a late wake-up
			// doesn't push back the frames after it.
			target.tv_nsec += period;
			// Nanoseconds must stay below one second for the sleep to accept them. At 60 Hz the
			// period is 16666666, so 990000000 becomes 1006666666 and is carried to 6666666 in the
			// next second.
			if(target.tv_nsec >= 1000000000L) {
				target.tv_nsec -= 1000000000L;
				target.tv_sec++;
			}
			clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr);
			double now = bench_now();
			state.SetIterationTime(std::fabs(now - last - (double)period * 1e-9));
			last = now;
		}
	}

	void BM_WindowGrab(benchmark::State &state) {
		Pelk::Window *window = bench_window(1600, 900);
		if(window == nullptr) return state.SkipWithError("no X display");
		Pelk::Image image;
		for(auto _ : state) {
			if(!window->grab(image)) return state.SkipWithError("grab failed");
			benchmark::DoNotOptimize(image.getData());
		}
	}
	void BM_XlibGetImageCopy(benchmark::State &state) {
		Pelk::Window *window = bench_window(1600, 900);
		if(window == nullptr) return state.SkipWithError("no X display");
		std::vector<uint8_t> copy;
		for(auto _ : state) {
			// Allocates a new image on each call, so the peer's time includes that allocation and
			// its release.
			XImage *image = XGetImage(bench_display(), bench_xid(*window), 0, 0, 1600, 900, AllPlanes, ZPixmap);
			if(image == nullptr) return state.SkipWithError("XGetImage failed");
			// Uses the row stride, which may include padding. At four bytes per pixel without
			// padding this is 6400 * 900 = 5760000 bytes; only the first pass has to allocate.
			copy.resize((size_t)image->bytes_per_line * image->height);
			memcpy(copy.data(), image->data, copy.size());
			benchmark::DoNotOptimize(copy.data());
			// Frees the pixel data along with the struct, so it has to follow the copy.
			XDestroyImage(image);
		}
	}

	BENCHMARK(BM_WindowUpdateEvents)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_XlibNextEventLoop)->Unit(benchmark::kMicrosecond);
	NORVANE_BENCH_RATIO("BM_WindowUpdateEvents", "BM_XlibNextEventLoop");

	// The reported times are tiny errors, so a run left to reach a minimum time would take very
	// many frames. The fixed count bounds it: 120 frames last about 2 s at 60 Hz and 0.83 s at 144
	// Hz.
	BENCHMARK(BM_WindowPacingError)->Arg(60)->Arg(144)->UseManualTime()->Iterations(120)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_ClockNanosleepPacingError)->Arg(60)->Arg(144)->UseManualTime()->Iterations(120)->Unit(benchmark::kMicrosecond);
	NORVANE_BENCH_RATIO("BM_WindowPacingError", "BM_ClockNanosleepPacingError");

	BENCHMARK(BM_WindowGrab)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_XlibGetImageCopy)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_WindowGrab", "BM_XlibGetImageCopy");

} // namespace
