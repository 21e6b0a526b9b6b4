// Duplicate finding and attribute welding against the peer library's vertex
// remap, one thread each: MeshOptimizer on 1M and 10M 12-byte positions
// against meshopt_generateVertexRemap, and MeshGeometry::optimizeAttributes of
// a 1M-corner triangle grid with separate position, normal and texture
// coordinate buffers against the peer's multi-stream remap of the same corners
// (gathered per corner, remapped, index buffer and vertex streams rebuilt).
// Every iteration times both on the same input; "ratio" is our time divided by
// the peer's.
#include <chrono>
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
#include <foundation/PelkMeshOptimizer.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	/// size positions drawn from size / 4 distinct random points.
	const std::vector<float> &positions(uint32_t size) {
		// One buffer serves both sizes: it is refilled when the size changes, so a reference kept
		// from a call with another size then shows the new points. Repeated calls with the same
		// size skip the generation.
		static std::vector<float> ret;
		if(ret.size() != (size_t)size * 3) {
			std::mt19937 random(1);
			std::uniform_real_distribution<float> value(-100.0f, 100.0f);
			// The + 1 keeps the modulus below nonzero for sizes under 4. For size 1000000 the pool
			// holds 250001 points, so a point is drawn about four times on average.
			std::vector<float> pool((size_t)(size / 4 + 1) * 3);
			for(float &v : pool) v = value(random);
			ret.resize((size_t)size * 3);
			for(uint32_t i = 0; i < size; i++) {
				size_t k = (size_t)(random() % (size / 4 + 1)) * 3;
				for(uint32_t j = 0; j < 3; j++) ret[(size_t)i * 3 + j] = pool[k + j];
			}
		}
		return ret;
	}

	void BM_MeshOptimizer(benchmark::State &state) {
		const uint32_t size = (uint32_t)state.range(0);
		const std::vector<float> &src = positions(size);
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			MeshOptimizer optimizer;
			optimizer.create(src.data(), size, 12, FormatRGBf32);
			benchmark::DoNotOptimize(optimizer.getData());
			Clock::time_point t1 = Clock::now();
			ours += seconds(t0, t1);
			// Only our time goes to the framework, which chooses the iteration count from it; the
			// peer's time is handed to report() instead.
			state.SetIterationTime(seconds(t0, t1));
			#ifdef NORVANE_BENCH_MESHOPTIMIZER
				std::vector<unsigned int> remap(size);
				t0 = Clock::now();
				// Without an index buffer each position counts as its own corner. remap is
				// allocated before t0, so this times the search alone, while our time includes
				// constructing the optimizer.
				size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, size, src.data(), size, 12);
				benchmark::DoNotOptimize(unique);
				peer += seconds(t0, Clock::now());
				// The times compare only if both sides merge the same points, so a different
				// number of distinct positions marks the run as failed.
				if(unique != optimizer.getSize()) state.SkipWithError("different vertex counts");
			#endif
		}
		report(state, ours, peer, size);
	}

	/// A triangle grid of 1M corners: positions per grid vertex, normals from a
	/// table of 64 directions, texture coordinates split every 16 columns.
	struct Grid {
		static constexpr uint32_t Cells = 408;
		// 408 * 408 cells * 6 = 998784. Each of the three index lists gets this many entries, and
		// the peer's per-corner arrays are read up to it.
		static constexpr uint32_t Corners = Cells * Cells * 6;
		Grid() {
			const uint32_t side = Cells + 1;
			for(uint32_t y = 0; y < side; y++) {
				for(uint32_t x = 0; x < side; x++) {
					positions.push_back(Vector3f((float)x, (float)y, (float)((x * 7 + y * 3) % 5) * 0.1f));
					texcoords.push_back(Vector2f((float)(x % 16) / 16.0f, (float)y / (float)Cells));
				}
			}
			// Extra entries from side * side on, one per grid row, with u = 1. Column 16 has u = 0
			// in the main table, so cell 15 takes its right corners from here and cell 16 its left
			// ones from there. The last column, 408, is no multiple of 16 and has no seam.
			for(uint32_t i = 0; i < side; i++) texcoords.push_back(Vector2f(1.0f, (float)i / (float)Cells));
			// The 64 entries hold 16 distinct values, each four times: 0, 4, 8 and 12 are all (0,
			// 0, 1). Corners with different normal indices can therefore still be equal, which a
			// weld by index alone would miss.
			for(uint32_t i = 0; i < 64; i++) normals.push_back(Vector3f((float)(i % 4) * 0.25f, (float)(i / 16) * 0.25f, 1.0f));
			for(uint32_t y = 0; y < Cells; y++) {
				for(uint32_t x = 0; x < Cells; x++) {
					auto corner = [&](uint32_t cx, uint32_t cy) {
						position_indices.push_back(cy * side + cx);
						// Taken from the cell, not the vertex, so blocks of 4 x 4 cells are flat
						// and vertices split where neighbouring blocks differ. Cell (5, 9) gives 1
						// + 2 * 3 = entry 7.
						normal_indices.push_back((x / 4 + y / 4 * 3) % 64);
						// the right edge of a 16-wide tile takes u = 1 from the extra row: a seam
						texcoord_indices.push_back((cx > x && cx % 16 == 0) ? side * side + cy : cy * side + cx);
					};
					corner(x, y); corner(x + 1, y); corner(x + 1, y + 1);
					corner(x + 1, y + 1); corner(x, y + 1); corner(x, y);
				}
			}
		}
		template <class Type> static void add(MeshGeometry &geometry, MeshAttribute::Type type, Format format, const std::vector<Type> &values, const std::vector<uint32_t> &entries) {
			// Every attribute gets an index buffer of its own, so the geometry starts with three
			// unrelated indexings that the weld has to bring together.
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)entries.size());
			indices->setData(entries.data(), FormatRu32, (uint32_t)entries.size(), 1);
			MeshAttribute *attribute = new MeshAttribute(type, format, (uint32_t)values.size());
			attribute->setData(values.data(), (uint32_t)values.size(), sizeof(Type));
			geometry.addAttribute(attribute, indices);
		}
		void fill(MeshGeometry &geometry) const {
			add(geometry, MeshAttribute::TypePosition, FormatRGBf32, positions, position_indices);
			add(geometry, MeshAttribute::TypeNormal, FormatRGBf32, normals, normal_indices);
			add(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, texcoords, texcoord_indices);
		}
		std::vector<Vector3f> positions, normals;
		std::vector<Vector2f> texcoords;
		std::vector<uint32_t> position_indices, normal_indices, texcoord_indices;
	};

	void BM_MeshOptimizeAttributes(benchmark::State &state) {
		static const Grid grid;
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			// The weld changes the geometry, so each iteration fills a new one, before the clock
			// starts.
			MeshGeometry geometry;
			grid.fill(geometry);
			Clock::time_point t0 = Clock::now();
			bool ret = geometry.optimizeAttributes();
			Clock::time_point t1 = Clock::now();
			if(!ret) state.SkipWithError("optimizeAttributes failed");
			ours += seconds(t0, t1);
			state.SetIterationTime(seconds(t0, t1));
			#ifdef NORVANE_BENCH_MESHOPTIMIZER
				const size_t corners = Grid::Corners;
				t0 = Clock::now();
				// Gathering is inside the timed part because the peer needs one value per corner,
				// while ours starts from the indexed buffers.
				std::vector<Vector3f> p(corners), n(corners);
				std::vector<Vector2f> t(corners);
				for(size_t c = 0; c < corners; c++) {
					p[c] = grid.positions[grid.position_indices[c]];
					n[c] = grid.normals[grid.normal_indices[c]];
					t[c] = grid.texcoords[grid.texcoord_indices[c]];
				}
				// Each stream is pointer, element size and stride in bytes. Corners merge only
				// when all three streams match.
				const meshopt_Stream streams[] = { { p.data(), 12, 12 }, { n.data(), 12, 12 }, { t.data(), 8, 8 } };
				std::vector<unsigned int> remap(corners), indices(corners);
				size_t unique = meshopt_generateVertexRemapMulti(remap.data(), nullptr, corners, corners, streams, 3);
				// With no source indices, the new index of a corner is simply its remap entry.
				meshopt_remapIndexBuffer(indices.data(), nullptr, corners, remap.data());
				std::vector<Vector3f> vp(unique), vn(unique);
				std::vector<Vector2f> vt(unique);
				meshopt_remapVertexBuffer(vp.data(), p.data(), corners, 12, remap.data());
				meshopt_remapVertexBuffer(vn.data(), n.data(), corners, 12, remap.data());
				meshopt_remapVertexBuffer(vt.data(), t.data(), corners, 8, remap.data());
				benchmark::DoNotOptimize(vt.data());
				peer += seconds(t0, Clock::now());
				if(unique != geometry.getAttribute(0)->getSize()) state.SkipWithError("different vertex counts");
			#endif
		}
		report(state, ours, peer, Grid::Corners);
	}

} // namespace

BENCHMARK(BM_MeshOptimizer)->Name("MeshOptimizer/positions")->Arg(1000000)->Arg(10000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshOptimizeAttributes)->Name("MeshGeometry/optimizeAttributes")->UseManualTime()->Unit(benchmark::kMillisecond);
