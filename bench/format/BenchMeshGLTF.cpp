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

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cexport.h>
	#include <assimp/cimport.h>
	#include <assimp/scene.h>
#endif

using namespace Pelk;

namespace {

	/// 1001 x 501 vertices, two triangles per cell, one shared 32-bit index buffer.
	const Mesh &grid_mesh() {
		static const Mesh *mesh = []() {
			const uint32_t w = 1001, h = 501;
			Mesh *ret = new Mesh();
			// already in the format's basis: the save takes no converted copy
			ret->setBasis(Mesh::BasisYUpRight);
			MeshGeometry *geometry = new MeshGeometry(ret, "grid");
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (w - 1) * (h - 1) * 6);
			uint32_t *index = (uint32_t*)indices->getData();
			for(uint32_t y = 0; y + 1 < h; y++) {
				for(uint32_t x = 0; x + 1 < w; x++) {
					uint32_t a = y * w + x, b = a + 1, c = a + w, d = c + 1;
					*index++ = a; *index++ = b; *index++ = c;
					*index++ = b; *index++ = d; *index++ = c;
				}
			}
			geometry->addIndices(indices);
			MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, w * h);
			MeshAttribute *normal = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, w * h);
			MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, w * h);
			for(uint32_t y = 0; y < h; y++) {
				for(uint32_t x = 0; x < w; x++) {
					uint32_t i = y * w + x;
					position->set<Vector3f>(i, Vector3f((float)x * 0.01f, (float)y * 0.01f, (float)((x * y) % 7) * 0.001f));
					normal->set<Vector3f>(i, Vector3f(0.0f, 0.0f, 1.0f));
					texcoord->set<Vector2f>(i, Vector2f((float)x / (float)(w - 1), (float)y / (float)(h - 1)));
				}
			}
			geometry->addAttribute(position, indices);
			geometry->addAttribute(normal, indices);
			geometry->addAttribute(texcoord, indices);
			return ret;
		}();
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
