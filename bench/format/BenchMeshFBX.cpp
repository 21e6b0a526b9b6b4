// Binary FBX of a grid of one million triangles, built here as a document
// tree and saved with our writer (compressed arrays), loaded into a mesh by
// our stream beside the peer's ReadFile without post-processing of the same
// file. The ratio printed is our time / the peer's, on one thread.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <format/PelkFbx.h>
#include <format/stream/PelkMeshFBX7.h>
#include <foundation/PelkMesh.h>

#include "../BenchRatio.h"

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cimport.h>
	#include <assimp/scene.h>
#endif

using namespace Pelk;

namespace {

	// 1001 x 501 vertices, 1000000 triangles, one model
	void build_grid(Fbx &root) {
		const uint32_t w = 1001, h = 501;
		Fbx *header = new Fbx(&root, "FBXHeaderExtension");
		(new Fbx(header, "FBXHeaderVersion"))->addProperty((int32_t)1003);
		(new Fbx(header, "FBXVersion"))->addProperty((int32_t)7500);
		Fbx *objects = new Fbx(&root, "Objects");
		Fbx *geometry = new Fbx(objects, "Geometry");
		geometry->addProperty((int64_t)10);
		geometry->addProperty(String("grid\0\1Geometry", 14));
		geometry->addProperty("Mesh");
		std::vector<double> vertices;
		vertices.reserve((size_t)w * h * 3);
		for(uint32_t y = 0; y < h; y++) {
			for(uint32_t x = 0; x < w; x++) {
				vertices.push_back(x * 0.01);
				vertices.push_back(y * 0.01);
				vertices.push_back(((x * y) % 7) * 0.001);
			}
		}
		std::vector<int32_t> polygons;
		polygons.reserve((size_t)(w - 1) * (h - 1) * 6);
		for(uint32_t y = 0; y + 1 < h; y++) {
			for(uint32_t x = 0; x + 1 < w; x++) {
				int32_t a = (int32_t)(y * w + x), b = a + 1, c = a + (int32_t)w, d = c + 1;
				polygons.insert(polygons.end(), { a, b, ~c, b, d, ~c });
			}
		}
		(new Fbx(geometry, "Vertices"))->addProperty(vertices.data(), (uint32_t)vertices.size(), 0);
		(new Fbx(geometry, "PolygonVertexIndex"))->addProperty(polygons.data(), (uint32_t)polygons.size(), 0);
		Fbx *model = new Fbx(objects, "Model");
		model->addProperty((int64_t)1);
		model->addProperty(String("grid\0\1Model", 11));
		model->addProperty("Mesh");
		(new Fbx(model, "Version"))->addProperty((int32_t)232);
		Fbx *connections = new Fbx(&root, "Connections");
		Fbx *c0 = new Fbx(connections, "C");
		c0->addProperty("OO");
		c0->addProperty((int64_t)1);
		c0->addProperty((int64_t)0);
		Fbx *c1 = new Fbx(connections, "C");
		c1->addProperty("OO");
		c1->addProperty((int64_t)10);
		c1->addProperty((int64_t)1);
	}

	// the saved grid in the temporary directory, removed at exit
	struct GridFile {
		GridFile() {
			std::string dir = (getenv("TMPDIR") && getenv("TMPDIR")[0]) ? getenv("TMPDIR") : "/tmp";
			path = dir + "/NorvaneBenchMeshFBX." + std::to_string(getpid()) + ".fbx";
			Fbx root;
			build_grid(root);
			if(!root.save(path.c_str(), true)) path.clear();
		}
		~GridFile() {
			if(!path.empty()) unlink(path.c_str());
		}
		std::string path;
	};

	/// Path of the grid, made once; empty on failure.
	const std::string &grid_file() {
		static const GridFile file;
		return file.path;
	}

	void BM_MeshFBXLoad(benchmark::State &state) {
		const std::string &path = grid_file();
		if(path.empty()) {
			state.SkipWithError("no input");
			return;
		}
		for(auto _ : state) {
			Mesh mesh;
			if(!mesh.load(path.c_str())) {
				state.SkipWithError("load failed");
				return;
			}
			benchmark::DoNotOptimize(mesh.getNumGeometryPrimitives());
		}
	}
	BENCHMARK(BM_MeshFBXLoad)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_ASSIMP
	void BM_PeerMeshFBXLoad(benchmark::State &state) {
		const std::string &path = grid_file();
		if(path.empty()) {
			state.SkipWithError("no input");
			return;
		}
		for(auto _ : state) {
			const aiScene *scene = aiImportFile(path.c_str(), 0);
			if(scene == nullptr || scene->mNumMeshes == 0) {
				state.SkipWithError("peer import failed");
				if(scene) aiReleaseImport(scene);
				return;
			}
			benchmark::DoNotOptimize(scene->mMeshes[0]->mNumFaces);
			aiReleaseImport(scene);
		}
	}
	BENCHMARK(BM_PeerMeshFBXLoad)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_MeshFBXLoad", "BM_PeerMeshFBXLoad");
#endif

} // namespace
