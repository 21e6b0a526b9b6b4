// Whole-mesh createNormals on 1000 small spheres with no pool and with pools
// of 4 and 8 workers, against the same geometry calls in a plain loop on the
// calling thread. Every iteration times both on the same mesh; "ratio" is the
// whole-mesh time divided by the loop's.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchPeer.h>

#include <core/PelkAsync.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	/// A UV sphere of 24 slices and 16 stacks (720 triangles) around the centre.
	void make_sphere(MeshGeometry &geometry, const Vector3f &center) {
		const uint32_t slices = 24, stacks = 16;
		std::vector<Vector3f> positions;
		for(uint32_t j = 0; j <= stacks; j++) {
			float theta = 3.14159265f * (float)j / (float)stacks;
			for(uint32_t i = 0; i <= slices; i++) {
				float phi = 6.2831853f * (float)i / (float)slices;
				positions.push_back(center + Vector3f(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)));
			}
		}
		std::vector<uint32_t> entries;
		for(uint32_t j = 0; j < stacks; j++) {
			for(uint32_t i = 0; i < slices; i++) {
				uint32_t i0 = j * (slices + 1) + i, i1 = i0 + 1, i2 = i0 + slices + 2, i3 = i0 + slices + 1;
				entries.insert(entries.end(), { i0, i3, i2, i0, i2, i1 });
			}
		}
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)entries.size());
		indices->setData(entries.data(), FormatRu32, (uint32_t)entries.size(), 1);
		MeshAttribute *attribute = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)positions.size());
		attribute->setData(positions.data(), (uint32_t)positions.size(), sizeof(Vector3f));
		geometry.addAttribute(attribute, indices);
	}

	void BM_MeshCreateNormals(benchmark::State &state) {
		const uint32_t threads = (uint32_t)state.range(0);
		Async pool;
		if(threads && !pool.init(threads, 1 << 20)) state.SkipWithError("no pool");
		Mesh mesh;
		for(uint32_t i = 0; i < 1000; i++) make_sphere(*new MeshGeometry(&mesh, nullptr), Vector3f((float)(i % 10), (float)(i / 10 % 10), (float)(i / 100)));
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			bool ret = mesh.createNormals(true, (threads) ? &pool : nullptr);
			Clock::time_point t1 = Clock::now();
			if(!ret) state.SkipWithError("createNormals failed");
			ours += seconds(t0, t1);
			state.SetIterationTime(seconds(t0, t1));
			t0 = Clock::now();
			for(MeshGeometry *geometry : mesh.getGeometries()) ret &= (geometry->createNormals(-1.0f, true, Maxu32, false) != Maxu32);
			benchmark::DoNotOptimize(ret);
			peer += seconds(t0, Clock::now());
		}
		report(state, ours, peer, 1000);
		if(threads) pool.shutdown();
	}

} // namespace

BENCHMARK(BM_MeshCreateNormals)->Name("Mesh/createNormals")->ArgName("workers")->Arg(0)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
