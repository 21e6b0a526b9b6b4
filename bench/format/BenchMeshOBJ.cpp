// OBJ load of a generated file of about 100 MB (a wavy grid with positions,
// texture coordinates and normals, triangles of three-part corners) against
// tinyobjloader and assimp, one thread each. Every iteration loads the same
// file with ours and with the peer; "ratio" is our time divided by the peer's.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_TINYOBJLOADER
	#include <tiny_obj_loader.h>
#endif
#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cimport.h>
	#include <assimp/scene.h>
#endif

#include <BenchPeer.h>

#include <foundation/PelkMesh.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	/// The file, written once per run and removed at exit.
	struct Input {
		// Cells per side: 801 * 801 = 641601 vertices and 800 * 800 * 2 = 1280000 triangles.
		static constexpr uint32_t n = 800;
		std::string path;
		// Stays 0 unless the whole file was written and closed, and the benchmark skips itself on
		// 0.
		size_t bytes = 0;

		Input() {
			// An unset or empty TMPDIR falls back to /tmp.
			std::string dir = (getenv("TMPDIR") && getenv("TMPDIR")[0]) ? getenv("TMPDIR") : "/tmp";
			// The process id keeps runs that overlap from writing the same file.
			path = dir + "/NorvaneBenchOBJ." + std::to_string(getpid()) + ".obj";
			FILE *file = fopen(path.c_str(), "wb");
			if(file == nullptr) return;
			uint32_t side = n + 1;
			for(uint32_t y = 0; y < side; y++) {
				for(uint32_t x = 0; x < side; x++) {
					float u = (float)x / (float)n, v = (float)y / (float)n;
					float h = 0.1f * std::sin(12.0f * u) * std::cos(9.0f * v);
					// Each vertex writes one v, one vt and one vn, so the three lists stay in step
					// and a face corner can repeat one number three times.
					fprintf(file, "v %f %f %f\nvt %f %f\nvn %f %f %f\n", u, v, h, u, v, -0.3f * std::cos(12.0f * u), 0.2f * std::sin(9.0f * v), 0.93f);
				}
			}
			for(uint32_t y = 0; y < n; y++) {
				for(uint32_t x = 0; x < n; x++) {
					// OBJ counts from 1, hence the + 1. The first cell is a = 1, b = 2, c = 802, d
					// = 803, and the last one ends at d = 641601, the vertex count.
					uint32_t a = y * side + x + 1, b = a + 1, c = a + side, d = c + 1;
					fprintf(file, "f %u/%u/%u %u/%u/%u %u/%u/%u\nf %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, b, b, b, c, c, c, b, b, b, d, d, d, c, c, c);
				}
			}
			bytes = (size_t)ftell(file);
			// Buffered data may only fail to reach the disk here, so a failed close also marks the
			// input as unusable.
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

	// The mesh outlives the second clock reading, so its destruction is not counted. A failed
	// load, or one without exactly one geometry, returns -1e9, a value no real timing can take.
	double ours_seconds() {
		Mesh mesh;
		auto t0 = Clock::now();
		bool ret = mesh.load(input().path.c_str());
		auto t1 = Clock::now();
		return (ret && mesh.getNumGeometries() == 1) ? seconds(t0, t1) : -1e9;
	}

	enum Peer { PeerTinyObj, PeerAssimp };

	// Returns 0 when the chosen peer is not compiled in or its load fails.
	double peer_seconds(Peer peer) {
		auto t0 = Clock::now();
		bool ret = false;
		if(peer == PeerTinyObj) {
			#ifdef NORVANE_BENCH_TINYOBJLOADER
				tinyobj::attrib_t attrib;
				std::vector<tinyobj::shape_t> shapes;
				std::vector<tinyobj::material_t> materials;
				std::string warning, error;
				// The last argument asks for triangulation, which leaves these faces as they are
				// since they are triangles already.
				ret = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, input().path.c_str(), nullptr, true);
			#endif
		} else {
			#ifdef NORVANE_BENCH_ASSIMP
				const aiScene *scene = aiImportFile(input().path.c_str(), 0);
				ret = (scene != nullptr);
				aiReleaseImport(scene);
			#endif
		}
		auto t1 = Clock::now();
		return (ret) ? seconds(t0, t1) : 0.0;
	}

	void BM_MeshOBJLoad(benchmark::State &state, Peer peer) {
		if(input().bytes == 0) {
			state.SkipWithError("no input");
			return;
		}
		double ours = 0.0, peers = 0.0;
		for(auto _ : state) {
			double o = ours_seconds();
			double p = peer_seconds(peer);
			ours += o;
			peers += p;
			// The iteration's reported time is both loads together. The ratio comes from the two
			// separate sums passed to report().
			state.SetIterationTime(o + p);
		}
		report(state, ours, peers, (int64_t)input().bytes);
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)input().bytes);
	}

} // namespace

// SetIterationTime() only takes effect with UseManualTime(), and the fixed count bounds how often
// the large file is read.
BENCHMARK_CAPTURE(BM_MeshOBJLoad, tinyobjloader, PeerTinyObj)->Name("MeshStreamOBJ/load/tinyobjloader")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshOBJLoad, assimp, PeerAssimp)->Name("MeshStreamOBJ/load/assimp")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
