// Library start-up: dlopen of the shared library (its format unit makes every
// built-in coder and stream) up to the first MeshStream::getLoadFormats,
// against dlopen of an empty shared object and a call into it. Each iteration
// loads the object afresh: it is closed, outside the timing, and must be gone
// from the process before the next load. The libraries the shared library
// needs are already mapped by this program (it links the same code
// statically), so their loading is in neither time. Our time / the peer's.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/NorvaneString.h>

namespace {

	// Norvane::MeshStream::getLoadFormats() returns a Norvane::String, which is
	// made in place and read and destroyed by the loaded library's own code
	struct alignas(void*) StringStorage {
		unsigned char bytes[64];
	};
	static_assert(sizeof(Norvane::String) <= sizeof(StringStorage) && alignof(Norvane::String) <= alignof(StringStorage));
	using GetFormats = StringStorage (*)();
	using StringSize = uint32_t (*)(const StringStorage*);
	using StringDestroy = void (*)(StringStorage*);

	bool unloaded(const char *path) {
		void *handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
		if(handle == nullptr) return true;
		dlclose(handle);
		return false;
	}

	void BM_StartupLibrary(benchmark::State &state) {
		const char *path = NORVANE_BENCH_LIBRARY;
		uint32_t formats = 0;
		for(auto _ : state) {
			void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
			if(handle == nullptr) {
				state.SkipWithError(dlerror());
				return;
			}
			auto get = reinterpret_cast<GetFormats>(dlsym(handle, "_ZN7Norvane10MeshStream14getLoadFormatsEv"));
			auto size = reinterpret_cast<StringSize>(dlsym(handle, "_ZNK7Norvane6String4sizeEv"));
			auto destroy = reinterpret_cast<StringDestroy>(dlsym(handle, "_ZN7Norvane6StringD1Ev"));
			if(get == nullptr || size == nullptr || destroy == nullptr) {
				state.SkipWithError("the library's public symbols are missing");
				dlclose(handle);
				return;
			}
			StringStorage text = get();
			formats = size(&text);
			destroy(&text);
			state.PauseTiming();
			dlclose(handle);
			bool gone = unloaded(path);
			state.ResumeTiming();
			if(!gone) {
				state.SkipWithError("the library stays loaded after dlclose: nothing to measure");
				return;
			}
		}
		state.counters["formats"] = formats;
	}

	void BM_StartupEmpty(benchmark::State &state) {
		const char *path = NORVANE_BENCH_EMPTY;
		int result = 0;
		for(auto _ : state) {
			void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
			if(handle == nullptr) {
				state.SkipWithError(dlerror());
				return;
			}
			auto function = reinterpret_cast<int (*)()>(dlsym(handle, "norvane_bench_empty"));
			result += (function) ? function() : 0;
			state.PauseTiming();
			dlclose(handle);
			bool gone = unloaded(path);
			state.ResumeTiming();
			if(!gone) {
				state.SkipWithError("the empty object stays loaded after dlclose");
				return;
			}
		}
		benchmark::DoNotOptimize(result);
	}

} // namespace

BENCHMARK(BM_StartupLibrary)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StartupEmpty)->Unit(benchmark::kMicrosecond)->UseRealTime();
NORVANE_BENCH_RATIO("BM_StartupLibrary", "BM_StartupEmpty");
