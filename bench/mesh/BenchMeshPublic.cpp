// Public Mesh::getNode (a handle with a counter word of its own per call)
// against the implementation call on the same mesh.
#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <format/NorvaneMesh.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshNode.h>

#include "../../source/format/NorvaneMeshPelk.h"

namespace {

	// Must be a power of two: the loops wrap the index with & (NumNodes - 1). With 1000 the mask
	// 999 would never reach nodes 8 to 31.
	constexpr uint32_t NumNodes = 1024;
	constexpr uint32_t NumCalls = 1000000;

	void make_nodes(Pelk::Mesh &mesh) {
		for(uint32_t i = 0; i < NumNodes; i++) mesh.addNode(new Pelk::MeshNode(), false);
	}

	void BM_MeshPublicGetNode(benchmark::State &state) {
		Norvane::Mesh mesh;
		// Fills the implementation mesh behind the public handle, so both benchmarks look up nodes
		// made by the same code.
		make_nodes(Norvane::MeshImpl::ref(mesh));
		for(auto _ : state) {
			for(uint32_t i = 0; i < NumCalls; i++) {
				// The handle is destroyed on each pass, so its release is timed too. With 1000000
				// calls, 1 ms per iteration means 1 ns per call.
				Norvane::MeshNode node = mesh.getNode(i & (NumNodes - 1));
				benchmark::DoNotOptimize(node);
			}
		}
		state.SetItemsProcessed(state.iterations() * NumCalls);
	}
	void BM_MeshImplGetNode(benchmark::State &state) {
		Pelk::Mesh mesh;
		make_nodes(mesh);
		for(auto _ : state) {
			for(uint32_t i = 0; i < NumCalls; i++) {
				Pelk::MeshNode *node = mesh.getNode(i & (NumNodes - 1));
				benchmark::DoNotOptimize(node);
			}
		}
		state.SetItemsProcessed(state.iterations() * NumCalls);
	}

} // namespace

BENCHMARK(BM_MeshPublicGetNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshImplGetNode)->Unit(benchmark::kMillisecond);
NORVANE_BENCH_RATIO("BM_MeshPublicGetNode", "BM_MeshImplGetNode");
