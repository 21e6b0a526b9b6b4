// Binary glTF of a grid of 1000000 triangles with positions, normals and
// texture coordinates: our save beside the peer's export of the same mesh
// (imported by the peer from our file, without post-processing), and our
// load beside the peer's import of the same bytes. "bytes" is the size each
// writes. One thread; the ratios printed at the end are our time / the peer's.
#include <string>

#include <benchmark/benchmark.h>

#include <core/PelkBlob.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>

#include <BenchRatio.h>

#include "BenchGridMesh.h"

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cexport.h>
	#include <assimp/cimport.h>
	#include <assimp/scene.h>
#endif

using namespace Pelk;

namespace {

	const Mesh &grid_mesh() {
		static const Mesh *mesh = NorvaneBench::createGridMesh(false);
		return *mesh;
	}

	/// Our GLB of the grid.
	const Blob &grid_glb() {
		static const Blob *blob = []() {
			Blob *ret = new Blob("grid.glb");
			grid_mesh().save(*ret);
			return ret;
		}();
		return *blob;
	}

	void BM_GLTFSave(benchmark::State &state) {
		const Mesh &mesh = grid_mesh();
		size_t size = 0;
		for(auto _ : state) {
			Blob blob("grid.glb");
			if(!mesh.save(blob)) {
				state.SkipWithError("save failed");
				return;
			}
			size = blob.getSize();
		}
		state.counters["bytes"] = (double)size;
	}
	BENCHMARK(BM_GLTFSave)->Unit(benchmark::kMillisecond);

	void BM_GLTFLoad(benchmark::State &state) {
		const Blob &glb = grid_glb();
		for(auto _ : state) {
			Blob blob(glb.getData(), glb.getSize(), "grid.glb");
			Mesh mesh;
			if(!mesh.load(blob)) {
				state.SkipWithError("load failed");
				return;
			}
			benchmark::DoNotOptimize(mesh.getNumGeometryPrimitives());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)glb.getSize());
	}
	BENCHMARK(BM_GLTFLoad)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_ASSIMP
	void BM_GLTFSave_assimp(benchmark::State &state) {
		const Blob &glb = grid_glb();
		const aiScene *scene = aiImportFileFromMemory((const char*)glb.getData(), (unsigned int)glb.getSize(), 0, "glb");
		if(scene == nullptr) {
			state.SkipWithError("peer import failed");
			return;
		}
		size_t size = 0;
		for(auto _ : state) {
			const aiExportDataBlob *blob = aiExportSceneToBlob(scene, "glb2", 0);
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
	}
	BENCHMARK(BM_GLTFSave_assimp)->Unit(benchmark::kMillisecond);

	void BM_GLTFLoad_assimp(benchmark::State &state) {
		const Blob &glb = grid_glb();
		for(auto _ : state) {
			const aiScene *scene = aiImportFileFromMemory((const char*)glb.getData(), (unsigned int)glb.getSize(), 0, "glb");
			if(scene == nullptr) {
				state.SkipWithError("peer import failed");
				return;
			}
			benchmark::DoNotOptimize(scene->mNumMeshes);
			aiReleaseImport(scene);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)glb.getSize());
	}
	BENCHMARK(BM_GLTFLoad_assimp)->Unit(benchmark::kMillisecond);

	NORVANE_BENCH_RATIO("BM_GLTFSave", "BM_GLTFSave_assimp");
	NORVANE_BENCH_RATIO("BM_GLTFLoad", "BM_GLTFLoad_assimp");
#endif

} // namespace
