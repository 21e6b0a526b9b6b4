// Binary STL load of 1M facets (a wavy grid, about 50 MB) against assimp, one
// thread each. Ours welds positions and normals as it reads: the peer runs
// without post-processing, and with its welding step (JoinIdenticalVertices).
// Every iteration loads the same file with both; "ratio" is our time divided
// by the peer's.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cimport.h>
	#include <assimp/postprocess.h>
	#include <assimp/scene.h>
#endif

#include <BenchPeer.h>

#include <foundation/PelkMesh.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	// A binary STL is an 80-byte header, a 4-byte facet count and 50 bytes per facet. With n = 708
	// that is 2 * 708 * 708 = 1002528 facets and 84 + 50126400 = 50126484 bytes.
	struct Input {
		// 2 n^2 = 1,000,000 facets
		static constexpr uint32_t n = 708;
		std::string path;
		size_t bytes = 0;

		Input() {
			std::string dir = (getenv("TMPDIR") && getenv("TMPDIR")[0]) ? getenv("TMPDIR") : "/tmp";
			path = dir + "/NorvaneBenchSTL." + std::to_string(getpid()) + ".stl";
			FILE *file = fopen(path.c_str(), "wb");
			if(file == nullptr) return;
			// The initialiser zero-fills the rest of the array, so all 80 bytes written are
			// defined.
			char header[80] = "NorvaneBench grid";
			// Stored ahead of the facets, so it has to equal the number of records the loops below
			// write: two per cell.
			uint32_t count = 2 * n * n;
			fwrite(header, 1, sizeof(header), file);
			fwrite(&count, 4, 1, file);
			// Coordinates depend on x and y alone, so a corner shared by several facets gets the
			// same bits each time. Welding relies on that to bring 3007584 corners down to 709 *
			// 709 = 502681 positions.
			auto point = [](uint32_t x, uint32_t y, float *p) {
				p[0] = (float)x / (float)n;
				p[1] = (float)y / (float)n;
				p[2] = 0.1f * std::sin(12.0f * p[0]) * std::cos(9.0f * p[1]);
			};
			for(uint32_t y = 0; y < n; y++) {
				for(uint32_t x = 0; x < n; x++) {
					// Twelve floats per facet: the normal in 0 to 2, then three corners starting
					// at 3, 6 and 9.
					float record[2][12];
					point(x, y, record[0] + 3);
					point(x + 1, y, record[0] + 6);
					point(x, y + 1, record[0] + 9);
					point(x + 1, y, record[1] + 3);
					point(x + 1, y + 1, record[1] + 6);
					point(x, y + 1, record[1] + 9);
					for(float *r : record) {
						r[0] = 0.0f;
						r[1] = 0.0f;
						r[2] = 1.0f;
						uint16_t attribute = 0;
						fwrite(r, sizeof(float), 12, file);
						// The 2-byte attribute is written separately after the 48 bytes of floats,
						// which gives the 50-byte record without any struct padding.
						fwrite(&attribute, 2, 1, file);
					}
				}
			}
			bytes = (size_t)ftell(file);
			if(fclose(file) != 0) bytes = 0;
		}
		~Input() {
			if(!path.empty()) unlink(path.c_str());
		}
	};

	const Input &input() {
		static const Input ret;
		return ret;
	}

	// The flags are the peer's post-processing steps and do not affect our load. Without the peer
	// compiled in they are unused and its time stays 0.
	void BM_MeshSTLLoad(benchmark::State &state, unsigned int flags) {
		if(input().bytes == 0) {
			state.SkipWithError("no input");
			return;
		}
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			Mesh mesh;
			auto t0 = Clock::now();
			bool ret = mesh.load(input().path.c_str());
			auto t1 = Clock::now();
			if(!ret || mesh.getNumGeometries() != 1) {
				state.SkipWithError("load failed");
				return;
			}
			ours += seconds(t0, t1);
			double p = 0.0;
			(void)flags;
			#ifdef NORVANE_BENCH_ASSIMP
				auto t2 = Clock::now();
				const aiScene *scene = aiImportFile(input().path.c_str(), flags);
				auto t3 = Clock::now();
				// A failed import adds 0 to the peer's sum. Releasing the scene comes after the
				// clock has stopped.
				if(scene) p = seconds(t2, t3);
				aiReleaseImport(scene);
			#endif
			peer += p;
			state.SetIterationTime(seconds(t0, t1) + p);
		}
		// The cast comes before the second multiplication by n, so the product is computed in 64
		// bits.
		report(state, ours, peer, 2 * (int64_t)Input::n * Input::n);
	}

} // namespace

#ifdef NORVANE_BENCH_ASSIMP
	// Gives the registration below a value that also compiles when the peer's headers are absent.
	#define NORVANE_BENCH_WELD aiProcess_JoinIdenticalVertices
#else
	#define NORVANE_BENCH_WELD 0u
#endif

BENCHMARK_CAPTURE(BM_MeshSTLLoad, assimp, 0u)->Name("MeshStreamSTL/load/assimp")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshSTLLoad, assimp_weld, (unsigned int)NORVANE_BENCH_WELD)->Name("MeshStreamSTL/load/assimp+JoinIdenticalVertices")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
