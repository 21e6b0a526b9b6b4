// Primitive order and islands against the peer library, one thread each, on
// a shuffled noisy terrain of about 1M triangles: MeshGeometry::optimizeIndices
// with a cache of 32 against meshopt_optimizeVertexCache (time, and the ACMR
// of both orders for a FIFO cache of 32), and createIslands(64, 124) against
// meshopt_buildMeshlets(64, 124) (time and island counts). Every iteration
// times both on the same input; "ratio" is our time divided by the peer's.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_MESHOPTIMIZER
	#include <meshoptimizer.h>
#endif

#include <BenchPeer.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	/// 708 x 708 cells of two triangles, heights from a seeded noise, triangles shuffled.
	struct Terrain {
		// 708 * 708 * 2 = 1002528 triangles over 709 * 709 = 502681 vertices.
		static constexpr uint32_t Cells = 708;
		Terrain() {
			const uint32_t side = Cells + 1;
			// The noise and the shuffle draw from this one generator in turn, so changing the
			// number of noise draws also changes the triangle order.
			std::mt19937 random(7);
			std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
			for(uint32_t y = 0; y < side; y++) {
				for(uint32_t x = 0; x < side; x++) positions.push_back(Vector3f((float)x, (float)y, std::sin((float)x * 0.05f) * std::cos((float)y * 0.03f) * 20.0f + noise(random)));
			}
			// A number stands for one triangle: c / 2 is the cell and c & 1 the half. For c = 1419
			// the cell is 709, so x = 1, y = 1, i0 = 710, and the odd half is { 710, 1420, 1419 }.
			std::vector<uint32_t> cells(Cells * Cells * 2);
			for(uint32_t i = 0; i < cells.size(); i++) cells[i] = i;
			// Row order would already reuse recent vertices; shuffling removes that, leaving the
			// reordering real work to do.
			std::shuffle(cells.begin(), cells.end(), random);
			for(uint32_t c : cells) {
				uint32_t x = (c / 2) % Cells, y = (c / 2) / Cells;
				uint32_t i0 = y * side + x, i1 = i0 + 1, i2 = i0 + side + 1, i3 = i0 + side;
				// Both halves share the diagonal i0 to i2 and wind the same way.
				if(c & 1) indices.insert(indices.end(), { i0, i2, i3 });
				else indices.insert(indices.end(), { i0, i1, i2 });
			}
		}
		void fill(MeshGeometry &geometry) const {
			MeshIndices *buffer = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)indices.size());
			buffer->setData(indices.data(), FormatRu32, (uint32_t)indices.size(), 1);
			MeshAttribute *attribute = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)positions.size());
			attribute->setData(positions.data(), (uint32_t)positions.size(), sizeof(Vector3f));
			geometry.addAttribute(attribute, buffer);
		}
		std::vector<Vector3f> positions;
		std::vector<uint32_t> indices;
	};

	const Terrain &terrain() {
		// Built on first use and shared by both benchmarks. It stays const, and fill() sets up new
		// buffers from it, so each iteration starts from the same shuffled order.
		static const Terrain ret;
		return ret;
	}

	void BM_MeshOptimizeIndices(benchmark::State &state) {
		const Terrain &input = terrain();
		double ours = 0.0, peer = 0.0;
		// Sized for the input's index count: reordering triangles must leave that count unchanged
		// for the copy below to fit.
		std::vector<uint32_t> result(input.indices.size());
		for(auto _ : state) {
			MeshGeometry geometry;
			input.fill(geometry);
			Clock::time_point t0 = Clock::now();
			bool ret = geometry.optimizeIndices(32, false, Maxu32, Maxu32);
			Clock::time_point t1 = Clock::now();
			if(!ret) state.SkipWithError("optimizeIndices failed");
			ours += seconds(t0, t1);
			state.SetIterationTime(seconds(t0, t1));
			// Read back after t1, so the copy is not part of our time.
			geometry.getIndices(0)->getData(result.data(), FormatRu32);
			#ifdef NORVANE_BENCH_MESHOPTIMIZER
				std::vector<unsigned int> order(input.indices.size());
				t0 = Clock::now();
				meshopt_optimizeVertexCache(order.data(), input.indices.data(), input.indices.size(), input.positions.size());
				benchmark::DoNotOptimize(order.data());
				peer += seconds(t0, Clock::now());
				// ACMR is vertex transforms per triangle, at most 3. Each vertex is transformed at
				// least once, so no order of this terrain gets below 502681 / 1002528, about 0.50.
				// The two zeros switch off the warp and primitive group limits, leaving a plain
				// FIFO cache of 32.
				state.counters["acmr_ours"] = meshopt_analyzeVertexCache(result.data(), result.size(), input.positions.size(), 32, 0, 0).acmr;
				state.counters["acmr_peer"] = meshopt_analyzeVertexCache(order.data(), order.size(), input.positions.size(), 32, 0, 0).acmr;
				state.counters["acmr_input"] = meshopt_analyzeVertexCache(input.indices.data(), input.indices.size(), input.positions.size(), 32, 0, 0).acmr;
			#endif
		}
		report(state, ours, peer, (int64_t)input.indices.size() / 3);
	}

	void BM_MeshCreateIslands(benchmark::State &state) {
		const Terrain &input = terrain();
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			MeshGeometry geometry;
			input.fill(geometry);
			Clock::time_point t0 = Clock::now();
			// The result is the position of the index buffer that describes the islands, or Maxu32
			// on failure; that buffer's size is the island count reported below.
			uint32_t position = geometry.createIslands(64, 124);
			Clock::time_point t1 = Clock::now();
			if(position == Maxu32) state.SkipWithError("createIslands failed");
			ours += seconds(t0, t1);
			state.SetIterationTime(seconds(t0, t1));
			state.counters["islands_ours"] = (double)geometry.getIndices(position)->getSize();
			#ifdef NORVANE_BENCH_MESHOPTIMIZER
				t0 = Clock::now();
				// The bound is a worst case known before building, and the three output arrays are
				// sized from it. Their allocation counts as peer time.
				size_t bound = meshopt_buildMeshletsBound(input.indices.size(), 64, 124);
				std::vector<meshopt_Meshlet> meshlets(bound);
				std::vector<unsigned int> vertices(bound * 64);
				std::vector<unsigned char> triangles(bound * 124 * 3);
				// The weight of 0 leaves triangle orientation out of the grouping. At 124
				// triangles each, 1002528 triangles need at least 8085 islands; a square patch of
				// 8 x 8 vertices has only 98 triangles, so the limit of 64 vertices tends to bind
				// first.
				size_t num = meshopt_buildMeshlets(meshlets.data(), vertices.data(), triangles.data(), input.indices.data(), input.indices.size(), &input.positions[0].x, input.positions.size(), sizeof(Vector3f), 64, 124, 0.0f);
				benchmark::DoNotOptimize(meshlets.data());
				peer += seconds(t0, Clock::now());
				state.counters["islands_peer"] = (double)num;
			#endif
		}
		report(state, ours, peer, (int64_t)input.indices.size() / 3);
	}

} // namespace

BENCHMARK(BM_MeshOptimizeIndices)->Name("MeshGeometry/optimizeIndices")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshCreateIslands)->Name("MeshGeometry/createIslands")->UseManualTime()->Unit(benchmark::kMillisecond);
