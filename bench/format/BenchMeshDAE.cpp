// COLLADA: our save of a grid of 1000000 triangles with positions, normals and
// texture coordinates beside the peer's export of the same mesh (imported by
// the peer from our document), and our load of that document and of the
// generated COLLADA scene of the XML benchmarks beside the peer's import of
// the same bytes. Log lines of the load (the scene binds materials it does
// not define) are dropped on both sides. One thread; the ratios printed at the
// end are our time / the peer's.
#include <string>

#include <benchmark/benchmark.h>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>

#include <BenchRatio.h>

#include "BenchGridMesh.h"

#include "BenchColladaScene.h"

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cexport.h>
	#include <assimp/cimport.h>
	#include <assimp/scene.h>
#endif

using namespace Pelk;

namespace {

	const Mesh &grid_mesh() {
		static const Mesh *mesh = NorvaneBench::createGridMesh(true);
		return *mesh;
	}

	/// Our document of the grid.
	const Blob &grid_dae() {
		static const Blob *blob = []() {
			Blob *ret = new Blob("grid.dae");
			grid_mesh().save(*ret);
			return ret;
		}();
		return *blob;
	}

	bool quiet(Log::Level, uint64_t, const char*, void*) {
		return true;
	}

	struct Quiet {
		Quiet() : callback(Log::getCallback()), data(Log::getCallbackData()) { Log::setCallback(quiet, nullptr); }
		~Quiet() { Log::setCallback(callback, data); }
		Log::Callback *callback;
		void *data;
	};

	void BM_DAESave(benchmark::State &state) {
		const Mesh &mesh = grid_mesh();
		size_t size = 0;
		for(auto _ : state) {
			Blob blob("grid.dae");
			if(!mesh.save(blob)) {
				state.SkipWithError("save failed");
				return;
			}
			size = blob.getSize();
		}
		state.counters["bytes"] = (double)size;
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
	}
	BENCHMARK(BM_DAESave)->Unit(benchmark::kMillisecond);

	void load(benchmark::State &state, const char *data, size_t size) {
		Quiet quiet;
		for(auto _ : state) {
			Blob blob((const uint8_t*)data, size, "scene.dae");
			Mesh mesh;
			if(!mesh.load(blob)) {
				state.SkipWithError("load failed");
				return;
			}
			benchmark::DoNotOptimize(mesh.getNumGeometryPrimitives());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
	}

	void BM_DAELoad(benchmark::State &state) {
		const Blob &dae = grid_dae();
		load(state, (const char*)dae.getData(), dae.getSize());
	}
	BENCHMARK(BM_DAELoad)->Unit(benchmark::kMillisecond);

	void BM_DAELoadScene(benchmark::State &state) {
		const std::string &document = BenchFormat::get_document();
		load(state, document.data(), document.size());
	}
	BENCHMARK(BM_DAELoadScene)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_ASSIMP
	void BM_DAESave_assimp(benchmark::State &state) {
		const Blob &dae = grid_dae();
		const aiScene *scene = aiImportFileFromMemory((const char*)dae.getData(), (unsigned int)dae.getSize(), 0, "dae");
		if(scene == nullptr) {
			state.SkipWithError("peer import failed");
			return;
		}
		size_t size = 0;
		for(auto _ : state) {
			const aiExportDataBlob *blob = aiExportSceneToBlob(scene, "collada", 0);
			if(blob == nullptr) {
				state.SkipWithError("peer export failed");
				break;
			}
			size = 0;
			for(const aiExportDataBlob *b = blob; b; b = b->next) size += b->size;
			aiReleaseExportBlob(blob);
		}
		aiReleaseImport(scene);
		state.counters["bytes"] = (double)size;
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
	}
	BENCHMARK(BM_DAESave_assimp)->Unit(benchmark::kMillisecond);

	void load_assimp(benchmark::State &state, const char *data, size_t size) {
		for(auto _ : state) {
			const aiScene *scene = aiImportFileFromMemory(data, (unsigned int)size, 0, "dae");
			if(scene == nullptr) {
				state.SkipWithError("peer import failed");
				return;
			}
			benchmark::DoNotOptimize(scene->mNumMeshes);
			aiReleaseImport(scene);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
	}

	void BM_DAELoad_assimp(benchmark::State &state) {
		const Blob &dae = grid_dae();
		load_assimp(state, (const char*)dae.getData(), dae.getSize());
	}
	BENCHMARK(BM_DAELoad_assimp)->Unit(benchmark::kMillisecond);

	void BM_DAELoadScene_assimp(benchmark::State &state) {
		const std::string &document = BenchFormat::get_document();
		load_assimp(state, document.data(), document.size());
	}
	BENCHMARK(BM_DAELoadScene_assimp)->Unit(benchmark::kMillisecond);

	NORVANE_BENCH_RATIO("BM_DAESave", "BM_DAESave_assimp");
	NORVANE_BENCH_RATIO("BM_DAELoad", "BM_DAELoad_assimp");
	NORVANE_BENCH_RATIO("BM_DAELoadScene", "BM_DAELoadScene_assimp");
#endif

} // namespace
