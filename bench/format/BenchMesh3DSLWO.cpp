// Loading every 3DS and every LightWave sample of assimp-testmodels (the
// invalid/ directory left out) in a loop against assimp, one thread each, both
// by file name and without post-processing. Only the files that both readers
// load are timed; a format whose stream is not registered loads nothing and
// its benchmark is skipped. "ratio" is our time divided by the peer's.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cimport.h>
	#include <assimp/scene.h>
#endif

#include <BenchPeer.h>

#include <core/PelkLog.h>
#include <foundation/PelkMesh.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	const char *samples = "/usr/share/assimp/models";

	bool drop(Log::Level, uint64_t, const char*, void*) {
		return true;
	}

	// our load with its log lines dropped
	bool load_ours(const std::string &path) {
		Log::Callback *callback = Log::getCallback();
		void *data = Log::getCallbackData();
		Log::setCallback(drop, nullptr);
		Mesh mesh;
		bool ret = mesh.load(path.c_str());
		Log::setCallback(callback, data);
		return ret;
	}

	bool load_peer(const std::string &path) {
		#ifdef NORVANE_BENCH_ASSIMP
			const aiScene *scene = aiImportFile(path.c_str(), 0);
			aiReleaseImport(scene);
			return (scene != nullptr);
		#else
			(void)path;
			return false;
		#endif
	}

	// the samples of an extension that both readers load
	std::vector<std::string> files(const char *extension) {
		std::vector<std::string> ret;
		std::error_code error;
		for(auto it = std::filesystem::recursive_directory_iterator(samples, error); !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
			if(!it->is_regular_file()) continue;
			std::string path = it->path().string();
			if(path.find("/invalid/") != std::string::npos) continue;
			std::string ext = it->path().extension().string();
			std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return (char)std::tolower(c); });
			if(ext != extension) continue;
			if(load_ours(path) && load_peer(path)) ret.push_back(path);
		}
		std::sort(ret.begin(), ret.end());
		return ret;
	}

	void BM_MeshSamples(benchmark::State &state, const char *extension) {
		std::vector<std::string> paths = files(extension);
		if(paths.empty()) {
			state.SkipWithError("no sample loads with both readers (stream not registered or peer missing)");
			return;
		}
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			auto t0 = Clock::now();
			for(const std::string &path : paths) {
				Mesh mesh;
				benchmark::DoNotOptimize(mesh.load(path.c_str()));
			}
			auto t1 = Clock::now();
			for(const std::string &path : paths) benchmark::DoNotOptimize(load_peer(path));
			auto t2 = Clock::now();
			ours += seconds(t0, t1);
			peer += seconds(t1, t2);
			state.SetIterationTime(seconds(t0, t2));
		}
		state.counters["files"] = benchmark::Counter((double)paths.size());
		report(state, ours, peer, (int64_t)paths.size());
	}

} // namespace

BENCHMARK_CAPTURE(BM_MeshSamples, 3ds, ".3ds")->Name("MeshStream3DS/samples/assimp")->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshSamples, lwo, ".lwo")->Name("MeshStreamLWO/samples/assimp")->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
