// Binary little-endian PLY load of 10M vertices (a 1000 x 10000 grid with its
// 20M triangles, about 380 MB, written at run time) against assimp and open3d,
// one thread each. open3d runs in Debian's python: the script times its own
// read_triangle_mesh call and prints the seconds, so interpreter start-up is
// not counted. Every iteration loads the same file with ours and the peer;
// "ratio" is our time divided by the peer's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

	// Writes the file in its constructor and deletes it in its destructor. The body is 10000000
	// vertices of 12 bytes and 999 * 9999 * 2 = 19978002 faces of 13 bytes, about 380 MB. A bytes
	// value of 0 tells the benchmarks that there is no usable file.
	struct Input {
		static constexpr uint32_t width = 1000;
		static constexpr uint32_t height = 10000;
		static constexpr uint32_t num_vertices = width * height;
		static constexpr uint32_t num_triangles = (width - 1) * (height - 1) * 2;
		std::string path;
		size_t bytes = 0;

		Input() {
			std::string dir = (getenv("TMPDIR") && getenv("TMPDIR")[0]) ? getenv("TMPDIR") : "/tmp";
			path = dir + "/NorvaneBenchPLY." + std::to_string(getpid()) + ".ply";
			FILE *file = fopen(path.c_str(), "wb");
			if(file == nullptr) return;
			fprintf(file, "ply\nformat binary_little_endian 1.0\nelement vertex %u\nproperty float x\nproperty float y\nproperty float z\n"
				"element face %u\nproperty list uchar int vertex_indices\nend_header\n", num_vertices, num_triangles);
			// One row of 1000 vertices is filled and written at a time, so memory use does not
			// grow with the height. The floats go out in the machine's own byte order, which must
			// be little-endian to agree with the header.
			std::vector<float> row(width * 3);
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					row[x * 3 + 0] = (float)x * 0.01f;
					row[x * 3 + 1] = (float)y * 0.01f;
					row[x * 3 + 2] = (float)((x * 7 + y * 3) % 11) * 0.001f;
				}
				fwrite(row.data(), sizeof(float), row.size(), file);
			}
			// A face takes 13 bytes, one for the corner count and three 4-byte indices, so a row
			// of cells needs 999 * 2 * 13 = 25974.
			std::vector<uint8_t> faces((width - 1) * 2 * 13);
			for(uint32_t y = 0; y + 1 < height; y++) {
				uint8_t *f = faces.data();
				for(uint32_t x = 0; x + 1 < width; x++) {
					// PLY counts from 0. The first cell has a = 0, b = 1, c = 1000, d = 1001 and
					// gives faces 0 1 1001 and 0 1001 1000. The type is int32_t because the header
					// declares the list's items as int.
					int32_t a = (int32_t)(y * width + x), b = a + 1, c = a + (int32_t)width, d = c + 1;
					const int32_t triangles[2][3] = { { a, b, d }, { a, d, c } };
					for(const auto &t : triangles) {
						*f++ = 3;
						// The count byte leaves the indices unaligned, so they are copied as bytes
						// instead of being stored through an int pointer.
						memcpy(f, t, 12);
						f += 12;
					}
				}
				fwrite(faces.data(), 1, faces.size(), file);
			}
			bytes = (size_t)ftell(file);
			// A close that fails can mean lost data, so the size goes back to 0 and the benchmarks
			// skip.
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

	// seconds of open3d's load of the file, 0 when it cannot run
	double open3d_seconds(const std::string &path) {
		// The variable holds OpenMP to one thread, to match the single-threaded comparison. The
		// script prints the vertex count, the triangle count and its own seconds on one line, and
		// its error output is discarded.
		std::string command = "OMP_NUM_THREADS=1 /usr/bin/python3 -c '"
			"import sys, time\n"
			"import open3d\n"
			"open3d.utility.set_verbosity_level(open3d.utility.VerbosityLevel.Error)\n"
			"t = time.perf_counter()\n"
			"mesh = open3d.io.read_triangle_mesh(sys.argv[1])\n"
			"t = time.perf_counter() - t\n"
			"print(len(mesh.vertices), len(mesh.triangles), t)\n"
			"' '" + path + "' 2>/dev/null";
		FILE *pipe = popen(command.c_str(), "r");
		if(pipe == nullptr) return 0.0;
		unsigned long vertices = 0, triangles = 0;
		double ret = 0.0;
		// All three numbers must be read, otherwise the time is dropped.
		if(fscanf(pipe, "%lu %lu %lf", &vertices, &triangles, &ret) != 3) ret = 0.0;
		// pclose() stands first in the condition so that it runs in every case and reaps the
		// process. A non-zero exit, as when open3d cannot be imported, or counts other than
		// 10000000 and 19978002 turn the time into 0.
		if(pclose(pipe) != 0 || vertices != Input::num_vertices || triangles != Input::num_triangles) ret = 0.0;
		return ret;
	}

	// ours: through the registry, as an application loads it
	bool load_ours(double &time) {
		// Declared outside the timed span, so building and destroying the mesh are not counted.
		// The time is set even when the load fails, so callers must look at the returned flag
		// first.
		Mesh mesh;
		auto t0 = Clock::now();
		bool ret = mesh.load(input().path.c_str());
		auto t1 = Clock::now();
		time = seconds(t0, t1);
		return (ret && mesh.getNumGeometries() == 1);
	}

	void BM_MeshPLYLoadAssimp(benchmark::State &state) {
		if(input().bytes == 0) {
			state.SkipWithError("no input");
			return;
		}
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			double o = 0.0, p = 0.0;
			if(!load_ours(o)) {
				state.SkipWithError("load failed");
				return;
			}
			#ifdef NORVANE_BENCH_ASSIMP
				auto t0 = Clock::now();
				const aiScene *scene = aiImportFile(input().path.c_str(), 0);
				auto t1 = Clock::now();
				// Stays 0 unless the peer returned one mesh with vertices. The clock has stopped
				// before the scene is released.
				if(scene && scene->mNumMeshes == 1 && scene->mMeshes[0]->mNumVertices > 0) p = seconds(t0, t1);
				aiReleaseImport(scene);
			#endif
			ours += o;
			peer += p;
			state.SetIterationTime(o + p);
		}
		report(state, ours, peer, Input::num_vertices);
	}

	void BM_MeshPLYLoadOpen3d(benchmark::State &state) {
		if(input().bytes == 0) {
			state.SkipWithError("no input");
			return;
		}
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			double o = 0.0;
			if(!load_ours(o)) {
				state.SkipWithError("load failed");
				return;
			}
			// This call takes longer than the value it returns, since Python has to start. Manual
			// timing keeps that difference out of the result.
			double p = open3d_seconds(input().path);
			ours += o;
			peer += p;
			state.SetIterationTime(o + p);
		}
		report(state, ours, peer, Input::num_vertices);
	}

} // namespace

// Manual time makes the benchmark use the sum given to SetIterationTime(), and two iterations
// limit the reads of the large file.
BENCHMARK(BM_MeshPLYLoadAssimp)->Name("MeshStreamPLY/load/assimp")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshPLYLoadOpen3d)->Name("MeshStreamPLY/load/open3d")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
