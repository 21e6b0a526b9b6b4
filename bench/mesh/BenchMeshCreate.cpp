// Normal and tangent creation on a wavy grid of 1M triangles against assimp,
// one thread each. The peer works inside its importer, so its time is the
// import of the same mesh from memory (OBJ text) with the step less the
// import without it: aiProcess_GenSmoothNormals for createNormals (at its
// default limit of 175 degrees, and at 30 degrees beside the creased form),
// aiProcess_CalcTangentSpace after smooth normals for createTangents.
// Every iteration times both on the same input; "ratio" is our time divided by
// the peer's.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cimport.h>
	#include <assimp/config.h>
	#include <assimp/postprocess.h>
	#include <assimp/scene.h>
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

	/// Grid of (n + 1)^2 shared positions and 2 n^2 triangles, heights a smooth wave.
	struct Grid {
		static constexpr uint32_t n = 707;
		std::vector<Vector3f> positions;
		std::vector<Vector2f> texcoords;
		std::vector<uint32_t> entries;
		std::string obj;

		Grid() {
			for(uint32_t y = 0; y <= n; y++) {
				for(uint32_t x = 0; x <= n; x++) {
					float32_t u = (float32_t)x / n, v = (float32_t)y / n;
					positions.push_back(Vector3f(u, v, 0.05f * std::sin(u * 20.0f) * std::cos(v * 15.0f)));
					texcoords.push_back(Vector2f(u, v));
				}
			}
			for(uint32_t y = 0; y < n; y++) {
				for(uint32_t x = 0; x < n; x++) {
					uint32_t i = y * (n + 1) + x;
					for(uint32_t e : { i, i + 1, i + n + 2, i, i + n + 2, i + n + 1 }) entries.push_back(e);
				}
			}
			char line[128];
			obj.reserve(positions.size() * 60 + entries.size() * 16);
			for(const Vector3f &p : positions) {
				snprintf(line, sizeof(line), "v %.7g %.7g %.7g\n", p.x, p.y, p.z);
				obj += line;
			}
			for(const Vector2f &t : texcoords) {
				snprintf(line, sizeof(line), "vt %.7g %.7g\n", t.x, t.y);
				obj += line;
			}
			for(size_t i = 0; i < entries.size(); i += 3) {
				snprintf(line, sizeof(line), "f %u/%u %u/%u %u/%u\n", entries[i] + 1, entries[i] + 1, entries[i + 1] + 1, entries[i + 1] + 1, entries[i + 2] + 1, entries[i + 2] + 1);
				obj += line;
			}
		}

		void make(MeshGeometry &geometry) const {
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)entries.size());
			indices->setData(entries.data(), FormatRu32, (uint32_t)entries.size(), 1);
			geometry.addIndices(indices);
			MeshAttribute *p = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)positions.size(), 0u);
			p->setData(positions.data(), (uint32_t)positions.size(), sizeof(Vector3f));
			geometry.addAttribute(p, indices);
			MeshAttribute *t = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, (uint32_t)texcoords.size(), 0u);
			t->setData(texcoords.data(), (uint32_t)texcoords.size(), sizeof(Vector2f));
			geometry.addAttribute(t, indices);
		}
	};

	const Grid &grid() {
		static const Grid ret;
		return ret;
	}

	enum Operation { Normals, Crease, Tangents };

	/// Time of the peer's step: import with it less import without it.
	double peer_seconds(Operation operation) {
		#ifdef NORVANE_BENCH_ASSIMP
			const std::string &obj = grid().obj;
			aiPropertyStore *properties = aiCreatePropertyStore();
			aiSetImportPropertyFloat(properties, AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, (operation == Crease) ? 30.0f : 175.0f);
			unsigned int base = (operation == Tangents) ? (unsigned int)aiProcess_GenSmoothNormals : 0u;
			unsigned int step = (operation == Tangents) ? (unsigned int)aiProcess_CalcTangentSpace : (unsigned int)aiProcess_GenSmoothNormals;
			double ret = 0.0;
			for(unsigned int flags : { base, base | step }) {
				auto t0 = Clock::now();
				const aiScene *scene = aiImportFileFromMemoryWithProperties(obj.data(), (unsigned int)obj.size(), flags, "obj", properties);
				auto t1 = Clock::now();
				if(scene == nullptr) ret = -1e9;
				aiReleaseImport(scene);
				ret += (flags == base) ? -seconds(t0, t1) : seconds(t0, t1);
			}
			aiReleasePropertyStore(properties);
			return ret;
		#else
			(void)operation;
			return 0.0;
		#endif
	}

	void BM_MeshCreate(benchmark::State &state, Operation operation) {
		MeshGeometry geometry;
		grid().make(geometry);
		uint32_t normal = geometry.createNormals();
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			auto t0 = Clock::now();
			uint32_t ret = Maxu32;
			if(operation == Normals) ret = geometry.createNormals(true);
			else if(operation == Crease) ret = geometry.createNormals(30.0f, true);
			else ret = geometry.createTangents(true, Maxu32, normal);
			auto t1 = Clock::now();
			benchmark::DoNotOptimize(ret);
			normal = geometry.findAttribute(MeshAttribute::TypeNormal, 0);
			ours += seconds(t0, t1);
			double p = peer_seconds(operation);
			peer += p;
			state.SetIterationTime(seconds(t0, t1) + ((p > 0.0) ? p : 0.0));
		}
		report(state, ours, peer, (int64_t)grid().entries.size() / 3);
	}

} // namespace

BENCHMARK_CAPTURE(BM_MeshCreate, normals, Normals)->Name("MeshGeometry/createNormals")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshCreate, crease, Crease)->Name("MeshGeometry/createNormals(30)")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshCreate, tangents, Tangents)->Name("MeshGeometry/createTangents")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
