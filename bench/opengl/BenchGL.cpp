// The OpenGL back end against the usual way of doing the same on one
// llvmpipe context in the same process: GL::init against glewInit with the
// three mapped buffers the upload ring reserves, the loader's look-up by
// name against glXGetProcAddress, and 256-byte uploads through the ring
// against glNamedBufferSubData into one buffer. Skipped without an X display.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/opengl/PelkGLBuffer.h>
#include <platform/opengl/PelkGL.h>
#include <platform/opengl/PelkGLOffscreen.h>

#include "BenchGLEW.h"
#include "BenchRatio.h"

namespace {

	using namespace Pelk;

	// one off-screen context for all, made current on first use
	GLOffscreen *get_context() {
		// Tries once per process: tried is set before the attempt, so a missing display or a
		// failed create gives null on later calls too, without another attempt. The benchmarks
		// call this first and skip on null.
		static GLOffscreen *context = nullptr;
		static bool tried = false;
		if(!tried) {
			tried = true;
			const char *display = getenv("DISPLAY");
			if(display && *display) {
				context = new GLOffscreen(Maxu32);
				if(!context->create()) {
					delete context;
					context = nullptr;
				}
			}
		}
		return context;
	}

	// The loader's function list expanded to strings. PELK_GL_LIBRARY expands to nothing, so
	// entries declared with it are left out, and both macros are undefined again after the
	// include.
	const char *const names[] = {
#define PELK_GL_LIBRARY(NAME, TYPE)
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED) #NAME,
#include <platform/opengl/PelkGLFunctions.inc>
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION
	};
	constexpr uint32_t NumNames = sizeof(names) / sizeof(names[0]);

	// Each iteration shuts down with the clock stopped and then times a full init on the same
	// context. The loop ends on an init and not on a shutdown, which leaves GL ready for the
	// benchmarks that run after it.
	void BM_GLInit(benchmark::State &state) {
		GLOffscreen *context = get_context();
		if(context == nullptr) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		for(auto _ : state) {
			state.PauseTiming();
			GL::shutdown();
			state.ResumeTiming();
			if(!GL::init(context->getContext())) {
				state.SkipWithError("can't init OpenGL");
				break;
			}
		}
	}
	BENCHMARK(BM_GLInit)->Unit(benchmark::kMillisecond);

	void BM_GlewInit(benchmark::State &state) {
		if(get_context() == nullptr) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		// the same work as GL::init: the look-ups, then the upload ring's buffers
		unsigned int buffers[GL::NumFrames] = {};
		for(auto _ : state) {
			// Init has to come first, since it loads the function pointers the buffer call uses.
			if(!norvaneBenchGlewInit() || !norvaneBenchGlewMapBuffers(buffers, GL::NumFrames, GL::UploadBufferSize)) {
				state.SkipWithError("can't init GLEW");
				break;
			}
			state.PauseTiming();
			// Deleting a buffer also ends its mapping, so no separate unmap is needed. It is kept
			// out of the timing, as the shutdown is in BM_GLInit.
			norvaneBenchGlewDeleteBuffers(buffers, GL::NumFrames);
			state.ResumeTiming();
		}
	}
	BENCHMARK(BM_GlewInit)->Unit(benchmark::kMillisecond);
	// The pair is given by the registered names as strings, so renaming a benchmark function means
	// changing them here as well.
	NORVANE_BENCH_RATIO("BM_GLInit", "BM_GlewInit");

	// Steps through the names in order and starts again at the end, so the cost is averaged over
	// the whole list and not taken from one name. The GLX benchmark walks the same list in the
	// same way.
	void BM_GLGetProcAddress(benchmark::State &state) {
		if(get_context() == nullptr) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		uint32_t index = 0;
		for(auto _ : state) {
			benchmark::DoNotOptimize(GL::getProcAddress(names[index]));
			if(++index == NumNames) index = 0;
		}
	}
	BENCHMARK(BM_GLGetProcAddress);

	void BM_GLXGetProcAddress(benchmark::State &state) {
		if(get_context() == nullptr) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		uint32_t index = 0;
		for(auto _ : state) {
			benchmark::DoNotOptimize(norvaneBenchGlxProcAddress(names[index]));
			if(++index == NumNames) index = 0;
		}
	}
	BENCHMARK(BM_GLXGetProcAddress);
	NORVANE_BENCH_RATIO("BM_GLGetProcAddress", "BM_GLXGetProcAddress");

	constexpr size_t UploadSize = 256;
	// A fixed count for both upload benchmarks, so each moves the same 256000000 bytes.
	constexpr uint32_t NumUploads = 1000000;

	void BM_GLUploadBuffer(benchmark::State &state) {
		if(get_context() == nullptr) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		uint8_t data[UploadSize];
		memset(data, 0x5a, sizeof(data));
		for(auto _ : state) {
			GL::BufferID id = GL::getUploadBuffer(GL_COPY_WRITE_BUFFER, 32, UploadSize, data);
			benchmark::DoNotOptimize(id.data);
		}
		// Outside the loop and so outside the timing: the figure is the cost of issuing uploads,
		// and the wait for their completion is not in it.
		glFinish();
	}
	BENCHMARK(BM_GLUploadBuffer)->Iterations(NumUploads);

	// The peer writes through a buffer as large as one ring buffer, moving forward by 256 bytes
	// each time.
	void BM_GLNamedBufferSubData(benchmark::State &state) {
		if(get_context() == nullptr || !norvaneBenchGlewInit()) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		uint8_t data[UploadSize];
		memset(data, 0x5a, sizeof(data));
		const long size = GL::UploadBufferSize;
		unsigned int buffer = norvaneBenchGlewCreateBuffer(size);
		long offset = 0;
		for(auto _ : state) {
			norvaneBenchGlewBufferSubData(buffer, offset, UploadSize, data);
			offset += UploadSize;
			// Goes back to the start when the next write would not fit. With a size of 1024 the
			// offsets would be 0, 256, 512, 768 and then 0 again. The cast keeps the comparison
			// signed.
			if(offset + (long)UploadSize > size) offset = 0;
		}
		glFinish();
		norvaneBenchGlewDeleteBuffer(buffer);
	}
	BENCHMARK(BM_GLNamedBufferSubData)->Iterations(NumUploads);
	NORVANE_BENCH_RATIO("BM_GLUploadBuffer", "BM_GLNamedBufferSubData");

	// buffer transfers of 4 MiB and a fill of 64 MiB: the buffer's paths
	// (ring and copy, a temporary read buffer, the shared fill program)
	// against the driver's own calls on a buffer of the same size
	constexpr size_t TransferSize = 4u << 20;
	constexpr size_t FillSize = 64u << 20;

	void BM_GLBufferSet(benchmark::State &state) {
		GLBuffer buffer;
		std::vector<uint8_t> data(TransferSize, 0x5a);
		// The order matters: create is reached after the context exists and is current. The same
		// test opens the other GLBuffer benchmarks.
		if(get_context() == nullptr || !buffer.create(Buffer::FlagNone, TransferSize)) {
			state.SkipWithError("no OpenGL buffer");
			return;
		}
		for(auto _ : state) {
			if(!buffer.set(0, data.data(), TransferSize)) state.SkipWithError("can't set buffer");
			// Inside the loop, unlike in the small uploads, so the time includes the transfer's
			// completion and not just its submission. The peer below waits in the same way.
			glFinish();
		}
	}
	BENCHMARK(BM_GLBufferSet)->Unit(benchmark::kMillisecond);

	void BM_GLBufferSubData(benchmark::State &state) {
		std::vector<uint8_t> data(TransferSize, 0x5a);
		if(get_context() == nullptr || !norvaneBenchGlewInit()) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		unsigned int buffer = norvaneBenchGlewCreateBuffer((long)TransferSize);
		for(auto _ : state) {
			norvaneBenchGlewBufferSubData(buffer, 0, (long)TransferSize, data.data());
			glFinish();
		}
		norvaneBenchGlewDeleteBuffer(buffer);
	}
	BENCHMARK(BM_GLBufferSubData)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_GLBufferSet", "BM_GLBufferSubData");

	void BM_GLBufferGet(benchmark::State &state) {
		GLBuffer buffer;
		std::vector<uint8_t> data(TransferSize, 0x5a);
		// Created with its contents, so the read has defined data behind it.
		if(get_context() == nullptr || !buffer.create(Buffer::FlagSource, data.data(), TransferSize)) {
			state.SkipWithError("no OpenGL buffer");
			return;
		}
		for(auto _ : state) {
			if(!buffer.get(0, data.data(), TransferSize)) state.SkipWithError("can't get buffer");
			benchmark::DoNotOptimize(data.data());
		}
	}
	BENCHMARK(BM_GLBufferGet)->Unit(benchmark::kMillisecond);

	void BM_GLGetBufferSubData(benchmark::State &state) {
		std::vector<uint8_t> data(TransferSize, 0x5a);
		if(get_context() == nullptr || !norvaneBenchGlewInit()) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		unsigned int buffer = norvaneBenchGlewCreateBuffer((long)TransferSize);
		// The storage starts undefined, so it is filled once before the timed reads.
		norvaneBenchGlewBufferSubData(buffer, 0, (long)TransferSize, data.data());
		for(auto _ : state) {
			// The call returns once the bytes are in client memory, which is why no glFinish
			// follows it.
			norvaneBenchGlewGetBufferSubData(buffer, 0, (long)TransferSize, data.data());
			benchmark::DoNotOptimize(data.data());
		}
		norvaneBenchGlewDeleteBuffer(buffer);
	}
	BENCHMARK(BM_GLGetBufferSubData)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_GLBufferGet", "BM_GLGetBufferSubData");

	void BM_GLBufferFill(benchmark::State &state) {
		GLBuffer buffer;
		const uint32_t value = 0x12345678u;
		if(get_context() == nullptr || !buffer.create(Buffer::FlagStorage, FillSize)) {
			state.SkipWithError("no OpenGL buffer");
			return;
		}
		for(auto _ : state) {
			// One 32-bit word repeated over the whole buffer, the same value and size as in the
			// peer's clear.
			if(!buffer.clear(FormatRu32, 0, &value, FillSize)) state.SkipWithError("can't fill buffer");
			glFinish();
		}
	}
	BENCHMARK(BM_GLBufferFill)->Unit(benchmark::kMillisecond);

	void BM_GLClearBufferData(benchmark::State &state) {
		if(get_context() == nullptr || !norvaneBenchGlewInit()) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		unsigned int buffer = norvaneBenchGlewCreateBuffer((long)FillSize);
		for(auto _ : state) {
			norvaneBenchGlewClearBuffer(buffer, 0x12345678u);
			glFinish();
		}
		// The peers hold plain buffer names with no owner object, so each has to delete its buffer
		// by hand after the loop.
		norvaneBenchGlewDeleteBuffer(buffer);
	}
	BENCHMARK(BM_GLClearBufferData)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_GLBufferFill", "BM_GLClearBufferData");

} // namespace
