// Tetrahedral solids of closed UV spheres against the tetgen program
// (-pq1.414, quality meshing of the same surface written as an OFF file),
// one thread each. The peer's time includes its process start and its file
// input and output, as the program offers no library. Besides the time ratio
// (ours / peer) each pair reports the tetrahedron counts and tetrahedra per
// second, and ours the quality it records: the covered volume (the summed
// tetrahedron volumes over the volume the surface encloses) and the faces
// left open. A second benchmark measures the radius query rate of the front.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchPeer.h>
#include <BenchRatio.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshSolid.h>
#include <geometry/PelkTetrahedron.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::seconds;

	struct Surface {
		std::vector<Vector3f> positions;
		std::vector<uint32_t> indices;
	};

	/// A welded UV sphere of radius 1 with 2 segments (rings - 1) triangles.
	Surface sphere(uint32_t rings, uint32_t segments) {
		Surface ret;
		ret.positions.push_back(Vector3f(0.0f, 0.0f, 1.0f));
		for(uint32_t r = 1; r < rings; r++) {
			float theta = 3.14159265f * (float)r / (float)rings;
			for(uint32_t s = 0; s < segments; s++) {
				float phi = 6.28318531f * (float)s / (float)segments;
				ret.positions.push_back(Vector3f(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)));
			}
		}
		ret.positions.push_back(Vector3f(0.0f, 0.0f, -1.0f));
		uint32_t bottom = (uint32_t)ret.positions.size() - 1;
		auto ring = [segments](uint32_t r, uint32_t s) { return 1 + (r - 1) * segments + s % segments; };
		for(uint32_t s = 0; s < segments; s++) ret.indices.insert(ret.indices.end(), { 0, ring(1, s), ring(1, s + 1) });
		for(uint32_t r = 1; r + 1 < rings; r++) {
			for(uint32_t s = 0; s < segments; s++) {
				ret.indices.insert(ret.indices.end(), { ring(r, s), ring(r + 1, s), ring(r + 1, s + 1) });
				ret.indices.insert(ret.indices.end(), { ring(r, s), ring(r + 1, s + 1), ring(r, s + 1) });
			}
		}
		for(uint32_t s = 0; s < segments; s++) ret.indices.insert(ret.indices.end(), { bottom, ring(rings - 1, s + 1), ring(rings - 1, s) });
		return ret;
	}

	/// rings and segments for about 2k and 10k triangles
	const Surface &surface(int64_t size) {
		static Surface small = sphere(32, 32), large = sphere(72, 70);
		return (size == 0) ? small : large;
	}

	void build(MeshGeometry &geometry, const Surface &surface) {
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)surface.indices.size(), "positions");
		indices->setData(surface.indices.data(), FormatRu32, (uint32_t)surface.indices.size(), 1);
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)surface.positions.size(), "position", 0);
		position->setData(surface.positions.data(), (uint32_t)surface.positions.size(), sizeof(Vector3f));
		geometry.addAttribute(position, indices);
	}

	double enclosed(const Surface &surface) {
		double ret = 0.0;
		for(size_t i = 0; i < surface.indices.size(); i += 3) {
			const Vector3f &a = surface.positions[surface.indices[i]], &b = surface.positions[surface.indices[i + 1]], &c = surface.positions[surface.indices[i + 2]];
			ret += ((double)a.x * ((double)b.y * c.z - (double)b.z * c.y) - (double)a.y * ((double)b.x * c.z - (double)b.z * c.x) + (double)a.z * ((double)b.x * c.y - (double)b.y * c.x)) / 6.0;
		}
		return ret;
	}

	void BM_MeshSolid(benchmark::State &state) {
		const Surface &input = surface(state.range(0));
		MeshGeometry src;
		build(src, input);
		double ours = 0.0;
		uint32_t num_tetrahedrons = 0, num_open = 0;
		double volume = 0.0;
		for(auto _ : state) {
			MeshGeometry dest;
			Clock::time_point t0 = Clock::now();
			bool ret = MeshSolid::create(&dest, &src, 1.0f, 0.9f);
			ours += seconds(t0, Clock::now());
			if(!ret) {
				state.SkipWithError("solid failed");
				return;
			}
			const MeshAttribute *attribute = dest.getAttribute(0);
			const MeshIndices *tetrahedrons = attribute->getIndices();
			num_tetrahedrons = tetrahedrons->getSize() / 4;
			volume = 0.0;
			std::vector<std::vector<uint32_t>> faces;
			for(uint32_t i = 0; i < tetrahedrons->getSize(); i += 4) {
				uint32_t c[4];
				tetrahedrons->get(i, c[0], c[1], c[2], c[3]);
				volume += Tetrahedron::volume(attribute->get<Vector3f>(c[0]), attribute->get<Vector3f>(c[1]), attribute->get<Vector3f>(c[2]), attribute->get<Vector3f>(c[3]));
				static const uint32_t sides[4][3] = { { 0, 1, 2 }, { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } };
				for(const auto &side : sides) {
					std::vector<uint32_t> face = { c[side[0]], c[side[1]], c[side[2]] };
					std::sort(face.begin(), face.end());
					faces.push_back(face);
				}
			}
			std::sort(faces.begin(), faces.end());
			num_open = 0;
			for(size_t i = 0; i < faces.size();) {
				size_t j = i;
				while(j < faces.size() && faces[j] == faces[i]) j++;
				if(j - i == 1) num_open++;
				i = j;
			}
		}
		NorvaneBench::report(state, ours, 0.0, num_tetrahedrons);
		state.counters["tetrahedra"] = benchmark::Counter(num_tetrahedrons);
		state.counters["tetrahedra_per_s"] = benchmark::Counter((double)num_tetrahedrons * (double)state.iterations() / ours);
		state.counters["covered_volume"] = benchmark::Counter(volume / enclosed(input));
		// the surface faces are open too; the rest are pockets left unfilled
		state.counters["open_faces"] = benchmark::Counter((double)num_open - (double)input.indices.size() / 3.0);
	}

	/// The surface as an OFF file in a scratch directory; "" when it cannot be written.
	std::string writeOff(const Surface &surface, const std::string &directory) {
		std::string name = directory + "/surface.off";
		FILE *file = fopen(name.c_str(), "w");
		if(file == nullptr) return "";
		fprintf(file, "OFF\n%zu %zu 0\n", surface.positions.size(), surface.indices.size() / 3);
		for(const Vector3f &p : surface.positions) fprintf(file, "%.9g %.9g %.9g\n", p.x, p.y, p.z);
		for(size_t i = 0; i < surface.indices.size(); i += 3) fprintf(file, "3 %u %u %u\n", surface.indices[i], surface.indices[i + 1], surface.indices[i + 2]);
		fclose(file);
		return name;
	}

	void BM_MeshSolid_tetgen(benchmark::State &state) {
		if(system("command -v tetgen > /dev/null 2>&1") != 0) {
			state.SkipWithError("tetgen is not installed");
			return;
		}
		const Surface &input = surface(state.range(0));
		char directory[] = "/tmp/BenchMeshSolidXXXXXX";
		if(mkdtemp(directory) == nullptr) {
			state.SkipWithError("no scratch directory");
			return;
		}
		std::string name = writeOff(input, directory);
		std::string command = "tetgen -pq1.414Q " + name + " > /dev/null 2>&1";
		double peer = 0.0;
		uint32_t num_tetrahedrons = 0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			int ret = system(command.c_str());
			peer += seconds(t0, Clock::now());
			if(ret != 0) {
				state.SkipWithError("tetgen failed");
				break;
			}
			FILE *file = fopen((std::string(directory) + "/surface.1.ele").c_str(), "r");
			if(file && fscanf(file, "%u", &num_tetrahedrons) != 1) num_tetrahedrons = 0;
			if(file) fclose(file);
		}
		std::string clean = std::string("rm -rf ") + directory;
		if(system(clean.c_str()) != 0) state.SkipWithError("scratch directory left behind");
		NorvaneBench::report(state, peer, 0.0, num_tetrahedrons);
		state.counters["tetrahedra"] = benchmark::Counter(num_tetrahedrons);
		state.counters["tetrahedra_per_s"] = benchmark::Counter((double)num_tetrahedrons * (double)state.iterations() / peer);
	}

	/// Radius queries over the front of the larger sphere once it is solid.
	void BM_MeshSolidRadiusQuery(benchmark::State &state) {
		const Surface &input = surface(0);
		MeshGeometry src, dest;
		build(src, input);
		MeshGeometrySolid solid;
		if(!solid.create(&dest, &src, 1.0f, 0.9f, nullptr, Maxu32)) {
			state.SkipWithError("solid failed");
			return;
		}
		solid.create_spatial_tree(0, 0);
		Array<uint32_t> indices;
		uint32_t i = 0, found = 0;
		for(auto _ : state) {
			const Vector3f &center = solid.positions[i++ % solid.positions.size()].position;
			indices.clear();
			found += solid.get_intersection(center, 0.1f, indices);
		}
		benchmark::DoNotOptimize(found);
		state.SetItemsProcessed((int64_t)state.iterations());
	}

} // namespace

BENCHMARK(BM_MeshSolid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MeshSolid_tetgen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
NORVANE_BENCH_RATIO("BM_MeshSolid", "BM_MeshSolid_tetgen");
BENCHMARK(BM_MeshSolidRadiusQuery);
